// Ignore files (.gitignore and the like) read without git: every line
// compiled, and each pattern matched against the paths the input's lines
// name, in time whatever the wildcards.

#include "FuzzSupport.h"

#include "git/IgnoreRules.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string_view> lines = fuzzing::lines(fuzzing::text(data, size));
    std::vector<IgnorePattern> patterns;
    for (const std::string_view line : lines)
        if (auto pattern = IgnorePattern::make(line)) patterns.push_back(std::move(*pattern));
    for (const std::string_view line : lines) {
        for (const IgnorePattern &pattern : patterns) {
            const bool matched = pattern.matches(line);
            // The literal run is a shortcut only: a match always contains it.
            if (matched && pattern.literal) TAMB_FUZZ_CHECK(line.find(*pattern.literal) != std::string_view::npos);
        }
        (void)IgnoreFile::match(line, false, patterns);
        (void)IgnoreFile::match(line, true, patterns);
    }
    if (lines.size() >= 2) (void)wildcardMatches(lines[0], lines[1]);
    return 0;
}
