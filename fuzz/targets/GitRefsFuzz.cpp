// `git for-each-ref` output as the branch menu and the repository navigator
// read it: local and remote branches with their tracking, merged sets, tags
// and remotes.

#include "FuzzSupport.h"

#include "foundation/Utf8.h"
#include "git/GitBranches.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const std::vector<GitBranches::Branch> local = GitBranches::parseLocal(input);
    const std::vector<GitBranches::Branch> remote = GitBranches::parseRemote(input);
    for (const auto *branches : {&local, &remote})
        for (const GitBranches::Branch &branch : *branches) TAMB_FUZZ_CHECK(!branch.name.empty());
    (void)GitBranches::parseMergedSet(input);
    (void)GitBranches::trackingLabel(GitBranches::parseTracking(input));
    for (const std::string_view line : fuzzing::lines(input)) {
        (void)GitBranches::parseLocalLine(line);
        (void)GitBranches::parseRemoteLine(line);
    }
    (void)GitBranches::signature(std::nullopt, local, remote);
    (void)GitRefs::parseTags(input);
    (void)GitRefs::parseRemotes(input);
    return 0;
}
