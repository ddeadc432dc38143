/*
 * Checks the schedule arithmetic and bookkeeping behind background work with fixed times, so no
 * test waits on a clock. The cron tests share a fixture that pins the time zone and builds times
 * on one Monday; they go from parsing through next fires to the wake-up windows of jobs. The rest
 * covers turn spans, foreground tasks and the text for an elapsed time.
 */
#include "assistant/ui/BackgroundWork.h"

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
        // Without this the C library may go on using the zone it read earlier.
        tzset();
    }
    // 2025-01-06 (a Monday) at hh:mm:ss UTC.
    static Date monday(int hour, int minute, int second = 0)
    {
        return Date::fromUnix(1736121600.0 + hour * 3600 + minute * 60 + second);
    }
};

TEST_F(CronTest, ParsesFields)
{
    struct Row {
        const char *text;
        bool valid;
    };
    // Five numeric fields are required; month names and "@daily" are refused. A step needs "*" or
    // a range before it in these rows, so "5/10" fails. February 31 parses, because fields are
    // checked one by one and not as a date.
    for (const Row &row : std::vector<Row>{{"* * * * *", true},  {"*/15 9-17 * * 1-5", true}, {"0 0 31 2 *", true},
                                           {"5/10 * * * *", false}, {"* * * *", false},        {"@daily", false},
                                           {"0 0 * JAN *", false},  {"60 * * * *", false},     {"0 0 * * 7", true},
                                           {"1,,2 * * * *", false}, {"+5 * * * *", true},      {"* * * * 0-7", true}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CronSchedule::parse(row.text).has_value(), row.valid);
    }
    // Sunday may be written 0 or 7 and is stored as 0.
    EXPECT_EQ(CronSchedule::parse("0 0 * * 7")->weekdays, std::set<int>{0});
    // A range that covers the whole month counts as unrestricted, as "*" does; a step does not.
    // This matters for the rule that joins day and weekday.
    EXPECT_TRUE(CronSchedule::parse("0 0 1-31 * *")->anyDay);
    EXPECT_FALSE(CronSchedule::parse("0 0 */2 * *")->anyDay);
}

TEST_F(CronTest, FindsTheNextFire)
{
    const auto everyQuarter = CronSchedule::parse("*/15 * * * *");
    // The search starts after the given time: 10:00 itself matches, yet 10:15 is the answer.
    EXPECT_EQ(everyQuarter->nextFire(monday(10, 0)), monday(10, 15));
    EXPECT_EQ(everyQuarter->nextFire(monday(10, 14, 59)), monday(10, 15));
    // Day of month OR weekday when both are restricted.
    const auto either = CronSchedule::parse("0 9 7 * 3");
    // Wednesday the 8th would match by weekday, but the 7th matches by day of month and comes
    // first.
    EXPECT_EQ(either->nextFire(monday(10, 0)), monday(9, 0).addingSeconds(86400)); // the 7th, a Tuesday
    // A date that never occurs must end the search with none.
    EXPECT_FALSE(CronSchedule::parse("0 0 30 2 *")->nextFire(monday(0, 0)));
}

TEST_F(CronTest, WakeupWindowsOfJobs)
{
    AssistantCronJob job{"j1", "0 * * * *", "check", true, monday(10, 0), std::nullopt};
    auto wakeup = job.nextWakeup(monday(10, 30));
    ASSERT_TRUE(wakeup);
    EXPECT_EQ(wakeup->firesAt, monday(11, 0));
    // The window of the 11:00 fire runs from 10:58:25 to 11:32:00, 1,920 seconds past the fire.
    EXPECT_EQ(wakeup->earliest, monday(11, 0).addingSeconds(-95));
    EXPECT_EQ(wakeup->until, monday(11, 0).addingSeconds(1800 + 120));
    EXPECT_EQ(wakeup->cronJobID, "j1");
    // Within the late window of the 11:00 fire it is still that fire.
    EXPECT_EQ(job.nextWakeup(monday(11, 20))->firesAt, monday(11, 0));
    // A one-shot job's window is two minutes long.
    AssistantCronJob once = job;
    once.recurring = false;
    EXPECT_EQ(once.nextWakeup(monday(10, 30))->until, monday(11, 2));
    // At 11:03 the window has closed at 11:02, and a one-shot job does not move on to the 12:00
    // match.
    EXPECT_FALSE(once.nextWakeup(monday(11, 3)));
    // Past its lifetime a job has no wake-up.
    AssistantCronJob old = job;
    // The time asked about stays 10:30, so it is the last fire that ends the job here.
    old.lastFiredAt = job.createdAt.addingSeconds(AssistantCronJob::recurringMaxAge);
    EXPECT_FALSE(old.nextWakeup(monday(10, 30)));
    AssistantCronJob broken = job;
    // A schedule that does not parse gives no wake-up instead of an error.
    broken.cron = "nonsense";
    EXPECT_FALSE(broken.nextWakeup(monday(10, 30)));
}

