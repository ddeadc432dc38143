#include "language/LSPConnection.h"
#include "language/tests/LSPStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {

namespace {

using namespace std::chrono_literals;
using namespace lspstandin;
using testing::runUntil;

TEST_F(StandInServer, MessagesArriveInOrderWithIdsFromOneAlsoAfterATimeOut)
{
    // The three requests of this test take ids 1, 2 and 3 in the order sent. The notifications
    // between them carry no id and use none up.
    connection->request("initialize", JSONValue::object({{"processId", 1}}), LSPConnection::initializeTimeout,
                        inbox.completion("initialize"));
    connection->notify("initialized");
    connection->notify("textDocument/didOpen", JSONValue::object({{"uri", "file:///a.ts"}}));
    connection->request("silent", JSONValue::object(), LSPConnection::defaultTimeout, inbox.completion("silent"));
    ASSERT_TRUE(runUntil([&] { return inbox.count("initialize") == 1; }));
    EXPECT_EQ(inbox.first("initialize").result->find("capabilities")->integer("textDocumentSync"), 1);

    // The time-out is delivered while the clock is advanced, so the next line checks its effect
    // without waiting.
    clock.advance(LSPConnection::defaultTimeout);
    ASSERT_EQ(inbox.count("silent"), 1u);
    EXPECT_EQ(inbox.first("silent").error, LSPError::timedOut());
    // Messages keep their order, so the answer to this echo proves that the server has read
    // everything sent before it. That is why received() can be compared below without another
    // wait.
    EXPECT_EQ(call("echo", JSONValue::object({{"x", 1}})).result, JSONValue::object({{"x", 1}}));

    const auto messages = received();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(receivedMethods(),
              (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen", "silent", "echo"}));
    EXPECT_EQ(messages[0].integer("id"), 1);
    EXPECT_EQ(messages[0].string("jsonrpc"), "2.0");
    EXPECT_EQ(messages[1].find("id"), nullptr);
    EXPECT_EQ(*messages[1].find("params"), JSONValue::object()); // notifications without params send {}
    EXPECT_EQ(messages[3].integer("id"), 2);
    EXPECT_EQ(messages[4].integer("id"), 3); // the timed-out id is never reused
}

TEST_F(StandInServer, RepliesDecodeAsTheirMembersSay)
{
    struct Row {
        const char *name;
        const char *reply;
        LSPReply expected;
    };
    // $ID marks the place of the pending request's id, without which a reply could not be matched
    // to its call. An error object decides the reply: a missing or mistyped code becomes 0 and
    // such a message "unknown error". An error that is not an object is passed over and the result
    // is used. A null result is a value of its own and differs from a reply without a result,
    // which leaves both members unset.
    const Row rows[] = {
        {"ErrorWithCodeAndMessage", R"({"jsonrpc":"2.0","id":$ID,"error":{"code":-32601,"message":"no such method"}})",
         {std::nullopt, LSPError::response(-32601, "no such method")}},
        {"ErrorWithOnlyAMessage", R"({"id":$ID,"error":{"message":"boom"}})", {std::nullopt, LSPError::response(0, "boom")}},
        {"EmptyErrorObject", R"({"id":$ID,"error":{}})", {std::nullopt, LSPError::response(0, "unknown error")}},
        {"ErrorCodeNotAnInteger", R"({"id":$ID,"error":{"code":"x","message":7}})",
         {std::nullopt, LSPError::response(0, "unknown error")}},
        {"NullResult", R"({"id":$ID,"result":null})", {JSONValue(), std::nullopt}},
        {"NeitherResultNorError", R"({"id":$ID})", {std::nullopt, std::nullopt}},
        {"ErrorNotAnObjectIsIgnored", R"({"id":$ID,"error":"bad","result":[1]})",
         {JSONValue::array({JSONValue(1)}), std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LSPReply reply = call("raw", JSONValue::object({{"text", row.reply}}));
        EXPECT_EQ(reply.result, row.expected.result);
        EXPECT_EQ(reply.error, row.expected.error);
    }
}

TEST_F(StandInServer, ReplyThatIsNotJSONOrNotAnObjectIsDroppedAndTheConnectionGoesOn)
{
    // The last reply is well formed, but its id is the string "1" while the connection numbers its
    // requests with integers, so it matches no pending request.
    for (const char *junk : {"not json", "[1,2]", R"({"id":"1","result":2})"}) {
        SCOPED_TRACE(junk);
        // Without a time-out this request can complete only through an answer or a close, so a
        // count above zero would mean that the junk had been taken for its reply.
        connection->request("raw", JSONValue::object({{"text", junk}}), std::nullopt, inbox.completion(junk));
        // The echo is sent after the junk, so by the time it is answered the junk has been read
        // and dropped. It also shows that the stream is still in step.
        EXPECT_EQ(call("echo", JSONValue("alive")).result, JSONValue("alive"));
        EXPECT_EQ(inbox.count(junk), 0u);
    }
    EXPECT_FALSE(connection->isClosed());
}

TEST_F(StandInServer, LateAnswerAfterATimeOutIsDropped)
{
    // Both requests are held by the server, but only the first has a limit. Advancing 60 s passes
    // its 5 s and must leave the second untouched.
    connection->request("hold", JSONValue::object(), 5000ms, inbox.completion("hold"));
    connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion("waits"));
    ASSERT_TRUE(runUntil([&] { return received().size() == 2; }));
    clock.advance(60s);
    ASSERT_EQ(inbox.count("hold"), 1u);
    EXPECT_EQ(inbox.first("hold").error, LSPError::timedOut());
    EXPECT_EQ(inbox.count("waits"), 0u); // no time-out: it waits for its answer

    // The held answers arrive before "released", so when this call returns both have been handled
    // and the counts can be read at once.
    EXPECT_EQ(call("release").result, JSONValue("released"));
    EXPECT_EQ(inbox.count("hold"), 1u); // the late answer found nothing to complete
    ASSERT_EQ(inbox.count("waits"), 1u);
    EXPECT_EQ(inbox.first("waits").result, JSONValue("late"));
}

TEST_F(StandInServer, ServerRequestsAreAnsweredWithTheirOwnId)
{
    // These settings are what workspace/configuration is answered from. The connection does this
    // itself, without asking its owner.
    connection->setConfiguration(JSONValue::Object{{"yaml", JSONValue::object({{"format", JSONValue::object({{"enable", true}})}})}});
    struct Row {
        const char *name;
        JSONValue ask;
        JSONValue expectedId;
        JSONValue expectedResult;
    };
    // One answer is expected for each item, in the same order: the subtree for yaml.format, null
    // for the unknown yaml.validate, and the whole tree for the item without a section and for the
    // empty one.
    const JSONValue items = JSONValue::array({JSONValue::object({{"section", "yaml.format"}}),
                                              JSONValue::object({{"section", "yaml.validate"}}), JSONValue::object(),
                                              JSONValue::object({{"section", ""}})});
    const JSONValue tree = JSONValue::object({{"yaml", JSONValue::object({{"format", JSONValue::object({{"enable", true}})}})}});
    // The id goes back with its own type, so "a" stays a string and 7 a number. A method the
    // connection does not know gets a null result instead of an error. A configuration request
    // without items gets an empty list, and an edit that nobody takes is reported as not applied.
    const Row rows[] = {
        {"OtherMethodStringId", JSONValue::object({{"id", "a"}, {"method", "window/workDoneProgress/create"}}), JSONValue("a"),
         JSONValue()},
        {"Configuration", JSONValue::object({{"id", 7}, {"method", "workspace/configuration"}, {"params", JSONValue::object({{"items", items}})}}),
         JSONValue(7),
         JSONValue::array({JSONValue::object({{"enable", true}}), JSONValue(), tree, tree})},
        {"ConfigurationWithoutParams", JSONValue::object({{"id", 8}, {"method", "workspace/configuration"}}), JSONValue(8),
         JSONValue::array()},
        {"ConfigurationWithoutItems",
         JSONValue::object({{"id", 9}, {"method", "workspace/configuration"}, {"params", JSONValue::object()}}), JSONValue(9),
         JSONValue::array()},
        {"ApplyEditWithoutATaker",
         JSONValue::object({{"id", 10}, {"method", "workspace/applyEdit"}, {"params", JSONValue::object({{"edit", JSONValue::object()}})}}),
         JSONValue(10), JSONValue::object({{"applied", false}})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Without this, the "answerSeen" of the row before would still be there, and the wait
            // below would end at once with the wrong answer.
            std::lock_guard guard(inbox.lock);
            inbox.notifications.clear();
        }
        connection->notify("ask", row.ask);
        ASSERT_TRUE(runUntil([&] { return inbox.notification("answerSeen").has_value(); }));
        const JSONValue seen = *inbox.notification("answerSeen");
        EXPECT_EQ(*seen.find("id"), row.expectedId);
        // The member has to be present even when its value is null: find returns a null pointer
        // only when there is no such member.
        ASSERT_NE(seen.find("result"), nullptr);
        EXPECT_EQ(*seen.find("result"), row.expectedResult);
        EXPECT_EQ(seen.find("error"), nullptr);
    }
}

// The owner takes the requests it answers itself, and answers each later
// from another thread; the others are still answered here.
TEST_F(StandInServer, ATakenServerRequestIsAnsweredByItsTaker)
{
    // The handler is called from another thread than the test's, so the list is guarded on both
    // sides.
    std::mutex lock;
    std::vector<std::pair<JSONValue, std::string>> taken;
    // Returning true takes the request over: the connection then sends no answer and the owner has
    // to call respond with the same id. Returning false leaves the request to the built-in
    // answers.
    connection->setOnServerRequest([&](const JSONValue &id, const std::string &method, const std::optional<JSONValue> &) {
        if (method != "workspace/applyEdit") return false;
        std::lock_guard guard(lock);
        taken.emplace_back(id, method);
        return true;
    });
    connection->notify("ask", JSONValue::object({{"id", 21}, {"method", "workspace/applyEdit"}}));
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return taken.size() == 1;
    }));
    // The answer is given outside the handler and on a different thread. Only the id ties it to
    // the request.
    std::thread([&] { connection->respond(JSONValue(21), JSONValue::object({{"applied", true}})); }).join();
    ASSERT_TRUE(runUntil([&] { return inbox.notification("answerSeen").has_value(); }));
    const JSONValue seen = *inbox.notification("answerSeen");
    EXPECT_EQ(*seen.find("id"), JSONValue(21));
    EXPECT_EQ(*seen.find("result"), JSONValue::object({{"applied", true}}));
}

TEST(LSPConfigurationValue, SectionsWalkTheSettingsTree)
{
    const JSONValue::Object tree{{"yaml", JSONValue::object({{"format", JSONValue::object({{"enable", true}})}, {"n", 3}})}};
    const JSONValue whole(tree);
    struct Row {
        const char *name;
        JSONValue item;
        std::optional<JSONValue::Object> settings;
        JSONValue expected;
    };
    // The section is split at its points and each piece goes one level down. A missing key gives
    // null, and so does a step through a value that is not an object: yaml.n is 3, so yaml.n.x
    // leads nowhere. Empty pieces are dropped, which makes "yaml..format" the same as
    // "yaml.format" and leaves ".." with no pieces, hence the whole tree. A section that is not
    // text counts as absent. Without settings the answer is null, even when the whole tree is
    // asked for.
    const Row rows[] = {
        {"Nested", JSONValue::object({{"section", "yaml.format"}}), tree, JSONValue::object({{"enable", true}})},
        {"Leaf", JSONValue::object({{"section", "yaml.format.enable"}}), tree, JSONValue(true)},
        {"Missing", JSONValue::object({{"section", "yaml.validate"}}), tree, JSONValue()},
        {"ThroughANonObject", JSONValue::object({{"section", "yaml.n.x"}}), tree, JSONValue()},
        {"EmptyPiecesDropped", JSONValue::object({{"section", "yaml..format"}}), tree, JSONValue::object({{"enable", true}})},
        {"OnlyPoints", JSONValue::object({{"section", ".."}}), tree, whole},
        {"NoSection", JSONValue::object(), tree, whole},
        {"EmptySection", JSONValue::object({{"section", ""}}), tree, whole},
        {"SectionNotText", JSONValue::object({{"section", 3}}), tree, whole},
        {"NoSettings", JSONValue::object({{"section", "yaml"}}), std::nullopt, JSONValue()},
        {"NoSettingsNoSection", JSONValue::object(), std::nullopt, JSONValue()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LSPConnection::configurationValue(row.item, row.settings), row.expected);
    }
}

TEST_F(StandInServer, NotificationsReachTheOwnerWithOrWithoutParams)
{
    connection->notify("tell", JSONValue::object({{"method", "window/logMessage"}, {"params", JSONValue::object({{"message", "hi"}})}}));
    // This one has no params. The inbox records a marker text for it, so that absent params can be
    // told apart from empty ones.
    connection->notify("tell", JSONValue::object({{"method", "$/progress"}}));
    // Waiting for the second notification is enough, because the first was sent earlier on the
    // same stream.
    ASSERT_TRUE(runUntil([&] { return inbox.notification("$/progress").has_value(); }));
    EXPECT_EQ(inbox.notification("window/logMessage"), JSONValue::object({{"message", "hi"}}));
    EXPECT_EQ(inbox.notification("$/progress"), JSONValue("<no params>"));
}

TEST_F(StandInServer, StderrIsTrimmedAndBlankChunksAreNotForwarded)
{
    call("stderr", JSONValue::object({{"text", "\n  first line\nsecond line \n"}}));
    // The reply to "stderr" comes through another pipe and does not prove that the text has been
    // read. Without this wait, the first text and the later "end" could arrive in one read and be
    // forwarded as a single chunk.
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(inbox.lock);
        return !inbox.stderrTexts.empty();
    }));
    // No wait is needed after the blank text: read alone it is dropped, and read together with
    // "end" it is trimmed away.
    call("stderr", JSONValue::object({{"text", " \n\t "}}));
    call("stderr", JSONValue::object({{"text", "end"}}));
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(inbox.lock);
        return inbox.stderrTexts.size() >= 2;
    }));
    std::lock_guard guard(inbox.lock);
    EXPECT_EQ(inbox.stderrTexts, (std::vector<std::string>{"first line\nsecond line", "end"}));
}

