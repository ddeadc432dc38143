#pragma once

#include <vector>

#include "git/GitHunk.h"

namespace tamb {

// A document's change marks with a change counter. Whoever keeps it gives
// a tab a new value, with the token one higher (1 for the first), only
// when the hunks differ from those it holds; withHunks() does exactly that.
struct DocumentGitDiff {
    int token = 0;
    std::vector<GitHunk> hunks;
    friend bool operator==(const DocumentGitDiff &, const DocumentGitDiff &) = default;

    // The value a tab holding `current` (none when it had no marks yet)
    // should hold once `hunks` arrive.
    static DocumentGitDiff withHunks(const DocumentGitDiff *current, std::vector<GitHunk> hunks)
    {
        if (current && current->hunks == hunks) return *current;
        return DocumentGitDiff{current ? current->token + 1 : 1, std::move(hunks)};
    }
};

} // namespace tamb
