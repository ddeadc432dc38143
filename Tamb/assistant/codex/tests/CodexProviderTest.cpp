#include "assistant/codex/CodexProvider.h"
#include "agents/AgentFolderTrust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <signal.h>

#include "assistant/chat/AssistantImageStore.h"
#include "assistant/codex/CodexAgentTools.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexStandIn.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// What a turn's stream handed the consumer, on the main thread.
struct Received {
    // Kept in arrival order, so back() is the stream's final event and positions can be compared
    // to check which event came first.
    std::vector<AssistantEvent> events;
    // Set on success and on failure alike. It is set just before failure is, but in the same
    // main-thread callback, so a waiting test never sees one without the other.
    bool ended = false;
    std::optional<AssistantError> failure;

    // Joins the text deltas in order and skips other events: "Hel", a permission card, then "lo"
    // gives "Hello".
    std::string text() const
    {
        std::string out;
        for (const AssistantEvent &event : events)
            if (const auto *delta = std::get_if<assistant_event::TextDelta>(&event))
                out += delta->text;
        return out;
    }
    // Gives the earliest event of type T, or null if none has come, so it also serves as a wait
    // condition. The pointer leads into the vector, and a later event may reallocate that, so it
    // is used at once and not kept.
    template<class T> const T *first() const
    {
        for (const AssistantEvent &event : events)
            if (const auto *found = std::get_if<T>(&event))
                return found;
        return nullptr;
    }
};

// The requests made here share one conversation id and one pool, so a second request in the same
// test continues the first one's session.
class CodexProviderTest : public codex_testing::StandInTest {
protected:
    AssistantRequest request(const std::string &text) const
    {
        AssistantRequest made;
        made.conversationID = "chat-1";
        made.sessionStoreDir = home;
        // Stands for no explicit choice: the thread/start that results carries no model parameter,
        // and the model's name comes back from the server.
        made.model = "default";
        APIMessage message;
        message.role = Role::User;
        message.content.push_back(ContentBlock::text(text));
        made.messages.push_back(message);
        return made;
    }
    // The empty first argument is the working folder; the trust test passes a real one there. The
    // provider gets a raw pointer to the pool, so the pool must outlive it, which holds because a
    // test's local provider is destroyed before TearDown.
    CodexProvider provider(AssistantPermissionMode mode = AssistantPermissionMode::Manual)
    {
        return CodexProvider(std::nullopt, mode, AssistantCredential::defaultLogin(), pool.get());
    }
    // Consumes the stream on the main thread; a permission card is answered
    // with `verdict` as soon as it arrives.
    std::shared_ptr<Received> consume(const std::shared_ptr<AssistantEventStream> &stream,
                                      std::optional<PermissionVerdict> verdict = std::nullopt)
    {
        // Both callbacks share ownership, so a stream that ends after the test has let go of its
        // result still writes to a live object.
        auto received = std::make_shared<Received>();
        stream->consume(
            [received, verdict](AssistantEvent &&event) {
                // The card points into the event, so it must be answered before the event is moved
                // into the list. Without a verdict the card is just recorded and the server stays
                // unanswered.
                if (const auto *card = std::get_if<assistant_event::PermissionRequest>(&event); card && verdict)
                    card->request.respond(*verdict);
                received->events.push_back(std::move(event));
            },
            [received](const std::optional<AssistantError> &failure) {
                received->ended = true;
                received->failure = failure;
            });
        return received;
    }
};

constexpr const char *kThreadStart = R"({"expect":{"method":"thread/start"}})";
// The "$id" is filled with the id of the request just expected, since the connection picks its own
// ids. The model named here is what the chat hears as its session model.
constexpr const char *kThreadAnswer = R"({"send":{"id":"$id","result":{"thread":{"id":"T1","model":"gpt-x"}}}})";
constexpr const char *kTurnStart = R"({"expect":{"method":"turn/start"}})";
constexpr const char *kTurnAnswer = R"({"send":{"id":"$id","result":{"turn":{"id":"U1"}}}})";