TEST_F(StandInServer, ServerThatExitsFailsPendingRequestsAndReportsItsStatusOnce)
{
    connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion("hold"));
    // Neither request gets a reply. The end of the process has to fail them both, the one that
    // caused it as well as the one that was merely waiting.
    connection->request("exitWith", JSONValue::object({{"code", 1}}), std::nullopt, inbox.completion("exit"));
    ASSERT_TRUE(runUntil([&] { return closedCalledOnce(); }));
    EXPECT_EQ(inbox.first("hold").error, LSPError::closed());
    EXPECT_EQ(inbox.first("exit").error, LSPError::closed());
    EXPECT_EQ(connection->exitStatus(), 1);
    EXPECT_TRUE(connection->isClosed());

    connection->close(); // already closed by the exit: no second report
    EXPECT_TRUE(closedCalledOnce());
    // A request on a closed connection still gets its completion, called before request returns,
    // so a caller is not left waiting.
    connection->request("echo", JSONValue::object(), std::nullopt, inbox.completion("after"));
    ASSERT_EQ(inbox.count("after"), 1u);
    EXPECT_EQ(inbox.first("after").error, LSPError::closed());
}

TEST_F(StandInServer, AServerEndedByTheQuitIsNotReportedAsUnexpected)
{
    // Log lines can come from other threads while the test runs, so the list has its own lock.
    std::mutex linesLock;
    std::vector<std::string> lines;
    setLSPLogObserver([&](const std::string &line) {
        std::lock_guard guard(linesLock);
        lines.push_back(line);
    });
    // What the quit does to every child that is not held.
    ChildProcesses::shared().terminateUnheld();
    ASSERT_TRUE(runUntil([&] { return closedCalledOnce(); }));
    // The observer refers to the two locals above and is removed before they go out of scope.
    setLSPLogObserver({});
    // SIGTERM is signal 15, the number in the log line expected below.
    EXPECT_EQ(connection->exitStatus(), SIGTERM);
    std::lock_guard guard(linesLock);
    // Finding the ordinary line first shows that the end was logged at all. Without it, the search
    // for "unexpectedly" would also pass on an empty log.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "server ended (status 15)"), lines.end());
    for (const std::string &line : lines) EXPECT_EQ(line.find("unexpectedly"), std::string::npos) << line;
}

