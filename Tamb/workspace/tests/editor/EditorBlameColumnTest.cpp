// The inline blame column in a live editor: blame of a real repository
// loaded off the main thread onto the tab, the column shown beside the
// text, the insets that keep the text clear of it, the setting switching it
// off, and a click showing the commit.

#include "editor/tests/EditorFixture.h"
#include "workspace/tests/editor/EditorHostTestSupport.h"
#include "foundation/testing/PaintedArea.h"

#include "git/tests/GitTestSupport.h"

#include "editor/gutter/GutterView.h"
#include "editor/host/EditorBlameColumn.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitBlame.h"
#include "git/view/BlameGutterView.h"
#include "foundation/view/CursorArbiter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using editor::testing::drainMainQueue;
using editor::testing::drawNextFrame;
using editor::testing::runMainQueueUntil;

// A repository whose one file was written by two commits, open in the
// window model's first pane.
struct BlameWorld {
    BlameWorld()
    {
        appDefaults().remove(BlameGutterView::widthDefaultsKey);
        BlameGutterView::setLiveWidth(std::nullopt);
        folder = testing::makeTemporaryFolder("editor-blame");
        gittest::git(folder, {"init", "-q", "-b", "main"});
        path = folder + "/story.txt";
        gittest::writeFile(path, "once\nupon\n");
        gittest::git(folder, {"add", "story.txt"});
        gittest::git(folder, {"commit", "-q", "--author=Ada Lovelace <ada@example.com>", "-m", "Begin the story"});
        gittest::writeFile(path, "once\nupon\na time\n");
        gittest::git(folder, {"commit", "-q", "-a", "--author=Grace Hopper <grace@example.com>", "-m", "Go on"});

        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = path;
        tab->text = "once\nupon\na time\n";
        tab->savedText = tab->text;
        pane = model->panes().front();
        pane->setTabs({tab});
        // Showing a tab loads its blame when the setting is on; that load
        // would race the checks made before blame arrives, so the setting
        // comes on after, and each test loads blame when it means to.
        appDefaults().setBool("showInlineBlame", false);
        model->selectTab(pane, tab);
        appDefaults().setBool("showInlineBlame", true);
    }
    ~BlameWorld()
    {
        editor.reset();
        appDefaults().remove(BlameGutterView::widthDefaultsKey);
        appDefaults().remove("showInlineBlame");
    }

    // Its display link runs on `clock` when one is given.
    NativeEditorView &open(bool showInlineBlame, Clock *clock = nullptr)
    {
        NativeEditorView::Record record;
        record.showInlineBlame = showInlineBlame;
        editor = std::make_unique<NativeEditorView>(model, pane, record, NativeEditorView::Services{clock, nullptr});
        editor->resize(700, 260);
        editor->show();
        drainMainQueue();
        return *editor;
    }
    BlameGutterView *column() const { return editor->coordinator().blameGutter(); }
    bool loadBlame()
    {
        model->git().refreshInlineBlame(tab);
        return runMainQueueUntil([&] { return tab->blame() != nullptr; });
    }
    double reserve(double width) const { return width + BlameGutterView::scrollerWidth(*editor->textView()) + 4; }
    // The margin right of the viewport the column stands in.
    int margin(double width) const { return int(std::ceil(reserve(width))); }

    std::string folder;
    std::string path;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    std::unique_ptr<NativeEditorView> editor;
};

