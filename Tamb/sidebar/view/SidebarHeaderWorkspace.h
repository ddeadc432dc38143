#pragma once

#include "sidebar/view/SidebarModeBarWorkspace.h"
#include "workspace-tools/view/FileRowWorkspace.h"

namespace tamb {

// What the sidebar's header needs of its window's model: the workspace
// title's folder and file-row commands, and the mode bar's modes. The
// workspace model implements it; it shares the file-row commands with the
// outline's face (FileOutlineWorkspace). Main thread only.
class SidebarHeaderWorkspace : public virtual FileRowWorkspace, public SidebarModeBarWorkspace {
public:
    ~SidebarHeaderWorkspace() override = default;
};

} // namespace tamb
