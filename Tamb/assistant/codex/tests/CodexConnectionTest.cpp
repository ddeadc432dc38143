/*
 * Drives a CodexConnection against a scripted server process and checks the JSON lines that pass
 * both ways, where answers, events and server requests end up, and what callers see on time-outs,
 * exits and closes. A test that needs a script writes it to a temporary home before start spawns
 * the server on that same home. What the server received is read back from stdin.log there.
 * Because the server runs as a separate process, tests either poll or wait for an answer sent
 * after the output they care about. The closing test needs no server and covers the handover
 * record and the key helpers.
 */
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexTurnState.h"

#include "CodexTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "agents/AgentCLI.h"
#include "agents/ChildHandle.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/InfoDictionary.h"
#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = CodexConnection::Answer;

using LogLines = codex_testing::AssistantLogLines;

class CodexConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { home = tamb::testing::makeTemporaryFolder("codex-home"); }
    void TearDown() override
    {
        // The pointer is null when a test never spawned a server. Closing merely starts the
        // shutdown, so the loop then runs until the exit is seen and the process does not outlive
        // its test.
        if (connection && !connection->hasExited()) {
            connection->close();
            tamb::testing::runUntil([&] { return connection->hasExited(); });
        }
    }

    void scenario(const std::vector<std::string> &steps)
    {
        // One JSON step per line. The stream is closed when this returns, so the script is
        // complete on disk before start spawns the server.
        std::ofstream file(home + "/scenario.ndjson");
        for (const std::string &step : steps)
            file << step << "\n";
    }
    void start(Clock &clock = Clock::system())
    {
        auto spawned = CodexConnection::spawn(home, "local", AssistantCredential::defaultLogin(), AgentRunner{}, clock);
        ASSERT_TRUE(spawned) << spawned.error().message;
        connection = *spawned;
    }
    // Takes the future by value because get() can be called once. The wait is bounded in real
    // time, even for a test that hands the connection a ManualClock.
    static Answer await(std::future<Answer> future)
    {
        // The text differs from what the connection reports itself, so a test can tell silence
        // from a real failure.
        if (future.wait_for(15s) != std::future_status::ready)
            return Answer{JSONValue(), AssistantError::cli("test: no answer")};
        return future.get();
    }
    // Gives success a text too, so comparing with an expected error message fails readably instead
    // of dereferencing an empty error.
    static std::string failure(const Answer &answer) { return answer.error ? answer.error->message : "(succeeded)"; }
    std::vector<JSONValue> stdinLines() const
    {
        // Reads the log from the start on each call, so a later call also sees lines added since.
        // With no file yet the result is empty.
        std::vector<JSONValue> out;
        std::ifstream file(home + "/stdin.log");
        for (std::string line; std::getline(file, line);)
            out.push_back(JSONValue::parse(line));
        return out;
    }
    bool stdinHas(const JSONValue &wanted) const
    {
        // Polls because the server logs a line some time after the connection wrote it. Parsed
        // values are compared, not raw text.
        return tamb::testing::runUntil([&] {
            const auto lines = stdinLines();
            return std::find(lines.begin(), lines.end(), wanted) != lines.end();
        });
    }

    std::string home;
    std::shared_ptr<CodexConnection> connection;
};

