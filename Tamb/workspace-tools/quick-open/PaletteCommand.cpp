#include "workspace-tools/quick-open/PaletteCommand.h"

#include "workspace-tools/RecentLists.h"

namespace tamb {

std::vector<PaletteCommand> orderCommandsByRecents(std::vector<PaletteCommand> commands,
                                                   const std::vector<std::string> &recentIDs)
{
    return RecentLists::orderByRecency(commands, recentIDs, [](const PaletteCommand &command) -> const std::string & {
        return command.id;
    });
}

} // namespace tamb
