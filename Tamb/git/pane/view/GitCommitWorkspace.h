#pragma once

namespace tamb {

class GitPaneState;

// What the commit box needs of its window's model: the source-control state
// it shows and edits, and the commit itself. The workspace model implements
// it; the box depends on nothing more of it. Main thread only.
class GitCommitWorkspace {
public:
    virtual ~GitCommitWorkspace() = default;
    // The source-control state of the window.
    virtual GitPaneState &gitPane() const = 0;
    // Commits the composer's message (summary, an empty line, the body),
    // then pushes when asked and the commit went through.
    virtual void commit(bool push) = 0;
};

} // namespace tamb
