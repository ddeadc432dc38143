/*
 * Drives a live editor on a real file in a temporary workspace and checks the hooks that join the
 * pane, the view and the window model: formatting, diagnostics, links, drops, menus, glides and
 * jumps. Each test builds its own HooksWorld, acts through the pane or the view, then reads the
 * result back from the view, the pane or the model. Work that lands later is awaited by pumping
 * the main queue, so a check made too early would see the old state. Offsets in the tests count
 * UTF-16 units from the start of the text.
 */
#include "editor/tests/EditorFixture.h"

#include "foundation/ask/SelectionAskContext.h"
#include "foundation/find/FindState.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "workspace/tests/editor/LiveEditorWorld.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/NavigationHistory.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/Clock.h"
#include "foundation/ScrollSmoother.h"
#include "syntax/TreeSitterHighlighter.h"
#include "window/view/panes/EditorSplitDrop.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QtTest/QTest>
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QUrl>
#include <QFontMetricsF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::runMainQueueUntil;

// A window model whose first pane shows one real file in a live editor.
struct HooksWorld : editor::testing::LiveEditorWorld {
    // Puts the file on disk, opens its folder, shows it in the first pane's only tab and returns
    // once the text has been faded in. Tests can therefore act on the view at once, without
    // waiting for the first restore.
    explicit HooksWorld(const std::string &name, const std::string &text, NativeEditorView::Record record = {},
                        ManualClock *clock = nullptr)
    {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        // Names such as "docs/readme.md" carry a folder, which must exist before the stream can
        // create the file.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps line breaks as given, so the file's bytes match the tab's text on
        // every platform. The unnamed stream closes at the end of the statement, before the folder
        // is opened.
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_TRUE(model->openFolder(folder.path().toStdString()));
        pane = model->panes().front();
        installPaneDropHooks(model);
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = text;
        tab->savedText = text;
        pane->setTabs({tab});
        model->selectTab(pane, tab);
        NativeEditorView::Services services;
        services.clock = clock;
        editor = std::make_unique<NativeEditorView>(model, pane, record, services);
        editor->resize(640, 320);
        editor->show();
        // The opacity effect stays on the view until the fade ends. A ManualClock does not move by
        // itself, so each poll pushes it 50 ms on; without that the fade would have no time to run
        // through.
        runMainQueueUntil([&] {
            if (clock) clock->advance(std::chrono::milliseconds(50));
            return editor->textView()->graphicsEffect() == nullptr;
        });
        drainMainQueue();
    }
    // Dereferences the editor, as do the helpers below: none of them may be called once a test has
    // reset `editor`.
    EditorTextView &view() const { return *editor->textView(); }
    EditorCoordinator &coordinator() const { return editor->coordinator(); }
    std::u16string text() const { return view().textStorage()->string(); }
    void select(std::vector<wordloom::TextRange> ranges) const { view().selectionManager()->setSelectedRanges(ranges); }
};

TEST(EditorHostHooks, FormattedEditsApplyInPlaceAsOneUndoStep)
{
    HooksWorld world("a.py", "a=1\nb=2\nc=3\n");
    // Range {8, 3} is "c=3", the line that neither of the in-place edits below touches.
    world.view().emphasisManager()->replaceEmphases({{{8, 3}, wordloom::EmphasisStyle::underline(Qt::red)}}, "find");
    struct Row {
        const char *name;
        std::string formatted;
        std::vector<std::tuple<int64_t, int64_t, std::string>> edits;
        size_t mutations; // one per edit in place, one for the whole text
    };
    // Edit offsets refer to the text before any edit. In "a=1\nb=2\nc=3\n" the second "=" is at 5
    // and is given as 5, though the first edit, which grows the text by two, moves it to 7. In the
    // second row the edit would put "zz" in place of "a", which does not give the formatted text,
    // so the edits are dropped.
    const std::vector<Row> rows = {
        {"edits in place", "a = 1\nb = 2\nc=3\n", {{1, 1, " = "}, {5, 1, " = "}}, 2},
        {"edits for another text fall back to the whole text", "a = 1\nb=2\nc=3\n", {{0, 1, "zz"}}, 1},
        {"no edits replace the whole text", "x\n", {}, 1},
    };
    // The rows build on each other: each ends with a redo, so the next starts from the text
    // formatted before it. The first row's offsets fit only the text given to the constructor, so
    // it has to stay first.
    for (const Row &row : rows) {
        const std::u16string before = world.text();
        world.pane->setText(row.formatted);
        world.pane->applyFormattedInPlace(row.formatted, row.edits, "Format");
        EXPECT_EQ(world.text(), QString::fromStdString(row.formatted).toStdU16String()) << row.name;
        EXPECT_EQ(world.coordinator().undoManager->undoActionName(), u"Format") << row.name;
        // The last entry of the undo stack is the whole format step, and its mutations tell the
        // two ways apart: two for the edits in place, one for a full replacement, even where the
        // resulting text would be the same.
        EXPECT_EQ(world.coordinator().undoManager->undoStack().back().mutations.size(), row.mutations) << row.name;
        world.view().undo();
        EXPECT_EQ(world.text(), before) << row.name;
        world.view().redo();
        drainMainQueue();
        // Read only after the queue has been drained, so that work queued by the undo and redo has
        // run.
        EXPECT_FALSE(world.coordinator().suppressCaretFollow) << row.name;
    }
}

