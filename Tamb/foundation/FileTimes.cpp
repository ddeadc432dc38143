/*
 * Reads a path's timestamp with lstat, so a link is seen itself, then consults its target as well.
 */
#include "foundation/FileTimes.h"

#include <sys/stat.h>

#include <algorithm>

namespace tamb {

std::optional<int64_t> fileModificationNanoseconds(const std::string &path)
{
    // Widens the seconds to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const struct stat &info) { return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec; };
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return std::nullopt;
    int64_t time = nanoseconds(link);
    if (S_ISLNK(link.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0) time = std::max(time, nanoseconds(target));
    }
    return time;
}

} // namespace tamb
