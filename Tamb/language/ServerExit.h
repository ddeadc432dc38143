#pragma once

#include <chrono>
#include <cstdint>

namespace tamb {

class ChildTask;

// After a server closed its output: waits up to `grace` for it to exit,
// then ends it (SIGTERM, SIGKILL after `killGrace`) and reaps it, so the
// reader that saw the output close is never stuck. Returns the status as a
// process's termination status reads: the exit code, or the number of the
// signal that ended it.
int32_t awaitServerExit(ChildTask &task, std::chrono::milliseconds grace, std::chrono::milliseconds killGrace);

} // namespace tamb