TEST(EditorHostHooks, MoreThanTwoHundredFiftySixEditsReplaceTheWholeText)
{
    std::string text, formatted;
    std::vector<std::tuple<int64_t, int64_t, std::string>> edits;
    // Each line takes two units, so the x of line i is at 2 * i, the last one at 598. The edits do
    // lead to the formatted text, unlike the mismatched row in the test above, which leaves their
    // number as the reason to replace everything.
    for (int i = 0; i < 300; ++i) {
        text += "x\n";
        formatted += "y\n";
        edits.emplace_back(2 * i, 1, "y");
    }
    HooksWorld world("many.txt", text);
    world.pane->setText(formatted);
    world.pane->applyFormattedInPlace(formatted, edits, "Format");
    EXPECT_EQ(world.text(), QString::fromStdString(formatted).toStdU16String());
    // A single undo has to bring back all 300 lines.
    world.view().undo();
    EXPECT_EQ(world.text(), QString::fromStdString(text).toStdU16String());
}

TEST(EditorHostHooks, TheSelectionAskedAboutIsOneNonBlankSelection)
{
    HooksWorld world("src.py", "def f():\n    return 1\n\n   \n");
    // The second line starts at 9 and its word at 13, so these are "def" and "return": two
    // selections with text in them, which is one too many.
    world.select({{0, 3}, {13, 6}});
    EXPECT_FALSE(world.pane->editorSelectionAsk());
    // The three spaces of the fourth line, at 23 to 25.
    world.select({{23, 3}});
    EXPECT_FALSE(world.pane->editorSelectionAsk()) << "only blanks";
    // An added bare caret does not change the answer: "f" and "return" are still two selections.
    world.select({{4, 1}, {13, 6}, {20, 0}});
    EXPECT_FALSE(world.pane->editorSelectionAsk());
    // An empty range beside a single selection is ignored, so only "return" counts. Its lines are
    // counted from 1, and the path is given relative to the workspace folder.
    world.select({{13, 6}, {0, 0}});
    const auto context = world.pane->editorSelectionAsk();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->path, "src.py");
    EXPECT_EQ(context->language, "py");
    EXPECT_EQ(context->lines, (std::pair<int, int>{2, 2}));
    EXPECT_EQ(context->text, "return");
}

