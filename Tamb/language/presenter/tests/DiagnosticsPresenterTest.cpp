/*
 * Tests the presenter from the placing of diagnostics in a text to fixes, code actions, definition
 * jumps and the hover card's sources. The first tests call static functions on plain strings; the
 * others use a real text view, a pane with one tab, and callbacks set on the presenter's services
 * in place of a server. Most of these load a text, call refresh or move the pointer, and then read
 * the view, the recorded card or the presenter's own fields. Hover tests move a manual clock, so
 * dwell times pass without waiting.
 */
#include "language/presenter/DiagnosticsPresenter.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Clock.h"
#include "foundation/Utf8.h"
#include "foundation/testing/CountedAllocations.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/GitHubActionsTree.h"
#include "language/presenter/tests/RecordingHoverSurface.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>


namespace tamb {
namespace {


Diagnostic problem(int64_t line, int64_t column, std::optional<int64_t> endLine = {}, std::optional<int64_t> endColumn = {})
{
    Diagnostic diagnostic;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.endLine = endLine;
    diagnostic.endColumn = endColumn;
    diagnostic.message = "problem";
    return diagnostic;
}

TEST(DiagnosticRangeTest, MarksTheRangeAnIdentifierOrOneCharacter)
{
    // The first line takes offsets 0 to 14 with its line break, so "foo" starts at 15 and "(" is
    // at 18. The last line break is at 23 in a text of 24 units.
    const std::u16string text = u"let value = 1;\nfoo(bar)\n";
    struct Row {
        const char *name;
        Diagnostic diagnostic;
        wordloom::TextRange expected;
    };
    // "foo" is marked whole because the walk runs to the end of the identifier, while "(" is no
    // identifier and gets one unit. Positions beyond the text are brought back to its last unit,
    // 23, so such a diagnostic still has a visible mark.
    const std::vector<Row> rows = {
        {"explicit end", problem(1, 5, 1, 10), {4, 5}},
        {"identifier walk", problem(2, 1), {15, 3}},
        {"one character", problem(2, 4), {18, 1}},
        {"end before start falls back to the walk", problem(1, 5, 1, 2), {4, 5}},
        {"past the last line marks the last character", problem(9, 1), {23, 1}},
        {"column past the text is clamped", problem(2, 400), {23, 1}},
    };
    for (const Row &row : rows) EXPECT_EQ(DiagnosticsPresenter::rangeIn(row.diagnostic, text), row.expected) << row.name;
    // An empty text has no character to mark, so the range is empty instead of one unit long.
    EXPECT_EQ(DiagnosticsPresenter::rangeIn(problem(1, 1), u""), wordloom::TextRange(0, 0));
}

TEST(DiagnosticRangeTest, FixRangesLieWithinTheText)
{
    // Six units, with "cd" at 3 and 4. A fix is held to stricter rules than a mark: a place
    // outside the text is refused and not clamped, since text would be replaced there.
    const std::u16string text = u"ab\ncd\n";
    Diagnostic diagnostic = problem(1, 1);
    EXPECT_FALSE(DiagnosticsPresenter::fixRangeIn(diagnostic, text));
    diagnostic.fix = Diagnostic::Fix{"x", Diagnostic::Fix::UTF16Range{3, 2}};
    EXPECT_EQ(DiagnosticsPresenter::fixRangeIn(diagnostic, text), wordloom::TextRange(3, 2));
    // 5 + 2 is 7, one past the length of 6.
    diagnostic.fix->location = Diagnostic::Fix::UTF16Range{5, 2};
    EXPECT_FALSE(DiagnosticsPresenter::fixRangeIn(diagnostic, text));
    diagnostic.fix->location = Diagnostic::Fix::Position{2, 1, 2, 3};
    EXPECT_EQ(DiagnosticsPresenter::fixRangeIn(diagnostic, text), wordloom::TextRange(3, 2));
    // The end lies before the start. A mark would fall back to the identifier here, but a fix has
    // no range.
    diagnostic.fix->location = Diagnostic::Fix::Position{2, 3, 2, 1};
    EXPECT_FALSE(DiagnosticsPresenter::fixRangeIn(diagnostic, text));
}

TEST(DiagnosticRangeTest, SpansFollowEditsAndTouchedOnesGo)
{
    Diagnostic diagnostic = problem(1, 1);
    // Each span holds the diagnostic's range, the range of its fix if there is one, and the
    // diagnostic. The two ranges move independently, as the second span shows with its fix far
    // before its mark.
    std::vector<DiagnosticsPresenter::Span> spans = {
        {{10, 5}, wordloom::TextRange(10, 5), diagnostic},
        {{20, 3}, wordloom::TextRange(2, 1), diagnostic},
        {{0, 2}, std::nullopt, diagnostic},
    };
    // Typing two units at 8: spans after it move; the early one stays.
    DiagnosticsPresenter::shift(spans, 8, 0, 2);
    // shift takes the edit's offset, the length removed and the length put in. Inserting two units
    // at 8 moves 10 to 12 and 20 to 22, while the fix at 2 lies before the edit and keeps its
    // place.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].range, wordloom::TextRange(12, 5));
    EXPECT_EQ(spans[0].fixRange, wordloom::TextRange(12, 5));
    EXPECT_EQ(spans[1].range, wordloom::TextRange(22, 3));
    EXPECT_EQ(spans[1].fixRange, wordloom::TextRange(2, 1));
    // Typing inside the first span drops it; a fix range it touches goes.
    DiagnosticsPresenter::shift(spans, 13, 1, 1);
    // One unit is replaced by one at 13, inside the range from 12 to 17. The length of the text
    // does not change, yet the span goes, because the text it was computed for is no longer there.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].range, wordloom::TextRange(22, 3));
    // Deleting the unit at 2 removes exactly what the fix {2, 1} covers, so the fix goes while its
    // span moves from 22 to 21. The span {0, 2} ends where the deletion starts and is kept.
    DiagnosticsPresenter::shift(spans, 2, 1, 0);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_FALSE(spans[0].fixRange);
    EXPECT_EQ(spans[0].range, wordloom::TextRange(21, 3));
}

TEST(DiagnosticRangeTest, CodeActionsEditThisDocumentOnlyWithoutOverlaps)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("a.ts").toStdString();
    std::ofstream(path) << "x";
    // Offsets are worked out in this text and not in the file, which holds just "x". Its second
    // line starts at 4.
    const std::u16string text = u"one\ntwo\n";
    LSPCodeAction action;
    action.title = "Fix it";
    // Positions of a code action count from zero, unlike those of a diagnostic: {1, 0, 1, 0} is an
    // insertion at the start of the second line.
    action.edits = {{path, {{0, 0, 0, 3, "ONE"}, {1, 0, 1, 0, "<"}, {1, 0, 1, 0, ">"}}}};
    const auto edits = DiagnosticsPresenter::codeActionEdits(action, path, text);
    ASSERT_TRUE(edits);
    ASSERT_EQ(edits->size(), 3u);
    // Last first; inserts at one place keep the server's order once applied.
    EXPECT_EQ((*edits)[0], (DiagnosticsPresenter::ReplacementEdit{{4, 0}, u">"}));
    // Working from the end keeps the earlier offsets valid. Of the two inserts at 4, ">" goes in
    // first and "<" then lands in front of it, which gives "<>two".
    EXPECT_EQ((*edits)[1], (DiagnosticsPresenter::ReplacementEdit{{4, 0}, u"<"}));
    EXPECT_EQ((*edits)[2], (DiagnosticsPresenter::ReplacementEdit{{0, 3}, u"ONE"}));

