/*
 * Loops over getrandom until the buffer is full, leaving early on an error other than an
 * interrupting signal.
 */
#include "foundation/KernelRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace tamb {

size_t fillFromKernelRandom(void *data, size_t size)
{
    auto *bytes = static_cast<unsigned char *>(data);
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got > 0) {
            // Short reads advance the offset.
            filled += size_t(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    return filled;
}

} // namespace tamb