TEST_F(CodexProviderTest, TurnStreamsDeltasThroughAnApprovalToItsEnd)
{
    // The script runs in order: the expect on id 50 holds back "lo" and the turn's end until the
    // approval is answered. An approval that never went back would therefore show as a stream that
    // doesn't end, not as a missing line alone.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"Hel"}}})",
              // A line the connection cannot read is dropped; the turn goes on.
              R"({"raw":"{not json\n"})",
              R"({"send":{"id":50,"method":"item/commandExecution/requestApproval","params":{"threadId":"T1","availableDecisions":["accept","decline"]}}})",
              R"({"expect":{"id":50}})",
              R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"lo"}}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    auto received = consume(chat.stream(request("say hello")), PermissionVerdict::Allow);
    // Pumps the main loop while waiting; a plain blocking wait would keep the stream's own
    // callbacks from running.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    EXPECT_FALSE(received->failure) << received->failure->message;
    EXPECT_EQ(received->text(), "Hello");
    ASSERT_TRUE(received->first<assistant_event::Starting>());
    ASSERT_TRUE(received->first<assistant_event::BackendSession>());
    // The thread id the server chose becomes the chat's backend session id, and the turn id below
    // becomes its live turn.
    EXPECT_EQ(received->first<assistant_event::BackendSession>()->id, "T1");
    EXPECT_EQ(received->first<assistant_event::SessionModel>()->model, "gpt-x");
    EXPECT_EQ(received->first<assistant_event::LiveTurn>()->id, "U1");
    ASSERT_TRUE(received->first<assistant_event::PermissionRequest>());
    // The stream closes with Complete after the approval and both deltas, with no event behind it.
    ASSERT_TRUE(std::holds_alternative<assistant_event::Complete>(received->events.back()));

    // The approval went back with the server's own decision.
    std::ifstream log(home + "/stdin.log");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Allow was turned into "accept", one of the decisions the server listed as available. The id
    // must be the server's own 50, or it could not match the answer to its question.
    EXPECT_NE(all.find(R"({"id":50,"result":{"decision":"accept"}})"), std::string::npos) << all;

    const auto threads = stdinLines("thread/start");
    ASSERT_EQ(threads.size(), 1u);
    const JSONValue &params = *threads[0].find("params");
    EXPECT_EQ(params.string("sandbox"), "read-only");
    EXPECT_EQ(params.string("approvalPolicy"), "on-request");
    EXPECT_FALSE(params.find("model")) << "the default model is never named";
    const auto turns = stdinLines("turn/start");
    ASSERT_EQ(turns.size(), 1u);
    const JSONValue &turn = *turns[0].find("params");
    EXPECT_EQ(turn.string("threadId"), "T1");
    // Comparing the whole serialized value also catches an unexpected extra key, which looking up
    // single fields would miss.
    EXPECT_EQ(turn.find("input")->serialize(), R"([{"text":"say hello","type":"text"}])");
    EXPECT_EQ(turn.find("sandboxPolicy")->serialize(), R"({"type":"readOnly"})");
    // The session stays in the pool after the turn, but its live turn is cleared; a leftover id
    // would make a later stop aim at a finished turn.
    EXPECT_EQ(pool->session("chat-1")->liveTurn, std::nullopt);
}

TEST_F(CodexProviderTest, AnAttachedChatSendsOnlyTheTurnAndAStoppedTurnIsInterrupted)
{
    // The script answers thread/start once and turn/start twice, so the second turn can get its
    // reply only by reusing thread T1.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", kTurnStart,
              R"({"send":{"id":"$id","result":{"turn":{"id":"U2"}}}})", R"({"expect":{"method":"turn/interrupt"}})",
              R"({"send":{"id":"$id","result":{}}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U2","status":"interrupted"}}}})",
              R"({"hang":true})"});
    CodexProvider chat = provider();
    auto first = consume(chat.stream(request("one")));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return first->ended; }));
    ASSERT_FALSE(first->failure);

    // By the time the chat hears of the turn, the pool knows it: a stop
    // asked for at once finds it.
    std::optional<std::string> knownAtLiveTurn;
    auto second = std::make_shared<Received>();
    // Consumed by hand because the pool has to be read inside the callback, at the moment LiveTurn
    // is delivered. Reading it after the wait would also accept a pool that learned of the turn
    // later.
    chat.stream(request("two"))->consume(
        [&, second](AssistantEvent &&event) {
            if (std::holds_alternative<assistant_event::LiveTurn>(event)) {
                const auto session = pool->session("chat-1");
                // A missing session reads as no turn, so the comparison with "U2" below fails
                // cleanly instead of dereferencing null.
                knownAtLiveTurn = session ? session->liveTurn : std::nullopt;
            }
            second->events.push_back(std::move(event));
        },
        [second](const std::optional<AssistantError> &failure) {
            second->ended = true;
            second->failure = failure;
        });
    // The stop has to wait for the live turn, since with none running the answer would be
    // NotRunning.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return second->first<assistant_event::LiveTurn>() != nullptr; }));
    EXPECT_EQ(knownAtLiveTurn, std::optional<std::string>("U2"));
    // The thread and its server are already there, so the second turn announces neither a new
    // session nor a start.
    EXPECT_FALSE(second->first<assistant_event::BackendSession>());
    EXPECT_FALSE(second->first<assistant_event::Starting>());

    std::optional<InterruptOutcome> outcome;
    // The callback writes to a local by reference, so the test pumps the loop until the answer is
    // in before going on.
    chat.interrupt("chat-1", [&](InterruptOutcome answer) { outcome = answer; });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, InterruptOutcome::Acknowledged);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return second->ended; }));
    // A turn that ends with status "interrupted" is a normal end for the stream, not an error.
    EXPECT_FALSE(second->failure);
    EXPECT_EQ(stdinLines("thread/start").size(), 1u);
    const auto interrupts = stdinLines("turn/interrupt");
    ASSERT_EQ(interrupts.size(), 1u);
    // The stop names the second turn, U2; sending the first turn's U1 would aim at one that is
    // already over.
    EXPECT_EQ(interrupts[0].find("params")->serialize(), R"({"threadId":"T1","turnId":"U2"})");

    // Nothing runs now: nothing to stop, nothing sent.
    outcome.reset();
    chat.interrupt("chat-1", [&](InterruptOutcome answer) { outcome = answer; });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcome.has_value(); }));
    // The callback still gets an answer when there is nothing to stop, so a caller waiting for the
    // outcome isn't left hanging.
    EXPECT_EQ(*outcome, InterruptOutcome::NotRunning);

    // Ending the session returns at once; the pool forgets it in the background.
    ASSERT_TRUE(pool->session("chat-1"));
    chat.endSession("chat-1");
    // Polled rather than checked right after the call, because the session may still be listed
    // when endSession returns.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !pool->session("chat-1"); }));
}