TEST_F(CronTest, AFireOwedToATurnThatCoveredIt)
{
    AssistantCronJob once{"j1", "0 11 * * *", "p", false, monday(10, 0), std::nullopt};
    const TurnSpans::Span turn{monday(10, 59), monday(11, 5)};
    // At 11:05 the one-shot window is over, but the turn from 10:59 to 11:05 covered the 11:00
    // fire, so it is still owed. Without the turn, as in the next check, nothing is.
    EXPECT_EQ(once.effectiveWakeup(monday(11, 5), turn)->firesAt, monday(11, 0));
    EXPECT_FALSE(once.effectiveWakeup(monday(11, 5), std::nullopt));
    const AssistantSchedule recurring = AssistantCronJob{"j2", "0 * * * *", "p", true, monday(10, 0), std::nullopt};
    // Firing a recurring job returns it with the fire time noted; a one-shot job or a scheduled
    // wake-up leaves nothing behind.
    const auto left = scheduleAfterFiring(recurring, monday(11, 0));
    ASSERT_TRUE(left);
    EXPECT_EQ(std::get<AssistantCronJob>(*left).lastFiredAt, monday(11, 0));
    EXPECT_FALSE(scheduleAfterFiring(AssistantSchedule{once}, monday(11, 0)));
    EXPECT_FALSE(scheduleAfterFiring(AssistantSchedule{AssistantScheduledWakeup{}}, monday(11, 0)));
}

TEST(TurnSpansTest, OpenAndRecentSpans)
{
    TurnSpans spans;
    EXPECT_FALSE(spans.span(Date::fromReference(10)));
    spans.openedAt = Date::fromReference(100);
    EXPECT_FALSE(spans.span(Date::fromReference(90)));
    // An open span ends at the time asked about, and a time before its opening gives none.
    EXPECT_EQ(spans.span(Date::fromReference(150)), (TurnSpans::Span{Date::fromReference(100), Date::fromReference(150)}));
    spans.close(Date::fromReference(200));
    EXPECT_FALSE(spans.openedAt);
    // A closed span is still reported 59 seconds after its end and is gone at 60.
    EXPECT_EQ(spans.span(Date::fromReference(259)), (TurnSpans::Span{Date::fromReference(100), Date::fromReference(200)}));
    EXPECT_FALSE(spans.span(Date::fromReference(260)));
}

TEST(ForegroundWorkTest, AddsAndSettles)
{
    AssistantForegroundWork work;
    EXPECT_TRUE(work.add({"a", std::string("tu1"), AssistantBackgroundTask::Kind::Shell, "local_bash", "ls"}));
    // The id decides: a second "a" is refused although its other fields differ.
    EXPECT_FALSE(work.add({"a", std::nullopt, AssistantBackgroundTask::Kind::Shell, "local_bash", "again"}));
    work.backgrounded.insert("b");
    // An id already moved to the background cannot come back as foreground work.
    EXPECT_FALSE(work.add({"b", std::nullopt, AssistantBackgroundTask::Kind::Agent, "local_agent", ""}));
    EXPECT_TRUE(work.add({"c", std::string("tu2"), AssistantBackgroundTask::Kind::Agent, "local_agent", ""}));
    EXPECT_TRUE(work.removeForToolUse("tu1"));
    EXPECT_FALSE(work.removeForToolUse("tu1"));
    EXPECT_TRUE(work.contains("c"));
    // True as soon as something was removed; the unknown "z" does no harm.
    EXPECT_TRUE(work.removeAll({"c", "z"}));
    EXPECT_TRUE(work.tasks.empty());
}

} // namespace
} // namespace tamb

TEST(ElapsedTextTest, WritesEveryUnitFromTheLargestUsed)
{
    // Units below the largest used are written even at zero, so 3600 is "1h 0m 0s". 3723 splits
    // into 3600, 120 and 3 seconds. Negative times show as "0s".
    const std::pair<long long, const char *> rows[] = {
        {-5, "0s"}, {0, "0s"}, {42, "42s"}, {59, "59s"}, {60, "1m 0s"}, {185, "3m 5s"},
        {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {3723, "1h 2m 3s"},
    };
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(tamb::elapsedText(seconds), text) << seconds;
}
