#include "foundation/RegularFile.h"

#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

std::optional<std::string> readRegularFile(const std::string &path, std::size_t maxBytes)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || std::uintmax_t(info.st_size) > maxBytes) return std::nullopt;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    // One byte past the cap tells a file that grew since the look apart.
    const std::size_t ask = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    std::optional<std::string> bytes = readUpTo(descriptor, ask);
    ::close(descriptor);
    if (!bytes || bytes->size() > maxBytes) return std::nullopt;
    return bytes;
}

} // namespace tamb