TEST_F(CodexProviderTest, CancellingTheStreamInterruptsTheLiveTurn)
{
    // No turn/completed follows the interrupt's answer, so the pool has to drop the live turn
    // without the server announcing its end.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer, R"({"expect":{"method":"turn/interrupt"}})",
              R"({"send":{"id":"$id","result":{}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    auto stream = chat.stream(request("long job"));
    auto received = consume(stream);
    // Waits for the turn id first, so the cancel has a known turn to interrupt; the next test
    // covers a cancel that comes earlier.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->first<assistant_event::LiveTurn>() != nullptr; }));
    stream->cancel();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return stdinLines("turn/interrupt").size() == 1; }));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !pool->session("chat-1")->liveTurn; }));
}

TEST_F(CodexProviderTest, AStopBeforeTheTurnIsKnownInterruptsItOnceItIs)
{
    // The turn's answer is held back until the test says "go".
    scenario({kThreadStart, kThreadAnswer, R"({"expect":{"method":"go"}})", R"({"send":{"id":"$id","result":{}}})", kTurnStart,
              kTurnAnswer, R"({"expect":{"method":"turn/interrupt"}})", R"({"send":{"id":"$id","result":{}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    auto stream = chat.stream(request("stop me"));
    auto received = consume(stream);
    // Here turn/start has reached the server while its answer is still held back, so the cancel
    // falls in the gap where a turn is under way but its id is unknown.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return stdinLines("turn/start").size() == 1; }));
    stream->cancel();
    auto server = pool->live("chat-1");
    ASSERT_TRUE(server);
    // Blocks the main thread until "go" is answered, so the connection must read its replies on
    // another thread. The script moves on to answer turn/start only after this.
    ASSERT_TRUE(server->first->request("go", JSONValue::object(), 15).get().succeeded());
    ASSERT_TRUE(tamb::testing::runUntil([&] { return stdinLines("turn/interrupt").size() == 1; }));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !pool->session("chat-1")->liveTurn; }));
    // U1 became known only after the cancel, so the stop must have been remembered and sent once
    // the id arrived.
    EXPECT_EQ(stdinLines("turn/interrupt")[0].find("params")->serialize(), R"({"threadId":"T1","turnId":"U1"})");
}

TEST_F(CodexProviderTest, ConcurrentCallersForOneKeyShareOneServer)
{
    const CodexServerPool::Key key{home, "local"};
    EXPECT_FALSE(pool->isWarm(key));
    // One slot per caller: a thread writes just its own element, and the slots are read after the
    // joins, so no lock is needed. A failed call leaves its slot null.
    std::vector<std::shared_ptr<CodexConnection>> got(4);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < got.size(); ++i)
        callers.emplace_back([&, i] {
            auto connection = pool->connection(key, AssistantCredential::defaultLogin(), AgentRunner{}, "cx");
            if (connection)
                got[i] = *connection;
        });
    for (std::thread &caller : callers)
        caller.join();
    for (const auto &connection : got) {
        ASSERT_TRUE(connection);
        // Pointer equality, so the callers hold the very same connection and not four equal ones.
        EXPECT_EQ(connection, got[0]);
    }
    EXPECT_TRUE(pool->isWarm(key));
    // A single handshake shows that no second server was started and then thrown away while the
    // callers raced.
    EXPECT_EQ(stdinLines("initialize").size(), 1u);

    // A server that went away is replaced, and the sessions on it must
    // resume their threads.
    pool->attach("T1", "chat-1", key);
    got[0]->close();
    // Closing is not instant, so the test waits for the exit before asking whether the key is
    // still warm.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return got[0]->hasExited(); }));
    EXPECT_FALSE(pool->isWarm(key));
    auto again = pool->connection(key, AssistantCredential::defaultLogin(), AgentRunner{}, "cx");
    ASSERT_TRUE(again);
    EXPECT_NE(*again, got[0]);
    // The session outlives its server but is marked detached. If it stayed attached, the next turn
    // would send turn/start to a new process that never loaded the thread.
    EXPECT_FALSE(pool->session("chat-1")->attached);
}

// A chat's first turn asks for its thread while another job borrows the
// same server and gives it back closing it when nothing else keeps it (a
// launch's usage read): the turn keeps its server and goes on to its reply.
TEST_F(CodexProviderTest, ABorrowGivenBackWhileATurnStartsItsThreadLeavesTheTurnItsServer)
{
    // The waitFor step stops the script until a file named "go" exists in the home folder, which
    // keeps thread/start unanswered while the borrow below comes and goes.
    scenario({kThreadStart, R"({"waitFor":"go"})", kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"Hello"}}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    auto received = consume(chat.stream(request("say hello")));
    // Also stops waiting if the stream ends early, so a failed start is reported with its own
    // message and not as a timeout.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !stdinLines("thread/start").empty() || received->ended; }))
        << "the turn asked for its thread";
    ASSERT_FALSE(received->ended) << (received->failure ? received->failure->message : "ended");
    // The borrow is taken and given back within this call, with the chat's thread still
    // unanswered. At that moment only the turn being started can keep the server open.
    auto read = pool->borrowing(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "cx", true,
                                [](const std::shared_ptr<CodexConnection> &) { return true; });
    ASSERT_TRUE(read) << read.error().message;
    // Creating the empty file is the signal; its content doesn't matter.
    std::ofstream(home + "/go").close();
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; })) << "the turn ended";
    EXPECT_FALSE(received->failure) << received->failure->message;
    EXPECT_EQ(received->text(), "Hello");
    EXPECT_TRUE(pool->isWarm(key())) << "the chat's server still runs";
    // Two handshakes would mean the server was closed and a new one started behind the turn's
    // back.
    EXPECT_EQ(stdinLines("initialize").size(), 1u) << "one server served both";
}

