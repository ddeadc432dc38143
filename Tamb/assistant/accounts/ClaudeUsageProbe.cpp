/*
 * Reads an account's plan usage by launching the agent, sending it one JSON line and taking the
 * first output line that parse() recognises. run() orders the stages: a control request, then a
 * short model turn if that request settled nothing; token accounts start with the turn. Each stage
 * goes through ask(), which yields a Reply or nothing, and run() or turnReading() turns that into
 * a Reading with a plan, a failure or both a quota and one of these. The final Reading is posted
 * to the main thread, while the stages themselves are handled off it.
 */
#include "assistant/accounts/ClaudeUsageProbe.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "agents/AgentCLI.h"
#include "agents/ChildTimeout.h"
#include "assistant/accounts/AgentLineProbe.h"
#include "assistant/model/SecretScrubber.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {

using Reply = ClaudeUsageProbe::Reply;
using Reading = AccountUsageStore::Reading;
using Failure = AccountUsageStore::Failure;

// Passed in both stages; turnArguments are added only for the stage that runs a model.
const std::vector<std::string> commonArguments = {"-p", "--verbose", "--input-format", "stream-json", "--output-format", "stream-json",
                                                  "--strict-mcp-config", "--no-session-persistence"};
const std::vector<std::string> turnArguments = {"--model", "haiku", "--effort", "low", "--tools", ""};

Date currentDate()
{
    return Date::fromReference(Clock::system().secondsSinceReferenceDate());
}

std::optional<Date> resetTime(const JSONValue &object)
{
    const JSONValue *value = object.find("resets_at");
    if (!value) return std::nullopt;
    // Values above 1e12 are taken as milliseconds: 1767323045000 becomes 1767323045, while
    // 1767323045 is used as it is.
    if (const std::optional<double> number = value->asNumber()) {
        if (!std::isfinite(*number)) return std::nullopt;
        return Date::fromUnix(*number > 1e12 ? *number / 1000 : *number);
    }
    if (const std::optional<std::string> text = value->asString()) return ClaudeUsageProbe::parseDate(*text);
    return std::nullopt;
}

// The elements of a list of objects; empty for anything else.
const JSONValue::Array *objectList(const JSONValue *value)
{
    const JSONValue::Array *items = value ? value->asArray() : nullptr;
    if (!items) return nullptr;
    // One element of another type makes the whole list unusable, so callers can read fields of
    // every item without checking again.
    for (const JSONValue &item : *items)
        if (!item.isObject()) return nullptr;
    return items;
}

Failure failure(Failure::Cause cause, bool turned, double elapsed, std::string detail)
{
    Failure made;
    made.cause = cause;
    made.turned = turned;
    made.elapsed = elapsed;
    made.detail = std::move(detail);
    return made;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. For 2026-01-02 the year becomes 2025, era 5, year of era 25.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // March is month 0 here. The unsigned addition of -3 wraps round to the intended month - 3.
    // (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for April, 61 for May. For
    // 2026-01-02, m is 10 and the result is 306 + 2 - 1 = 307.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2026-01-02: 5 * 146097 + 9438 - 719468 = 20455.
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

std::optional<Date> parseStrictDate(std::string_view text)
{
    // Reads exactly count digits at a fixed position. Signs, blanks and text that ends too early
    // give nothing, so the position checks below can't be shifted by a short field.
    const auto digits = [&](size_t at, size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto at = [&](size_t i, char c) { return i < text.size() && text[i] == c; };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2), minute = digits(14, 2),
               second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!at(4, '-') || !at(7, '-') || !(at(10, 'T') || at(10, 't')) || !at(13, ':') || !at(16, ':')) return std::nullopt;
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    int offset = 0;
    size_t rest = 19;
    if (at(rest, 'Z') || at(rest, 'z')) {
        rest += 1;
    } else if (at(rest, '+') || at(rest, '-')) {
        // The colon in the zone is optional, so "+01:00" and "+0100" both give 3600.
        const int sign = text[rest] == '-' ? -1 : 1;
        const auto zoneHour = digits(rest + 1, 2);
        if (!zoneHour) return std::nullopt;
        size_t minuteAt = rest + 3;
        if (at(minuteAt, ':')) ++minuteAt;
        const auto zoneMinute = digits(minuteAt, 2);
        if (!zoneMinute || *zoneHour > 23 || *zoneMinute > 59) return std::nullopt;
        offset = sign * (*zoneHour * 3600 + *zoneMinute * 60);
        rest = minuteAt + 2;
    } else {
        // A fraction such as ".123" at this position ends here as well, which is what sends
        // parseDate to its second try.
        return std::nullopt;
    }
    if (rest != text.size()) return std::nullopt;
    const int64_t days = daysFromCivil(*year, unsigned(*month), unsigned(*day));
    // The offset is subtracted to reach UTC. "2026-01-02T03:04:05+01:00" gives 20455 * 86400 +
    // 11045 - 3600 = 1767319445.
    const double seconds = double(days) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    return Date::fromUnix(seconds);
}

} // namespace

