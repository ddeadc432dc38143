/*
 * Works out how full a plan's usage windows are, turns that into bars, labels and active limits,
 * and converts plans and banked resets to and from JSON. A bucket names a window: the session, the
 * week or one model's week; model buckets are matched loosely by name, so lookups go through
 * modelNamesMatch. Expiry is judged against a `now` the caller passes in. Decoding is strict: a
 * required member that is missing, or one of the wrong type, fails the whole enclosing record.
 * Encoding replaces or leaves out non-finite numbers so that what is written can be read back.
 */
#include "assistant/accounts/PlanUsage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

#include "assistant/model/TurnStatus.h"
#include "foundation/AsciiCase.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// A stored number must read back: a non-finite one is written as the
// fallback rather than as null, which would spoil the whole member.
JSONValue finiteNumber(double value, double fallback = 0) { return JSONValue(std::isfinite(value) ? value : fallback); }

// A member that is missing or null reads as absent; one of the wrong type
// fails the decode.
const JSONValue *present(const JSONValue::Object &object, const char *key)
{
    auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) return nullptr;
    return &found->second;
}

// The record name comes first, so a nested failure still tells where it arose, as in: a model
// window: "model" is missing.
Error wrongType(const char *record, const char *key) { return Error(std::string(record) + ": \"" + key + "\" has the wrong type"); }
Error missing(const char *record, const char *key) { return Error(std::string(record) + ": \"" + key + "\" is missing"); }

// Has three results: an error for a wrong type, an empty optional for an absent or null member,
// and otherwise the number. Callers must test the Result before the optional inside it.
Result<std::optional<double>> optionalNumber(const JSONValue::Object &object, const char *record, const char *key)
{
    const JSONValue *value = present(object, key);
    if (!value) return std::optional<double>();
    auto number = value->asNumber();
    if (!number) return wrongType(record, key);
    return std::optional<double>(*number);
}

Result<double> requiredNumber(const JSONValue::Object &object, const char *record, const char *key)
{
    // A failed Result means the wrong type; a good Result around an empty optional means the
    // member is absent, which only becomes an error here.
    auto number = optionalNumber(object, record, key);
    if (!number) return number.error();
    if (!number.value()) return missing(record, key);
    return *number.value();
}

Result<std::optional<std::string>> optionalString(const JSONValue::Object &object, const char *record, const char *key)
{
    const JSONValue *value = present(object, key);
    if (!value) return std::optional<std::string>();
    auto text = value->asString();
    if (!text) return wrongType(record, key);
    return std::optional<std::string>(std::move(*text));
}

Result<std::string> requiredString(const JSONValue::Object &object, const char *record, const char *key)
{
    auto text = optionalString(object, record, key);
    if (!text) return text.error();
    if (!text.value()) return missing(record, key);
    return std::move(*text.value());
}

std::optional<Date> toDate(const std::optional<double> &seconds)
{
    // The number counts seconds from the reference date, as the encoders below write it, and not
    // from 1970.
    if (!seconds) return std::nullopt;
    return Date{*seconds};
}

} // namespace

// --- Buckets -------------------------------------------------------------------------

std::string PlanUsage::Bucket::limitLabel() const
{
    switch (kind) {
    case Kind::Session: return "Session (5h)";
    case Kind::Weekly: return "Weekly";
    case Kind::Model: return "Weekly (" + model + ")";
    }
    return "Weekly";
}

// 18000 seconds are 5 hours and 604800 are 7 days; a model's window counts as weekly. fromNotice
// uses this when a notice gives no reset time.
double PlanUsage::Bucket::estimatedResetInterval() const { return kind == Kind::Session ? 18000 : 604800; }

std::optional<PlanUsage::Bucket> PlanUsage::Bucket::forWindowKey(std::string_view key, const std::optional<std::string> &model)
{
    if (key == "five_hour") return session();
    if (key == "seven_day") return weekly();
    if (key == "seven_day_opus") return forModel("Opus");
    if (key == "seven_day_sonnet") return forModel("Sonnet");
    // This key does not say which model it is for, so without a model it falls through to nothing,
    // like an unknown key.
    if (key == "seven_day_overage_included" && model) return forModel(*model);
    return std::nullopt;
}

