// Plans, quotas and banked resets from the rate-limit reports of a Codex
// app-server ("account/rateLimits/read" answers and
// "account/rateLimits/updated" notifications).

#include "assistant/accounts/PlanUsage.h"
#include "foundation/DecimalText.h"
#include "assistant/accounts/CodexUsageProbe.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/JSONValue.h"

namespace tamb {

namespace {

// Codex times count seconds since 1970; a value above 10^12 can only be
// milliseconds.
Date codexTime(double value)
{
    if (value > 1e12) value /= 1000;
    return Date::fromUnix(value);
}

std::optional<Date> codexTimeMember(const JSONValue &object, std::string_view key)
{
    const JSONValue *value = object.find(key);
    if (!value || !value->isNumber()) return std::nullopt;
    return codexTime(*value->asNumber());
}

UsageActiveLimit unbucketedLimit(const JSONValue &rateLimits, std::string label, Date now)
{
    UsageActiveLimit limit;
    limit.label = std::move(label);
    std::optional<Date> resetsAt;
    if (const JSONValue *individual = rateLimits.find("individualLimit"); individual && individual->isObject())
        resetsAt = codexTimeMember(*individual, "resetsAt");
    limit.resetsAt = resetsAt.value_or(now.addingSeconds(604800));
    limit.resetKnown = resetsAt.has_value();
    limit.isUsingOverage = false;
    return limit;
}

PlanUsage::Quota blockingWhileAhead(UsageActiveLimit limit, Date now)
{
    if (!(limit.resetsAt > now)) return PlanUsage::Quota::unknown();
    return PlanUsage::Quota::blocked(std::move(limit));
}

} // namespace

std::optional<std::pair<UsageWindow, long long>> UsageWindow::fromCodexWindow(std::string_view key, const JSONValue &rateLimits)
{
    const JSONValue *object = rateLimits.find(key);
    if (!object || !object->isObject()) return std::nullopt;
    const JSONValue *used = object->find("usedPercent");
    if (!used || !used->isNumber()) return std::nullopt;
    UsageWindow window;
    window.fraction = std::clamp(*used->asNumber() / 100, 0.0, 1.0);
    window.resetsAt = codexTimeMember(*object, "resetsAt");
    window.atLimit = false;
    long long minutes = 0;
    if (const JSONValue *duration = object->find("windowDurationMins"); duration && duration->isNumber())
        minutes = static_cast<long long>(*duration->asNumber());
    return std::pair{window, minutes};
}

std::pair<std::optional<UsageWindow>, std::optional<UsageWindow>> PlanUsage::codexWindows(const JSONValue &rateLimits)
{
    const auto primary = UsageWindow::fromCodexWindow("primary", rateLimits);
    const auto secondary = UsageWindow::fromCodexWindow("secondary", rateLimits);
    const long long primaryMinutes = primary ? primary->second : 0;
    std::optional<UsageWindow> session, weekly;
    if (primary) session = primary->first;
    if (secondary) weekly = secondary->first;
    if (secondary && secondary->second != 0 && secondary->second < primaryMinutes) std::swap(session, weekly);
    return {session, weekly};
}

std::optional<PlanUsage> PlanUsage::fromCodexRateLimits(const JSONValue &rateLimits, Date now)
{
    auto [session, weekly] = codexWindows(rateLimits);
    if (!session && !weekly) return std::nullopt;
    PlanUsage plan;
    plan.session = session;
    plan.weekly = weekly;
    plan.fetchedAt = now;
    return plan;
}

std::optional<std::pair<PlanUsage::Bucket, UsageWindow>> PlanUsage::codexExhaustedWindow(const JSONValue &rateLimits)
{
    auto [session, weekly] = codexWindows(rateLimits);
    if (session && session->fraction >= 1) return std::pair{Bucket::session(), *session};
    if (weekly && weekly->fraction >= 1) return std::pair{Bucket::weekly(), *weekly};
    return std::nullopt;
}

double PlanUsage::Quota::codexIndividualLimit(const JSONValue &rateLimits)
{
    const JSONValue *individual = rateLimits.find("individualLimit");
    if (!individual || !individual->isObject()) return 0;
    const JSONValue *limit = individual->find("limit");
    if (!limit) return 0;
    if (limit->isNumber()) return *limit->asNumber();
    if (const auto text = limit->asString(); text && !text->empty()) {
        if (const auto value = wholeDecimal(*text)) return *value;
    }
    return 0;
}

std::optional<bool> PlanUsage::Quota::codexSpendControlReached(const JSONValue &rateLimits)
{
    const JSONValue *reached = rateLimits.find("spendControlReached");
    if (!reached) return std::nullopt;
    bool value = false;
    if (reached->isBool()) value = *reached->asBool();
    else if (reached->isNumber()) value = *reached->asNumber() != 0;
    else return std::nullopt;
    if (!value) return false;
    if (codexIndividualLimit(rateLimits) > 0) return true;
    return std::nullopt;
}

PlanUsage::Quota PlanUsage::Quota::fromCodexRateLimits(const JSONValue &rateLimits, bool fromRead, Date now)
{
    if (const auto type = rateLimits.string("rateLimitReachedType")) {
        if (*type == "rate_limit_reached") {
            if (auto exhausted = PlanUsage::codexExhaustedWindow(rateLimits)) {
                UsageActiveLimit limit;
                limit.bucket = exhausted->first;
                limit.label = exhausted->first.limitLabel();
                limit.resetsAt = exhausted->second.resetsAt.value_or(now.addingSeconds(exhausted->first.estimatedResetInterval()));
                limit.resetKnown = exhausted->second.resetsAt.has_value();
                limit.isUsingOverage = false;
                return blockingWhileAhead(std::move(limit), now);
            }
        }
        const bool credits = *type == "workspace_owner_credits_depleted" || *type == "workspace_member_credits_depleted";
        return blockingWhileAhead(unbucketedLimit(rateLimits, credits ? "Workspace credits" : "Usage limit", now), now);
    }
    const std::optional<bool> spendCap = codexSpendControlReached(rateLimits);
    if (spendCap && *spendCap) return blockingWhileAhead(unbucketedLimit(rateLimits, "Workspace spend cap", now), now);
    if (spendCap) return clear();
    if (fromRead && PlanUsage::fromCodexRateLimits(rateLimits, now)) return clear();
    return unknown();
}

std::optional<UsageResetCredit> UsageResetCredit::fromCodexPayload(const JSONValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const auto id = value.string("id"), resetType = value.string("resetType"), status = value.string("status");
    const auto grantedAt = codexTimeMember(value, "grantedAt");
    if (!id || !resetType || !status || !grantedAt) return std::nullopt;
    UsageResetCredit credit;
    credit.id = *id;
    credit.resetType = *resetType;
    credit.status = *status;
    credit.grantedAt = *grantedAt;
    // Optional members of another type count as absent.
    credit.expiresAt = codexTimeMember(value, "expiresAt");
    credit.title = value.string("title");
    credit.description = value.string("description");
    return credit;
}

std::optional<UsageResetCredits> UsageResetCredits::fromCodexPayload(const JSONValue *value)
{
    if (!value || !value->isObject()) return std::nullopt;
    const JSONValue *count = value->find("availableCount");
    if (!count || !count->isNumber()) return std::nullopt;
    UsageResetCredits credits;
    credits.availableCount = std::max<int64_t>(0, static_cast<int64_t>(*count->asNumber()));
    if (const JSONValue::Array *items = value->find("credits") ? value->find("credits")->asArray() : nullptr) {
        const bool allObjects = std::all_of(items->begin(), items->end(), [](const JSONValue &item) { return item.isObject(); });
        if (allObjects) {
            std::vector<UsageResetCredit> list;
            for (const JSONValue &item : *items)
                if (auto credit = UsageResetCredit::fromCodexPayload(item)) list.push_back(std::move(*credit));
            credits.credits = std::move(list);
        }
    }
    return credits;
}

std::optional<AccountUsageStore::Reading> CodexUsageProbe::reading(const JSONValue &answer, Date now)
{
    const JSONValue *rateLimits = answer.find("rateLimits");
    if (!rateLimits || !rateLimits->isObject()) return std::nullopt;
    AccountUsageStore::Reading reading;
    if (const JSONValue *credits = answer.find("rateLimitResetCredits"))
        reading.resets = AccountUsageStore::ResetCreditsUpdate::value(UsageResetCredits::fromCodexPayload(credits));
    reading.plan = PlanUsage::fromCodexRateLimits(*rateLimits, now);
    reading.quota = PlanUsage::Quota::fromCodexRateLimits(*rateLimits, true, now);
    return reading;
}

std::optional<CodexUsageProbe::ResetOutcome> CodexUsageProbe::resetOutcome(const JSONValue &answer)
{
    const JSONValue *outcome = answer.find("outcome");
    if (!outcome || !outcome->isString()) return std::nullopt;
    const std::string raw = *outcome->asString();
    if (raw == "reset") return ResetOutcome::Reset;
    if (raw == "nothingToReset") return ResetOutcome::NothingToReset;
    if (raw == "noCredit") return ResetOutcome::NoCredit;
    if (raw == "alreadyRedeemed") return ResetOutcome::AlreadyRedeemed;
    return std::nullopt;
}

std::string CodexUsageProbe::resetMessage(const std::optional<ResetOutcome> &outcome)
{
    if (!outcome) return "Codex returned an unknown reset result.";
    switch (*outcome) {
    case ResetOutcome::Reset: return "Usage limits reset.";
    case ResetOutcome::NothingToReset: return "No current usage window is eligible for a reset.";
    case ResetOutcome::NoCredit: return "No usage limit resets are available.";
    case ResetOutcome::AlreadyRedeemed: return "That usage limit reset was already used.";
    }
    return "Codex returned an unknown reset result.";
}

bool CodexUsageProbe::apply(const ResetReply &reply, const std::string &accountID, const std::optional<std::string> &creditID,
                            AccountUsageStore &store)
{
    const bool fresh = reply.reading && !reply.reading->resets.unchanged;
    // Without fresh credits the store counts what the outcome says.
    if (!fresh && reply.outcome == ResetOutcome::Reset) store.consumeResetCredit(creditID, accountID);
    if (!fresh && reply.outcome == ResetOutcome::NoCredit) store.recordResetCredits(UsageResetCredits{0, std::vector<UsageResetCredit>()}, accountID);
    if (reply.reading) {
        store.ingestPlan(reply.reading->plan, reply.reading->quota, accountID);
        if (!reply.reading->resets.unchanged) store.recordResetCredits(reply.reading->resets.credits, accountID);
    }
    store.setResetMessage(resetMessage(reply.outcome), accountID);
    // An unknown outcome, or a key the server says was used without telling
    // what is left, keeps the key: a retry must not spend a second reset.
    return reply.outcome && !(reply.outcome == ResetOutcome::AlreadyRedeemed && !fresh);
}

} // namespace tamb