std::optional<Date> ClaudeUsageProbe::parseDate(std::string_view text)
{
    if (std::optional<Date> date = parseStrictDate(text)) return date;
    // Without every "." followed by digits.
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Stops on the last digit of the run, and the loop's own step then moves past it:
        // "03:04:05.123Z" becomes "03:04:05Z". A dot with no digit after it is kept, so the strict
        // parse still rejects it.
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
            continue;
        }
        plain.push_back(text[i]);
    }
    return parseStrictDate(plain);
}

std::optional<UsageWindow> ClaudeUsageProbe::window(const JSONValue *value, std::string_view percentKey)
{
    if (!value || !value->isObject()) return std::nullopt;
    const JSONValue *percent = value->find(percentKey);
    // Without a numeric percentage there is no window at all, whereas an unreadable reset time
    // only leaves resetsAt empty.
    if (!percent || !percent->isNumber()) return std::nullopt;
    const double fraction = *percent->asNumber() / 100;
    UsageWindow made;
    // Percent becomes a fraction from 0 to 1: 42 gives 0.42 and 130 gives 1. The finite check
    // comes first because clamp would pass a NaN through.
    made.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    made.resetsAt = resetTime(*value);
    return made;
}

void ClaudeUsageProbe::appendModelWindow(const std::optional<std::string> &name, const std::optional<UsageWindow> &window,
                                         std::vector<ModelUsageWindow> &list)
{
    // Entries without a name or a window are dropped here, so callers can pass on whatever they
    // found. For matching names the first entry stays and later ones are ignored.
    if (!name || name->empty() || !window) return;
    for (const ModelUsageWindow &entry : list)
        if (PlanUsage::modelNamesMatch(entry.model, *name)) return;
    list.push_back({*name, *window});
}

std::vector<ModelUsageWindow> ClaudeUsageProbe::modelWindows(const JSONValue &limits)
{
    std::vector<ModelUsageWindow> list;
    // The order of the sources decides which one wins for a model: the two fixed keys, then
    // "model_scoped", then "limits". The last names its percentage "percent" instead of
    // "utilization".
    appendModelWindow(std::string("Opus"), window(limits.find("seven_day_opus"), "utilization"), list);
    appendModelWindow(std::string("Sonnet"), window(limits.find("seven_day_sonnet"), "utilization"), list);
    if (const JSONValue::Array *scoped = objectList(limits.find("model_scoped")))
        for (const JSONValue &item : *scoped) appendModelWindow(item.string("display_name"), window(&item, "utilization"), list);
    if (const JSONValue::Array *entries = objectList(limits.find("limits")))
        for (const JSONValue &item : *entries) {
            // A missing kind compares unequal too, so such entries are skipped.
            if (item.string("kind") != "weekly_scoped") continue;
            const JSONValue *scope = item.find("scope");
            const JSONValue *model = scope && scope->isObject() ? scope->find("model") : nullptr;
            const std::optional<std::string> name = model && model->isObject() ? model->string("display_name") : std::nullopt;
            appendModelWindow(name, window(&item, "percent"), list);
        }
    return list;
}

std::optional<PlanUsage> ClaudeUsageProbe::planFromLimits(const JSONValue &limits, Date now)
{
    PlanUsage plan;
    plan.session = window(limits.find("five_hour"), "utilization");
    plan.weekly = window(limits.find("seven_day"), "utilization");
    plan.models = modelWindows(limits);
    plan.fetchedAt = now;
    // A limits object without a usable window counts as no plan, which lets run() go on to the
    // turn.
    if (!plan.hasWindows()) return std::nullopt;
    return plan;
}

