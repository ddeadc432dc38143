#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "git/GitStatusKind.h"

namespace tamb {

// Where a change lies.
enum class StagedState {
    Staged,   // entirely in the index
    Unstaged, // only in the work tree
    Partial,  // in both
};

constexpr std::string_view stagedStateName(StagedState state)
{
    switch (state) {
    case StagedState::Staged: return "staged";
    case StagedState::Unstaged: return "unstaged";
    case StagedState::Partial: return "partial";
    }
    return "unstaged";
}

// One changed path of a scanned folder. Its identity is `relPath`. Both
// paths are git's bytes, which need not be UTF-8: they go back to git and to
// the file system as they are, and only a view decodes them to show them.
struct GitChange {
    std::string url;     // the scanned folder's path with relPath appended
    std::string relPath; // below the scanned folder, no trailing "/"
    GitStatusKind status = GitStatusKind::Modified;
    StagedState staged = StagedState::Unstaged;
    bool isDirectory = false; // an untracked folder listed as one entry
    friend bool operator==(const GitChange &, const GitChange &) = default;
};

inline std::ostream &operator<<(std::ostream &stream, const GitChange &change)
{
    return stream << change.relPath << " [" << gitStatusKindName(change.status) << ", "
                  << stagedStateName(change.staged) << (change.isDirectory ? ", folder" : "") << "]";
}

} // namespace tamb
