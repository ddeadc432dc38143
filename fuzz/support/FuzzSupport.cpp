/*
 * Helpers shared by fuzz targets: a check failure that ends the process, two ways to cut an input,
 * and a scratch folder. Both cutters return views into the caller's bytes, which must outlive the
 * result.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Fnv1a.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::fuzzing {

// Aborting makes libFuzzer record the input as a crash. The precision in %.*s is needed because a
// string_view may lack a terminating null.
void fail(const char *file, int line, std::string_view what)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %.*s\n", file, line, int(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

// Cuts are seeded from the input's own hash, so a failing input replays with identical pieces.
// longest must not be zero, since it is a divisor.
std::vector<std::string_view> pieces(std::string_view input, size_t longest)
{
    std::vector<std::string_view> out;
    uint64_t state = fnv1a64(input);
    size_t at = 0;
    while (at < input.size()) {
        // splitmix64: one step per cut.
        state += 0x9e3779b97f4a7c15ull;
        uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
        mixed ^= mixed >> 31;
        // With longest 8, a remainder of 7 asks for 8 bytes, but gets 3 if only 3 are left.
        const size_t length = std::min(input.size() - at, size_t(1 + mixed % longest));
        out.push_back(input.substr(at, length));
        at += length;
    }
    return out;
}

// "a\n\nb" gives "a", "" and "b"; a final newline adds no empty line.
std::vector<std::string_view> lines(std::string_view input)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < input.size()) {
        const size_t feed = input.find('\n', start);
        if (feed == std::string_view::npos) {
            out.push_back(input.substr(start));
            break;
        }
        out.push_back(input.substr(start, feed - start));
        start = feed + 1;
    }
    return out;
}

std::string_view temporaryFolder()
{
    // Static, so the returned view stays valid between calls.
    static const std::string folder = testing::makeTemporaryFolder("fuzz");
    return folder;
}

} // namespace tamb::fuzzing

// libFuzzer calls this once before the first input; the plain driver too.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The private world exists before anything reads HOME or the XDG folders.
    (void)tamb::testing::testRoot();
    tamb::testing::installRootCleanup();
    return 0;
}