    // One edit for another file refuses the whole action, so this document never gets half of a
    // change that spans two.
    LSPCodeAction other = action;
    other.edits.push_back({folder.filePath("b.ts").toStdString(), {{0, 0, 0, 1, "y"}}});
    EXPECT_FALSE(DiagnosticsPresenter::codeActionEdits(other, path, text));
    LSPCodeAction overlapping = action;
    // The first edit covers offsets 0 to 3 and the second 2 to 5. Both claim the unit at 2, so no
    // order of applying them would be right.
    overlapping.edits = {{path, {{0, 0, 0, 3, "a"}, {0, 2, 1, 1, "b"}}}};
    EXPECT_FALSE(DiagnosticsPresenter::codeActionEdits(overlapping, path, text));
    LSPCodeAction offText = action;
    offText.edits = {{path, {{0, 0, 5, 9, "a"}}}};
    EXPECT_FALSE(DiagnosticsPresenter::codeActionEdits(offText, path, text));
    EXPECT_FALSE(DiagnosticsPresenter::codeActionEdits(LSPCodeAction{}, path, text));
}

// The editor side of the presenter: a real text view offscreen.
class ViewEditor final : public DiagnosticsEditor {
public:
    explicit ViewEditor(const QString &text)
    {
        // The view is sized, shown and laid out before the constructor ends, because the hover
        // tests ask its layout manager for character rectangles straight away.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<wordloom::TextView>(text, font, Qt::black, 1.2, false, true, true, 1.0, false, nullptr);
        view->resize(400, 300);
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
    }
    wordloom::TextView *diagnosticsTextView() const override { return view.get(); }
    bool diagnosticsDark() const override { return dark; }
    void setDiagnosticMarks(const std::vector<OverviewMark> &list, bool) override { marks = list; }
    // Counted, so that a test can tell that an applied edit asked for new colours, and how often.
    void requestSyncRecolor() override { ++recolors; }
    std::optional<std::string> diagnosticsLanguage() const override { return language; }

    std::unique_ptr<wordloom::TextView> view;
    std::optional<std::string> language;
    bool dark = false;
    std::vector<OverviewMark> marks;
    int recolors = 0;
};

struct PresenterFixture : ::testing::Test {
    // The text in the view and the text the results were computed for are passed separately, so a
    // test can make the results stale by giving two different texts.
    void load(const std::string &text, std::vector<Diagnostic> results, const std::string &computedFor)
    {
        editor = std::make_shared<ViewEditor>(QString::fromStdString(text));
        tab = std::make_shared<EditorTab>(TabKind::Document);
        pane->setTabs({tab});
        // The tab is made active and given its results before the presenter is built, so the first
        // refresh finds them through the pane.
        pane->setActiveTabID(tab->id);
        tab->setDiagnostics(DocumentDiagnostics::completed(std::move(results), computedFor));
        // The workspace pointer is empty, so a test that needs a workspace folder supplies it
        // through the services.
        presenter = std::make_unique<DiagnosticsPresenter>(pane, std::weak_ptr<DiagnosticsWorkspace>(), editor);
    }
    std::vector<wordloom::Emphasis> shown() const { return editor->view->emphasisManager()->getEmphases("diagnostics"); }
    // The presenter's hovers timed by `clock`, the card they show recorded.
    std::shared_ptr<hover_testing::RecordingHoverSurface::Shared> recordHovers(ManualClock &clock)
    {
        // Dwell and close times now run on the test's clock. The returned state is shared with the
        // surface, so it can be read after the surface is handed to the controller.
        presenter->setClock(&clock);
        auto card = std::make_shared<hover_testing::RecordingHoverSurface::Shared>();
        presenter->diagnosticHover.surface = std::make_unique<hover_testing::RecordingHoverSurface>(card);
        return card;
    }

