// Sessions wrapped around a process held across a restart: the orphaned
// turn and its replay, its deadline and rehoming, hearsay tuning, and the
// cards re-attached to the process that asked.

#include <gtest/gtest.h>

#include <future>
#include <sys/wait.h>

#include "ClaudeTestSupport.h"
#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "agents/SupervisorClaimant.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"

namespace tamb {
namespace {

using namespace claude_testing;
using namespace std::chrono_literals;

class CLISessionAdoptionTest : public ::testing::Test {
protected:
    CLISessionAdoptionTest() { installStandin(); }

    void TearDown() override
    {
        // The kill has to come before waitpid, which blocks here for as long as the child still
        // runs. Collecting the child keeps it from staying on as a zombie under the test process.
        for (auto &session : m_sessions) session->close(true);
        for (pid_t pid : m_pids) {
            killProcess(pid);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A stand-in started the way the previous instance would have started
    // it, handed over with its pipes and what the keeper buffered.
    AdoptedChild heldChild(const std::string &id, const std::vector<std::string> &bufferedLines, bool withStderr = true)
    {
        SpawnRequest request;
        request.executable = "claude";
        request.arguments = {"--session-id", id};
        request.environment = currentEnvironment();
        // All three streams must be pipes, since the parent's ends of them are what the child is
        // handed over with below.
        request.stdinMode = request.stdoutMode = request.stderrMode = SpawnRequest::Stdio::Pipe;
        auto spawned = spawnProcess(request);
        EXPECT_TRUE(spawned);
        AdoptedChild child;
        child.key = claudeHandoverKey(id);
        child.pid = spawned->pid();
        // Noted before adoption is tried, so that TearDown also ends a process whose handover is
        // refused.
        m_pids.push_back(child.pid);
        child.start = ChildProcesses::startTime(child.pid).value_or(0);
        // The same tuning goes into the child's metadata here and straight to the session in adopt
        // below, so the two agree.
        child.meta = m_tuning.meta();
        child.handles["stdin"] = FileHandle::adopt(spawned->takeStdin());
        child.handles["stdout"] = FileHandle::adopt(spawned->takeStdout());
        // Taken out in either case. Without stderr the descriptor is closed and the map gets no
        // "stderr" entry, which makes the incomplete handover that the pool test needs.
        const int err = spawned->takeStderr();
        if (withStderr) child.handles["stderr"] = FileHandle::adopt(err);
        else ::close(err);
        // Each line gets its newline, so the buffer ends on a complete line: the three lines of
        // kHeldTurn become one string with three newlines. With no lines there is no "stdout"
        // entry at all, rather than an empty one.
        std::string buffered;
        for (const std::string &line : bufferedLines) buffered += line + "\n";
        if (!buffered.empty()) child.buffered["stdout"] = buffered;
        return child;
    }

    // Gives null when the session refuses the child; only a real session is kept for TearDown to
    // close.
    std::shared_ptr<CLISession> adopt(const AdoptedChild &child, const std::string &id)
    {
        auto session = CLISession::adopt(child, id, m_tuning, m_clock);
        if (session) m_sessions.push_back(session);
        return session;
    }

    // Counts the requests of one subtype that the process has received so far. Lines without a
    // "request" object, such as control responses, are passed over.
    static size_t countRequests(pid_t pid, std::string_view subtype)
    {
        size_t found = 0;
        for (const JSONValue &line : recordedStdin(pid)) {
            const JSONValue *request = line.find("request");
            if (request && request->string("subtype") == std::string(subtype)) ++found;
        }
        return found;
    }

    HandoverTuning m_tuning{"sig", std::string("high"), false, "opus", "acceptEdits"};
    ManualClock m_clock;
    std::vector<std::shared_ptr<CLISession>> m_sessions;
    std::vector<pid_t> m_pids;
};

// One complete turn: init, a text reply and the result that ends it. Tests depend on its length of
// three and pick its lines by index, so a change here changes the counts they expect.
const std::vector<std::string> kHeldTurn = {
    R"({"type":"system","subtype":"init","model":"opus"})",
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"half a reply"}]}})",
    R"({"type":"result","subtype":"success","is_error":false,"duration_ms":7})",
};

