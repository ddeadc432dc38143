/*
 * Tests DiagnosticsState on two levels. The table tests call its static functions with literal
 * results and check which diagnostics, outcome and text survive a merge. The LintWorld tests run
 * real linters in a temporary folder: lint() gets a tab made of closures over the fixture, the
 * work goes to a lint queue, and the report reaches the tab while the test runs its own main
 * queue. Trust, search path and cache are set on the registry between runs, so a test that changes
 * them after linting clears the cache before it lints again.
 */
#include "language/diagnostics/DiagnosticsState.h"

#include <gtest/gtest.h>

#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "language/LSPServerKind.h"
#include "language/formatting/FormatWorker.h"
#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using namespace std::chrono_literals;
using LintOutcome = DocumentDiagnostics::Outcome;

// Rule, severity and fix keep their defaults, since the tables compare messages only. Line and
// column matter where the sort order is under test.
Diagnostic problem(int64_t line, int64_t column, std::string source, std::string message = "m")
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.source = std::move(source);
    diagnostic.message = std::move(message);
    return diagnostic;
}

// A stored record tells the language server's diagnostics from a linter's by their source label,
// so a test marks a diagnostic as the server's by giving it this one.
std::string serverSource() { return LSPServerKind::typescript().sourceLabel; }

// Keeps the list's order, so a single comparison with the expected strings checks which
// diagnostics survived and how they are sorted.
std::vector<std::string> messages(const std::vector<Diagnostic> &list)
{
    std::vector<std::string> out;
    for (const Diagnostic &diagnostic : list) out.push_back(diagnostic.message);
    return out;
}

TEST(DiagnosticsStateMerge, StepResultsMergeByTheTextTheyLinted)
{
    using Result = DiagnosticsState::StepResult;
    // Two different strings are all the merge needs: one is the text it is asked about, the other
    // stands for a file on disk that differs from the buffer.
    const std::string given = "buffer", saved = "saved";
    struct Case {
        const char *name;
        std::vector<Result> results;
        LintOutcome outcome;
        std::string message, text;
        std::vector<std::string> diagnostics;
        // Defaulted so that just the case made of failures alone has to spell it out. A failure
        // beside a success leaves it false, although the outcome is Failed in both.
        bool onlyFailures = false;
    };
    const std::vector<Case> cases = {
        {"one success", {{true, {problem(1, 1, "a", "x")}, {}, given}}, LintOutcome::Completed, "", given, {"x"}},
        {"a failure beside a success",
         {{false, {}, "eslint timed out", given}, {true, {problem(1, 1, "b", "y")}, {}, given}},
         LintOutcome::Failed, "eslint timed out", given, {"y"}},
        {"the buffer's success wins over the saved file's",
         {{true, {problem(1, 1, "disk", "old")}, {}, saved}, {true, {problem(2, 1, "buf", "new")}, {}, given}},
         LintOutcome::Completed, "", given, {"new"}},
        {"a lone tool of the saved file gives its text",
         {{true, {problem(1, 1, "disk", "old")}, {}, saved}}, LintOutcome::Completed, "", saved, {"old"}},
        {"only failures: the first one's message and text",
         {{false, {}, "first", saved}, {false, {}, "second", given}}, LintOutcome::Failed, "first", saved, {}, true},
        {"successes concatenate in step order",
         {{true, {problem(5, 1, "a", "late")}, {}, given}, {true, {problem(1, 1, "b", "early")}, {}, given}},
         LintOutcome::Completed, "", given, {"late", "early"}},
    };
    for (const Case &c : cases) {
        const auto merged = DiagnosticsState::mergeStepResults(c.results, given);
        EXPECT_EQ(merged.onlyFailures, c.onlyFailures) << c.name;
        EXPECT_EQ(merged.outcome, c.outcome) << c.name;
        EXPECT_EQ(merged.failureMessage, c.message) << c.name;
        // With textIsGiven set the merged text is the one passed in, and merged.text is not looked
        // at; the expected text is therefore read through the flag.
        EXPECT_EQ(merged.textIsGiven ? given : merged.text, c.text) << c.name;
        EXPECT_EQ(messages(merged.diagnostics), c.diagnostics) << c.name;
    }
}