TEST_F(StandInServer, ServerThatClosesItsOutputButRunsOnIsStopped)
{
    call("stayAfterInput"); // the end of its input does not end it either
    connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion("hold"));
    // The process keeps running after this, so the connection learns of it only through the end of
    // the output stream, not through an exit.
    connection->notify("closeOutput");
    // Pending requests fail as soon as no answer can come any more. The closed report has a wait
    // of its own, since it needs the exit status.
    ASSERT_TRUE(runUntil([&] { return inbox.count("hold") == 1; }));
    EXPECT_EQ(inbox.first("hold").error, LSPError::closed());
    // Not left waiting for a process that never ends: it is stopped, and
    // reported with the signal that ended it.
    ASSERT_TRUE(runUntil([&] { return closedCalledOnce(); }));
    // The test does not move the clock, so this stop does not depend on the delay that an ordinary
    // close grants the server.
    EXPECT_EQ(connection->exitStatus(), SIGTERM);
}

TEST_F(StandInServer, CloseWritesWhatWasAcceptedThenEndsInputOnceAndSendsNothingAfter)
{
    connection->notify("first");
    connection->notify("second");
    connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion("hold"));
    connection->close();
    // A repeated close has no effect: the owner gets one report and the server sees its input end
    // once.
    connection->close();
    EXPECT_TRUE(closedCalledOnce());
    // close fails the pending requests before it returns, so no wait is needed.
    ASSERT_EQ(inbox.count("hold"), 1u);
    EXPECT_EQ(inbox.first("hold").error, LSPError::closed());

    connection->request("echo", JSONValue::object(), std::nullopt, inbox.completion("late"));
    ASSERT_EQ(inbox.count("late"), 1u); // at once, on this thread
    EXPECT_EQ(inbox.first("late").error, LSPError::closed());
    // A notification has no completion to fail, so on a closed connection it is silently dropped.
    // The list of received methods below shows that it was not sent.
    connection->notify("never");

    const pid_t pid = connection->processIdentifier();
    ASSERT_TRUE(runUntil([&] { return processGone(pid); })); // the stand-in leaves when its input ends
    // All three messages accepted before the close arrive, and the end of input comes after them.
    // Closing the pipe before the queue was written out would lose some of them.
    EXPECT_EQ(receivedMethods(), (std::vector<std::string>{"first", "second", "hold", "stdinClosed"}));
    EXPECT_EQ(connection->exitStatus(), std::nullopt); // ended after close: nothing reported
    EXPECT_TRUE(closedCalledOnce());
}