    std::shared_ptr<EditorPane> pane = std::make_shared<EditorPane>();
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<ViewEditor> editor;
    // Declared last and so destroyed first, while the pane, the tab and the editor it works with
    // still exist.
    std::unique_ptr<DiagnosticsPresenter> presenter;
};

TEST_F(PresenterFixture, DrawsSquigglesBySeverityAndStrikesDeprecatedCode)
{
    Diagnostic error = problem(1, 1);
    Diagnostic warning = problem(2, 1);
    warning.severity = Diagnostic::Severity::Warning;
    Diagnostic deprecated = problem(3, 1);
    deprecated.tags.insert(Diagnostic::Tag::Deprecated);
    load("alpha\nbeta\ngamma\n", {error, warning, deprecated}, "alpha\nbeta\ngamma\n");
    presenter->refresh(false);
    const auto emphases = shown();
    ASSERT_EQ(emphases.size(), 3u);
    // The diagnostic gives no end, so the mark covers the whole word "alpha".
    EXPECT_EQ(emphases[0].range, wordloom::TextRange(0, 5));
    EXPECT_EQ(emphases[0].style, wordloom::EmphasisStyle::squiggle(QColor::fromRgbF(0.84f, 0.0f, 0.08f)));
    EXPECT_EQ(emphases[1].style, wordloom::EmphasisStyle::squiggle(QColor::fromRgbF(0.75f, 0.53f, 0.0f)));
    // The deprecated tag decides the style: this one is struck through and gets no squiggle.
    EXPECT_EQ(emphases[2].style.kind, wordloom::EmphasisStyle::Kind::strikethrough);
    ASSERT_EQ(editor->marks.size(), 3u);
    EXPECT_EQ(editor->marks[0].severity, DiagnosticsEditor::MarkSeverity::error);
    EXPECT_DOUBLE_EQ(editor->marks[1].fraction, 1.0 / double(editor->view->layoutManager()->lineCount()));

    // The same ids again change nothing; new ones for no text clear it all.
    editor->view->emphasisManager()->removeEmphases("diagnostics");
    // The emphases were removed behind the presenter's back, so a redraw would show. With
    // unchanged ids the plain refresh does nothing, and the forced one below draws the three marks
    // again.
    presenter->refresh(false);
    EXPECT_TRUE(shown().empty());
    presenter->refresh(true);
    EXPECT_EQ(shown().size(), 3u);
    // A tab without results is not the same as a tab with old ones: the marks in the text and in
    // the overview both have to go.
    tab->setDiagnostics(std::nullopt);
    presenter->refresh(false);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(presenter->diagnosticEmphasesShown);
    EXPECT_TRUE(editor->marks.empty());
}

TEST_F(PresenterFixture, ResultsForAnotherTextDrawNothingUntilNewIDsArrive)
{
    // The results belong to a longer text. Their ids are remembered although no span is made, so
    // the presenter does not take them for new ones at the next refresh.
    load("alpha\n", {problem(1, 1)}, "alpha beta\n");
    presenter->refresh(false);
    EXPECT_TRUE(presenter->diagnosticSpans.empty());
    EXPECT_EQ(presenter->lastDiagnosticIDs.size(), 1u);
    EXPECT_TRUE(shown().empty());
}

TEST_F(PresenterFixture, AtMostFiveHundredDiagnosticsBecomeSpans)
{
    std::string text;
    std::vector<Diagnostic> results;
    // One diagnostic more than the limit of 500, each on its own line with its own word, so that
    // no two of them could share a mark.
    for (int i = 1; i <= 501; ++i) {
        text += "w\n";
        results.push_back(problem(i, 1));
    }
    load(text, results, text);
    presenter->refresh(false);
    EXPECT_EQ(presenter->diagnosticSpans.size(), DiagnosticsPresenter::maxSpans);
    EXPECT_EQ(shown().size(), DiagnosticsPresenter::maxSpans);
}

// A refresh with results compares the view's text with the text they were
// computed for, and places them, reading both in place: what it allocates
// stays far below one copy of the text.
TEST_F(PresenterFixture, ARefreshReadsTheTextInPlace)
{
    // The first line holds a letter of two bytes but one UTF-16 unit, and an emoji of four bytes
    // but two units. Byte offsets and unit offsets differ from there on, so mixing them up would
    // misplace the later diagnostics.
    std::string text = "na\u00efve = \"\U0001F600\"\n";
    for (int line = 2; line <= 20000; ++line) text += "value_" + std::to_string(line) + " = " + std::to_string(line) + "\n";
    Diagnostic fixable = problem(3, 1);
    fixable.fix = Diagnostic::Fix{"field", Diagnostic::Fix::Position{19999, 1, 19999, 6}};
    const std::vector<Diagnostic> results = {problem(1, 1), problem(1, 10, 1, 12), fixable, problem(19999, 7), problem(20001, 1)};
    load(text, results, text);
    // Read after load, so the copies made for the view and for the results do not count, just what
    // the refresh allocates on this thread.
    const std::size_t before = threadAllocatedBytes;
    presenter->refresh(false);
    const std::size_t used = threadAllocatedBytes - before;
    EXPECT_LT(used, text.size()) << "a refresh copied the whole text";
    // Placed as in the whole text.
    const std::u16string units = utf16FromUtf8(text);
    // The expected ranges come from rangeIn and fixRangeIn over a full UTF-16 copy. Reading in
    // place must give the same places as that simpler way.
    ASSERT_EQ(presenter->diagnosticSpans.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(presenter->diagnosticSpans[i].range, DiagnosticsPresenter::rangeIn(results[i], units)) << i;
        EXPECT_EQ(presenter->diagnosticSpans[i].fixRange, DiagnosticsPresenter::fixRangeIn(results[i], units)) << i;
    }
    EXPECT_EQ(shown().size(), results.size());
    // Results for a text that differs only past the first line's pair of
    // units draw nothing.
    std::string other = text;
    // Both emoji take four bytes and share their first UTF-16 unit; only the second unit differs.
    // Comparing lengths, or just the first unit of the pair, would take the two texts for equal.
    other.replace(other.find("\U0001F600"), 4, "\U0001F601");
    load(text, results, other);
    presenter->refresh(false);
    EXPECT_TRUE(presenter->diagnosticSpans.empty());
}

TEST_F(PresenterFixture, AFixIsOneNamedUndoStepAndATouchedFixCannotApply)
{
    Diagnostic diagnostic = problem(1, 5, 1, 8);
    diagnostic.ruleId = "prefer-const";
    // The mark is on "abc" at offset 4, while the fix replaces "let" at 0. The fix therefore has a
    // place of its own that can go stale separately.
    diagnostic.fix = Diagnostic::Fix{"const", Diagnostic::Fix::UTF16Range{0, 3}};
    load("let abc = 1;\n", {diagnostic}, "let abc = 1;\n");
    presenter->refresh(false);
    EXPECT_TRUE(presenter->canApplyFix(diagnostic));
    EXPECT_TRUE(presenter->applyFix(diagnostic));
    EXPECT_EQ(editor->view->string(), QStringLiteral("const abc = 1;\n"));
    EXPECT_EQ(editor->recolors, 1);
    wordloom::WLUndoManager *undo = editor->view->undoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->undoActionName(), u"Fix prefer-const");
    // A single undo must bring back the whole text, which shows that the replacement did not split
    // into several steps.
    undo->undo();
    EXPECT_EQ(editor->view->string(), QStringLiteral("let abc = 1;\n"));

