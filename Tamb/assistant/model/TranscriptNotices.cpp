/*
 * Writes the notices a message carries to JSON and reads them back. Each toJSON leaves out absent
 * optionals, and its fromJSON returns an error when a required member is missing, so the two must
 * change together, key by key. Enumerations travel as strings through a rawValue function and its
 * reverse lookup, and dates as seconds from the reference date. Separately, a suggested task's
 * prompt is joined here with its worktree instruction.
 */
#include "assistant/model/TranscriptNotices.h"
#include "foundation/RawValues.h"

#include <cmath>

namespace tamb {
namespace {

// JSON has no NaN or infinity, so such a date is stored as 0. It then reads back as the reference
// date itself instead of failing as a missing member.
JSONValue dateJSON(Date date)
{
    return std::isfinite(date.sinceReferenceDate) ? JSONValue(date.sinceReferenceDate) : JSONValue(0.0);
}

std::optional<Date> dateMember(const JSONValue &object, std::string_view key)
{
    if (auto seconds = object.number(key)) return Date::fromReference(*seconds);
    return std::nullopt;
}

// For example, missing("wake-up notice", "wokeAt") reads: A stored wake-up notice lacks "wokeAt".
Error missing(const char *record, const char *key)
{
    return Error(std::string("A stored ") + record + " lacks \"" + key + "\".");
}

// Tests whether a value is present, not what it is: a count of 0 is written, and an absent one
// leaves no key. The cast is there because long long and int64_t can be distinct types of the same
// width.
void putInteger(JSONValue &json, const char *key, const std::optional<long long> &value)
{
    if (value) json[key] = static_cast<int64_t>(*value);
}

// An empty string is still written, which keeps it distinct from an absent one.
void putString(JSONValue &json, const char *key, const std::optional<std::string> &value)
{
    if (value) json[key] = *value;
}

} // namespace

JSONValue WakeupNotice::toJSON() const
{
    JSONValue json = JSONValue::object();
    putString(json, "reason", reason);
    json["scheduledFor"] = dateJSON(scheduledFor);
    json["wokeAt"] = dateJSON(wokeAt);
    putString(json, "cronJobID", cronJobID);
    return json;
}

Result<WakeupNotice> WakeupNotice::fromJSON(const JSONValue &json)
{
    auto scheduledFor = dateMember(json, "scheduledFor");
    if (!scheduledFor) return missing("wake-up notice", "scheduledFor");
    auto wokeAt = dateMember(json, "wokeAt");
    if (!wokeAt) return missing("wake-up notice", "wokeAt");
    // The values follow the field order of the struct. The two dates have the same type, so
    // swapping those fields in the header would still compile and exchange them silently.
    return WakeupNotice{json.string("reason"), *scheduledFor, *wokeAt, json.string("cronJobID")};
}

std::string_view rawValue(BackgroundTaskNotice::Status status)
{
    switch (status) {
    case BackgroundTaskNotice::Status::Completed: return "completed";
    case BackgroundTaskNotice::Status::Failed: return "failed";
    case BackgroundTaskNotice::Status::Stopped: return "stopped";
    }
    return "completed";
}

// A status added to the enumeration must be added to this list as well as to rawValue, or a notice
// could be written that cannot be read back.
std::optional<BackgroundTaskNotice::Status> backgroundTaskStatusFromRaw(std::string_view raw)
{
    using S = BackgroundTaskNotice::Status;
    return memberForRaw({S::Completed, S::Failed, S::Stopped}, raw);
}

JSONValue BackgroundTaskNotice::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["taskID"] = taskID;
    putString(json, "toolUseID", toolUseID);
    json["status"] = std::string(rawValue(status));
    if (kind) json["kind"] = std::string(rawValue(*kind));
    putString(json, "detail", detail);
    putString(json, "summary", summary);
    putString(json, "outputFile", outputFile);
    putInteger(json, "tokens", tokens);
    putInteger(json, "toolUses", toolUses);
    putInteger(json, "durationMs", durationMs);
    return json;
}

