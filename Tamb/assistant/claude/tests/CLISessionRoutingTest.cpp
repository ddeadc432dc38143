// Lines fed straight into a live session (its stand-in agent stays quiet):
// the message switch, and the routing of output that no turn waits for.

#include <gtest/gtest.h>

#include <algorithm>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "foundation/Clock.h"

namespace tamb {
namespace {

using namespace claude_testing;

// Calls handleLine on the test's own thread and follows each line to where it ends up. With a turn
// open, a line becomes events on that turn's stream, which a TurnRecorder collects and the tests
// compare by name. With none open, it is dropped, buffered as a pending turn or kept as a report,
// and awaitUnsolicitedTurn hands out the latter two. The session carries state from line to line
// (permission mode, task lists, the pending buffer), so the order of the lines within a test
// matters.
class CLISessionRoutingTest : public ::testing::Test {
protected:
    CLISessionRoutingTest() { installStandin(); }

    void SetUp() override
    {
        const std::string id = newConversationID();
        writeScenario(id, {R"({"hang":true})"});
        auto launched = CLISession::launch(chatConfig(id), false, m_clock);
        ASSERT_TRUE(launched);
        m_session = *launched;
    }

    void TearDown() override
    {
        const pid_t pid = m_session->pid();
        m_session->close(true);
        killProcess(pid);
    }

    std::unique_ptr<TurnRecorder> openTurn(AssistantTurnKind kind = AssistantTurnKind::Send)
    {
        auto opened = m_session->openSink(kind, std::nullopt);
        EXPECT_TRUE(opened);
        auto recorder = std::make_unique<TurnRecorder>(opened->events);
        // Waiting here also keeps the opening events out of feed, which takes the number of events
        // so far as its starting point and would otherwise count late ones as made by its line.
        EXPECT_TRUE(recorder->waitForEvent("scheduled")); // every turn first learns the background work
        return recorder;
    }

    // The events that one line adds to the open turn. A marker line whose
    // event is known follows it, so the wait ends when the stream has
    // delivered everything the line made, however slow the machine.
    std::vector<std::string> feed(TurnRecorder &turn, std::string_view line, const std::vector<std::string> &expected)
    {
        static constexpr std::string_view marker = R"({"type":"system","subtype":"thinking_tokens","estimated_tokens":1})";
        const auto markers = [](const std::vector<std::string> &names, size_t from) {
            return std::count(names.begin() + long(from), names.end(), std::string("usage"));
        };
        // What the turn already holds is left out, so earlier usage events neither end the wait
        // nor show up in the result.
        const size_t before = turn.events().size();
        // One usage event more than the line itself should make, the extra one being the marker's.
        // For the thinking_tokens row, which expects one, the wait is for two; for the other rows
        // it is for one.
        const long wanted = std::count(expected.begin(), expected.end(), std::string("usage")) + 1;
        m_session->handleLine(line);
        m_session->handleLine(marker);
        EXPECT_TRUE(waitUntil([&] { return markers(turn.names(), before) >= wanted; }, std::chrono::seconds(10)));
        std::vector<std::string> names = turn.names();
        std::vector<std::string> added(names.begin() + long(before), names.end());
        // The last usage event is the marker's, so that one goes and a usage event of the line
        // itself stays: {"usage", "usage"} becomes {"usage"}. The base of a reverse iterator
        // points one past its element, hence the std::next before it.
        const auto last = std::find(added.rbegin(), added.rend(), std::string("usage"));
        if (last != added.rend()) added.erase(std::next(last).base());
        return added;
    }

