// git status as the editor reads it: `--porcelain=v1 -z` for the change
// lists and the file tree's badges, `--porcelain=v2 --branch` for the
// branch line. A change names a path below the folder, never an empty one.

#include "FuzzSupport.h"

#include "foundation/Utf8.h"
#include "git/GitChanges.h"
#include "git/GitContext.h"
#include "git/GitRepository.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    for (const std::string_view prefix : {std::string_view(), std::string_view("sub/")}) {
        for (const bool untrackedOnly : {false, true}) {
            for (const GitChange &change : GitChanges::parseStatus(input, "/repo", prefix, untrackedOnly)) {
                TAMB_FUZZ_CHECK(!change.relPath.empty());
                TAMB_FUZZ_CHECK(change.url.starts_with("/repo/"));
            }
        }
        // The file tree names its folder without the slash.
        const std::string_view folder = prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
        for (const auto &[path, kind] : parseFileStatus(input, folder)) {
            (void)kind;
            TAMB_FUZZ_CHECK(!path.starts_with('/'));
        }
    }
    const GitContext context = GitContext::parse(input);
    (void)context.summary();
    TAMB_FUZZ_CHECK(isValidUtf8(context.branchLine()));
    return 0;
}
