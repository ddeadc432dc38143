#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "git/GitChange.h"
#include "git/GitStatusKind.h"

namespace tamb {

// One file changed by a commit. Its identity is `relPath`.
struct GitCommitFile {
    // The repository root with the path; both as git wrote them (bytes, not
    // necessarily UTF-8), so that the name opens its own file and two names
    // that read the same once decoded stay two files.
    std::string url;
    std::string relPath;
    GitStatusKind status = GitStatusKind::Modified; // Added, Deleted or Modified
    bool isBinary = false;
    friend bool operator==(const GitCommitFile &, const GitCommitFile &) = default;
};

std::ostream &operator<<(std::ostream &stream, const GitCommitFile &file);

// The files of one commit, compared with its first parent or, for a root
// commit, with the empty tree.
namespace GitCommitFiles {

struct Listing {
    std::vector<GitCommitFile> files; // sorted by relPath
    std::vector<GitChange> changes;   // the same files, as staged changes
    bool isMerge = false;
    std::string baseLabel; // the first parent's short hash, or "the empty tree"
    bool failed = false;

    static Listing unreadable();
    friend bool operator==(const Listing &, const Listing &) = default;
};

// The listing of `hash` in the repository holding `root`; unreadable when
// the hash is empty or not hexadecimal, there is no repository, or git
// fails. Blocking.
Listing listing(const std::string &hash, const std::string &root);
// `log -1 --raw --numstat -z` output of one commit.
Listing parse(std::string_view output, const std::string &root);

} // namespace GitCommitFiles

} // namespace tamb