TEST_F(CodexConnectionTest, HandshakeThenRequests)
{
    // The initialize request is not scripted, yet it gets an answer from the server. In the last
    // step "$id" stands for the id of the model/list request matched before it.
    scenario({R"({"expect":{"method":"initialized"}})", R"({"expect":{"method":"model/list"}})",
              R"({"send":{"id":"$id","result":{"data":[{"id":"m"}]}}})"});
    start();
    EXPECT_EQ(connection->key(), (CodexConnection::Key{home, "local"}));
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    // What follows the "#" is left open.
    EXPECT_EQ(connection->holdKey().rfind("codex:" + home + "|local#", 0), 0u);
    EXPECT_EQ(connection->meta().credentialKey, "-");

    // initialize reports through a callback. The promise turns that into a future, so await can
    // put a limit on the wait.
    std::promise<Answer> handshake;
    connection->initialize([&](Answer answer) { handshake.set_value(std::move(answer)); });
    const Answer up = await(handshake.get_future());
    ASSERT_TRUE(up.succeeded()) << failure(up);
    EXPECT_EQ(connection->codexHome(), home);

    const Answer models = await(connection->request("model/list", JSONValue::object(), 30));
    ASSERT_TRUE(models.succeeded()) << failure(models);
    EXPECT_EQ(models.result.serialize(), R"({"data":[{"id":"m"}]})");

    // Read without polling: the model/list answer is back, so the server has already taken in the
    // three lines checked below.
    const auto lines = stdinLines();
    ASSERT_GE(lines.size(), 3u);
    // Request ids count up from 1000001. The initialized notification takes no id, so model/list,
    // the third line, carries 1000002.
    EXPECT_EQ(lines[0].integer("id"), 1000001);
    EXPECT_EQ(lines[0].string("method"), "initialize");
    EXPECT_EQ(lines[0].find("params")->find("clientInfo")->string("name"), "Tamb");
    EXPECT_EQ(lines[0].find("params")->find("clientInfo")->string("version"), infoDictionaryString("CFBundleShortVersionString"))
        << "the build's version";
    EXPECT_EQ(lines[0].find("params")->find("capabilities")->boolean("experimentalApi"), true);
    // Messages have the shape of JSON-RPC but leave out its version member.
    EXPECT_FALSE(lines[0].find("jsonrpc"));
    EXPECT_EQ(lines[1].serialize(), R"({"method":"initialized","params":{}})");
    EXPECT_EQ(lines[2].integer("id"), 1000002);
    EXPECT_EQ(lines[2].serialize(), R"({"id":1000002,"method":"model/list","params":{}})");
}

TEST_F(CodexConnectionTest, SplitsLinesAcrossChunksAndSkipsJunk)
{
    // Raw steps control exactly which bytes arrive together. The first holds two messages with a
    // blank line between them; a/three then comes in three pieces, "a/th", "ree" with the start of
    // params, and the rest, with pauses so they are likely to be read separately.
    scenario({
        R"({"expect":{"method":"go"}})",
        R"({"raw":"{\"method\":\"a/one\",\"params\":{}}\n\n{\"method\":\"a/two\",\"params\":{\"n\":2}}\n"})",
        R"({"raw":"{\"method\":\"a/th"})", R"({"sleep":50})", R"({"raw":"ree\",\"par"})", R"({"sleep":50})",
        R"({"raw":"ams\":[]}\nnonsense\n[1,2]\n"})",
        R"({"send":{"id":"$id","result":{}}})",
    });
    LogLines log;
    start();
    // The listener may run on another thread than the test body, so both take the lock before
    // touching heard.
    std::mutex lock;
    std::vector<std::string> heard;
    connection->listenForAccountEvents([&](const std::string &method, const JSONValue &params) {
        std::lock_guard guard(lock);
        heard.push_back(method + " " + params.serialize());
    });
    // The server answers after writing all the raw bytes, so once this succeeds the events before
    // it have been delivered.
    ASSERT_TRUE(await(connection->request("go", JSONValue::object(), 30)).succeeded());
    std::lock_guard guard(lock);
    // a/three was sent with an array as its params and reaches the listener with an empty object.
    EXPECT_EQ(heard, (std::vector<std::string>{"a/one {}", R"(a/two {"n":2})", "a/three {}"}));
    // "nonsense" is 8 bytes. The 5 byte line, [1,2], is valid JSON but not an object, and counts
    // as unparseable as well.
    EXPECT_EQ(log.count("codex: unparseable line (8 bytes)"), 1);
    EXPECT_EQ(log.count("codex: unparseable line (5 bytes)"), 1);
}

