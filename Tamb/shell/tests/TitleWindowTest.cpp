// The titles of a real window (offscreen, with the application's content
// views): the title band's slots above their panes, a lower pane's strip,
// the status line, the toggle, the add menu and drops on titles.

#include "shell/tests/CollapsedPane.h"
#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowDrag.h"
#include "shell/tests/InkHeight.h"
#include "foundation/view/AppFont.h"
#include "window/view/root/TinyPaneView.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "foundation/testing/TestNames.h"
#include "shell/MenuBarView.h"

#include "window/view/root/DetailView.h"
#include "shell/MenuBarView.h"

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "editor/model/EditorTab.h"
#include "git/diff/DiffComparison.h"
#include "look/lists/SidebarStyle.h"
#include "window/EditorModeDrag.h"
#include "foundation/panes/TabTransfer.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/panes/AlignProbe.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/PaneContainerView.h"
#include "foundation/ChildSearch.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/view/WindowPaintPacer.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TitleControls.h"
#include "window/view/titles/TitleDrops.h"
#include "window/view/titles/TopBarScrim.h"

#include <QtGui/QAccessible>
#include "window/view/tabs/TabBarView.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/markdown/MarkdownPreviewView.h"
#include "preview/web/WebPreviewView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "window/view/root/EditorColumn.h"
#include "shell/MenuBarView.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolTip>

#include <map>
#include <QtWidgets/QScrollBar>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct TitleWindow : EditorWindowFixture {
    TitleWindow() : EditorWindowFixture("titles") {}

    std::shared_ptr<AppModel> model() const { return window->model(); }
    ContentView *content() const { return dynamic_cast<ContentView *>(window->centralWidget()); }
    PaneTitleView *slotOf(const std::shared_ptr<EditorPane> &of) const
    {
        for (PaneTitleView *slot : content()->titleBand()->shownSlots())
            if (slot->pane() == of) return slot;
        return nullptr;
    }
    PaneTitleView *stripOf(const std::shared_ptr<EditorPane> &of) const
    {
        EditorColumn *col = content()->detail()->column(of->id);
        return col ? col->titleStrip() : nullptr;
    }
    std::shared_ptr<EditorTab> open(const std::string &name, const std::shared_ptr<EditorPane> &target,
                                    const std::string &text = "text\n")
    {
        return openInNewTab(name, target, text);
    }
    // The preview of `page`, a web page, shown in the pane: the preview once
    // it is visible with the engine's page in it, none when it never is.
    WebPreviewView *showWebPreview(const std::shared_ptr<EditorTab> &page)
    {
        model()->selectTab(pane, page);
        model()->showPreview(page);
        WebPreviewView *preview = nullptr;
        if (!runUntil([&] { return (preview = findChildOfType<WebPreviewView>(window)) != nullptr && preview->isVisible(); }))
            return nullptr;
        if (!preview->pageWidget()) {
            ADD_FAILURE() << "the tests run the engine (without its sandbox as root)";
            return nullptr;
        }
        return preview;
    }
    // That preview once its cover is off the page.
    WebPreviewView *showUncoveredWebPreview(const std::shared_ptr<EditorTab> &page)
    {
        WebPreviewView *preview = showWebPreview(page);
        return preview && runUntil([&] { return !preview->covered(); }) ? preview : nullptr;
    }
    // A window of one.txt above a lower pane showing README.md in its own
    // strip: the lower pane, its tab and its strip.
    struct Lower {
        std::shared_ptr<EditorPane> pane;
        std::shared_ptr<EditorTab> readme;
        PaneTitleView *strip = nullptr;
    };
    Lower readmeBelow()
    {
        openEditorWindow("one.txt", "one\n");
        Lower lower;
        lower.pane = model()->panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
        if (!lower.pane) return lower;
        lower.readme = open("README.md", lower.pane, "# readme\n");
        model()->selectTab(lower.pane, lower.readme);
        EXPECT_TRUE(runUntil([&] { return (lower.strip = stripOf(lower.pane)) != nullptr; }));
        if (lower.strip) lower.strip->refresh();
        return lower;
    }
    // The window's pane column of a pane, in the band's coordinates.
    int hostX(const std::shared_ptr<EditorPane> &of) const
    {
        QWidget *host = content()->detail()->container()->hostView(of->id);
        return host->mapTo(content(), QPoint(0, 0)).x();
    }
};

// A window opened on a file alone (`tamb FILE`): its sidebar is collapsed
// and there is no sidebar toggle before the name, so the name keeps a
// pane's inset from the window's edge instead of touching it.
TEST_F(TitleWindow, AFileWindowsNameKeepsItsInsetFromTheWindowsEdge)
{
    const std::string path = folder + "/alone.txt";
    std::ofstream(path) << "alone\n";
    delegate.router().enqueueOpen({PendingOpen::File{path}});
    window = delegate.makeMainWindow();
    if (wireModel) wireWindowModel(window->model(), &defaults);
    window->resize(900, 600);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return model()->activePane() && model()->activePane()->openedURL() == path; }));
    ASSERT_TRUE(model()->sidebarCollapsed());
    PaneTitleView *slot = nullptr;
    ASSERT_TRUE(runUntil([&] { return (slot = slotOf(model()->activePane())) && !slot->nameRect().isEmpty(); }));
    const int nameX = slot->mapTo(window, slot->nameRect().topLeft().toPoint()).x();
    EXPECT_GE(nameX, 12) << "the name starts " << nameX << " points from the window's edge";
    // And its letters are drawn there: no ink in the band's first 10 points.
    const QImage band = window->grab(QRect(0, slot->mapTo(window, QPoint(0, 0)).y(), 10, slot->height())).toImage();
    const QColor ground = band.pixelColor(0, band.height() - 1);
    int inked = 0;
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x) {
            const QColor c = band.pixelColor(x, y);
            if (std::abs(c.lightness() - ground.lightness()) > 60) ++inked;
        }
    EXPECT_EQ(inked, 0) << "the name's letters reach the window's edge";
}