TEST_F(CLISessionAdoptionTest, TheTurnThatSurvivedIsReplayedIntoAResumedTurn)
{
    LogWatcher log;
    const std::string id = newConversationID();
    auto session = adopt(heldChild(id, kHeldTurn), id);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->hasOrphanedTurn());
    const auto snapshot = session->snapshot();
    EXPECT_EQ(snapshot.storedModel, "opus");
    EXPECT_EQ(snapshot.storedEffort, "high");
    // The values came with the handover and not from the process, so they are marked as hearsay
    // although they can already be read.
    EXPECT_TRUE(snapshot.modelHearsay && snapshot.effortHearsay && snapshot.permissionModeHearsay);

    auto delivered = session->resumeOrphanedTurn();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->kind, AssistantTurnKind::Resumed);
    EXPECT_FALSE(delivered->accountID);
    TurnRecorder turn(delivered->events);
    // The buffer holds the result line, so the replay alone can bring the turn to its end.
    ASSERT_TRUE(turn.waitForEnd());
    const auto complete = turn.all<assistant_event::Complete>().at(0);
    EXPECT_EQ(complete.message.content.at(0).as<ContentBlock::Text>()->text, "half a reply");
    EXPECT_TRUE(log.contains("resuming a turn that survived the restart (3 queued line(s): system/init, assistant, result/success)"));
    // The first claim took the orphan, so a second one finds nothing.
    EXPECT_FALSE(session->resumeOrphanedTurn());

    // Hearsay is confirmed once, then believed.
    SerialQueue replies("org.tamb.test.replies");
    // Turns the callback into a blocking call: this thread waits on the future while the answer is
    // given through the replies queue.
    auto retune = [&] {
        std::promise<LiveRetune> result;
        session->retuneModel("opus", replies, [&](LiveRetune value) { result.set_value(value); });
        return result.get_future().get();
    };
    // Both calls ask for the model already stored. The first still sends a set_model request,
    // although the replayed init line named opus too; the second is answered without one, so the
    // count below stays at 1.
    EXPECT_EQ(retune(), LiveRetune::applied());
    EXPECT_EQ(retune(), LiveRetune::applied());
    EXPECT_EQ(countRequests(session->pid(), "set_model"), 1u);
}

TEST_F(CLISessionAdoptionTest, AnUnclaimedOrphanIsDroppedAfterThirtySeconds)
{
    LogWatcher log;
    const std::string id = newConversationID();
    auto session = adopt(heldChild(id, kHeldTurn), id);
    ASSERT_TRUE(session);
    m_clock.advance(29s);
    // A timer that has come due runs on this queue, so it must drain before the check. Otherwise
    // the check at 29 seconds could pass merely because the handler had not run yet.
    dynamic_cast<SerialQueue &>(claudeTimerQueue()).waitUntilIdleBlocking();
    EXPECT_TRUE(session->hasOrphanedTurn());
    // 29 + 1 reaches the limit of 30 seconds exactly, and that is already enough to drop the turn.
    m_clock.advance(1s);
    dynamic_cast<SerialQueue &>(claudeTimerQueue()).waitUntilIdleBlocking();
    EXPECT_FALSE(session->hasOrphanedTurn());
    EXPECT_TRUE(log.contains("dropping the orphaned turn — nobody claimed it within 30.0 seconds"));
}

