/*
 * Checks the scheduling and the status texts behind the assistant's background work with fixed
 * dates, so the tests don't wait on a real clock. A cron text is parsed into a schedule, a job
 * turns that schedule into a wake-up window around a fire, and firing the job hands back the
 * schedule that is left, or nothing. Later tests cover the texts a task shows, the span of the
 * latest turn and the bookkeeping of foreground tasks. Fires depend on the process-wide TZ
 * variable, so a test has to set the zone before it searches for one.
 */
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/background/BackgroundTaskStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tamb {
namespace {

// Cron arithmetic runs in the local time zone; the tests pin it to UTC.
class CronTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // The C library keeps its own copy of the zone; without this call a changed TZ might not
        // reach the local-time functions.
        tzset();
    }
    // 2025-01-06 (a Monday) at hh:mm:ss UTC.
    static Date monday(int hour, int minute, int second = 0)
    {
        // 1736121600 is that Monday's midnight in UTC, so monday(10, 14, 59) adds 36000 + 840 + 59
        // seconds to it.
        return Date::fromUnix(1736121600.0 + hour * 3600 + minute * 60 + second);
    }
};

TEST_F(CronTest, ParsesFields)
{
    struct Row {
        const char *text;
        bool valid;
    };
    for (const Row &row : std::vector<Row>{{"* * * * *", true},  {"*/15 9-17 * * 1-5", true}, {"0 0 31 2 *", true},
                                           {"5/10 * * * *", false}, {"* * * *", false},        {"@daily", false},
                                           {"0 0 * JAN *", false},  {"60 * * * *", false},     {"0 0 * * 7", true},
                                           {"1,,2 * * * *", false}, {"+5 * * * *", true},      {"* * * * 0-7", true}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CronSchedule::parse(row.text).has_value(), row.valid);
    }
    // Sunday may be written 7 but is stored as 0, so a search has one number to compare for it.
    EXPECT_EQ(CronSchedule::parse("0 0 * * 7")->weekdays, std::set<int>{0});
    EXPECT_TRUE(CronSchedule::parse("0 0 1-31 * *")->anyDay);
    EXPECT_FALSE(CronSchedule::parse("0 0 */2 * *")->anyDay);
}

TEST_F(CronTest, FindsTheNextFire)
{
    const auto everyQuarter = CronSchedule::parse("*/15 * * * *");
    // The search is strict: asked at 10:00:00, itself a match, it answers 10:15. Asked at 10:14:59
    // it also answers 10:15.
    EXPECT_EQ(everyQuarter->nextFire(monday(10, 0)), monday(10, 15));
    EXPECT_EQ(everyQuarter->nextFire(monday(10, 14, 59)), monday(10, 15));
    // Day of month OR weekday when both are restricted.
    const auto either = CronSchedule::parse("0 9 7 * 3");
    // Weekday 3 is Wednesday the 8th, so the day-of-month field alone brings the earlier answer.
    // Joined by AND, neither of these days would match.
    EXPECT_EQ(either->nextFire(monday(10, 0)), monday(9, 0).addingSeconds(86400)); // the 7th, a Tuesday
    EXPECT_FALSE(CronSchedule::parse("0 0 30 2 *")->nextFire(monday(0, 0)));
}