TEST_F(StandInServer, ServerIgnoringTermIsKilledWithoutBlockingAnyone)
{
    // Waiting for this answer makes sure that the server ignores SIGTERM before it can be sent
    // one.
    EXPECT_EQ(call("ignoreTerm").result, JSONValue("ignoring"));
    const pid_t pid = connection->processIdentifier();
    connection->close(); // returns at once; the escalation runs elsewhere
    // The server has now seen the end of its input and stays alive all the same, so what follows
    // is the work of the escalation.
    ASSERT_TRUE(runUntil([&] { return receivedMethods().back() == "stdinClosed"; }));
    EXPECT_FALSE(processGone(pid));
    clock.advance(LSPConnection::terminateDelay);
    ASSERT_TRUE(runUntil([&] { return processGone(pid); }));
    const auto methods = receivedMethods();
    // SIGTERM was delivered and recorded but did not end the process. It is gone nevertheless,
    // which leaves SIGKILL, the signal a process can neither catch nor ignore.
    EXPECT_EQ(methods.back(), "SIGTERM");
    EXPECT_TRUE(closedCalledOnce());
}

TEST_F(StandInServer, ShutdownSendsShutdownThenExit)
{
    call("stayAfterInput"); // so that only "exit" ends it
    const pid_t pid = connection->processIdentifier();
    // Having no closed handler is allowed, and shutdown has to finish without one.
    connection->setOnClosed(nullptr);
    connection->shutdown(LSPConnection::defaultTimeout);
    ASSERT_TRUE(runUntil([&] { return processGone(pid); }));
    // "exit" goes out only after the answer to "shutdown". The server leaves on it, so no
    // "stdinClosed" is recorded.
    EXPECT_EQ(receivedMethods(), (std::vector<std::string>{"stayAfterInput", "shutdown", "exit"}));
    EXPECT_TRUE(connection->isClosed());
    // The connection had closed itself before the process ended, and an exit after a close is not
    // reported.
    EXPECT_EQ(connection->exitStatus(), std::nullopt);
}