std::optional<Reply> ClaudeUsageProbe::parse(std::string_view line, Date now)
{
    // Returning nothing means "not for us": ask() then leaves its reply unset and reading goes on,
    // so unrelated or malformed lines do no harm to the stage.
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const std::optional<std::string> type = parsed->string("type");
    if (!type) return std::nullopt;
    if (*type == "control_response") {
        const JSONValue *response = parsed->find("response");
        // Only the answer to our own request counts; controlLine must carry the same id as
        // requestID.
        if (!response || !response->isObject() || response->string("request_id") != requestID) return std::nullopt;
        Reply reply;
        if (response->string("subtype") == "success") {
            const JSONValue *inner = response->find("response");
            const bool innerObject = inner && inner->isObject();
            reply.kind = Reply::Kind::usage;
            // Missing or non-boolean counts as unavailable. Available with no plan is also
            // possible, and run() treats the two differently.
            reply.available = innerObject ? inner->boolean("rate_limits_available").value_or(false) : false;
            const JSONValue *limits = innerObject ? inner->find("rate_limits") : nullptr;
            if (limits && limits->isObject()) reply.plan = planFromLimits(*limits, now);
            return reply;
        }
        reply.kind = Reply::Kind::declined;
        reply.text = response->string("error").value_or("error");
        return reply;
    }
    if (*type == "rate_limit_event") {
        // An event that yields no status is passed over rather than ending the stage, so a later
        // line can still answer.
        std::optional<RateLimitStatus> status = parseRateLimitInfo(*parsed);
        if (!status) return std::nullopt;
        Reply reply;
        reply.kind = Reply::Kind::event;
        reply.status = std::move(*status);
        return reply;
    }
    // The end of the turn. As the first recognised line wins, this becomes the reply only when no
    // usable rate-limit event came before it.
    if (*type == "result") {
        Reply reply;
        reply.kind = Reply::Kind::ended;
        if (auto result = parsed->string("result")) reply.text = *result;
        else reply.text = parsed->string("subtype").value_or("no result");
        return reply;
    }
    return std::nullopt;
}

std::string ClaudeUsageProbe::redacted(std::string detail, const AssistantCredential &credential)
{
    if (const std::optional<std::string> &token = credential.tokenValue(); token && !token->empty()) {
        // The search resumes after the 10 characters of "[redacted]". Starting again at the same
        // place could find a short token inside the replacement and never finish.
        for (size_t at = detail.find(*token); at != std::string::npos; at = detail.find(*token, at + 10))
            detail.replace(at, token->size(), "[redacted]");
    }
    // Runs after the exact token is gone, to catch other secrets in the text.
    return scrubSecrets(detail);
}

Reading ClaudeUsageProbe::turnReading(const std::optional<Reply> &reply, const std::optional<std::string> &carried,
                                      const AssistantCredential &credential, double elapsed, Date now)
{
    Reading reading;
    reading.quota = PlanUsage::Quota::unknown();
    // An event can give a plan, a refused quota or both. The failure is filled in only when there
    // are no windows.
    if (reply && reply->kind == Reply::Kind::event) {
        const RateLimitStatus &status = reply->status;
        PlanUsage plan;
        if (auto found = status.windows.find("five_hour"); found != status.windows.end()) plan.session = found->second;
        if (auto found = status.windows.find("seven_day"); found != status.windows.end()) plan.weekly = found->second;
        plan.fetchedAt = now;
        // Kept even when the plan has windows, so a reading can show usage and a refusal together.
        if (status.status == "rejected") reading.quota = PlanUsage::Quota::refused({status.limitType, std::nullopt, status.resetsAt});
        if (plan.hasWindows()) {
            reading.plan = std::move(plan);
        } else {
            // An event without windows is still told apart: a rejected status gives Refused, any
            // other gives NoLimits.
            const bool refused = reading.quota.kind != PlanUsage::Quota::Kind::Unknown;
            reading.failure = failure(refused ? Failure::Cause::Refused : Failure::Cause::NoLimits, true, elapsed, redacted("", credential));
        }
        return reading;
    }
    if (reply && reply->kind == Reply::Kind::ended) {
        reading.failure = failure(Failure::Cause::TurnFailed, true, elapsed, redacted(reply->text, credential));
        return reading;
    }
    // Nothing came back from the turn, so the control stage's refusal text, if there was one,
    // serves as the detail.
    reading.failure = failure(Failure::Cause::NoAnswer, true, elapsed, redacted(carried.value_or(""), credential));
    return reading;
}