TEST_F(TitleWindow, TitlesStandAboveTheirPanesAfterADividerMoves)
{
    openEditorWindow("one.txt", "one\n");
    const auto a = pane;
    const auto b = model()->panesAndTabs().splitPane(a, SplitOrientation::Horizontal, false);
    const auto c = model()->panesAndTabs().splitPane(b, SplitOrientation::Horizontal, false);
    open("two.txt", b);
    open("three.txt", c);
    ASSERT_TRUE(runUntil([&] { return content()->titleBand()->shownSlots().size() == 3; }));
    PaneContainerView *container = content()->detail()->container();
    // A divider drag: the second boundary moves right.
    const auto split = model()->layout().asSplit();
    ASSERT_TRUE(split);
    container->beginDividerDrag();
    container->setLiveFraction({split->id, 1}, 0.55);
    container->layoutPanes();
    container->commitLiveWeights();
    QCoreApplication::processEvents();
    for (const auto &each : {a, b, c}) {
        PaneTitleView *slot = slotOf(each);
        ASSERT_TRUE(slot) << content()->titleBand()->shownSlots().size() << " collapsed "
                          << model()->collapsedPanes().size();
        EXPECT_NEAR(slot->geometry().x(), hostX(each), 1) << slot->title().toStdString();
    }
    // The names are drawn where their slots say.
    const QImage band = content()->titleBand()->grab().toImage();
    for (const auto &each : {b, c}) {
        PaneTitleView *slot = slotOf(each);
        const int from = slot->geometry().x() + int(slot->nameRect().x());
        int firstInk = -1;
        const int top = int(slot->nameRect().top()), bottom = int(slot->nameRect().bottom());
        for (int x = from - 1; x < from + 30 && firstInk < 0; ++x)
            for (int y = top; y <= bottom && firstInk < 0; ++y)
                if (band.pixelColor(x, y).lightnessF() < 0.6) firstInk = x;
        EXPECT_NEAR(firstInk, from, 2) << slot->title().toStdString();
    }
}

// While the user drags the divider between two panes, the text engine's
// process-wide flag holds: text views that neither wrap nor change height
// skip retypesetting their lines on each step of the drag.
// A change of the document (a key in a large text sends one) draws no layer
// again; and when the column lays out its layers again, those already
// stacked in order are not raised again, so the text, its scroll bar and
// the pane's chrome are not drawn again for it.
TEST_F(TitleWindow, ADocumentChangeLeavesTheStackedLayersAsDrawn)
{
    openEditorWindow("stack.py", "def f():\n    return 1\n");
    // The area each watched widget paints (the caret's blink draws a few
    // pixels of the text meanwhile).
    tamb::testing::PaintedArea painted;
    wordloom::TextView *text = editor->textView();
    QWidget *surface = text->documentSurface();
    QWidget *bar = text->verticalScrollBar();
    ASSERT_TRUE(surface);
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    surface->installEventFilter(&painted);
    bar->installEventFilter(&painted);
    for (int change = 0; change < 3; ++change) {
        pane->documentChanged.emit();
        column->rebuild();
        QApplication::processEvents();
    }
    EXPECT_LT(painted.of(surface), int64_t(surface->width()) * surface->height() / 10) << "the text was raised again and drawn whole";
    EXPECT_EQ(painted.of(bar), 0) << "the scroll bar was drawn again";
    // A stack out of order is still put right.
    QWidget *content = column->contentView();
    ASSERT_TRUE(content);
    content->raise();
    column->rebuild();
    QApplication::processEvents();
    QWidget *top = nullptr;
    for (QObject *child : column->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) top = widget;
    EXPECT_NE(top, content) << "the content stayed over the chrome";
}

// Each key in the editor rebuilds the pane's column and refreshes its
// title; once the first key has put "Edited" under the name, the title, its
// toggle and add button, the sidebar's toggle, the band behind the title
// and the tab bar show nothing new and are not drawn again,
// while a change the title shows still is.
TEST_F(TitleWindow, KeysThatLeaveTheChromeAsItWasDrawNoChrome)
{
    openEditorWindow("keys.py", "def f():\n    return 1\n");
    const std::shared_ptr<EditorTab> keys = pane->activeTab();
    // A note, whose title shows the file and preview toggle.
    open("other.md", pane, "def g():\n    return 2\n");
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = slotOf(pane)) && title->title().contains(QStringLiteral("other.md")); }));
    ASSERT_TRUE(runUntil([&] {
        editor = findChildOfType<NativeEditorView>(column);
        return editor && editor->textView() && editor->textView()->textStorage()->string() == u"def g():\n    return 2\n";
    }));
    editor->textView()->setFocus();
    // While the caret glides, the window is drawn with the display link's
    // next frame.
    const auto drawn = [&] {
        return runUntil([&] {
            const wordloom::WindowPaintPacer *pacer = wordloom::WindowPaintPacer::existing(*editor->window());
            return !pacer || !pacer->waiting();
        });
    };
    QTest::keyClick(editor->textView(), Qt::Key_A);
    ASSERT_TRUE(runUntil([&] { return title->subtitle() == "Edited"; }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    ASSERT_TRUE(drawn());
    auto *scrim = findChildOfType<TopBarScrim>(column);
    TabBarView *bar = column->tabBar();
    ASSERT_TRUE(scrim && bar);
    ASSERT_EQ(title->toggle()->modes(), (std::vector<DiffFileToggle::Mode>{DiffFileToggle::Mode::File, DiffFileToggle::Mode::Preview}))
        << "the toggle shows the modes of the note in its title";
    ASSERT_TRUE(title->toggle()->isVisible());
    tamb::testing::PaintedArea painted;
    const std::vector<std::pair<QWidget *, const char *>> watched = {
        {title, "the title"},
        {title->addButton(), "the add button"},
        {title->toggle(), "the file and diff toggle"},
        {content()->titleBand()->sidebarToggle(), "the sidebar's toggle"},
        {scrim, "the band behind the title"},
        {bar, "the tab bar"}};
    for (const auto &[widget, name] : watched) widget->installEventFilter(&painted);
    for (Qt::Key key : {Qt::Key_B, Qt::Key_Return, Qt::Key_Backspace}) {
        QTest::keyClick(editor->textView(), key);
        QApplication::processEvents();
        ASSERT_TRUE(drawn());
    }
    for (const auto &[widget, name] : watched) EXPECT_EQ(painted.of(widget), 0) << name << " was drawn again";
    // Another name is drawn.
    model()->selectTab(pane, keys);
    ASSERT_TRUE(runUntil([&] { return title->title().contains(QStringLiteral("keys.py")); }));
    QApplication::processEvents();
    ASSERT_TRUE(drawn());
    QApplication::processEvents();
    EXPECT_GT(painted.of(title), 0) << "the new name was not drawn";
}

// A title's tip names the active tab's file (and a link's target). It is
// made when the pointer rests on the title: a key's refresh of the title
// sets no tip, which would read the file system at every key.
TEST_F(TitleWindow, ATitlesTipIsMadeWhenThePointerRestsOnIt)
{
    openEditorWindow("tip.py", "def f():\n    return 1\n");
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = slotOf(pane)) && title->title().contains(QStringLiteral("tip.py")); }));
    ASSERT_TRUE(runUntil([&] {
        editor = findChildOfType<NativeEditorView>(column);
        return editor && editor->textView() && !editor->textView()->textStorage()->string().empty();
    }));
    editor->textView()->setFocus();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Backspace}) {
        QTest::keyClick(editor->textView(), key);
        QApplication::processEvents();
    }
    ASSERT_TRUE(runUntil([&] { return title->subtitle() == "Edited"; }));
    EXPECT_TRUE(title->toolTip().isEmpty()) << "a key's refresh set the tip";
    EXPECT_EQ(title->tabToolTip(), QStringLiteral("tip.py"));
    const QPoint at = title->nameRect().center().toPoint();
    QHelpEvent rest(QEvent::ToolTip, at, title->mapToGlobal(at));
    QApplication::sendEvent(title, &rest);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("tip.py"));
    QToolTip::hideText();
}

