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
// The active chat's background-work pill: open, docked, its glyph counts,
// where the segment and the popover's stop buttons are (screen
// coordinates), the popover's rows, the chat's tint and whether the tab's
// ink moves.
JSONValue backgroundWorkReport(WorkspaceWindow &window);
// Where a pointer finds the window's parts, in the window's coordinates,
// for a driver of the real binary: the file tree's filter and visible
// rows, the active pane's editor (its scroll offset and line height), the
// active pane's tabs and band title, the pane drop target with the preview
// that shows it, and the items of a menu on screen.
JSONValue pointerReport(WorkspaceWindow &window);

} // namespace tamb::shell
