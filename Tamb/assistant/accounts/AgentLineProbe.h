#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/AgentCLI.h"

namespace tamb {

class ChildTimeout;

// The longest unfinished line a probe waits out (4 MiB).
inline constexpr size_t maxProbeLineBytes = 4u << 20;

// Runs the agent once with `input` on its standard input (then closed) and
// answers with the first line of its standard output that `accept` takes;
// nothing when it cannot start, ends first, an unfinished line reaches
// maxProbeLineBytes or `timeout` passes first. Lines end at a line feed
// only; a last line without one is never offered. The
// child is ended once there is an answer. `accept` and `done` run once,
// on a background thread (`done` at once, on this one, when the child could
// not start).
std::shared_ptr<ChildTimeout> firstParsedLine(const AgentCLI &cli, const AgentCLI::Launch &launch, const std::string &input,
                                              std::chrono::milliseconds timeout, std::function<bool(std::string_view line)> accept,
                                              std::function<void(std::optional<std::string>)> done);

} // namespace tamb