// The band is placed again on every layout pass of the panes: a pass that
// leaves the sidebar as it was does not draw its toggle again, while the
// sidebar's collapse does.
TEST_F(TitleWindow, TheSidebarToggleIsDrawnAgainOnlyWhenTheSidebarChanges)
{
    openEditorWindow("band.py", "def f():\n    return 1\n");
    TitleBandView *band = content()->titleBand();
    QWidget *toggle = band->sidebarToggle();
    ASSERT_TRUE(runUntil([&] { return toggle->isVisible(); }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    tamb::testing::PaintedArea painted;
    toggle->installEventFilter(&painted);
    for (int pass = 0; pass < 3; ++pass) {
        band->relayout();
        QApplication::processEvents();
    }
    EXPECT_EQ(painted.of(toggle), 0) << "a pass that moved nothing drew the toggle";
    model()->sidebar().toggleSidebar();
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_GT(painted.of(toggle), 0) << "the collapsed sidebar's toggle was not drawn";
}

TEST_F(TitleWindow, ADividerDragHoldsTheTextEnginesResizeFlagUntilItsRelease)
{
    openEditorWindow("one.txt", "one\n");
    const auto right = model()->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    open("two.txt", right);
    DividerHandleView *divider = nullptr;
    ASSERT_TRUE(runUntil([&] {
        const auto handles = findChildrenOfType<DividerHandleView>(window);
        divider = handles.size() == 1 && handles.front()->isVisible() ? handles.front() : nullptr;
        return divider != nullptr;
    }));
    ASSERT_FALSE(wordloom::TextLayoutManager::suppressResizeForceLayout);
    QWindow *handle = window->windowHandle();
    const QPoint start = divider->mapTo(window, divider->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    EXPECT_TRUE(model()->panesResizing());
    EXPECT_TRUE(wordloom::TextLayoutManager::suppressResizeForceLayout) << "the drag sets the engine's flag";
    for (int step = 1; step <= 5; ++step) QTest::mouseMove(handle, start + QPoint(step * 10, 0));
    EXPECT_TRUE(wordloom::TextLayoutManager::suppressResizeForceLayout);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(50, 0));
    EXPECT_FALSE(model()->panesResizing());
    EXPECT_FALSE(wordloom::TextLayoutManager::suppressResizeForceLayout) << "the release clears it";
}

// A pane dragged smaller than it can show its content in keeps a small
// label of its tab over the editor's ground: in the pixels the titles beside
// it are set in, so it stands below the pane title above it, not a third
// taller than meant.
TEST_F(TitleWindow, ACollapsedPanesLabelStandsBelowTheTitleAboveIt)
{
    openEditorWindow("one.txt", "one\n");
    const auto below = model()->panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
    open("two.txt", below);
    TinyPaneView *tiny = collapseLowerPane(window, below);
    ASSERT_TRUE(tiny) << "the lower pane collapsed";
    ASSERT_NE(tiny->label().form, TinyPaneLabel::Form::Rotated) << "a column: the glyph over the name";
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = slotOf(pane)) && !title->nameRect().isEmpty(); }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    // The label's last band of ink is its title, under the tab's glyph.
    const auto bands = inkBands(tiny->grab().toImage());
    ASSERT_GE(bands.size(), 2u) << "a glyph over the tab's name";
    const int label = bands.back().second - bands.back().first + 1;
    const int above = inkHeight(title->grab(title->nameRect().toAlignedRect()).toImage());
    ASSERT_GT(above, 0);
    EXPECT_LT(label, above) << "the label's name " << label << " pixels tall, the title's " << above;
    const double meant = QFontMetricsF(appFontInPixels(11, QFont::Medium)).tightBoundingRect(QStringLiteral("two.txt")).height();
    EXPECT_NEAR(label, meant, 1.5) << "the label's name in the 11-pixel face";
}

// A collapsed pane clicked, then Window › Show Next Tab: its label names
// the tab brought forward, with the count of the others. The label follows
// the pane's tabs, not only the layout.
TEST_F(TitleWindow, ACollapsedPanesLabelNamesTheTabBroughtForwardInIt)
{
    openEditorWindow("one.txt", "one\n");
    const auto below = model()->panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
    open("two.txt", below);
    open("three.txt", below);
    TinyPaneView *tiny = collapseLowerPane(window, below);
    ASSERT_TRUE(tiny) << "the lower pane collapsed";
    const auto drawn = [&] {
        tamb::testing::RecordingPaintDevice device(tiny->size());
        tiny->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        std::string texts;
        for (const auto &drawing : device.drawn())
            if (!drawing.text.isEmpty()) texts += drawing.text.toStdString() + " ";
        return texts;
    };
    ASSERT_TRUE(runUntil([&] { return drawn().find("three.txt") != std::string::npos; })) << drawn();
    QTest::mouseClick(tiny, Qt::LeftButton, {}, tiny->rect().center());
    ASSERT_TRUE(runUntil([&] { return model()->activePaneID() == below->id; })) << "the click made the collapsed pane no active one";
    QAction *next = offeredItem("selectNextTab");
    ASSERT_TRUE(next) << "no Show Next Tab";
    next->trigger();
    ASSERT_TRUE(runUntil([&] { return below->activeTab() && below->activeTab()->url && below->activeTab()->url->ends_with("two.txt"); }))
        << "Show Next Tab brought nothing forward";
    EXPECT_TRUE(runUntil([&] {
        const std::string texts = drawn();
        return texts.find("two.txt") != std::string::npos && texts.find("three.txt") == std::string::npos;
    })) << "the label draws: " << drawn();
}

// A file renamed in the file tree while its diff tab is the one shown:
// no observer hears of the tab's new name, so the model asks the window to
// render its titles again, and both the pane's title and the window's name
// the new file.
TEST_F(TitleWindow, ARenamedFilesShownDiffTabTakesTheNewNameInItsTitles)
{
    openEditorWindow("one.txt", "one\n");
    std::ofstream(project() + "/story.txt") << "story\n";
    auto tab = model()->diffFiles().openDiff(DiffSpec{AppModel::canonicalURL(project() + "/story.txt"), DiffBase::head()}, pane);
    ASSERT_TRUE(tab);
    PaneTitleView *slot = nullptr;
    ASSERT_TRUE(runUntil([&] { return (slot = slotOf(pane)) && slot->title().contains(QStringLiteral("story.txt")); }));
    ASSERT_TRUE(window->windowTitle().contains(QStringLiteral("story.txt")));
    model()->fileRows().renameItem(project() + "/story.txt", "tale.txt");
    QCoreApplication::processEvents();
    slot = slotOf(pane);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->title().contains(QStringLiteral("tale.txt"))) << slot->title().toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("tale.txt"))) << window->windowTitle().toStdString();
}

