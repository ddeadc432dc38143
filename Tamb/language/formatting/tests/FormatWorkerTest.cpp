/*
 * Exercises FormatWorker, which passes format and lint requests to a long-lived node process, and
 * the driver script that node runs. WorkerWorld tests use real node with the source tree's tools;
 * the FormatWorkerStandIn tests put a shell script in node's place to force time-outs and early
 * exits. The FormatWorkerScript tests check how the driver file is written and how it behaves on
 * its own. Throughout, an empty result means that the worker has no answer, which is different
 * from a Failed outcome, and launches() shows whether a node was reused or replaced.
 */
#include "language/formatting/FormatWorker.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <thread>

#include "foundation/Spawn.h"
#include "foundation/XdgFolders.h"
#include "language/formatting/FormatTool.h"
#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using namespace std::chrono_literals;
using Kind = FormatWorker::RequestResult::Kind;

// Polls every 20 ms until the pid no longer exists or the time is up. A child that has ended but
// has not been waited for still counts as existing, so true also means that it was reaped.
bool processGone(pid_t pid, std::chrono::milliseconds within = 5s)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        // Signal 0 delivers nothing; the call just reports whether the process can be signalled.
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A worker's options that take `script` for node.
FormatWorker::Options standInNode(const std::string &script)
{
    // The lambda keeps its own copy of the path, because the options outlive the argument. It
    // returns that path whatever program name it is asked for.
    FormatWorker::Options options;
    options.locate = [script](std::string_view) { return std::optional<std::string>(script); };
    return options;
}

// A request for prettier with nothing to format.
JSONValue prettierRequest()
{
    JSONValue object = JSONValue::object();
    object["tool"] = JSONValue("prettier");
    return object;
}

// A project with the source tree's node tools installed, under real node.
struct WorkerWorld : ::testing::Test {
    // Lays out the config files before creating the worker, so the tools find them from the first
    // request on.
    void SetUp() override
    {
        project = testing::makeTemporaryFolder("worker");
        // A link is enough for the tools to be found from the project folder, and it avoids
        // copying the tree.
        fs::create_symlink(nodeModules(), project / "node_modules");
        writeText(project / ".prettierrc", "{}\n");
        // Makes .js files ES modules, which the "export default" in eslint.config.js needs. The
        // template-lint config uses module.exports and so has to be named .cjs.
        writeText(project / "package.json", "{\"type\": \"module\"}\n");
        writeText(project / "eslint.config.js", "export default [{ rules: { 'no-debugger': 'error', semi: ['error', 'always'] } }];\n");
        writeText(project / ".stylelintrc.json", "{\"rules\": {\"color-hex-length\": \"short\"}}\n");
        writeText(project / ".template-lintrc.cjs", "module.exports = { rules: { 'no-triple-curlies': 'error' } };\n");
        worker = FormatWorker::create(project.string(), currentEnvironment(), options);
    }
    void TearDown() override
    {
        // Read before stop(), so that there is still a pid to watch afterwards. It is not positive
        // when no node is running, and then there is nothing to wait for.
        const pid_t pid = worker->processIdentifier();
        worker->stop();
        if (pid > 0) {
            EXPECT_TRUE(processGone(pid)) << "node is left behind";
        }
    }
    // Builds a raw driver request, for tests that look at the reply itself and not at what
    // format() or diagnose() make of it. The tool may be a tool name or a diagnose action. An
    // empty cwd means the project, and file is joined to whichever folder is used.
    JSONValue request(const std::string &tool, const std::string &file, const std::string &text, const fs::path &cwd = {})
    {
        JSONValue object = JSONValue::object();
        object["tool"] = JSONValue(tool);
        object["cwd"] = JSONValue((cwd.empty() ? project : cwd).string());
        object["filename"] = JSONValue(((cwd.empty() ? project : cwd) / file).string());
        object["text"] = JSONValue(text);
        return object;
    }

    fs::path project;
    // Left at its defaults, so these tests find node the way the worker normally does.
    FormatWorker::Options options;
    std::shared_ptr<FormatWorker> worker;
};