TEST(DiagnosticsStateMerge, StoredRecordsKeepTheServersResultsOfTheSameText)
{
    // The tab's current record for the cases below: one diagnostic of the server and one of an
    // earlier lint, both found in "text". A new lint of that same text replaces the second and
    // leaves the first.
    const DocumentDiagnostics served = DocumentDiagnostics::completed(
        {problem(3, 1, serverSource(), "server"), problem(1, 4, "shellcheck", "old lint")}, "text");
    struct Case {
        const char *name;
        std::optional<DocumentDiagnostics> current;
        LintOutcome outcome;
        std::vector<Diagnostic> lint;
        std::string text;
        LintOutcome expectedOutcome;
        std::vector<std::string> expected;
    };
    // In the first case "old lint" goes and "server" at 3:1 stays. The new "first" at 1:2 sorts
    // before it, and "tie after server", also at 3:1, comes behind it: at equal positions the
    // server's diagnostic leads.
    const std::vector<Case> cases = {
        {"same text: the server's kept, the old lint dropped, sorted", served, LintOutcome::Completed,
         {problem(3, 1, "shellcheck", "tie after server"), problem(1, 2, "shellcheck", "first")}, "text", LintOutcome::Completed,
         {"first", "server", "tie after server"}},
        {"another text: the server's dropped", served, LintOutcome::Completed, {problem(1, 1, "shellcheck", "new")}, "other",
         LintOutcome::Completed, {"new"}},
        {"no linter, but the server's of the same text: completed", served, LintOutcome::NoLinter, {}, "text", LintOutcome::Completed,
         {"server"}},
        {"no linter and nothing else", std::nullopt, LintOutcome::NoLinter, {}, "text", LintOutcome::NoLinter, {}},
        {"never linted before", std::nullopt, LintOutcome::Completed, {problem(2, 1, "x", "a")}, "t", LintOutcome::Completed, {"a"}},
    };
    for (const Case &c : cases) {
        const DocumentDiagnostics record = DiagnosticsState::resultsRecord(c.current, c.outcome, {}, c.lint,
                                                                           std::make_shared<const std::string>(c.text));
        EXPECT_EQ(record.outcome, c.expectedOutcome) << c.name;
        EXPECT_EQ(messages(record.results), c.expected) << c.name;
        EXPECT_EQ(record.textValue(), c.text) << c.name;
    }
    // A failure keeps what the tab showed, or stores the linted text.
    const DocumentDiagnostics kept = DiagnosticsState::failureRecord(served, "rubocop failed", "new text");
    EXPECT_EQ(kept.outcome, LintOutcome::Failed);
    EXPECT_EQ(kept.failureMessage, "rubocop failed");
    // Both earlier diagnostics stay, the linter's included, and so does "text", because their
    // positions were found in that text and not in "new text".
    EXPECT_EQ(kept.results.size(), 2u);
    EXPECT_EQ(kept.textValue(), "text");
    const DocumentDiagnostics fresh = DiagnosticsState::failureRecord(std::nullopt, "rubocop failed", "new text");
    EXPECT_TRUE(fresh.results.empty());
    EXPECT_EQ(fresh.textValue(), "new text");
}

// A window's lint state over a real registry and the real linters the
// setup installs, with a test main queue.
struct LintWorld : ::testing::Test {
    // The state gets pointers to the fixture's own queues. Its way of running a program quietly is
    // replaced by a recorder, so a warm-up starts no process and leaves a line such as
    // "<executable> --start-server in <folder>" instead. The lock is there because the recorder
    // may run on a lint queue thread while the test reads the list.
    void SetUp() override
    {
        root = testing::makeTemporaryFolder("lint");
        DiagnosticsState::Options options;
        options.mainQueue = &main;
        options.lintQueue = &lintQueue;
        options.runQuietly = [this](const std::string &executable, const std::vector<std::string> &arguments, const std::string &folder,
                                    const FormatRunner::Environment &) {
            std::lock_guard guard(warmLock);
            warmed.push_back(executable + " " + arguments.back() + " in " + folder);
        };
        state = std::make_unique<DiagnosticsState>(registry, std::move(options));
    }
    DiagnosticsState::Tab tab()
    {
        // The reader looks at the fixture's record at the time of the call, so a test can put a
        // record in place before linting and the state will build on it. The writer also counts,
        // because a new record may equal the old one and would otherwise go unnoticed.
        return {tabID, [this] { return stored; },
                [this](DocumentDiagnostics record) {
                    stored = std::move(record);
                    ++writes;
                }};
    }
    // Lints and runs the main queue until the run ended (the tab written,
    // or nothing more to come).
    void lintAndWait(const std::string &text, const std::string &file, bool live = false,
                     std::shared_ptr<FormatWorker> worker = nullptr)
    {
        // Read before lint() is called, so a record written during the call itself also ends the
        // wait.
        const int before = writes;
        state->lint(tab(), std::make_shared<const std::string>(text), (root / file).string(), std::move(worker), live);
        // The second condition covers a call that starts no run and so writes nothing; without it
        // the wait would last the full minute. The assertion leaves only this helper, so the
        // calling test goes on after a timeout.
        ASSERT_TRUE(main.runUntil([&] { return writes > before || !state->runningTabID(); }, 60s));
    }

