/*
 * Works out when an assistant's scheduled prompts are due, keeps the list of a turn's tool tasks,
 * and turns task data into short display text. A cron text is parsed into sets of allowed values,
 * nextFire walks the local calendar to the next match, and nextWakeup puts a window around that
 * fire. effectiveWakeup then weighs the window against a turn's span, and scheduleAfterFiring
 * relies on it to decide whether a job lives on. The current moment always comes in as an
 * argument, so one decision should use one moment throughout.
 */
#include "assistant/ui/background/BackgroundWork.h"

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace tamb {

// ---- Sub-agent labels ----

bool SubagentLabel::isGeneric(std::string_view label)
{
    // The generic labels are ASCII, so an ASCII comparison that ignores case
    // is the lower-cased comparison.
    const auto same = [&](std::string_view generic) {
        // The size test has to come first: this form of std::equal reads as many characters from
        // generic as label holds, and would run past its end on a longer label. Only the label's
        // side is folded, so the generic labels must be written in lower case.
        return label.size() == generic.size()
            && std::equal(label.begin(), label.end(), generic.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
               });
    };
    return same("general-purpose") || same("general purpose") || same("claude");
}

std::optional<std::string> SubagentLabel::chip(const std::optional<std::string> &kind)
{
    if (!kind) return std::nullopt;
    // Trimming goes before the generic test, so " Claude " gives no chip, while "code-reviewer"
    // becomes "code reviewer".
    std::string label(trimmed(*kind, WhiteSpace::Unicode));
    if (label.empty() || isGeneric(label)) return std::nullopt;
    std::replace(label.begin(), label.end(), '-', ' ');
    return label;
}

// ---- Turn spans ----

std::optional<TurnSpans::Span> TurnSpans::span(Date moment) const
{
    if (openedAt && *openedAt <= moment) return Span{*openedAt, moment};
    // A turn that opened after the moment also falls through to here. For a moment before the last
    // end the difference is negative, so the last span is returned then too.
    if (last && moment.secondsSince(last->end) < 60) return last;
    return std::nullopt;
}

void TurnSpans::close(Date moment)
{
    if (!openedAt) return;
    // Without the max, a moment before the opening would make a span that ends before it starts,
    // and contains would be false for every moment.
    last = Span{*openedAt, std::max(moment, *openedAt)};
    openedAt.reset();
}

// ---- Cron expressions ----