std::shared_ptr<ChildTimeout> ClaudeUsageProbe::ask(const AgentCLI &cli, const AssistantCredential &credential,
                                                    const std::optional<std::string> &configDir, const AgentRunner &runner,
                                                    const std::string &line, std::chrono::milliseconds timeout,
                                                    const std::vector<std::string> &extraArguments,
                                                    std::function<void(std::optional<Reply>)> done)
{
    AgentCLI::Launch launch;
    launch.arguments = commonArguments;
    launch.arguments.insert(launch.arguments.end(), extraArguments.begin(), extraArguments.end());
    launch.credential = credential;
    launch.configDir = configDir;
    launch.runner = runner;
    launch.purpose = "usage";
    // Shared by the two callbacks below: the line callback stores what it parsed, and the closing
    // callback moves it out once a line was accepted. The reader itself only passes text, so the
    // parsed form travels here.
    auto reply = std::make_shared<std::optional<Reply>>();
    // The line constants have no line break, so one is added to complete the message on the
    // agent's input.
    return firstParsedLine(
        cli, launch, line + "\n", timeout,
        [reply](std::string_view text) {
            *reply = parse(text, currentDate());
            return reply->has_value();
        },
        [reply, done = std::move(done)](std::optional<std::string> found) { done(found ? std::move(*reply) : std::nullopt); });
}

void ClaudeUsageProbe::run(AssistantCredential credential, std::optional<std::string> configDir, AgentRunner runner,
                           std::function<void(Reading)> done, const AgentCLI *cli, Timeouts timeouts)
{
    const AgentCLI &agent = cli ? *cli : AgentCLI::claude();
    // Taken before the first stage, so the elapsed time of a turn includes the control request
    // that preceded it. The steady clock keeps it unaffected by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // The callback sits behind a shared pointer so that finish can be copied into both stages'
    // closures while they all refer to one function.
    const auto finish = [done = std::make_shared<std::function<void(Reading)>>(std::move(done))](Reading reading) {
        runOnMain([done, reading = std::move(reading)]() mutable { (*done)(std::move(reading)); });
    };
    // Captures agent by value, which copies the object behind the reference, since the turn may
    // start after run() has returned.
    auto turn = [agent, credential, configDir, runner, timeouts, elapsed, finish](std::optional<std::string> carried) mutable {
        ask(agent, credential, configDir, runner, turnLine, timeouts.turn, turnArguments,
            [credential, carried, elapsed, finish](std::optional<Reply> reply) mutable {
                finish(turnReading(reply, carried, credential, elapsed(), currentDate()));
            });
    };
    if (credential.isToken()) {
        turn(std::nullopt);
        return;
    }
    ask(agent, credential, configDir, runner, controlLine, timeouts.control, {},
        [turn = std::move(turn), elapsed, finish](std::optional<Reply> reply) mutable {
            // Three outcomes of a usage reply: a plan finishes here, unavailable limits finish
            // with a failure, and available limits without a plan fall through to the turn.
            if (reply && reply->kind == Reply::Kind::usage) {
                if (reply->plan) {
                    Reading reading;
                    reading.plan = std::move(reply->plan);
                    reading.quota = PlanUsage::Quota::unknown();
                    finish(std::move(reading));
                    return;
                }
                if (!reply->available) {
                    Reading reading;
                    reading.quota = PlanUsage::Quota::unknown();
                    // turned is false because no model ran; every failure made by turnReading sets
                    // it to true.
                    reading.failure = failure(Failure::Cause::NoLimits, false, elapsed(), scrubSecrets(""));
                    finish(std::move(reading));
                    return;
                }
            }
            std::optional<std::string> carried;
            // Only a refusal has text to pass on. A timeout, a failed launch or a usage reply
            // without a plan starts the turn with nothing carried.
            if (reply && reply->kind == Reply::Kind::declined) carried = reply->text;
            // The next stage starts here, on the reader's thread: it only
            // launches, and its own reading runs on the subprocess queue.
            turn(std::move(carried));
        });
}

AccountUsageStore::Read ClaudeUsageProbe::read(AssistantCredential credential, std::optional<std::string> configDir, AgentRunner runner,
                                               const AgentCLI *cli, Timeouts timeouts)
{
    // The closure owns its credential, directory and runner and passes copies to run(), so it can
    // be called again for later readings. cli is kept as a bare pointer: when not null, it must
    // stay valid for as long as the closure may be called.
    return [credential = std::move(credential), configDir = std::move(configDir), runner = std::move(runner), cli,
            timeouts](AccountUsageStore::ReadDone done) {
        run(credential, configDir, runner, [done = std::move(done)](Reading reading) { done(std::move(reading)); }, cli, timeouts);
    };
}

} // namespace tamb