Result<BackgroundTaskNotice> BackgroundTaskNotice::fromJSON(const JSONValue &json)
{
    auto taskID = json.string("taskID");
    if (!taskID) return missing("background task notice", "taskID");
    auto statusText = json.string("status");
    if (!statusText) return missing("background task notice", "status");
    auto status = backgroundTaskStatusFromRaw(*statusText);
    if (!status) return Error("A stored background task notice has the unknown status \"" + *statusText + "\".");
    BackgroundTaskNotice notice;
    notice.taskID = *taskID;
    notice.toolUseID = json.string("toolUseID");
    notice.status = *status;
    // An absent kind is accepted and stays empty, but a kind that is present and unknown rejects
    // the whole notice, just as an unknown status does.
    if (auto kindText = json.string("kind")) {
        notice.kind = backgroundTaskKindFromRaw(*kindText);
        if (!notice.kind) return Error("A stored background task notice has the unknown kind \"" + *kindText + "\".");
    }
    notice.detail = json.string("detail");
    notice.summary = json.string("summary");
    notice.outputFile = json.string("outputFile");
    notice.tokens = json.integer("tokens");
    notice.toolUses = json.integer("toolUses");
    notice.durationMs = json.integer("durationMs");
    return notice;
}

JSONValue CompactSummary::toJSON() const
{
    JSONValue json = JSONValue::object();
    putString(json, "trigger", trigger);
    // The three counts are written even when 0, because fromJSON requires all of them.
    json["preTokens"] = static_cast<int64_t>(preTokens);
    json["postTokens"] = static_cast<int64_t>(postTokens);
    json["durationMs"] = static_cast<int64_t>(durationMs);
    putString(json, "error", error);
    return json;
}

Result<CompactSummary> CompactSummary::fromJSON(const JSONValue &json)
{
    auto pre = json.integer("preTokens");
    auto post = json.integer("postTokens");
    auto duration = json.integer("durationMs");
    // The optionals are tested for presence, so a stored 0 passes.
    if (!pre || !post || !duration) return Error("A stored compaction summary lacks a required count.");
    // Three neighbouring fields share one type here, so their order in the struct decides which
    // count goes where.
    return CompactSummary{json.string("trigger"), *pre, *post, *duration, json.string("error")};
}

JSONValue ModelChangeNotice::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["from"] = from;
    json["to"] = to;
    putString(json, "reason", reason);
    return json;
}

Result<ModelChangeNotice> ModelChangeNotice::fromJSON(const JSONValue &json)
{
    auto from = json.string("from");
    auto to = json.string("to");
    if (!from || !to) return Error("A stored model change lacks \"from\" or \"to\".");
    return ModelChangeNotice{*from, *to, json.string("reason")};
}

JSONValue SessionResetNotice::toJSON() const
{
    JSONValue json = JSONValue::object();
    putString(json, "detail", detail);
    return json;
}

Result<SessionResetNotice> SessionResetNotice::fromJSON(const JSONValue &json)
{
    // The one member is optional, so this check is all that separates a valid empty notice, {},
    // from a value of the wrong type.
    if (!json.isObject()) return Error("A stored session reset is not an object.");
    return SessionResetNotice{json.string("detail")};
}

std::string_view rawValue(DroppedOutputNotice::Reason reason)
{
    switch (reason) {
    case DroppedOutputNotice::Reason::OverCap: return "overCap";
    case DroppedOutputNotice::Reason::Undecodable: return "undecodable";
    case DroppedOutputNotice::Reason::UnknownShape: return "unknownShape";
    }
    return "undecodable";
}

std::optional<DroppedOutputNotice::Reason> droppedOutputReasonFromRaw(std::string_view raw)
{
    return memberForRaw({DroppedOutputNotice::Reason::OverCap, DroppedOutputNotice::Reason::Undecodable, DroppedOutputNotice::Reason::UnknownShape}, raw);
}

JSONValue DroppedOutputNotice::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["reason"] = std::string(rawValue(reason));
    putString(json, "refused", refused);
    return json;
}

Result<DroppedOutputNotice> DroppedOutputNotice::fromJSON(const JSONValue &json)
{
    const auto raw = json.string("reason");
    if (!raw) return missing("dropped-output notice", "reason");
    const auto reason = droppedOutputReasonFromRaw(*raw);
    // An unknown reason is an error; neither the field's default nor rawValue's fallback stands in
    // for it.
    if (!reason) return Error("A stored dropped-output notice has an unknown reason \"" + *raw + "\".");
    return DroppedOutputNotice{*reason, json.string("refused")};
}

std::string AssistantTaskSuggestion::promptToSend(bool inWorktree) const
{
    const std::string instruction = inWorktree
        ? "Do this work in a git worktree: call EnterWorktree before you start."
        : "Do this work in the current checkout: do not call EnterWorktree, whatever CLAUDE.md or memory says about worktrees.";
    // Only the very first character counts: "/review src" stays in front with the instruction
    // after a blank line, while " /review src", with a leading space, goes below the instruction
    // like ordinary text.
    if (prompt.starts_with("/")) return prompt + "\n\n" + instruction;
    return instruction + "\n\n" + prompt;
}

} // namespace tamb