TEST(EditorBlameColumn, LoadedBlameShowsTheColumnAndTheTextKeepsClearOfIt)
{
    BlameWorld world;
    NativeEditorView &editor = world.open(true);
    EditorTextView &view = *editor.textView();
    ASSERT_TRUE(world.column());
    EXPECT_FALSE(world.column()->isVisible()) << "hidden until the tab holds blame";
    EXPECT_FALSE(editor.coordinator().inlineBlameShown());
    EXPECT_EQ(view.edgeInsets().right, 0);
    EXPECT_EQ(view.rightColumnInset(), 0);
    EXPECT_GT(view.textInsets().right, 0) << "two and a half spaces beside the text without blame";
    EXPECT_EQ(world.column()->editorFontSize(), 12);
    EXPECT_EQ(world.column()->font().pointSizeF(), editorblame::columnFontSize(12));

    ASSERT_TRUE(world.loadBlame());
    EXPECT_EQ(world.tab->blame()->token, 1);
    ASSERT_EQ(world.tab->blame()->data.lines.size(), 3u);
    EXPECT_EQ(world.tab->blame()->data.commitForLine(2)->summary, "Go on");
    ASSERT_TRUE(world.column()->blame()) << "the tab's blame reaches the column without a new pass";
    EXPECT_EQ(world.column()->runLengths(), (std::vector<int>{2, 2, 1}));
    EXPECT_TRUE(world.column()->isVisible());
    EXPECT_TRUE(editor.coordinator().lastBlameShown);
    // The column stands beside the viewport, not over the text: the text
    // stops at the viewport's edge and Qt can move its pixels to scroll.
    // 14 sizes of the 12-point type: 168 points, 224 pixels.
    EXPECT_EQ(view.rightColumnInset(), world.margin(224));
    EXPECT_EQ(view.edgeInsets().right, 0);
    EXPECT_EQ(view.textInsets().right, 0);
    const QRect viewport = view.viewport()->geometry();
    EXPECT_EQ(world.column()->geometry().left(), viewport.right() + 1);
    ASSERT_TRUE(runMainQueueUntil([&] { return view.graphicsEffect() == nullptr; })) << "faded in";
    EXPECT_TRUE(view.surfaceMovesByBlit()) << "nothing stands over the text";
    EXPECT_EQ(world.column()->width(), int(std::ceil(world.reserve(224))));
    // The window's cursor arbiter gives the column's edge the resize
    // cursor over the text view's I-beam, and leaves the rest to the text.
    {
        QWidget *window = world.column()->window();
        const QPoint edge = world.column()->mapTo(window, QPoint(4, 20));
        const CursorArbiter::Claim claim = CursorArbiter::shared().resolveClaim(window, edge);
        EXPECT_EQ(claim.cursor, Qt::SizeHorCursor);
        EXPECT_NE(claim.source, CursorArbiter::Source::Standard) << "claimed by the column, not a widget cursor";
        const QPoint inside = world.column()->mapTo(window, QPoint(40, 20));
        EXPECT_NE(CursorArbiter::shared().resolveClaim(window, inside).cursor, std::optional(Qt::SizeHorCursor));
    }

    // The same blame again changes nothing on the tab, once it has landed.
    world.model->git().refreshInlineBlame(world.tab);
    subprocessQueue().waitUntilIdleBlocking();
    drainMainQueue();
    QApplication::processEvents();
    EXPECT_EQ(world.tab->blame()->token, 1);

    // A stored width is clamped, and the column and the text follow it, in
    // an editor wide enough for it.
    editor.resize(1600, 260);
    drainMainQueue();
    appDefaults().setDouble(BlameGutterView::widthDefaultsKey, 1000);
    world.column()->layoutInEditor();
    EXPECT_EQ(view.rightColumnInset(), world.margin(640));
    // One too narrow for the column gives it half the room beside the line
    // gutter: it stands beside the text, not over it or the gutter.
    editor.resize(400, 260);
    drainMainQueue();
    {
        const QRect column = world.column()->geometry();
        const QRect text = view.viewport()->geometry();
        const int room = view.width() - view.frameWidth() - view.viewport()->geometry().left();
        EXPECT_EQ(column.width(), room / 2);
        EXPECT_EQ(view.rightColumnInset(), room / 2);
        EXPECT_GT(text.width(), 0) << "the text keeps a share of the editor";
        EXPECT_EQ(column.left(), text.right() + 1) << "the column stands beside the text";
        EXPECT_GT(column.left(), editor.coordinator().gutter()->geometry().right());
    }
    appDefaults().setDouble(BlameGutterView::widthDefaultsKey, 0);
    world.column()->layoutInEditor();
    editor.resize(700, 260);
    drainMainQueue();
    EXPECT_EQ(view.rightColumnInset(), world.margin(224)) << "0 falls back to the font size × 14";

    // Switching the setting off clears and hides the column once.
    NativeEditorView::Record off = editor.record();
    off.showInlineBlame = false;
    editor.update(off);
    EXPECT_FALSE(world.column()->blame());
    EXPECT_FALSE(world.column()->isVisible());
    EXPECT_EQ(view.edgeInsets().right, 0);
    EXPECT_EQ(view.rightColumnInset(), 0);
    EXPECT_GT(view.textInsets().right, 0);
    // Blame arriving while it is off stays off the column.
    world.tab->setBlame(std::make_shared<DocumentBlame>(DocumentBlame{7, world.tab->blame()->data}));
    drainMainQueue();
    EXPECT_FALSE(world.column()->blame());
}

// The text's motions with the column shown: a scroll of three lines at a
// time, and a Return's glide bringing the rows below down.
enum class ColumnMotion { Scroll, Return };

