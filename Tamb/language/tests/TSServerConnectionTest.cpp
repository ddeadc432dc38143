// The tsserver connection over a node stand-in (testdata/tsserver-stand-in.js)
// and over the real tsserver when one is installed.

#include "language/LSPState.h"
#include "language/TSServerConnection.h"
#include "language/tests/LSPStandIn.h"
#include "language/tests/TSServerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "foundation/Spawn.h"

namespace tamb {

namespace tsserver_connection_test {

using namespace lspstandin;
using namespace tsserver_testing;
namespace fs = std::filesystem;

// Both helpers are called without a connection or a process. The expected strings fix the wire
// form: keys come out in alphabetical order, and null arguments are written as "arguments":null
// rather than left out.
TEST(TSServerConnectionSteps, RequestsAndArguments)
{
    EXPECT_EQ(TSServerConnection::makeRequest(4, "open", JSONValue::object({{"file", "/p/a.ts"}})).serialize(),
              R"({"arguments":{"file":"/p/a.ts"},"command":"open","seq":4,"type":"request"})");
    EXPECT_EQ(TSServerConnection::makeRequest(5, "status", JSONValue()).serialize(),
              R"({"arguments":null,"command":"status","seq":5,"type":"request"})");
    // The two plugin folders travel as one argument joined by a comma, not as one flag each.
    EXPECT_EQ(TSServerConnection::arguments("/t/tsserver.js", "@glint/tsserver-plugin", {"/p/node_modules/@glint/tsserver-plugin", "/app/x"}),
              (std::vector<std::string>{"/t/tsserver.js", "--globalPlugins", "@glint/tsserver-plugin", "--pluginProbeLocations",
                                        "/p/node_modules/@glint/tsserver-plugin,/app/x", "--disableAutomaticTypingAcquisition"}));
}

class TSServerStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = nodeExecutable();
        // A fatal failure here skips the test body, but TearDown still runs, with `connection`
        // left null.
        ASSERT_TRUE(node) << "node is part of the test setup";
        folder = testing::makeTemporaryFolder("tsserver");
        TSServerConnection::Options options;
        options.clock = &clock;
        options.timerQueue = &timers;
        auto launched = TSServerConnection::launch(*node, standInScript(), "@glint/tsserver-plugin", {"/a", "/b"}, folder, options);
        ASSERT_TRUE(launched) << launched.error().message;
        connection = *launched;
        // The callbacks write into the fixture through `this`, so TearDown closes the connection
        // and waits for the process to end before the members go away.
        connection->setOnEvent([this](const std::string &name, const JSONValue &body) {
            std::lock_guard guard(lock);
            events.emplace_back(name, body);
        });
        connection->setOnStderr([this](const std::string &text) {
            std::lock_guard guard(lock);
            stderrTexts.push_back(text);
        });
        connection->setOnClosed([this] {
            std::lock_guard guard(lock);
            ++closedCalls;
        });
    }

    void TearDown() override
    {
        // Null when an assertion in SetUp failed before the launch succeeded.
        if (!connection) return;
        // Taken before close(), because the wait below needs the process id afterwards.
        const pid_t pid = connection->processIdentifier();
        connection->close();
        // The delay before termination is measured on the manual clock, so it passes only when the
        // test moves it.
        clock.advance(TSServerConnection::terminateDelay);
        EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
    }

    // Each request's outcomes, by tag.
    TSServerConnection::Handler answer(const std::string &tag)
    {
        // The tag is captured by value because the handler outlives this call. Each answer is
        // appended, so one that came twice would show as a count of 2; an answer without a body is
        // recorded too, as nullopt.
        return [this, tag](std::optional<JSONValue> body) {
            std::lock_guard guard(lock);
            answers[tag].push_back(std::move(body));
        };
    }
    size_t count(const std::string &tag)
    {
        // The mutex is not recursive, so a caller must not already hold `lock`. An unknown tag
        // gets an empty entry and counts as 0.
        std::lock_guard guard(lock);
        return answers[tag].size();
    }
    std::optional<JSONValue> waitFor(const std::string &tag)
    {
        // Waits without holding `lock`, since count() takes it and the handler needs it to record
        // the answer.
        EXPECT_TRUE(runUntil([&] { return count(tag) > 0; })) << tag << " got no answer";
        std::lock_guard guard(lock);
        return answers[tag].empty() ? std::optional<JSONValue>(JSONValue("<none>")) : answers[tag].front();
    }
    int closed()
    {
        std::lock_guard guard(lock);
        return closedCalls;
    }

