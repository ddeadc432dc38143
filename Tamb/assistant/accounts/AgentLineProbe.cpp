#include "assistant/accounts/AgentLineProbe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "agents/ChildTimeout.h"
#include "agents/FileHandle.h"

namespace tamb {

namespace {
constexpr size_t maxLineBytes = 64u << 20;
} // namespace

std::shared_ptr<ChildTimeout> firstParsedLine(const AgentCLI &cli, const AgentCLI::Launch &launch, const std::string &input,
                                              std::chrono::milliseconds timeout, std::function<bool(std::string_view line)> accept,
                                              std::function<void(std::optional<std::string>)> done)
{
    auto started = cli.launchForOutput(launch, input);
    if (!started) {
        done(std::nullopt);
        return nullptr;
    }
    auto output = std::make_shared<FileHandle>(started->second);
    return withChildTimeout<std::string>(
        started->first, timeout,
        [output, accept = std::move(accept)](const ChildTimeout &race) -> std::optional<std::string> {
            std::string pending;
            char buffer[16384];
            while (!race.isSettled()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(race.deadline() - ChildTimeout::Clock::now());
                if (left.count() <= 0) return std::nullopt;
                pollfd pfd{output->descriptor(), POLLIN, 0};
                const int ready = ::poll(&pfd, 1, int(std::min<long long>(left.count(), 100)));
                if (ready < 0 && errno != EINTR) return std::nullopt;
                if (ready <= 0) continue;
                const ssize_t n = ::read(output->descriptor(), buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return std::nullopt;
                if (n == 0) {
                    // A last line without its line feed still counts.
                    if (!pending.empty() && accept(pending)) return pending;
                    return std::nullopt;
                }
                pending.append(buffer, size_t(n));
                // A line beyond any sane reply is not waited out.
                if (pending.size() > maxLineBytes) return std::nullopt;
                size_t start = 0;
                for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                    std::string line = pending.substr(start, end - start);
                    if (accept(line)) return line;
                }
                pending.erase(0, start);
            }
            return std::nullopt;
        },
        std::move(done));
}

} // namespace tamb
