// The hand-over of Codex servers across a restart, without the keeper: a
// stand-in app-server started here plays the held process, with the output
// the keeper would have buffered, so that each step of the adoption can be
// checked on its own.

#include "assistant/codex/CodexHandover.h"
#include "assistant/codex/CodexTurnState.h"

#include <gtest/gtest.h>

#include <csignal>

#include "agents/ChildProcesses.h"
#include "agents/FileHandle.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using namespace codex_testing;

constexpr const char *kRestarted = "Tamb restarted while this turn was running.";

// Of several registrations for one home the later time wins, so tests raise at to make one newer.
// The generation is the previous instance's; the adopting connection counts on from it.
CodexHandoverMeta metaFor(const std::string &home, long long generation = 1, double at = 100)
{
    return CodexHandoverMeta{home, "local", "-", generation, at};
}

// A stand-in server that plays a process the previous instance left with
// the keeper; reaped when the test ends.
class HeldServer {
public:
    HeldServer(const std::string &home, std::string buffered, const std::vector<std::string> &roles = {"stdin", "stdout", "stderr"},
               const CodexHandoverMeta &meta = {})
    {
        SpawnRequest request;
        request.executable = tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex";
        request.arguments = {"app-server"};
        request.environment = currentEnvironment();
        request.environment["CODEX_HOME"] = home;
        request.stdinMode = request.stdoutMode = request.stderrMode = SpawnRequest::Stdio::Pipe;
        auto spawned = spawnProcess(request);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
        // A constructor cannot use ASSERT, so the failure is only recorded and the object stays
        // without a process; the destructor checks for that.
        if (!spawned)
            return;
        m_process = std::move(*spawned);
        // The pid makes the key unique, so two servers for the same home can be told apart.
        child.key = "codex:" + home + "|local#" + std::to_string(m_process.pid());
        child.pid = m_process.pid();
        // A pid can be used again by another process, so the start time goes with it. It is 0 when
        // it cannot be read.
        child.start = ChildProcesses::startTime(child.pid).value_or(0);
        child.meta = meta.encoded();
        // A pipe whose role is left out is never taken from m_process, so the process runs as
        // usual and only the offer lacks that handle.
        const auto has = [&](const char *role) { return std::find(roles.begin(), roles.end(), role) != roles.end(); };
        if (has("stdin"))
            child.handles["stdin"] = FileHandle::adopt(m_process.takeStdin());
        if (has("stdout"))
            child.handles["stdout"] = FileHandle::adopt(m_process.takeStdout());
        if (has("stderr"))
            child.handles["stderr"] = FileHandle::adopt(m_process.takeStderr());
        // With nothing buffered there is no "stdout" entry at all, rather than an empty one.
        if (!buffered.empty())
            child.buffered["stdout"] = std::move(buffered);
    }
    ~HeldServer()
    {
        if (m_process.pid() <= 0)
            return;
        ::kill(m_process.pid(), SIGKILL);
        (void)waitForExitBlocking(m_process.pid(), std::chrono::seconds(5));
    }

    AdoptedChild child;

private:
    SpawnedProcess m_process;
};

// Puts a newline after each line, the last one included. A test that wants the buffer to break off
// in the middle of a line appends the fragment to the result itself.
std::string lines(const std::vector<std::string> &each)
{
    std::string out;
    for (const std::string &line : each)
        out += line + "\n";
    return out;
}

class CodexHandoverTest : public ::testing::Test {
protected:
    void SetUp() override { home = tamb::testing::makeTemporaryFolder("codex-held"); }
    // Held servers are locals of the test body, so their processes are already gone when the
    // connections are closed here. An adoption that failed leaves a null entry, which is skipped.
    void TearDown() override
    {
        for (const auto &connection : adopted)
            if (connection)
                connection->close();
    }
    // Adopts under the fixture's home and the runner "local", whatever previous says, and
    // remembers the result so that TearDown closes it even if the test stops early at a failed
    // ASSERT.
    std::shared_ptr<CodexConnection> adopt(HeldServer &held, const CodexHandoverMeta &previous)
    {
        auto connection = CodexConnection::adopt(held.child, home, "local", previous, clock);
        adopted.push_back(connection);
        return connection;
    }

    std::string home;
    ManualClock clock;
    std::vector<std::shared_ptr<CodexConnection>> adopted;
};

