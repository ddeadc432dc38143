#pragma once

#include <functional>
#include <vector>

#include "workspace-tools/quick-open/PaletteCommand.h"

namespace tamb {

class WorkspaceFileIndex;

// Quick open of one window: files from the workspace's file index, and in
// command mode the commands the window offers. Main thread only. The index
// must outlive it.
class QuickOpenState {
public:
    explicit QuickOpenState(WorkspaceFileIndex &index) : m_index(index) {}
    QuickOpenState(const QuickOpenState &) = delete;
    QuickOpenState &operator=(const QuickOpenState &) = delete;

    WorkspaceFileIndex &index() const { return m_index; }

    // The commands of command mode, most recent first; set by the window's
    // model. None until then.
    std::function<std::vector<PaletteCommand>()> availableCommands;
    std::vector<PaletteCommand> commands() const { return availableCommands ? availableCommands() : std::vector<PaletteCommand>{}; }

private:
    WorkspaceFileIndex &m_index;
};

} // namespace tamb