TEST(EditorHostHooks, DiagnosticsOfTheActiveTabShowAndTheirFixesApply)
{
    const std::string text = "let x = 1;\nlet y = 2;\n";
    HooksWorld world("a.js", text);
    Diagnostic error;
    error.line = 1;
    error.column = 5;
    error.ruleId = "prefer-const";
    // Covers "let" at the start of the text, which the fix turns into "const".
    error.fix = Diagnostic::Fix{"const", Diagnostic::Fix::UTF16Range{0, 3}};
    Diagnostic warning;
    warning.severity = Diagnostic::Severity::Warning;
    warning.line = 2;
    warning.column = 5;
    world.tab->setDiagnostics(DocumentDiagnostics::completed({error, warning}, text));
    const auto shown = world.view().emphasisManager()->getEmphases("diagnostics");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].range, wordloom::TextRange(4, 1));
    EXPECT_EQ(shown[1].range, wordloom::TextRange(15, 1));
    ASSERT_EQ(world.editor->overviewMarks()->marks().size(), 2u);
    EXPECT_EQ(world.editor->overviewMarks()->marks()[0].severity, OverviewMarksView::Severity::error);
    EXPECT_TRUE(world.pane->canApplyDiagnosticFix(error));
    // The warning was given no fix, so there is nothing to apply, and applying it at the end of
    // the test must answer false too.
    EXPECT_FALSE(world.pane->canApplyDiagnosticFix(warning));
    EXPECT_FALSE(world.pane->canApplyDiagnosticIgnore(error));

    // Typing before the second squiggle moves it with the text.
    world.select({{11, 0}});
    // Two units inserted at 11 push the second mark from 15 to 17. The first mark and the range of
    // the error's fix lie before the insertion and keep their places.
    world.view().insertText(u"//");
    drainMainQueue();
    const auto moved = world.view().emphasisManager()->getEmphases("diagnostics");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].range, wordloom::TextRange(17, 1));

    // The document is no longer the text that was diagnosed, yet the fix still applies, as its
    // "let" has not moved. The typed "//" has to survive it.
    EXPECT_TRUE(world.pane->applyDiagnosticFix(error));
    EXPECT_EQ(world.text(), u"const x = 1;\n//let y = 2;\n");
    EXPECT_EQ(world.coordinator().undoManager->undoActionName(), u"Fix prefer-const");
    EXPECT_FALSE(world.pane->applyDiagnosticFix(warning));
}

TEST(EditorHostHooks, EscapeClosesTheFindBarFirst)
{
    HooksWorld world("a.txt", "text\n");
    // The answer says whether Escape was used up: false while there is no find bar to close, true
    // when it closed one.
    EXPECT_FALSE(world.view().onCancel());
    world.pane->find->setPresented(true);
    EXPECT_TRUE(world.view().onCancel());
    EXPECT_FALSE(world.pane->find->isPresented());
}

TEST(EditorHostHooks, RestoringTheViewRecordsAJumpAtTheCaret)
{
    HooksWorld world("nav.txt", "one\ntwo\nthree\n");
    FileViewState state;
    state.cursor = 6;
    world.pane->setPendingViewState(state);
    // The constructor has already waited for the editor's first restore, so a state set afterwards
    // is restored by hand here.
    world.coordinator().restorePendingViewState();
    const auto stop = world.model->navigation().current();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->url, world.tab->url);
    // Cursor 6 lies in "two", whose line starts at 4. The line is counted from 1, but the column
    // from 0: 6 - 4 = 2.
    EXPECT_EQ(stop->line, 2);
    EXPECT_EQ(stop->column, 2);
    EXPECT_EQ(stop->tabID, world.tab->id);
    EXPECT_EQ(stop->paneID, world.pane->id);
    EXPECT_TRUE(stop->isDocument);
}

TEST(EditorHostHooks, TheTextKeepsClearOfTheGutter)
{
    HooksWorld world("insets.txt", "a\nb\n");
    EditorTextView &view = world.view();
    editor::GutterView *gutter = world.coordinator().gutter();
    ASSERT_TRUE(gutter);
    // The gutter stands in a column left of the viewport; the text starts 4
    // points right of it, and nothing covers the viewport's left edge.
    EXPECT_EQ(view.viewport()->geometry().left(), gutter->geometry().right() + 1);
    // The needed width can be a fraction, and rounding it up to whole pixels keeps the column from
    // being narrower than its content.
    EXPECT_EQ(view.gutterInset(), int(std::ceil(gutter->requiredWidth())));
    EXPECT_DOUBLE_EQ(view.textInsets().left, 4);
    EXPECT_DOUBLE_EQ(view.obscuredLeftInset, 0);
    EXPECT_DOUBLE_EQ(view.edgeInsets().right, 0);
    const double space = QFontMetricsF(EditorFontPreference{}.font(view.font().pointSizeF())).horizontalAdvance(QLatin1Char(' '));
    // The right inset is two and a half spaces of the editor font, rounded to a whole number.
    EXPECT_DOUBLE_EQ(view.textInsets().right, std::round(2.5 * space));
    // One line's height, not the document's (three lines here): the caret
    // is kept a line from the top and two from the bottom.
    const double line = view.layoutManager()->estimateLineHeight();
    // The margins below are compared with this one line; if the document were no taller, they
    // could not show which of the two heights was used.
    ASSERT_LT(line, view.layoutManager()->estimatedHeight());
    const double digit = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
    EXPECT_DOUBLE_EQ(view.revealMargin.top, line);
    EXPECT_DOUBLE_EQ(view.revealMargin.bottom, 2 * line);
    EXPECT_DOUBLE_EQ(view.revealMargin.left, 4 * digit);
    EXPECT_DOUBLE_EQ(view.revealMargin.right, 4 * digit);
}

