#include "workspace-tools/quick-open/PaletteCommand.h"


namespace tamb {

std::vector<PaletteCommand> orderCommandsByRecents(std::vector<PaletteCommand> commands,
                                                   const std::vector<std::string> &recentIDs)
{
    if (recentIDs.empty()) return commands;
    std::vector<PaletteCommand> ordered;
    ordered.reserve(commands.size());
    std::vector<bool> taken(commands.size(), false);
    for (const std::string &id : recentIDs) {
        for (size_t i = 0; i < commands.size(); ++i) {
            if (taken[i] || commands[i].id != id) continue;
            taken[i] = true;
            ordered.push_back(commands[i]);
            break;
        }
    }
    for (size_t i = 0; i < commands.size(); ++i)
        if (!taken[i]) ordered.push_back(std::move(commands[i]));
    return ordered;
}

} // namespace tamb
