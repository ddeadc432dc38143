#pragma once

// git run in a test's repository, as a person would from a terminal, with
// an identity and "main" as the first branch.

#include "foundation/Spawn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamb::shell {

// The output; a failed run fails the test.
inline std::string runWindowTestGit(const std::string &folder, const std::vector<std::string> &arguments)
{
    SpawnRequest request;
    request.executable = "git";
    request.arguments = {"-C", folder, "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    auto run = runAndCaptureBlocking(std::move(request));
    EXPECT_TRUE(run && run->status.exited && run->status.code == 0) << (run ? run->standardError : "");
    return run ? run->standardOutput : std::string();
}

} // namespace tamb::shell