// Keys change the document's text, which the title does not show: once the
// first has set its status ("Edited"), the ones after read nothing of the
// pane again for it.
TEST_F(TitleWindow, KeysAfterTheFirstLeaveTheTitleUnread)
{
    openEditorWindow("keys.py", "def f():\n    return 1\n");
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = slotOf(pane)) != nullptr; }));
    QTest::keyClick(editor->textView(), Qt::Key_A);
    ASSERT_TRUE(runUntil([&] { return title->subtitle() == "Edited"; }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    const uint64_t read = title->refreshes();
    for (const Qt::Key key : {Qt::Key_B, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_C}) {
        QTest::keyClick(editor->textView(), key);
        for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
    }
    EXPECT_EQ(title->refreshes() - read, 0u);
    // Saved, the status goes: the title is read again.
    model()->saveActiveDocument();
    ASSERT_TRUE(savesLanded());
    EXPECT_TRUE(runUntil([&] { return title->subtitle().isEmpty(); })) << "the saved file's title still says it is edited";
    EXPECT_GT(title->refreshes() - read, 0u);
}

TEST_F(TitleWindow, TheStatusLineSaysEditedAndModifiedOnDiskInOrange)
{
    openEditorWindow("one.txt", "one\n");
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] { return (title = slotOf(pane)) != nullptr; }));
    EXPECT_EQ(title->subtitle(), "");
    pane->setText("one edited\n");
    title->refresh();
    EXPECT_EQ(title->subtitle(), "Edited");
    pane->setExternalConflict(true);
    title->refresh();
    EXPECT_EQ(title->subtitle(), "Modified on disk");
    const QColor status = title->subtitleColor();
    EXPECT_GT(status.redF(), 0.9);
    EXPECT_LT(status.blueF(), 0.2) << "orange";
    // Drawn in that colour under the name.
    const QImage picture = title->grab().toImage();
    int orangePixels = 0;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            const QColor pixel = picture.pixelColor(x, y);
            orangePixels += pixel.redF() > 0.8 && pixel.greenF() > 0.4 && pixel.greenF() < 0.8 && pixel.blueF() < 0.4;
        }
    EXPECT_GT(orangePixels, 20);
}

TEST_F(TitleWindow, ALowerPaneHasItsOwnStripWithToggleAndAddMenu)
{
    const auto [lower, readme, strip] = readmeBelow();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(stripOf(pane)) << "the top pane's title is in the band";
    ASSERT_EQ(strip->toggle()->modes().size(), 2u) << "file and preview";
    ASSERT_TRUE(strip->toggle()->isVisibleTo(strip));
    // A click on the preview segment shows the rendered file.
    DiffFileToggleView *toggle = strip->toggle();
    const QPoint previewSegment = toggle->mapTo(window, QPoint(2 + 27 + 14, toggle->height() / 2));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, previewSegment);
    EXPECT_TRUE(runUntil([&] { return readme->previewing; }));
    // The add menu puts a new file into this pane.
    const size_t before = lower->tabs().size();
    std::unique_ptr<QMenu> menu(strip->addButton()->makeMenu(nullptr));
    QStringList titles;
    for (QAction *action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"New File", "New Assistant", "New Terminal"}));
    menu->actions().front()->trigger();
    EXPECT_EQ(lower->tabs().size(), before + 1);
}

// Assistive technology sees the toggle as its segments, each a button named
// by its mode, the current one checked; pressing one switches the tab as a
// click does.
TEST_F(TitleWindow, TheTogglesSegmentsAreNamedButtonsToAssistiveTechnology)
{
    const auto [lower, readme, strip] = readmeBelow();
    ASSERT_TRUE(strip);
    DiffFileToggleView *toggle = strip->toggle();
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->childCount(), 2);
    QAccessibleInterface *file = group->child(0);
    QAccessibleInterface *preview = group->child(1);
    ASSERT_TRUE(file && preview);
    EXPECT_EQ(file->text(QAccessible::Name), QStringLiteral("File"));
    EXPECT_EQ(preview->text(QAccessible::Name), QStringLiteral("Preview"));
    EXPECT_EQ(preview->text(QAccessible::Description), QStringLiteral("Show the rendered markdown"));
    EXPECT_EQ(preview->role(), QAccessible::Button);
    EXPECT_EQ(group->indexOfChild(preview), 1);
    EXPECT_TRUE(file->state().checked);
    EXPECT_FALSE(preview->state().checked);
    const QRectF drawn = *toggle->segmentRect(DiffFileToggle::Mode::Preview);
    EXPECT_EQ(preview->rect(), QRect(toggle->mapToGlobal(drawn.toAlignedRect().topLeft()), drawn.toAlignedRect().size()));
    ASSERT_TRUE(preview->actionInterface());
    preview->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(runUntil([&] { return readme->previewing; })) << "the pressed segment switched the tab";
    EXPECT_TRUE(preview->state().checked);
    EXPECT_FALSE(file->state().checked);
}

TEST_F(TitleWindow, ALowerStripIsFoundByNameAndItsAddButtonGreysWhileTheOtherPaneIsActive)
{
    const auto [lower, readme, strip] = readmeBelow();
    ASSERT_TRUE(strip);
    const QPointer<QWidget> probe = AlignProbe::views()["paneTitleStrip"];
    ASSERT_TRUE(probe) << "the lower pane's strip enters itself under its name";
    EXPECT_EQ(probe->parentWidget(), strip);
    EXPECT_EQ(probe->window(), window);

    // A click in a pane's text makes it the active pane; the other pane's
    // add button turns to the inactive look, and back when it is clicked.
    const auto clickInto = [&](const std::shared_ptr<EditorPane> &target) {
        QWidget *text = content()->detail()->column(target->id)->contentView();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, text->mapTo(window, text->rect().center()));
        return runUntil([&] { return model()->activePaneID() == target->id; });
    };
    ASSERT_TRUE(clickInto(lower)) << "the lower pane never became active";
    const QImage active = strip->addButton()->grab().toImage();
    ASSERT_TRUE(clickInto(pane)) << "the upper pane never became active";
    EXPECT_NE(strip->addButton()->grab().toImage(), active) << "the add button of a pane that is not active is greyed";
    ASSERT_TRUE(clickInto(lower)) << "the lower pane never became active again";
    EXPECT_EQ(strip->addButton()->grab().toImage(), active);
}