// Runs three fixers and three linters through one worker. Each input breaks exactly one configured
// rule, so one diagnostic with a known rule name is expected.
TEST_F(WorkerWorld, FixesAndDiagnosesWithTheProjectsOwnTools)
{
    auto outcome = worker->format(FormatTool::prettier(), project.string(), (project / "a.js").string(), "const a={b:1}", 30s);
    // The optional must hold an outcome before it is dereferenced: an empty one would mean that
    // the worker declined.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, FormatOutcome::formatted("const a = { b: 1 };\n"));
    // Text that is already in shape gives unchanged, not formatted with the same text, so a caller
    // can leave the document alone.
    outcome = worker->format(FormatTool::prettier(), project.string(), (project / "a.js").string(), "const a = 1;\n", 30s);
    EXPECT_EQ(outcome, FormatOutcome::unchanged());
    outcome = worker->format(FormatTool::eslint(), project.string(), (project / "b.js").string(), "let x = 1\n", 30s);
    EXPECT_EQ(outcome, FormatOutcome::formatted("let x = 1;\n"));

    // The same path that diagnose() takes, done by hand: send the action, check "ok", then hand
    // the "messages" array to the tool's parser.
    auto reply = worker->request(request("eslintDiagnose", "c.js", "debugger;\n"), 30s);
    ASSERT_EQ(reply.kind, Kind::Reply);
    // On failure the whole reply is printed, since the driver's error text is in it. Without "ok"
    // there may be no messages to dereference below.
    ASSERT_EQ(reply.reply.boolean("ok"), true) << reply.reply.serialize();
    auto diagnostics = FormatTool::eslint().warm->diagnose->parse(*reply.reply.find("messages")->asArray());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].ruleId, "no-debugger");
    EXPECT_EQ(diagnostics[0].severity, Diagnostic::Severity::Error);

    outcome = worker->format(FormatTool::stylelint(), project.string(), (project / "a.css").string(), "a { color: #ffffff; }\n", 30s);
    EXPECT_EQ(outcome, FormatOutcome::formatted("a { color: #fff; }\n"));
    reply = worker->request(request("stylelintDiagnose", "a.css", "a { color: #ffffff; }\n"), 30s);
    ASSERT_EQ(reply.reply.boolean("ok"), true) << reply.reply.serialize();
    diagnostics = FormatTool::stylelint().warm->diagnose->parse(*reply.reply.find("messages")->asArray());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].ruleId, "color-hex-length");

    reply = worker->request(request("templateLintDiagnose", "t.hbs", "<p>{{{raw}}}</p>\n"), 30s);
    ASSERT_EQ(reply.reply.boolean("ok"), true) << reply.reply.serialize();
    diagnostics = FormatTool::emberTemplateLint().warm->diagnose->parse(*reply.reply.find("messages")->asArray());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].ruleId, "no-triple-curlies");
    // diagnose() on the same kind of input must agree with the hand-made request above.
    const auto direct = worker->diagnose(FormatTool::eslint(), project.string(), (project / "d.js").string(), "debugger;\n", 30s);
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->size(), 1u);
    EXPECT_EQ((*direct)[0].ruleId, "no-debugger");
    EXPECT_FALSE(worker->diagnose(FormatTool::prettier(), project.string(), (project / "d.js").string(), "x", 30s))
        << "prettier does not lint";
    EXPECT_EQ(worker->launches(), 1) << "one node for all of it";
}

