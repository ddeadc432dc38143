/*
 * Runs formatters and linters through FormatRunner and checks how it reads what they print and how
 * they exit. The fixture's format and lint helpers start a run and then drive the main queue until
 * the callback has delivered the result, so tests read as if the calls were synchronous. Small
 * shell scripts play the tool where a test needs a certain failure, delay or output, while other
 * tests start the real programs. The static outcome function is tested on its own, without any
 * process.
 */
#include "language/formatting/FormatRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <chrono>

#include "foundation/Clock.h"
#include "foundation/Spawn.h"
#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using namespace std::chrono_literals;
using Kind = FormatOutcome::Kind;

// Gives each test a fresh folder and runner. Callbacks arrive on the main queue, which runs only
// when the test drives it, so nothing is delivered behind the test's back.
struct RunnerWorld : ::testing::Test {
    void SetUp() override
    {
        folder = testing::makeTemporaryFolder("runner");
        runner = std::make_unique<FormatRunner>(FormatRunner::Options{&main, nullptr, &lintQueue});
        environment = currentEnvironment();
    }
    FormatStep step(const FormatTool &tool, const std::string &executable, std::vector<std::string> extra = {})
    {
        return FormatStep{&tool, executable, {}, folder.string(), std::move(extra), {}, std::nullopt};
    }
    FormatOutcome format(const std::string &text, const std::string &file, std::vector<FormatStep> steps)
    {
        // The callback writes to this local by reference, so the helper waits for it before
        // returning. If no answer comes, the expectation fails and the caller gets a failed
        // outcome instead of an empty optional.
        std::optional<FormatOutcome> got;
        runner->format(text, (folder / file).string(), std::move(steps), environment, nullptr, nullptr,
                       [&](FormatOutcome outcome) { got = std::move(outcome); });
        EXPECT_TRUE(main.runUntil([&] { return got.has_value(); }));
        return got.value_or(FormatOutcome::failed("no answer"));
    }
    FormatRunner::LintResult lint(const FormatStep &lintStep, const std::string &text, const std::string &file)
    {
        std::optional<FormatRunner::LintResult> got;
        runner->lint(lintStep, text, (folder / file).string(), environment,
                     [&](FormatRunner::LintResult result) { got = std::move(result); });
        EXPECT_TRUE(main.runUntil([&] { return got.has_value(); }));
        // Without an answer the caller gets a default result, and the expectation above has
        // already recorded the failure.
        return got.value_or(FormatRunner::LintResult{});
    }

    fs::path folder;
    WaitingQueue main;
    OperationQueue lintQueue{"test.lint", 2};
    // Declared after both queues, so it is destroyed before them and does not outlive the queues
    // it was given pointers to.
    std::unique_ptr<FormatRunner> runner;
    FormatRunner::Environment environment;
};