TEST(CodexHandoverMetaTest, ReadsBackWhatItWroteAndRefusesWhatItCannotTrust)
{
    const CodexHandoverMeta full{"/h", "local", "t0000abcd", 4, 100.5};
    EXPECT_EQ(CodexHandoverMeta::decode(full.encoded()), full);
    struct Row {
        const char *text;
        std::optional<CodexHandoverMeta> meta;
    };
    // The version, the runner and the generation must be present with the right type: "4" as a
    // string is refused, not converted. The other members may be missing or empty: an empty store
    // reads as no store, a missing cred as "" and a missing at as 0.
    const std::vector<Row> rows = {
        {R"({"v":1,"store":"/h","runner":"local","cred":"t0000abcd","gen":4,"at":100.5})", full},
        {R"({"v":1,"store":"","runner":"r","gen":2})", CodexHandoverMeta{std::nullopt, "r", "", 2, 0}},
        {R"({"v":2,"store":"/h","runner":"local","gen":4})", std::nullopt},
        {R"({"v":1,"store":"/h","runner":"local"})", std::nullopt},
        {R"({"v":1,"store":"/h","runner":"local","gen":"4"})", std::nullopt},
        {R"({"v":1,"store":"/h","runner":5,"gen":4})", std::nullopt},
        {R"(["v",1])", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Row &row : rows) {
        // Names the row in a failure, as the comparison alone would not show which text was
        // decoded.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CodexHandoverMeta::decode(row.text), row.meta);
    }
}

TEST(CodexHandoverChoiceTest, KeepsTheNewestServerOfEachHomeAndRunner)
{
    ManualClock clock;
    CodexServerPool pool(clock);
    CodexHandover claimant(pool, {}, clock);
    AssistantLogLines log;
    CodexHandoverMeta trimmedRunner = metaFor("/h", 1, 200);
    // The blanks are trimmed before runners are compared, so this registration competes with A and
    // B instead of counting as a runner of its own.
    trimmedRunner.runnerKey = " local \n";
    // A, B and E are all for /h on the local runner. B at 200 beats A at 100, and E, also at 200,
    // does not displace B because it comes later with the same time. C is alone for /g and is kept
    // although it is the oldest.
    const std::vector<SupervisorOffer> offers = {
        {"codex:A", metaFor("/h", 1, 100).encoded()}, {"codex:B", metaFor("/h", 1, 200).encoded()},
        {"codex:C", metaFor("/g", 3, 50).encoded()},  {"codex:D", R"({"v":2})"},
        {"codex:E", trimmedRunner.encoded()},
    };
    const auto chosen = claimant.choose(offers);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].key, "codex:B");
    EXPECT_EQ(chosen[1].key, "codex:C");
    // The whole log is compared, so the order of the lines and the absence of further ones are
    // part of the test.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "codex: leaving a superseded registration (codex:A) to the helper",
                               "codex: ignoring a held server with an unreadable meta (codex:D)",
                               "codex: leaving a superseded registration (codex:E) to the helper",
                           }));
    // A child that was not chosen is refused without a word.
    AdoptedChild stranger;
    stranger.key = "codex:Z";
    EXPECT_FALSE(claimant.adopt(stranger));
    claimant.finishClaiming();
}

