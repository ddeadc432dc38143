#pragma once

#include "foundation/JSONValue.h"

namespace tamb {
class TerminalSession;
}

namespace tamb::shell {

class WorkspaceWindow;

// A terminal tab as the running instance reports it to a driver of the
// real binary: the grid and the pseudo-terminal's size (which the shell
// sees), the folder it reported, the lines on screen, and where its view
// sits in the window with its cell size, while the tab is shown.
JSONValue terminalReport(WorkspaceWindow &window, TerminalSession &session);

} // namespace tamb::shell
