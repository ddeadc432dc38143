// Timer rules of a chat session on an injected clock: the stall watchdog
// (30 s after a refused result, 10 s for a continuation, 120 s for a turn
// the agent started), the idle watch, and scheduled wake-ups.

#include <gtest/gtest.h>

#include <cmath>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {
namespace {

using namespace claude_testing;
using namespace std::chrono_literals;

class ClaudeSessionTimersTest : public ::testing::Test {
protected:
    ClaudeSessionTimersTest() { installStandin(); }

    // Many scripts end in a hang, so each process is killed after its session is closed. The pid
    // is read first, while the session has not yet been closed here.
    void TearDown() override
    {
        for (auto &session : m_sessions) {
            const pid_t pid = session->pid();
            session->close(true);
            killProcess(pid);
        }
    }

    // Writes the steps under a fresh conversation ID before launching, so that the process finds
    // its script. Gives null when the launch fails; callers assert on it.
    std::shared_ptr<CLISession> launchPlaying(const std::vector<std::string> &steps)
    {
        const std::string id = newConversationID();
        writeScenario(id, steps);
        auto launched = CLISession::launch(chatConfig(id), false, m_clock);
        EXPECT_TRUE(launched);
        if (!launched) return nullptr;
        m_sessions.push_back(*launched);
        return *launched;
    }

    // Moves the clock and lets the timers that fell due finish.
    void advance(std::chrono::milliseconds by)
    {
        m_clock.advance(by);
        // Without this drain, a check that a turn has not ended could pass merely because the
        // timer's work had not run yet. The reference cast throws if the queue is of another type.
        dynamic_cast<SerialQueue &>(claudeTimerQueue()).waitUntilIdleBlocking();
    }

    // Waits for the next turn that no message of ours opened. The answer may come on another
    // thread, hence the mutex around each access. On a timeout it records a failure and gives an
    // empty delivery, so callers check the kind before they touch the turn.
    static TurnDelivery claim(const std::shared_ptr<CLISession> &session)
    {
        std::optional<TurnDelivery> delivery;
        std::mutex mutex;
        session->awaitUnsolicitedTurn([&](TurnDelivery answer) {
            std::lock_guard lock(mutex);
            delivery = std::move(answer);
        });
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return delivery.has_value();
        }));
        std::lock_guard lock(mutex);
        return delivery.value_or(TurnDelivery::none());
    }

    // Declared before the sessions that run on it, so it is destroyed after them.
    ManualClock m_clock;
    std::vector<std::shared_ptr<CLISession>> m_sessions;
};

// The result names another message's ID, so it does not end the turn but arms the watchdog. After
// 30 s of silence, here 29.9 s and then 0.1 s, the turn completes anyway.
TEST_F(ClaudeSessionTimersTest, ARefusedResultEndsTheTurnAfterThirtySilentSeconds)
{
    LogWatcher log;
    auto session = launchPlaying({R"({"expect":{"type":"user"}})",
                                  R"({"send":{"type":"result","subtype":"success","is_error":false,"duration_ms":5,"user_message_uuid":"somebody-else"}})",
                                  R"({"hang":true})"});
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    // Time advanced before the watchdog is armed would not count towards its 30 s.
    ASSERT_TRUE(waitUntil([&] { return session->snapshot().watchdogArmed; }));
    advance(29900ms);
    EXPECT_FALSE(turn.ended());
    advance(100ms);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_FALSE(turn.failure());
    // The 5 is the duration from the refused result, so its figures are kept and used when the
    // watchdog ends the turn.
    EXPECT_EQ(turn.all<assistant_event::Complete>().at(0).stats->durationMs, 5);
    EXPECT_TRUE(log.contains("turn ended (stall watchdog — 30s silent), kind: send"));
    EXPECT_TRUE(log.contains("turn ended (result), kind: send, named: somebody else's (somebody-else)"));
}