struct ColumnMotionCase {
    const char *name;
    ColumnMotion motion;
    int lines;
};

class EditorBlameColumnMotion : public ::testing::TestWithParam<ColumnMotionCase> {};

// With the column shown, nothing stands over the text, so its pixels move:
// each step paints the band it brings in (and the caret's rows), not the
// screen, and the window ends as a fresh render shows it. The test steps
// the display link's frames: a frame late by a loaded machine's whole turn
// rightly ends a glide in one step.
TEST_P(EditorBlameColumnMotion, EachStepPaintsOnlyTheBandItBringsIn)
{
    const ColumnMotionCase row = GetParam();
    BlameWorld world;
    ManualClock clock;
    NativeEditorView &editor = world.open(true, &clock);
    ASSERT_TRUE(world.loadBlame());
    EditorTextView &view = *editor.textView();
    ASSERT_TRUE(runMainQueueUntil([&] {
        clock.advance(oneFrame);
        return view.graphicsEffect() == nullptr;
    })) << "faded in";
    std::u16string more;
    for (int i = 0; i < row.lines; ++i) more += u"line " + std::u16string(40, u'x') + u"\n";
    view.replaceCharacters(wordloom::TextRange(view.textStorage()->length(), 0), more);
    view.layoutIfNeeded();
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    if (row.motion == ColumnMotion::Return) {
        editor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        view.setFocus();
        view.selectionManager()->setSelectedRanges({{4, 0}});
    }
    ASSERT_TRUE(drawnAtRest(editor, &clock)) << "the editor came to rest before the motion";
    ASSERT_TRUE(world.column()->isVisible());
    tamb::testing::PaintedArea painted;
    view.documentSurface()->installEventFilter(&painted);
    const double lineHeight = layout.estimateLineHeight();
    const int64_t width = view.viewport()->width();
    QScrollBar &bar = *view.verticalScrollBar();
    if (row.motion == ColumnMotion::Return) {
        QTest::keyClick(&view, Qt::Key_Return);
        drainMainQueue();
        QApplication::processEvents();
        // The key's own marks are drawn with the display link's first frame.
        clock.advance(oneFrame);
        drawNextFrame(editor);
        ASSERT_TRUE(layout.verticalGlide()) << "the rows below glide down";
    }
    // One step of the motion: the points it moved the text, or none once
    // the motion is over.
    int steps = 0;
    const auto step = [&]() -> std::optional<double> {
        switch (row.motion) {
        case ColumnMotion::Scroll: {
            if (steps == 5) return std::nullopt;
            const int before = bar.value();
            bar.setValue(before + 3 * bar.singleStep());
            QApplication::processEvents();
            drawNextFrame(editor);
            return double(bar.value() - before);
        }
        case ColumnMotion::Return: {
            if (!layout.verticalGlide()) return std::nullopt;
            const double before = layout.verticalGlide()->drawnOffset();
            clock.advance(oneFrame);
            QApplication::processEvents();
            return (layout.verticalGlide() ? layout.verticalGlide()->drawnOffset() : 0) - before;
        }
        }
        return std::nullopt;
    };
    int moved = 0;
    for (;;) {
        QApplication::processEvents();
        painted.pixels = 0;
        const std::optional<double> points = step();
        if (!points) break;
        ++steps;
        if (*points == 0) continue;
        ++moved;
        EXPECT_LE(double(painted.pixels), double(width) * (std::abs(*points) + 3 * lineHeight + 8))
            << "step " << steps << " moved " << *points << " points and painted " << painted.pixels << " pixels";
    }
    EXPECT_GE(moved, 3) << "the text moved over several steps";
    ASSERT_TRUE(drawnAtRest(editor, &clock)) << "the motion came to rest";
    EXPECT_EQ(world.column()->geometry().left(), view.viewport()->geometry().right() + 1);
    // The text, its gutter and the column, against a fresh render of them
    // (the scroll bar's own rendering is not the motion's).
    const QRect area(0, 0, world.column()->mapTo(&editor, QPoint(world.column()->width(), 0)).x(), editor.height());
    const QImage shown = editor.screen()->grabWindow(editor.winId()).toImage().copy(area);
    EXPECT_TRUE(shown == editor.grab().toImage().convertToFormat(shown.format()).copy(area)) << "stale pixels on screen";
}

