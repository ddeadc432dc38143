#include "assistant/accounts/AgentLineProbe.h"

#include "agents/ChildTimeout.h"

namespace tamb {

namespace {
constexpr size_t maxLineBytes = 64u << 20;
} // namespace

std::shared_ptr<ChildTimeout> firstParsedLine(const AgentCLI &cli, const AgentCLI::Launch &launch, const std::string &input,
                                              std::chrono::milliseconds timeout, std::function<bool(std::string_view line)> accept,
                                              std::function<void(std::optional<std::string>)> done)
{
    return cli.readOutput(
        launch, input, timeout,
        [accept = std::move(accept)](const ChildTimeout &race, int output) -> std::optional<std::string> {
            std::string pending;
            std::optional<std::string> found;
            const auto end = race.readChunks(output, [&](std::string_view chunk) {
                pending.append(chunk);
                // A line beyond any sane reply is not waited out.
                if (pending.size() > maxLineBytes) return true;
                size_t start = 0;
                for (size_t lineEnd; (lineEnd = pending.find('\n', start)) != std::string::npos; start = lineEnd + 1) {
                    std::string line = pending.substr(start, lineEnd - start);
                    if (accept(line)) {
                        found = std::move(line);
                        return true;
                    }
                }
                pending.erase(0, start);
                return false;
            });
            if (found) return found;
            // A last line without its line feed still counts.
            if (end == ChildTimeout::ReadEnd::endOfFile && !pending.empty() && accept(pending)) return pending;
            return std::nullopt;
        },
        std::move(done));
}

} // namespace tamb