    std::optional<std::string> node;
    std::string folder;
    // The connection's options hold plain pointers to the clock and the queue. Members are
    // destroyed in reverse order, so declaring both ahead of `connection` makes them outlast the
    // fixture's hold on it.
    ManualClock clock;
    ImmediateQueue timers;
    std::shared_ptr<TSServerConnection> connection;
    // Guards the four records below: answers, events, stderrTexts and closedCalls.
    std::mutex lock;
    std::map<std::string, std::vector<std::optional<JSONValue>>> answers;
    std::vector<std::pair<std::string, JSONValue>> events;
    std::vector<std::string> stderrTexts;
    // A count rather than a flag, so that a second report of the same closing is noticed.
    int closedCalls = 0;
};

// Three messages must make exactly three lines, so line breaks inside strings have to be escaped
// on the wire. A post takes a sequence number just as a request does: the open is 1 and the two
// echoes are 2 and 3.
TEST_F(TSServerStandIn, OneCompactLinePerRequestAndRepliesByTheirSequence)
{
    EXPECT_TRUE(connection->post("open", JSONValue::object({{"file", "/p/a.ts"}, {"fileContent", "a\nb\r\n\"c\""}})));
    connection->request("echo", JSONValue::object({{"text", "two\nlines"}}), std::nullopt, answer("echo"));
    connection->request("echo", JSONValue(), std::nullopt, answer("null"));
    EXPECT_EQ(waitFor("echo"), JSONValue::object({{"text", "two\nlines"}}));
    // A body that is null is still a body.
    EXPECT_EQ(waitFor("null"), JSONValue());

    const auto lines = receivedLines(folder);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"arguments":{"file":"/p/a.ts","fileContent":"a\nb\r\n\"c\""},"command":"open","seq":1,"type":"request"})");
    EXPECT_EQ(JSONValue::parse(lines[1]).integer("seq"), 2);
    EXPECT_EQ(JSONValue::parse(lines[2]).integer("seq"), 3);
    // The recorded command line starts at the script, without the node executable.
    EXPECT_EQ(JSONValue::parse(readWhole(folder + "/tsserver-argv.json")),
              JSONValue::array({standInScript(), "--globalPlugins", "@glint/tsserver-plugin", "--pluginProbeLocations", "/a,/b",
                                "--disableAutomaticTypingAcquisition"}));
}

// A reply that reports failure and one that succeeds without a body both reach the handler as
// nullopt, unlike a null body, which arrives as a JSON null. Either way the request must leave the
// pending table.
TEST_F(TSServerStandIn, UnsuccessfulOrBodilessRepliesGiveNothing)
{
    connection->request("fail", JSONValue::object(), std::nullopt, answer("fail"));
    connection->request("nobody", JSONValue::object(), std::nullopt, answer("nobody"));
    EXPECT_EQ(waitFor("fail"), std::nullopt);
    EXPECT_EQ(waitFor("nobody"), std::nullopt);
    EXPECT_EQ(connection->pendingCount(), 0u);
}

TEST_F(TSServerStandIn, EventsCarryTheirBodyOrAnEmptyObject)
{
    connection->post("event", JSONValue::object({{"event", "semanticDiag"}, {"body", JSONValue::object({{"file", "/p/a.ts"}})}}));
    connection->post("event", JSONValue::object({{"event", "projectLoadingStart"}}));
    // A post has no reply to wait for, so the arrival of both events is the signal.
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return events.size() == 2;
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(events[0], (std::pair<std::string, JSONValue>("semanticDiag", JSONValue::object({{"file", "/p/a.ts"}}))));
    EXPECT_EQ(events[1], (std::pair<std::string, JSONValue>("projectLoadingStart", JSONValue::object())));
}

