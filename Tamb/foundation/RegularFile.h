#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace tamb {

// The bytes of the regular file at `path` (links followed) when it holds at
// most `maxBytes`; nothing for a file that is missing, unreadable, larger, or
// not a regular file. A FIFO or a device is never opened, so that a reader
// looking at a path a user or a project names cannot block on it. Blocking.
std::optional<std::string> readRegularFile(const std::string &path,
                                           std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

} // namespace tamb