// Separates the ways a request can go unanswered or fail. A COLD reply and a tool without a worker
// entry both make format() return nothing, while a real formatting error comes back as an outcome.
TEST_F(WorkerWorld, ColdAnswersSendTheToolToAProcessOfItsOwn)
{
    // The presence of this file is enough, even empty: the driver then declines template linting
    // for the project.
    writeText(project / ".lint-todo", "");
    auto reply = worker->request(request("ember-template-lint", "t.hbs", "<p></p>\n"), 30s);
    EXPECT_EQ(reply.reply.string("code"), "COLD");
    EXPECT_EQ(reply.reply.string("error"), "lint todos");
    EXPECT_FALSE(worker->format(FormatTool::emberTemplateLint(), project.string(), (project / "t.hbs").string(), "x", 30s));

    // A folder without node_modules or config, so eslint cannot be resolved from it.
    const fs::path bare = testing::makeTemporaryFolder("bare");
    reply = worker->request(request("eslint", "x.js", "x", bare), 30s);
    EXPECT_EQ(reply.reply.string("code"), "COLD") << "no eslint to be found from the file or the folder";
    EXPECT_FALSE(worker->format(FormatTool::eslint(), bare.string(), (bare / "x.js").string(), "x", 30s));

    // The raw request reaches the driver, which rejects the name with an error but without a COLD
    // code. Through format() the answer is empty because rustfmt has no warm part.
    reply = worker->request(request("rustfmt", "x.rs", "x"), 30s);
    EXPECT_EQ(reply.reply.string("error"), "unknown tool: rustfmt");
    EXPECT_FALSE(reply.reply.find("code"));
    EXPECT_FALSE(worker->format(FormatTool::rustfmt(), project.string(), "x.rs", "x", 30s)) << "no worker entry";

    // "a=1" would be reformatted if the file were not ignored, so unchanged shows that the ignore
    // file was honoured.
    writeText(project / ".prettierignore", "ignored.js\n");
    EXPECT_EQ(worker->format(FormatTool::prettier(), project.string(), (project / "ignored.js").string(), "a=1", 30s),
              FormatOutcome::unchanged());
    // A syntax error is an answer about the text, so the optional is filled and its kind is
    // Failed.
    const auto failed = worker->format(FormatTool::prettier(), project.string(), (project / "bad.js").string(), "const = ;", 30s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, FormatOutcome::Kind::Failed);
}

// Both requests may arrive before any node runs. The worker must start one process and still match
// each reply to its own request.
TEST_F(WorkerWorld, ConcurrentFirstRequestsShareOneNode)
{
    // The async policy forces real threads; without it a call could be deferred until get() and
    // the two would run one after the other.
    auto first = std::async(std::launch::async, [&] { return worker->request(request("prettier", "a.js", "a"), 30s); });
    auto second = std::async(std::launch::async, [&] { return worker->request(request("prettier", "b.js", "b"), 30s); });
    const auto one = first.get(), two = second.get();
    ASSERT_EQ(one.kind, Kind::Reply);
    ASSERT_EQ(two.kind, Kind::Reply);
    // The two ids may be handed out in either order, so they are compared as a set: 0 and 1, with
    // no duplicate.
    std::set<int64_t> ids{*one.reply.integer("id"), *two.reply.integer("id")};
    EXPECT_EQ(ids, (std::set<int64_t>{0, 1}));
    EXPECT_EQ(worker->launches(), 1);
}

// Follows launches() from 1 to 3: the first start, one after the outside kill and one after
// recycle().
TEST_F(WorkerWorld, AKilledNodeEndsItsRequestsAndTheNextStartsAFreshOne)
{
    ASSERT_EQ(worker->request(request("prettier", "a.js", "a"), 30s).kind, Kind::Reply);
    const pid_t first = worker->processIdentifier();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(processGone(first));
    // Gives the worker a moment to notice that its node has ended.
    std::this_thread::sleep_for(100ms);
    // The first request after the kill may still find the old pipe; the
    // one after it runs in a new node.
    for (int attempt = 0; attempt < 2 && worker->request(request("prettier", "a.js", "a"), 30s).kind != Kind::Reply; ++attempt) {
    }
    EXPECT_NE(worker->processIdentifier(), first);
    // One start before the kill and one after it, however many attempts the loop needed.
    EXPECT_EQ(worker->launches(), 2);

    const pid_t second = worker->processIdentifier();
    // Unlike stop(), this ends the current node but leaves the worker usable.
    worker->recycle();
    EXPECT_TRUE(processGone(second));
    EXPECT_EQ(worker->request(request("prettier", "a.js", "a"), 30s).kind, Kind::Reply);
    EXPECT_EQ(worker->launches(), 3) << "recycled: the next request starts node anew";
}

// Waits up to 100 times 20 ms, about two seconds, for a script to write its pid. The shell creates
// the file before echo fills it, so empty text means not yet. "0" keeps std::stoi from throwing
// when nothing arrives.
std::string formattedPid(const std::string &path)
{
    std::string text;
    for (int wait = 0; wait < 100 && (text = readText(path)).empty(); ++wait) std::this_thread::sleep_for(20ms);
    return text.empty() ? "0" : text;
}