TEST_F(TSServerStandIn, TimeOutAnswersNothingOnceAndDropsTheLateReply)
{
    LogLines log;
    connection->request("hold", JSONValue::object(), std::chrono::seconds(30), answer("hold"));
    ASSERT_TRUE(runUntil([&] { return receivedLines(folder).size() == 1; }));
    // The limit is 30 seconds: at 29 nothing may have been answered, and one more second reaches
    // it exactly.
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(count("hold"), 0u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(waitFor("hold"), std::nullopt);
    EXPECT_TRUE(log.contains("tsserver hold timed out after 30s"));
    connection->request("release", JSONValue::object(), std::nullopt, answer("release"));
    EXPECT_EQ(waitFor("release"), JSONValue("released"));
    EXPECT_EQ(count("hold"), 1u);
}

TEST_F(TSServerStandIn, ErrorOutputIsTrimmed)
{
    LogLines log;
    // White space and line breaks go from both ends while the break between the two words stays,
    // so the text arrives as "first\nsecond" in a single call.
    connection->request("stderr", JSONValue::object({{"text", "  \nfirst\nsecond  \n\n"}}), std::nullopt, answer("stderr"));
    // Waits for the text itself and not for the reply, since error output and replies travel on
    // separate streams with no order between them.
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return !stderrTexts.empty();
    }));
    std::lock_guard guard(lock);
    EXPECT_EQ(stderrTexts, (std::vector<std::string>{"first\nsecond"}));
    EXPECT_TRUE(log.contains("tsserver stderr: first\nsecond"));
}

TEST_F(TSServerStandIn, ExitFailsWhatWaitsAndIsReportedOnce)
{
    LogLines log;
    // Stays unanswered, so it is still pending when the process exits.
    connection->request("silent", JSONValue::object(), std::nullopt, answer("silent"));
    connection->post("exit", JSONValue::object({{"code", 3}}));
    EXPECT_EQ(waitFor("silent"), std::nullopt);
    // Waited for separately, because the pending answer may be seen before the closed callback has
    // run.
    ASSERT_TRUE(runUntil([&] { return closed() == 1; }));
    EXPECT_EQ(connection->exitStatus(), 3);
    EXPECT_TRUE(log.contains("tsserver exited unexpectedly (status 3)"));
    // Closed now: answered at once, and nothing is written.
    connection->request("echo", JSONValue::object(), std::nullopt, answer("late"));
    // Checked without waiting: on a closed connection the handler has to run before request()
    // returns.
    EXPECT_EQ(count("late"), 1u);
    EXPECT_FALSE(connection->post("open", JSONValue::object()));
    // The exit has already been reported, so closing now must not report it again.
    connection->close();
    EXPECT_EQ(closed(), 1);
}

TEST_F(TSServerStandIn, CloseFailsWhatWaitsEndsInputAndStopsTheProcess)
{
    connection->request("silent", JSONValue::object(), std::nullopt, answer("silent"));
    // Makes sure the request was written out, so close() has to fail one that waits for a reply,
    // not one still queued.
    ASSERT_TRUE(runUntil([&] { return receivedLines(folder).size() == 1; }));
    const pid_t pid = connection->processIdentifier();
    connection->close();
    // No waiting here either: close() must have answered the pending request and reported the
    // closing by the time it returns.
    EXPECT_EQ(count("silent"), 1u);
    EXPECT_EQ(closed(), 1);
    connection->close();
    EXPECT_EQ(closed(), 1);
    ASSERT_TRUE(runUntil([&] { return receivedLines(folder).size() == 2; }));
    EXPECT_EQ(receivedLines(folder).back(), R"({"stdinClosed":true})");
    clock.advance(TSServerConnection::terminateDelay);
    EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
}

