#pragma once

#include <ostream>
#include <string_view>

namespace tamb {

// What happened to a changed path. The order of the cases is shared with
// every reader of git status.
enum class GitStatusKind { Modified, Untracked, Added, Deleted, Unmerged };

constexpr std::string_view gitStatusKindName(GitStatusKind kind)
{
    switch (kind) {
    case GitStatusKind::Modified: return "modified";
    case GitStatusKind::Untracked: return "untracked";
    case GitStatusKind::Added: return "added";
    case GitStatusKind::Deleted: return "deleted";
    case GitStatusKind::Unmerged: return "unmerged";
    }
    return "modified";
}

inline std::ostream &operator<<(std::ostream &stream, GitStatusKind kind)
{
    return stream << gitStatusKindName(kind);
}

} // namespace tamb