TEST(FormatRunnerOutcome, EachToolReadsItsOutputByItsRules)
{
    struct Row {
        const FormatTool *tool;
        const char *out, *err;
        int status;
        Kind kind;
        const char *text; // the new text or the message
    };
    // The text being formatted is "x\n" in all rows, which is why that output means no change. For
    // prettier a non-zero exit fails the run even with output; stylelint succeeds with status 2 as
    // long as it printed text, and fails on empty output even with status 0. eslint's new text
    // sits in its JSON report: a report without "output" changes nothing, and a blank one is a
    // failure. The message is the first non-blank line of stderr, trimmed, or else a made-up one.
    const std::vector<Row> rows = {
        {&FormatTool::prettier(), "x = 1\n", "", 0, Kind::Formatted, "x = 1\n"},
        {&FormatTool::prettier(), "x\n", "", 0, Kind::Unchanged, ""},
        {&FormatTool::prettier(), "", "", 0, Kind::Unchanged, ""},
        {&FormatTool::prettier(), "partial", "\n  [error] bad syntax  \nmore", 2, Kind::Failed, "[error] bad syntax"},
        {&FormatTool::prettier(), "", "", 3, Kind::Failed, "prettier failed (exit 3)"},
        {&FormatTool::stylelint(), "a{}\n", "problems", 2, Kind::Formatted, "a{}\n"},
        {&FormatTool::stylelint(), "", "", 0, Kind::Failed, "stylelint failed"},
        {&FormatTool::stylelint(), "", "Error: no config", 1, Kind::Failed, "Error: no config"},
        {&FormatTool::eslint(), R"([{"output": "y\n"}])", "", 1, Kind::Formatted, "y\n"},
        {&FormatTool::eslint(), R"([{"messages": []}])", "", 0, Kind::Unchanged, ""},
        {&FormatTool::eslint(), " \n", "", 2, Kind::Failed, "eslint failed"},
        {&FormatTool::eslint(), "", "Oops! Something went wrong", 2, Kind::Failed, "Oops! Something went wrong"},
    };
    for (const Row &row : rows) {
        const FormatOutcome outcome = FormatRunner::outcome(row.out, row.err, row.status, *row.tool, "x\n");
        EXPECT_EQ(outcome.kind, row.kind) << row.tool->executableName << " " << row.out;
        // The last column is compared with the message for a failure and with the text otherwise;
        // an unchanged outcome carries an empty text.
        EXPECT_EQ(outcome.kind == Kind::Failed ? outcome.message : outcome.text, row.text) << row.tool->executableName;
    }
    // Output that differs from the text only in how an accent is composed
    // changes nothing.
    for (const FormatTool *tool : {&FormatTool::prettier(), &FormatTool::stylelint()})
        EXPECT_EQ(FormatRunner::outcome("cafe\u0301\n", "", 0, *tool, "caf\u00e9\n").kind, Kind::Unchanged) << tool->executableName;
    // eslint has its own check because its text has to come wrapped in a JSON report.
    EXPECT_EQ(FormatRunner::outcome(R"([{"output": "cafe\u0301\n"}])", "", 0, FormatTool::eslint(), "caf\u00e9\n").kind, Kind::Unchanged);
}

TEST_F(RunnerWorld, RealFormattersRewriteThroughTheirCommandLines)
{
    struct Row {
        const FormatTool *tool;
        std::string executable, file, input, output;
        std::vector<std::string> extra;
    };
    writeText(folder / ".prettierrc", "{}\n");
    const std::vector<Row> rows = {
        {&FormatTool::prettier(), (nodeModules() / ".bin" / "prettier").string(), "a.js", "const a={b:1}", "const a = { b: 1 };\n", {}},
        {&FormatTool::black(), "/usr/bin/black", "a.py", "x = {  'a':1 }\n", "x = {\"a\": 1}\n", {}},
        {&FormatTool::shfmt(), "/usr/bin/shfmt", "a.sh", "if true;then\necho hi;fi\n", "if true; then\n\techo hi\nfi\n", {}},
        {&FormatTool::clangFormat(), "/usr/bin/clang-format", "a.c", "int  main(){return 0;}\n", "int main() { return 0; }\n", {}},
        {&FormatTool::gofmt(), "/usr/bin/gofmt", "a.go", "package main\nfunc  main(){}\n", "package main\n\nfunc main() {}\n", {}},
        {&FormatTool::rustfmt(), "/usr/bin/rustfmt", "a.rs", "fn  main(){}\n", "fn main() {}\n", {"--edition", "2021"}},
    };
    for (const Row &row : rows) {
        const FormatOutcome outcome = format(row.input, row.file, {step(*row.tool, row.executable, row.extra)});
        EXPECT_EQ(outcome.kind, Kind::Formatted) << row.tool->executableName << ": " << outcome.message;
        EXPECT_EQ(outcome.text, row.output) << row.tool->executableName;
        // Feeding the expected output back must change nothing, which shows that a second save
        // leaves the file alone.
        EXPECT_EQ(format(row.output, row.file, {step(*row.tool, row.executable, row.extra)}).kind, Kind::Unchanged)
            << row.tool->executableName << " on its own output";
    }
    // rows[0] is prettier. The input does not parse, so the run has to fail and pass on the tool's
    // own error text.
    const FormatOutcome broken = format("const = ;", "b.js", {step(FormatTool::prettier(), rows[0].executable)});
    EXPECT_EQ(broken.kind, Kind::Failed);
    EXPECT_NE(broken.message.find("SyntaxError"), std::string::npos) << broken.message;
}