TEST(EditorHostHooks, InsetRulesRoundAndClamp)
{
    // 2.5 * 7.75 is 19.375, which rounds down to 19, while 2.5 * 7.8 is 19.5, which rounds up to
    // 20.
    EXPECT_EQ(EditorCoordinator::rightTextInset(7.75), 19);
    EXPECT_EQ(EditorCoordinator::rightTextInset(7.8), 20);
    struct Row {
        std::optional<double> resized;
        double stored;
        double fontSize;
        double expected;
    };
    // A width the user has just resized to wins over the stored one, so 300 beats 1000. Without it
    // a stored 250 is taken as it is and a stored 1000 is cut to 640. A stored 0 leaves the width
    // to the font size: 168 at 12, and no less than 70 at 4.
    for (const Row &row : std::vector<Row>{{std::nullopt, 1000, 12, 640}, {std::nullopt, 0, 12, 168}, {std::nullopt, 0, 4, 70},
                                           {300, 1000, 12, 300}, {std::nullopt, 250, 12, 250}})
        EXPECT_EQ(EditorCoordinator::inlineBlameColumnWidth(row.resized, row.stored, row.fontSize), row.expected);
}

TEST(EditorHostHooks, TheSafeAreaKeepsTheTextBelowThePaneChrome)
{
    NativeEditorView::Record record;
    record.chromeAtTop = true;
    record.topInset = 80;
    record.bottomInset = 6;
    HooksWorld world("safe.txt", "a\n", record);
    const QRect viewport = world.view().viewport()->geometry();
    // The text's top lies 28 below the view's top; the view's own pixels
    // reach up to it, so the text scrolls on under the chrome there.
    EXPECT_EQ(viewport.top() - world.view().frameWidth(), 0);
    // Maps the text's origin into the viewport, so the 28 comes from where the text is placed and
    // not from the viewport's own position, which stays at the top.
    EXPECT_EQ(viewport.top() + world.view().viewportPoint(QPointF(0, 0)).y() - world.view().frameWidth(), 28);
    // The world took its own copy of the record, so this changes only the value passed to the
    // static rule. A smaller inset must end at 0 and not turn negative.
    record.topInset = 40;
    EXPECT_EQ(NativeEditorView::safeAreaTop(record), 0);
}

TEST(EditorHostHooks, TheSmootherAnswersTheScrollSuspendState)
{
    HooksWorld world("scroll.txt", "a\n");
    EXPECT_EQ(world.pane->scrollSuspendState(), (std::pair<bool, int>{false, 0}));
    world.coordinator().smoother->suspend();
    EXPECT_EQ(world.pane->scrollSuspendState(), (std::pair<bool, int>{true, 1}));
    // The pane outlives its editor. Its question must then answer as if nothing were suspended,
    // instead of reaching for a smoother that is gone.
    world.editor.reset();
    EXPECT_EQ(world.pane->scrollSuspendState(), (std::pair<bool, int>{false, 0}));
}

