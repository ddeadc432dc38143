#pragma once

#include <memory>

#include "sidebar/view/SidebarPane.h"

namespace tamb {
class AppModel;
class DefaultsStore;
} // namespace tamb

namespace tamb::shell {

// Gives a window model its find in workspace: the search state, attached
// as the model's workspace-search feature and fed the window's unsaved
// buffers.
void installWorkspaceSearch(const std::shared_ptr<AppModel> &model, DefaultsStore &defaults);
// The Search mode's content: the results panel over the window's search
// state; a click opens the match in the editor, Escape gives the editor
// the keyboard back.
SidebarModeMaker workspaceSearchMaker();

} // namespace tamb::shell