// How a turn fails: the consumer sees one error and the session table is
// left as the failure allows.
TEST_F(CodexProviderTest, FailuresEndTheStreamWithTheirError)
{
    // The failure text is searched for in the error's message, except for "malformed", which is
    // checked by the error's kind instead.
    struct Row {
        const char *name;
        std::vector<std::string> steps;
        std::string failure;
    };
    // The first three rows fail on an answer: an error, a thread with no id, a result with no
    // turn. The last fails with no answer pending: the process exits with code 3 once turn U1 is
    // running, and the stream must still end.
    const std::vector<Row> rows = {
        {"thread refused", {kThreadStart, R"({"send":{"id":"$id","error":{"code":-1,"message":"no such model"}}})"}, "no such model"},
        {"thread without id", {kThreadStart, R"({"send":{"id":"$id","result":{"thread":{}}}})"}, "malformed"},
        {"turn without id", {kThreadStart, kThreadAnswer, kTurnStart, R"({"send":{"id":"$id","result":{}}})"}, "malformed"},
        {"server gone mid-turn", {kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer, R"({"exit":3})"},
         "codex app-server closed before the turn ended"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Gives the row a fresh pool, so no session for chat-1 is left from the row before. The
        // pairs still balance, as the framework calls SetUp before the first row and TearDown
        // after the last.
        TearDown();
        SetUp();
        scenario(row.steps);
        CodexProvider chat = provider();
        auto received = consume(chat.stream(request("go")));
        ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
        ASSERT_TRUE(received->failure);
        if (row.failure == "malformed")
            EXPECT_EQ(received->failure->kind, AssistantError::Kind::MalformedResponse);
        else
            EXPECT_NE(received->failure->message.find(row.failure), std::string::npos) << received->failure->message;
    }
}

// The provider over a pool on a stepped clock, its idle sweep run at once
// when due. The pool goes in the base's TearDown, before the clock.
class CodexProviderIdleTest : public CodexProviderTest {
protected:
    void SetUp() override
    {
        CodexProviderTest::SetUp();
        // The base has already built a pool on its own clock; that one is closed before its
        // replacement takes over.
        pool->closeAll();
        pool = std::make_unique<CodexServerPool>(clock, &sweepQueue);
    }
    // Members of this class are destroyed before those of the base. A pool left for the base's
    // destructor would outlast the clock and queue it points to, so it has to be gone by the end
    // of TearDown.
    ManualClock clock;
    ImmediateQueue sweepQueue;
};

// A chat's first turn starts its server (holding it borrowed while the
// thread is chosen); once the turn is over and nothing uses the server for
// 900 s, the idle sweep ends it, and its process goes.
TEST_F(CodexProviderIdleTest, AChatsServerIsClosedOnceIdleFor900SecondsAfterItsTurn)
{
    // The closing hang keeps the process alive after the turn, so an exit seen later comes from
    // the sweep and not from the script running out.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    // Set up before the turn so that it is already collecting when the sweep writes its line.
    codex_testing::AssistantLogLines log;
    CodexProvider chat = provider();
    auto received = consume(chat.stream(request("say hello")));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    ASSERT_FALSE(received->failure);
    const Result<std::string> argv = readFile(home + "/argv.json");
    ASSERT_TRUE(argv) << "the server started";
    const JSONValue started = JSONValue::parse(*argv);
    const JSONValue *pidValue = started.find("pid");
    const std::optional<int64_t> pid = pidValue ? pidValue->asInteger() : std::nullopt;
    ASSERT_TRUE(pid);

    // One second short of the limit the server must still be running; the next step makes it
    // exactly 900 s, which already counts as idle long enough.
    clock.advance(899s);
    EXPECT_TRUE(pool->isWarm(key())) << "idle for 899 s";
    // Signal 0 delivers nothing and just checks that the process exists.
    EXPECT_EQ(::kill(pid_t(*pid), 0), 0);
    clock.advance(1s);
    // Checked without pumping the loop: the sweep queue runs its work at once, so the sweep is
    // over when advance returns.
    EXPECT_FALSE(pool->isWarm(key()));
    EXPECT_TRUE(log.contains("codex: closing a server for " + home + " \u2014 idle"));
    // The process goes in its own time, so this is polled. An exited child still answers signal 0
    // until it is reaped, so the check covers the reaping as well.
    EXPECT_TRUE(tamb::testing::runUntil([&] { return ::kill(pid_t(*pid), 0) != 0; })) << "the server's process ended";
}

TEST_F(CodexProviderTest, RunningTurnTakesNewSettingsAndOneShotsCollectTheirReply)
{
    // One script serves the chat's turn and then a one-shot on the same server. The one-shot has
    // its own ids, E1 and O1, so its reply can't be mistaken for part of the chat's turn U1.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer, R"({"expect":{"method":"turn/settings/update"}})",
              R"({"send":{"id":"$id","result":{"status":"applied"}}})", R"({"expect":{"method":"turn/settings/update"}})",
              R"({"send":{"id":"$id","result":{"status":"queued"}}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})",
              R"({"expect":{"method":"thread/start"}})", R"({"send":{"id":"$id","result":{"thread":{"id":"E1"}}}})",
              R"({"expect":{"method":"turn/start"}})", R"({"send":{"id":"$id","result":{"turn":{"id":"O1"}}}})",
              R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"E1","turnId":"O1","delta":"  A title \n"}}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"E1","turn":{"id":"O1"}}}})", R"({"hang":true})"});
    // Plan mode together with a named model makes the turn carry a collaboration mode, which is
    // checked further down.
    CodexProvider chat = provider(AssistantPermissionMode::Plan);
    AssistantRequest asked = request("plan it");
    asked.model = "gpt-x";
    asked.effort = "high";
    auto received = consume(chat.stream(asked));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->first<assistant_event::LiveTurn>() != nullptr; }));

    std::vector<LiveRetune> outcomes;
    chat.setModel("chat-1", "gpt-y", [&](LiveRetune change) { outcomes.push_back(change); });
    // Waiting after each call keeps the outcomes in the order of the calls, so they can be
    // compared as one list.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcomes.size() == 1; }));
    chat.setEffort("chat-1", "low", false, [&](LiveRetune change) { outcomes.push_back(change); });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcomes.size() == 2; }));
    // With no effort given there is nothing to change, yet the callback is still called.
    chat.setEffort("chat-1", std::nullopt, false, [&](LiveRetune change) { outcomes.push_back(change); });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcomes.size() == 3; }));
    // The server's "applied" is reported as applied, while "queued" counts as unconfirmed because
    // the running turn may not use it.
    EXPECT_EQ(outcomes, (std::vector<LiveRetune>{LiveChange::applied(), LiveChange::unconfirmed(), LiveChange::unconfirmed()}));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));

    const auto updates = stdinLines("turn/settings/update");
    ASSERT_EQ(updates.size(), 2u) << "an empty update sends nothing";
    // The update names the running turn and just the setting that changed; the effort is not
    // repeated.
    EXPECT_EQ(updates[0].find("params")->serialize(), R"({"model":"gpt-y","threadId":"T1","turnId":"U1"})");
    // Copied and not bound by reference, because the vector that stdinLines returns is gone at the
    // end of the statement.
    const JSONValue turn = *stdinLines("turn/start")[0].find("params");
    EXPECT_EQ(turn.find("collaborationMode")->serialize(), R"({"mode":"plan","settings":{"model":"gpt-x","reasoning_effort":"high"}})");
    EXPECT_EQ(turn.string("model"), "gpt-x");

    // After the turn: settings have nothing to change.
    outcomes.clear();
    chat.setModel("chat-1", "gpt-z", [&](LiveRetune change) { outcomes.push_back(change); });
    ASSERT_TRUE(tamb::testing::runUntil([&] { return outcomes.size() == 1; }));
    // With no live turn the change can't be confirmed, but the caller still gets exactly one
    // answer.
    EXPECT_EQ(outcomes[0], LiveChange::unconfirmed());

    auto server = pool->live("chat-1");
    ASSERT_TRUE(server);
    std::optional<std::string> reply;
    // The one-shot calls return their result directly, so they block and run on their own thread.
    // The join then blocks the main loop, so the reply has to be collected without any help from
    // it.
    std::thread oneShot([&] {
        auto thread = CodexProvider::startEphemeralThread(*server->first, std::nullopt);
        if (thread)
            reply = CodexProvider::runOneShotTurn(*server->first, *thread, "title?", std::nullopt, "high");
    });
    oneShot.join();
    // The delta was "  A title \n"; the spaces and line break around the reply are trimmed, while
    // the space inside stays.
    EXPECT_EQ(reply, "A title");
    const auto threads = stdinLines("thread/start");
    ASSERT_EQ(threads.size(), 2u);
    // The one-shot's thread is ephemeral, read-only and asks for no approval. It also leaves out
    // developer instructions and a working folder.
    EXPECT_EQ(threads[1].find("params")->serialize(), R"({"approvalPolicy":"never","ephemeral":true,"sandbox":"read-only"})");
    // Index 0 is the chat's own turn, so the one-shot's is the second.
    const JSONValue shot = *stdinLines("turn/start").at(1).find("params");
    EXPECT_FALSE(shot.find("model"));
    EXPECT_FALSE(shot.find("effort")) << "an effort goes only with a model";
}