TEST(EditorHostHooks, SyntaxQuestionsAndRichCopyComeFromTheHighlighter)
{
    HooksWorld world("code.py", "# note\nvalue = 'x'\n");
    EditorTextView &view = world.view();
    // Waiting for the worker is not enough: the result still has to land on the main queue, which
    // the next line pumps until offset 2, inside the comment, is known as one.
    world.coordinator().highlighting->highlighter().waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return view.isCommentAt(2); }));
    EXPECT_FALSE(view.isCommentAt(9));
    EXPECT_TRUE(view.captureNameAt(2));
    const auto rich = view.highlightedAttributedString({0, 6});
    ASSERT_TRUE(rich);
    EXPECT_EQ(plainText(*rich), u"# note");
    ASSERT_FALSE(rich->empty());
    EXPECT_NE(rich->front().color, view.textColor()) << "the comment has its theme colour";
    // Without the editor every question answers nothing.
    auto isComment = view.isCommentAt;
    auto richCopy = view.highlightedAttributedString;
    // The two functions were copied out first because the view goes with the editor, which leaves
    // the `view` reference dangling from here on. The copies can still be called and must cope
    // without it.
    world.editor.reset();
    EXPECT_FALSE(isComment(2));
    EXPECT_FALSE(richCopy({0, 6}));
}

TEST(EditorHostHooks, GlidesCollectColoursPerLineStepAndHighlightAtRest)
{
    std::string text;
    for (int i = 0; i < 400; ++i) text += "value_" + std::to_string(i) + " = " + std::to_string(i) + "  # note\n";
    ManualClock clock;
    HooksWorld world("long.py", text, {}, &clock);
    EditorTextView &view = world.view();
    EditorCoordinator &coordinator = world.coordinator();
    syntax::TreeSitterHighlighter &highlighter = coordinator.highlighting->highlighter();
    // Ends the first parse and lets its result land before the glide starts, so that colouring
    // from the parse does not mix with the glide's own.
    highlighter.waitForBackgroundParsesBlocking();
    drainMainQueue();
    ASSERT_TRUE(coordinator.services.glideTo);
    coordinator.services.glideTo(QPointF(0, 300));
    ASSERT_TRUE(coordinator.smoother->viewportGliding);
    const double multiplier = std::max(view.layoutManager()->lineHeightMultiplier(), 1.0);
    int frames = 0;
    // The cap of 600 frames ends the test with a failure instead of a hang if the glide never
    // comes to rest.
    while (coordinator.smoother->viewportGliding && frames < 600) {
        clock.advance(std::chrono::milliseconds(17));
        ++frames;
        // The last advance can finish the glide, which also clears the smooth scrolling flag and
        // the last highlighted top. The checks below hold only while it is still moving.
        if (!coordinator.smoother->viewportGliding) break;
        EXPECT_TRUE(highlighter.isSmoothScrolling);
        // The glide colours were collected for the top step shown now.
        EXPECT_EQ(coordinator.lastHighlightedTop, int64_t(std::floor(view.visibleRect().top() / multiplier)));
    }
    EXPECT_GT(frames, 2) << "a near target glides over several frames";
    EXPECT_FALSE(coordinator.smoother->viewportGliding);
    EXPECT_FALSE(highlighter.isSmoothScrolling);
    EXPECT_FALSE(coordinator.lastHighlightedTop);
    // Compared with the clamped target, because the view may not be able to scroll to exactly 300.
    EXPECT_DOUBLE_EQ(view.scrollOrigin().y(), view.constrainedOrigin(QPointF(0, 300)).y());
}

