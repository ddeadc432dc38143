#pragma once

#include <cstddef>

namespace tamb {

// Fills `data` from the kernel's random source, reading again after a short
// read or an interrupted call. Gives how many bytes it filled: `size`, or
// fewer when the source fails (a kernel without getrandom), and then each
// caller decides what its bytes may fall back to.
size_t fillFromKernelRandom(void *data, size_t size);

} // namespace tamb
