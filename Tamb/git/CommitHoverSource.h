#pragma once

#include <functional>
#include <string>

#include "git/GitBlame.h"

namespace tamb {

// Where the commit references of a view are resolved and opened: hashes are
// looked up in the repository holding `base`; `open` shows a commit.
struct CommitHoverSource {
    std::string base;
    std::function<void(const BlameCommit &)> open;
};

} // namespace tamb