// The application's agent tools reach the thread: their definitions when a
// thread starts (never on resume or fork), and a call runs them in-process,
// its event entering the turn before the server gets the answer.
TEST_F(CodexProviderTest, NewThreadsGetTheAgentToolsAndTheSystemTextAndToolCallsRunThem)
{
    JSONValue tool = JSONValue::object();
    tool["name"] = "suggest_task";
    tool["type"] = "function";
    std::vector<std::string> calls;
    // The handler is installed globally and writes to the local calls vector by reference, so it
    // must be taken out before the test ends.
    installCodexAgentTools({{tool}, [&calls](const std::string &name, const JSONValue &arguments) {
                                calls.push_back(name + " " + arguments.serialize());
                                AssistantTaskSuggestion suggestion;
                                suggestion.id = "task_01020304";
                                suggestion.title = "Add tests";
                                return CodexToolRun{"Suggested task task_01020304 is showing.", false,
                                                    assistant_event::TaskSuggested{suggestion}};
                            }});
    // The ids are a string and then a number, and the expects need both echoed as they came. The
    // second call sends its arguments as a string where an object belongs. The turn can't complete
    // before both calls are answered.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"id":"call-1","method":"item/tool/call","params":{"threadId":"T1","turnId":"U1","tool":"suggest_task","arguments":{"title":"Add tests"}}}})",
              R"({"expect":{"id":"call-1"}})",
              R"({"send":{"id":77,"method":"item/tool/call","params":{"threadId":"T1","turnId":"U1","tool":"suggest_task","arguments":"junk"}}})",
              R"({"expect":{"id":77}})",
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    AssistantRequest asked = request("go");
    asked.system = "You are working in Tamb.";
    auto received = consume(chat.stream(asked));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    // Removed once the stream has ended and no further call can come from this turn; left in
    // place, the tools would show up in threads started by later tests.
    installCodexAgentTools({});
    EXPECT_FALSE(received->failure);

    const JSONValue params = *stdinLines("thread/start").at(0).find("params");
    EXPECT_EQ(params.find("dynamicTools")->serialize(), R"([{"name":"suggest_task","type":"function"}])");
    EXPECT_EQ(params.string("developerInstructions"), "You are working in Tamb.");
    // The "junk" arguments reach the handler as an empty object, so a tool can look up fields
    // without checking the type first.
    EXPECT_EQ(calls, (std::vector<std::string>{R"(suggest_task {"title":"Add tests"})", "suggest_task {}"}));
    ASSERT_TRUE(received->first<assistant_event::TaskSuggested>());
    EXPECT_EQ(received->first<assistant_event::TaskSuggested>()->suggestion.id, "task_01020304");

    std::ifstream log(home + "/stdin.log");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The tool's text comes back as the single content item, under the same string id the server
    // used.
    EXPECT_NE(all.find(R"({"id":"call-1","result":{"contentItems":[{"text":"Suggested task task_01020304 is showing.","type":"inputText"}],"success":true}})"),
              std::string::npos)
        << all;
}

