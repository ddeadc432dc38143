// Files of a repository's .git folder the editor reads itself: the config
// (sections, keys, the remotes' web addresses) and a merge message draft.
// A web address never carries the remote's user information.

#include "FuzzSupport.h"

#include "git/GitLink.h"
#include "git/GitOperation.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    const GitLink::Configuration configuration = GitLink::parseConfiguration(input);
    for (const auto &[section, values] : configuration) {
        for (const auto &[key, value] : values) {
            if (key != "url") continue;
            if (const auto base = GitLink::webBase(value)) {
                TAMB_FUZZ_CHECK(base->first.find('@') == std::string::npos);
                TAMB_FUZZ_CHECK(base->second.starts_with("https://" + base->first + "/"));
                (void)GitLink::styleOf(base->first);
                (void)GitLink::hostLabelOf(base->first);
            }
        }
    }
    for (const std::string_view line : fuzzing::lines(input)) (void)GitLink::webBase(line);
    (void)GitLink::percentEncodedPath(input);
    (void)GitOperation::parseDraft(input);
    return 0;
}
