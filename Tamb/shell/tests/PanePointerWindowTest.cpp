// A real window of the application (offscreen) under a pointer: drags
// delivered to the widget under the pointer as enter, moves and a drop, a
// wheel notch through the application's own wheel handling, and right
// clicks through the window system. What they reach: the drop preview
// inside a pane, a refused drop on a pane's edge, the editor's wheel step
// and the band's file menu.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowDrag.h"

#include "editor/model/EditorTab.h"
#include "foundation/panes/TabTransfer.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/chrome/WindowServices.h"
#include "window/view/panes/NewPaneDropPreview.h"
#include "window/view/panes/OuterDropPreviewView.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/root/SidebarView.h"
#include "WordloomTextView/textview/TextView.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

struct PanePointerWindow : EditorWindowFixture {
    PanePointerWindow() : EditorWindowFixture("pane-pointer") {}

    std::shared_ptr<AppModel> model() const { return window->model(); }
    ContentView *content() const { return dynamic_cast<ContentView *>(window->centralWidget()); }
    EditorColumn *columnOf(const std::shared_ptr<EditorPane> &of) const { return content()->detail()->column(of->id); }

    std::shared_ptr<EditorTab> open(const std::string &name, const std::shared_ptr<EditorPane> &target)
    {
        return openInNewTab(name, target);
    }

    // Drags over the window as the window system delivers them.
    WindowDrag pointer{nullptr, nullptr};
    bool drag(const QMimeData &data, const std::vector<QPoint> &points, bool drop)
    {
        pointer.window = window;
        return pointer.drag(data, points, drop);
    }
    void leave() { pointer.leave(); }
    QPoint inWindow(QWidget *view, QPoint at) const { return view->mapTo(window, at); }
    // Waits for the layout pass that puts `right` beside `left`.
    bool sideBySide(const std::shared_ptr<EditorPane> &left, const std::shared_ptr<EditorPane> &right)
    {
        return runUntil([&] {
            EditorColumn *a = columnOf(left), *b = columnOf(right);
            return a && b && b->width() > 100 && a->width() > 100 &&
                   b->mapTo(window, QPoint(0, 0)).x() >= a->mapTo(window, QPoint(a->width(), 0)).x();
        });
    }
};

// A tab dragged over another pane shows where it would land inside that
// pane: the side it would split off at an edge, the pane itself in the
// middle; the preview goes when the drag leaves.
TEST_F(PanePointerWindow, ATabDraggedOverAPaneShowsItsTargetInThatPane)
{
    openEditorWindow("one.txt", "one\n");
    const std::shared_ptr<EditorPane> left = pane;
    open("two.txt", left);
    const std::shared_ptr<EditorPane> right = model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    open("three.txt", right);
    ASSERT_TRUE(sideBySide(left, right));
    EditorColumn *target = columnOf(right);
    ASSERT_TRUE(runUntil([&] { return target->contentView() != nullptr; }));
    const std::shared_ptr<EditorTab> dragged = left->activeTab();
    const std::unique_ptr<QMimeData> data = TabTransfer{dragged->id, left->id, 90}.mimeData();

    // Inside the text's viewport, in the band along the pane's right edge.
    const QPoint nearRightEdge = inWindow(target, QPoint(target->width() - 40, target->height() / 2));
    const QPoint middle = inWindow(target, QPoint(target->width() / 2, target->height() / 2));
    EXPECT_TRUE(drag(*data, {middle, nearRightEdge}, false)) << "the pane takes the tab";
    ASSERT_TRUE(runUntil([&] { return target->dropPreview() && target->dropPreview()->zone(); })) << "the pane shows a target";
    EXPECT_EQ(target->dropPreview()->zone()->edge, SplitEdge::Right) << "at the edge: a split on that side";
    ASSERT_TRUE(target->dropPreview()->preview());
    EXPECT_TRUE(target->dropPreview()->isVisible());
    EXPECT_EQ(target->dropPreview()->geometry(), target->rect()) << "over the whole column";
    EXPECT_FALSE(target->dropPreview()->preview()->displayedZone().edge == std::nullopt);
    EditorColumn *source = columnOf(left);
    EXPECT_FALSE(source->dropPreview() && source->dropPreview()->zone()) << "only the pane under the drag shows one";

    drag(*data, {middle}, false);
    ASSERT_TRUE(runUntil([&] { return target->dropPreview()->zone() && !target->dropPreview()->zone()->edge; }))
        << "in the middle: the pane itself";
    leave();
    ASSERT_TRUE(runUntil([&] { return !target->dropPreview()->zone(); })) << "leaving takes the preview away";
}