// A thread in a folder the user has not trusted starts with that folder
// (and the folders above it) untrusted for codex as well: its project
// layer (.codex/config.toml with its MCP servers and hooks) stays off
// even where codex's own record trusts it. Trusted, the thread starts as
// the user configured codex. What the stand-in server received is read.
class CodexThreadByFolderTrust : public CodexProviderTest, public ::testing::WithParamInterface<bool> {
protected:
    // The policy is set through a static function and would carry over into the next test, so it
    // is reset even if an assertion ended this one early.
    void TearDown() override
    {
        AgentFolderTrust::setPolicy(nullptr);
        CodexProviderTest::TearDown();
    }
};

TEST_P(CodexThreadByFolderTrust, LeavesTheFoldersOwnConfigurationOffUntilTrusted)
{
    const bool trusted = GetParam();
    // Answers the same for whichever folder is asked about, so the parent folders are untrusted
    // too in the untrusted run.
    AgentFolderTrust::setPolicy([trusted](const std::string &) { return trusted; });
    const std::string folder = home + "/cloned";
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    // Built directly because the fixture's helper passes no working folder, and trust is decided
    // by that folder.
    CodexProvider chat(folder, AssistantPermissionMode::Manual, AssistantCredential::defaultLogin(), pool.get());
    auto received = consume(chat.stream(request("go")));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    const JSONValue params = *stdinLines("thread/start").at(0).find("params");
    EXPECT_EQ(params.string("cwd"), folder);
    const JSONValue *config = params.find("config");
    if (trusted) {
        // In a trusted folder the key is absent altogether, so nothing overrides what the user's
        // own configuration says.
        EXPECT_FALSE(config) << params.serialize();
        return;
    }
    ASSERT_TRUE(config) << params.serialize();
    const JSONValue *projects = config->find("projects");
    ASSERT_TRUE(projects);
    // Checks the folder, its parent and the root. For a home of /tmp/x these are /tmp/x/cloned,
    // /tmp/x and /; a parent left out could still let its own project layer in.
    for (const std::string &at : {folder, home, std::string("/")}) {
        const JSONValue *project = projects->find(at);
        ASSERT_TRUE(project) << at << " " << config->serialize();
        EXPECT_EQ(project->string("trust_level"), "untrusted") << at;
    }
}

