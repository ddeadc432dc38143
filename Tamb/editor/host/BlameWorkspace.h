#pragma once

#include <string>

namespace tamb {

struct BlameCommit;

// What the editor's inline blame column needs of its window's model: a
// clicked commit shown. The workspace model implements it; the column
// depends on nothing more of it. Main thread only.
class BlameWorkspace {
public:
    virtual ~BlameWorkspace() = default;
    // Shows `commit` of the repository holding `url`, as a transient diff
    // document named after the commit.
    virtual void showCommit(const BlameCommit &commit, const std::string &url) = 0;
};

} // namespace tamb