// A file dragged over the left edge of an empty pane along the sidebar shows its
// highlight reaching under the sidebar: a strip along the sidebar's
// trailing edge takes the accent at the target's height. Over that pane's
// right edge, or when the drag leaves, the sidebar draws as before.
TEST_F(PanePointerWindow, ADragOverThePaneBesideTheSidebarBleedsUnderTheSidebar)
{
    openEditorWindow("one.txt", "one\n");
    // The one pane, along the sidebar, empty: its split zones take files.
    const std::shared_ptr<EditorPane> left = pane;
    model()->documents().closeTab(left->activeTab());
    ASSERT_TRUE(runUntil([&] { return left->tabs().empty(); }));
    SidebarView *sidebar = content()->sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar->isVisible() && sidebar->width() > 100; }));
    EditorColumn *target = columnOf(left);
    // A file of the folder, dragged in from the file manager.
    auto data = std::make_unique<QMimeData>();
    std::ofstream(project() + "/other.txt") << "other\n";
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/other.txt"))});
    // The sidebar's trailing edge, at the height of the target pane's
    // middle: 3 points in from the edge, and 20 in (outside the strip).
    const int y = sidebar->mapFrom(window, inWindow(target, QPoint(0, target->height() / 2))).y();
    const auto edge = [&] {
        const QImage drawn = sidebar->grab().toImage();
        return std::pair(drawn.pixelColor(drawn.width() - 3, y), drawn.pixelColor(drawn.width() - 20, y));
    };
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    const auto [plainEdge, plainInside] = edge();
    const QColor accent = sidebar->palette().color(QPalette::Highlight);
    // How far the edge moved toward the accent, in the accent's strongest
    // channel against its weakest.
    const auto towardAccent = [&](QColor now) {
        return std::abs((now.blue() - plainEdge.blue()) - (now.red() - plainEdge.red())) * (accent.blue() >= accent.red() ? 1 : -1);
    };

    EXPECT_TRUE(drag(*data, {inWindow(target, QPoint(target->width() / 2, target->height() / 2)), inWindow(target, QPoint(40, target->height() / 2))},
                     false))
        << "the pane takes the file at its left edge";
    ASSERT_TRUE(runUntil([&] { return model()->panesAndTabs().paneDropTarget() && model()->panesAndTabs().paneDropTarget()->zone.edge == SplitEdge::Left; }))
        << "model " << (model()->panesAndTabs().paneDropTarget() ? int(model()->panesAndTabs().paneDropTarget()->zone.edge.value_or(SplitEdge::Bottom)) : -1) << " column "
        << (target->dropPreview() && target->dropPreview()->zone() ? int(target->dropPreview()->zone()->edge.value_or(SplitEdge::Bottom)) : -1)
        << " width " << target->width();
    EXPECT_TRUE(runUntil([&] { return towardAccent(edge().first) >= 2; })) << "the strip takes the accent: " << edge().first.name().toStdString()
                                                                          << " against " << plainEdge.name().toStdString();
    EXPECT_EQ(edge().second, plainInside) << "only along the trailing edge";

    // Over the same pane's right edge: no bleed.
    drag(*data, {inWindow(target, QPoint(target->width() - 40, target->height() / 2))}, false);
    ASSERT_TRUE(runUntil([&] { return model()->panesAndTabs().paneDropTarget() && model()->panesAndTabs().paneDropTarget()->zone.edge == SplitEdge::Right; }));
    EXPECT_TRUE(runUntil([&] { return edge().first == plainEdge; })) << "a right-edge target reaches nowhere under the sidebar";
    leave();
    EXPECT_TRUE(runUntil([&] { return !model()->panesAndTabs().paneDropTarget() && edge().first == plainEdge; }));
}