TEST_F(CodexConnectionTest, AnswersErrorsAndTimeOuts)
{
    // The answer steps set a reply by method name. The two sends with ids "text" and 999 match no
    // request, since ids here start at 1000001, and have to be ignored quietly.
    scenario({
        R"({"answer":{"method":"fails","error":{"code":-32000}}})",
        R"({"answer":{"method":"says","error":{"message":"nope","code":1}}})",
        R"({"answer":{"method":"bare","omitResult":true}})",
        R"({"answer":{"method":"slow","never":true}})",
        R"({"send":{"id":"text","result":{}}})",
        R"({"send":{"id":999,"result":{}}})",
        R"({"expect":{"method":"late"}})",
        R"({"expect":{"method":"release"}})",
        R"({"send":{"id":"$id","result":{"late":true}}})",
        R"({"send":{"method":"marker","params":{}}})",
    });
    ManualClock clock;
    LogLines log;
    start(clock);
    std::atomic<bool> marker{false};
    connection->listenForAccountEvents([&](const std::string &method, const JSONValue &) { marker = method == "marker"; });

    // An error without a message is described by its code. Where there is a message, as in the
    // next call, it is used alone and the code is left out.
    EXPECT_EQ(failure(await(connection->request("fails", JSONValue::object(), 30))), "codex error -32000");
    EXPECT_EQ(failure(await(connection->request("says", JSONValue::object(), 30))), "nope");
    const Answer bare = await(connection->request("bare", JSONValue::object(), 30));
    ASSERT_TRUE(bare.succeeded());
    // An answer with neither result nor error is a success with an empty object.
    EXPECT_EQ(bare.result, JSONValue::object());

    // Advancing the manual clock by 3 s passes both deadlines, 2.5 s and 1 s, with no real
    // waiting. The message drops the fraction, so 2.5 reads as "2s".
    auto slow = connection->request("slow", JSONValue::object(), 2.5);
    auto late = connection->request("late", JSONValue::object(), 1);
    clock.advance(3s);
    EXPECT_EQ(failure(await(std::move(slow))), "codex slow didn't answer in 2s");
    EXPECT_EQ(failure(await(std::move(late))), "codex late didn't answer in 1s");
    // The late answer arrives after its time-out and is dropped without a word.
    connection->request("release", JSONValue::object(), 30, [](Answer) {});
    // The marker is the last thing the server sends. Once it is heard, the stray and late answers
    // before it have been handled, and finding no log line about them means something.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return marker.load(); }));
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("codex: "), std::string::npos) << line;
}