TEST_F(RunnerWorld, ChainsSkipsAndFailures)
{
    EXPECT_EQ(format("x", "a.sh", {}).kind, Kind::Unchanged) << "no steps";
    // These scripts run under shfmt's rules, since a formatter here is just a program that reads
    // stdin and writes stdout.
    const std::string upper = writeScript(folder / "upper", "tr a-z A-Z");
    const std::string exclaim = writeScript(folder / "exclaim", "cat; printf '!'");
    // It reads its input to the end before failing, so the failure comes from exit status 4 and
    // not from a broken pipe.
    const std::string broken = writeScript(folder / "broken", "cat >/dev/null; echo '  first line  ' >&2; echo second >&2; exit 4");
    FormatOutcome chained = format("ab", "a.sh", {step(FormatTool::shfmt(), upper), step(FormatTool::shfmt(), exclaim)});
    EXPECT_EQ(chained.text, "AB!") << "the second works on the first one's output";
    // A failing later step discards the "AB" of the first. The message is the first line of stderr
    // without its blanks; "second" is dropped.
    chained = format("ab", "a.sh", {step(FormatTool::shfmt(), upper), step(FormatTool::shfmt(), broken)});
    EXPECT_EQ(chained, FormatOutcome::failed("first line")) << "the failure, not the first one's text";
    // The script would give "AB" if it ran, so an unchanged outcome shows that the step was passed
    // over.
    EXPECT_EQ(format("ab", "a.sh", {step(FormatTool::shellcheck(), upper)}).kind, Kind::Unchanged)
        << "a tool without a formatting command is skipped";
    // A program that cannot be started gives a failure that begins with the tool's name, as there
    // is no stderr to quote.
    const FormatOutcome missing = format("ab", "a.sh", {step(FormatTool::shfmt(), (folder / "nowhere").string())});
    EXPECT_EQ(missing.kind, Kind::Failed);
    EXPECT_TRUE(missing.message.starts_with("shfmt: ")) << missing.message;

    // oxfmt honours .prettierignore below its configuration folder.
    writeText(folder / ".prettierignore", "generated.js\n");
    // The script would turn "ab" into "AB", so an unchanged result here and "AB" for kept.js show
    // that the ignore file made the difference.
    EXPECT_EQ(format("ab", "generated.js", {step(FormatTool::oxfmt(), upper)}).kind, Kind::Unchanged);
    EXPECT_EQ(format("ab", "kept.js", {step(FormatTool::oxfmt(), upper)}).text, "AB");
    EXPECT_EQ(format("ab", "generated.js", {step(FormatTool::shfmt(), upper)}).text, "AB") << "shfmt does not read it";
    // Octal 377 is the byte 0xFF, which does not occur in valid UTF-8. It becomes one replacement
    // character and the letters around it survive.
    EXPECT_EQ(format("ab", "a.sh", {step(FormatTool::shfmt(), writeScript(folder / "invalid", "printf 'a\\377b'"))}).text,
              "a\uFFFDb")
        << "invalid UTF-8 is replaced";
}

