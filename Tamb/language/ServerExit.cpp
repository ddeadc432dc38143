#include "language/ServerExit.h"

#include "agents/ChildHandle.h"

namespace tamb {

int32_t awaitServerExit(ChildTask &task, std::chrono::milliseconds grace, std::chrono::milliseconds killGrace)
{
    auto status = task.waitUntilExit(grace);
    if (!status) {
        task.end(killGrace);
        status = task.waitUntilExit();
    }
    return status->signaled ? status->signal : status->code;
}

} // namespace tamb
