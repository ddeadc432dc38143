#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/accounts/UsageWindow.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

// What a running turn is doing now.
struct TurnPhase {
    enum class Kind {
        Retrying, RunningTool, RunningTasks, RateLimited, Starting, Reconnecting, Waiting, Thinking,
        Planning, AwaitingApproval, AwaitingAnswer, Writing, Finishing, Compacting, Stopping
    };
    Kind kind = Kind::Waiting;
    int attempt = 0;  // Retrying
    int of = 0;       // Retrying
    std::string text; // RunningTool: tool name; RunningTasks: description; RateLimited: limit label; Retrying: the reason

    static TurnPhase retrying(int attempt, int of, std::string reason = {}) { return {Kind::Retrying, attempt, of, std::move(reason)}; }
    static TurnPhase runningTool(std::string name) { return {Kind::RunningTool, 0, 0, std::move(name)}; }
    static TurnPhase runningTasks(std::string description) { return {Kind::RunningTasks, 0, 0, std::move(description)}; }
    static TurnPhase rateLimited(std::string label) { return {Kind::RateLimited, 0, 0, std::move(label)}; }
    static TurnPhase plain(Kind kind) { return {kind, 0, 0, {}}; }

    // The status line for the phase after `elapsedSeconds` in it; nothing
    // for a running tool (its row shows itself).
    std::optional<std::string> timedCaption(double elapsedSeconds) const;
    friend bool operator==(const TurnPhase &, const TurnPhase &) = default;
};

// Why a turn failed; kept on the failed message and stored with it.
struct TurnFailure {
    std::string text;
    bool isUsageLimit = false;
    std::optional<Date> resetsAt;
    std::optional<long long> availableResets;
    std::optional<std::string> accountID;
    std::optional<bool> interrupted;

    static TurnFailure interruptedFailure();
    JSONValue toJSON() const;
    static Result<TurnFailure> fromJSON(const JSONValue &json);
    friend bool operator==(const TurnFailure &, const TurnFailure &) = default;
};

// The error that ends a turn's event stream.
struct AssistantError {
    enum class Kind { Http, Cli, MissingAPIKey, MalformedResponse };
    Kind kind = Kind::Cli;
    int status = 0;      // Http
    std::string message; // Http, Cli

    static AssistantError http(int status, std::string message) { return {Kind::Http, status, std::move(message)}; }
    static AssistantError cli(std::string message) { return {Kind::Cli, 0, std::move(message)}; }
    static AssistantError missingAPIKey() { return {Kind::MissingAPIKey, 0, {}}; }
    static AssistantError malformedResponse() { return {Kind::MalformedResponse, 0, {}}; }

    std::string errorDescription() const;
    friend bool operator==(const AssistantError &, const AssistantError &) = default;
};

struct TurnStats {
    long long durationMs = 0;
    long long inputTokens = 0;
    long long outputTokens = 0;
    std::optional<double> costUSD;
    std::optional<long long> contextWindow;

    JSONValue toJSON() const;
    static Result<TurnStats> fromJSON(const JSONValue &json);
    friend bool operator==(const TurnStats &, const TurnStats &) = default;
};

struct TokenBreakdown {
    long long input = 0, cachedInput = 0, cacheWrite = 0, output = 0, reasoning = 0, total = 0;
    friend bool operator==(const TokenBreakdown &, const TokenBreakdown &) = default;
};

struct ContextUsage {
    struct Category {
        std::string name;
        long long tokens = 0;
        friend bool operator==(const Category &, const Category &) = default;
    };
    std::vector<Category> categories;
    long long totalTokens = 0;
    long long maxTokens = 0;
    int percentage = 0;

    // From the response to the agent's context-usage request.
    static std::optional<ContextUsage> parse(const JSONValue &object);
    friend bool operator==(const ContextUsage &, const ContextUsage &) = default;
};

// The account's rate-limit state as the agent reports it.
struct RateLimitStatus {
    std::string status;
    std::string limitType;
    std::optional<Date> resetsAt;
    bool isUsingOverage = false;
    bool overageInUse = false;
    std::optional<std::string> overageDisabledReason;
    std::optional<double> utilization;
    std::map<std::string, UsageWindow> windows;

    bool shouldWarn() const;
    friend bool operator==(const RateLimitStatus &, const RateLimitStatus &) = default;
};

// Reads "rate_limit_info" of an agent message; nothing when malformed.
std::optional<RateLimitStatus> parseRateLimitInfo(const JSONValue &message);

// "five_hour" -> "Session (5h)", ...; "" -> "Plan"; unknown keys unchanged.
std::string usageWindowLabel(std::string_view key);

} // namespace tamb