    ManualClock m_clock;
    std::shared_ptr<CLISession> m_session;
};

TEST_F(CLISessionRoutingTest, TheMessageSwitch)
{
    // One turn serves all the rows, so each row starts from the state that those before it left.
    auto turn = openTurn();
    using Names = std::vector<std::string>;
    struct Row {
        const char *line;
        Names events;
    };
    // Several rows make sense only in this order. The mode "plan" is an event the first time and
    // nothing the second; "manual" changes nothing, as the "default" after it still counts as a
    // change from "plan". A command list with an entry that is not a string makes no event. Task
    // t2 starts in the foreground and leaves it when the background list names it, and the later
    // hand-back takes its sender's name from that task.
    const std::vector<Row> rows = {
        {R"({"type":"system","subtype":"init","model":"opus","claude_code_version":"2.1.0","slash_commands":["review","compact"]})",
         {"sessionModel", "cliVersion", "slashCommands"}},
        {R"({"type":"system","subtype":"init","slash_commands":["review",3]})", {}},
        {R"({"type":"system","subtype":"anything","permissionMode":"default"})", {}}, // unchanged from the launch
        {R"({"type":"system","subtype":"anything","permissionMode":"plan"})", {"resolvedPermissionMode"}},
        {R"({"type":"system","subtype":"anything","permissionMode":"plan"})", {}},
        {R"({"type":"system","subtype":"anything","permissionMode":"manual"})", {}},
        {R"({"type":"system","subtype":"anything","permissionMode":"default"})", {"resolvedPermissionMode"}},
        {R"({"type":"system","subtype":"post_turn_summary","status_detail":""})", {}},
        {R"({"type":"system","subtype":"post_turn_summary","status_detail":"Done","needs_action":""})", {"turnSummary"}},
        {R"({"type":"system","subtype":"task_progress","task_id":"t1"})", {}},
        {R"({"type":"system","subtype":"task_progress","task_id":"t1","description":""})", {}},
        {R"({"type":"system","subtype":"task_started","task_id":"t1","task_type":"local_bash","tool_use_id":"u1","description":"make"})",
         {"backgroundTaskProgress", "foregroundTasks"}},
        {R"({"type":"system","subtype":"task_started","task_id":"t2","task_type":"local_agent","description":"explore"})",
         {"backgroundTaskProgress", "foregroundTasks"}},
        {R"({"type":"system","subtype":"task_notification","task_id":"t1","status":"completed"})", {"foregroundTasks"}},
        {R"({"type":"system","subtype":"task_notification","task_id":"t9","status":"killed"})", {"backgroundTaskFinished"}},
        {R"({"type":"system","subtype":"task_notification","task_id":"t9","skip_transcript":true})", {}},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"t2","task_type":"local_agent","description":"explore"}]})",
         {"backgroundTasks", "foregroundTasks"}},
        {R"({"type":"system","subtype":"api_error","retryAttempt":1,"maxRetries":10})", {"retrying"}},
        {R"({"type":"system","subtype":"status","status":"idle"})", {}},
        {R"({"type":"system","subtype":"status","status":"compacting"})", {"compacting"}},
        {R"({"type":"system","subtype":"status","compact_result":"failed","compact_error":"too long"})", {"compacted"}},
        {R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"post_tokens":0}})", {"compacted"}},
        {R"({"type":"system","subtype":"compact_boundary","compact_metadata":{"trigger":"auto","pre_tokens":9000,"post_tokens":500}})",
         {"compacted"}},
        {R"({"type":"system","subtype":"thinking_tokens","estimated_tokens":100})", {"usage"}},
        {R"({"type":"control_cancel_request","request_id":"perm-3"})", {"permissionCancelled"}},
        {R"({"type":"user","origin":{"kind":"peer","handback":true,"senderTaskId":"t2"},"message":{"content":"[Subagent hand-back]\nThe report follows:\nall good"}})",
         {"peerMessage"}},
        {R"({"type":"assistant","uuid":"a1","message":{"content":[{"type":"tool_use","id":"x1","name":"Bash","input":{}},{"type":"tool_use","id":"x2","name":"Read","input":{}}]}})",
         {"forkPoint", "toolBlock", "toolUseStarted", "toolBlock", "toolUseStarted"}},
        {R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"x1"},{"type":"tool_result","tool_use_id":"x2"},{"type":"tool_result","tool_use_id":"x3"}]}})",
         {"toolBlock", "toolBlock", "toolBlock"}},
        // A kind of line nobody knows is reported once a turn, however many come.
        {R"({"type":"mystery"})", {"outputDropped"}},
        {R"({"type":"another_mystery"})", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(feed(*turn, row.line, row.events), row.events);
    }
    // Two tool uses went out and three results came back, x3 matching neither of them. The count
    // ends at 0 and not at -1.
    EXPECT_EQ(m_session->snapshot().awaitingTools, 0);
    // The rows went from "default" to "plan" and back, and the stored mode followed.
    EXPECT_EQ(m_session->snapshot().storedPermissionMode, "default");
    const auto peer = turn->all<assistant_event::PeerMessageEvent>().at(0).message;
    EXPECT_EQ(peer.fromName, "explore"); // the hand-back names its background task
    // The hand-back heading and the line that introduces the report are cut off, which leaves the
    // report itself.
    EXPECT_EQ(peer.text, "all good");
    const auto finished = turn->all<assistant_event::BackgroundTaskFinished>().at(0).notice;
    // This is the notice for t9, the one row that makes such an event. Its status "killed" comes
    // out as Completed.
    EXPECT_EQ(finished.status, BackgroundTaskNotice::Status::Completed);
    const auto foreground = turn->all<assistant_event::ForegroundTasks>();
    // Both tasks have left the foreground by now: t1 ended, and t2 moved to the background list.
    EXPECT_TRUE(foreground.back().tasks.empty());
    const auto summary = turn->all<assistant_event::TurnSummary>().at(0);
    EXPECT_FALSE(summary.needsAction);

    // Taken before the result line, so that the comparison covers only what that line adds. No
    // marker is needed here, because the result ends the stream and waitForEnd sees that.
    const size_t beforeResult = turn->events().size();
    m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false,"duration_ms":3})");
    ASSERT_TRUE(turn->waitForEnd());
    const Names afterResult = turn->names();
    EXPECT_EQ(Names(afterResult.begin() + long(beforeResult), afterResult.end()), (Names{"complete"}));
    // The compaction's size is the context the statistics report.
    EXPECT_EQ(turn->all<assistant_event::Complete>().at(0).stats->inputTokens, 500);
}

