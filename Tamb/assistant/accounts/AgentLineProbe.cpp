/*
 * Cuts an agent's output into lines as chunks arrive and ends the reading at the first line the
 * caller accepts.
 */
#include "assistant/accounts/AgentLineProbe.h"

#include "agents/ChildTimeout.h"
#include "foundation/Utf8.h"

namespace tamb {

std::shared_ptr<ChildTimeout> firstParsedLine(const AgentCLI &cli, const AgentCLI::Launch &launch, const std::string &input,
                                              std::chrono::milliseconds timeout, std::function<bool(std::string_view line)> accept,
                                              std::function<void(std::optional<std::string>)> done)
{
    return cli.readOutput(
        launch, input, timeout,
        [accept = std::move(accept)](const ChildTimeout &race, int output) -> std::optional<std::string> {
            std::string pending;
            std::optional<std::string> found;
            bool overlong = false;
            race.readChunks(output, [&](std::string_view chunk) {
                pending.append(chunk);
                size_t start = 0;
                // A chunk may hold several lines or part of one: from "a\nb\nc" the lines a and b
                // are offered and c stays pending.
                for (size_t lineEnd; (lineEnd = pending.find('\n', start)) != std::string::npos; start = lineEnd + 1) {
                    // Decoding waits for the whole line, so a character split between two chunks
                    // is not damaged.
                    std::string line = decodeUtf8Lossy(std::string_view(pending).substr(start, lineEnd - start));
                    if (accept(line)) {
                        found = std::move(line);
                        return true;
                    }
                }
                // Only the unfinished tail remains, so the limit below measures one line and not
                // the whole output.
                pending.erase(0, start);
                // A line beyond any sane reply is not waited out.
                overlong = pending.size() >= maxProbeLineBytes;
                return overlong;
            });
            // A last line without its line feed may be cut short: never taken.
            return found;
        },
        std::move(done));
}

} // namespace tamb
