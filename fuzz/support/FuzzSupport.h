#pragma once

// What every fuzz target shares: the entry points libFuzzer calls, a check
// that stops the run on a broken promise (the input is then kept as a
// finding), and an input cut into pieces as a stream would deliver it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace tamb::fuzzing {

// Prints where and what failed, then aborts.
[[noreturn]] void fail(const char *file, int line, std::string_view what);

inline std::string_view text(const uint8_t *data, size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// The input cut into pieces of 1 to `longest` bytes (every byte in one
// piece, in order). The cuts follow the input's own hash, so the same input
// is always cut alike and every byte of it stays data.
std::vector<std::string_view> pieces(std::string_view input, size_t longest = 64);

// The input's lines, without their line feeds (a last line without one too).
std::vector<std::string_view> lines(std::string_view input);

// A folder of the private test world (HOME and the XDG folders point into
// it from the start; it goes at exit), made once per call.
std::string_view temporaryFolder();

} // namespace tamb::fuzzing

#define TAMB_FUZZ_CHECK(condition)                                                                                     \
    do {                                                                                                               \
        if (!(condition)) ::tamb::fuzzing::fail(__FILE__, __LINE__, #condition);                                      \
    } while (false)