// The first result arrives while tool t1 is still unanswered, so it only arms the watchdog. When
// the 30 s run out the tool is still awaited, and the watchdog stays armed instead of ending the
// turn.
TEST_F(ClaudeSessionTimersTest, TheWatchdogWaitsForRunningToolsAndAnyLineOfASendTurnCancelsIt)
{
    auto session = launchPlaying({R"({"expect":{"type":"user"}})",
                                  R"({"send":{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}}})",
                                  R"({"send":{"type":"result","subtype":"success","is_error":false,"duration_ms":5}})",
                                  R"({"hang":true})"});
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    ASSERT_TRUE(waitUntil([&] { return session->snapshot().watchdogArmed; }));
    advance(30s);
    EXPECT_FALSE(turn.ended());
    EXPECT_TRUE(session->snapshot().watchdogArmed);
    // Hands the line to the session directly instead of through the process, so its effect can be
    // checked on the next line without waiting.
    session->handleLine(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})");
    EXPECT_FALSE(session->snapshot().watchdogArmed);
    EXPECT_EQ(session->snapshot().awaitingTools, 0);
    session->handleLine(R"({"type":"result","subtype":"success","is_error":false,"duration_ms":9})");
    ASSERT_TRUE(turn.waitForEnd());
    // The 9 comes from the second result, which ended the turn itself; the earlier one with 5 was
    // dropped when the tool's answer cancelled the watchdog.
    EXPECT_EQ(turn.all<assistant_event::Complete>().at(0).stats->durationMs, 9);
}

TEST_F(ClaudeSessionTimersTest, AContinuationGetsTenSecondsOfSilenceMeasuredFromItsLastLine)
{
    LogWatcher log;
    // The sleep step puts the remaining lines after the end of the first turn, so they arrive with
    // no turn open and are buffered.
    auto session = launchPlaying({R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})", R"({"sleep":150})",
                                  R"({"send":{"type":"system","subtype":"status","status":"idle"}})",
                                  R"({"send":{"type":"system","subtype":"init","model":"claude-standin"}})",
                                  R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"one more thing"}]}}})",
                                  R"({"hang":true})"});
    ASSERT_TRUE(session);
    {
        TurnRecorder first(session->sendUserLine({UserContentPiece::textPiece("x")}));
        ASSERT_TRUE(first.waitForEnd());
    }
    // Three lines follow the first turn but two are pending: the idle status is not buffered, only
    // the init and the assistant line.
    ASSERT_TRUE(waitUntil([&] { return session->snapshot().pendingUnsolicitedLines == 2; }));
    EXPECT_EQ(session->snapshot().pendingUnsolicitedKind, AssistantTurnKind::Continuation);
    TurnDelivery delivery = claim(session);
    ASSERT_EQ(delivery.kind, TurnDelivery::Kind::Turn);
    EXPECT_EQ(delivery.turn->kind, AssistantTurnKind::Continuation);
    EXPECT_TRUE(log.contains("claiming the tail of our own turn (2 buffered line(s): system/init, assistant)"));
    TurnRecorder turn(delivery.turn->events);
    advance(5s);
    // This line restarts the count. The next 5 s make 10 s since the claim but only 5 s of
    // silence; 4.9 s and 0.1 s more then reach the limit.
    session->handleLine(R"({"type":"system","subtype":"status","status":"requesting"})");
    advance(5s);
    EXPECT_FALSE(turn.ended());
    advance(4900ms);
    EXPECT_FALSE(turn.ended());
    advance(100ms);
    ASSERT_TRUE(turn.waitForEnd());
    const auto complete = turn.all<assistant_event::Complete>().at(0);
    ASSERT_EQ(complete.message.content.size(), 1u);
    EXPECT_EQ(complete.message.content[0].as<ContentBlock::Text>()->text, "one more thing");
    // No result line ever arrived for this turn, so there are no figures to report, unlike a turn
    // that ends on a refused result.
    EXPECT_FALSE(complete.stats);
}