TEST_F(CronTest, WakeupWindowsOfJobs)
{
    AssistantCronJob job{"j1", "0 * * * *", "check", true, monday(10, 0), std::nullopt};
    auto wakeup = job.nextWakeup(monday(10, 30));
    ASSERT_TRUE(wakeup);
    EXPECT_EQ(wakeup->firesAt, monday(11, 0));
    // The wake-up may come 95 seconds before the fire, at 10:58:25, and for this recurring job up
    // to 1800 + 120 seconds after it, at 11:32.
    EXPECT_EQ(wakeup->earliest, monday(11, 0).addingSeconds(-95));
    EXPECT_EQ(wakeup->until, monday(11, 0).addingSeconds(1800 + 120));
    EXPECT_EQ(wakeup->cronJobID, "j1");
    // Within the late window of the 11:00 fire it is still that fire.
    EXPECT_EQ(job.nextWakeup(monday(11, 20))->firesAt, monday(11, 0));
    // A one-shot job's window is two minutes long.
    AssistantCronJob once = job;
    once.recurring = false;
    EXPECT_EQ(once.nextWakeup(monday(10, 30))->until, monday(11, 2));
    // A one-shot job is tied to its first fire after creation: once the 11:00 window has closed at
    // 11:02 nothing is left, though the cron text also matches 12:00.
    EXPECT_FALSE(once.nextWakeup(monday(11, 3)));
    // Past its lifetime a job has no wake-up.
    AssistantCronJob old = job;
    // The lifetime is measured from creation, and here the last fire sits exactly at its end. The
    // boundary itself already counts as past.
    old.lastFiredAt = job.createdAt.addingSeconds(AssistantCronJob::recurringMaxAge);
    EXPECT_FALSE(old.nextWakeup(monday(10, 30)));
    AssistantCronJob broken = job;
    broken.cron = "nonsense";
    EXPECT_FALSE(broken.nextWakeup(monday(10, 30)));
}

TEST_F(CronTest, AFireOwedToATurnThatCoveredIt)
{
    AssistantCronJob once{"j1", "0 11 * * *", "p", false, monday(10, 0), std::nullopt};
    // At 11:05 the one-shot window, which ends at 11:02, is already over. The turn ran from 10:59
    // to 11:05 and so covered the fire, which is why effectiveWakeup still returns it with the
    // span and returns nothing without it.
    const TurnSpans::Span turn{monday(10, 59), monday(11, 5)};
    EXPECT_EQ(once.effectiveWakeup(monday(11, 5), turn)->firesAt, monday(11, 0));
    EXPECT_FALSE(once.effectiveWakeup(monday(11, 5), std::nullopt));
    const AssistantSchedule recurring = AssistantCronJob{"j2", "0 * * * *", "p", true, monday(10, 0), std::nullopt};
    // Firing a recurring job keeps it, with lastFiredAt moved to the given time; a one-shot job or
    // a plain wake-up leaves nothing to schedule.
    const auto left = scheduleAfterFiring(recurring, monday(11, 0));
    ASSERT_TRUE(left);
    EXPECT_EQ(std::get<AssistantCronJob>(*left).lastFiredAt, monday(11, 0));
    EXPECT_FALSE(scheduleAfterFiring(AssistantSchedule{once}, monday(11, 0)));
    EXPECT_FALSE(scheduleAfterFiring(AssistantSchedule{AssistantScheduledWakeup{}}, monday(11, 0)));
}

// Expressions as an agent or a stored chat may hand them over: any Unicode
// blank separates the fields; numbers too large for the parser fail the
// expression instead of wrapping around.
TEST_F(CronTest, ParsesHostileTexts)
{
    struct Row {
        const char *text;
        std::optional<std::set<int>> minutes;
    };
    const std::set<int> quarter{0, 15, 30, 45};
    // Numbers past 32 bits could look valid once wrapped: 4294967301 is 2^32 + 5, so 5-4294967301
    // would turn into the range 5-5. In 1-10/4 the steps give 1, 5 and 9, and 13 lies past the
    // end.
    for (const Row &row : std::vector<Row>{
             {"*/15\u00A0*\u00A0*\u00A0*\u00A0*", quarter},                      // no-break spaces
             {"\u2003*/15 \u3000* * *\u2028*\u0085", quarter},                     // em, ideographic, line separator, NEL
             {" \t*/15  *\n*\r\n* *  ", quarter},
             {"*/15\u200B* * * *", std::nullopt},                                    // a zero-width space is no blank
             {"99999999999999999999 * * * *", std::nullopt},                         // overflows
             {"*/4294967296 * * * *", std::nullopt},                                 // a step that wraps to 0
             {"*/2147483647 * * * *", std::set<int>{0}},                             // the largest step there is
             {"0-59/2147483647 * * * *", std::set<int>{0}},
             {"+0000000000000000005 * * * *", std::set<int>{5}},                     // leading zeros are digits
             {"*/-5 * * * *", std::nullopt},
             {"*/+-5 * * * *", std::nullopt},
             {"5-4294967301 * * * *", std::nullopt},
             {"1-10/4 * * * *", std::set<int>{1, 5, 9}},
         }) {
        SCOPED_TRACE(row.text);
        const auto parsed = CronSchedule::parse(row.text);
        // Ends the test when the two disagree, so row.minutes surely holds a value where it is
        // read below.
        ASSERT_EQ(parsed.has_value(), row.minutes.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->minutes, *row.minutes);
        }
    }
}

