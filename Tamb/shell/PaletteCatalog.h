#pragma once

#include <vector>

#include "workspace-tools/quick-open/PaletteCommand.h"

namespace tamb::shell {

class MenuCommands;

// The command palette's fixed catalog, in its order: the file, terminal
// and presentation commands, navigation and the links to the remote, the
// git surfaces, the editor commands, the application commands and the
// syntax colouring choices (low priority). An entry with a menu action
// runs that action through `commands` and is offered only while its menu
// item is enabled, so the palette never runs what the menu would refuse.
// Built on each call; main thread only. `commands` must outlive the
// entries.
std::vector<PaletteCommand> paletteCatalog(const MenuCommands &commands);

} // namespace tamb::shell
