#pragma once

// A child of the test process that ends with it, however it ends: a test
// killed by its runner's time limit, or by a signal, runs no exit handler
// and would leave what it started running. The kernel sends the signal when
// the thread that started the child ends, so such children belong to the
// test's main thread.

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamb::testing {

// `request` run through setpriv, which asks for SIGTERM at the starting
// thread's end and then runs the program itself, in the same process.
inline SpawnRequest endingWithTheTest(SpawnRequest request)
{
    request.arguments.insert(request.arguments.begin(), {"--pdeathsig", "TERM", "--", request.executable});
    request.executable = "setpriv";
    return request;
}

// This test program run again for one disabled test of its own (`filter`,
// a "DISABLED_…" name), the test's environment kept with its root, its
// output piped for the parent to read and its errors shown, whichever
// shard the parent runs: a test that kills it and checks what the child
// started ends with it.
inline Result<SpawnedProcess> spawnChildTest(const std::string &filter)
{
    SpawnRequest request;
    request.executable = ownExecutablePath();
    request.arguments = {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
    request.environment = currentEnvironment();
    request.environment["TAMB_KEEP_TEST_ROOT"] = "1";
    // A sharded run's shard would leave the one test out of the child.
    for (const char *shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) request.environment.erase(shard);
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Inherit;
    return spawnProcess(request);
}

// The child test's report: its first line of output that starts with
// `prefix` (gtest's own lines come first), else the last line it wrote
// within `deadline` a line, for the failure to show.
inline std::string childReport(const SpawnedProcess &child, std::string_view prefix, std::chrono::milliseconds deadline)
{
    std::string line;
    for (std::optional<std::string> read; !line.starts_with(prefix) && (read = readLine(child.stdoutDescriptor(), deadline));) line = *read;
    return line;
}

} // namespace tamb::testing
