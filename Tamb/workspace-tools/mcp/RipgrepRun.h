#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// One run of ripgrep for the workspace tools and the file index: started
// through the spawn layer, registered with the application's children,
// read to its end (keeping at most `outputCap` bytes of its output) and
// stopped at the deadline. Blocking; call it off the main thread.
struct RipgrepRun {
    std::string output;       // at most outputCap bytes
    std::string errorOutput;  // the first few kilobytes of standard error
    bool outputTruncated = false;
    bool timedOut = false;
    std::optional<int> exitCode; // nothing when it ended by a signal or was not waited for
};

// The ripgrep shipped beside the application (libexec/rg), else the first
// on PATH; nothing when it is nowhere.
std::optional<std::string> ripgrepExecutable();

// The user's ripgrep configuration (RIPGREP_CONFIG_PATH) is not passed on:
// its options could change what is listed or how lines are printed.
std::optional<RipgrepRun> runRipgrep(const std::string &executable, const std::vector<std::string> &arguments,
                                     const std::string &workingDirectory, std::size_t outputCap,
                                     std::chrono::milliseconds timeout);

} // namespace tamb
