/*
 * Holds the logic behind a turn's status: captions for its phase, texts for its errors, stored
 * failures and statistics, and the reading of context usage and rate limits from agent messages.
 * Stored records go through toJSON and fromJSON, which report a missing required member as an
 * error. The parsers for agent messages return nothing when the core members are absent and
 * otherwise fill gaps with defaults or skip bad entries. Times in agent messages count from the
 * Unix epoch, whereas stored ones count from the reference date.
 */
#include "assistant/model/TurnStatus.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <cmath>

namespace tamb {
namespace {

// A std::string rather than a literal, so that "Waiting" + kEllipsis compiles; two literals cannot
// be added.
const std::string kEllipsis = "\u2026";

std::optional<Date> resetTime(const JSONValue &object)
{
    const JSONValue *value = object.find("resetsAt");
    if (!value || !value->isNumber()) return std::nullopt;
    double seconds = *value->asNumber();
    if (!std::isfinite(seconds)) return std::nullopt;
    // 1700000000 is kept as seconds, while 1700000000000 is divided down to the same moment.
    // Seconds do not pass this limit for tens of thousands of years.
    if (seconds > 1e12) seconds /= 1000; // milliseconds
    return Date::fromUnix(seconds);
}

} // namespace

// Picks the caption from the phase and, for some phases, from the elapsed time. A running tool has
// no caption here, so callers must handle an empty result.
std::optional<std::string> TurnPhase::timedCaption(double elapsed) const
{
    switch (kind) {
    case Kind::RunningTool: return std::nullopt;
    case Kind::Retrying: {
        // Without a known total the counter is left out. Attempt 2 of 5 with the text "overloaded"
        // gives "Retrying (2/5) — overloaded…".
        std::string caption = of < 1 ? std::string("Retrying") : "Retrying (" + std::to_string(attempt) + "/" + std::to_string(of) + ")";
        // The agent's reason, cut to what a status line holds.
        if (!text.empty()) caption += " \u2014 " + std::string(leadingScalars(text, 120));
        return caption + kEllipsis;
    }
    case Kind::RunningTasks: return "Running " + text + kEllipsis;
    case Kind::RateLimited: return "Waiting on the " + text + " limit" + kEllipsis;
    case Kind::Starting: return "Starting a session" + kEllipsis;
    case Kind::Reconnecting: return "Reconnecting" + kEllipsis;
    // The limits are inclusive: 9.9 gives "Waiting…" and 10 gives "Waiting for the model…".
    case Kind::Waiting: return elapsed >= 10 ? "Waiting for the model" + kEllipsis : "Waiting" + kEllipsis;
    case Kind::Thinking: return elapsed >= 60 ? "Still thinking" + kEllipsis : "Thinking" + kEllipsis;
    case Kind::Planning: return elapsed >= 60 ? "Still planning" + kEllipsis : "Planning" + kEllipsis;
    case Kind::AwaitingApproval: return "Waiting for approval" + kEllipsis;
    case Kind::AwaitingAnswer: return "Waiting for your answer" + kEllipsis;
    case Kind::Writing: return elapsed >= 60 ? "Still writing" + kEllipsis : "Writing" + kEllipsis;
    case Kind::Finishing: return "Almost done" + kEllipsis;
    case Kind::Compacting: return "Compacting conversation" + kEllipsis;
    case Kind::Stopping: return "Stopping" + kEllipsis;
    }
    return std::nullopt;
}

TurnFailure TurnFailure::interruptedFailure()
{
    TurnFailure failure;
    failure.text = "Interrupted";
    failure.interrupted = true;
    return failure;
}

JSONValue TurnFailure::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["text"] = text;
    json["isUsageLimit"] = isUsageLimit;
    // Stored as seconds from the reference date, which fromJSON undoes with fromReference; reading
    // it with resetTime would shift the date, since that expects Unix time.
    if (resetsAt) json["resetsAt"] = resetsAt->sinceReferenceDate;
    if (availableResets) json["availableResets"] = static_cast<int64_t>(*availableResets);
    if (accountID) json["accountID"] = *accountID;
    // Written whenever it is set, even to false, so "not interrupted" stays distinct from "not
    // recorded".
    if (interrupted) json["interrupted"] = *interrupted;
    return json;
}

Result<TurnFailure> TurnFailure::fromJSON(const JSONValue &json)
{
    auto text = json.string("text");
    auto isUsageLimit = json.boolean("isUsageLimit");
    if (!text || !isUsageLimit) return Error("A stored turn failure lacks \"text\" or \"isUsageLimit\".");
    TurnFailure failure;
    failure.text = *text;
    failure.isUsageLimit = *isUsageLimit;
    if (auto at = json.number("resetsAt")) failure.resetsAt = Date::fromReference(*at);
    failure.availableResets = json.integer("availableResets");
    failure.accountID = json.string("accountID");
    failure.interrupted = json.boolean("interrupted");
    return failure;
}

std::string AssistantError::errorDescription() const
{
    switch (kind) {
    case Kind::Http:
        // A message takes precedence over the status code; without one, status 503 gives "Request
        // failed (HTTP 503)."
        if (!message.empty()) return message;
        return "Request failed (HTTP " + std::to_string(status) + ").";
    case Kind::Cli: return message;
    case Kind::MissingAPIKey: return "No API key set. Add one in Assistant settings.";
    case Kind::MalformedResponse: return "The response could not be read.";
    }
    return message;
}

