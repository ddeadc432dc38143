#pragma once

#include <optional>

#include "workspace-tools/quick-open/PaletteCommand.h"

namespace tamb {

class AppModel;

// "Trust Workspace…" in the command palette, while the window's folder is
// not trusted (declined, in this run or an earlier one, or never asked
// about): it asks the workspace trust question for the folder again, and
// the answer reaches the window's servers, git and agents as the first
// one did. Nothing for a window without a folder or with a trusted one.
// Main thread.
std::optional<PaletteCommand> workspaceTrustCommand(AppModel &model);

} // namespace tamb
