#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb::shell {

// The launch-time parse benchmark ("--perf-parse a.c,b.py", its `files`
// read with the launch options; none: no benchmark): every file is
// put into an editor text view and parsed and coloured once as a warm-up,
// then again with timings written to the performance log; then the
// application is asked to end (`terminate`, on the next turn). True when it
// ran: the caller then skips the rest of the launch.
bool runPerfParseBenchmark(const std::optional<std::vector<std::string>> &files, const std::function<void()> &terminate);

} // namespace tamb::shell