TEST_F(CodexConnectionTest, RoutesThreadMessagesAndServerRequests)
{
    // The server sends its seven messages before it answers "ready", so they are all routed by the
    // time that request returns. "done" follows once it has read the refusal of 77 and the answer
    // to "zzz".
    scenario({
        R"({"expect":{"method":"ready"}})",
        R"({"send":{"method":"item/started","params":{"threadId":"T1","item":{"type":"reasoning","id":"r"}}}})",
        R"({"send":{"id":77,"method":"item/commandExecution/requestApproval","params":{"threadId":"T1"}}})",
        R"({"send":{"method":"item/started","params":{"threadId":"T2-abcdefgh"}}})",
        R"({"send":{"method":"item/completed","params":{"threadId":"T2-abcdefgh"}}})",
        R"({"send":{"id":"s-1","method":"item/tool/call","params":{"threadId":"T2-abcdefgh"}}})",
        R"({"send":{"method":"account/rateLimits/updated","params":{}}})",
        R"({"send":{"id":"$id","result":{}}})",
        R"({"expect":{"id":77,"error":{"code":-32601,"message":"The turn was stopped."}}})",
        R"({"expect":{"id":"zzz","result":{"ok":1}}})",
        R"({"send":{"method":"done","params":{"threadId":"T1"}}})",
    });
    LogLines log;
    start();
    // Opened before the first request, so the T1 messages find an owner when they arrive.
    auto stream = connection->openThreadStream("T1");
    ASSERT_TRUE(await(connection->request("ready", JSONValue::object(), 30)).succeeded());
    auto first = stream->next(15s);
    auto second = stream->next(15s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->string("method"), "item/started");
    // A server request for an owned thread comes through the stream like any other message, with
    // its id, and waits for an answer from the stream's owner.
    EXPECT_EQ(second->integer("id"), 77);

    // Answers what T1 still has open, here request 77, with code -32601 and this text. The script
    // goes no further until it reads exactly that line.
    connection->declineOutstanding("T1", "The turn was stopped.");
    JSONValue ok = JSONValue::object();
    ok["ok"] = 1;
    // The id goes out as given, a string staying a string. The server asked nothing under "zzz",
    // and the answer is written all the same.
    connection->respond(JSONValue("zzz"), ok);
    auto done = stream->next(15s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->string("method"), "done");
    // A request for a thread without a stream has nobody to answer it, so the connection sends the
    // error itself and the server is not left waiting.
    EXPECT_TRUE(stdinHas(JSONValue::parse(R"({"id":"s-1","error":{"code":-32601,"message":"Tamb does not handle item/tool/call"}})")));

    // The log shortens the thread id to its first 8 characters, T2-abcdefgh becoming T2-abcde. One
    // line stands for the whole thread, hence the zero counts for its later messages.
    EXPECT_EQ(log.count("codex: item/started for unowned thread T2-abcde dropped (logged once)"), 1);
    EXPECT_EQ(log.count("codex: item/completed for unowned thread T2-abcde dropped (logged once)"), 0);
    EXPECT_EQ(log.count("codex: item/tool/call for unowned thread T2-abcde dropped (logged once)"), 0);
    EXPECT_EQ(log.count("codex: unhandled server request item/tool/call, answering with an error"), 1);
    EXPECT_EQ(log.count("codex: account/rateLimits/updated (connection-level, nobody listening)"), 1);
    // The count is 1 because s-1 was already refused when it arrived.
    EXPECT_EQ(log.count("codex: declining 1 unanswered request(s) — The turn was stopped."), 1);
    // Answered once: nothing is left to decline.
    connection->declineOutstanding("T1", "again");
    EXPECT_EQ(log.count("codex: declining 1 unanswered request(s) — again"), 0);
}

// One run of the exit test: name becomes the suffix of the test's name, and code is both scripted
// as the exit status and expected in the messages.
struct ExitRow {
    const char *name;
    int code;
};

class CodexConnectionExitTest : public CodexConnectionTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(CodexConnectionExitTest, FailsPendingCallersAndFinishesStreams)
{
    const int code = GetParam().code;
    // For code 3 the second step is {"exit":3}. The server quits after reading "work" without
    // answering, which leaves exactly one request pending.
    scenario({R"({"expect":{"method":"work"}})", R"({"exit":)" + std::to_string(code) + "}"});
    LogLines log;
    start();
    auto stream = connection->openThreadStream("T");
    const Answer answer = await(connection->request("work", JSONValue::object(), 30));
    const std::string reason = "status " + std::to_string(code);
    // Status 127 is what a shell returns for a command it cannot find, so callers get the message
    // for a missing CLI. Status 3 reads "codex app-server exited (status 3)".
    EXPECT_EQ(failure(answer), code == 127 ? AgentCLI::codex().notFoundMessage() : "codex app-server exited (" + reason + ")");
    EXPECT_TRUE(log.waitFor("codex app-server exited (" + reason + "), 1 requests pending"));
    // An empty result could also mean that the 15 s ran out. isFinished on the next line shows
    // that the stream has really ended.
    EXPECT_FALSE(stream->next(15s));
    EXPECT_TRUE(stream->isFinished());
    EXPECT_TRUE(connection->isClosed());