TEST_F(TSServerStandIn, CloseDropsMessagesTheWriterHasNotTaken)
{
    // The stand-in stops reading, so the writer backs up behind a message
    // larger than the pipe holds; what queues behind it when the
    // connection closes must never reach tsserver.
    connection->post("pause", JSONValue::object());
    ASSERT_TRUE(runUntil([&] { return receivedLines(folder).size() == 1; }));
    // 1 << 20 is 1,048,576 characters. The post returns true although the message cannot be fully
    // written yet, so true means accepted, not delivered.
    EXPECT_TRUE(connection->post("open", JSONValue::object({{"file", "/p/big.ts"}, {"fileContent", std::string(1 << 20, 'x')}})));
    EXPECT_TRUE(connection->post("open", JSONValue::object({{"file", "/p/queued.ts"}, {"fileContent", "queued"}})));
    connection->request("echo", JSONValue::object({{"text", "queued"}}), std::nullopt, answer("queued"));
    connection->close();
    // The request was still queued, yet its handler gets its answer like that of any other pending
    // request.
    EXPECT_EQ(waitFor("queued"), std::nullopt);
    writeProjectFile(folder + "/resume", "");
    // The end of input comes after all data, so once its note is the last line nothing more can
    // arrive and the check below is complete.
    ASSERT_TRUE(runUntil([&] {
        const auto lines = receivedLines(folder);
        return !lines.empty() && lines.back() == R"({"stdinClosed":true})";
    }));
    // Finds either dropped message, since "queued" occurs in the file name of the one and the text
    // of the other.
    for (const std::string &line : receivedLines(folder)) EXPECT_EQ(line.find("queued"), std::string::npos) << line;
}

// A frame above the limit ends the whole connection: the waiting request gets nullopt, the closing
// is reported and isClosed() turns true, all without a call to close().
TEST_F(TSServerStandIn, OversizeFrameFailsTheConnection)
{
    connection->request("silent", JSONValue::object(), std::nullopt, answer("silent"));
    connection->post("oversize", JSONValue::object());
    EXPECT_EQ(waitFor("silent"), std::nullopt);
    EXPECT_TRUE(runUntil([&] { return closed() == 1; }));
    EXPECT_TRUE(connection->isClosed());
}

TEST_F(TSServerStandIn, ALargeReplyLeavesNothingBehindOnceRead)
{
    // A reply of 20 MB (tsserver's completions or a project's errors can
    // run that large): once it is handled, the connection keeps neither the
    // room its read buffer grew to nor the pages of the reply's parse tree.
    writeProjectFile(folder + "/tsserver-replies.json",
                     R"({"large": {"success": true, "body": {"text": ")" + std::string(size_t(20) << 20, 'x') + R"("}}})");
    // A first small exchange, so that what the connection allocates once is already part of the
    // figures taken before the large reply.
    connection->request("echo", JSONValue::object({{"text", "warm"}}), std::nullopt, answer("before"));
    ASSERT_TRUE(waitFor("before"));
    const size_t inUseBefore = heapBytesInUse();
    const size_t residentBefore = testing::residentBytes();
    // 0 means no answer yet, 1 an answer without the expected text, and anything else the length
    // of the text. The 1 ends the wait at once and then fails the comparison, instead of letting
    // the full minute run out.
    std::atomic<size_t> received{0};
    // Keeps only the length. The fixture's answer() would store the 20 MB body in `answers` and
    // spoil the measurement.
    connection->request("large", JSONValue::object(), std::nullopt, [&](std::optional<JSONValue> body) {
        const JSONValue *text = body ? body->find("text") : nullptr;
        received = text && text->isString() ? text->asString()->size() : 1;
    });
    ASSERT_TRUE(runUntil([&] { return received > 0; }, 60s));
    EXPECT_EQ(received, size_t(20) << 20);
    // Read after the large reply is done with.
    connection->request("echo", JSONValue::object({{"text", "after"}}), std::nullopt, answer("after"));
    ASSERT_TRUE(waitFor("after"));
    const size_t inUse = heapBytesInUse();
    const size_t resident = testing::residentBytes();
    // 1 MiB of slack is a small part of the 20 MiB text, so a kept buffer or parse tree would
    // exceed it.
    EXPECT_LE(inUse, inUseBefore + (size_t(1) << 20)) << "in use " << inUseBefore / 1024 << " KiB before, " << inUse / 1024 << " KiB after";
    // The allowance is wider for resident memory, 64 MiB, because an allocator may hold on to
    // freed pages.
    EXPECT_LE(resident, residentBefore + (size_t(64) << 20))
        << "resident " << residentBefore / 1024 << " KiB before, " << resident / 1024 << " KiB after";
}