TEST_F(StandInServer, ShutdownOfASilentServerEndsWithTheOwnersClose)
{
    // Replaces the fixture's server with one that does not answer "shutdown". TearDown runs once
    // more after the test, then for this second server.
    TearDown();
    launch({{"STAND_IN_SHUTDOWN", "silent"}});
    {
        std::lock_guard guard(inbox.lock);
        inbox.closedCalls = 0; // the first server's close
    }
    // Keeps the server alive after its input ends. Otherwise it would leave by itself, and the
    // check below that it is still running would fail.
    call("stayAfterInput");
    const pid_t pid = connection->processIdentifier();
    connection->shutdown(LSPConnection::defaultTimeout);
    // The close must come after "shutdown" has reached the server. The two messages are this one
    // and "stayAfterInput".
    ASSERT_TRUE(runUntil([&] { return received().size() == 2; }));
    // The owner closes 2 s after asking: that fails "shutdown", whose
    // "exit" then finds the connection closed and is dropped.
    connection->close();
    ASSERT_TRUE(runUntil([&] { return receivedMethods().back() == "stdinClosed"; }));
    // There is no "exit" in the list: it is sent once "shutdown" completes, and by then the
    // connection accepts nothing more.
    EXPECT_EQ(receivedMethods(), (std::vector<std::string>{"stayAfterInput", "shutdown", "stdinClosed"}));
    EXPECT_FALSE(processGone(pid));
    clock.advance(LSPConnection::terminateDelay);
    ASSERT_TRUE(runUntil([&] { return processGone(pid); }));
    clock.advance(LSPConnection::defaultTimeout); // the shutdown's time-out finds nothing left
    EXPECT_TRUE(closedCalledOnce());
}