    // Later requests fail at once; a late stream gets its replay, then ends.
    EXPECT_EQ(failure(await(connection->request("more", JSONValue::object(), 30))), "codex app-server is gone");
    auto late = connection->openThreadStream("T", {JSONValue::parse(R"({"method":"old","params":{}})")});
    auto replayed = late->next(15s);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->string("method"), "old");
    EXPECT_FALSE(late->next(15s));

    // Writing to the gone server fails in the log, not with SIGPIPE.
    connection->respond(JSONValue(1), JSONValue::object());
    EXPECT_TRUE(log.waitFor("codex: write failed: Broken pipe"));
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CodexConnectionExitTest, ::testing::Values(ExitRow{"NotFound", 127}, ExitRow{"Crashed", 3}),
                         [](const ::testing::TestParamInfo<ExitRow> &info) { return std::string(info.param.name); });

TEST_F(CodexConnectionTest, DropsOverlongLines)
{
    scenario({R"({"expect":{"method":"go"}})", R"({"raw":")" + std::string(5000, 'x') + R"(\n{\"method\":\"after\",\"params\":{}}\n"})",
              R"({"send":{"id":"$id","result":{}}})"});
    LogLines log;
    start();
    // Must come before the "go" request, because the server writes its 5000 byte line as soon as
    // it reads that.
    connection->setMaxLineBytes(1000);
    std::atomic<bool> heard{false};
    connection->listenForAccountEvents([&](const std::string &method, const JSONValue &) { heard = method == "after"; });
    ASSERT_TRUE(await(connection->request("go", JSONValue::object(), 30)).succeeded());
    // Dropping stops at the newline, so the message right behind the overlong line is read as
    // usual. It comes before the answer and needs no polling.
    EXPECT_TRUE(heard.load());
    EXPECT_EQ(log.count("codex: overlong line dropped (over 1000 bytes)"), 1);
    // A dropped line is reported once, as overlong, and not also as unparseable.
    EXPECT_EQ(log.count("codex: unparseable line (5000 bytes)"), 0);
}

// A line that cannot be read reaches the chats the server works for as a
// dropped-output note, and one lost while no chat listened reaches the next
// thread that opens.
TEST_F(CodexConnectionTest, LinesThatCannotBeReadReachTheThreadsListening)
{
    scenario({R"({"expect":{"method":"go"}})", R"({"raw":"not json\n"})", R"({"send":{"id":"$id","result":{}}})",
              R"({"expect":{"method":"again"}})", R"({"raw":")" + std::string(5000, 'x') + R"(\n"})", R"({"send":{"id":"$id","result":{}}})"});
    start();
    // Separates the two cases: "not json" is under the limit and fails to parse, while the 5000
    // byte line is over it.
    connection->setMaxLineBytes(1000);
    ASSERT_TRUE(await(connection->request("go", JSONValue::object(), 30)).succeeded());
    // "not json" was lost while no stream was open. Its note is kept and handed to this one.
    auto stream = connection->openThreadStream("T1", {});
    ASSERT_TRUE(await(connection->request("again", JSONValue::object(), 30)).succeeded());
    // A zero wait is enough, as both notes were queued before "again" was answered. The kept one
    // comes first.
    std::vector<std::string> notes;
    while (auto message = stream->next(std::chrono::milliseconds(0))) notes.push_back(message->serialize());
    EXPECT_EQ(notes, (std::vector<std::string>{codexDroppedOutputMessage(DroppedOutputNotice::Reason::Undecodable).serialize(),
                                               codexDroppedOutputMessage(DroppedOutputNotice::Reason::OverCap).serialize()}));
    stream->cancel();
}