    fs::path root;
    WaitingQueue main;
    OperationQueue lintQueue{"test.lint", 3};
    FormatterRegistry registry;
    // Declared after the queues and the registry, so it is destroyed before them; it works with
    // all three for as long as it lives.
    std::unique_ptr<DiagnosticsState> state;
    Uuid tabID = Uuid::random();
    std::optional<DocumentDiagnostics> stored;
    int writes = 0;
    std::mutex warmLock;
    std::vector<std::string> warmed;
};

TEST_F(LintWorld, ShellcheckFindsTheUnquotedWordAndASupersededRunNeverReachesTheTab)
{
    // A missing tool fails the test instead of skipping it, so a broken setup does not pass for a
    // working linter.
    ASSERT_TRUE(fs::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    state->setRoot(root.string());
    const std::string script = "#!/bin/sh\necho $1\n";
    // Any row but the first, so that the reset to 0 checked below can be seen.
    state->setSelectedIndex(3);
    lintAndWait(script, "run.sh");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outcome, LintOutcome::Completed);
    ASSERT_EQ(stored->results.size(), 1u);
    const Diagnostic &found = stored->results.front();
    EXPECT_EQ(found.ruleId, "SC2086");
    EXPECT_EQ(found.source, "shellcheck");
    // Lines and columns count from 1: the script's second line is "echo $1", where "echo " fills
    // columns 1 to 5 and the unquoted word begins at 6.
    EXPECT_EQ(found.line, 2);
    EXPECT_EQ(found.column, 6);
    EXPECT_EQ(found.message, "Double quote to prevent globbing and word splitting.");
    EXPECT_TRUE(found.fix) << "shellcheck's replacement quotes it";
    EXPECT_EQ(stored->textValue(), script);
    EXPECT_EQ(state->selectedIndex(), 0) << "stored results start at the first row";
    EXPECT_EQ(state->runningTabID(), std::nullopt);

    // A run started while another is out: only the newer one's report
    // reaches the tab, whichever comes back last.
    const int before = writes;
    // This script has unquoted words and the next one has none, so an empty result list at the end
    // shows whose report was stored.
    state->lint(tab(), std::make_shared<const std::string>("#!/bin/sh\necho $1 $2 $3\n"), (root / "run.sh").string(), nullptr, false);
    EXPECT_EQ(state->runningTabID(), tabID);
    const int64_t older = state->generation();
    const auto newest = std::make_shared<const std::string>("#!/bin/sh\necho \"$1\"\n");
    state->lint(tab(), newest, (root / "run.sh").string(), nullptr, false);
    // Each run that starts raises the generation by one, which is how a report of an older run can
    // be told from the current one.
    EXPECT_EQ(state->generation(), older + 1);
    ASSERT_TRUE(main.runUntil([&] { return writes > before; }, 60s));
    // Let the older run's report arrive too.
    while (main.runOne(2s)) {}
    // Counted after the queue has been drained. Right after the wait above, the older report might
    // still be under way and the count would prove nothing.
    EXPECT_EQ(writes, before + 1) << "the superseded run wrote nothing";
    EXPECT_TRUE(stored->results.empty());
    EXPECT_EQ(stored->textValue(), "#!/bin/sh\necho \"$1\"\n");
    // Both sides are shared pointers, so this compares addresses where the line above compares
    // contents.
    EXPECT_EQ(stored->text, newest) << "the record keeps the bytes it was given (a large saved file's, once), not a copy";
}