TEST_F(CLISessionAdoptionTest, DecliningRehomesTheBufferOnlyWhileBackgroundWorkRuns)
{
    LogWatcher log;
    const std::string quiet = newConversationID();
    auto dropped = adopt(heldChild(quiet, kHeldTurn), quiet);
    ASSERT_TRUE(dropped);
    // The call is the same as for the busy session below. Nothing was stored as background work
    // here, so the buffer is dropped and no pending turn appears.
    dropped->declineOrphanedTurn("the restored chat had no turn in flight", true);
    EXPECT_TRUE(log.contains("dropping the orphaned turn — the restored chat had no turn in flight"));
    EXPECT_FALSE(dropped->snapshot().pendingUnsolicitedKind);

    const std::string busy = newConversationID();
    auto rehomed = adopt(heldChild(busy, kHeldTurn), busy);
    ASSERT_TRUE(rehomed);
    AssistantBackgroundTask task;
    task.id = "b1";
    task.kind = AssistantBackgroundTask::Kind::Shell;
    // A wake-up whose window has closed is not kept.
    const Date now = Date::fromReference(m_clock.secondsSinceReferenceDate());
    AssistantScheduledWakeup past{now.addingSeconds(-300), now.addingSeconds(-10), std::nullopt, std::nullopt, std::nullopt};
    // The window ran from 300 to 10 seconds before the manual clock's time. The call still returns
    // true, and only the schedule is left out.
    EXPECT_TRUE(rehomed->storeBackgroundWork({task}, {AssistantSchedule{past}}));
    EXPECT_TRUE(rehomed->snapshot().pendingSchedules.empty());
    rehomed->declineOrphanedTurn("the restored chat had no turn in flight", true);
    EXPECT_TRUE(log.contains("the handover buffer is an unbidden turn — background work is running (3 line(s) rehomed)"));
    EXPECT_EQ(rehomed->snapshot().pendingUnsolicitedLines, 3u);

    // Reports on the agent's work before the start of its own turn start
    // none: they reach the chat as reports, and the turn starts where the
    // agent's own does; a buffer of reports alone is no turn.
    const std::string emptied = R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})";
    struct Row {
        const char *name;
        std::vector<std::string> held;
        size_t rehomedLines;
        const char *said;
    };
    // The second row holds four lines: the leading report is taken out and the three from init
    // onwards are rehomed. The first row has no init, so nothing remains to rehome.
    const std::vector<Row> rows = {
        {"reports alone", {emptied, R"({"type":"system","subtype":"status","status":"idle"})"}, 0,
         "dropping the orphaned turn — the restored chat had no turn in flight; it held no turn of the agent's own"},
        {"reports, then the agent's turn", {emptied, kHeldTurn[0], kHeldTurn[1], kHeldTurn[2]}, 3,
         "the handover buffer is an unbidden turn — background work is running (3 line(s) rehomed)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = newConversationID();
        auto session = adopt(heldChild(id, row.held), id);
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->storeBackgroundWork({task}, {}));
        // The answers land in holders the waiters share: a waiter still
        // waiting is answered when the session closes, after this row.
        auto delivery = std::make_shared<std::optional<TurnDelivery>>();
        session->awaitUnsolicitedTurn([delivery](TurnDelivery answer) { *delivery = std::move(answer); });
        EXPECT_FALSE(*delivery);
        // The busy session above has already logged the second row's message, so only a rise by
        // one proves that this decline wrote it.
        const size_t before = log.count(row.said);
        session->declineOrphanedTurn("the restored chat had no turn in flight", true);
        EXPECT_EQ(log.count(row.said), before + 1);
        ASSERT_TRUE(*delivery);
        // The report comes first even when a turn follows it, and it uses up the wait.
        EXPECT_EQ((*delivery)->kind, TurnDelivery::Kind::Report);
        EXPECT_TRUE(session->snapshot().liveBackgroundTasks.empty()) << "the report emptied the list";
        EXPECT_EQ(session->snapshot().pendingUnsolicitedLines, row.rehomedLines);
        // The chat the report reached waits again: it gets the agent's turn.
        auto next = std::make_shared<std::optional<TurnDelivery>>();
        session->awaitUnsolicitedTurn([next](TurnDelivery answer) { *next = std::move(answer); });
        // The rehomed turn is handed over inside the call. With no lines rehomed the waiter stays
        // parked.
        EXPECT_EQ(next->has_value(), row.rehomedLines > 0);
        if (*next) {
            EXPECT_EQ((*next)->kind, TurnDelivery::Kind::Turn);
            // Nobody reads this turn's events here, so its stream is cancelled.
            if ((*next)->turn && (*next)->turn->events) (*next)->turn->events->cancel();
        }
    }
}