TEST_F(TitleWindow, APreviewedMarkdownTabRendersAndCtrlFFindsAWordInIt)
{
    const auto [lower, readme, strip] = readmeBelow();
    ASSERT_TRUE(strip);
    DiffFileToggleView *toggle = strip->toggle();
    const QPoint previewSegment = toggle->mapTo(window, QPoint(2 + 27 + 14, toggle->height() / 2));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, previewSegment);
    ASSERT_TRUE(runUntil([&] { return readme->previewing; }));
    MarkdownPreviewView *preview = nullptr;
    ASSERT_TRUE(runUntil([&] { return (preview = findChildOfType<MarkdownPreviewView>(window)) != nullptr && preview->isVisible(); }))
        << "the pane shows the rendered page, not a bare canvas";
    ASSERT_TRUE(preview->page()->prose());
    EXPECT_EQ(preview->page()->prose()->shownText(), QStringLiteral("readme"));
    // Ctrl+F in the page opens the pane's bar, which searches the page.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    preview->page()->setFocus();
    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EditorColumn *column = content()->detail()->column(lower->id);
    ASSERT_TRUE(column);
    const auto bar = [&] { return column->findOverlay()->bar(); };
    ASSERT_TRUE(runUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    bar()->queryField()->selectAll();
    QTest::keyClicks(bar()->queryField(), "readme");
    ASSERT_TRUE(runUntil([&] { return preview->engine() && preview->engine()->matches().size() == 1; })) << "the word is found in the page";
}

TEST_F(TitleWindow, APreviewedHtmlTabShowsItsLivePageWhichTakesAClickAndTheKeys)
{
    openEditorWindow("one.txt", "one\n");
    const auto page = open("index.html", pane, "<html><body style='background: rgb(0, 128, 0)'><input autofocus></body></html>");
    WebPreviewView *preview = showUncoveredWebPreview(page);
    ASSERT_TRUE(preview);
    // A click into the page gives it the keys; the window's accessibility
    // lookups meet the engine's own render items on the way.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *input = preview->pageWidget()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    preview->pageWidget()->setFocus();
    EXPECT_TRUE(runUntil([&] { return preview->pageWidget()->hasFocus() || input->hasFocus(); }));
}

// The pane places a preview below its chrome: the rendered text and the
// live page start right there, not a second chrome's height further down.
TEST_F(TitleWindow, PreviewsStartRightBelowThePanesChrome)
{
    openEditorWindow("one.txt", "one\n");
    EditorColumn *column = content()->detail()->column(pane->id);
    ASSERT_TRUE(column);
    const auto readme = open("README.md", pane, "# Heading\n\nWords.\n");
    model()->selectTab(pane, readme);
    model()->showPreview(readme);
    MarkdownPreviewView *markdown = nullptr;
    ASSERT_TRUE(runUntil([&] { return (markdown = findChildOfType<MarkdownPreviewView>(window)) != nullptr && markdown->isVisible(); }));
    const int chrome = int(column->topInset());
    ASSERT_GT(chrome, 0);
    EXPECT_EQ(markdown->mapTo(column, QPoint()).y(), chrome) << "the column puts the preview below its chrome";
    EXPECT_EQ(markdown->page()->mapTo(column, markdown->page()->columnOrigin().toPoint()).y(), chrome) << "and its text starts there";

    const auto page = open("index.html", pane, "<html><body style='background: rgb(0, 128, 0)'>page</body></html>");
    WebPreviewView *web = showWebPreview(page);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->pageWidget()->mapTo(column, QPoint()).y(), int(column->topInset())) << "the page starts below the chrome";
}

// A page that names a theme colour tints the band over it as soon as it
// reports the colour, with no pointer or key on the band: what the window
// shows there (its screen, not a fresh paint) turns the page's green.
TEST_F(TitleWindow, APagesThemeColourTintsTheBandOverItAtOnce)
{
    openEditorWindow("one.txt", "one\n");
    const auto page = open("index.html", pane,
                           "<html><head><meta name='theme-color' content='#1a7f37'></head>"
                           "<body style='background: #ffffff'>page</body></html>");
    ASSERT_TRUE(showUncoveredWebPreview(page));
    ASSERT_TRUE(runUntil([&] { return page->webPageThemeColor().has_value(); })) << "the page reports its theme colour";
    QWidget *scrim = column->topScrim();
    ASSERT_TRUE(scrim && scrim->isVisible() && scrim->height() > 8);
    const auto greenOnScreen = [&] {
        QWidget *top = window;
        const QImage all = top->screen()->grabWindow(top->winId()).toImage();
        const double ratio = top->devicePixelRatioF();
        const QPoint at = scrim->mapTo(top, QPoint(scrim->width() - 24, 3)) * ratio;
        const QColor shown = all.pixelColor(at);
        return shown.green() > shown.red() + 30 && shown.green() > shown.blue() + 20;
    };
    EXPECT_TRUE(runUntil(greenOnScreen, std::chrono::seconds(5))) << "the band shows the page's tint";
}