TEST_F(LintWorld, NoLinterLiveFiltersAndFailures)
{
    state->setRoot(root.string());
    // A file no linter takes: no linter, or the server's results of the
    // same text as completed.
    lintAndWait("plain\n", "notes.txt");
    EXPECT_EQ(stored->outcome, LintOutcome::NoLinter);
    stored = DocumentDiagnostics::completed({problem(1, 1, serverSource(), "from the server")}, "plain\n");
    lintAndWait("plain\n", "notes.txt");
    EXPECT_EQ(stored->outcome, LintOutcome::Completed);
    EXPECT_EQ(messages(stored->results), std::vector<std::string>{"from the server"});

    // Typing in a file whose linters are not live (eslint, no worker)
    // starts nothing and supersedes nothing.
    writeText(root / "eslint.config.js", "export default [];\n");
    // With the configuration, the packages and the permission in place eslint does apply to a.js,
    // so the refusal below comes from the missing worker and not from a missing linter.
    fs::create_symlink(nodeModules(), root / "node_modules");
    registry.allowsProjectPrograms = true;
    // The lints above may have left cached lookups made without the new permission and files.
    registry.clearCache();
    ASSERT_FALSE(state->canLintLive((root / "a.js").string(), "x", nullptr));
    EXPECT_TRUE(state->canLintLive((root / "run.sh").string(), "echo", nullptr)) << "shellcheck lints as one types";
    const int64_t generation = state->generation();
    state->lint(tab(), std::make_shared<const std::string>("debugger;\n"), (root / "a.js").string(), nullptr, true);
    // An unchanged generation means that a run already out would still count as current and could
    // deliver its report.
    EXPECT_EQ(state->generation(), generation);
    EXPECT_EQ(state->runningTabID(), std::nullopt);

    // A linter that cannot run: the failure is stored with the earlier
    // results, and the selection stays.
    const std::string fake = (root / "bin").string();
    fs::create_directories(fake);
    writeText(root / "bin" / "shellcheck", "#!/bin/sh\necho 'shellcheck: cannot read config' >&2\nexit 4\n");
    // A freshly written file is not executable, and the search would have nothing to run without
    // this.
    fs::permissions(root / "bin" / "shellcheck", fs::perms::owner_all, fs::perm_options::replace);
    registry.searchPath = fake + ":/usr/bin:/bin";
    registry.clearCache();
    stored = DocumentDiagnostics::completed({problem(1, 1, "shellcheck", "earlier")}, "echo\n");
    // Differs from 0, the row a stored success would select, so the last check can tell that a
    // failure leaves the selection alone.
    state->setSelectedIndex(2);
    lintAndWait("echo $1\n", "b.sh");
    EXPECT_EQ(stored->outcome, LintOutcome::Failed);
    EXPECT_EQ(stored->failureMessage, "shellcheck: cannot read config");
    EXPECT_EQ(messages(stored->results), std::vector<std::string>{"earlier"});
    EXPECT_EQ(stored->textValue(), "echo\n");
    EXPECT_EQ(state->selectedIndex(), 2);
}

TEST_F(LintWorld, ESLintReportsAsAProcessAndInTheWorker)
{
    fs::create_symlink(nodeModules(), root / "node_modules");
    // Makes node read .js files as ES modules, which the "export default" in the configuration
    // needs.
    writeText(root / "package.json", "{\"type\": \"module\"}\n");
    writeText(root / "eslint.config.js", "export default [{ rules: { 'no-debugger': 'error' } }];\n");
    registry.allowsProjectPrograms = true;
    state->setRoot(root.string());
    lintAndWait("debugger;\n", "a.js");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->results.size(), 1u) << stored->failureMessage;
    EXPECT_EQ(stored->results.front().ruleId, "no-debugger");
    EXPECT_EQ(stored->results.front().source, "eslint");
    EXPECT_EQ(stored->results.front().severity, Diagnostic::Severity::Error);

    // The same through the warm worker, live too.
    auto worker = FormatWorker::create(root.string(), currentEnvironment());
    // The same question was answered with no for a null worker in the test above; the running
    // worker is what makes eslint live.
    EXPECT_TRUE(state->canLintLive((root / "b.js").string(), "x", worker));
    // Cleared so that the record of the first lint cannot satisfy the checks on the second.
    stored.reset();
    lintAndWait("debugger;\nlet a = 1;\n", "b.js", true, worker);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->results.size(), 1u);
    EXPECT_EQ(stored->results.front().ruleId, "no-debugger");
    EXPECT_EQ(worker->launches(), 1) << "linted in node";
    // Taken before stop(), after which the worker need not know the process any more.
    const pid_t node = worker->processIdentifier();
    worker->stop();
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child still
    // counts as existing until it has been waited for, so this also needs the worker to reap it. A
    // pid of 0 or less is sorted out first, since kill() would take it for a process group.
    EXPECT_TRUE(main.runUntil([&] { return node <= 0 || ::kill(node, 0) != 0; }, 1s) || ::kill(node, 0) != 0);
}