TEST_F(ClaudeSessionTimersTest, ATurnTheAgentStartsGetsTwoMinutes)
{
    auto session = launchPlaying({R"({"expect":{"type":"user"}})",
                                  R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b1","task_type":"local_bash","description":"npm test"},{"description":"no id"}]}})",
                                  R"({"defaultTurn":true})", R"({"sleep":150})",
                                  R"({"send":{"type":"user","message":{"content":"not a turn opener"}}})",
                                  R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"tests passed"}]}}})",
                                  R"({"hang":true})"});
    ASSERT_TRUE(session);
    {
        TurnRecorder first(session->sendUserLine({UserContentPiece::textPiece("x")}));
        ASSERT_TRUE(first.waitForEnd());
        const auto tasks = first.all<assistant_event::BackgroundTasks>();
        ASSERT_EQ(tasks.size(), 2u); // the opening report, then the change
        // The script reports two tasks, but the one without a task_id is left out.
        ASSERT_EQ(tasks[1].tasks.size(), 1u);
        EXPECT_EQ(tasks[1].tasks[0].kind, AssistantBackgroundTask::Kind::Shell);
    }
    // Only the assistant line is pending; the user line sent before it does not open a turn and is
    // not buffered.
    ASSERT_TRUE(waitUntil([&] { return session->snapshot().pendingUnsolicitedLines == 1; }));
    TurnDelivery delivery = claim(session);
    ASSERT_EQ(delivery.kind, TurnDelivery::Kind::Turn);
    EXPECT_EQ(delivery.turn->kind, AssistantTurnKind::Unsolicited);
    TurnRecorder turn(delivery.turn->events);
    // A new turn learns the background work first.
    ASSERT_TRUE(turn.waitForEvent("backgroundTasks"));
    // Stops just short of the limit: 119.9 s leave the turn open, and 0.1 s more make the 120 s.
    advance(119900ms);
    EXPECT_FALSE(turn.ended());
    advance(100ms);
    ASSERT_TRUE(turn.waitForEnd());
    // Nothing pending now: the next wait parks until the agent writes again.
    bool answered = false;
    session->awaitUnsolicitedTurn([&](TurnDelivery) { answered = true; });
    EXPECT_FALSE(answered);
    // Closing answers the parked wait before it returns. It has to happen inside the test, because
    // the callback writes to a local variable that would be gone by the time TearDown closes the
    // session.
    session->close(true);
    EXPECT_TRUE(answered);
}

// Both sessions finish a turn at the same clock time, and then only the clock moves. The one
// without work closes at 900 s; the one with a background task is held through 1800 s and let go
// at 3600 s.
TEST_F(ClaudeSessionTimersTest, TheIdleWatchLetsAnIdleProcessGoUnlessWorkHoldsIt)
{
    LogWatcher log;
    auto idle = launchPlaying({R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})", R"({"hang":true})"});
    auto busy = launchPlaying({R"({"expect":{"type":"user"}})",
                               R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b1","task_type":"local_agent"}]}})",
                               R"({"defaultTurn":true})", R"({"hang":true})"});
    ASSERT_TRUE(idle && busy);
    for (const auto &session : {idle, busy}) {
        TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
        ASSERT_TRUE(turn.waitForEnd());
    }
    advance(900s);
    EXPECT_TRUE(idle->isClosed());
    EXPECT_FALSE(busy->isClosed());
    // Tasks that last changed 30 minutes ago still hold it...
    advance(900s);
    EXPECT_FALSE(busy->isClosed());
    // Brings the total to 900 + 900 + 1800 = 3600 s since the task list last changed, the figure
    // in the log line.
    advance(1800s);
    // ...one hour without a change lets it go.
    EXPECT_TRUE(busy->isClosed());
    EXPECT_TRUE(log.contains("1 background task(s) have held this session for 3600s with no level change — letting it go"));
}