// A jump far down the text (Ctrl+End) colours the lines it shows, with no
// glide or key after it.
TEST(EditorHostHooks, AJumpToTheEndColoursTheLinesItShows)
{
    std::string text;
    // Thousands of lines put the end far outside the first screen, so nothing that colours the
    // first lines reaches it.
    for (int i = 0; i < 3000; ++i) text += "value_" + std::to_string(i) + " = " + std::to_string(i) + "  # note " + std::to_string(i) + "\n";
    HooksWorld world("jump.py", text);
    EditorTextView &view = world.view();
    world.coordinator().highlighting->highlighter().waitForBackgroundParsesBlocking();
    drainMainQueue();
    const std::u16string shown = view.textStorage()->string();
    const auto lastNote = wordloom::TextOffset(shown.rfind(u"# note"));
    const auto firstNote = wordloom::TextOffset(shown.find(u"# note"));
    ASSERT_TRUE(view.textStorage()->attributes(firstNote).foreground) << "the first screen is coloured";
    // Without this check the test would also pass if the whole file had been coloured on opening,
    // and would say nothing about the jump.
    ASSERT_FALSE(view.textStorage()->attributes(lastNote).foreground) << "the end is not coloured before it is shown";

    view.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    // The text ends in a line break, so reaching size - 1 means that everything up to that break
    // is in view.
    ASSERT_TRUE(runMainQueueUntil([&] {
        const auto visible = view.visibleTextRange();
        return visible && visible->end() >= int64_t(shown.size()) - 1;
    })) << "the end is shown";
    EXPECT_TRUE(runMainQueueUntil([&] { return view.textStorage()->attributes(lastNote).foreground.has_value(); }))
        << "the last line's comment is coloured";
    EXPECT_EQ(view.textStorage()->attributes(lastNote).foreground, view.textStorage()->attributes(firstNote).foreground)
        << "in the comment's colour";
}

TEST(EditorHostHooks, FilesDroppedOnTheTextLandInThePaneThroughItsSplitZones)
{
    HooksWorld world("drop.txt", "text\n");
    const std::string other = world.folder.filePath("other.txt").toStdString();
    std::ofstream(other, std::ios::binary) << "other\n";
    EditorTextView &view = world.view();
    ASSERT_TRUE(view.splitDrop);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    EXPECT_TRUE(view.paneDropPayload(files));
    QMimeData forged;
    forged.setData(QStringLiteral("org.tamb.editor-tab"), "{}");
    EXPECT_FALSE(view.paneDropPayload(forged)) << "a tab payload counts only when dragged out of this process";

    // The drop area uses the viewport's own coordinates, hence the rectangle starting at 0, 0. Its
    // centre is used below, and the file is expected as a tab of this same pane, not of a new one.
    const QRectF area(QPointF(), QSizeF(view.viewport()->size()));
    PaneDrag drag;
    drag.data = &files;
    drag.position = area.center();
    drag.possibleActions = Qt::CopyAction | Qt::MoveAction;
    drag.proposedAction = Qt::CopyAction;
    EXPECT_NE(view.splitDrop->draggingUpdated(drag, PaneDropArea{area, 0}), Qt::IgnoreAction);
    EXPECT_TRUE(view.splitDrop->performDrop(drag, PaneDropArea{area, 0}));
    view.splitDrop->endDrag(true);
    // The tab may appear after the drop has returned, so the tabs are polled. Comparing the file
    // name alone keeps the check free of how the temporary folder's path is spelled.
    ASSERT_TRUE(runMainQueueUntil([&] {
        for (const auto &tab : world.pane->tabs())
            if (tab->url && std::filesystem::path(*tab->url).filename() == "other.txt") return true;
        return false;
    }));
}

