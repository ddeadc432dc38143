#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "assistant/config/CLIVersion.h"

namespace tamb {

struct AgentCLI;
struct AgentRunner;
class DispatchQueue;

// Runs the agent's "--version" where its runner runs and answers once on
// `answers` with the version it printed; nothing when it could not start,
// printed no version or did not finish within `timeout`.
void probeAgentVersion(const AgentCLI &cli, const AgentRunner &runner, DispatchQueue &answers, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<CLIVersion>)> done);

} // namespace tamb