TEST_F(CodexConnectionTest, FailedHandshakeClosesTheServer)
{
    // Replaces the server's usual answer to initialize with an error.
    scenario({R"({"answer":{"method":"initialize","error":{"message":"Not logged in"}}})"});
    start();
    std::promise<Answer> handshake;
    connection->initialize([&](Answer answer) { handshake.set_value(std::move(answer)); });
    EXPECT_EQ(failure(await(handshake.get_future())), "Not logged in");
    // The test never calls close; the failed handshake does it. The process exit follows later, so
    // that is polled.
    EXPECT_TRUE(connection->isClosed());
    EXPECT_TRUE(tamb::testing::runUntil([&] { return connection->hasExited(); }));
}

TEST_F(CodexConnectionTest, CloseEndsTheServer)
{
    scenario({R"({"hang":true})"});
    LogLines log;
    start();
    const pid_t pid = connection->pid();
    ASSERT_GT(pid, 0);
    // Sent before the close, so it was accepted and waits for the outcome. The "after" request
    // below is refused at once, though the process may still be running.
    auto pending = connection->request("never", JSONValue::object(), 30);
    connection->close();
    EXPECT_EQ(failure(await(connection->request("after", JSONValue::object(), 30))), "codex app-server is gone");
    // The pending request fails with the exit, not with the close.
    EXPECT_NE(failure(await(std::move(pending))), "codex app-server is gone");
    EXPECT_TRUE(tamb::testing::runUntil([&] { return connection->hasExited(); }));
    // Checked after the exit, when the log can no longer grow: the refused request was not written
    // at all.
    for (const JSONValue &line : stdinLines())
        EXPECT_NE(line.string("method"), "after");
}

TEST_F(CodexConnectionTest, AServerThatIgnoresTheStopIsKilledAfterTheGrace)
{
    scenario({R"({"ignoreSigterm":true})", R"({"outlive":true})", R"({"expect":{"method":"ping"}})",
              R"({"send":{"id":"$id","result":{}}})", R"({"hang":true})"});
    start();
    // The answer to "ping" proves that the server has run the steps before it, so SIGTERM is
    // already ignored when close is called.
    const Answer ready = await(connection->request("ping", JSONValue::object(), 30));
    ASSERT_FALSE(ready.error) << failure(ready);
    const auto closed = std::chrono::steady_clock::now();
    connection->close();
    EXPECT_TRUE(tamb::testing::runUntil([&] { return connection->hasExited(); }, 10s)) << "SIGTERM alone never ends it";
    // Too quick an end would mean the server had not been given its grace. Half the grace is used
    // as the bound to leave room for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, ChildTask::terminationGrace / 2);
}

TEST_F(CodexConnectionTest, AServerWhoseOutputEndedIsNotUsedAgainAndIsEnded)
{
    // The server reads "ping", closes its output and stays alive without answering.
    scenario({R"({"outlive":true})", R"({"expect":{"method":"ping"}})", R"({"closeStdout":true})", R"({"hang":true})"});
    LogLines log;
    start();
    // Its process runs on, but nothing it could say would arrive: what
    // waits fails now, not at its time-out.
    const auto asked = std::chrono::steady_clock::now();
    // The request's own limit of 60 s is far above the 15 s that await allows, so an error from
    // the connection here cannot be its time-out.
    const Answer answer = await(connection->request("ping", JSONValue::object(), 60));
    EXPECT_TRUE(answer.error);
    // await reports its own silence as an error too, so the check above would pass without this
    // one.
    EXPECT_NE(failure(answer), "test: no answer");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_TRUE(connection->isClosed()) << "the pool replaces it";
    // Nothing in the test closes the connection; it ends the process on its own once the output is
    // gone.
    EXPECT_TRUE(tamb::testing::runUntil([&] { return connection->hasExited(); }));
}