TEST(EditorHostHooks, LineAnchorsParse)
{
    using Position = AppModelLinks::LinkPosition;
    struct Row {
        const char *fragment;
        std::optional<Position> expected;
    };
    const std::vector<Row> rows = {
        {"L12", Position{12, std::nullopt, std::nullopt}},
        {"#L3-7", Position{3, 7, std::nullopt}},
        {"L7-L3", Position{7, 7, std::nullopt}},
        {"L4C9", Position{4, std::nullopt, 9}},
        {"L3-5C2", std::nullopt},
        {"L0", std::nullopt},
        {"12", std::nullopt},
        {"L", std::nullopt},
        {"L2x", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(AppModelLinks::parseLineAnchor(row.fragment), row.expected) << row.fragment;
}

TEST(EditorHostHooks, LinksResolveInsideTheWorkspaceAndOpenAtTheirLine)
{
    HooksWorld world("docs/readme.md", "see notes.txt\n");
    const std::string notes = world.folder.filePath("docs/notes.txt").toStdString();
    std::ofstream(notes, std::ios::binary) << "one\ntwo\nthree\n";
    QTemporaryDir outside;
    const std::string secret = outside.filePath("secret.txt").toStdString();
    std::ofstream(secret, std::ios::binary) << "x\n";
    EditorTextView &view = world.view();
    // The open document is in docs/, so a bare name is looked up beside it. The next two paths are
    // found from the workspace root, with or without a leading slash, and a line anchor does not
    // get in the way.
    EXPECT_TRUE(view.resolvePath("notes.txt"));
    EXPECT_TRUE(view.resolvePath("docs/notes.txt#L2"));
    EXPECT_TRUE(view.resolvePath("/docs/notes.txt"));
    EXPECT_FALSE(view.resolvePath("missing.txt"));
    // The folder exists, but only files count as link targets.
    EXPECT_FALSE(view.resolvePath("docs"));
    EXPECT_FALSE(view.resolvePath(secret)) << "a file outside the workspace";
    // Names the outside file by climbing up from docs/, so a relative path must not get past the
    // workspace border either.
    EXPECT_FALSE(view.resolvePath("../../" + std::filesystem::path(outside.path().toStdString()).filename().string() + "/secret.txt"));

    std::vector<std::string> external;
    // Stands in for the system's browser and records what it would have been given. The blanks
    // around the address must be gone by then.
    world.model->hooks.openExternalURL = [&](const std::string &url) { external.push_back(url); };
    view.onOpenLink(" https://example.org/a ", OpenLanding::here);
    EXPECT_EQ(external, (std::vector<std::string>{"https://example.org/a"}));

    view.onOpenLink("notes.txt#L2C2", OpenLanding::here);
    ASSERT_TRUE(runMainQueueUntil([&] {
        world.editor->updateNow();
        return world.text() == u"one\ntwo\nthree\n" &&
               world.view().selectionManager()->selectedRanges() == std::vector<wordloom::TextRange>{{5, 0}};
    }));
}

// An Alt-click on a markdown link of the view, ended with `release` held.
void clickLink(EditorTextView &view, std::u16string_view needle, Qt::KeyboardModifiers release)
{
    // The rectangle asked for below is only useful once the lines have been laid out.
    view.layoutIfNeeded();
    // Takes the first match: for "notes" that is offset 9, in the link's label, not the file name
    // in its target. One unit further and two points in, the click lands well inside the word.
    const auto offset = wordloom::TextOffset(view.textStorage()->string().find(needle));
    const auto rect = view.layoutManager()->rectForOffset(offset + 1);
    ASSERT_TRUE(rect);
    const QPointF at = view.viewportPoint(QPointF(rect->left() + 2, rect->center().y()));
    const QPoint global = view.viewport()->mapToGlobal(at.toPoint());
    // The press is made with Alt alone in every case. Only the release carries the row's
    // modifiers, so the landing must be decided when the button comes up.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(view.viewport(), &press);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, release);
    QCoreApplication::sendEvent(view.viewport(), &up);
}

TEST(EditorHostHooks, ALinkEndedWithCtrlOrShiftOpensInTheOtherPane)
{
    struct Row {
        const char *name;
        Qt::KeyboardModifiers release;
        bool otherPane;
    };
    const Row rows[] = {
        {"alt", Qt::AltModifier, false},
        {"altShift", Qt::AltModifier | Qt::ShiftModifier, true},
        {"altCtrl", Qt::AltModifier | Qt::ControlModifier, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh world for each row, because the earlier rows may have split the window or
        // replaced the document.
        HooksWorld world("docs/readme.md", "See [the notes](notes.txt#L2C3) here.\n");
        // Given in the canonical form so that it can be compared directly with the URL a pane
        // reports as opened.
        const std::string notes = AppModel::canonicalURL(world.folder.filePath("docs/notes.txt").toStdString());
        std::ofstream(notes, std::ios::binary) << "one\ntwo\nthree\n";
        ASSERT_TRUE(world.view().markdownLinksEnabled());
        clickLink(world.view(), u"notes", row.release);
        const auto showing = [&](const EditorPane &pane) { return pane.openedURL() == notes; };
        if (!row.otherPane) {
            ASSERT_TRUE(runMainQueueUntil([&] { return showing(*world.pane); }));
            EXPECT_EQ(world.model->panes().size(), 1u);
            continue;
        }
        // Checked without pumping the queue: the new pane has to exist as soon as the click
        // returns, while its document may follow later.
        ASSERT_EQ(world.model->panes().size(), 2u) << "split off to the right";
        auto other = world.model->panes()[1];
        EXPECT_EQ(world.model->panesAndTabs().adjacentPane(world.pane, +1), other);
        ASSERT_TRUE(runMainQueueUntil([&] { return showing(*other); }));
        EXPECT_EQ(world.pane->openedURL(), AppModel::canonicalURL(world.folder.filePath("docs/readme.md").toStdString()))
            << "the clicked pane keeps its document";
        ASSERT_TRUE(other->pendingReveal) << "no editor shows it yet: the place waits for one";
        EXPECT_EQ(other->pendingReveal->line, 2);
        // The link says C3, counted from 1, and the pending reveal counts columns from 0. The line
        // stays counted from 1.
        EXPECT_EQ(other->pendingReveal->column, 2);
    }
}

TEST(EditorHostHooks, TheContextMenuOfASelectionListsTheAskItemsFirst)
{
    HooksWorld world("src.py", "def f():\n    return 1\n");
    const auto menuTexts = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), world.view().viewport()->mapToGlobal(QPoint(5, 5)));
        // The caller owns the menu, so it is freed after its texts are read. With no menu the list
        // stays empty, which the checks on its size catch.
        std::unique_ptr<QMenu> menu(world.view().menuForEvent(&event));
        std::vector<std::string> texts;
        if (menu)
            for (QAction *action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return texts;
    };
    world.select({{0, 0}});
    std::vector<std::string> plain = menuTexts();
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain.front(), "Ask Assistant") << "no selection: nothing to ask about";
    world.select({{13, 6}});
    std::vector<std::string> asking = menuTexts();
    ASSERT_GE(asking.size(), 3u);
    EXPECT_EQ(asking[0], "Ask Assistant");
    EXPECT_EQ(asking[1], "Ask Assistant in New Tab");
    EXPECT_EQ(asking[2], "-");
    // Skips the two ask items and their separator. The rest must match the menu without a
    // selection, so the additions neither hide nor reorder the other items.
    EXPECT_EQ(std::vector<std::string>(asking.begin() + 3, asking.end()), plain) << "the view's own items follow";

    // Choosing the first item quotes the selection into a chat: the window
    // has none, so one opens in the active pane.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), world.view().viewport()->mapToGlobal(QPoint(5, 5)));
    std::unique_ptr<QMenu> menu(world.view().menuForEvent(&event));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty()) << "without a main menu no chord is named";
    // The action belongs to the menu, which therefore has to stay alive until the trigger has
    // returned.
    menu->actions()[0]->trigger();
    auto chat = world.pane->activeTab();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->kind, TabKind::Assistant);
}