// A file opened in place of a previewed one (a click in the Files tree, Quick
// Open) that is itself shown rendered gets the preview of its own kind: a
// page over a markdown preview shows as a live page, a markdown file over a
// live page as rendered text, never one kind's view showing the other's text.
TEST_F(TitleWindow, AFileOpenedInPlaceOfAPreviewShowsThePreviewOfItsOwnKind)
{
    const std::string readmeText = "# readme\n\nWords.\n";
    const std::string pageText = "<html><head><title>Green page</title></head><body style='background: rgb(0, 128, 0)'>page</body></html>\n";
    struct Case {
        const char *name;
        std::string first, second;
    };
    const Case cases[] = {{"a page over a markdown preview", "README.md", "index.html"},
                          {"a markdown file over a live page", "index.html", "README.md"}};
    openEditorWindow("one.txt", "one\n");
    EditorColumn *column = content()->detail()->column(pane->id);
    ASSERT_TRUE(column);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto textOf = [&](const std::string &name) { return name == "README.md" ? readmeText : pageText; };
        // Both files were shown rendered before, which the window remembers.
        const auto second = open(c.second, pane, textOf(c.second));
        model()->selectTab(pane, second);
        model()->showPreview(second);
        model()->documents().closeTab(second);
        const auto first = open(c.first, pane, textOf(c.first));
        model()->selectTab(pane, first);
        model()->showPreview(first);
        const bool firstIsPage = c.first == "index.html";
        ASSERT_TRUE(runUntil([&] {
            QWidget *shown = column->contentView();
            return firstIsPage ? dynamic_cast<WebPreviewView *>(shown) != nullptr : dynamic_cast<MarkdownPreviewView *>(shown) != nullptr;
        }));

        // The second file opens in the first one's tab.
        const size_t tabs = pane->tabs().size();
        model()->openFile(project() + "/" + c.second, AppModel::OpenRequest{false, false, false, pane});
        ASSERT_TRUE(runUntil([&] { return pane->openedURL() && pane->openedURL()->ends_with("/" + c.second); }));
        EXPECT_EQ(pane->tabs().size(), tabs) << "the file took the previewed tab";
        ASSERT_EQ(pane->activeTab(), first);
        ASSERT_TRUE(first->previewing) << "the file is shown rendered, as it was last";
        if (firstIsPage) {
            MarkdownPreviewView *markdown = nullptr;
            ASSERT_TRUE(runUntil([&] { return (markdown = dynamic_cast<MarkdownPreviewView *>(column->contentView())) != nullptr && markdown->isVisible(); }))
                << "the pane shows rendered markdown, not the live page";
            ASSERT_TRUE(markdown->page()->prose());
            EXPECT_TRUE(runUntil([&] { return markdown->page()->prose()->shownText() == QStringLiteral("readme\nWords."); }))
                << markdown->page()->prose()->shownText().toStdString();
            EXPECT_FALSE(findChildOfType<WebPreviewView>(column)) << "no live page is left in the pane";
        } else {
            WebPreviewView *web = nullptr;
            ASSERT_TRUE(runUntil([&] { return (web = dynamic_cast<WebPreviewView *>(column->contentView())) != nullptr && web->isVisible(); }))
                << "the pane shows the live page, not rendered markdown";
            ASSERT_TRUE(web->pageWidget()) << "the tests run the engine (without its sandbox as root)";
            ASSERT_TRUE(runUntil([&] { return !web->covered() && web->showingPage(); }));
            ASSERT_TRUE(web->loadedFile());
            EXPECT_TRUE(web->loadedFile()->ends_with("/index.html"));
            // The engine read the file as a page: its title is the page's.
            QWidget *engineView = nullptr;
            for (QWidget *child : web->findChildren<QWidget *>())
                if (child->inherits("QWebEngineView")) engineView = child;
            ASSERT_TRUE(engineView);
            EXPECT_TRUE(runUntil([&] { return engineView->property("title").toString() == QStringLiteral("Green page"); }))
                << engineView->property("title").toString().toStdString();
            EXPECT_FALSE(findChildOfType<MarkdownPreviewView>(column)) << "no markdown page is left in the pane";
        }
        model()->documents().closeTab(first);
    }
}

// A previewed page renamed in the workspace: the same preview loads the file
// under its new name, under its cover until the page shows, and a save of
// the renamed file reloads it.
TEST_F(TitleWindow, ARenamedPreviewedPageShowsTheFileUnderItsNewName)
{
    openEditorWindow("one.txt", "one\n");
    const auto page = open("index.html", pane, "<html><body style='background: rgb(0, 128, 0)'>page</body></html>");
    WebPreviewView *preview = showUncoveredWebPreview(page);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->loadedFile());
    EXPECT_TRUE(preview->loadedFile()->ends_with("/index.html"));
    const QPointer<WebPreviewView> shown = preview;

    model()->fileRows().renameItem(project() + "/index.html", "start.html");
    ASSERT_TRUE(runUntil([&] { return shown && shown->loadedFile() && shown->loadedFile()->ends_with("/start.html"); }))
        << "the preview follows its file: " << (shown && shown->loadedFile() ? *shown->loadedFile() : std::string("(none)"));
    EXPECT_TRUE(runUntil([&] { return !shown->covered() && shown->showingPage(); })) << "the renamed page shows";
    const std::string canonical = *WebPreviewPolicy::canonicalPath(project() + "/start.html");
    EXPECT_TRUE(shown->stamps().tracks(canonical)) << "and is tracked under its new name";
    EXPECT_FALSE(shown->stamps().tracks(project() + "/index.html"));
}

TEST_F(TitleWindow, AModeDraggedOutOfTheToggleLeavesAsACopyOfItsFileOverItsSegment)
{
    const auto [lower, readme, strip] = readmeBelow();
    ASSERT_TRUE(strip);
    DiffFileToggleView *toggle = strip->toggle();
    ASSERT_EQ(toggle->modes().size(), 2u) << "file and preview";

    struct Started {
        std::optional<EditorModeDrag> payload;
        QList<QUrl> urls;
        QSizeF picture;
        QRectF frame;
        Qt::DropActions operation;
    };
    std::vector<Started> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &picture, const QRectF &frame, Qt::DropActions operation) {
        started.push_back({EditorModeDrag::read(data), data.urls(), picture.deviceIndependentSize(), frame, operation});
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto moveTo = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, toggle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(toggle, &move);
    };
    // The preview segment, the second one.
    const QPointF press(2 + 27.5 + 13, toggle->height() / 2.0);
    QTest::mousePress(toggle, Qt::LeftButton, {}, press.toPoint());
    moveTo(press + QPointF(3, 0));
    EXPECT_TRUE(started.empty()) << "3 points start nothing";
    moveTo(press + QPointF(4, 0));
    ASSERT_EQ(started.size(), 1u) << "past 3 points the mode drags out";
    const Started &drag = started.front();
    ASSERT_TRUE(drag.payload);
    EXPECT_EQ(drag.payload->path, AppModel::canonicalURL(project() + "/README.md"));
    EXPECT_EQ(drag.payload->mode, "preview");
    EXPECT_FALSE(drag.payload->base);
    ASSERT_EQ(drag.urls.size(), 1) << "any target that takes files sees its file";
    EXPECT_EQ(drag.operation, Qt::DropActions(Qt::CopyAction)) << "a mode leaves as a copy";
    // The picture is a sidebar row's, the file's name after the symbol,
    // centred on the segment it leaves.
    const QPixmap expected = SidebarStyle::dragImage(QStringLiteral("README.md"), QPixmap(), toggle->palette());
    EXPECT_EQ(drag.picture, expected.deviceIndependentSize());
    EXPECT_EQ(drag.frame.size(), drag.picture);
    EXPECT_NEAR(drag.frame.center().x(), 2 + 27.5 + 26.5 / 2, 0.01);
    EXPECT_NEAR(drag.frame.center().y(), toggle->height() / 2.0, 0.01);
    EXPECT_FALSE(toggle->hovered()) << "the hover fill goes at once";
    EXPECT_EQ(AssistantImageDragSource::activeData(), nullptr) << "the drag ended (offscreen at once) and let its payload go";
    // A later move without a new press starts no second drag, and the
    // release selects nothing.
    moveTo(press + QPointF(12, 0));
    EXPECT_EQ(started.size(), 1u);
    QTest::mouseRelease(toggle, Qt::LeftButton, {}, press.toPoint());
    QApplication::processEvents();
    EXPECT_FALSE(readme->previewing);
}

// Where the title a mode is dragged from stands: the window's only pane,
// whose title the band made with the window; a pane split off to its
// right, whose band title came later; a lower pane, with a strip of its own.
enum class DraggedTitle { OnlyPane, RightPane, LowerPane };

struct ModeDragWindow : TitleWindow, ::testing::WithParamInterface<DraggedTitle> {};