TEST_F(StandInServer, FramesOutsideTheAcceptedLengthsFailTheServer)
{
    // The limit is 64 MiB, or 67108864 bytes, and the first header asks for one more. Only a
    // single byte of its body follows, so the frame has to be refused from the header alone,
    // without waiting for the rest. The second header has a negative length.
    const char *headers[] = {"Content-Length: 67108865\r\n\r\n{", "Content-Length: -1\r\n\r\n{}"};
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        // A refused frame closes the connection for good, so the second header needs a new server.
        if (connection->isClosed()) launch({});
        // The header doubles as the completion's name, which keeps the counts of the two rounds
        // apart.
        connection->request("hold", JSONValue::object(), std::nullopt, inbox.completion(header));
        connection->request("bytes", JSONValue::object({{"text", header}}), std::nullopt, inbox.completion("bytes"));
        ASSERT_TRUE(runUntil([&] { return inbox.count(header) == 1; }));
        EXPECT_EQ(inbox.first(header).error, LSPError::closed());
        EXPECT_TRUE(connection->isClosed());
        ASSERT_TRUE(connection->streamFailure());
        EXPECT_NE(connection->streamFailure()->find("64 MiB"), std::string::npos);
        const pid_t pid = connection->processIdentifier();
        // The server has not been asked to leave, so its end may depend on the escalation. It must
        // be gone before the next round replaces the connection.
        clock.advance(LSPConnection::terminateDelay);
        ASSERT_TRUE(runUntil([&] { return processGone(pid); }));
        std::lock_guard guard(inbox.lock);
        // The inbox outlives each server, so the close of this round must not be counted in the
        // next.
        inbox.closedCalls = 0;
    }
}

