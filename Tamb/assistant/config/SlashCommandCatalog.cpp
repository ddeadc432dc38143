#include "assistant/config/SlashCommandCatalog.h"

namespace tamb {

SlashCommandCatalog &SlashCommandCatalog::shared()
{
    static SlashCommandCatalog *catalog = new SlashCommandCatalog;
    return *catalog;
}

std::vector<SlashCommand> SlashCommandCatalog::commands(const Context &) const { return SlashCommand::builtIn(); }

std::vector<SlashCommand> SlashCommandCatalog::commands(const Context &, const std::vector<SlashCommand> &reported) const
{
    return SlashCommand::mergeReported(reported);
}

} // namespace tamb