TEST_F(CodexHandoverTest, HeldOutputIsParkedUntilItsChatTakesItBack)
{
    // The script runs in step with the test: it sends the end of the cut line at once, answers
    // model/list, and reports the turn as completed only after it has read the answer to request
    // 7.
    writeScenario(home, {
        // The rest of the line the keeper's buffer ended in.
        R"({"raw":"lta\":\"lo\"}}\n"})",
        R"({"expect":{"method":"model/list"}})", R"({"send":{"id":"$id","result":{}}})",
        R"({"expect":{"id":7}})",
        R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})",
        R"({"hang":true})",
    });
    // The delta "Hel" and request 7 name T1 and are parked, which makes the 2 messages in the log.
    // The rate limit news belongs to no thread and is queued separately. The result for 1000003
    // answers nothing asked by this connection, and "garbage" is the unreadable line of 7 bytes.
    // The last line breaks off inside the word "delta".
    HeldServer held(home, lines({
                              R"({"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"Hel"}})",
                              R"({"id":7,"method":"item/commandExecution/requestApproval","params":{"threadId":"T1"}})",
                              R"({"method":"account/rateLimits/updated","params":{"rateLimits":{}}})",
                              R"({"id":1000003,"result":{}})",
                              R"({"id":9,"method":"item/tool/call","params":{}})",
                              "garbage",
                          }) + R"({"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","de)");
    AssistantLogLines log;
    auto connection = adopt(held, metaFor(home, 4));
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isAdopted());
    // Adoption adds one to the previous generation, 4 here. Request ids start from the generation,
    // as 5000001 below shows, so a late answer to the earlier instance cannot be taken for one to
    // this connection.
    EXPECT_EQ(connection->meta().generation, 5);
    EXPECT_EQ(connection->holdKey(), held.child.key);
    EXPECT_TRUE(log.contains("codex: unparseable handover line (7 bytes)"));
    EXPECT_TRUE(log.contains("codex: held 2 message(s) across 1 thread(s) from the handover"));
    EXPECT_TRUE(connection->isAwaiting("7")) << "a parked request still waits for its chat";

    // The half line completes live and joins the parked messages.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return connection->parkedCount("T1") == 3; }));
    // A find at position 0 tests for a prefix. Had the fragment and its rest been read as two
    // separate lines, each would have failed to parse and been logged this way.
    for (const std::string &line : log.lines())
        EXPECT_NE(line.rfind("codex: unparseable line", 0), 0u) << line;

    // Queued account news goes to the listener once it is there.
    EXPECT_EQ(connection->pendingAccountEventCount(), 1u);
    std::vector<std::string> heard;
    // The queued event is delivered within this call, which is why heard can be checked directly
    // afterwards without waiting.
    connection->listenForAccountEvents([&](const std::string &method, const JSONValue &) { heard.push_back(method); });
    EXPECT_EQ(heard, std::vector<std::string>{"account/rateLimits/updated"});
    EXPECT_EQ(connection->pendingAccountEventCount(), 0u);

    // Handing back moves the parked messages into a stream for the chat; the thread is then no
    // longer held, so a second call gets nothing.
    auto stream = connection->handBack("T1");
    ASSERT_TRUE(stream);
    EXPECT_FALSE(connection->handBack("T1")) << "a thread is handed back once";
    EXPECT_TRUE(log.contains("codex: handing back thread T1 with 3 held message(s)"));
    std::vector<std::string> seen;
    // Messages come out in the order they arrived, with the one completed live at the end. The
    // approval request has no delta, so its entry ends with the colon.
    for (int i = 0; i < 3; ++i) {
        auto message = stream->next(15s);
        ASSERT_TRUE(message);
        seen.push_back(message->string("method").value_or("?") + ":" + message->find("params")->string("delta").value_or(""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"item/agentMessage/delta:Hel", "item/commandExecution/requestApproval:",
                                              "item/agentMessage/delta:lo"}));

    // The first request of generation 5, and the held approval answered.
    ASSERT_TRUE(connection->request("model/list", JSONValue::object(), 30).get().succeeded());
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":5000001,"method":"model/list","params":{}})")));
    JSONValue decision = JSONValue::object();
    decision["decision"] = "accept";
    // This has to come before the wait for turn/completed, as the script holds that message back
    // until it has read an answer with id 7.
    connection->respond(JSONValue(int64_t(7)), decision);
    EXPECT_FALSE(connection->isAwaiting("7"));
    // A request the instance before read (so nothing of it was held) still
    // waits for the card it handed down, until it is answered here.
    EXPECT_TRUE(connection->isAwaiting("201"));
    connection->respond(JSONValue(int64_t(201)), decision);
    EXPECT_FALSE(connection->isAwaiting("201"));
    // The handover line that could not be read is said to the chat that
    // took the thread back.
    auto dropped = stream->next(15s);
    ASSERT_TRUE(dropped);
    // Comparing the serialized text checks every member of the notice. It comes after the three
    // held messages and before the end of the turn.
    EXPECT_EQ(dropped->serialize(), codexDroppedOutputMessage(DroppedOutputNotice::Reason::Undecodable).serialize());
    auto completed = stream->next(15s);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->string("method"), "turn/completed");
    stream->cancel();
}

