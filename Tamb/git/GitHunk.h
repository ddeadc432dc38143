#pragma once

#include <ostream>

namespace tamb {

// One marked range of a document's lines against its baseline. Lines are
// 0-based indexes into the document's current lines; `endLine` is
// inclusive. A Deleted hunk has startLine == endLine: the first current
// line after the removed ones (the line count when they were at the end).
struct GitHunk {
    enum class Kind { Added, Modified, Deleted };
    Kind kind = Kind::Modified;
    int startLine = 0;
    int endLine = 0;
    friend bool operator==(const GitHunk &, const GitHunk &) = default;
};

inline std::ostream &operator<<(std::ostream &stream, const GitHunk &hunk)
{
    const char *kind = hunk.kind == GitHunk::Kind::Added      ? "added"
                       : hunk.kind == GitHunk::Kind::Modified ? "modified"
                                                              : "deleted";
    return stream << kind << "[" << hunk.startLine << "..." << hunk.endLine << "]";
}

} // namespace tamb
