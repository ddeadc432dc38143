#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tamb {

class ChildTask;

// After a server closed its output: waits up to `grace` for it to exit,
// then ends it (SIGTERM, SIGKILL after `killGrace`) and reaps it, so the
// reader that saw the output close is never stuck. Returns the status as a
// process's termination status reads: the exit code, or the number of the
// signal that ended it. Logs the end as `serverName`'s: one this instance
// asked for (the quit ending every child) is no surprise; the grace's own
// stop is, as the output closed first.
int32_t awaitServerExit(ChildTask &task, std::chrono::milliseconds grace, std::chrono::milliseconds killGrace,
                        const std::string &serverName);

} // namespace tamb
