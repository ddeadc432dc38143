/*
 * Turns a child's end into one number in two stages: a bounded wait, then a forced stop followed
 * by an unbounded wait.
 */
#include "language/ServerExit.h"

#include "agents/ChildHandle.h"
#include "language/LSPConnection.h"

namespace tamb {

int32_t awaitServerExit(ChildTask &task, std::chrono::milliseconds grace, std::chrono::milliseconds killGrace,
                        const std::string &serverName)
{
    // Read before the waits, so the stop this function makes itself is not counted as asked for.
    const bool asked = task.endRequested();
    auto status = task.waitUntilExit(grace);
    if (!status) {
        task.end(killGrace);
        status = task.waitUntilExit();
    }
    const int32_t code = status->signaled ? status->signal : status->code;
    lspLog(serverName + (asked ? " ended (status " : " exited unexpectedly (status ") + std::to_string(code) + ")");
    return code;
}

} // namespace tamb