    // An edit over the fix's place makes it stale.
    presenter->refresh(true);
    // Reports an edit of the unit at 1 without making it in the view. It lies inside the fix's
    // range 0 to 3 but before the mark at 4, so the fix is lost although its diagnostic was not
    // touched.
    presenter->shiftSpans(1, 1, 1);
    EXPECT_FALSE(presenter->canApplyFix(diagnostic));
    EXPECT_FALSE(presenter->applyFix(diagnostic));
    EXPECT_FALSE(presenter->canIgnore(diagnostic));
}

TEST_F(PresenterFixture, ACodeActionForThisFileAppliesAsOneStep)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("a.ts").toStdString();
    std::ofstream(path) << "one\ntwo\n";
    load("one\ntwo\n", {}, "one\ntwo\n");
    // The action's edits name this path, so the pane must have the same file open for them to
    // count as edits of this document.
    pane->setOpenedURL(path);
    LSPCodeAction action;
    action.title = "Rename both";
    action.edits = {{path, {{0, 0, 0, 3, "1"}, {1, 0, 1, 3, "2"}}}};
    EXPECT_TRUE(presenter->applyCodeAction(action));
    EXPECT_EQ(editor->view->string(), QStringLiteral("1\n2\n"));
    EXPECT_EQ(editor->view->undoManager()->undoActionName(), u"Rename both");
    // Both replacements go back with one undo, the one on the second line as well as the one on
    // the first.
    editor->view->undoManager()->undo();
    EXPECT_EQ(editor->view->string(), QStringLiteral("one\ntwo\n"));
}

TEST_F(PresenterFixture, AnActionWithACommandGoesToTheServerWithItsEdits)
{
    load("one\n", {}, "one\n");
    pane->setOpenedURL("/tmp/file.ts");
    LSPCodeAction action;
    action.title = "Add import";
    // The action has a command and no edits of its own, so there is nothing the presenter could
    // apply by itself.
    action.command = LSPCodeAction::Command{"Add import", "_typescript.applyWorkspaceEdit", "[]"};
    // Without anyone to run it, nothing happens.
    EXPECT_FALSE(presenter->applyCodeAction(action));
    std::vector<std::string> asked;
    presenter->services.runCodeAction = [&](const std::string &url, const LSPCodeAction &sent, std::function<void(bool)> done) {
        asked.push_back(url + " " + sent.command->command);
        // Answers at once, within the call. The action counts as taken although the text has not
        // changed.
        done(true);
    };
    EXPECT_TRUE(presenter->applyCodeAction(action));
    EXPECT_EQ(asked, std::vector<std::string>{"/tmp/file.ts _typescript.applyWorkspaceEdit"});
    EXPECT_EQ(editor->view->string(), QStringLiteral("one\n")) << "the text changes only by what the server sends back";
}

TEST_F(PresenterFixture, DefinitionJumpsAskTheServerAndOpenTheFirstAnswer)
{
    load("one\ntwo three\n", {}, "");
    pane->setOpenedURL("/tmp/file.ts");
    std::vector<std::string> log;
    presenter->services.beep = [&] { log.push_back("beep"); };
    // Without a server the jump only beeps.
    presenter->goToDefinition(6);
    presenter->services.requestDefinition = [&](const std::string &url, int64_t line, int64_t character, auto completion) {
        log.push_back(url + ":" + std::to_string(line) + ":" + std::to_string(character));
        // The handler answers twice to cover both outcomes in one jump: a list with a location
        // opens it, and an empty list beeps. Both run before the call returns, which gives the log
        // its order.
        completion({{"/tmp/def.ts", 3, 5, 2}});
        completion({});
    };
    presenter->services.openLocation = [&](const DiagnosticsPresenter::Services::Location &location) {
        log.push_back(location.url + "@" + std::to_string(location.line) + "," + std::to_string(location.column));
    };
    // The jump takes its offset from an empty selection, which is the caret.
    editor->view->selectionManager()->setSelectedRange({6, 0});
    EXPECT_TRUE(presenter->goToDefinitionAtCaret());
    EXPECT_EQ(log, (std::vector<std::string>{"beep", "/tmp/file.ts:1:2", "/tmp/def.ts@3,4", "beep"}));
}

