#pragma once

#include <memory>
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

// The window's own entries, made afresh on each call: one per run task, in
// stored order ("Task: " and its name, else its command), then one per
// skill the catalogue lists for the window's folder ("Skill: " and its
// name). Each looks its task or skill up again when run, and does nothing
// once it is gone. Last, while the window's folder is not trusted,
// "Trust Workspace…".
std::vector<PaletteCommand> paletteWorkspaceCommands(AppModel &model);

// Gives the window's model its palette: the catalog, then the window's own
// entries; opening the palette scans the folder's skills, and the palette
// shown takes them when the scan answers. `commands` must outlive the model.
void installPalette(const std::shared_ptr<AppModel> &model, const MenuCommands &commands);

} // namespace tamb::shell