TEST_F(CodexHandoverTest, HeldThreadsNobodyResumesAreReleasedAndTheirRequestsDeclined)
{
    writeScenario(home, {R"({"hang":true})"});
    // Each thread meets a different end: T4 is released by its chat, T3 is handed back, and T2 is
    // left until the window closes.
    HeldServer held(home, lines({
                              R"({"id":8,"method":"item/commandExecution/requestApproval","params":{"threadId":"T2"}})",
                              R"({"method":"item/agentMessage/delta","params":{"threadId":"T3","delta":"x"}})",
                              R"({"id":10,"method":"item/tool/requestUserInput","params":{"threadId":"T4"}})",
                          }));
    AssistantLogLines log;
    auto connection = adopt(held, metaFor(home));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->meta().generation, 2);

    // A chat with nothing in flight gives its thread up at once.
    connection->releaseHeld("T4");
    // The server gets an error as the answer to its open request; without one it would go on
    // waiting for a user who no longer sees the question.
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":10,"error":{"code":-32601,"message":"Tamb restarted while this turn was running."}})")));
    EXPECT_FALSE(connection->handBack("T4"));

    auto taken = connection->handBack("T3");
    ASSERT_TRUE(taken);
    // At 29 seconds T2 is still parked, and at 31 it is released. T3 has been handed back by then,
    // so the log speaks of 1 thread.
    clock.advance(29s);
    EXPECT_EQ(connection->parkedCount("T2"), 1u);
    clock.advance(2s);
    ASSERT_TRUE(log.waitFor("codex: no chat claimed 1 held thread(s) — releasing them"));
    const std::string declining = std::string("codex: declining 1 unanswered request(s) — ") + kRestarted;
    // T2's requests are declined as its release finishes, after the line above.
    EXPECT_TRUE(tamb::testing::runUntil([&] { return log.count(declining) >= 2; }));
    EXPECT_EQ(log.count(declining), 2) << "thread T4, then T2";
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":8,"error":{"code":-32601,"message":"Tamb restarted while this turn was running."}})")));
    EXPECT_FALSE(connection->handBack("T2")) << "the window has closed";
    // T9 was never held, and gets the same empty result as a thread whose time has run out.
    EXPECT_FALSE(connection->handBack("T9"));
    taken->cancel();
}

TEST_F(CodexHandoverTest, AnAdoptedServerEndsWithItsOutputAndNeedsAllThreeStreams)
{
    {
        // Without stderr the adoption is refused. The braces end this process before the scenario
        // for the next server is written.
        HeldServer partial(home, "", {"stdin", "stdout"});
        EXPECT_FALSE(CodexConnection::adopt(partial.child, home, "local", metaFor(home), clock));
    }
    writeScenario(home, {R"({"expect":{"method":"model/list"}})", R"({"exit":0})"});
    HeldServer held(home, "");
    AssistantLogLines log;
    auto connection = adopt(held, metaFor(home));
    ASSERT_TRUE(connection);
    // This returns because the end of the output fails the pending request. The reason given is
    // the closed streams, with no exit status.
    auto answer = connection->request("model/list", JSONValue::object(), 30).get();
    ASSERT_FALSE(answer.succeeded());
    EXPECT_EQ(answer.error->message, "codex app-server exited (it closed its streams)");
    EXPECT_TRUE(connection->hasExited());
    EXPECT_TRUE(log.contains("codex app-server exited (it closed its streams), 1 requests pending"));
}