TEST_F(PresenterFixture, TheHoverShowsTheDiagnosticUnderThePointer)
{
    // Columns 1 to 6 cover "alpha", offsets 0 to 5, so the pointer at offset 1 is over the
    // diagnostic and at offset 8, in "beta", is not.
    Diagnostic diagnostic = problem(1, 1, 1, 6);
    diagnostic.message = "unused variable";
    load("alpha beta\n", {diagnostic}, "alpha beta\n");
    presenter->refresh(false);
    ManualClock clock;
    auto card = recordHovers(clock);
    const QRectF rect = editor->view->layoutManager()->rectsFor({1, 1}).front();
    presenter->pointerMoved(rect.center());
    // The dwell for a card with a diagnostic. The next move stays on the same diagnostic, so the
    // log at the end must hold a single "present".
    clock.advance(std::chrono::milliseconds(250));
    presenter->pointerMoved(rect.center() + QPointF(1, 0)); // same diagnostic: shown once
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(card->card);
    ASSERT_EQ(card->card->items.size(), 1u);
    EXPECT_EQ(card->card->items[0].diagnostic.message, "unused variable");
    EXPECT_FALSE(card->card->items[0].canFix);
    const QRectF far = editor->view->layoutManager()->rectsFor({8, 1}).front();
    presenter->pointerMoved(far.center()); // no server for the file: nothing there
    // No position means that the pointer has left the view. The card closes 200 ms later and not
    // at once, which leaves time to reach it.
    presenter->pointerMoved(std::nullopt);
    EXPECT_TRUE(card->shown) << "the card lingers a moment";
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(card->log, (std::vector<std::string>{"present", "dismiss"}));
}

TEST_F(PresenterFixture, TheCardListsQuickFixesAndItsFixIsOneUndoStep)
{
    Diagnostic diagnostic = problem(1, 1, 1, 4);
    diagnostic.message = "Cannot find name 'fmt'.";
    diagnostic.source = "ts";
    load("fmt(1);\n", {diagnostic}, "fmt(1);\n");
    pane->setOpenedURL("/tmp/hover-fix.ts");
    presenter->refresh(false);
    ManualClock clock;
    auto card = recordHovers(clock);
    // Completions are kept and not called, so the test decides when the server answers: here after
    // the card has opened.
    std::vector<std::function<void(std::vector<LSPCodeAction>)>> asked;
    presenter->services.requestCodeActions = [&](const std::string &url, const std::string &text, const Diagnostic &,
                                                 std::function<void(std::vector<LSPCodeAction>)> completion) {
        EXPECT_EQ(url, "/tmp/hover-fix.ts");
        EXPECT_EQ(text, "fmt(1);\n");
        asked.push_back(std::move(completion));
    };
    const QRectF rect = editor->view->layoutManager()->rectsFor({1, 1}).front();
    presenter->pointerMoved(rect.center());
    presenter->pointerMoved(rect.center() + QPointF(1, 0));
    ASSERT_EQ(asked.size(), 1u) << "one request per diagnostic while it is hovered";
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(card->card);
    // The card does not wait for the server; it opens with the diagnostic alone and takes the
    // actions when they come.
    EXPECT_TRUE(card->card->items[0].actions.empty());

    LSPCodeAction action;
    action.title = "Add import from \"./fmt\"";
    // An insertion at the very start of the file, away from the diagnostic. A quick fix may change
    // any place of its document.
    action.edits = {{"/tmp/hover-fix.ts", {{0, 0, 0, 0, "import { fmt } from \"./fmt\";\n"}}}};
    asked[0]({action});
    ASSERT_TRUE(card->card);
    EXPECT_EQ(card->log, (std::vector<std::string>{"present", "replace"})) << "the open card takes the fix in place";
    ASSERT_EQ(card->card->items[0].actions.size(), 1u);
    EXPECT_EQ(card->card->items[0].actions[0].title, action.title);

    // The card goes away while its button runs: hold what the click uses.
    const auto onAction = card->card->onAction;
    const LSPCodeAction chosen = card->card->items[0].actions[0];
    onAction(chosen);
    EXPECT_EQ(editor->view->string(), QStringLiteral("import { fmt } from \"./fmt\";\nfmt(1);\n"));
    EXPECT_FALSE(card->shown) << "applying closes the card";
    wordloom::WLUndoManager *undo = editor->view->undoManager();
    ASSERT_TRUE(undo && undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), u"Add import from \"./fmt\"");
    undo->undo();
    EXPECT_EQ(editor->view->string(), QStringLiteral("fmt(1);\n"));
    // The insertion was undone by one call and nothing is left to undo, so it was recorded as a
    // single step.
    EXPECT_FALSE(undo->canUndo()) << "the fix was one step";
}

