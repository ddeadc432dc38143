// `git blame --porcelain` output: every line's commit is the one its
// header named, or none when the output never described that commit (the
// gutter then leaves the line blank).

#include "FuzzSupport.h"

#include <algorithm>

#include "foundation/Utf8.h"
#include "git/GitBlame.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const BlameData blame = GitBlame::parsePorcelain(decodeUtf8Lossy(fuzzing::text(data, size)));
    // A line number far down makes as many lines, each the last named one:
    // the first few thousand hold every case, the rest only repeat them.
    const size_t checked = std::min<size_t>(blame.lines.size(), 4096);
    for (size_t index = 0; index < checked; ++index) {
        const std::optional<BlameCommit> commit = blame.commitForLine((long long)index);
        TAMB_FUZZ_CHECK(commit.has_value() == blame.commits.contains(blame.lines[index]));
        if (commit) TAMB_FUZZ_CHECK(commit->sha == blame.lines[index]);
    }
    TAMB_FUZZ_CHECK(!blame.commitForLine(-1));
    TAMB_FUZZ_CHECK(!blame.commitForLine((long long)blame.lines.size()));
    return 0;
}