TEST(EditorHostHooks, DefinitionJumpsOpenTheServersAnswerSelected)
{
    HooksWorld world("use.py", "from lib import helper\nhelper()\n");
    const std::string library = world.folder.filePath("lib.py").toStdString();
    std::ofstream(library, std::ios::binary) << "x = 1\ndef helper():\n    pass\n";
    std::vector<std::string> asked;
    // Takes the place of a language server. It notes the question and answers before it returns,
    // so the jump must also work when the completion runs inside the request.
    world.model->hooks.languageDefinition = [&](const std::string &url, int64_t line, int64_t character, auto completion) {
        asked.push_back(url + ":" + std::to_string(line) + ":" + std::to_string(character));
        completion({{library, 2, 5, 6}});
    };
    world.select({{26, 0}});
    EXPECT_TRUE(world.pane->goToDefinitionAtCaret());
    EXPECT_EQ(asked, (std::vector<std::string>{*world.tab->url + ":1:3"}));
    ASSERT_TRUE(runMainQueueUntil([&] {
        world.editor->updateNow();
        return world.text() == u"x = 1\ndef helper():\n    pass\n";
    }));
    // Awaited apart from the text, since the selection can only be set once the new document is
    // shown.
    ASSERT_TRUE(runMainQueueUntil([&] {
        return world.view().selectionManager()->selectedRanges() == std::vector<wordloom::TextRange>{{10, 6}};
    }));
}

} // namespace
} // namespace tamb