// Runs the test once per answer and names the runs, so a failure says which case broke.
INSTANTIATE_TEST_SUITE_P(Trust, CodexThreadByFolderTrust, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trusted" : "NotTrusted"; });

TEST_F(CodexProviderTest, ResumedAndForkedThreadsCarryNoToolsOrSystemText)
{
    // One empty definition is enough to show up as dynamicTools if it leaked into the request. The
    // handler can stay empty because the script makes no tool call.
    installCodexAgentTools({{JSONValue::object()}, {}});
    scenario({R"({"expect":{"method":"thread/fork"}})", kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    AssistantRequest asked = request("go");
    asked.system = "system";
    // Makes the provider send thread/fork in place of thread/start: T0 is the thread copied from,
    // and T1 in the answer is the new one the turn runs on.
    asked.forkFrom = "T0";
    auto received = consume(chat.stream(asked));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    installCodexAgentTools({});
    const JSONValue params = *stdinLines("thread/fork").at(0).find("params");
    EXPECT_FALSE(params.find("dynamicTools"));
    EXPECT_FALSE(params.find("developerInstructions"));
    EXPECT_FALSE(params.find("lastTurnId")) << "no fork cut, no last turn";
    EXPECT_EQ(params.string("threadId"), "T0");
}

// Images go as stored files; an account that runs codex through a runner
// command cannot read our files, so its images are held back with a notice.
TEST_F(CodexProviderTest, ImagesGoAsStoredFilesOrAreHeldBackWithANotice)
{
    const std::string png = "iVBORw0KGgo="; // the PNG signature
    // Sent and notSent add up to the number of images in a row, so an image that can't go is
    // counted and never dropped silently.
    struct Row {
        const char *name;
        std::string runner;
        std::vector<std::string> images;
        int sent;
        int notSent;
    };
    // A runner of blanks counts as no runner, so its images go. A runner holds back the whole set,
    // whereas undecodable or empty data holds back just that image: "%%%" beside a good one gives
    // 1 sent and 1 not.
    const std::vector<Row> rows = {
        {"none", "", {}, 0, 0},
        {"local", "", {png, png}, 2, 0},
        {"blank runner", " \n\t", {png, png, png}, 3, 0},
        {"runner", "ssh box", {png, png, png}, 0, 3},
        {"not base64", "", {"%%%", png}, 1, 1},
        {"empty", "", {""}, 0, 1},
    };
    const std::string store = tamb::testing::makeTemporaryFolder("codex-images");
    const AssistantImageStore images(store);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The text piece is there in every row and must not appear among the image inputs, which
        // is why the row without images expects none.
        std::vector<UserContentPiece> pieces = {UserContentPiece::textPiece("look")};
        for (const std::string &data : row.images)
            pieces.push_back(UserContentPiece::imagePiece("image/png", data));
        const CodexProvider::ImageInputs inputs = CodexProvider::imageInputs(pieces, row.runner, images);
        EXPECT_EQ(int(inputs.inputs.size()), row.sent);
        EXPECT_EQ(inputs.notSent, row.notSent);
        for (const JSONValue &input : inputs.inputs) {
            EXPECT_EQ(input.string("type"), "localImage");
            const std::string path = input.string("path").value_or("");
            // Searching backwards from position 0 can match only at the start, so this tests for
            // the store folder as a prefix. A missing path becomes an empty string and fails here.
            EXPECT_EQ(path.rfind(store + "/", 0), 0u) << path;
            // The server opens the path itself, so the file must already be written when the input
            // is handed over.
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
    }
    EXPECT_EQ(CodexProvider::imagesNotSentNotice(1),
              "The image wasn't sent: this account runs Codex through a command, and an image goes over as a path to a file on this computer.");
    EXPECT_EQ(CodexProvider::imagesNotSentNotice(2).rfind("2 images weren't sent: this account runs Codex through a command", 0), 0u);

    // Through a turn: the notice comes before the turn's own events, and
    // the turn carries only the text.
    scenario({kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
              R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})", R"({"hang":true})"});
    CodexProvider chat = provider();
    AssistantRequest asked = request("see these");
    asked.runner.command = "sh -c 'exec \"$0\" \"$@\"' codex";
    asked.messages.back().content.push_back(ContentBlock::image("image/png", png));
    asked.messages.back().content.push_back(ContentBlock::image("image/png", png));
    auto received = consume(chat.stream(asked));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
    ASSERT_FALSE(received->failure) << received->failure->message;
    ASSERT_TRUE(received->first<assistant_event::Notice>());
    // Both images were held back, so the notice uses the plural wording with a count of 2.
    EXPECT_EQ(received->first<assistant_event::Notice>()->text, CodexProvider::imagesNotSentNotice(2));
    EXPECT_EQ(stdinLines("turn/start").at(0).find("params")->find("input")->serialize(), R"([{"text":"see these","type":"text"}])");
    // Both start at 0, so a stream without a ForkPoint fails the strict comparison below instead
    // of passing by accident.
    std::size_t notice = 0, forkPoint = 0;
    for (std::size_t i = 0; i < received->events.size(); ++i) {
        if (std::holds_alternative<assistant_event::Notice>(received->events[i]))
            notice = i;
        if (std::holds_alternative<assistant_event::ForkPoint>(received->events[i]))
            forkPoint = i;
    }
    EXPECT_LT(notice, forkPoint);
}

// How a turn ends tells the account's limits: a turn that went through
// clears the account's blocked limits; one that hit a usage limit reads
// the limits from the server before the chat sees the final event.
TEST_F(CodexProviderTest, TurnEndingsClearOrReadTheAccountsLimits)
{
    // The turn is JSON spliced into the turn/completed line; cleared lists the accounts reported
    // as free again, and reads counts the requests for the limits.
    struct Row {
        const char *name;
        std::string turn;
        std::vector<std::string> cleared;
        std::size_t reads;
    };
    // The server marks all three failures the same way, so the message text tells a limit from
    // another fault, whatever its case. An unrelated failure neither clears nor reads: it says
    // nothing about the account's limits.
    const std::vector<Row> rows = {
        {"went through", R"({"id":"U1"})", {"cx"}, 0},
        {"usage limit", R"({"id":"U1","status":"failed","error":{"message":"You've hit your usage limit. Try again later."}})", {}, 1},
        {"rate limit in capitals", R"({"id":"U1","status":"failed","error":{"message":"RATE LIMIT reached"}})", {}, 1},
        {"other failure", R"({"id":"U1","status":"failed","error":{"message":"the model crashed"}})", {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh pool per row, so that sessions and logged requests of one row don't count in the
        // next.
        TearDown();
        SetUp();
        std::vector<std::string> cleared;
        CodexServerPool::AccountEventTargets targets;
        targets.clearBlocked = [&cleared](std::string accountID) { cleared.push_back(accountID); };
        // Set before the turn starts, since the targets have to be in place when its end is
        // handled.
        pool->setAccountEventTargets(targets);
        // The limits answer stands ready outside the order of the other steps, as half of the rows
        // never ask for it.
        scenario({R"({"answer":{"method":"account/rateLimits/read","result":{}}})", kThreadStart, kThreadAnswer, kTurnStart, kTurnAnswer,
                  R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":)" + row.turn + "}}}", R"({"hang":true})"});
        CodexProvider chat = provider();
        AssistantRequest asked = request("go");
        // This id is what the clearBlocked target receives when the turn goes through.
        asked.accountID = "cx";
        auto received = consume(chat.stream(asked));
        ASSERT_TRUE(tamb::testing::runUntil([&] { return received->ended; }));
        // A turn the server reports as failed still ends the stream normally; a stream error is
        // for a broken exchange, as in the failure table above.
        EXPECT_FALSE(received->failure);
        EXPECT_EQ(cleared, row.cleared);
        // Counted without waiting: the read has to be on the wire before the stream ends, or this
        // would find 0.
        EXPECT_EQ(stdinLines("account/rateLimits/read").size(), row.reads);
    }
}

TEST(CodexProviderPolicy, ModesGiveTheirPolicies)
{
    using Sandbox = CodexProvider::Sandbox;
    struct Row {
        AssistantPermissionMode mode;
        CodexProvider::Policy policy;
    };
    // Manual and Plan give the same policy; what sets Plan apart is the collaboration mode sent
    // with the turn. Auto has the same sandbox as AcceptEdits but another reviewer.
    const Row rows[] = {
        {AssistantPermissionMode::Manual, {"on-request", "user", Sandbox::ReadOnly}},
        {AssistantPermissionMode::AcceptEdits, {"on-request", "user", Sandbox::WorkspaceWrite}},
        {AssistantPermissionMode::Plan, {"on-request", "user", Sandbox::ReadOnly}},
        {AssistantPermissionMode::Auto, {"on-request", "auto_review", Sandbox::WorkspaceWrite}},
        {AssistantPermissionMode::BypassPermissions, {"never", "user", Sandbox::DangerFullAccess}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CodexProvider::policy(row.mode), row.policy);
    // Thread parameters spell the sandbox with hyphens, while a turn's sandbox policy below uses
    // camel case, so the two can't share one name table.
    EXPECT_EQ(CodexProvider::threadPolicyParams(CodexProvider::policy(AssistantPermissionMode::BypassPermissions)).serialize(),
              R"({"approvalPolicy":"never","approvalsReviewer":"user","sandbox":"danger-full-access"})");
    // With no extra roots the key is left out rather than sent as an empty list.
    EXPECT_EQ(CodexProvider::sandboxPolicy({}, Sandbox::WorkspaceWrite).serialize(), R"({"networkAccess":true,"type":"workspaceWrite"})");
    EXPECT_EQ(CodexProvider::sandboxPolicy({"/w"}, Sandbox::WorkspaceWrite).serialize(),
              R"({"networkAccess":true,"type":"workspaceWrite","writableRoots":["/w"]})");
    // Full access drops the roots it is given, since there is nothing left for them to widen.
    EXPECT_EQ(CodexProvider::sandboxPolicy({"/w"}, Sandbox::DangerFullAccess).serialize(), R"({"type":"dangerFullAccess"})");

    AssistantRequest request;
    request.runner.command = "  ssh box  \n";
    // The command is trimmed before it becomes part of the key, so the same runner typed with
    // stray blanks still shares one server; blanks alone give the key of a local server.
    EXPECT_EQ(CodexProvider::serverKey(request).runnerKey, "ssh box");
    request.runner.command = " \n";
    EXPECT_EQ(CodexProvider::serverKey(request).runnerKey, "local");

    // A collaboration mode needs a model inside its settings, so without one there is none at all,
    // even in Plan mode. An empty name counts the same as a missing one.
    EXPECT_FALSE(CodexProvider::collaborationMode(AssistantPermissionMode::Plan, std::string(), "high"));
    EXPECT_FALSE(CodexProvider::collaborationMode(AssistantPermissionMode::Plan, std::nullopt, "high"));
    // Modes other than Plan are not named to the server: Auto goes out as "default". The empty
    // effort is left out instead of being sent as an empty string.
    EXPECT_EQ(CodexProvider::collaborationMode(AssistantPermissionMode::Auto, std::string("m"), std::string())->serialize(),
              R"({"mode":"default","settings":{"model":"m"}})");
}

} // namespace
} // namespace tamb
