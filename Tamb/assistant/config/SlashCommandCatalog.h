#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/model/ProviderKind.h"
#include "assistant/model/SlashCommand.h"

namespace tamb {

// The slash commands a chat offers, per context: the workspace, the
// back-end, the account and where its agent keeps its configuration. Main
// thread only.
class SlashCommandCatalog {
public:
    struct Context {
        std::optional<std::string> root;
        ProviderKind provider = ProviderKind::ClaudeCodeStreaming;
        std::string accountID;
        std::optional<std::string> configDir;
        std::string runnerKey;
        friend bool operator==(const Context &, const Context &) = default;
    };

    static SlashCommandCatalog &shared();

    // The context's list in menu order: the built-in commands (no probe of
    // the agent's own list has run for any context yet).
    std::vector<SlashCommand> commands(const Context &context) const;
    // The same merged with the commands the agent reported for the context.
    std::vector<SlashCommand> commands(const Context &context, const std::vector<SlashCommand> &reported) const;
};

} // namespace tamb
