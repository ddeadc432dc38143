#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tamb {

// The readable form of a mangled C++ symbol or type name; the name as it is
// when it does not demangle, "?" for none.
std::string demangledName(const char *name);

// The calling thread's symbolic stack, innermost first (the caller of this
// function is the first line), at most `maxFrames` lines. Each line reads
// "<n> <image> <address> <symbol> + <offset>": the frame number, the file
// name of the executable or library (blanks as "_"), the return address,
// and the demangled symbol with the offset into it, or the image and the
// offset into it when the symbol is not exported; "???" for what is not
// known. Any thread; allocates, so not for signal handlers.
std::vector<std::string> currentCallStackLines(std::size_t maxFrames);

} // namespace tamb