TEST_F(StandInServer, ServerGetsOurEnvironmentWithoutCredentials)
{
    const LSPReply reply = call("environment");
    ASSERT_TRUE(reply.result && reply.result->isObject());
    EXPECT_EQ(reply.result->string("LSP_TEST_MARKER"), "kept");
    EXPECT_EQ(reply.result->find("CLAUDE_CODE_OAUTH_TOKEN"), nullptr);
    EXPECT_EQ(reply.result->find("TAMB_MCP_TOKEN_FILE"), nullptr);
}

TEST_F(StandInServer, RunningServerIsARegisteredChild)
{
    const pid_t pid = connection->processIdentifier();
    bool found = false;
    // Being in this registry is what lets the quit reach the server, as the test with
    // terminateUnheld shows.
    for (const auto &child : ChildProcesses::shared().descriptions()) found = found || child.pid == pid;
    EXPECT_TRUE(found);
}

TEST(LSPServerEnvironment, DropsCredentialsAndSetsPath)
{
    // Variables are not dropped by prefix: TAMB_MCP_PORT holds no credential and stays, while
    // TAMB_MCP_CONFIG goes. The given PATH replaces the old one instead of being added to it, and
    // the remaining variables pass through unchanged.
    const std::map<std::string, std::string> base{{"CLAUDE_CODE_OAUTH_TOKEN", "a"}, {"CODEX_API_KEY", "b"},
                                                  {"TAMB_MCP_TOKEN_FILE", "c"}, {"TAMB_MCP_CONFIG", "d"},
                                                  {"TAMB_MCP_PORT", "4000"}, {"HOME", "/home/u"},
                                                  {"PATH", "/usr/bin"}};
    const auto environment = LSPConnection::serverEnvironment(base, "/opt/tools/bin:/usr/bin");
    EXPECT_EQ(environment, (std::map<std::string, std::string>{
                               {"TAMB_MCP_PORT", "4000"}, {"HOME", "/home/u"}, {"PATH", "/opt/tools/bin:/usr/bin"}}));
}

TEST(LSPConnectionLaunch, MissingExecutableFailsNamingIt)
{
    const size_t before = ChildProcesses::shared().descriptions().size();
    auto launched = LSPConnection::launch("/nonexistent/lsp-server", {"--stdio"}, "/", {.environment = std::map<std::string, std::string>{}});
    ASSERT_FALSE(launched);
    EXPECT_NE(launched.error().message.find("`/nonexistent/lsp-server`"), std::string::npos);
    // A launch that fails must not leave an entry behind in the registry of children.
    EXPECT_EQ(ChildProcesses::shared().descriptions().size(), before);
}