TEST_F(PresenterFixture, ServerDocumentationFollowsTheWordUnderThePointer)
{
    load("const total = helper(3);\n", {}, "");
    pane->setOpenedURL("/tmp/hover-doc.ts");
    ManualClock clock;
    auto card = recordHovers(clock);
    std::vector<std::string> asked;
    std::function<void(std::optional<std::string>)> answer;
    presenter->services.requestHover = [&](const std::string &url, int64_t line, int64_t character, auto completion) {
        asked.push_back(url + ":" + std::to_string(line) + ":" + std::to_string(character));
        // Overwritten by the next request, which is why the test copies it further down before it
        // moves the pointer on.
        answer = std::move(completion);
    };
    const auto pointAt = [&](int64_t offset) { return editor->view->layoutManager()->rectsFor({offset, 1}).front().center(); };
    // Offsets 7 and 9 both lie in "total", which starts at 6. The request names the start of the
    // word, so moves within it ask for the same thing.
    presenter->pointerMoved(pointAt(7));
    presenter->pointerMoved(pointAt(9)); // the same word: no new request
    // The request goes out after the pointer has rested, not at the first move. The longer wait
    // further down is the card's own dwell for documentation.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(asked, std::vector<std::string>{"/tmp/hover-doc.ts:0:6"});
    ASSERT_TRUE(answer);
    answer(std::string("```typescript\nconst total: string\n```"));
    clock.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(card->card);
    EXPECT_EQ(card->card->info, "```typescript\nconst total: string\n```");
    EXPECT_TRUE(card->card->items.empty());

    // An answer for a word the pointer has left is dropped.
    presenter->pointerMoved(pointAt(15));
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "/tmp/hover-doc.ts:0:14");
    // Holds the completion for "helper", so that it can arrive when the pointer is already on the
    // blank at offset 5. The answer must then not become the hover's text.
    auto late = answer;
    presenter->pointerMoved(pointAt(5)); // the blank between words
    late(std::string("```typescript\nfunction helper(): string\n```"));
    EXPECT_FALSE(presenter->hoverInfo);

    // Files no server handles have no server word.
    EXPECT_EQ(DiagnosticsPresenter::hoverWordAt(u"a $b_1 \u00e9t\u00e9", 3), wordloom::TextRange(2, 4));
    // "$", "_" and digits belong to a word, and so do accented letters: the second word starts at
    // 7 and has three units. A blank gives no word, and neither does the offset at the end of the
    // text.
    EXPECT_EQ(DiagnosticsPresenter::hoverWordAt(u"a $b_1 \u00e9t\u00e9", 7), wordloom::TextRange(7, 3));
    EXPECT_FALSE(DiagnosticsPresenter::hoverWordAt(u"a b", 1));
    EXPECT_FALSE(DiagnosticsPresenter::hoverWordAt(u"a b", 3));
}

TEST(DirectiveHoverTextTest, ADirectiveNamesItsToolAndLinksItsRules)
{
    LintDisableDirective::Match rubocop{"rubocop", "disable", {"Style/StringLiterals", "Metrics/LineLength"}, {}, 0};
    Diagnostic own = problem(1, 1);
    own.ruleId = "Metrics/LineLength";
    own.codeHref = "https://example.com/line-length";
    // A second diagnostic of the same rule with another link. The first one in the list decides,
    // so this link must not appear.
    Diagnostic later = own;
    later.codeHref = "https://example.com/not-this-one";
    const std::vector<DiagnosticsPresenter::Span> spans = {{{0, 1}, std::nullopt, own}, {{2, 1}, std::nullopt, later}};
    // No diagnostic names the first rule, so its link is built from the tool and the rule name.
    // The second takes the link its own diagnostic carries. Two blanks before a line break keep
    // the lines apart in Markdown.
    EXPECT_EQ(DiagnosticsPresenter::directiveHoverText(rubocop, spans),
              "**rubocop** disable directive  \n"
              "[Style/StringLiterals](https://docs.rubocop.org/rubocop/latest/cops_style.html#stylestringliterals)  \n"
              "[Metrics/LineLength](https://example.com/line-length)");
    // No link can be built for this name, so the rule is shown as code.
    LintDisableDirective::Match unknown{"rubocop", "disable", {"Custom"}, {}, 0};
    EXPECT_EQ(DiagnosticsPresenter::directiveHoverText(unknown, {}), "**rubocop** disable directive  \n`Custom`");
    // A directive without a rule list switches off every rule, and the text says so instead of
    // listing nothing.
    LintDisableDirective::Match all{"eslint", "disable-next-line", {}, {}, 0};
    EXPECT_EQ(DiagnosticsPresenter::directiveHoverText(all, {}), "**eslint** disable directive  \nDisables *all* rules on this line.");
}

TEST_F(PresenterFixture, ADisableCommentInACommentExplainsItself)
{
    const std::string text = "// eslint-disable-next-line no-console, no-alert\nconsole.log(1);\nconst s = \"eslint-disable\";\n";
    load(text, {}, text);
    pane->setOpenedURL("/tmp/directive.js");
    ManualClock clock;
    auto card = recordHovers(clock);
    const std::u16string text16 = QString::fromStdString(text).toStdU16String();
    // One past the quotation mark, so this is the first letter of the directive's words inside the
    // string.
    const int64_t stringStart = int64_t(text16.find(u"\"eslint")) + 1;
    presenter->services.isInComment = [](int64_t offset) { return offset < 48; }; // the first line is the comment
    const auto pointAt = [&](int64_t offset) { return editor->view->layoutManager()->rectsFor({offset, 1}).front().center(); };

    presenter->pointerMoved(pointAt(5));
    // There is no diagnostic here, so the card opens after the longer dwell that documentation
    // has.
    clock.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(card->card);
    EXPECT_EQ(card->card->info, "**eslint** disable directive  \n[no-console](https://eslint.org/docs/latest/rules/no-console)  \n"
                                "[no-alert](https://eslint.org/docs/latest/rules/no-alert)");
    EXPECT_TRUE(card->card->items.empty());
    ASSERT_TRUE(presenter->lastHover);
    // The range starts after "// " at 3 and runs to the end of the comment at 48, so it covers the
    // rule names as well and the card stays the same along the directive.
    EXPECT_EQ(presenter->lastHover->range, wordloom::TextRange(3, 45));

    // The same words in a string are no directive; without the comment
    // test there is no directive hover at all.
    presenter->pointerMoved(pointAt(stringStart + 2));
    EXPECT_FALSE(presenter->hoverInfo);
    // Without this service the presenter cannot tell a comment from a string, and the directive
    // that was explained above gives nothing.
    presenter->services.isInComment = nullptr;
    presenter->pointerMoved(pointAt(5));
    EXPECT_FALSE(presenter->hoverInfo);
}

