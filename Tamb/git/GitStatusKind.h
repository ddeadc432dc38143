#pragma once

#include <cstddef>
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

// The kind of change the two status letters of a porcelain entry tell; the
// first matching row decides.
constexpr GitStatusKind gitStatusKindOf(char x, char y)
{
    if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) return GitStatusKind::Unmerged;
    if (x == '?') return GitStatusKind::Untracked;
    if (x == 'D' || y == 'D') return GitStatusKind::Deleted;
    if (x == 'A') return GitStatusKind::Added;
    return GitStatusKind::Modified;
}

// One entry of `git status --porcelain=v1 -z --no-renames` output: its two
// status letters and its path, as git wrote them.
struct GitStatusEntry {
    char x = ' ';
    char y = ' ';
    std::string_view path;
};

// Hands `take` each entry of such output, in order. A piece that is not two
// letters, a space and a path is skipped.
template <typename Take>
void forEachGitStatusEntry(std::string_view porcelain, Take &&take)
{
    size_t start = 0;
    while (start < porcelain.size()) {
        size_t end = porcelain.find('\0', start);
        if (end == std::string_view::npos) end = porcelain.size();
        const std::string_view piece = porcelain.substr(start, end - start);
        start = end + 1;
        if (piece.size() > 3 && piece[2] == ' ') take(GitStatusEntry{piece[0], piece[1], piece.substr(3)});
    }
}

} // namespace tamb
