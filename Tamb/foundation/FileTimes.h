#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamb {

// A file's modification time in nanoseconds since the Unix epoch; for a
// symbolic link the later of the link's own and its target's, so that
// pointing the link elsewhere and writing what it names both count. None
// when the path names nothing (a dangling link has its own time).
std::optional<int64_t> fileModificationNanoseconds(const std::string &path);

} // namespace tamb