TEST_F(ClaudeSessionTimersTest, AScheduledWakeupHoldsTheProcessAndNamesTheTurnItStarts)
{
    // Ten seconds past a five-minute mark, so that the cron job below is not
    // due when the wake-up fires.
    m_clock.setWallTime(std::floor(800000000.0 / 300.0) * 300.0 + 10.0);
    const double start = m_clock.secondsSinceReferenceDate();
    auto session = launchPlaying({R"({"hang":true})"});
    ASSERT_TRUE(session);
    // Opens a turn without sending a message. The process only hangs, so the lines the test feeds
    // in are the turn's whole content.
    auto opened = session->openSink(AssistantTurnKind::Send, std::nullopt);
    ASSERT_TRUE(opened);
    TurnRecorder turn(opened->events);
    session->handleLine(R"({"type":"assistant","message":{"content":[
        {"type":"tool_use","id":"w1","name":"ScheduleWakeup","input":{"delaySeconds":30,"reason":"  check CI  "}},
        {"type":"tool_use","id":"c1","name":"CronCreate","input":{"cron":"*/5 * * * *","prompt":"poll","recurring":true}}]}})");
    // The answers are matched to the calls by the IDs w1 and c1. The job's ID is known only from
    // this line, and its recurring value of false wins over the true in the request.
    session->handleLine(R"({"type":"user","tool_use_result":{"id":"job-7","recurring":false},"message":{"content":[
        {"type":"tool_result","tool_use_id":"w1","content":"scheduled"},{"type":"tool_result","tool_use_id":"c1","content":"created"}]}})");
    session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
    ASSERT_TRUE(turn.waitForEnd());
    const auto scheduled = turn.all<assistant_event::Scheduled>();
    ASSERT_EQ(scheduled.size(), 3u); // the opening report, the wake-up, the cron job
    ASSERT_EQ(scheduled[2].schedules.size(), 2u);
    const auto &wakeup = std::get<AssistantScheduledWakeup>(scheduled[2].schedules[0]);
    // The call asked for 30 s, yet the window runs from 55 s to 180 s after the start, so the
    // requested delay is not used as it stands.
    EXPECT_EQ(wakeup.earliest, Date::fromReference(start + 55));
    EXPECT_EQ(wakeup.until, Date::fromReference(start + 180));
    EXPECT_EQ(wakeup.reason, "check CI");
    const auto &job = std::get<AssistantCronJob>(scheduled[2].schedules[1]);
    EXPECT_EQ(job.id, "job-7");
    EXPECT_FALSE(job.recurring);

    // When the wake-up's window opens, output with no turn open is a turn the
    // agent started for it.
    advance(60s);
    session->handleLine(R"({"type":"assistant","message":{"content":[{"type":"text","text":"checking CI"}]}})");
    EXPECT_EQ(session->snapshot().pendingUnsolicitedKind, AssistantTurnKind::Unsolicited);
    // The entry left is the cron job. At 60 s the clock is 70 s past a five-minute mark, so the
    // job is not due for another 230 s and cannot be taken for the cause of this turn.
    EXPECT_EQ(session->snapshot().pendingSchedules.size(), 1u); // the wake-up is used up
    TurnDelivery delivery = claim(session);
    ASSERT_EQ(delivery.kind, TurnDelivery::Kind::Turn);
    TurnRecorder woken(delivery.turn->events);
    ASSERT_TRUE(woken.waitForEvent("wokeUp"));
    const auto notice = woken.all<assistant_event::WokeUp>().at(0).notice;
    EXPECT_EQ(notice.reason, "check CI");
    // The time is rounded up to a full minute. The start lies 10 s past one, so start + 60 does
    // too, and the result is start + 110.
    EXPECT_EQ(notice.scheduledFor, Date::fromReference(std::ceil((start + 60) / 60.0) * 60.0));
}

// The cap is inclusive: cap - 10 characters plus 10 fill it exactly and are accepted, and one more
// overflows. The overflow discards the stored lines and lasts, so even a single character is
// refused afterwards although the buffer is empty.
TEST(BufferedTurnTest, RefusesTheLineThatPassesTheCapAndEmpties)
{
    BufferedTurn buffered;
    EXPECT_TRUE(buffered.append(std::string(BufferedTurn::claimedTurnCap - 10, 'x')));
    EXPECT_TRUE(buffered.append("0123456789"));
    EXPECT_FALSE(buffered.append("!"));
    EXPECT_TRUE(buffered.overflowed);
    EXPECT_TRUE(buffered.lines.empty());
    EXPECT_FALSE(buffered.append("a"));
}

} // namespace
} // namespace tamb
