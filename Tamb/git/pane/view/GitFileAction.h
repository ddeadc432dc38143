#pragma once

#include <string>

namespace tamb {

// What the source-control pane asks to do with a file.
enum class GitFileAction { OpenInTerminal, ShowInFinder, Rename, Move, Trash };

// The view that holds the source-control pane and performs its file actions
// (the window's sidebar column): the pane finds it among its ancestors.
class GitFileActionPerformer {
public:
    virtual ~GitFileActionPerformer() = default;
    virtual void performGitFileAction(GitFileAction action, const std::string &path) = 0;
};

} // namespace tamb