std::optional<PlanUsage::Bucket> PlanUsage::Bucket::forWindowKeyInPlan(std::string_view key, const std::optional<std::string> &model,
                                                                       const std::optional<PlanUsage> &plan)
{
    std::optional<Bucket> bucket = forWindowKey(key, model);
    // Only a model bucket can be named differently in the plan; the others are returned as they
    // are.
    if (!bucket || bucket->kind != Kind::Model || !plan) return bucket;
    for (const ModelUsageWindow &window : plan->models) {
        // Takes over the plan's own spelling: a bucket "Opus" becomes "Opus 4" when the plan lists
        // its window under that name, so a limit's label agrees with the plan's bar.
        if (modelNamesMatch(window.model, bucket->model)) return forModel(window.model);
    }
    return bucket;
}

// --- Plans ---------------------------------------------------------------------------

std::optional<std::string> PlanUsage::modelKey(std::string_view name)
{
    // The key is the first word in lower case: "  Opus 4" gives "opus". Only spaces separate
    // words, and a name that is empty or all spaces has no key.
    size_t start = name.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    size_t end = name.find(' ', start);
    return asciiLowercased(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool PlanUsage::modelNamesMatch(std::string_view a, std::string_view b)
{
    // Two names match when either one contains the other's first word, in any letter case. "Claude
    // Opus 4" and "Opus" have the keys "claude" and "opus"; the first name contains "opus", so
    // they match. A name without a key matches nothing, not even itself.
    auto keyA = modelKey(a);
    auto keyB = modelKey(b);
    if (!keyA || !keyB) return false;
    return asciiLowercased(a).find(*keyB) != std::string::npos || asciiLowercased(b).find(*keyA) != std::string::npos;
}

bool PlanUsage::Bucket::applies(const std::optional<std::string> &model) const
{
    // The session and weekly windows count for whatever model is in use, even when none is known;
    // a model's window needs a known model to compare with.
    if (kind != Kind::Model) return true;
    if (!model) return false;
    return modelNamesMatch(this->model, *model);
}

std::vector<PlanUsage::Bucket> PlanUsage::buckets() const
{
    // The order matters to tightestWindow, which settles ties by it. The session and the week are
    // listed even when the plan has no window for them.
    std::vector<Bucket> all{Bucket::session(), Bucket::weekly()};
    for (const ModelUsageWindow &entry : models) all.push_back(Bucket::forModel(entry.model));
    return all;
}

std::optional<std::pair<PlanUsage::Bucket, UsageWindow>> PlanUsage::tightestWindow(const std::optional<std::string> &model) const
{
    // With the session at 0.4, the week at 0.7 and the matching model at 0.7, the week is
    // returned, since it comes before the model. The result is empty when no window qualifies.
    std::optional<std::pair<Bucket, UsageWindow>> best;
    for (const Bucket &bucket : buckets()) {
        if (bucket.kind == Bucket::Kind::Model && (!model || !bucket.applies(model))) continue;
        // Checked for a readable fraction before any comparison: a NaN taken as the best would
        // stay there, because every comparison with it is false.
        const std::optional<UsageWindow> found = window(bucket);
        // A window whose fraction is no readable number has no place in the order.
        if (!found || !found->hasReadableFraction()) continue;
        // Only a strictly fuller window replaces the best: the earlier wins a tie.
        if (!best || found->fraction > best->second.fraction) best = std::make_pair(bucket, *found);
    }
    return best;
}

std::vector<PlanUsage::Bar> PlanUsage::Bar::relevant(const std::vector<Bar> &bars, const std::optional<std::string> &model)
{
    std::vector<Bar> kept;
    for (const Bar &bar : bars) {
        // A model's bar also stays when its window is at the limit, whichever model is in use.
        // With "Sonnet" in use, an Opus bar at 0.5 is dropped, but one at its limit is kept.
        const bool keep = bar.bucket.kind != Bucket::Kind::Model || (bar.window && bar.window->atLimit) ||
                          (model && modelNamesMatch(bar.bucket.model, *model));
        if (keep) kept.push_back(bar);
    }
    return kept;
}

std::vector<ModelUsageWindow> PlanUsage::usedModelWindows() const
{
    std::vector<ModelUsageWindow> used;
    for (const ModelUsageWindow &window : models) {
        // The limit flag is tested separately, so a window marked as reached is kept even when its
        // fraction is 0 or unreadable.
        if (window.window.fraction > 0 || window.window.atLimit) used.push_back(window);
    }
    return used;
}

std::vector<PlanUsage::Bar> PlanUsage::bars() const
{
    // These two bars are always present and come first, with an empty window when the plan has
    // none; model bars appear only once they are used.
    std::vector<Bar> result{{Bucket::session(), session}, {Bucket::weekly(), weekly}};
    for (const ModelUsageWindow &window : usedModelWindows()) result.push_back({Bucket::forModel(window.model), window.window});
    return result;
}

std::vector<PlanUsage::Bar> PlanUsage::placeholderBars() { return {{Bucket::session(), std::nullopt}, {Bucket::weekly(), std::nullopt}}; }

PlanUsage PlanUsage::droppingExpiredWindows(Date now) const
{
    // A window that resets exactly at `now` has expired; one without a reset time never does.
    const auto expired = [now](const UsageWindow &window) { return window.resetsAt && *window.resetsAt <= now; };
    // Works on a copy, so the plan itself and the copy's fetch time stay as they were.
    PlanUsage copy = *this;
    if (copy.session && expired(*copy.session)) copy.session.reset();
    if (copy.weekly && expired(*copy.weekly)) copy.weekly.reset();
    std::erase_if(copy.models, [&](const ModelUsageWindow &window) { return expired(window.window); });
    return copy;
}

std::optional<UsageWindow> PlanUsage::window(const Bucket &bucket) const
{
    switch (bucket.kind) {
    case Bucket::Kind::Session: return session;
    case Bucket::Kind::Weekly: return weekly;
    case Bucket::Kind::Model:
        // The first matching entry wins, so the order of the models decides when two names match
        // the same bucket.
        for (const ModelUsageWindow &window : models) {
            if (modelNamesMatch(window.model, bucket.model)) return window.window;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void PlanUsage::settingWindow(const std::optional<UsageWindow> &window, const Bucket &bucket)
{
    switch (bucket.kind) {
    case Bucket::Kind::Session: session = window; return;
    case Bucket::Kind::Weekly: weekly = window; return;
    case Bucket::Kind::Model: break;
    }
    // Looks for the same first match as window(), so a value that is set here is the one read back
    // for that bucket.
    auto match = std::find_if(models.begin(), models.end(),
                              [&](const ModelUsageWindow &entry) { return modelNamesMatch(entry.model, bucket.model); });
    // An existing entry keeps its own name and gets only the new window: setting "Opus" updates an
    // entry called "Opus 4". Without a window the entry is removed, and removing one that does not
    // exist does nothing.
    if (match != models.end()) {
        if (window) match->window = *window;
        else models.erase(match);
    } else if (window) {
        models.push_back({bucket.model, *window});
    }
}

JSONValue usageWindowToJSON(const UsageWindow &window)
{
    JSONValue::Object object;
    object["fraction"] = finiteNumber(window.fraction);
    // Left out when not finite, and not written as 0: that would be a real date long past, and the
    // window would be dropped as expired after reading. Without the member it reads as having no
    // known reset.
    if (window.resetsAt && std::isfinite(window.resetsAt->sinceReferenceDate)) object["resetsAt"] = JSONValue(window.resetsAt->sinceReferenceDate);
    object["atLimit"] = JSONValue(window.atLimit);
    return JSONValue(std::move(object));
}

Result<UsageWindow> usageWindowFromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("a usage window is not an object");
    UsageWindow window;
    auto fraction = requiredNumber(*object, "a usage window", "fraction");
    if (!fraction) return fraction.error();
    window.fraction = fraction.value();
    auto resetsAt = optionalNumber(*object, "a usage window", "resetsAt");
    if (!resetsAt) return resetsAt.error();
    window.resetsAt = toDate(resetsAt.value());
    // The flag is required as well, so its absence is an error and is not taken as false.
    const JSONValue *atLimit = present(*object, "atLimit");
    if (!atLimit) return missing("a usage window", "atLimit");
    if (!atLimit->asBool()) return wrongType("a usage window", "atLimit");
    window.atLimit = *atLimit->asBool();
    return window;
}

JSONValue PlanUsage::toJSON() const
{
    JSONValue::Object object;
    if (session) object["session"] = usageWindowToJSON(*session);
    if (weekly) object["weekly"] = usageWindowToJSON(*weekly);
    JSONValue::Array list;
    for (const ModelUsageWindow &window : models) {
        JSONValue::Object entry;
        entry["model"] = JSONValue(window.model);
        entry["window"] = usageWindowToJSON(window.window);
        list.emplace_back(std::move(entry));
    }
    // Written even when empty, while the session and the week are left out when the plan lacks
    // them; fromJSON accepts either form.
    object["models"] = JSONValue(std::move(list));
    object["fetchedAt"] = finiteNumber(fetchedAt.sinceReferenceDate);
    return JSONValue(std::move(object));
}

Result<PlanUsage> PlanUsage::fromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("a plan is not an object");
    PlanUsage plan;
    // Pairs each key with the field it fills. An absent window leaves its field empty, but a
    // malformed one fails the whole plan.
    for (auto [key, field] : {std::pair{"session", &plan.session}, std::pair{"weekly", &plan.weekly}}) {
        if (const JSONValue *member = present(*object, key)) {
            auto window = usageWindowFromJSON(*member);
            if (!window) return window.error();
            *field = window.value();
        }
    }
    if (const JSONValue *list = present(*object, "models")) {
        if (!list->isArray()) return wrongType("a plan", "models");
        for (const JSONValue &item : *list->asArray()) {
            const JSONValue::Object *entry = item.asObject();
            if (!entry) return Error("a model window is not an object");
            auto model = requiredString(*entry, "a model window", "model");
            if (!model) return model.error();
            const JSONValue *member = present(*entry, "window");
            if (!member) return missing("a model window", "window");
            auto window = usageWindowFromJSON(*member);
            if (!window) return window.error();
            plan.models.push_back({model.value(), window.value()});
        }
    }
    // A plan may hold its Opus window under this separate member. It is added after the listed
    // models, so a listed entry that matches is still found first, and toJSON writes it back as an
    // ordinary model entry.
    if (const JSONValue *legacy = present(*object, "weeklyOpus")) {
        auto window = usageWindowFromJSON(*legacy);
        if (!window) return window.error();
        plan.models.push_back({"Opus", window.value()});
    }
    auto fetchedAt = requiredNumber(*object, "a plan", "fetchedAt");
    if (!fetchedAt) return fetchedAt.error();
    plan.fetchedAt = Date{fetchedAt.value()};
    return plan;
}

// --- Limits --------------------------------------------------------------------------

bool UsageLimitNotice::mentionsResetTime(std::string_view text)
{
    // A cheap test that spares most texts the two regex searches; both patterns need this word
    // anyway.
    if (asciiLowercased(text).find("reset") == std::string::npos) return false;
    // "resets Dec 18, 2026, 3:45pm (Europe/Paris)", every part but the
    // hour and am/pm optional; or "reset"/"resets" ending a word and,
    // within 24 characters of the same sentence, an h:mm time.
    static const std::regex dated(
        R"(resets\s*(?:([A-Za-z]{3})\s*(\d{1,2})\s*(?:,|at)\s*)?(?:(\d{4})\s*,\s*)?(?:at\s*)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)(?:\s*\(([^)]{1,64})\))?)",
        std::regex::ECMAScript | std::regex::icase);
    // Finds "resets at 15:45", which has no am or pm, while "resets 3pm" is left to the pattern
    // above. "resetting at 10:30" fits neither, since the word must end after "reset" or "resets".
    static const std::regex clock(R"(resets?\b[^.]{0,24}?\b\d{1,2}:\d{2}\b)", std::regex::ECMAScript | std::regex::icase);
    const std::string whole(text);
    return std::regex_search(whole, dated) || std::regex_search(whole, clock);
}

std::optional<UsageActiveLimit> UsageActiveLimit::fromNotice(const UsageLimitNotice &notice, const std::optional<PlanUsage> &plan, Date now)
{
    UsageActiveLimit limit;
    // An unknown limit type leaves the bucket empty. The limit then takes its label from the type
    // itself and a week as its interval, and listedLimits later treats it as one that no bar can
    // show.
    limit.bucket = PlanUsage::Bucket::forWindowKeyInPlan(notice.limitType, notice.model, plan);
    limit.label = limit.bucket ? limit.bucket->limitLabel() : usageWindowLabel(notice.limitType);
    const double interval = limit.bucket ? limit.bucket->estimatedResetInterval() : 604800;
    // A five_hour notice without a time is taken to reset at now + 18000 seconds; resetKnown below
    // records that this is only an estimate.
    limit.resetsAt = notice.resetsAt.value_or(now.addingSeconds(interval));
    limit.resetKnown = notice.resetsAt.has_value();
    limit.isUsingOverage = false;
    // Written as a negation so that a NaN time, for which every comparison is false, also gives no
    // limit.
    if (!(limit.resetsAt > now)) return std::nullopt;
    return limit;
}

// --- Banked resets -------------------------------------------------------------------

bool UsageResetCredit::isUsable(Date now) const { return status == "available" && (!expiresAt || *expiresAt > now); }

std::string UsageResetCredit::displayTitle() const
{
    // Trimmed first, so a title made only of white space gets the general wording too.
    const std::string shown = title ? std::string(trimmed(*title, WhiteSpace::Unicode)) : std::string();
    return shown.empty() ? std::string("Usage limit reset") : shown;
}

int64_t UsageResetCredits::usableCount(Date now) const
{
    // The stored count can include credits that have run out since, so the listed ones that are
    // still marked available but past their expiry are taken off. A count of 3 with one such
    // credit gives 2.
    int64_t expired = 0;
    if (credits)
        for (const UsageResetCredit &credit : *credits)
            if (credit.status == "available" && credit.expiresAt && !(*credit.expiresAt > now)) ++expired;
    // Held at 0, because the count and the list are separate values and may disagree: a count of 0
    // with one expired credit would give -1.
    return std::max<int64_t>(0, availableCount - expired);
}

std::vector<UsageResetCredit> UsageResetCredits::usableCredits(Date now) const
{
    // Can hold fewer credits than usableCount reports, since the count stands even when there is
    // no list.
    std::vector<UsageResetCredit> usable;
    if (credits)
        for (const UsageResetCredit &credit : *credits)
            if (credit.isUsable(now)) usable.push_back(credit);
    return usable;
}

JSONValue UsageResetCredit::toJSON() const
{
    JSONValue::Object object;
    object["id"] = JSONValue(id);
    if (title) object["title"] = JSONValue(*title);
    if (description) object["description"] = JSONValue(*description);
    object["grantedAt"] = finiteNumber(grantedAt.sinceReferenceDate);
    // Left out when not finite: 0 would make the credit look long expired, whereas a missing date
    // means that it does not expire.
    if (expiresAt && std::isfinite(expiresAt->sinceReferenceDate)) object["expiresAt"] = JSONValue(expiresAt->sinceReferenceDate);
    object["resetType"] = JSONValue(resetType);
    object["status"] = JSONValue(status);
    return JSONValue(std::move(object));
}

Result<UsageResetCredit> UsageResetCredit::fromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("a reset credit is not an object");
    constexpr const char *record = "a reset credit";
    UsageResetCredit credit;
    // The required texts and the optional ones below need separate loops because their fields
    // differ in type.
    for (auto [key, field] : {std::pair{"id", &credit.id}, std::pair{"resetType", &credit.resetType}, std::pair{"status", &credit.status}}) {
        auto text = requiredString(*object, record, key);
        if (!text) return text.error();
        *field = std::move(text.value());
    }
    for (auto [key, field] : {std::pair{"title", &credit.title}, std::pair{"description", &credit.description}}) {
        auto text = optionalString(*object, record, key);
        if (!text) return text.error();
        *field = std::move(text.value());
    }
    auto grantedAt = requiredNumber(*object, record, "grantedAt");
    if (!grantedAt) return grantedAt.error();
    credit.grantedAt = Date{grantedAt.value()};
    auto expiresAt = optionalNumber(*object, record, "expiresAt");
    if (!expiresAt) return expiresAt.error();
    credit.expiresAt = toDate(expiresAt.value());
    return credit;
}

JSONValue UsageResetCredits::toJSON() const
{
    JSONValue::Object object;
    object["availableCount"] = JSONValue(availableCount);
    // A missing list and an empty one are different values, and both survive being stored: only an
    // existing list is written, even if it has no entries.
    if (credits) {
        JSONValue::Array list;
        for (const UsageResetCredit &credit : *credits) list.push_back(credit.toJSON());
        object["credits"] = JSONValue(std::move(list));
    }
    return JSONValue(std::move(object));
}

Result<UsageResetCredits> UsageResetCredits::fromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("reset credits are not an object");
    UsageResetCredits credits;
    const JSONValue *count = present(*object, "availableCount");
    if (!count) return missing("reset credits", "availableCount");
    // A number that cannot be read as an integer is rejected and not rounded.
    if (!count->asInteger()) return wrongType("reset credits", "availableCount");
    credits.availableCount = *count->asInteger();
    if (const JSONValue *list = present(*object, "credits")) {
        if (!list->isArray()) return wrongType("reset credits", "credits");
        std::vector<UsageResetCredit> read;
        for (const JSONValue &item : *list->asArray()) {
            auto credit = UsageResetCredit::fromJSON(item);
            if (!credit) return credit.error();
            read.push_back(std::move(credit.value()));
        }
        // Assigned only when the member was present, so an absent list stays absent and does not
        // become an empty one.
        credits.credits = std::move(read);
    }
    return credits;
}

} // namespace tamb

