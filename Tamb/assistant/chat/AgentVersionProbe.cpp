#include "assistant/chat/AgentVersionProbe.h"

#include "agents/AgentCLI.h"
#include "foundation/Dispatch.h"

namespace tamb {

void probeAgentVersion(const AgentCLI &cli, const AgentRunner &runner, DispatchQueue &answers, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<CLIVersion>)> done)
{
    AgentCLI::Launch launch;
    launch.arguments = {"--version"};
    launch.runner = runner;
    launch.purpose = "version";
    DispatchQueue *queue = &answers;
    // The completion runs on the capture's thread (or at once when the
    // agent cannot start); the answer goes back to the caller's queue.
    (void)cli.capture(launch, timeout, [queue, done = std::move(done)](std::optional<std::string> output) {
        std::optional<CLIVersion> version = output ? CLIVersion::scan(*output) : std::nullopt;
        queue->async([done, version] { done(version); });
    });
}

} // namespace tamb