JSONValue TurnStats::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["durationMs"] = static_cast<int64_t>(durationMs);
    json["inputTokens"] = static_cast<int64_t>(inputTokens);
    json["outputTokens"] = static_cast<int64_t>(outputTokens);
    // JSON cannot hold NaN or infinity, so such a cost is stored as 0 and reads back as present.
    if (costUSD) json["costUSD"] = std::isfinite(*costUSD) ? *costUSD : 0.0;
    if (contextWindow) json["contextWindow"] = static_cast<int64_t>(*contextWindow);
    return json;
}

Result<TurnStats> TurnStats::fromJSON(const JSONValue &json)
{
    auto duration = json.integer("durationMs");
    auto input = json.integer("inputTokens");
    auto output = json.integer("outputTokens");
    if (!duration || !input || !output) return Error("Stored turn statistics lack a required count.");
    TurnStats stats;
    stats.durationMs = *duration;
    stats.inputTokens = *input;
    stats.outputTokens = *output;
    stats.costUSD = json.number("costUSD");
    stats.contextWindow = json.integer("contextWindow");
    return stats;
}

std::optional<ContextUsage> ContextUsage::parse(const JSONValue &object)
{
    const JSONValue *categories = object.find("categories");
    auto maxTokens = object.integer("maxTokens");
    if (!categories || !categories->isArray() || !maxTokens) return std::nullopt;
    // One entry that is not an object rejects the whole report. An object that lacks its name or
    // tokens is merely skipped in the next loop.
    for (const JSONValue &item : *categories->asArray())
        if (!item.isObject()) return std::nullopt;
    ContextUsage usage;
    for (const JSONValue &item : *categories->asArray()) {
        auto name = item.string("name");
        auto tokens = item.integer("tokens");
        if (name && tokens) usage.categories.push_back({*name, *tokens});
    }
    usage.maxTokens = *maxTokens;
    usage.totalTokens = object.integer("totalTokens").value_or(0);
    // A reported percentage is used as it comes. Otherwise it is computed and cut, not rounded:
    // 45500 of 200000 tokens is 22.75, giving 22. The check on maxTokens prevents a division by
    // zero.
    if (auto percentage = object.integer("percentage")) {
        usage.percentage = static_cast<int>(*percentage);
    } else if (usage.maxTokens <= 0) {
        usage.percentage = 0;
    } else {
        usage.percentage = static_cast<int>(std::trunc(double(usage.totalTokens) / double(usage.maxTokens) * 100.0));
    }
    return usage;
}

// An unknown utilization does not suppress the warning; 0.65 does and 0.7 does not. For the
// "overage" limit, the overage must also be in use and have no reason for being disabled.
bool RateLimitStatus::shouldWarn() const
{
    if (status != "allowed_warning") return false;
    if (utilization && *utilization < 0.7) return false;
    return limitType != "overage" || (overageInUse && !overageDisabledReason);
}

// Needs just the info object and its status; other members may be missing. The top-level
// utilization is kept as reported, unlike the fractions of the windows.
std::optional<RateLimitStatus> parseRateLimitInfo(const JSONValue &message)
{
    const JSONValue *info = message.find("rate_limit_info");
    if (!info || !info->isObject()) return std::nullopt;
    auto status = info->string("status");
    if (!status) return std::nullopt;
    RateLimitStatus result;
    result.status = *status;
    result.limitType = info->string("rateLimitType").value_or("");
    result.resetsAt = resetTime(*info);
    result.isUsingOverage = info->boolean("isUsingOverage").value_or(false);
    result.overageInUse = info->boolean("overageInUse").value_or(false);
    result.overageDisabledReason = info->string("overageDisabledReason");
    result.utilization = info->number("utilization");
    if (const JSONValue *windows = info->find("unifiedWindows"); windows && windows->isObject()) {
        for (const auto &[key, window] : *windows->asObject()) {
            if (!window.isObject()) continue;
            auto utilization = window.number("utilization");
            // Checked before the clamp, because std::clamp would let NaN through. A bad window is
            // dropped and the others are kept; 1.2 becomes 1.0.
            if (!utilization || !std::isfinite(*utilization)) continue;
            UsageWindow usage;
            usage.fraction = std::clamp(*utilization, 0.0, 1.0);
            usage.resetsAt = resetTime(window);
            result.windows[key] = usage;
        }
    }
    return result;
}

std::string usageWindowLabel(std::string_view key)
{
    if (key == "five_hour") return "Session (5h)";
    if (key == "seven_day") return "Weekly";
    if (key == "seven_day_sonnet") return "Weekly (Sonnet)";
    if (key == "seven_day_opus") return "Weekly (Opus)";
    if (key == "overage") return "Usage credits";
    if (key == "seven_day_overage_included") return "Weekly (incl. overage)";
    if (key.empty()) return "Plan";
    // A key without a label of its own is shown as it is, so a new kind of window still appears.
    return std::string(key);
}

} // namespace tamb