// The preview segment pressed, moved past its 3 points and let go over the
// first pane's right edge: the file opens rendered in a new pane there.
TEST_P(ModeDragWindow, APreviewDraggedOutOfAnyTitleOpensTheFileRenderedWhereItIsDropped)
{
    const std::string readme = "# readme\n\nWords.\n";
    openEditorWindow(GetParam() == DraggedTitle::OnlyPane ? "README.md" : "one.txt", GetParam() == DraggedTitle::OnlyPane ? readme : "one\n");
    const std::shared_ptr<EditorPane> first = pane;
    std::shared_ptr<EditorPane> source = first;
    if (GetParam() != DraggedTitle::OnlyPane) {
        source = model()->panesAndTabs().splitPane(first, GetParam() == DraggedTitle::RightPane ? SplitOrientation::Horizontal : SplitOrientation::Vertical,
                                    false);
        ASSERT_TRUE(source);
        open("README.md", source, readme);
    }
    PaneTitleView *title = nullptr;
    ASSERT_TRUE(runUntil([&] {
        title = GetParam() == DraggedTitle::LowerPane ? stripOf(source) : slotOf(source);
        return title && title->isVisible() && title->toggle()->isVisible() && title->toggle()->modes().size() == 2;
    })) << "the title shows the file and preview segments";
    DiffFileToggleView *toggle = title->toggle();

    // What the drag carries, kept: the window system's drag ends at once
    // offscreen, and the drop below delivers it as the pointer would.
    std::vector<std::unique_ptr<QMimeData>> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &, const QRectF &, Qt::DropActions) {
        auto kept = std::make_unique<QMimeData>();
        for (const QString &format : data.formats()) kept->setData(format, data.data(format));
        started.push_back(std::move(kept));
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const QPoint press = toggle->mapTo(window, QPoint(2 + 27 + 14, toggle->height() / 2));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, press);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(window->windowHandle(), press + QPoint(3 * step, 2 * step));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, press + QPoint(12, 8));
    QApplication::processEvents();
    ASSERT_EQ(started.size(), 1u) << "the preview segment drags out";
    const std::optional<EditorModeDrag> payload = EditorModeDrag::read(*started.front());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->mode, "preview");
    EXPECT_EQ(payload->path, AppModel::canonicalURL(project() + "/README.md"));

    const size_t panes = model()->panes().size();
    EditorColumn *target = content()->detail()->column(first->id);
    ASSERT_TRUE(target);
    WindowDrag pointer{window, nullptr};
    const QPoint middle = target->mapTo(window, QPoint(target->width() / 2, target->height() / 2));
    const QPoint nearRightEdge = target->mapTo(window, QPoint(target->width() - 30, target->height() / 2));
    ASSERT_TRUE(pointer.drag(*started.front(), {middle, nearRightEdge}, true)) << "the pane takes the mode at its right edge";
    std::shared_ptr<EditorPane> made;
    ASSERT_TRUE(runUntil([&] {
        if (model()->panes().size() != panes + 1) return false;
        for (const auto &each : model()->panes())
            if (each != first && each != source) made = each;
        return made != nullptr;
    })) << "a new pane beside the first";
    ASSERT_TRUE(runUntil([&] { return made->activeTab() && made->activeTab()->previewing; })) << "showing the file rendered";
    EXPECT_EQ(made->openedURL(), AppModel::canonicalURL(project() + "/README.md"));
    EXPECT_TRUE(runUntil([&] {
        EditorColumn *shown = content()->detail()->column(made->id);
        auto *preview = shown ? dynamic_cast<MarkdownPreviewView *>(shown->contentView()) : nullptr;
        return preview && preview->isVisible() && preview->page()->prose() &&
               preview->page()->prose()->shownText() == QStringLiteral("readme\nWords.");
    })) << "its pane draws the rendered text";
}

INSTANTIATE_TEST_SUITE_P(Titles, ModeDragWindow,
                         ::testing::Values(DraggedTitle::OnlyPane, DraggedTitle::RightPane, DraggedTitle::LowerPane),
                         (tamb::testing::ByValueName<DraggedTitle>{{
                             {DraggedTitle::OnlyPane, "TheOnlyPane"},
                             {DraggedTitle::RightPane, "ARightPane"},
                             {DraggedTitle::LowerPane, "ALowerPane"},
                         }}));

TEST_F(TitleWindow, DropsOnTitlesLandByTheirRules)
{
    openEditorWindow("one.txt", "one\n");
    const auto left = pane;
    open("two.txt", left);
    const auto right = model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    const auto three = open("three.txt", right);
    PaneTitleView *slot = nullptr;
    ASSERT_TRUE(runUntil([&] { return (slot = slotOf(right)) != nullptr; }));
    const auto dragAt = [&](const QMimeData &data, QPoint at, const std::shared_ptr<EditorPane> &over) {
        TitleDropTarget::Drag drag;
        drag.model = model();
        drag.pane = over;
        drag.data = &data;
        drag.windowPos = at;
        PaneTitleView *title = slotOf(over);
        drag.nameRect = QRect(title->mapTo(window, title->nameRect().topLeft().toPoint()), title->nameRect().size().toSize());
        drag.zoneWidth = title->width();
        drag.zoneHeight = title->height();
        drag.container = content()->detail()->container();
        return drag;
    };
    // The pane's own tab over its own name goes nowhere.
    std::unique_ptr<QMimeData> own = TabTransfer{three->id, right->id, 90}.mimeData();
    const QPoint onName = slot->mapTo(window, slot->nameRect().center().toPoint());
    EXPECT_FALSE(TitleDropTarget::landing(dragAt(*own, onName, right), TabTransfer::fromMimeData(*own)));
    // Away from it, a file lands as a new pane above.
    QMimeData file;
    std::ofstream(project() + "/dropped.txt") << "dropped\n";
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/dropped.txt"))});
    const QPoint middle = slot->mapTo(window, QPoint(slot->width() / 2, 20));
    const auto above = TitleDropTarget::landing(dragAt(file, middle, right), std::nullopt);
    ASSERT_TRUE(above);
    EXPECT_EQ(above->edge, SplitEdge::Top);
    // A payload of another process is refused.
    QMimeData forged;
    forged.setData(TabTransfer::mimeType(), QByteArray::fromStdString("{\"tabID\":\"" + three->id.toString() +
                                                                      "\",\"paneID\":\"" + right->id.toString() +
                                                                      "\",\"width\":9,\"processToken\":\"x\"}"));
    TitleDropTarget target;
    EXPECT_EQ(target.update(dragAt(forged, middle, right)), Qt::IgnoreAction);
    EXPECT_FALSE(target.perform(dragAt(forged, middle, right)));
    // Sixteen panes: no outer edge, and no room to split.
    while (model()->panes().size() < AppModelPanes::kMaxPanes) {
        std::shared_ptr<EditorPane> made;
        for (const auto &candidate : model()->panes())
            if ((made = model()->panesAndTabs().splitPane(candidate, SplitOrientation::Vertical, false))) break;
        if (!made) break;
    }
    ASSERT_EQ(model()->panes().size(), AppModelPanes::kMaxPanes);
    QCoreApplication::processEvents();
    const auto full = TitleDropTarget::landing(dragAt(file, middle, right), std::nullopt);
    EXPECT_FALSE(full) << "no pane can be made";
    // A file dropped on a title where no pane can be made has no landing
    // at all: it opens in the title's pane, which takes the drop.
    TitleDropTarget::Drag edgeDrop = dragAt(file, slot->mapTo(window, QPoint(4, 20)), right);
    edgeDrop.zoneWidth = 0; // only the pane's own top edge is tried
    EXPECT_FALSE(TitleDropTarget::landing(edgeDrop, std::nullopt));
    EXPECT_TRUE(target.perform(edgeDrop)) << "with no landing the file opens in the pane";
}

} // namespace
} // namespace tamb::shell