INSTANTIATE_TEST_SUITE_P(Motions, EditorBlameColumnMotion,
                         ::testing::Values(ColumnMotionCase{"AScroll", ColumnMotion::Scroll, 300},
                                           ColumnMotionCase{"AReturnsGlide", ColumnMotion::Return, 60}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file opened into the pane rebuilds its editor: the old one goes with
// its gutter, its blame column and the views over its scroll area, and each
// lets go of the text view while the view is whole (a sanitizer build
// stops at a member call on the view once it is only a QWidget, as its
// children are deleted and it is sent its last events). The tab keeps
// what was typed.
TEST(EditorBlameColumn, AnEditorGoingWithItsColumnsLeavesThemNothingOfItsTextViewToTouch)
{
    BlameWorld world;
    NativeEditorView &editor = world.open(true);
    ASSERT_TRUE(world.loadBlame());
    ASSERT_TRUE(runMainQueueUntil([&] { return world.column() && world.column()->isVisible() && world.column()->width() > 0; }));
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.textView()->setFocus();
    editor.textView()->selectionManager()->setSelectedRanges({{0, 0}});
    QTest::keyClicks(editor.textView(), "x");
    drainMainQueue();
    ASSERT_TRUE(editor.textView()->hasFocus());

    world.editor.reset();
    drainMainQueue();
    EXPECT_EQ(world.pane->text(), "xonce\nupon\na time\n");
}

TEST(EditorBlameColumn, ANewFontSizeReachesTheColumn)
{
    BlameWorld world;
    NativeEditorView &editor = world.open(true);
    ASSERT_TRUE(world.loadBlame());
    NativeEditorView::Record bigger = editor.record();
    bigger.fontSize = 15;
    editor.update(bigger);
    EXPECT_EQ(world.column()->editorFontSize(), 15);
    EXPECT_EQ(world.column()->font().pointSizeF(), 14) << "round(15 × 0.9)";
    EXPECT_EQ(editor.textView()->rightColumnInset(), world.margin(280)) << "15 × 14 points, in pixels";
}

TEST(EditorBlameColumn, ClickingACommittedLineShowsThatCommit)
{
    BlameWorld world;
    NativeEditorView &editor = world.open(true);
    ASSERT_TRUE(world.loadBlame());
    BlameGutterView &column = *world.column();
    wordloom::TextLayoutManager &layout = *editor.textView()->layoutManager();
    const auto line = layout.textLineForIndex(2);
    ASSERT_TRUE(line);
    const QPointF local(60, line->yPos + line->height / 2 - editor.textView()->scrollOrigin().y());
    const QPointF scene = column.mapTo(column.window(), local);
    QMouseEvent press(QEvent::MouseButtonPress, local, scene, column.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&column, &press);
    const std::string sha = world.tab->blame()->data.lines[2];
    // git's patch of the commit arrives later as a generated document.
    std::shared_ptr<EditorTab> opened;
    ASSERT_TRUE(runMainQueueUntil([&] {
        for (const auto &candidate : world.pane->tabs())
            if (candidate->transient) opened = candidate;
        return opened != nullptr;
    }));
    EXPECT_EQ(opened->kind, TabKind::Document);
    EXPECT_EQ(opened->url, std::filesystem::canonical(world.folder).string() + "/" + sha.substr(0, 8) + " Go on.diff");
    EXPECT_NE(opened->text.find("commit " + sha), std::string::npos);
    EXPECT_NE(opened->text.find("+a time"), std::string::npos);
    EXPECT_EQ(opened->text.find("Begin the story"), std::string::npos) << "only the clicked commit";
}

TEST(EditorBlameColumn, LoadingLeavesFilesOutsideARepositoryAndMovedTabsAlone)
{
    BlameWorld world;
    // A file in no repository: no blame, and an old one is dropped.
    const std::string outside = testing::makeTemporaryFolder("no-repo") + "/loose.txt";
    std::ofstream(outside) << "loose\n";
    auto loose = std::make_shared<EditorTab>(TabKind::Document);
    loose->url = outside;
    loose->text = "loose\n";
    loose->setBlame(std::make_shared<DocumentBlame>());
    world.model->git().refreshInlineBlame(loose);
    EXPECT_TRUE(runMainQueueUntil([&] { return loose->blame() == nullptr; }));

    // A tab that moved on to another file while git ran keeps its blame.
    auto moved = std::make_shared<EditorTab>(TabKind::Document);
    moved->url = world.path;
    moved->text = "once\nupon\na time\n";
    world.model->git().refreshInlineBlame(moved);
    moved->url = outside;
    subprocessQueue().waitUntilIdleBlocking();
    drainMainQueue();
    EXPECT_FALSE(moved->blame());
}

} // namespace
} // namespace tamb