TEST_F(CodexHandoverTest, TheClaimantHandsItsServersToThePoolWhichResumesHeldTurns)
{
    writeScenario(home, {R"({"hang":true})"});
    const std::string otherHome = tamb::testing::makeTemporaryFolder("codex-held-other");
    writeScenario(otherHome, {R"({"hang":true})"});
    ImmediateQueue sweeps;
    CodexServerPool pool(clock, &sweeps);
    // The function maps a server's home to an account id. Only the fixture's home has one, so the
    // "cx" found in the pool later must have come through here.
    CodexHandover claimant(pool, [&](const std::optional<std::string> &dir) { return dir == home ? "cx" : ""; }, clock);
    HeldServer mine(home, lines({R"({"method":"item/agentMessage/delta","params":{"threadId":"T1","delta":"x"}})"}), {"stdin", "stdout", "stderr"},
                    metaFor(home));
    HeldServer lossy(otherHome, "", {"stdin", "stdout", "stderr"}, metaFor(otherHome));
    // The offers passed to choose carry only a key and a meta, so this server is still chosen
    // there. The flag is seen when the child itself arrives, and adopt then turns it down.
    lossy.child.lossy = true;
    AssistantLogLines log;
    // choose has to run first, since adopt refuses a child whose key it did not pick.
    ASSERT_EQ(claimant.choose({{mine.child.key, mine.child.meta}, {lossy.child.key, lossy.child.meta}}).size(), 2u);
    EXPECT_TRUE(claimant.adopt(mine.child));
    EXPECT_FALSE(claimant.adopt(lossy.child));
    EXPECT_TRUE(log.contains("codex: declining " + lossy.child.key + " (lossy buffer) — it'll respawn cold"));
    // Passes the adopted servers on to the pool. The lookups below wait for awaitAdoption, so that
    // they do not run before the servers are registered.
    claimant.finishClaiming();
    EXPECT_TRUE(log.contains("codex: claimed 1 server(s) from the previous app session"));
    pool.awaitAdoption();
    const CodexServerPool::Key key{home, "local"};
    EXPECT_TRUE(pool.isWarm(key));
    EXPECT_EQ(pool.accountID(key), "cx");
    EXPECT_TRUE(pool.isSweeping());

    // A runner that is only blanks counts as the local one, so this session matches the server
    // held under {home, "local"}.
    pool.attachRestored("chat", RestoredBackendSession{"T1", "U1", home, AgentRunner{"  \n"}});
    auto heldTurn = pool.claimHeldTurn("chat");
    ASSERT_TRUE(heldTurn);
    EXPECT_EQ(heldTurn->turnID, "U1");
    EXPECT_EQ(heldTurn->accountID, "cx");
    EXPECT_EQ(heldTurn->key, key);
    // The delta that was buffered for T1 before the hand-over arrives on the turn's stream.
    ASSERT_TRUE(heldTurn->notifications->next(15s));
    // Claiming also restores the pool's own record of the chat: it is attached again and U1 is its
    // live turn.
    EXPECT_TRUE(pool.session("chat")->attached);
    EXPECT_EQ(pool.session("chat")->liveTurn, "U1");
    EXPECT_FALSE(pool.claimHeldTurn("chat")) << "the restored session is used up";

    // Without a turn id the restored session is dropped, so a later
    // decline finds nothing.
    pool.attachRestored("quiet", RestoredBackendSession{"T5", std::nullopt, home, AgentRunner{}});
    EXPECT_FALSE(pool.claimHeldTurn("quiet"));
    EXPECT_FALSE(pool.restoredSession("quiet"));
    // There is nothing to check after this call; it only has to cope with a chat that has no
    // restored session.
    pool.declineHeldTurn("quiet");
    heldTurn->notifications->cancel();
    pool.closeAll();
}