// Far along a line of 300,000 characters the directive under the pointer
// is found where it is (only the stretch around the pointer is read).
TEST_F(PresenterFixture, ADisableCommentFarAlongALongLineExplainsItself)
{
    const std::string before(200000, 'x');
    const std::string text = "let a = 1; " + before + " /* eslint-disable-line no-alert */ " + std::string(100000, 'y') + "\n";
    load(text, {}, text);
    pane->setOpenedURL("/tmp/directive.js");
    ManualClock clock;
    auto card = recordHovers(clock);
    const int64_t start = int64_t(text.find("eslint"));
    // The comment opens three units before "eslint", so the test counts as inside the comment from
    // its opening mark on.
    presenter->services.isInComment = [&](int64_t offset) { return offset >= start - 3 && offset < start + 32; };
    const auto pointAt = [&](int64_t offset) { return editor->view->layoutManager()->rectsFor({offset, 1}).front().center(); };

    presenter->pointerMoved(pointAt(start + 4));
    clock.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(card->card);
    EXPECT_EQ(card->card->info, "**eslint** disable directive  \n[no-alert](https://eslint.org/docs/latest/rules/no-alert)");
    ASSERT_TRUE(presenter->lastHover);
    // The text is read from 2048 units before the pointer, which is at start + 4, so the match is
    // found at 2044 in that stretch and must be moved back to its place in the document. The
    // length of 29 is the 28 units of the directive and the blank after it.
    EXPECT_EQ(presenter->lastHover->range, wordloom::TextRange(start, 29));
}

TEST_F(PresenterFixture, ADependencyShowsAPlaceholderThenWhatIsInstalled)
{
    const std::string root = testing::makeTemporaryFolder("dependency-hover");
    std::filesystem::create_directories(root + "/node_modules/left-pad");
    // The lookup reads real files, so the package is laid out on disk as an installed one, with
    // the version and the description that the card is to show.
    std::ofstream(root + "/node_modules/left-pad/package.json") << "{ \"version\": \"1.3.0\", \"description\": \"Pads.\" }";
    const std::string text = "{\n  \"dependencies\": {\n    \"left-pad\": \"^1.3.0\"\n  }\n}\n";
    std::ofstream(root + "/package.json") << text;
    load(text, {}, text);
    pane->setOpenedURL(root + "/package.json");
    // The fixture has no workspace model, so the folder for the lookup comes from here.
    presenter->services.workspaceRoot = [&] { return std::optional<std::string>(root); };
    ManualClock clock;
    auto card = recordHovers(clock);
    const int64_t name = int64_t(QString::fromStdString(text).indexOf(QStringLiteral("left-pad")));
    const QPointF point = editor->view->layoutManager()->rectsFor({name + 2, 1}).front().center();

    presenter->pointerMoved(point);
    ASSERT_TRUE(presenter->hoverDependency);
    // The placeholder is there as soon as the pointer moves, before the lookup has read anything;
    // the last field says that it is not resolved.
    EXPECT_EQ(*presenter->hoverDependency, (DependencyDetails{ManifestKind::npm, "left-pad", {}, {}, {}, {}, false}));
    // The key joins the kind of manifest and the name, so packages of the same name in different
    // kinds of manifest are kept apart.
    EXPECT_EQ(presenter->dependencyLookups, std::set<std::string>{"npm/left-pad"});
    presenter->pointerMoved(point + QPointF(1, 0));
    EXPECT_EQ(presenter->dependencyLookups.size(), 1u) << "one lookup at a time per dependency";
    clock.advance(std::chrono::milliseconds(350));
    ASSERT_TRUE(card->card && card->card->dependency);
    // The result comes back through the main queue, so the card still shows the placeholder until
    // runUntil below turns the event loop.
    EXPECT_FALSE(card->card->dependency->resolved);

    ASSERT_TRUE(testing::runUntil([&] { return presenter->dependencyCache.count("npm/left-pad") > 0; }));
    // A finished lookup leaves the set of running ones and goes into the cache, from which later
    // hovers of this dependency are served.
    EXPECT_TRUE(presenter->dependencyLookups.empty());
    ASSERT_TRUE(card->card && card->card->dependency);
    EXPECT_TRUE(card->card->dependency->resolved);
    EXPECT_EQ(card->card->dependency->installedVersion, "1.3.0");
    EXPECT_EQ(card->card->dependency->summary, "Pads.");
    EXPECT_EQ(card->log, (std::vector<std::string>{"present", "replace"})) << "the open card takes the details in place";

    // Off the entry there is nothing (no server for package.json here).
    presenter->pointerMoved(editor->view->layoutManager()->rectsFor({0, 1}).front().center());
    EXPECT_FALSE(presenter->hoverDependency);
}

