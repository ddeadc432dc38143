#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamb::shell {

// The launch-time parse benchmark ("--perf-parse a.c,b.py"): every file is
// put into an editor text view and parsed and coloured once as a warm-up,
// then again with timings written to the performance log; then the
// application is asked to end (`terminate`, on the next turn). True when it
// ran: the caller then skips the rest of the launch. "--perf-parse" as the
// last argument runs nothing.
bool runPerfParseBenchmark(const std::vector<std::string> &arguments, const std::function<void()> &terminate);

} // namespace tamb::shell
