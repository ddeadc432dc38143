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
// offset into it when the symbol is not known; "???" for what is not known.
// The executable's own functions are named from its symbol table (read
// once, on the first call), since the libraries linked into it export
// nothing. Any thread; allocates, so not for signal handlers.
std::vector<std::string> currentCallStackLines(std::size_t maxFrames);

// Reads the executable's symbol table now (blocking: tens of milliseconds
// for a large executable), so that the first stack taken later does not.
// Any thread; the application calls it off the main thread at launch.
void loadExecutableSymbolsBlocking();

} // namespace tamb