TEST(TSServerEnvironment, NoAgentTokensReachTsserver)
{
    const auto node = nodeExecutable();
    ASSERT_TRUE(node) << "node is part of the test setup";
    ::setenv("CLAUDE_CODE_OAUTH_TOKEN", "sk-secret", 1);
    ::setenv("TAMB_MCP_TOKEN_FILE", "/run/token", 1);
    const std::string folder = testing::makeTemporaryFolder("tsserver-env");
    // The variables are set only around the launch, since a child gets its environment when it
    // starts. They are removed again before the assertion below, so a failed launch does not leave
    // them to later tests.
    auto launched = TSServerConnection::launch(*node, standInScript(), "p", {}, folder);
    ::unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
    ::unsetenv("TAMB_MCP_TOKEN_FILE");
    ASSERT_TRUE(launched);
    const auto connection = *launched;
    std::mutex lock;
    std::optional<JSONValue> environment;
    connection->request("environment", JSONValue::object(), std::nullopt, [&](std::optional<JSONValue> body) {
        std::lock_guard guard(lock);
        environment = std::move(body);
    });
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return environment.has_value();
    }));
    EXPECT_FALSE(environment->find("CLAUDE_CODE_OAUTH_TOKEN"));
    EXPECT_FALSE(environment->find("TAMB_MCP_TOKEN_FILE"));
    // Shows that the environment is filtered rather than emptied, which would also pass the two
    // checks above.
    EXPECT_TRUE(environment->find("PATH"));
    const pid_t pid = connection->processIdentifier();
    connection->close();
    // No clock was passed to this connection, so its termination delay runs in real time and there
    // is nothing to advance.
    EXPECT_TRUE(runUntil([&] { return processGone(pid); }));
}

// ---- The real tsserver ----

// The answer to `command`, its body or none; nothing when none came within
// a minute.
std::optional<std::optional<JSONValue>> answerTo(TSServerConnection &connection, const std::string &command, JSONValue arguments)
{
    std::mutex done;
    // Two levels: the outer one is empty until the handler runs, the inner one is empty when the
    // answer had no body.
    std::optional<std::optional<JSONValue>> reply;
    connection.request(command, std::move(arguments), std::nullopt, [&](std::optional<JSONValue> body) {
        std::lock_guard guard(done);
        reply = std::move(body);
    });
    // The result of the wait is not needed, as `reply` itself tells whether an answer came.
    runUntil(
        [&] {
            std::lock_guard guard(done);
            return reply.has_value();
        },
        std::chrono::seconds(60));
    std::lock_guard guard(done);
    return reply;
}

class RealTSServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = nodeExecutable();
        ASSERT_TRUE(node) << "node is part of the test setup";
        const auto script = realTSServerScript();
        // A missing tsserver fails the test with a message; it does not skip it.
        ASSERT_TRUE(script) << realTSServerMissing();
        // Resolves symbolic links, so that the paths tsserver reports compare equal to those the
        // test builds.
        project = fs::canonical(testing::makeTemporaryFolder("real-tsserver")).string();
        writeProjectFile(project + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"noEmit":true}})");
        const std::string plugin = writeNoOpPlugin(project + "/plugins", "tamb-test-plugin");
        auto launched = TSServerConnection::launch(*node, *script, "tamb-test-plugin", {plugin}, project);
        ASSERT_TRUE(launched) << launched.error().message;
        connection = *launched;
        connection->setOnEvent([this](const std::string &name, const JSONValue &body) {
            // Other events are left out, so that positions in `semantic` count semantic results
            // alone.
            if (name != "semanticDiag") return;
            std::lock_guard guard(lock);
            semantic.push_back(body);
        });
    }

    void TearDown() override
    {
        if (!connection) return;
        const pid_t pid = connection->processIdentifier();
        connection->close();
        EXPECT_TRUE(runUntil([&] { return processGone(pid); }, std::chrono::seconds(20)));
    }

    // The next "semanticDiag" body after `seen` of them.
    JSONValue nextSemantic(size_t seen)
    {
        // `seen` is both the number already read and the index of the next one: 0 waits for the
        // first body, 1 for the second.
        EXPECT_TRUE(runUntil(
            [&] {
                std::lock_guard guard(lock);
                return semantic.size() > seen;
            },
            std::chrono::seconds(60)));
        std::lock_guard guard(lock);
        // After a failed wait an empty object is returned, so the vector is not read past its end.
        return semantic.size() > seen ? semantic[seen] : JSONValue::object();
    }

    std::optional<JSONValue> call(const std::string &command, JSONValue arguments)
    {
        // Folds the two levels into one. A missing answer fails the test here, so a nullopt from a
        // passing call means that tsserver answered without a body.
        std::optional<std::optional<JSONValue>> reply = answerTo(*connection, command, std::move(arguments));
        EXPECT_TRUE(reply) << "no answer to " << command;
        return reply ? *reply : std::nullopt;
    }

    std::optional<std::string> node;
    std::string project;
    std::shared_ptr<TSServerConnection> connection;
    std::mutex lock;
    std::vector<JSONValue> semantic;
};

// The Glint plugin the build brings, where the application looks for it,
// loaded by a real tsserver as the bridge starts it.
TEST(BuiltGlintPlugin, TsserverLoadsTheApplicationsCopy)
{
    const std::string resources = testing::binaryDir() + "/share/tamb/language-servers";
    // With an error code argument, the file checks return false for a missing path instead of
    // throwing.
    std::error_code error;
    ASSERT_TRUE(fs::is_directory(resources + "/GlintPlugin/node_modules", error))
        << "the build brings no language servers (node_modules missing at configure time)";
    const auto node = nodeExecutable();
    ASSERT_TRUE(node) << "node is part of the test setup";
    LSPState::LaunchEnvironment environment;
    environment.resourceDirectory = resources;
    const auto package = LSPState::resourcePluginPackage("@glint/tsserver-plugin", environment);
    ASSERT_TRUE(package) << "no @glint/tsserver-plugin under " << resources << "/GlintPlugin/node_modules";
    // The path found is the plugin's package file, which is why its parent folder serves as the
    // probe location below.
    EXPECT_EQ(JSONValue::parse(readWhole(*package)).string("name"), "@glint/tsserver-plugin");
    const std::string tsserver = resources + "/typescript/lib/tsserver.js";
    ASSERT_TRUE(fs::is_regular_file(tsserver, error));
    EXPECT_TRUE(fs::is_regular_file(resources + "/typescript-language-server/lib/cli.mjs", error));

    const std::string project = fs::canonical(testing::makeTemporaryFolder("glint-plugin")).string();
    writeProjectFile(project + "/tsconfig.json", R"({"compilerOptions":{"strict":true,"noEmit":true}})");
    const std::string file = project + "/a.ts";
    writeProjectFile(file, "export const a: number = 1;\n");
    TSServerConnection::Options options;
    // Starts from the whole current environment and adds one variable, as tsserver still needs the
    // usual ones. TSS_LOG makes tsserver write the log that the checks below read.
    auto variables = currentEnvironment();
    variables["TSS_LOG"] = "-level verbose -file " + project + "/tsserver.log";
    options.environment = variables;
    auto launched = TSServerConnection::launch(*node, tsserver, "@glint/tsserver-plugin",
                                               {fs::path(*package).parent_path().string()}, project, options);
    ASSERT_TRUE(launched) << launched.error().message;
    const auto connection = *launched;
    connection->post("open", JSONValue::object({{"file", file}, {"fileContent", "export const a: number = 1;\n"}, {"projectRootPath", project}}));
    // Offsets count from 1: "export const " is 13 characters, so `a` is at 14. The answer shows
    // that the open before it was handled and the project loaded, so the log can be read now.
    ASSERT_TRUE(answerTo(*connection, "quickinfo", JSONValue::object({{"file", file}, {"line", 1}, {"offset", 14}})));
    const std::string log = readWhole(project + "/tsserver.log");
    EXPECT_NE(log.find("Loading global plugin @glint/tsserver-plugin"), std::string::npos) << log;
    EXPECT_NE(log.find("Plugin validation succeeded"), std::string::npos) << log;
    // A failed attempt at loading would be logged as well, so the success lines alone do not
    // settle it.
    EXPECT_EQ(log.find("Failed to load module"), std::string::npos) << log;
    const pid_t pid = connection->processIdentifier();
    connection->close();
    EXPECT_TRUE(runUntil([&] { return processGone(pid); }, std::chrono::seconds(20)));
}

