/*
 * Drives an AppModel through its problems list: which document it follows, how the command toggles
 * it, how a problem is revealed or fixed, and when linting runs. Each test gets a fresh project
 * folder, formatter state and model from one fixture, writes real files into that folder and opens
 * them through the model. Time and the main queue move only when a test advances or settles them,
 * so a result delivered there has to be settled before it is checked. Hooks on the model and the
 * pane stand in for the editor, the beep and the language server, and record what the model asked
 * of them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "language/LSPServerKind.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/formatting/FormatState.h"
#include "language/formatting/FormatWorker.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reveal {
    int line, column, length;
    bool focus;
    friend bool operator==(const Reveal &, const Reveal &) = default;
};
// Lets a failed comparison print readable values: {2, 5, 2, false} shows as "2:5+2".
std::ostream &operator<<(std::ostream &out, const Reveal &r)
{
    return out << r.line << ":" << r.column << "+" << r.length << (r.focus ? " focus" : "");
}

// A window model with its formatting state (and so its lint state), the
// linters running at once on the test's thread.
struct ProblemsWorld : ::testing::Test {
    void SetUp() override
    {
        // The project sits inside the world's own folder, and the formatter learns of it before
        // the model is built around that formatter.
        root = fs::path(world.folder) / "project";
        fs::create_directories(root);
        formatter.setRoot(root.string());
        model = world.makeModelWith([&](AppModel::Services &services) {
            services.formatter = &formatter;
            services.subprocessQueue = &immediate;
        });
        model->hooks.beep = [this] { ++beeps; };
    }
    // Writes the file before opening it, so a second call with the same name replaces its bytes.
    // The parent folder must already exist, because writing does not create it.
    std::shared_ptr<EditorPane> open(const std::string &name, const std::string &text)
    {
        writeText(root / name, text);
        model->openFile((root / name).string(), AppModel::OpenRequest{true, false, false, nullptr});
        world.settle();
        return model->activeDocumentPane();
    }
    // The linters' answers come to the main queue; run it until the lint
    // state has no run out.
    void settleLint()
    {
        // Bounded at 50 turns, each sleeping 10 ms, so a run that does not finish cannot hang the
        // test. Giving up is silent; the caller's own assertions have to notice the absent result.
        for (int turn = 0; turn < 50 && (model->diagnostics()->runningTabID() || world.mainQueue.pending()); ++turn) {
            world.settle();
            std::this_thread::sleep_for(10ms);
        }
    }
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the caller opens the file.
    static void writeText(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

    ModelWorld world{"problems"};
    ImmediateQueue immediate;
    // Declared before the formatter, which takes its address. The model holds pointers to the
    // formatter and the immediate queue and is declared after both, so the fixture lets go of it
    // first.
    WaitingQueue formatterQueue;
    FormatState formatter{&formatterQueue};
    fs::path root;
    std::shared_ptr<AppModel> model;
    int beeps = 0;
};

TEST_F(ProblemsWorld, TheProblemsDocumentFollowsTheActiveDocumentThenTheLastFocusedPane)
{
    EXPECT_EQ(model->diagnosticsDocumentTab(), nullptr);
    EXPECT_EQ(model->tools().diagnosticsDocumentText(), nullptr);
    auto first = open("a.txt", "first\n");
    const auto a = first->activeTab();
    EXPECT_EQ(model->diagnosticsDocumentTab(), a);
    // Compares the two pointers, not the text, so an equal copy would fail here.
    EXPECT_EQ(model->tools().diagnosticsDocumentText(), first->sharedSavedText()) << "a saved document's bytes, not a copy of them";
    EXPECT_EQ(*model->tools().diagnosticsDocumentText(), "first\n");

    auto second = model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    model->activatePane(second);
    auto b = open("b.txt", "second\n");
    EXPECT_EQ(model->diagnosticsDocumentTab(), second->activeTab());

    // Focus in a terminal: the document of the pane focused last.
    auto third = model->panesAndTabs().splitPane(second, SplitOrientation::Horizontal, false);
    auto terminal = std::make_shared<EditorTab>(TabKind::Terminal);
    // This pane holds nothing but a terminal, so it has no document of its own to offer and the
    // model must fall back on focus history.
    third->setTabs({terminal});
    third->setActiveTabID(terminal->id);
    // The order matters: the first pane is activated after the second and just before the
    // terminal's. Without this line the second pane would be the one focused last.
    model->activatePane(first);
    model->activatePane(third);
    EXPECT_EQ(model->diagnosticsDocumentTab(), a) << "the first pane was focused after the second";
    EXPECT_EQ(*model->tools().diagnosticsDocumentText(), "first\n");
}

TEST_F(ProblemsWorld, TheProblemsCommandOpensFocusesLintsAndCloses)
{
    DiagnosticsState &state = *model->diagnostics();
    // No document, or an untitled one: nothing.
    model->toggleProblemsPanel();
    EXPECT_FALSE(state.panelOpen());

    open("notes.txt", "plain\n");
    // A selection other than 0, so that finding 0 after the toggle shows it was reset.
    state.setSelectedIndex(4);
    model->toggleProblemsPanel();
    EXPECT_TRUE(state.panelOpen());
    EXPECT_TRUE(state.pendingFocus());
    const auto tab = model->diagnosticsDocumentTab();
    ASSERT_TRUE(tab->diagnostics()) << "linted at once: no linter takes a .txt";
    EXPECT_EQ(tab->diagnostics()->outcome, DocumentDiagnostics::Outcome::NoLinter);
    EXPECT_EQ(state.selectedIndex(), 0);

    // Open without focus: focus asked again, linted again.
    state.setPendingFocus(false);
    // Used as a count of lint runs: one more after a toggle means a new run, no change means none.
    const int64_t generation = state.generation();
    model->toggleProblemsPanel();
    EXPECT_TRUE(state.panelOpen());
    EXPECT_TRUE(state.pendingFocus());
    EXPECT_EQ(state.generation(), generation + 1);

    // Open with a focused list: closed, no lint.
    state.noteListFocus(true);
    ASSERT_TRUE(state.listFocusedSince());
    model->toggleProblemsPanel();
    EXPECT_FALSE(state.panelOpen());
    EXPECT_FALSE(state.listFocused());
    EXPECT_FALSE(state.listFocusedSince());
    EXPECT_EQ(state.generation(), generation + 1);
}

TEST_F(ProblemsWorld, ARevealSelectsTheProblemsRangeInPlaceWithTheListKeepingTheKeyboard)
{
    auto pane = open("run.sh", "#!/bin/sh\necho $1 later\nx\n");
    std::vector<Reveal> reveals;
    // Records the request instead of selecting text. The fourth argument and the optional string
    // are ignored.
    pane->revealRange = [&](int line, int column, int length, bool, bool focus, const std::optional<std::string> &) {
        reveals.push_back({line, column, length, focus});
    };
    // Inputs use the linters' numbering, with lines and columns from 1 and an end column just past
    // the range. The expected value uses the editor's.
    struct Case {
        int64_t line, column;
        std::optional<int64_t> endLine, endColumn;
        Reveal expected;
    };
    // All five point into "echo $1 later", where "$" is column 6 and "1" is column 7. In the
    // first, columns 6 to 8 give offset 5 and length 8 - 6 = 2. Neighbouring expectations differ,
    // so a case that revealed nothing would leave the previous entry last and fail.
    const std::vector<Case> cases = {
        {2, 6, 2, 8, {2, 5, 2, false}},               // its end: "$1"
        {2, 7, std::nullopt, std::nullopt, {2, 6, 1, false}}, // the identifier that starts there: "1"
        {2, 1, 2, 1, {2, 0, 4, false}},               // an end not after the start: the identifier "echo"
        {2, 5, std::nullopt, std::nullopt, {2, 4, 1, false}}, // a space: one character
        {2, 0, std::nullopt, std::nullopt, {2, 0, 4, false}}, // column 0 counts as 1
    };
    for (const Case &c : cases) {
        Diagnostic diagnostic;
        diagnostic.line = c.line;
        diagnostic.column = c.column;
        diagnostic.endLine = c.endLine;
        diagnostic.endColumn = c.endColumn;
        model->revealDiagnostic(diagnostic);
        ASSERT_FALSE(reveals.empty());
        EXPECT_EQ(reveals.back(), c.expected) << c.line << ":" << c.column;
    }
    // A related place: the editor takes the keyboard.
    model->revealLocation((root / "run.sh").string(), 3, 1);
    // A place without a range gives length 0, a bare caret, and column 1 becomes offset 0.
    EXPECT_EQ(reveals.back(), (Reveal{3, 0, 0, true}));

    // Another file opens through the ordinary open path; a FIFO or a
    // missing file a report names opens nothing.
    writeText(root / "other.sh", "a\nb\n");
    // Opening a FIFO for reading normally blocks until something writes to it, so an attempt to
    // load this one could hang.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const size_t tabs = pane->tabs().size();
    model->revealLocation((root / "pipe").string(), 1, 1);
    model->revealLocation((root / "missing.sh").string(), 1, 1);
    world.settle();
    EXPECT_EQ(pane->tabs().size(), tabs);
    EXPECT_EQ(pane->openedURL(), AppModel::canonicalURL((root / "run.sh").string()));
    model->revealLocation((root / "other.sh").string(), 2, 1);
    world.settle();
    EXPECT_EQ(model->activeDocumentPane()->openedURL(), AppModel::canonicalURL((root / "other.sh").string()));
}

TEST_F(ProblemsWorld, FixingBeepsWhenNothingCanBeApplied)
{
    auto pane = open("run.sh", "#!/bin/sh\necho $1\n");
    Diagnostic lint;
    lint.source = "shellcheck";
    EXPECT_FALSE(model->fixDiagnostic(lint));
    EXPECT_EQ(beeps, 1) << "a linter's problem with no fix";
    int applied = 0;
    pane->canApplyDiagnosticFix = [](const Diagnostic &) { return true; };
    // Refuses the first call (1 > 1 is false) and accepts the second (2 > 1), so the same problem
    // takes both paths.
    pane->applyDiagnosticFix = [&](const Diagnostic &) { return ++applied > 1; };
    EXPECT_FALSE(model->fixDiagnostic(lint));
    EXPECT_EQ(beeps, 2) << "the editor refused";
    EXPECT_TRUE(model->fixDiagnostic(lint));
    EXPECT_EQ(beeps, 2);
    // A server's problem asks the server; no answer beeps.
    pane->canApplyDiagnosticFix = nullptr;
    Diagnostic served;
    // The source label marks the problem as the language server's, which sends the fix there and
    // not to the editor.
    served.source = LSPServerKind::typescript().sourceLabel;
    std::function<void(std::vector<LSPCodeAction>)> reply;
    // Keeps the callback so that the test decides when the answer comes. The fix reports true once
    // the request is out; the beep follows only when the empty list arrives.
    model->hooks.languageCodeActions = [&](const std::string &, const std::string &, const Diagnostic &,
                                           std::function<void(std::vector<LSPCodeAction>)> done) { reply = std::move(done); };
    EXPECT_TRUE(model->fixDiagnostic(served));
    ASSERT_TRUE(reply);
    reply({});
    EXPECT_EQ(beeps, 3);
}

TEST_F(ProblemsWorld, ESLintsErrorsShowOnTheProblemsCommandInATrustedWorkspace)
{
    // Lets module lookup from the project folder find the packages installed in the source tree.
    fs::create_symlink(fs::path(testing::sourceDir()) / "node_modules", root / "node_modules");
    // Makes Node read .js files here as ES modules, which the "export default" in the
    // configuration needs.
    writeText(root / "package.json", "{\"type\": \"module\"}\n");
    writeText(root / "eslint.config.js", "export default [{ rules: { 'no-debugger': 'error' } }];\n");
    formatter.workspaceTrust = [](const std::string &) { return std::optional<bool>(true); };
    // The answer to the trust question has just been replaced, so the formatter is told before
    // anything is linted.
    formatter.workspaceTrustChanged();
    open("a.js", "debugger;\n");
    model->toggleProblemsPanel();
    settleLint();
    const auto tab = model->diagnosticsDocumentTab();
    ASSERT_TRUE(tab && tab->diagnostics());
    // Stops the test here when the count is wrong, since front() on an empty list is undefined;
    // the failure message says why the linter gave nothing.
    ASSERT_EQ(tab->diagnostics()->results.size(), 1u) << tab->diagnostics()->failureMessage;
    EXPECT_EQ(tab->diagnostics()->results.front().ruleId, "no-debugger");
    EXPECT_EQ(tab->diagnostics()->results.front().source, "eslint");
    EXPECT_EQ(tab->diagnostics()->results.front().severity, Diagnostic::Severity::Error);
    if (formatter.worker()) formatter.worker()->stop();
}

TEST_F(ProblemsWorld, DefinitionAndCompletionApplyByServerOrConfigurationAssistance)
{
    EXPECT_FALSE(model->tools().canGoToDefinition());
    EXPECT_FALSE(model->tools().canTriggerCompletion());
    // Needed before the loop, as open() does not create the folders of the workflow file.
    fs::create_directories(root / ".github" / "workflows");
    struct Case {
        const char *file;
        std::optional<std::string> language;
        bool definition, completion;
    };
    // "site.conf" appears twice with the same name and text; only the language the editor reports
    // differs, and it alone turns the answers from yes to no.
    for (const Case &c : {Case{"a.ts", std::nullopt, true, true}, Case{"notes.txt", std::nullopt, false, false},
                          Case{".github/workflows/ci.yml", std::string("yaml"), true, true},
                          Case{"site.conf", std::string("nginx"), true, true}, Case{"site.conf", std::nullopt, false, false}}) {
        auto pane = open(c.file, "x\n");
        // Copies the language into the hook, which stays on the pane after this turn of the loop.
        pane->editorLanguage = [language = c.language] { return language; };
        EXPECT_EQ(model->tools().canGoToDefinition(), c.definition) << c.file;
        EXPECT_EQ(model->tools().canTriggerCompletion(), c.completion) << c.file;
    }
}

TEST_F(ProblemsWorld, TypingLintsOnceAfterThePauseAndNeverAHugeText)
{
    ASSERT_TRUE(fs::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    auto pane = open("run.sh", "#!/bin/sh\n");
    DiagnosticsState &state = *model->diagnostics();
    // Taken after the file is open, so only runs caused by typing count.
    const int64_t before = state.generation();
    for (int key = 0; key < 10; ++key) {
        pane->setText(pane->text() + "x");
        model->scheduleLiveLint();
        // Ten keys 60 ms apart, each well inside the 0.7 s pause.
        world.clock.advance(60ms);
        world.settle();
    }
    EXPECT_EQ(state.generation(), before) << "nothing while typing";
    // The last key fell at 540 ms and the loop ended at 600 ms; this brings the clock to 1250 ms,
    // 710 ms after that key. A single new run shows that the ten requests merged into one.
    world.clock.advance(650ms);
    world.settle();
    EXPECT_EQ(state.generation(), before + 1) << "one lint, 0.7 s after the last key";
    settleLint();

    // Over 5,000,000 UTF-16 units: never live.
    pane->setText("#!/bin/sh\n" + std::string(6000000, 'x'));
    model->scheduleLiveLint();
    world.clock.advance(2s);
    world.settle();
    EXPECT_EQ(state.generation(), before + 1);
    // While restoring: never.
    pane->setText("#!/bin/sh\necho $1\n");
    model->setRestoring(true);
    model->scheduleLiveLint();
    world.clock.advance(2s);
    world.settle();
    EXPECT_EQ(state.generation(), before + 1);
    model->setRestoring(false);
}

} // namespace
} // namespace tamb