// A node that never answers and ignores SIGTERM: the request times out,
// the process is killed, and the worker starts afresh.
TEST(FormatWorkerStandIn, ATimeOutKillsNodeEvenWhenItIgnoresSIGTERM)
{
    const fs::path folder = testing::makeTemporaryFolder("silent");
    const std::string pidFile = (folder / "pid").string();
    // Writes its own pid first, then ignores SIGTERM and loops. The sleeps are short so that none
    // lingers once the shell is killed.
    const std::string silent = writeScript(folder / "node", "echo $$ > '" + pidFile + "'; trap '' TERM; while :; do sleep 0.05; done");
    FormatWorker::Options options = standInNode(silent);
    // A short grace keeps the forced kill well inside the five seconds processGone() allows.
    options.killGrace = 200ms;
    auto worker = FormatWorker::create(folder.string(), currentEnvironment(), options);
    const JSONValue object = prettierRequest();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(worker->request(object, 300ms).kind, Kind::TimedOut);
    const pid_t stubborn = pid_t(std::stoi(readText(pidFile)));
    EXPECT_TRUE(processGone(stubborn)) << "SIGTERM ignored: killed";
    // format() turns the time-out into a failed outcome with a message, not into an empty answer.
    EXPECT_EQ(worker->format(FormatTool::prettier(), folder.string(), "a.js", "x", 300ms),
              FormatOutcome::failed("prettier timed out"));
    // The new script overwrites the same pid file, so a value different from the first proves that
    // a second process ran.
    const pid_t second = pid_t(std::stoi(formattedPid(pidFile)));
    EXPECT_NE(second, stubborn) << "a fresh node after the kill";
    EXPECT_TRUE(processGone(second));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The timed-out node may already be gone, in which case there is no positive pid to check
    // after stop().
    const pid_t pid = worker->processIdentifier();
    worker->stop();
    if (pid > 0) {
        EXPECT_TRUE(processGone(pid));
    }
    EXPECT_EQ(worker->request(object, 300ms).kind, Kind::Unavailable) << "stopped for good";

    // Without node the worker never looks again, and answers nothing.
    FormatWorker::Options none;
    // Counts calls to locate. Two requests follow and the count must stay at 1, so the failed
    // search is remembered.
    int looks = 0;
    none.locate = [&looks](std::string_view) {
        ++looks;
        return std::optional<std::string>();
    };
    auto absent = FormatWorker::create(folder.string(), currentEnvironment(), none);
    EXPECT_EQ(absent->request(object, 300ms).kind, Kind::Unavailable);
    EXPECT_FALSE(absent->format(FormatTool::prettier(), folder.string(), "a.js", "x", 300ms));
    EXPECT_EQ(looks, 1);
}

// A node that ends without answering while a process it started keeps its
// output open: its end alone releases the request, long before the time-out.
TEST(FormatWorkerStandIn, NodesEndReleasesItsRequestsThoughItsOutputStaysOpen)
{
    const fs::path folder = testing::makeTemporaryFolder("orphan");
    const std::string pidFile = (folder / "left").string();
    // The background sleep inherits the script's output, so the pipe stays open for 30 seconds
    // although the script ends after 0.3. Waiting for end of file alone would hold the request
    // until its time-out.
    const std::string orphaning = writeScript(folder / "node", "sleep 30 & echo $! > '" + pidFile + "'; sleep 0.3; exit 0");
    FormatWorker::Options options = standInNode(orphaning);
    auto worker = FormatWorker::create(folder.string(), currentEnvironment(), options);
    const JSONValue object = prettierRequest();
    const auto start = std::chrono::steady_clock::now();
    // Unavailable, not TimedOut: the kind tells a vanished node from a slow one.
    EXPECT_EQ(worker->request(object, 20s).kind, Kind::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "released by node's end, not by the time-out";
    EXPECT_EQ(worker->processIdentifier(), -1);
    const pid_t left = pid_t(std::stoi(formattedPid(pidFile)));
    // The guard matters because kill with pid 0 would signal the test's own process group.
    if (left > 0) ::kill(left, SIGKILL);
    EXPECT_TRUE(processGone(left));
    worker->stop();
}

// Checks the default location first, then that a link already standing at the script's name makes
// writeDriver() fail.
TEST(FormatWorkerScript, WrittenPrivatelyIntoTheCacheFolderNeverThroughALink)
{
    const auto path = FormatWorker::writeDriver();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, xdg::cacheHome() + "/org.tamb.Tamb/format-worker.js");
    struct stat info {};
    // lstat does not follow links, so the mode checked next belongs to the path itself and not to
    // a target.
    ASSERT_EQ(::lstat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readText(*path), FormatWorker::scriptText());

    const fs::path folder = testing::makeTemporaryFolder("linked");
    const fs::path elsewhere = folder / "elsewhere.js";
    writeText(elsewhere, "keep");
    fs::create_symlink(elsewhere, folder / "format-worker.js");
    EXPECT_FALSE(FormatWorker::writeDriver(folder.string()));
    EXPECT_EQ(readText(elsewhere), "keep") << "the link's target is untouched";
}

