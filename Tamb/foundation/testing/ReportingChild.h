#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "foundation/Result.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::testing {

// A child that reports what it started in the first line of its standard
// output (a test's "previous application"), and that line: empty when none
// came within the time.
struct ReportingChild {
    SpawnedProcess process;
    std::string line;
};

// Spawns `request` with its standard output a pipe and its standard error
// the file `logPath` (made anew), and reads the first line within
// `timeout`; the child runs on.
inline Result<ReportingChild> spawnReporting(SpawnRequest request, const std::string &logPath, std::chrono::milliseconds timeout)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Error("cannot make the report pipe");
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    request.stdoutMode = SpawnRequest::Stdio::Descriptor;
    request.stdoutDescriptor = report[1];
    request.stderrMode = SpawnRequest::Stdio::Descriptor;
    request.stderrDescriptor = log;
    Result<SpawnedProcess> spawned = spawnProcess(request);
    ::close(report[1]);
    ::close(log);
    if (!spawned) {
        ::close(report[0]);
        return spawned.error();
    }
    std::string line = readLine(report[0], timeout).value_or("");
    ::close(report[0]);
    return ReportingChild{std::move(*spawned), std::move(line)};
}

} // namespace tamb::testing