TEST_F(RunnerWorld, ATimedOutToolIsKilledEvenWhenItIgnoresSIGTERM)
{
    // Both limits are shortened: the tool is asked to end after 300 ms and killed 200 ms later,
    // about half a second in all, far below the 5 s allowed further down.
    runner->hardTimeout = 300ms;
    runner->killGrace = 200ms;
    // The script ignores SIGTERM and loops for ever, so only SIGKILL can end it.
    const std::string stubborn = writeScript(folder / "stubborn", "trap '' TERM; cat >/dev/null; while :; do sleep 0.05; done");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(format("x", "a.sh", {step(FormatTool::shfmt(), stubborn)}), FormatOutcome::failed("shfmt timed out"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The queue moves on.
    EXPECT_EQ(format("x", "a.sh", {step(FormatTool::shfmt(), writeScript(folder / "up", "tr a-z A-Z"))}).text, "X");
}

TEST_F(RunnerWorld, OutputCutAtTheLimitIsAFailure)
{
    // The script prints 64 digits, well past 16 bytes. It exits with 0, but a cut text must not
    // pass for the formatted file, so the run fails.
    runner->outputLimit = 16;
    const std::string chatty = writeScript(folder / "chatty", "cat >/dev/null; printf '%064d' 0");
    EXPECT_EQ(format("x", "a.sh", {step(FormatTool::shfmt(), chatty)}),
              FormatOutcome::failed("shfmt: its output was too long and was cut off"));
}

TEST_F(RunnerWorld, ANewerRunSupersedesAndTheSlowNoticeFollowsItsRun)
{
    ManualClock clock;
    // The slow notice is measured on the manual clock, so it cannot come due until the test
    // advances that clock, however long the scripts take.
    runner = std::make_unique<FormatRunner>(FormatRunner::Options{&main, &clock, &lintQueue});
    const std::string slow = writeScript(folder / "slow", "sleep 0.3; tr a-z A-Z");
    std::vector<FormatOutcome> outcomes;
    int slowNotices = 0;
    // Both runs are for the same file and are requested before the main queue is driven, so the
    // second is already waiting when the first one's result is delivered.
    for (const char *text : {"first", "second"})
        runner->format(text, (folder / "a.sh").string(), {step(FormatTool::shfmt(), slow)}, environment, nullptr,
                       [&] { ++slowNotices; }, [&](FormatOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    ASSERT_TRUE(main.runUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[0], FormatOutcome::superseded()) << "both ran, in order; the first only says so";
    EXPECT_EQ(outcomes[1].text, "SECOND");
    // Both runs are over by now. Advancing 2 s makes the slow notices due, and the loop then
    // drains the queue until nothing arrives for 200 ms.
    clock.advance(2s);
    while (main.runOne(200ms)) {
    }
    EXPECT_EQ(slowNotices, 1) << "only the current run's notice comes, even after it ended";
}

TEST_F(RunnerWorld, LintRunsParseReportsAndWordFailures)
{
    const FormatStep shellcheck = step(FormatTool::shellcheck(), "/usr/bin/shellcheck");
    // The unquoted $1 is the single problem in this script, reported as SC2086.
    auto result = lint(shellcheck, "#!/bin/sh\necho $1\n", "a.sh");
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.diagnostics.size(), 1u) << "shellcheck exits 1 with problems; its report still counts";
    EXPECT_EQ(result.diagnostics[0].ruleId, "SC2086");
    EXPECT_EQ(result.linted, "#!/bin/sh\necho $1\n");

    // Exit status 0 does not make the output readable: a report that is not JSON is an error, not
    // an empty list of problems.
    const std::string noise = writeScript(folder / "noise", "echo 'not json'");
    EXPECT_EQ(lint(step(FormatTool::shellcheck(), noise), "x", "a.sh").message, "Couldn't read shellcheck output");
    // With nothing on stdout and a failing status, the message is the first line of stderr,
    // trimmed.
    const std::string failing = writeScript(folder / "failing", "echo '  cannot start  ' >&2; echo more >&2; exit 1");
    EXPECT_EQ(lint(step(FormatTool::shellcheck(), failing), "x", "a.sh").message, "cannot start");
    // No output together with status 0 counts as a run that found no problems.
    const std::string quiet = writeScript(folder / "quiet", "exit 0");
    result = lint(step(FormatTool::shellcheck(), quiet), "x", "a.sh");
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.diagnostics.empty());

    // A linter of the saved file: empty stdin, and the file is what was linted.
    writeText(folder / "disk.js", "debugger;\n");
    // The script saves its stdin to a file, which lets the test see what the runner passed to it.
    const std::string echoInput = writeScript(folder / "echo-input", "cat > '" + (folder / "stdin-seen").string() + "'; echo '{\"diagnostics\": []}'");
    result = lint(step(FormatTool::biome(), echoInput), "unsaved text", "disk.js");
    EXPECT_TRUE(result.ok) << result.message;
    // The result names the text on disk, not "unsaved text", because the diagnostics' positions
    // belong to the file the linter read.
    EXPECT_EQ(result.linted, "debugger;\n");
    EXPECT_EQ(readText(folder / "stdin-seen"), "");
}

TEST_F(RunnerWorld, RealLintersThroughTheRunner)
{
    writeText(folder / "biome.json", R"({"linter": {"enabled": true}})");
    writeText(folder / "b.js", "debugger;\n");
    // The text passed in is empty, so the diagnostic can only come from the saved b.js.
    auto result = lint(step(FormatTool::biome(), (nodeModules() / ".bin" / "biome").string()), "", "b.js");
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_EQ(result.diagnostics[0].ruleId, "lint/suspicious/noDebugger");

    // eslint as a process of its own, on the unsaved text.
    writeText(folder / "package.json", "{\"type\": \"module\"}\n");
    // The package.json above marks the folder as ES modules, which lets this .js configuration use
    // "export default".
    writeText(folder / "eslint.config.js", "export default [{ rules: { 'no-debugger': 'error' } }];\n");
    // c.js is not written to disk, so the problem has to be found in the text handed to the
    // runner.
    result = lint(step(FormatTool::eslint(), (nodeModules() / ".bin" / "eslint").string()), "debugger;\n", "c.js");
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].ruleId, "no-debugger");
    EXPECT_EQ(result.linted, "debugger;\n");

    // shellcheck on the unsaved text, its columns in characters.
    result = lint(step(FormatTool::shellcheck(), "/usr/bin/shellcheck"), "#!/bin/sh\necho \"\u00e9\" $1\n", "run.sh");
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].ruleId, "SC2086");
    // Columns start at 1. Counted in characters, the dollar sign is the tenth; counted in UTF-8
    // bytes it would be the eleventh, as the accented letter takes two.
    EXPECT_EQ(result.diagnostics[0].column, 10);
}

