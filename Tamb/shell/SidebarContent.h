#pragma once

#include "foundation/JSONValue.h"
#include "sidebar/view/SidebarPane.h"

namespace tamb::shell {

class MenuRouter;
class WorkspaceWindow;

// The sidebar modes' contents this application shows. Each subsystem that
// owns a mode installs its maker here; a mode without one shows its empty
// state under the header.
SidebarModeContents sidebarModeContents();
// Gives a window's sidebar its mode views (with the window's switcher, the
// router's folder opening and the desktop's file manager) and the name
// sheet of the file tree's requests.
void installSidebar(WorkspaceWindow &window, MenuRouter &router, SidebarModeContents contents = sidebarModeContents());
// The Assistant mode's chat list as the window shows it (none while the
// sidebar shows another mode) and the side chat's panel (none before it
// first opened), for the running instance's report of its windows.
JSONValue chatListReport(WorkspaceWindow &window);
JSONValue sideChatReport(WorkspaceWindow &window);

} // namespace tamb::shell