TEST_F(PresenterFixture, TheTextMemosGoWithEveryEditRedrawAndReset)
{
    const std::string text = "server {\n    set $target /x;\n    return 302 $target;\n}\n";
    load(text, {}, text);
    pane->setOpenedURL("/tmp/memo/nginx.conf");
    const std::u16string text16 = QString::fromStdString(text).toStdU16String();
    // Fills the memo and checks that it is there, so that each check below starts from a kept list
    // and sees it go. The memo is tied to the file and not to the text, so a change that left it
    // in place would bring back old definitions.
    const auto remember = [&] {
        EXPECT_EQ(presenter->nginxDefinitionList(text16).size(), 1u);
        ASSERT_TRUE(presenter->nginxDefinitions);
        EXPECT_EQ(presenter->nginxDefinitions->url, "/tmp/memo/nginx.conf");
    };
    remember();
    presenter->shiftSpans(3, 0, 1);
    EXPECT_FALSE(presenter->nginxDefinitions) << "an edit";
    remember();
    presenter->update();
    EXPECT_FALSE(presenter->nginxDefinitions) << "a redraw";
    remember();
    presenter->dismissHover();
    EXPECT_FALSE(presenter->nginxDefinitions) << "the host's reset";
    remember();
    // resetHover forgets what is being hovered but not what is known about the text, which has not
    // changed, so the list can serve the next hover.
    presenter->resetHover();
    EXPECT_TRUE(presenter->nginxDefinitions) << "forgetting the hover alone keeps them";
}

TEST_F(PresenterFixture, NginxVariablesAndDirectivesAreExplained)
{
    const std::string text = "server {\n    listen 80;\n    set $target /x;\n    set $target /y;\n    return 302 $target;\n"
                             "    add_header X-Host $host;\n    return 200 $nowhere;\n}\n";
    load(text, {}, text);
    pane->setOpenedURL("/tmp/nginx-hover/nginx.conf");
    editor->language = "nginx";
    const std::u16string text16 = QString::fromStdString(text).toStdU16String();
    const auto pointAt = [&](size_t offset) { return editor->view->layoutManager()->rectsFor({int64_t(offset), 1}).front().center(); };
    // Moves the pointer and returns the text at once, without a dwell: the presenter's own answer
    // is tested here, not the card.
    const auto hoverAt = [&](size_t offset) {
        presenter->pointerMoved(pointAt(offset));
        return presenter->hoverInfo.value_or("<none>");
    };

    // The semicolon makes the search find the use in the return line, as the names in the two set
    // lines are followed by a blank.
    const std::string own = hoverAt(text16.find(u"$target;") + 2);
    EXPECT_EQ(own.rfind("```nginx\nset $target /x", 0), 0u) << own;
    // The variable is set twice. The card quotes the first setting, with /x, and names both lines.
    EXPECT_NE(own.find("\n```\n\nDefined on lines 3 and 4"), std::string::npos) << own;
    ASSERT_TRUE(presenter->nginxDefinitions) << "kept for the next move";

    // This variable has documentation of its own, so its text starts with the bare name and not
    // with a line from the file.
    const std::string documented = hoverAt(text16.find(u"$host") + 2);
    EXPECT_EQ(documented.rfind("```nginx\n$host\n```", 0), 0u) << documented;
    const std::string directive = hoverAt(text16.find(u"listen") + 2);
    EXPECT_NE(directive.find("listen"), std::string::npos) << directive;
    EXPECT_EQ(hoverAt(text16.find(u"$nowhere") + 2), "<none>") << "undefined and undocumented";

    // Another language: no nginx hover.
    editor->language = "text";
    // The file's name still ends in nginx.conf, but the editor's language decides, so the same
    // word now gives nothing.
    EXPECT_EQ(hoverAt(text16.find(u"listen") + 2), "<none>");
}

TEST_F(PresenterFixture, WorkflowFilesExplainTheirKeysAndTheLastTextIsReused)
{
    const std::string text = "name: CI\non: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n";
    load(text, {}, text);
    pane->setOpenedURL("/tmp/workflow-hover/.github/workflows/ci.yml");
    editor->language = "yaml";
    const std::u16string text16 = QString::fromStdString(text).toStdU16String();
    const GitHubActions::YamlTree tree = GitHubActions::parseTree(text16);
    const auto pointAt = [&](size_t offset) { return editor->view->layoutManager()->rectsFor({int64_t(offset), 1}).front().center(); };
    const size_t key = text16.find(u"runs-on");

    // Without a tree in step with the text there is no workflow hover.
    presenter->pointerMoved(pointAt(key + 2));
    // The language and the path already fit; what is missing is the service that gives a tree of
    // the current text.
    EXPECT_FALSE(presenter->hoverInfo);
    // The node belongs to the tree parsed above, which therefore has to live as long as the
    // service may be called.
    presenter->services.syncedSyntaxRoot = [&](wordloom::TextRange) -> std::optional<TSNode> { return ts_tree_root_node(tree.get()); };
    presenter->pointerMoved(pointAt(key + 2));
    ASSERT_TRUE(presenter->hoverInfo);
    EXPECT_EQ(presenter->hoverInfo->rfind("**runs-on**", 0), 0u) << *presenter->hoverInfo;
    ASSERT_TRUE(presenter->actionsMemo);
    EXPECT_EQ(presenter->actionsMemo->url, "/tmp/workflow-hover/.github/workflows/ci.yml");

    // The same hit again reuses the text it gave.
    presenter->actionsMemo->markdown = "remembered";
    // The planted text could not come from the documentation, so seeing it proves that the memo
    // was used. The pointer is two letters further on but still on the same key.
    presenter->pointerMoved(pointAt(key + 4));
    EXPECT_EQ(presenter->hoverInfo, "remembered");
    // An edit drops it; the next hover finds the text again.
    presenter->shiftSpans(0, 0, 0);
    // Even an edit of no length drops the memo, as a hit is only good for the text it was found
    // in.
    EXPECT_FALSE(presenter->actionsMemo);
    presenter->pointerMoved(pointAt(key + 4));
    EXPECT_EQ(presenter->hoverInfo->rfind("**runs-on**", 0), 0u);
    presenter->update();
    EXPECT_FALSE(presenter->actionsMemo) << "a redraw drops it too";
}

} // namespace
} // namespace tamb