TEST_F(CLISessionAdoptionTest, ReattachedCardsAnswerTheProcessThatAsked)
{
    const std::string id = newConversationID();
    auto session = adopt(heldChild(id, {}), id);
    ASSERT_TRUE(session);

    AssistantPermissionRequest parked;
    parked.id = "perm-9";
    parked.toolName = "Bash";
    parked.isRestored = true;
    parked.resumePayload = R"({"input":{"command":"make test"},"suggestions":[{"type":"addRules","destination":"session"}]})";
    auto card = session->rearmParkedPermission(parked);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isRestored);
    // The option to always allow rests on the suggestions in the payload; the card below, which
    // has no payload, lacks it.
    EXPECT_TRUE(card->hasAlwaysOption);
    card->respond(PermissionVerdict::Allow);

    AssistantPermissionRequest older = parked;
    older.id = "perm-10";
    older.resumePayload = std::nullopt;
    auto bare = session->rearmParkedPermission(older);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasAlwaysOption);
    bare->respond(PermissionVerdict::Deny);

    AssistantQuestionRequest question;
    question.id = "ask-2";
    // A question without its payload can't be re-attached, whereas a permission without one still
    // gives a card that can be denied.
    EXPECT_FALSE(session->rearmParkedQuestion(question));
    question.resumePayload = R"({"questions":[{"question":"Which?"}]})";
    auto questionCard = session->rearmParkedQuestion(question);
    ASSERT_TRUE(questionCard);
    questionCard->respond({{"Which?", std::string("A")}});

    const auto lines = waitForStdin(session->pid(), [](const std::vector<JSONValue> &lines) { return lines.size() >= 3; });
    // Keyed by request id, so the order in which the answers were written doesn't matter.
    std::map<std::string, std::string> answers;
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response")
            answers[line.find("response")->string("request_id").value_or("")] = line.find("response")->find("response")->serialize();
    // A re-attached allow carries the tool's input, as a fresh one does.
    EXPECT_EQ(answers["perm-9"], R"({"behavior":"allow","updatedInput":{"command":"make test"}})");
    EXPECT_EQ(answers["perm-10"], R"({"behavior":"deny","message":"The user denied this tool use."})");
    // The chosen answers are put beside the original questions, which come from the payload.
    EXPECT_EQ(answers["ask-2"], R"({"behavior":"allow","updatedInput":{"answers":{"Which?":"A"},"questions":[{"question":"Which?"}]}})");
}

TEST_F(CLISessionAdoptionTest, ThePoolAdoptsHeldProcessesAndDeclinesIncompleteOnes)
{
    LogWatcher log;
    ClaudeCodeSessionPool pool(m_clock);
    const std::string kept = newConversationID();
    const std::string broken = newConversationID();
    std::vector<ClaudeCodeSessionPool::Held> held;
    held.push_back({heldChild(kept, kHeldTurn), kept, m_tuning});
    held.push_back({heldChild(broken, {}, false), broken, m_tuning});
    // Read before the vector is moved into the pool; index 1 is the child without stderr.
    const pid_t brokenPid = held[1].adopted.pid;
    pool.beginAdoption(std::move(held));

    std::promise<std::optional<DeliveredTurn>> resumed;
    // The claim follows beginAdoption with no wait in between, and it must still find the adopted
    // session.
    pool.resumeOrphanedTurn(kept, [&](std::optional<DeliveredTurn> turn) { resumed.set_value(std::move(turn)); });
    auto delivered = resumed.get_future().get();
    ASSERT_TRUE(delivered);
    TurnRecorder turn(delivered->events);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_TRUE(log.contains("adopted a warm claude for " + kept + " from the previous app session — "));
    EXPECT_TRUE(log.contains("declining handover of assistant:" + broken + " — it didn't arrive with all three streams"));
    EXPECT_FALSE(pool.sessionBlocking(broken));
    // The declined process was told to stop.
    EXPECT_TRUE(waitUntil([&] { return ::waitpid(brokenPid, nullptr, WNOHANG) == brokenPid; }));

    std::promise<bool> stored;
    pool.storeBackgroundWork("nobody", {}, {}, [&](bool value) { stored.set_value(value); });
    EXPECT_FALSE(stored.get_future().get());
    EXPECT_TRUE(log.contains("no adopted session for nobody — its background work is gone"));
}

} // namespace
} // namespace tamb