TEST_F(CLISessionRoutingTest, OutputWithNoTurnOpen)
{
    LogWatcher log;
    // Before any turn: a reply nobody receives is dropped, logged once, and
    // reported to a waiter.
    m_session->handleLine(R"({"type":"assistant","message":{"content":[]}})");
    m_session->handleLine(R"({"type":"assistant","message":{"content":[]}})");
    EXPECT_EQ(log.count("the CLI is writing a reply with no turn to receive it — dropping it"), 1u);
    std::optional<bool> dropped;
    // The reply was dropped before anyone asked, so the answer is already known and arrives within
    // the call; the next line checks it without waiting.
    m_session->awaitDroppedReply([&](bool value) { dropped = value; });
    EXPECT_EQ(dropped, true);

    // After a turn of ours ended: only an init line opens a continuation.
    {
        auto turn = openTurn();
        m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
        ASSERT_TRUE(turn->waitForEnd());
    }
    // A status, a user line with no peer origin and a result with no turn before it: none of them
    // starts a turn. The check runs after each line, so a failure names the one that did.
    for (const char *line : {R"({"type":"system","subtype":"status","status":"idle"})", R"({"type":"user","message":{"content":"x"}})",
                             R"({"type":"result","subtype":"success"})"}) {
        m_session->handleLine(line);
        EXPECT_FALSE(m_session->snapshot().pendingUnsolicitedKind) << line;
    }
    m_session->handleLine(R"({"type":"system","subtype":"init","model":"opus"})");
    // The kind is Continuation after a turn of ours; the peer message in the last test, which
    // comes to a fresh session, gives Unsolicited.
    EXPECT_EQ(m_session->snapshot().pendingUnsolicitedKind, AssistantTurnKind::Continuation);
    m_session->handleLine(R"({"type":"assistant","message":{"content":[{"type":"text","text":"tail"}]}})");
    m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
    m_session->handleLine(R"({"type":"system","subtype":"init"})");
    m_session->handleLine(R"({"type":"assistant","message":{"content":[{"type":"text","text":"next"}]}})");
    // Once a turn is pending, later lines are buffered behind it, even past its result: init,
    // assistant and result of the first turn, then init and assistant of the next, make 5.
    EXPECT_EQ(m_session->snapshot().pendingUnsolicitedLines, 5u);

    // Claiming replays up to the result; the rest waits for the next claim.
    std::optional<TurnDelivery> first;
    // The claim takes three of the five lines, up to and including the result, and leaves two.
    m_session->awaitUnsolicitedTurn([&](TurnDelivery delivery) { first = std::move(delivery); });
    ASSERT_TRUE(first && first->kind == TurnDelivery::Kind::Turn);
    TurnRecorder tail(first->turn->events);
    ASSERT_TRUE(tail.waitForEnd());
    // One block means that the text "next", which belongs to the following turn, did not leak into
    // this one.
    EXPECT_EQ(tail.all<assistant_event::Complete>().at(0).message.content.size(), 1u);
    EXPECT_TRUE(log.contains("2 buffered line(s) belong to a further turn — kept for it (system/init, assistant)"));
    EXPECT_EQ(m_session->snapshot().pendingUnsolicitedLines, 2u);

    std::optional<TurnDelivery> second;
    // The two lines left hold no result, so this turn stays open after its replay, and the result
    // line fed below ends it live.
    m_session->awaitUnsolicitedTurn([&](TurnDelivery delivery) { second = std::move(delivery); });
    ASSERT_TRUE(second && second->kind == TurnDelivery::Kind::Turn);
    TurnRecorder next(second->turn->events);
    // A waiter that is parked gets the next turn the moment it opens, and
    // later lines go straight to it.
    m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
    ASSERT_TRUE(next.waitForEnd());
    std::optional<TurnDelivery> third;
    m_session->awaitUnsolicitedTurn([&](TurnDelivery delivery) { third = std::move(delivery); });
    // Nothing is buffered any more, so the waiter is parked. It is answered from inside the
    // handleLine call that follows.
    EXPECT_FALSE(third);
    m_session->handleLine(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text"}}})");
    ASSERT_TRUE(third && third->kind == TurnDelivery::Kind::Turn);
    TurnRecorder streamed(third->turn->events);
    // The turn has already been handed over, so this line is not buffered but reaches the stream
    // as a text delta.
    m_session->handleLine(R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"live"}}})");
    ASSERT_TRUE(streamed.waitForEvent("textDelta"));

    // A closed session answers every wait at once.
    m_session->close(true);
    std::optional<TurnDelivery> gone;
    m_session->awaitUnsolicitedTurn([&](TurnDelivery delivery) { gone = std::move(delivery); });
    ASSERT_TRUE(gone);
    // The answer tells the waiter that no turn can come from this session any more, so it is not
    // left parked. TearDown closes the session once more after this.
    EXPECT_EQ(gone->kind, TurnDelivery::Kind::BackendGone);
}