// rubocop through the runner, in its server mode as the table runs it; the
// server it leaves is stopped here, its caches kept in the test's folder.
TEST_F(RunnerWorld, RealRubocopLintsThroughItsServer)
{
    ASSERT_TRUE(fs::exists("/usr/bin/rubocop")) << "rubocop is part of the test setup";
    writeText(folder / ".rubocop.yml", "AllCops:\n  NewCops: enable\n  SuggestExtensions: false\n");
    environment["HOME"] = folder.string();
    environment["XDG_CACHE_HOME"] = (folder / "cache").string();
    const auto result = lint(step(FormatTool::rubocop(), "/usr/bin/rubocop"), "x = 1\n", "a.rb");
    // Stops the server before the assertions, because a failed ASSERT leaves the test at once and
    // the server would stay behind. It uses the same folder and environment as the lint run, so
    // that it reaches the same server.
    FormatRunner::runQuietlyBlocking("/usr/bin/rubocop", {"--stop-server"}, folder.string(), environment);
    ASSERT_TRUE(result.ok) << result.message;
    std::vector<std::string> rules;
    // A diagnostic without a rule gives an empty string, which keeps the search below simple.
    for (const Diagnostic &diagnostic : result.diagnostics) rules.push_back(diagnostic.ruleId.value_or(""));
    EXPECT_NE(std::find(rules.begin(), rules.end(), "Lint/UselessAssignment"), rules.end());
    EXPECT_EQ(result.diagnostics.front().source, "rubocop");
    // No server of this folder is left.
    const auto serverLeft = [&] {
        // Looks through the command lines of running processes. One counts only when it holds both
        // "--server" and this test's folder, so rubocop servers of other folders are not mistaken
        // for it.
        for (const auto &entry : fs::directory_iterator("/proc")) {
            const std::string command = readText(entry.path() / "cmdline");
            if (command.find("--server") != std::string::npos && command.find(folder.string()) != std::string::npos) return true;
        }
        return false;
    };
    // The process may linger a little after the stop command returns, so this waits up to 5 s, in
    // 100 steps of 50 ms.
    for (int wait = 0; wait < 100 && serverLeft(); ++wait) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(serverLeft());
}

} // namespace
} // namespace tamb