TEST_F(RealTSServer, TypeErrorsAndWholeTextChangesOverCRLF)
{
    const std::string file = project + "/a.ts";
    const std::string before = "let a = 1;\r\nlet b: string = a;\r\n";
    writeProjectFile(file, before);
    connection->post("open", JSONValue::object({{"file", file}, {"fileContent", before}, {"projectRootPath", project}}));
    // Posted rather than requested, because the diagnostics come back as events.
    connection->post("geterr", JSONValue::object({{"files", JSONValue::array({file})}, {"delay", 0}}));
    const JSONValue first = nextSemantic(0);
    EXPECT_EQ(first.string("file"), file);
    const JSONValue *list = first.find("diagnostics");
    ASSERT_TRUE(list && list->isArray() && list->asArray()->size() == 1) << first.serialize();
    const auto problem = LSPState::tsDiagnostic(list->asArray()->at(0), LSPServerKind::glint());
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, 2);
    EXPECT_EQ(problem->ruleId, "TS2322");

    // The whole old text is replaced: its end counts the LF of every CR LF.
    const std::string after = "let a = 'x';\r\nlet b: string = a;\r\n";
    const auto [endLine, endOffset] = LSPState::tsEndPosition(before);
    EXPECT_EQ(endLine, 3);
    EXPECT_EQ(endOffset, 1);
    // Replaces everything from 1:1 to 3:1. An end position that fell short would leave part of the
    // old text behind the new one.
    connection->post("change", JSONValue::object({{"file", file}, {"line", 1}, {"offset", 1}, {"endLine", endLine},
                                                  {"endOffset", endOffset}, {"insertString", after}}));
    connection->post("geterr", JSONValue::object({{"files", JSONValue::array({file})}, {"delay", 0}}));
    // One body was read above, so this waits for the second. With `a` now a string, the assignment
    // is valid and the list must be empty.
    const JSONValue second = nextSemantic(1);
    EXPECT_EQ(second.find("diagnostics")->asArray()->size(), 0u) << second.serialize();

    // Offset 5 is the `a` after "let ". Its type is now string, which confirms that tsserver took
    // in the new text.
    const auto info = call("quickinfo", JSONValue::object({{"file", file}, {"line", 1}, {"offset", 5}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->string("displayString"), "let a: string");
    // An unknown command must still be answered, without a body; call() would fail the test if no
    // answer came.
    EXPECT_EQ(call("notACommand", JSONValue::object()), std::nullopt);
}

} // namespace tsserver_connection_test

} // namespace tamb