// A dropped folder has nothing to open in a new pane: the drop on a pane's
// edge is refused, and no pane is made.
TEST_F(PanePointerWindow, AFolderDroppedOnAPanesEdgeIsRefused)
{
    openEditorWindow("one.txt", "one\n");
    // An empty pane beside the editor: its split zones are on.
    const std::shared_ptr<EditorPane> empty = model()->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(empty);
    ASSERT_TRUE(sideBySide(pane, empty));
    EditorColumn *column = columnOf(empty);
    fs::create_directories(project() + "/folder");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/folder"))});
    const size_t panes = model()->panes().size();
    const QPoint leftEdge = inWindow(column, QPoint(10, column->height() / 2));
    EXPECT_FALSE(drag(data, {inWindow(column, QPoint(column->width() / 2, column->height() / 2)), leftEdge}, true))
        << "nothing of the drop could open there";
    QCoreApplication::processEvents();
    EXPECT_EQ(model()->panes().size(), panes) << "no pane was made";

    // A file dropped on the same edge is taken, in a pane of its own.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/one.txt"))});
    EXPECT_TRUE(drag(file, {inWindow(column, QPoint(column->width() / 2, column->height() / 2)), leftEdge}, true));
    EXPECT_TRUE(runUntil([&] { return model()->panes().size() == panes + 1; }));
}

// A notched wheel over the editor scrolls three of its lines, whatever
// the desktop's wheel setting.
TEST_F(PanePointerWindow, AWheelNotchOverTheEditorScrollsThreeLines)
{
    installWheelMonitor();
    std::string text;
    for (int line = 1; line <= 400; ++line) text += "line " + std::to_string(line) + "\n";
    openEditorWindow("long.txt", text);
    wordloom::TextView *view = editor->textView();
    const double line = view->estimatedLineHeight();
    ASSERT_GT(line, 0);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_TRUE(runUntil([&] { return bar->maximum() > 0; }));
    const int before = bar->value();
    // The wheel goes to what lies under the pointer, as the window system
    // delivers it: the text's own surface inside the viewport.
    wheelNotchDown(view->viewport());
    ASSERT_TRUE(runUntil([&] { return bar->value() != before; }));
    EXPECT_NEAR(bar->value() - before, 3 * line, 1.0) << "one notch: three lines of " << line << " points";
}

// A right click on the band of a pane, off the title's name, opens the
// band's menu for the pane's file; on the name, the tab's menu.
TEST_F(PanePointerWindow, ARightClickOnTheBandOpensItsFileMenu)
{
    openEditorWindow("one.txt", "one\n");
    PaneTitleView *slot = nullptr;
    ASSERT_TRUE(runUntil([&] {
        const auto slots = content()->titleBand()->shownSlots();
        slot = slots.empty() ? nullptr : slots.front();
        return slot && slot->width() > 200;
    }));
    const auto openMenu = [&]() -> QMenu * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible()) return menu;
        return nullptr;
    };
    // Far right on the band, away from the name and the controls' row.
    const QPoint band = slot->mapTo(window, QPoint(slot->width() - 60, 6));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, band);
    QMenu *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = openMenu()) != nullptr; })) << "the band's right click opens a menu";
    QStringList titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) titles.push_back(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Rename…"), QStringLiteral("Move…"), QStringLiteral("Move to Trash"),
                                   QStringLiteral("Open in Terminal"), QStringLiteral("Show in File Manager")}));
    menu->close();
    ASSERT_TRUE(runUntil([&] { return openMenu() == nullptr; }));

    // The lower pane's own title strip covers its band too.
    const std::shared_ptr<EditorPane> lower = model()->panesAndTabs().splitPane(pane, SplitOrientation::Vertical, false);
    ASSERT_TRUE(lower);
    open("two.txt", lower);
    PaneTitleView *strip = nullptr;
    ASSERT_TRUE(runUntil([&] { return columnOf(lower) && (strip = columnOf(lower)->titleStrip()) && strip->width() > 200; }));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, strip->mapTo(window, QPoint(strip->width() - 60, 8)));
    ASSERT_TRUE(runUntil([&] { return (menu = openMenu()) != nullptr; })) << "the strip's right click opens the band's menu";
    EXPECT_EQ(menu->objectName().toStdString(), "paneFileMenu");
    // Open in Terminal from the band's menu needs a shell: Move to Trash
    // asks about the pane's own file instead.
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Move to Trash")) action->trigger();
    EXPECT_EQ(model()->trashPrompt(), AppModel::canonicalURL(project() + "/two.txt")) << "the menu acts on the pane's file";
    model()->updatePrompts([](AppModel::Prompts &prompts) { prompts.trash.reset(); });
    if (QMenu *still = openMenu()) still->close();
}

} // namespace
} // namespace tamb::shell