#include "window/view/root/EditorSplit.h"
#include "window/view/root/SidebarView.h"

namespace tamb::shell {
namespace {

// A double click on the title band, beside the pane's name, maximizes the
// window and another restores it (the desktop's setting asks for that
// here); in full screen, entered from the View menu, it does nothing.
TEST_F(TitleWindow, ADoubleClickOnTheTitleBandMaximizesAndDoesNothingInFullScreen)
{
    openEditorWindow("one.txt", "one\n");
    TitleBandView *band = content()->titleBand();
    ASSERT_TRUE(band && band->isVisible());
    // To what lies there: the pane's title slot, past its name.
    const QPoint beside = band->rect().center();
    const auto doubleClick = [&] {
        QWidget *under = band->childAt(beside) ? band->childAt(beside) : band;
        QTest::mouseDClick(under, Qt::LeftButton, {}, under->mapFrom(band, beside));
    };
    doubleClick();
    ASSERT_TRUE(runUntil([&] { return window->isMaximized(); })) << "the double click maximizes the window";
    doubleClick();
    ASSERT_TRUE(runUntil([&] { return !window->isMaximized(); })) << "and the next one restores it";

    QMenu *view = openMenu("View");
    ASSERT_TRUE(view);
    QAction *full = actionTitled(view, QStringLiteral("Enter Full Screen"));
    ASSERT_TRUE(full && full->isEnabled());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(full).center());
    ASSERT_TRUE(runUntil([&] { return window->isFullScreen(); })) << "the menu's item enters full screen";
    doubleClick();
    EXPECT_FALSE(runUntil([&] { return !window->isFullScreen() || window->isMaximized(); }, std::chrono::seconds(1)))
        << "in full screen the double click leaves the window as it is";
}

TEST_F(TitleWindow, TheSidebarComesWithAFolderCollapsesToTheEditorAndResetsOnADoubleClick)
{
    openEditorWindow("one.txt", "one\n");
    EditorSplit *split = content()->split();
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->hasSidebarItem());
    EXPECT_TRUE(content()->sidebar()->isVisibleTo(split));
    EXPECT_TRUE(content()->titleBand()->sidebarToggle()->isVisibleTo(content()->titleBand()));
    // A double click on the divider puts the sidebar back at 230.
    split->setSizes({300, split->width() - 300});
    QSplitterHandle *divider = split->handle(1);
    QTest::mouseDClick(divider, Qt::LeftButton, {}, QPoint(0, divider->height() / 2));
    EXPECT_EQ(split->sizes().value(0), 230);
    // The keyboard in the sidebar: a collapse hands it to the editor.
    content()->sidebar()->setFocusPolicy(Qt::StrongFocus);
    content()->sidebar()->setFocus();
    ASSERT_TRUE(runUntil([&] { return content()->sidebar()->hasFocus(); }));
    model()->sidebar().toggleSidebar();
    EXPECT_TRUE(split->sidebarCollapsed());
    EXPECT_TRUE(model()->sidebarCollapsed());
    EXPECT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
    // The band's toggle shows it again.
    QTest::mouseClick(content()->titleBand()->sidebarToggle(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !split->sidebarCollapsed(); }));
}

TEST_F(TitleWindow, AWindowWithoutAFolderHasNoSidebar)
{
    QApplication::setQuitOnLastWindowClosed(false);
    delegate.router().enqueueOpen({PendingOpen::File{folder + "/loose.txt"}});
    std::ofstream(folder + "/loose.txt") << "loose\n";
    window = delegate.makeMainWindow();
    window->show();
    ASSERT_TRUE(runUntil([&] { return content() && content()->split(); }));
    EXPECT_FALSE(content()->split()->hasSidebarItem());
    EXPECT_FALSE(content()->sidebar()->isVisibleTo(content()->split()));
    EXPECT_FALSE(content()->titleBand()->sidebarToggle()->isVisibleTo(content()->titleBand()));
}

TEST_F(TitleWindow, AWindowWithoutADocumentGivesTheKeyboardToItsTreeAndToNoTitleButtonUntilShiftTabDoes)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/one.txt") << "one\n";
    delegate.router().enqueueOpen({PendingOpen::Folder{project()}});
    window = delegate.makeMainWindow();
    window->resize(900, 600);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return content() && content()->split() && content()->split()->hasSidebarItem(); }));
    QWidget *toggle = content()->titleBand()->sidebarToggle();
    ASSERT_TRUE(toggle->isVisibleTo(window));
    // Activation focused the first widget Tab reaches, the toggle, which
    // gave it back, and the window gave the keyboard to the file tree:
    // Return and Space reach no button.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(QApplication::focusWidget(), key);
    QApplication::processEvents();
    EXPECT_FALSE(toggle->hasFocus());
    EXPECT_FALSE(model()->sidebarCollapsed());
    // Shift+Tab from the tree brings the keyboard back to the toggle, and
    // Space then works it; it keeps the keyboard when the window comes back
    // after a switch.
    for (int presses = 0; presses < 40 && !toggle->hasFocus(); ++presses) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Backtab, Qt::ShiftModifier);
        QApplication::processEvents();
    }
    ASSERT_TRUE(toggle->hasFocus()) << "Shift+Tab reaches the toggle";
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(toggle, &away);
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(toggle, &back);
    EXPECT_TRUE(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return model()->sidebarCollapsed(); }));
}

TEST_F(TitleWindow, TheFrameIsNotedAfterAMoveButNotAfterItsPlacement)
{
    openEditorWindow("one.txt", "one\n");
    const std::optional<std::string> placed = model()->workspace().windowFrame;
    window->move(window->x() + 37, window->y() + 11);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model()->workspace().windowFrame);
    EXPECT_NE(model()->workspace().windowFrame, placed);
}

} // namespace
} // namespace tamb::shell
