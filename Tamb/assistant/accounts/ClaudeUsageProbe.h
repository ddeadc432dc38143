#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/PlanUsage.h"
#include "assistant/model/TurnStatus.h"

namespace tamb {

class ChildTimeout;
class JSONValue;
struct AgentCLI;

// How long each stage of a usage probe waits for its reply.
struct ClaudeUsageTimeouts {
    std::chrono::milliseconds control{20000};
    std::chrono::milliseconds turn{30000};
};

// A Claude account's plan usage, read with a short `claude` run. First the
// "get_usage" control request, which runs no model (only for the agent's
// own login: a token account answers it with nothing useful); only when
// that gives no plan, a one-word turn on haiku, low effort, no tools, whose
// rate-limit event gives the windows. Every stage ends with its agent gone.
struct ClaudeUsageProbe {
    struct Reply {
        enum class Kind { usage, declined, event, ended };
        Kind kind = Kind::ended;
        bool available = false;        // usage
        std::optional<PlanUsage> plan; // usage
        std::string text;              // declined, ended
        RateLimitStatus status;        // event
        friend bool operator==(const Reply &, const Reply &) = default;
    };

    using Timeouts = ClaudeUsageTimeouts;

    static constexpr const char *requestID = "tamb-usage";
    static constexpr const char *controlLine =
        R"({"type":"control_request","request_id":"tamb-usage","request":{"subtype":"get_usage","skip_behaviors":true}})";
    static constexpr const char *turnLine = R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"hi"}]}})";

    // The read the usage store runs for an account: `done` on the main
    // thread, always with a reading.
    static AccountUsageStore::Read read(AssistantCredential credential, std::optional<std::string> configDir, AgentRunner runner,
                                        const AgentCLI *cli = nullptr, Timeouts timeouts = {});
    // The stages, one after the other; `done` runs on the main thread.
    static void run(AssistantCredential credential, std::optional<std::string> configDir, AgentRunner runner,
                    std::function<void(AccountUsageStore::Reading)> done, const AgentCLI *cli = nullptr, Timeouts timeouts = {});
    // One stage: the first reply line, or nothing (no launch, no answer in
    // time, output ended). `done` runs once, off the main thread.
    static std::shared_ptr<ChildTimeout> ask(const AgentCLI &cli, const AssistantCredential &credential,
                                             const std::optional<std::string> &configDir, const AgentRunner &runner,
                                             const std::string &line, std::chrono::milliseconds timeout,
                                             const std::vector<std::string> &extraArguments,
                                             std::function<void(std::optional<Reply>)> done);

    // The reading a turn stage's reply makes (`carried`: the control
    // stage's refusal text), details redacted of the token and scrubbed.
    static AccountUsageStore::Reading turnReading(const std::optional<Reply> &reply, const std::optional<std::string> &carried,
                                                  const AssistantCredential &credential, double elapsed, Date now);
    static std::string redacted(std::string detail, const AssistantCredential &credential);

    // One line of the agent's output; nothing when it does not concern
    // the probe.
    static std::optional<Reply> parse(std::string_view line, Date now);
    static std::optional<PlanUsage> planFromLimits(const JSONValue &limits, Date now);
    static std::optional<UsageWindow> window(const JSONValue *value, std::string_view percentKey);
    static std::vector<ModelUsageWindow> modelWindows(const JSONValue &limits);
    static void appendModelWindow(const std::optional<std::string> &name, const std::optional<UsageWindow> &window,
                                  std::vector<ModelUsageWindow> &list);
    // An ISO 8601 date and time with a zone ("2026-01-02T03:04:05Z",
    // "+01:00"); fractional seconds are dropped before a second try.
    static std::optional<Date> parseDate(std::string_view text);
};

} // namespace tamb
