#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include "foundation/Spawn.h"

namespace tamb::testing {

// A reaped child's process id: a process that no longer exists.
inline pid_t deadProcessId()
{
    SpawnRequest request;
    request.executable = "true";
    request.environment = currentEnvironment();
    Result<SpawnedProcess> child = spawnProcess(request);
    EXPECT_TRUE(child);
    const pid_t pid = child->pid();
    EXPECT_TRUE(waitForExitBlocking(pid));
    return pid;
}

} // namespace tamb::testing