// A server taken over from the previous instance keeps the turn it ran for
// the chat that comes back for it: a borrow that closes its server when
// done (the chat list's, a usage read's) leaves the server up while a held
// thread or a restored chat's turn is unclaimed, or no chat has come back
// yet, and the chat then gets its turn; once the turn is declined or the
// hand-back window has closed, the borrow closes the server as it would
// any other.
TEST_F(CodexHandoverTest, ABorrowLeavesAnAdoptedServerUpWhileItsHeldTurnIsUnclaimed)
{
    writeScenario(home, {R"({"hang":true})"});
    const std::string delta = R"({"method":"item/agentMessage/delta","params":{"threadId":"T1","turnId":"U1","delta":"held words"}})";
    const RestoredBackendSession restored{"T1", "U1", home, AgentRunner{}};
    struct Row {
        const char *name;
        bool heldOutput;
        // Runs after the adoption is complete and just before the borrow, to bring the pool into
        // the state the row describes.
        std::function<void(CodexServerPool &)> before;
        bool kept;
    };
    const std::vector<Row> rows = {
        {"a held thread, its chat not back yet", true, [](CodexServerPool &) {}, true},
        // A turn that waits on the user (a card) writes nothing while Tamb
        // is away, and the launch's borrows end before the chats are back.
        {"nothing held, its chat not back yet", false, [](CodexServerPool &) {}, true},
        {"a restored chat's turn with nothing held", false, [&](CodexServerPool &pool) { pool.attachRestored("chat", restored); }, true},
        {"a restored chat's turn with its output held", true, [&](CodexServerPool &pool) { pool.attachRestored("chat", restored); }, true},
        {"a declined turn", true,
         [&](CodexServerPool &pool) {
             // The turn must be attached first, as declining acts on the restored session of the
             // chat.
             pool.attachRestored("chat", restored);
             pool.declineHeldTurn("chat");
         },
         false},
        {"the hand-back window closed", true,
         [&](CodexServerPool &) {
             // Created before the clock moves, so that the line written when the window closes is
             // caught. This is the last row, so no other row sees the advanced clock.
             AssistantLogLines window;
             clock.advance(31s);
             EXPECT_TRUE(window.waitFor("codex: no chat claimed 1 held thread(s) — releasing them"));
         },
         false},
    };
    const CodexServerPool::Key key{home, "local"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own process, connection and pool, so a server closed in one row cannot
        // affect the next.
        HeldServer held(home, row.heldOutput ? lines({delta}) : std::string());
        auto connection = adopt(held, metaFor(home));
        ASSERT_TRUE(connection);
        ImmediateQueue sweeps;
        CodexServerPool pool(clock, &sweeps);
        pool.beginAdoption({{connection, "cx"}});
        pool.awaitAdoption();
        row.before(pool);

        AssistantLogLines log;
        // The callback reports whether it was given the adopted connection. Its answer is the
        // inner value of borrowed, while the outer one tells whether the borrow worked at all.
        auto borrowed = pool.borrowing(key, AssistantCredential::defaultLogin(), AgentRunner{}, "cx", true,
                                       [&](const std::shared_ptr<CodexConnection> &server) { return server == connection; });
        ASSERT_TRUE(borrowed) << borrowed.error().message;
        EXPECT_TRUE(*borrowed) << "the borrow had the adopted server";
        // The pool's view, the connection's state and the log must agree, so a server that is
        // closed but still listed would fail here.
        EXPECT_EQ(pool.isWarm(key), row.kept);
        EXPECT_EQ(connection->isClosed(), !row.kept);
        EXPECT_EQ(log.contains("codex: closing a server for " + home + " — nothing is on it"), !row.kept);
        if (row.kept) {
            // The chat comes back for its turn and gets what the server held.
            if (!pool.restoredSession("chat"))
                pool.attachRestored("chat", restored);
            auto turn = pool.claimHeldTurn("chat");
            ASSERT_TRUE(turn) << "the held turn is there for its chat";
            EXPECT_EQ(turn->turnID, "U1");
            // A claim succeeds even when nothing was held. Its stream is then empty, and waiting
            // for a message would only run into the timeout.
            if (row.heldOutput) {
                const std::optional<JSONValue> first = turn->notifications->next(15s);
                ASSERT_TRUE(first);
                EXPECT_EQ(first->serialize(), JSONValue::parse(delta).serialize());
            }
            turn->notifications->cancel();
        }
        pool.closeAll();
    }
}

TEST_F(CodexHandoverTest, ThePoolKeepsTheFirstOfTwoAdoptedServersForOneHome)
{
    writeScenario(home, {R"({"hang":true})"});
    ImmediateQueue sweeps;
    CodexServerPool pool(clock, &sweeps);
    HeldServer first(home, ""), second(home, "");
    auto kept = adopt(first, metaFor(home));
    auto extra = adopt(second, metaFor(home));
    ASSERT_TRUE(kept && extra);
    AssistantLogLines log;
    // The order of the list decides: kept is registered first, so extra finds the home taken and
    // is closed.
    pool.beginAdoption({{kept, "cx"}, {extra, "cx"}});
    // A second call is ignored, so the one awaitAdoption below covers all there is to wait for.
    pool.beginAdoption({{extra, "cx"}}); // once per process
    pool.awaitAdoption();
    EXPECT_TRUE(log.contains("codex: a server for " + home + " is already up — closing the adopted one"));
    EXPECT_TRUE(extra->isClosed());
    EXPECT_FALSE(kept->isClosed());
    auto live = pool.connection({home, "local"}, AssistantCredential::defaultLogin(), AgentRunner{}, "cx");
    ASSERT_TRUE(live);
    // Compares the pointers, so a new server with the same key would not pass.
    EXPECT_EQ(*live, kept) << "no new server for a home that has an adopted one";
    pool.closeAll();
}

} // namespace
} // namespace tamb