TEST(LSPConnectionMemory, ALargeMessageLeavesNothingBehindOnceRead)
{
    // The flooding stand-in publishes one report of 100,000 problems (a
    // 19 MB message) once a document is opened. The handler reads it and
    // keeps nothing; nor does the connection: not the room its buffer grew
    // to, nor the message's parse tree, whose pages go back to the system
    // but for what the allocator keeps at the top of the reading thread's
    // heap (its trim threshold, 64 MB at most).
    const auto node = nodeExecutable();
    ASSERT_TRUE(node) << "node is not installed (scripts/setup.sh installs it)";
    std::map<std::string, std::string> environment = currentEnvironment();
    environment["FLOOD_MODE"] = "many";
    environment["FLOOD_COUNT"] = "100000";
    // The options hold plain pointers to the clock and the queue, so both are declared before the
    // connection and destroyed after it.
    ManualClock clock;
    ImmediateQueue timers;
    LSPConnection::Options options;
    options.environment = LSPConnection::serverEnvironment(environment, std::getenv("PATH") ? std::getenv("PATH") : "");
    options.clock = &clock;
    options.timerQueue = &timers;
    auto launched = LSPConnection::launch(*node, {testing::sourceDir() + "/Tamb/language/tests/testdata/lsp-flood-stand-in.js"},
                                          testing::makeTemporaryFolder("lsp-large"), options);
    ASSERT_TRUE(launched) << launched.error().message;
    const std::shared_ptr<LSPConnection> connection = *launched;
    // Written by the notification handler and read by the test's thread, hence atomic.
    std::atomic<size_t> problems{0};
    // The handler takes the params by value, so the parse tree belongs to this call and is
    // released when it returns. Only the length of the list is kept.
    connection->setOnNotification([&](const std::string &method, std::optional<JSONValue> params) {
        if (method != "textDocument/publishDiagnostics" || !params) return;
        if (const JSONValue *list = params->find("diagnostics"); list && list->isArray()) problems = list->asArray()->size();
    });
    std::atomic<int> answers{0};
    const auto answered = [&](const LSPReply &) { ++answers; };
    connection->request("initialize", JSONValue::object({{"processId", 1}}), LSPConnection::initializeTimeout, answered);
    // The first exchange is complete before anything is measured, so what start-up allocates is
    // part of the baseline.
    ASSERT_TRUE(runUntil([&] { return answers == 1; }));

    const size_t residentBefore = testing::residentBytes();
    const size_t inUseBefore = heapBytesInUse();
    connection->notify("textDocument/didOpen",
                       JSONValue::object({{"textDocument", JSONValue::object({{"uri", "file:///project/config.yaml"}})}}));
    // The count is set while the handler still holds the tree, so it is too early to measure here.
    // The limit is raised to 60 s because the message is so large.
    ASSERT_TRUE(runUntil([&] { return problems == 100000; }, 60s));
    // Its answer is read after the report is done with.
    connection->request("shutdown", JSONValue(), std::nullopt, answered);
    ASSERT_TRUE(runUntil([&] { return answers == 2; }));
    const size_t inUse = heapBytesInUse();
    const size_t resident = testing::residentBytes();
    // Memory in use leaves out what was freed, so its margin can be tight: 1 MiB, far below the 19
    // MB message. Resident memory includes freed pages that the allocator has not given back, and
    // therefore gets 64 MiB.
    EXPECT_LE(inUse, inUseBefore + (size_t(1) << 20)) << "in use " << inUseBefore / 1024 << " KiB before, " << inUse / 1024 << " KiB after";
    EXPECT_LE(resident, residentBefore + (size_t(64) << 20))
        << "resident " << residentBefore / 1024 << " KiB before, " << resident / 1024 << " KiB after";

    const pid_t pid = connection->processIdentifier();
    connection->close();
    // Lets the escalation run, so that the process ends even if the end of its input does not stop
    // it.
    clock.advance(LSPConnection::terminateDelay);
    EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
}
} // namespace

} // namespace tamb