namespace {

// The pieces of a text between runs of white space: any Unicode blank
// separates, so an expression written with no-break spaces splits as one
// written with spaces.
std::vector<std::string_view> splitBlanks(std::string_view text)
{
    // The pieces are views into the text, so they last only as long as its characters do.
    std::vector<std::string_view> pieces;
    size_t i = 0;
    // npos means that no piece is open, so runs of blanks add no empty pieces and blanks at either
    // end are dropped.
    size_t start = std::string_view::npos;
    while (i < text.size()) {
        size_t length = 1;
        const char32_t character = utf8CodePointAt(text, i, length);
        if (isWhiteSpace(character, WhiteSpace::Unicode)) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

// Digits with an optional leading "+", as a platform integer parser reads
// them; a value that does not fit fails rather than wrapping.
std::optional<int> readDecimal(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A second sign is refused here because from_chars accepts a minus itself: "+-5" would
    // otherwise read as -5. A result is therefore never negative.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

double toUnix(Date date) { return date.unixTime(); }

} // namespace

std::optional<std::set<int>> CronSchedule::parseField(std::string_view text, int lowest, int highest)
{
    // The weekday field is known by its bounds alone, so another field with bounds 0 to 6 would
    // get the special reading of 7 as well.
    const bool weekdayField = lowest == 0 && highest == 6;
    std::set<int> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::string_view body = part;
        int step = 1;
        if (const size_t slash = part.find('/'); slash != std::string_view::npos) {
            body = part.substr(0, slash);
            auto parsed = readDecimal(part.substr(slash + 1));
            if (!parsed || *parsed <= 0) return std::nullopt;
            step = *parsed;
        }
        if (body == "*") {
            // The counter is a long long because the step can be as large as an int holds, and
            // adding that to an int could overflow.
            for (long long v = lowest; v <= highest; v += step) values.insert(int(v));
        } else if (const size_t dash = body.find('-'); dash != std::string_view::npos) {
            auto low = readDecimal(body.substr(0, dash));
            auto high = readDecimal(body.substr(dash + 1));
            if (!low || !high || *high < *low || *low < lowest) return std::nullopt;
            if (*high > (weekdayField ? 7 : highest)) return std::nullopt;
            // A 7 is stored as 0, the number tm_wday has for Sunday, so "5-7" gives 5, 6 and 0.
            for (long long v = *low; v <= *high; v += step) values.insert(weekdayField && v == 7 ? 0 : int(v));
        } else {
            // A step needs "*" or a range to walk through, so "5/15" is refused.
            if (part.find('/') != std::string_view::npos) return std::nullopt;
            auto value = readDecimal(body);
            if (!value) return std::nullopt;
            int v = weekdayField && *value == 7 ? 0 : *value;
            if (v < lowest || v > highest) return std::nullopt;
            values.insert(v);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (values.empty()) return std::nullopt;
    return values;
}

std::vector<std::string_view> CronSchedule::pieces(std::string_view text) { return splitBlanks(text); }

// The tamb:: is needed: the bare name would find this member again and recurse without end.
std::optional<int> CronSchedule::readDecimal(std::string_view text) { return tamb::readDecimal(text); }

std::optional<CronSchedule> CronSchedule::parse(std::string_view text)
{
    const std::vector<std::string_view> pieces = splitBlanks(text);
    if (pieces.size() != 5) return std::nullopt;
    // The rows follow the order of the fields in the text and must stay in step with the pointers
    // below.
    static const int bounds[5][2] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};
    CronSchedule schedule;
    std::set<int> *fields[5] = {&schedule.minutes, &schedule.hours, &schedule.days, &schedule.months, &schedule.weekdays};
    for (int i = 0; i < 5; ++i) {
        auto values = parseField(pieces[size_t(i)], bounds[i][0], bounds[i][1]);
        if (!values) return std::nullopt;
        *fields[i] = std::move(*values);
    }
    schedule.anyDay = schedule.days.size() == 31;
    schedule.anyWeekday = schedule.weekdays.size() == 7;
    return schedule;
}

// The search starts at the next whole minute, so a moment that is itself a match is not returned:
// 120 s after the epoch, the first candidate is 180 s. nextWakeup depends on this when it passes a
// fire back in to get the one after it.
std::optional<Date> CronSchedule::nextFire(Date moment) const
{
    // Minutes start on whole UTC minutes in every current time zone.
    time_t m = time_t(std::floor(toUnix(moment) / 60.0)) * 60 + 60;
    const time_t limit = m + 31622400;
    // The walk jumps by months, days, hours or minutes; the guard only stops
    // a calendar that refuses to move.
    // Moves on to the local time `local` names; false when the calendar
    // does not move forward.
    const auto moveTo = [&m](struct tm &local) {
        // With -1, mktime works out for itself whether summer time holds at the new date; the flag
        // left from the old date could put the result an hour off. It also carries overflowing
        // fields, so month 12 becomes January of the next year.
        local.tm_isdst = -1;
        const time_t next = mktime(&local);
        if (next == time_t(-1) || next <= m) return false;
        m = next;
        return true;
    };
    for (int guard = 0; m < limit && guard < 200000; ++guard) {
        struct tm local {};
        if (!localtime_r(&m, &local)) return std::nullopt;
        const int month = local.tm_mon + 1;
        // The tests go from coarse to fine, and after each jump the loop starts over, because a
        // new hour or day may have left the allowed month or day.
        if (!months.count(month)) {
            local.tm_mday = 1;
            local.tm_hour = local.tm_min = local.tm_sec = 0;
            local.tm_mon += 1;
            if (!moveTo(local)) return std::nullopt;
            continue;
        }
        const bool dayIn = days.count(local.tm_mday) > 0;
        const bool weekdayIn = weekdays.count(local.tm_wday) > 0;
        bool dayMatches;
        // When both day fields are restricted, either one is enough: "0 9 13 * 5" fires on each
        // 13th and also on each Friday.
        if (anyDay && anyWeekday) dayMatches = true;
        else if (anyDay) dayMatches = weekdayIn;
        else if (anyWeekday) dayMatches = dayIn;
        else dayMatches = dayIn || weekdayIn;
        if (!dayMatches) {
            local.tm_hour = local.tm_min = local.tm_sec = 0;
            local.tm_mday += 1;
            if (!moveTo(local)) return std::nullopt;
            continue;
        }
        if (!hours.count(local.tm_hour)) {
            // Goes to the top of the next hour in elapsed seconds, at 10:20 by 3600 - 1200 = 2400.
            // Unlike a trip through mktime this moves forward even where local hours repeat, and
            // the next pass reads the local time afresh.
            m += 3600 - (local.tm_min * 60 + local.tm_sec);
            continue;
        }
        if (minutes.count(local.tm_min)) return Date::fromUnix(double(m));
        // With minutes 0 and 30 at 10:10, this finds 30 and adds 20 minutes; past the last allowed
        // minute the walk goes on to the next hour.
        auto later = minutes.upper_bound(local.tm_min);
        if (later != minutes.end()) m += time_t(*later - local.tm_min) * 60;
        else m += 3600 - (local.tm_min * 60 + local.tm_sec);
    }
    return std::nullopt;
}

// ---- Cron jobs ----

std::optional<AssistantScheduledWakeup> AssistantCronJob::nextWakeup(Date now) const
{
    const std::optional<CronSchedule> schedule = CronSchedule::parse(cron);
    if (!schedule) return std::nullopt;
    Date start = lastFiredAt.value_or(createdAt);
    // A window closes at most 1800 + 120 = 1920 s after its fire, so earlier fires cannot matter.
    // Without this skip, a job that runs each minute and was left alone for hours would use up the
    // 64 candidates before reaching now.
    if (recurring) start = std::max(start, now.addingSeconds(-(recurringLateCap + 120)));
    const Date expiry = createdAt.addingSeconds(recurringMaxAge);
    if (!(start < expiry)) return std::nullopt;
    std::optional<Date> fire = schedule->nextFire(start);
    if (!fire) return std::nullopt;
    for (int candidate = 0; candidate < 64; ++candidate) {
        const std::optional<Date> next = recurring ? schedule->nextFire(*fire) : std::nullopt;
        double tail = 120;
        // The lateness allowed grows with the gap to the next fire: a gap of 5 minutes gives 150 +
        // 120 = 270 s, an hour or more gives the full 1920 s. A one-shot job has no next fire and
        // keeps 120 s.
        if (next) tail = std::min(next->secondsSince(*fire) * recurringLateFraction, recurringLateCap) + 120;
        AssistantScheduledWakeup wakeup{fire->addingSeconds(-95), fire->addingSeconds(tail), prompt, *fire, id};
        if (now < wakeup.until) return wakeup;
        // The window is tested before the expiry, so a first fire beyond the expiry can still be
        // returned, but no fire after it is tried.
        if (!(*fire < expiry) || !next) return std::nullopt;
        fire = next;
    }
    return std::nullopt;
}

std::optional<AssistantScheduledWakeup> AssistantCronJob::effectiveWakeup(Date now, const std::optional<TurnSpans::Span> &span) const
{
    if (!span) return nextWakeup(now);
    // Asks as if it were still the start of the turn. For a turn from 10:00 to 10:30 and a
    // one-shot fire at 10:05, the window closes at 10:07; nextWakeup at 10:30 finds nothing, but
    // 10:07 lies in the span, so the fire is still owed.
    const std::optional<AssistantScheduledWakeup> owed = nextWakeup(span->start);
    if (!owed) return nextWakeup(now);
    if (now < owed->until) return owed;
    if (span->contains(owed->until)) return owed;
    return nextWakeup(now);
}

namespace {

// The first line of a text that holds more than blanks, trimmed of the
// blanks of a line; the whole text trimmed when no line does.
std::string firstFilledLine(std::string_view text)
{
    size_t start = 0;
    size_t i = 0;
    // The end of the text is visited too and acts as a line break, so a last line without one is
    // still considered.
    while (i <= text.size()) {
        size_t length = 1;
        const bool atEnd = i == text.size();
        const char32_t character = atEnd ? U'\n' : utf8CodePointAt(text, i, length);
        if (atEnd || isWhiteSpace(character, WhiteSpace::LineBreaks)) {
            const std::string_view line = trimmed(text.substr(start, i - start), WhiteSpace::Horizontal);
            if (!line.empty()) return std::string(line);
            if (atEnd) break;
            // CR LF is one break; the empty piece between them is skipped anyway.
            start = i + length;
        }
        i += length;
    }
    return std::string(trimmed(text, WhiteSpace::Horizontal));
}

} // namespace

AssistantBackgroundTask AssistantCronJob::pillTask(const AssistantScheduledWakeup &wakeup) const
{
    AssistantBackgroundTask row;
    row.id = std::string(pillTaskPrefix) + id;
    // Set directly, because kindForType would read either of the scheduled types as Other.
    row.kind = AssistantBackgroundTask::Kind::Scheduled;
    row.type = recurring ? "scheduled_cron_recurring" : "scheduled_cron";
    row.description = firstFilledLine(prompt);
    if (wakeup.firesAt) {
        row.firesAt = wakeup.firesAt;
    } else {
        // The next whole minute, counted from the reference date, after
        // the window's earliest moment and 5 s.
        row.firesAt = Date{std::ceil((wakeup.earliest.sinceReferenceDate + 5) / 60) * 60};
    }
    row.schedule = cron;
    return row;
}

std::string scheduleID(const AssistantSchedule &schedule)
{
    if (const auto *job = std::get_if<AssistantCronJob>(&schedule)) return "cron:" + job->id;
    return "wakeup";
}

std::optional<AssistantSchedule> scheduleAfterFiring(const AssistantSchedule &schedule, Date moment)
{
    const AssistantCronJob *job = std::get_if<AssistantCronJob>(&schedule);
    if (!job || !job->recurring) return std::nullopt;
    AssistantCronJob fired = *job;
    // Must be set before the check below, which searches from the last firing. Once that lies at
    // or past the expiry, nothing is left of the job.
    fired.lastFiredAt = moment;
    if (!fired.hasNextWakeup(moment, std::nullopt)) return std::nullopt;
    return AssistantSchedule{std::move(fired)};
}

// ---- Foreground work ----

bool AssistantForegroundWork::add(AssistantForegroundTask task)
{
    if (backgrounded.count(task.id) || contains(task.id)) return false;
    tasks.push_back(std::move(task));
    return true;
}

// The result tells whether the list changed. backgrounded is not touched, so add goes on refusing
// an id that is recorded there.
bool AssistantForegroundWork::remove(const std::string &id)
{
    const auto before = tasks.size();
    std::erase_if(tasks, [&](const AssistantForegroundTask &task) { return task.id == id; });
    return tasks.size() != before;
}

bool AssistantForegroundWork::removeForToolUse(const std::string &toolUseID)
{
    const auto before = tasks.size();
    // A task without a tool use id matches no argument, not even an empty string.
    std::erase_if(tasks, [&](const AssistantForegroundTask &task) { return task.toolUseID == toolUseID; });
    return tasks.size() != before;
}

bool AssistantForegroundWork::removeAll(const std::set<std::string> &ids)
{
    const auto before = tasks.size();
    std::erase_if(tasks, [&](const AssistantForegroundTask &task) { return ids.count(task.id) > 0; });
    return tasks.size() != before;
}

bool AssistantForegroundWork::contains(const std::string &id) const
{
    return std::any_of(tasks.begin(), tasks.end(), [&](const AssistantForegroundTask &task) { return task.id == id; });
}

std::optional<double> AssistantBackgroundTask::runningTime(Date now) const
{
    if (!startedAt) return std::nullopt;
    // Negative when the start lies after now; elapsedText shows such a value as 0s.
    return now.secondsSince(*startedAt);
}

std::optional<std::string> AssistantBackgroundTask::scheduleLine(Date now) const
{
    if (!firesAt) return std::nullopt;
    const double remaining = firesAt->secondsSince(now);
    std::string line;
    if (remaining > 0) {
        // Whole milliseconds (truncated), then whole seconds (rounded down).
        const double milliseconds = std::trunc(remaining * 1000);
        line = "fires in " + elapsedText((long long)std::floor(milliseconds / 1000));
    } else {
        line = "firing\u2026";
    }
    if (schedule) return *schedule + " \u00B7 " + line;
    return line;
}

std::string compactCount(long long count)
{
    if (count <= 999) return std::to_string(count);
    // The rounded value picks the unit, which avoids "1000k": 999499 gives "999k", while 999500
    // rounds to 1000 thousands and comes out as "1M".
    const long long thousands = std::llround(double(count) / 1000.0);
    if (thousands <= 999) return std::to_string(thousands) + "k";
    return std::to_string(std::llround(double(count) / 1000000.0)) + "M";
}

std::vector<std::string> statParts(const AssistantBackgroundProgress &progress)
{
    std::vector<std::string> parts;
    if (progress.tokens) parts.push_back(compactCount(*progress.tokens) + " tokens");
    // A reported zero is still shown, as "0 tools"; only a missing count is left out.
    if (progress.toolUses) parts.push_back(*progress.toolUses == 1 ? std::string("1 tool") : std::to_string(*progress.toolUses) + " tools");
    return parts;
}

std::string elapsedText(long long seconds)
{
    // Hours are the largest unit and do not turn into days: 90000 gives "25h 0m 0s".
    const long long s = std::max(seconds, 0LL);
    if (s > 3599)
        return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m " + std::to_string(s % 60) + "s";
    if (s > 59)
        return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
    return std::to_string(s) + "s";
}

} // namespace tamb