namespace tamb {

bool isDebugOrTestRun()
{
    // Worked out at the first call and then kept, so later changes to the environment have no
    // effect. The language makes this initialisation happen once even when threads race to it.
    static const bool answer = [] {
        if (const char *value = std::getenv("TAMB_DEBUG_SERVER"); value && std::string_view(value) == "1") return true;
        // Linux separates the arguments in this file with NUL bytes, hence the delimiter below. If
        // the file cannot be opened, the loop ends at once and the last check decides.
        std::ifstream file("/proc/self/cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(file, argument, '\0')) {
            if (argument == "--debug-server") return true;
        }
        return appDefaultsIsolated();
    }();
    return answer;
}

std::string UsageWindow::percentLabel(bool capitalised) const
{
    // The flag takes precedence over the fraction, so a window at its limit shows words even if
    // its fraction is low or unreadable.
    if (atLimit) return capitalised ? "Limit reached" : "limit reached";
    if (!hasReadableFraction()) return std::string();
    // Rounded to the nearest whole percent: 0.424 gives "42%", and 0.996 gives "100%" although the
    // limit is not reached.
    return std::to_string((long long)std::llround(fraction * 100)) + "%";
}

std::vector<UsageActiveLimit> listedLimits(const std::vector<UsageActiveLimit> &limits, const std::optional<PlanUsage> &plan)
{
    if (!plan) return limits;
    // One full bar already shows that a limit is reached, so nothing is listed beside it. The
    // model windows that bars() leaves out cannot matter here, as none has a fraction above 0.
    for (const PlanUsage::Bar &bar : plan->bars())
        if (bar.window && bar.window->fraction >= 1) return {};
    std::vector<UsageActiveLimit> listed;
    // A limit with a bucket belongs to a window the bars cover; only those without one need a line
    // of their own.
    for (const UsageActiveLimit &limit : limits)
        if (!limit.bucket) listed.push_back(limit);
    return listed;
}

std::string formatUsageReset(Date date, Date now)
{
    const double unix = date.unixTime();
    // Converting a non-finite number to time_t would be undefined behaviour.
    if (!std::isfinite(unix)) return std::string();
    // Rounded down and not towards zero, so a time before 1970 also falls in the second it belongs
    // to.
    const time_t seconds = time_t(std::floor(unix));
    tm local{};
    localtime_r(&seconds, &local);
    static constexpr const char *weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Turns 0 and 12 into 12 and 13 into 1, so midnight reads "12:00 AM" and noon "12:00 PM".
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d %s", hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    std::string text;
    // The weekday appears only when the reset is more than 20 hours away. Seen on Monday at 10:00
    // AM, with no clock change between, Tuesday 5:00 AM is 19 hours off and shows as "5:00 AM",
    // while Tuesday 3:45 PM shows as "Tue 3:45 PM".
    if (date.secondsSince(now) > 20 * 3600) text = std::string(weekdays[local.tm_wday % 7]) + " ";
    return text + clock;
}

} // namespace tamb