// Each folder a window opens asks for the script, before the window's
// first frame: one that holds it already stays the same file, untouched;
// one that differs in any way is written anew.
TEST(FormatWorkerScript, KeptWhenItHoldsTheScriptAlreadyAndWrittenAnewOtherwise)
{
    const fs::path folder = testing::makeTemporaryFolder("kept");
    // The inode tells whether the file was replaced, and the mode bits tell whether its
    // permissions changed.
    const auto stamp = [](const std::string &path) {
        struct stat info {};
        // A fatal assertion would not compile here, since the lambda returns a value.
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return std::pair(info.st_ino, info.st_mode & 07777);
    };
    const auto first = FormatWorker::writeDriver(folder.string());
    ASSERT_TRUE(first) << first.error().message;
    const auto written = stamp(*first);
    const auto again = FormatWorker::writeDriver(folder.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(stamp(*again), written) << "the same file, not replaced";
    EXPECT_EQ(readText(*again), FormatWorker::scriptText());

    const std::string &script = FormatWorker::scriptText();
    // Ways to spoil a good file. The first keeps the length, so comparing sizes would miss it; the
    // last leaves the text intact and changes the mode alone.
    const struct {
        const char *name;
        std::function<void(const std::string &)> spoil;
    } spoiled[] = {
        {"another text of the same length", [&](const std::string &path) { writeText(path, std::string(script.size(), 'x')); }},
        {"the script cut short", [&](const std::string &path) { writeText(path, script.substr(0, script.size() / 2)); }},
        {"a wider mode", [](const std::string &path) { ::chmod(path.c_str(), 0644); }},
    };
    for (const auto &spoil : spoiled) {
        SCOPED_TRACE(spoil.name);
        // Starts from a good file in each round, so one kind of damage does not carry over into
        // the next.
        const std::string path = *FormatWorker::writeDriver(folder.string());
        const auto before = stamp(path);
        spoil.spoil(path);
        const auto mended = FormatWorker::writeDriver(folder.string());
        ASSERT_TRUE(mended) << mended.error().message;
        EXPECT_EQ(readText(*mended), script);
        EXPECT_EQ(stamp(*mended).second, 0600u);
        // The spoilers change the file in place and keep its inode, so a new inode can come only
        // from writeDriver() replacing the file.
        EXPECT_NE(stamp(*mended).first, before.first) << "written anew";
    }
}

// Runs the driver directly under node, without a FormatWorker, to see how it treats its input.
TEST(FormatWorkerScript, EndsWhenItsInputEndsAndSkipsBadLines)
{
    const auto path = FormatWorker::writeDriver();
    ASSERT_TRUE(path);
    SpawnRequest request;
    request.executable = "/usr/bin/node";
    request.arguments = {*path};
    request.environment = currentEnvironment();
    CaptureOptions options;
    // An empty line, a line that is not JSON and a valid request for an unknown tool; then the
    // input ends, which must make the script exit by itself.
    options.input = "\nnot json\n{\"id\": 5, \"tool\": \"nope\"}\n";
    // Bounds the run in case the script does not end with its input.
    options.timeout = 20s;
    const auto run = runAndCaptureBlocking(request, options);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.exited);
    EXPECT_EQ(run->status.code, 0);
    // The bad line gets no reply; the unknown tool at most its failure.
    const std::string &out = run->standardOutput;
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 1);
    if (!out.empty()) {
        // Parses the whole output as one JSON value, so stray text beside the reply would fail
        // here. The id must be the 5 that was sent.
        const auto reply = JSONValue::parseStrict(out);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->integer("id"), 5);
        EXPECT_EQ(reply->boolean("ok"), false);
    }
}

} // namespace
} // namespace tamb