TEST_F(CodexConnectionTest, ConcurrentSendersNeverInterleaveLines)
{
    // No script is written: the server answers "echo" without one.
    start();
    // A line of 70,000 characters is too long to count on one write taking it whole. Without
    // ordering between senders, parts of different lines could mix.
    const std::string filler(70000, 'x');
    std::vector<std::thread> senders;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        senders.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                JSONValue params = JSONValue::object();
                params["sender"] = t;
                params["filler"] = filler;
                // Each sender waits for its answer before sending again, so at most four lines
                // compete at a time. 4 senders with 10 requests give the 40 expected below.
                if (await(connection->request("echo", std::move(params), 30)).succeeded())
                    ++succeeded;
            }
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_EQ(succeeded.load(), 40);
    int echoes = 0;
    for (const JSONValue &line : stdinLines()) {
        // A line mixed with another would not parse into an object with a method.
        ASSERT_TRUE(line.string("method")) << "a line was torn";
        echoes += line.string("method") == "echo";
    }
    EXPECT_EQ(echoes, 40);
}

TEST(CodexConnectionRecordsTest, MetaAndCredentialKeys)
{
    CodexHandoverMeta meta;
    meta.configDir = "/h";
    meta.runnerKey = "local";
    meta.credentialKey = "-";
    meta.generation = 3;
    meta.spawnedAt = 1.5;
    EXPECT_EQ(meta.encoded(), R"({"at":1.5,"cred":"-","gen":3,"runner":"local","store":"/h","v":1})");
    EXPECT_EQ(CodexHandoverMeta::decode(meta.encoded()), meta);
    // A missing folder is written as an empty "store" and read back as missing, so the round trip
    // keeps it.
    meta.configDir.reset();
    EXPECT_EQ(JSONValue::parse(meta.encoded()).string("store"), "");
    EXPECT_EQ(CodexHandoverMeta::decode(meta.encoded()), meta);

    // Version, runner and generation are enough to decode. A missing "cred" becomes empty text and
    // a missing "at" becomes 0.
    const auto sparse = CodexHandoverMeta::decode(R"({"v":1,"runner":"local","gen":4,"store":""})");
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->configDir);
    EXPECT_EQ(sparse->credentialKey, "");
    EXPECT_EQ(sparse->spawnedAt, 0);
    EXPECT_EQ(sparse->generation, 4);
    // Refused as a whole: another version, a missing generation or runner, a version given as
    // text, a fractional generation, a non-object, empty input and a byte that is not valid UTF-8.
    for (const char *unreadable : {R"({"v":2,"runner":"local","gen":1})", R"({"v":1,"runner":"local"})", R"({"v":1,"gen":1})",
                                   R"({"v":"1","runner":"local","gen":1})", R"({"v":1,"runner":"local","gen":1.5})", "[]", "",
                                   "\xff"})
        EXPECT_FALSE(CodexHandoverMeta::decode(unreadable)) << unreadable;
    const std::string key = codexCredentialKey(AssistantCredential::token("sk-secret"));
    // The token is nine characters long itself, so the size proves little. The leading "t" and the
    // missing "secret" show that the key is not the token.
    ASSERT_EQ(key.size(), 9u);
    EXPECT_EQ(key[0], 't');
    EXPECT_EQ(key.find("secret"), std::string::npos);
    EXPECT_EQ(codexCredentialKey(AssistantCredential::defaultLogin()), "-");
    // White space around the command is trimmed, and a blank command counts as "local". Inner
    // spaces and the {cwd} placeholder stay, so the key still tells runners apart.
    EXPECT_EQ(CodexConnection::runnerKey(AgentRunner{" \n"}), "local");
    EXPECT_EQ(CodexConnection::runnerKey(AgentRunner{" ssh box {cwd}\n"}), "ssh box {cwd}");
    // Number and string ids both become plain text, the string without quotes.
    EXPECT_EQ(codexIDText(JSONValue(7)), "7");
    EXPECT_EQ(codexIDText(JSONValue("abc")), "abc");
}

} // namespace
} // namespace tamb