// After a turn of ours that left a shell in the background, the agent
// reports on that work with no turn open (the shell stopped, the list now
// empty): no turn opens, and a chat waiting for the agent's own turn gets
// the report instead; the start of the agent's own turn still opens one,
// and a report nobody waited for reaches the next turn.
TEST_F(CLISessionRoutingTest, AReportOnBackgroundWorkBetweenTurnsOpensNoTurn)
{
    {
        auto turn = openTurn();
        // The task is still on the list when the turn ends, which is what gives the later lines
        // something to report on.
        m_session->handleLine(R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"b1","task_type":"local_bash","description":"npm test"}]})");
        m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
        ASSERT_TRUE(turn->waitForEnd());
    }
    std::optional<TurnDelivery> delivery;
    m_session->awaitUnsolicitedTurn([&](TurnDelivery answer) { delivery = std::move(answer); });
    EXPECT_FALSE(delivery) << "nothing to claim yet";
    // An idle status and mere progress on b1 are not reports: they neither open a turn nor answer
    // the parked waiter.
    for (const char *line : {R"({"type":"system","subtype":"status","status":"idle"})",
                             R"({"type":"system","subtype":"task_progress","task_id":"b1","description":"still going"})"}) {
        m_session->handleLine(line);
        EXPECT_FALSE(m_session->snapshot().pendingUnsolicitedKind) << line;
        EXPECT_FALSE(delivery) << line;
    }
    // The empty list replaces the one that named b1, and this change answers the waiter parked
    // above.
    m_session->handleLine(R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})");
    EXPECT_FALSE(m_session->snapshot().pendingUnsolicitedKind) << "the report opens no turn";
    ASSERT_TRUE(delivery);
    ASSERT_EQ(delivery->kind, TurnDelivery::Kind::Report);
    ASSERT_EQ(delivery->report.size(), 1u);
    // A report carries events and not raw lines; get_if gives null if the event is of another
    // type.
    const auto *tasks = std::get_if<assistant_event::BackgroundTasks>(&delivery->report[0]);
    ASSERT_TRUE(tasks);
    EXPECT_TRUE(tasks->tasks.empty());
    EXPECT_TRUE(m_session->snapshot().liveBackgroundTasks.empty());

    // A task's end reported while nobody waits is kept for the next wait.
    m_session->handleLine(R"({"type":"system","subtype":"task_notification","task_id":"b1","status":"stopped"})");
    EXPECT_FALSE(m_session->snapshot().pendingUnsolicitedKind);
    std::optional<TurnDelivery> kept;
    // The earlier wait was used up by its report, so a new one is needed. It gets the kept notice
    // within the call, although b1 had already left the list of live tasks.
    m_session->awaitUnsolicitedTurn([&](TurnDelivery answer) { kept = std::move(answer); });
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->kind, TurnDelivery::Kind::Report);
    ASSERT_EQ(kept->report.size(), 1u);
    const auto *finished = std::get_if<assistant_event::BackgroundTaskFinished>(&kept->report[0]);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->notice.status, BackgroundTaskNotice::Status::Stopped);

    // One nobody claimed goes to the next turn that opens.
    m_session->handleLine(R"({"type":"system","subtype":"task_notification","task_id":"b2","status":"failed"})");
    {
        auto next = openTurn();
        // Read without a further wait: openTurn returns only after the "scheduled" event, and the
        // kept notice must be in the stream by then.
        const auto ended = next->all<assistant_event::BackgroundTaskFinished>();
        // Exactly one, because the notice for b1 went to the waiter above and is not given out
        // twice.
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].notice.taskID, "b2");
        // Ends the turn, so that the lines below again meet a session with no turn open.
        m_session->handleLine(R"({"type":"result","subtype":"success","is_error":false})");
        ASSERT_TRUE(next->waitForEnd());
    }

    // The start of the agent's own turn opens one.
    std::optional<TurnDelivery> own;
    m_session->awaitUnsolicitedTurn([&](TurnDelivery answer) { own = std::move(answer); });
    // The notice for b2 went to the turn, so nothing is left over to answer this wait as a report.
    EXPECT_FALSE(own);
    m_session->handleLine(R"({"type":"system","subtype":"init","model":"opus"})");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->kind, TurnDelivery::Kind::Turn);
}

TEST_F(CLISessionRoutingTest, APeerMessageOpensATurnTheAgentStarts)
{
    m_session->handleLine(R"({"type":"user","origin":{"kind":"peer","from":"uds:/tmp/review.sock","body":"please look"},"message":{"content":"please look"}})");
    // The peer origin is what counts: a user line without one opened no turn in the test above.
    EXPECT_EQ(m_session->snapshot().pendingUnsolicitedKind, AssistantTurnKind::Unsolicited);
    std::optional<TurnDelivery> delivery;
    m_session->awaitUnsolicitedTurn([&](TurnDelivery answer) { delivery = std::move(answer); });
    ASSERT_TRUE(delivery && delivery->kind == TurnDelivery::Kind::Turn);
    TurnRecorder turn(delivery->turn->events);
    // No result line is fed, so this turn doesn't end here; the test waits for the one event and
    // not for the end of the stream.
    ASSERT_TRUE(turn.waitForEvent("peerMessage"));
    EXPECT_EQ(turn.all<assistant_event::PeerMessageEvent>().at(0).message.text, "please look");
}

} // namespace
} // namespace tamb
