#pragma once

// Shared, unchanged, by the application and wl-supervisor: "the same
// process" must mean the same thing on both sides of the hand-over.
// Plain C++ and POSIX only; no other Tamb header may be included here.

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace tamb {

// Start time of a live process in microseconds since the Unix epoch, from
// /proc/<pid>/stat field 22 (clock ticks since boot) plus btime from
// /proc/stat. Nothing when the process does not exist or /proc is
// unreadable. Two calls for the same process give the same value.
std::optional<int64_t> processStartTimeMicroseconds(pid_t pid);

// True when `pid` names a live process whose start time equals `start`.
bool isSameProcess(pid_t pid, int64_t start);

} // namespace tamb