// The fire search ends on every input: a date that never comes gives none
// after a year's worth of jumps, and a day-saving gap moves a fire inside
// it to a later day instead of stepping back or looping.
TEST(CronSearchTest, EndsOnImpossibleDatesAndDaylightSavingGaps)
{
    const char *previous = getenv("TZ");
    // A copy of the text, because setenv may change or free the storage that getenv points into.
    // Afterwards previous serves just as a null test.
    const std::string saved = previous ? previous : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2025-03-30 00:00 in Berlin (CET, UTC+1): clocks jump from 02:00 to 03:00.
    const Date springDay = Date::fromUnix(1743289200.0);
    struct Row {
        const char *cron;
        Date after;
        std::optional<double> fireUnix;
    };
    // The expected values are Unix seconds, so they tell the offsets apart: 03:00 CEST is
    // 1743296400, just 7200 seconds after the local midnight 1743289200 although the clock shows
    // three hours. In October 02:00 occurs twice, and 1761436800 is the first, 7200 seconds after
    // its midnight.
    for (const Row &row : std::vector<Row>{
             {"0 0 30 2 *", springDay, std::nullopt},                                  // 30 February
             {"0 0 31 4,6,9,11 *", springDay, std::nullopt},                           // 31 of the short months
             {"30 2 * * *", springDay, 1743381000.0},                                  // 02:30 is skipped: 31 March 02:30 CEST
             {"0 3 * * *", springDay, 1743296400.0},                                   // 03:00 CEST, right after the gap
             {"59 1 * * *", springDay, 1743296340.0},                                  // 01:59 CET, right before it
             {"0 12 30 3 *", springDay, 1743328800.0},                                 // noon CEST that day
             {"0 2 26 10 *", Date::fromUnix(1761429600.0), 1761436800.0},              // 26 Oct, 02:00 the first time (CEST)
         }) {
        SCOPED_TRACE(row.cron);
        const auto fire = CronSchedule::parse(row.cron)->nextFire(row.after);
        ASSERT_EQ(fire.has_value(), row.fireUnix.has_value());
        if (fire) {
            EXPECT_EQ(fire->unixTime(), *row.fireUnix);
        }
    }
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A job restored long after its fires were due owes at most one of them:
// the search starts no earlier than 32 minutes back, returns the one fire
// whose window is still open, and the job fired then has no second one
// that is already due.
TEST_F(CronTest, ARestoredJobOwesOneWakeupAtMost)
{
    const Date created = monday(8, 0);
    const AssistantCronJob everyMinute{"j1", "* * * * *", "poll", true, created, std::nullopt};
    const Date restored = monday(20, 0, 30); // twelve hours of missed fires
    const auto owed = everyMinute.nextWakeup(restored);
    ASSERT_TRUE(owed);
    EXPECT_LE(owed->earliest, restored);
    EXPECT_GT(owed->until, restored);
    // Fired now, the next wake-up lies ahead of the fire.
    const auto left = scheduleAfterFiring(AssistantSchedule{everyMinute}, restored);
    ASSERT_TRUE(left);
    const auto next = std::get<AssistantCronJob>(*left).nextWakeup(restored);
    ASSERT_TRUE(next);
    EXPECT_GT(*next->firesAt, restored);
    EXPECT_GT(next->earliest, owed->earliest);
    // Created at 8:00, this one-shot job was due at 9:00; it doesn't slide on to the match at
    // 20:00 or 21:00.
    const AssistantCronJob hourly{"j2", "0 * * * *", "p", false, created, std::nullopt};
    EXPECT_FALSE(hourly.nextWakeup(restored)) << "a one-shot job that missed its fire is gone";
}

// The pill row of a cron job.
TEST_F(CronTest, PillTaskOfAJob)
{
    struct Row {
        const char *name;
        AssistantCronJob job;
        AssistantScheduledWakeup wakeup;
        const char *id;
        const char *type;
        const char *description;
        Date firesAt;
    };
    const Date fire = monday(11, 0);
    const AssistantScheduledWakeup known{fire.addingSeconds(-95), fire.addingSeconds(120), std::nullopt, fire, std::string("j1")};
    // Without a fire time: 11:00:30 + 5 s, up to the next whole minute.
    const AssistantScheduledWakeup windowOnly{monday(11, 0, 30), monday(11, 5), std::nullopt, std::nullopt, std::nullopt};
    // 10:59:55 + 5 s is 11:00:00, already a whole minute, so it must not be rounded on to 11:01.
    // The wake-up above gives 11:00:35 and does go up to 11:01.
    const AssistantScheduledWakeup onTheMinute{monday(10, 59, 55), monday(11, 5), std::nullopt, std::nullopt, std::nullopt};
    for (const Row &row : std::vector<Row>{
             {"recurring", {"j1", "0 * * * *", "Check the build\nthen report", true, monday(10, 0), {}}, known,
              "scheduled-cron-j1", "scheduled_cron_recurring", "Check the build", fire},
             {"one-shot, blank first lines", {"j2", "0 11 * * *", "\n \t\u00A0\r\n  Deploy\u3000 \u2028later", false, monday(10, 0), {}},
              known, "scheduled-cron-j2", "scheduled_cron", "Deploy", fire},
             {"line breaks of every kind", {"j3", "0 11 * * *", "\u2029\u0085\x0B\x0C\rFirst\u2028Second", false, monday(10, 0), {}},
              known, "scheduled-cron-j3", "scheduled_cron", "First", fire},
             {"only blanks", {"j4", "0 11 * * *", " \t ", true, monday(10, 0), {}}, windowOnly, "scheduled-cron-j4",
              "scheduled_cron_recurring", "", monday(11, 1)},
             {"earliest + 5 s on a whole minute", {"j5", "0 11 * * *", "p", true, monday(10, 0), {}}, onTheMinute,
              "scheduled-cron-j5", "scheduled_cron_recurring", "p", monday(11, 0)},
         }) {
        SCOPED_TRACE(row.name);
        // The description is the prompt's first line that isn't blank, trimmed of Unicode blanks
        // such as U+00A0 and U+3000, or empty when there is none. The id is the job's id behind a
        // fixed prefix, and the type tells a recurring job from a one-shot one.
        const AssistantBackgroundTask task = row.job.pillTask(row.wakeup);
        EXPECT_EQ(task.id, row.id);
        EXPECT_EQ(task.kind, AssistantBackgroundTask::Kind::Scheduled);
        EXPECT_EQ(task.type, row.type);
        EXPECT_EQ(task.description, row.description);
        EXPECT_EQ(task.progress, AssistantBackgroundProgress{});
        EXPECT_FALSE(task.startedAt);
        EXPECT_EQ(task.firesAt, row.firesAt);
        EXPECT_EQ(task.schedule, row.job.cron);
    }
}

TEST(BackgroundTaskTextsTest, ScheduleLines)
{
    const Date now = Date::fromReference(1000);
    struct Row {
        std::optional<double> firesIn;
        std::optional<std::string> schedule;
        std::optional<std::string> line;
    };
    // Times are cut to whole seconds and not rounded, so 59.9999 shows 59s and 0.9995 shows 0s.
    // From zero downwards the countdown gives way to the firing text. A schedule without a fire
    // time shows no line.
    for (const Row &row : std::vector<Row>{
             {std::nullopt, std::nullopt, std::nullopt},
             {std::nullopt, std::string("* * * * *"), std::nullopt},
             {185, std::nullopt, std::string("fires in 3m 5s")},
             {0.9995, std::nullopt, std::string("fires in 0s")},
             {59.9999, std::nullopt, std::string("fires in 59s")},
             {0, std::nullopt, std::string("firing\u2026")},
             {-30, std::nullopt, std::string("firing\u2026")},
             {3723, std::string("0 9 * * 1-5"), std::string("0 9 * * 1-5 \u00B7 fires in 1h 2m 3s")},
         }) {
        AssistantBackgroundTask task;
        task.kind = AssistantBackgroundTask::Kind::Scheduled;
        if (row.firesIn) task.firesAt = now.addingSeconds(*row.firesIn);
        task.schedule = row.schedule;
        EXPECT_EQ(task.scheduleLine(now), row.line) << row.firesIn.value_or(-1);
    }
}

TEST(BackgroundTaskTextsTest, StatusLines)
{
    const Date now = Date::fromReference(5000);
    struct Row {
        const char *name;
        std::string description;
        AssistantBackgroundProgress progress;
        std::optional<double> startedAgo;
        bool stopping;
        std::optional<std::string> line;
    };
    AssistantBackgroundProgress full;
    full.tokens = 12000;
    full.toolUses = 5;
    full.lastToolName = "Bash";
    // An MCP tool name is split into its server and its tool, each made readable; the sub-agent
    // type is trimmed and its dash becomes a space.
    AssistantBackgroundProgress mcp;
    mcp.lastToolName = "mcp__tamb__get_editor_context";
    mcp.subagentType = "  code-reviewer  ";
    // The general-purpose type is dropped whatever its letter case. Of the two counts just the
    // tools have a singular form: 1 tool, but 1 tokens.
    AssistantBackgroundProgress generic;
    generic.subagentType = "General-Purpose";
    generic.toolUses = 1;
    generic.tokens = 1;
    // The detail becomes the headline, and it already holds both labels when letter case is
    // ignored, so neither is repeated and no line remains.
    AssistantBackgroundProgress said;
    said.lastToolName = "grep";
    said.subagentType = "explorer";
    said.detail = "Running GREP over the explorer logs";
    AssistantBackgroundProgress repeated;
    repeated.lastToolName = "code-reviewer";
    repeated.subagentType = "code-reviewer";
    // Zero differs from unset: 0 tools is shown, while an empty tool name adds no part.
    AssistantBackgroundProgress emptyTool;
    emptyTool.lastToolName = "";
    emptyTool.toolUses = 0;
    for (const Row &row : std::vector<Row>{
             {"everything", "Survey", full, 185, false, std::string("12k tokens \u00B7 5 tools \u00B7 3m 5s \u00B7 Bash")},
             {"nothing", "Survey", {}, std::nullopt, false, std::nullopt},
             {"nothing, stopping", "Survey", {}, std::nullopt, true, std::string("Stopping\u2026")},
             {"a start in the future", "Survey", {}, -30, false, std::string("0s")},
             {"fractions truncate", "Survey", {}, 59.99, false, std::string("59s")},
             {"an MCP tool and a sub-agent type", "Review", mcp, 3723, true,
              std::string("1h 2m 3s \u00B7 Tamb \u25B8 Get editor context \u00B7 code reviewer \u00B7 Stopping\u2026")},
             {"a generic type, singular counts", "Survey", generic, std::nullopt, false, std::string("1 tokens \u00B7 1 tool")},
             {"labels the headline says", "Survey", said, std::nullopt, false, std::nullopt},
             {"a label an earlier label says", "Survey", repeated, std::nullopt, false, std::string("code-reviewer")},
             {"an empty tool name, no tools", "Survey", emptyTool, std::nullopt, false, std::string("0 tools")},
         }) {
        SCOPED_TRACE(row.name);
        AssistantBackgroundTask task;
        task.kind = AssistantBackgroundTask::Kind::Agent;
        task.description = row.description;
        task.progress = row.progress;
        if (row.startedAgo) task.startedAt = now.addingSeconds(-*row.startedAgo);
        EXPECT_EQ(statusLine(task, now, row.stopping), row.line);
    }
}

TEST(BackgroundTaskTextsTest, HeadlineAndRunningTime)
{
    AssistantBackgroundTask task;
    task.description = "Survey";
    EXPECT_EQ(task.headline(), "Survey");
    task.progress.detail = "Reading tests";
    EXPECT_EQ(task.headline(), "Reading tests");
    EXPECT_FALSE(task.runningTime(Date::fromReference(10)));
    task.startedAt = Date::fromReference(7.5);
    EXPECT_DOUBLE_EQ(*task.runningTime(Date::fromReference(10)), 2.5);
    EXPECT_EQ(statParts({}), std::vector<std::string>{});
    EXPECT_EQ(compactCount(999), "999");
    // Thousands are rounded and not cut: 1500 becomes 2k. The unit is chosen after that rounding,
    // as 999500 would read 1000k and becomes 1M instead.
    EXPECT_EQ(compactCount(1500), "2k");
    EXPECT_EQ(compactCount(999499), "999k");
    EXPECT_EQ(compactCount(999500), "1M");
}

TEST(TurnSpansTest, OpenAndRecentSpans)
{
    TurnSpans spans;
    EXPECT_FALSE(spans.span(Date::fromReference(10)));
    // While a turn is open its span runs up to the time asked about; a time before the opening
    // gives none.
    spans.openedAt = Date::fromReference(100);
    EXPECT_FALSE(spans.span(Date::fromReference(90)));
    EXPECT_EQ(spans.span(Date::fromReference(150)), (TurnSpans::Span{Date::fromReference(100), Date::fromReference(150)}));
    // Closing clears openedAt but keeps the span for less than 60 seconds: closed at 200, it is
    // still given at 259 and gone at 260.
    spans.close(Date::fromReference(200));
    EXPECT_FALSE(spans.openedAt);
    EXPECT_EQ(spans.span(Date::fromReference(259)), (TurnSpans::Span{Date::fromReference(100), Date::fromReference(200)}));
    EXPECT_FALSE(spans.span(Date::fromReference(260)));
}

TEST(ForegroundWorkTest, AddsAndSettles)
{
    AssistantForegroundWork work;
    EXPECT_TRUE(work.add({"a", std::string("tu1"), AssistantBackgroundTask::Kind::Shell, "local_bash", "ls"}));
    EXPECT_FALSE(work.add({"a", std::nullopt, AssistantBackgroundTask::Kind::Shell, "local_bash", "again"}));
    // An id already moved to the background is refused, so the task can't count as foreground work
    // again.
    work.backgrounded.insert("b");
    EXPECT_FALSE(work.add({"b", std::nullopt, AssistantBackgroundTask::Kind::Agent, "local_agent", ""}));
    EXPECT_TRUE(work.add({"c", std::string("tu2"), AssistantBackgroundTask::Kind::Agent, "local_agent", ""}));
    EXPECT_TRUE(work.removeForToolUse("tu1"));
    EXPECT_FALSE(work.removeForToolUse("tu1"));
    EXPECT_TRUE(work.contains("c"));
    // One known id is enough for a true result; the unknown z changes nothing. The empty list
    // below also shows that the refused tasks were not stored.
    EXPECT_TRUE(work.removeAll({"c", "z"}));
    EXPECT_TRUE(work.tasks.empty());
}

} // namespace
} // namespace tamb

TEST(ElapsedTextTest, WritesEveryUnitFromTheLargestUsed)
{
    // Once a larger unit is used the smaller ones stay, even at zero: 3600 gives 1h 0m 0s. 3723
    // splits into 3600 + 2 * 60 + 3, and negative input counts as zero.
    const std::pair<long long, const char *> rows[] = {
        {-5, "0s"}, {0, "0s"}, {42, "42s"}, {59, "59s"}, {60, "1m 0s"}, {185, "3m 5s"},
        {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {3723, "1h 2m 3s"},
    };
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(tamb::elapsedText(seconds), text) << seconds;
}