// Linters from the login path in a workspace that is not trusted: eslint's
// configuration is code and does not run (the record says why); stylelint
// runs with its data configuration, never the project's own package. The
// same folder trusted runs its configuration.
TEST_F(LintWorld, AnUntrustedWorkspaceRunsNoneOfItsLintersCode)
{
    const fs::path tools = root / "login-path";
    fs::create_directories(tools);
    // The tools come from a folder on the search path, not from the workspace's node_modules, so
    // they can be started without running a program of the project.
    for (const char *name : {"eslint", "stylelint"}) fs::create_symlink(nodeModules() / ".bin" / name, tools / name);
    registry.searchPath = tools.string() + ":/usr/bin:/bin";
    // Each marker is written by a piece of project code as it runs, so a missing file shows that
    // the code did not run.
    const fs::path configMarker = root / "config-ran", packageMarker = root / "package-ran";
    writeText(root / "eslint.config.cjs", "require('fs').writeFileSync('" + configMarker.string() +
                                              "', 'ran');\nmodule.exports = [{ rules: { 'no-debugger': 'error' } }];\n");
    writeText(root / ".stylelintrc.json", "{\"rules\": {\"color-no-invalid-hex\": true}}\n");
    // The project's own stylelint writes its marker and then hands over to the real package.
    // Linting would succeed through it as well, so the marker is the only sign that it was used.
    writeText(root / "node_modules" / "stylelint" / "package.json", "{\"name\": \"stylelint\", \"main\": \"index.js\"}\n");
    writeText(root / "node_modules" / "stylelint" / "index.js", "require('fs').writeFileSync('" + packageMarker.string() +
                                                                    "', 'ran');\nmodule.exports = require('" +
                                                                    (nodeModules() / "stylelint").string() + "');\n");
    registry.workspaceTrust = false;
    state->setRoot(root.string());

    lintAndWait("debugger;\n", "a.js");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outcome, LintOutcome::Failed);
    EXPECT_EQ(stored->failureMessage, "eslint would run eslint.config.cjs, and this workspace is not trusted to run its own code "
                                      "(workspace trust: \u201CDon't Trust\u201D)");
    EXPECT_TRUE(stored->results.empty());
    EXPECT_FALSE(state->canLintLive((root / "a.js").string(), "x", nullptr)) << "typing runs nothing that would only fail";

    stored.reset();
    lintAndWait("a { color: #ggg; }\n", "b.css");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->outcome, LintOutcome::Completed) << stored->failureMessage;
    // The g in #ggg is no hexadecimal digit, so the one configured rule reports once; that also
    // shows the JSON configuration was read.
    ASSERT_EQ(stored->results.size(), 1u);
    EXPECT_EQ(stored->results.front().ruleId, "color-no-invalid-hex");
    // Checked after both lints, so it covers eslint's refused run and stylelint's successful one.
    EXPECT_FALSE(fs::exists(configMarker));
    EXPECT_FALSE(fs::exists(packageMarker));

    // The files stay as they are and only the permission changes, so the different result for the
    // same a.js comes from it. The cache is cleared because it may still hold the refusal.
    registry.allowsProjectPrograms = true;
    registry.clearCache();
    stored.reset();
    lintAndWait("debugger;\n", "a.js");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->results.size(), 1u) << stored->failureMessage;
    EXPECT_EQ(stored->results.front().ruleId, "no-debugger");
    EXPECT_TRUE(fs::exists(configMarker)) << "trusted, its configuration runs";
}

TEST_F(LintWorld, OneRubocopWarmUpPerTrustedRoot)
{
    writeText(root / ".rubocop.yml", "AllCops:\n  NewCops: enable\n");
    ASSERT_TRUE(fs::exists("/usr/bin/rubocop")) << "rubocop is part of the test setup";
    // Untrusted: the warm-up waits.
    state->setRoot(root.string());
    // The marker file .rubocop.yml is already there, so what holds the warm-up back is the missing
    // permission.
    EXPECT_EQ(state->warmUps(), 0);
    registry.allowsProjectPrograms = true;
    registry.clearCache();
    state->workspaceTrustChanged();
    EXPECT_EQ(state->warmUps(), 1);
    state->setRoot(root.string());
    state->workspaceTrustChanged();
    EXPECT_EQ(state->warmUps(), 1) << "the same root again";
    // warmUps() has gone up by now, but the command itself goes through the lint queue; the
    // recorder's list is complete once that queue is idle.
    lintQueue.waitUntilIdleBlocking();
    {
        std::lock_guard guard(warmLock);
        ASSERT_EQ(warmed.size(), 1u);
        // Searches for the end of the line instead of comparing it whole, as the folder rubocop
        // was found in comes before it.
        EXPECT_NE(warmed.front().find("rubocop --start-server in " + root.string()), std::string::npos) << warmed.front();
    }
    // A root without rubocop's marker starts none.
    const fs::path plain = testing::makeTemporaryFolder("plain");
    state->setRoot(plain.string());
    EXPECT_EQ(state->warmUps(), 1);
}

} // namespace
} // namespace tamb
