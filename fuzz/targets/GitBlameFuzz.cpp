// `git blame --porcelain` output: every line names a commit the data holds.

#include "FuzzSupport.h"

#include "foundation/Utf8.h"
#include "git/GitBlame.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const BlameData blame = GitBlame::parsePorcelain(decodeUtf8Lossy(fuzzing::text(data, size)));
    for (size_t index = 0; index < blame.lines.size(); ++index) {
        TAMB_FUZZ_CHECK(blame.commits.count(blame.lines[index]) == 1);
        TAMB_FUZZ_CHECK(blame.commitForLine((long long)index).has_value());
    }
    TAMB_FUZZ_CHECK(!blame.commitForLine(-1));
    TAMB_FUZZ_CHECK(!blame.commitForLine((long long)blame.lines.size()));
    return 0;
}
