// The tab bars of a real window (offscreen, with the application's content
// views): clicks, drags in a bar, tabs torn out and dropped on another
// pane's bar, files dropped on a bar, and payloads of another process.

#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "sidebar/SidebarItemDrag.h"
#include "window/tabs/TabBarRules.h"
#include "window/view/chrome/FrameTicker.h"

#include "editor/model/EditorTab.h"
#include "foundation/panes/TabTransfer.h"
#include "foundation/view/CursorArbiter.h"
#include "shell/MenuBarView.h"
#include "window/view/tabs/TabBarView.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct TabBarWindow : EditorWindowFixture {
    TabBarWindow() : EditorWindowFixture("tabbar") {}

    std::shared_ptr<AppModel> model() const { return window->model(); }

    // Opens `name` (made with its name as text) in a new tab of `target`.
    std::shared_ptr<EditorTab> open(const std::string &name, const std::shared_ptr<EditorPane> &target)
    {
        return openInNewTab(name, target);
    }
    // The window with one.txt and two.txt in its pane, split: the new pane
    // on its right, with no file of its own yet.
    std::shared_ptr<EditorPane> paneBesideOneAndTwo()
    {
        openEditorWindow("one.txt", "one\n");
        open("two.txt", pane);
        return model()->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    }
    // The window with one.txt, two.txt and three.txt in its pane: its bar
    // once the three are laid out, its events settled (none if never).
    TabBarView *barOfThree()
    {
        openEditorWindow("one.txt", "one\n");
        open("two.txt", pane);
        open("three.txt", pane);
        TabBarView *bar = nullptr;
        if (!runUntil([&] { return (bar = barOf(pane)) && bar->geometry()->slotFrames().size() == 3; })) return nullptr;
        QCoreApplication::processEvents();
        return bar;
    }
    TabBarView *barOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content ? content->detail()->column(of->id) : nullptr;
        return col ? col->tabBar() : nullptr;
    }
    std::string order(const EditorPane &of) const
    {
        std::string text;
        for (const auto &tab : of.tabs()) text += (text.empty() ? "" : ",") + of.tabTitle(*tab);
        return text;
    }
    QWindow *handle() const { return window->windowHandle(); }
    // A real press of the left button in the middle of `tab` in `bar`;
    // where it pressed, in the bar.
    QPointF pressOn(TabBarView *bar, const std::shared_ptr<EditorTab> &tab) const
    {
        const QPointF start = centre(bar, tab);
        QTest::mousePress(handle(), Qt::LeftButton, {}, inWindow(bar, start));
        return start;
    }
    // A point of a bar in its window, for real pointer events.
    static QPoint inWindow(TabBarView *bar, QPointF at) { return bar->mapTo(bar->window(), at.toPoint()); }
    static QPointF centre(TabBarView *bar, const std::shared_ptr<EditorTab> &tab)
    {
        const std::optional<QRectF> rect = bar->capsuleRect(tab->id);
        EXPECT_TRUE(rect);
        return rect ? rect->center() : QPointF();
    }
    // A second window on `otherFolder`, with shown.txt and also.txt in its
    // pane, so that its bar shows; the bar once it is laid out.
    TabBarView *openSecondWindow(const std::string &otherFolder)
    {
        std::filesystem::create_directories(otherFolder);
        std::ofstream(otherFolder + "/shown.txt") << "shown\n";
        std::ofstream(otherFolder + "/also.txt") << "also\n";
        delegate.router().enqueueOpen({PendingOpen::Folder{otherFolder}});
        second = delegate.makeMainWindow();
        wireWindowModel(second->model(), &defaults);
        second->resize(900, 600);
        second->show();
        const std::shared_ptr<AppModel> there = second->model();
        if (!tamb::testing::runUntil([&] { return there->root() && there->activePane(); })) return nullptr;
        there->openFile(otherFolder + "/shown.txt");
        if (!tamb::testing::runUntil([&] { return there->activePane()->hasDocument(); })) return nullptr;
        AppModel::OpenRequest inNewTab;
        inNewTab.newTab = true;
        there->openFile(otherFolder + "/also.txt", inNewTab);
        if (!tamb::testing::runUntil([&] { return there->activePane()->tabs().size() == 2; })) return nullptr;
        const std::shared_ptr<EditorPane> target = there->activePane();
        TabBarView *bar = nullptr;
        tamb::testing::runUntil([&] {
            auto *content = dynamic_cast<ContentView *>(second->centralWidget());
            EditorColumn *col = content ? content->detail()->column(target->id) : nullptr;
            bar = col ? col->tabBar() : nullptr;
            return bar && bar->isVisible() && bar->width() > 100;
        });
        return bar && bar->isVisible() ? bar : nullptr;
    }
    // A drag callback sequence on `target` as the platform delivers it.
    static bool dragOnto(QWidget *target, const QMimeData &data, QPointF at, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted()) return false;
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    WorkspaceWindow *second = nullptr;
};

TEST_F(TabBarWindow, EveryPaneWithTabsShowsItsBarAndAClickSwitches)
{
    openEditorWindow("one.txt", "one\n");
    const auto first = pane;
    const auto two = open("two.txt", first);
    open("three.txt", first);
    const auto right = model()->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    open("four.txt", right);
    open("five.txt", right);
    ASSERT_TRUE(runUntil([&] { return barOf(first) && barOf(right); }));
    TabBarView *bar = barOf(first);
    ASSERT_TRUE(runUntil([&] { return bar->capsuleRect(two->id).has_value(); }));
    EXPECT_EQ(bar->geometry()->slotFrames().size(), 3u);

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow(bar, centre(bar, two)));
    EXPECT_TRUE(runUntil([&] { return first->activeTabID() == two->id && model()->activePaneID() == first->id; }));
    EXPECT_EQ(first->openedURL(), two->url);
}

// How far the icon slot of a capsule strays from grey: the largest gap
// between a pixel's channels.
int iconColourfulness(const QImage &image, const QRectF &capsule)
{
    int most = 0;
    const QRect slot = QRectF(capsule.x() + 8, capsule.y() + 4, 20, capsule.height() - 8).toRect();
    for (int y = slot.top(); y <= slot.bottom(); ++y)
        for (int x = slot.left(); x <= slot.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max(most, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
        }
    return most;
}

TEST_F(TabBarWindow, AFileTabShowsItsFilesIconInColourAndGreyInABackgroundWindow)
{
    openEditorWindow("notes.txt", "notes\n");
    const auto script = open("tool.py", pane);
    TabBarView *bar = barOf(pane);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(runUntil([&] { return bar->capsuleRect(script->id).has_value(); }));
    const QImage picture = bar->grab().toImage();
    // The Python glyph keeps its own colours in the bar.
    EXPECT_GT(iconColourfulness(picture, *bar->capsuleRect(script->id)), 60);

    TabCapsule::Look look = TabCapsule::lookOf(*model(), *pane, *script);
    ASSERT_EQ(look.filePath, script->url);
    TabCapsule::Scheme scheme;
    scheme.label = Qt::black;
    scheme.background = Qt::white;
    const QRectF rect(0, 0, TabCapsule::naturalWidth(look), TabCapsule::height);
    for (const bool key : {true, false}) {
        scheme.keyWindow = key;
        QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        TabCapsule::paint(painter, rect, look, {}, scheme, Qt::transparent);
        painter.end();
        if (key)
            EXPECT_GT(iconColourfulness(image, rect), 60);
        else
            EXPECT_LE(iconColourfulness(image, rect), 8) << "a background window's icon is grey";
    }
}

// Two panes side by side, each with more tabs than its strip holds: each
// pane's tabs are drawn within its own strip, never across the divider
// over the other's, and each strip shows its active tab.
TEST_F(TabBarWindow, TwoPanesFullOfTabsKeepTheirTabsInTheirOwnStripsAndShowTheirActiveTabs)
{
    openEditorWindow("left-0.txt", "left\n");
    const std::shared_ptr<EditorPane> left = pane;
    for (int index = 1; index < 12; ++index) open("left-" + std::to_string(index) + ".txt", left);
    const std::shared_ptr<EditorPane> right = model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    std::shared_ptr<EditorTab> lastRight;
    for (int index = 0; index < 12; ++index) lastRight = open("right-" + std::to_string(index) + ".txt", right);
    ASSERT_TRUE(lastRight);
    TabBarView *leftBar = nullptr, *rightBar = nullptr;
    ASSERT_TRUE(runUntil([&] {
        leftBar = barOf(left), rightBar = barOf(right);
        return leftBar && rightBar && leftBar->isVisible() && rightBar->isVisible() && leftBar->geometry()->slotFrames().size() == 12 &&
               rightBar->geometry()->slotFrames().size() == 12;
    }));
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto windowRect = [&](QWidget *view) { return QRect(view->mapTo(window, QPoint(0, 0)), view->size()); };
    const QRect leftColumn = windowRect(content->detail()->column(left->id));
    const QRect rightColumn = windowRect(content->detail()->column(right->id));
    ASSERT_LE(leftColumn.right(), rightColumn.left()) << "the panes stand side by side";
    for (const auto &[bar, column, name] : {std::tuple{leftBar, leftColumn, "left"}, std::tuple{rightBar, rightColumn, "right"}}) {
        SCOPED_TRACE(name);
        const QRect strip = windowRect(bar);
        EXPECT_GE(strip.left(), column.left()) << "the strip starts in its pane";
        EXPECT_LE(strip.right(), column.right()) << "the strip ends in its pane";
    }
    // The active tabs, as drawn once their strips settle: inside their
    // strip's visible part; and again once the window is made narrower,
    // which narrows both strips.
    const auto activeShown = [&](TabBarView *bar, const std::shared_ptr<EditorPane> &of) {
        return runUntil([&] {
            const std::optional<QRectF> active = bar->capsuleRect(of->activeTab()->id);
            return active && active->left() >= 0 && active->right() <= bar->width();
        });
    };
    for (const bool narrowed : {false, true}) {
        if (narrowed) {
            // Long after the strips last followed their active tabs (a
            // strip follows for a moment after a tab shows): the window
            // made narrower later, as a user does.
            const double settled = mediaTimeNow();
            ASSERT_TRUE(runUntil([&] { return mediaTimeNow() > settled + TabBarRules::revealWindow + 0.2; }));
            const int before = leftBar->width();
            window->resize(window->width() - 220, window->height());
            ASSERT_TRUE(runUntil([&] { return leftBar->width() < before - 50; })) << "the strips narrowed";
        }
        for (const auto &[bar, of, name] : {std::tuple{leftBar, left, "left"}, std::tuple{rightBar, right, "right"}}) {
            SCOPED_TRACE(std::string(name) + (narrowed ? ", narrowed" : ""));
            EXPECT_TRUE(activeShown(bar, of)) << "the active tab shows in its strip: "
                                              << bar->capsuleRect(of->activeTab()->id).value_or(QRectF()).left() << " to "
                                              << bar->capsuleRect(of->activeTab()->id).value_or(QRectF()).right() << " of " << bar->width();
        }
    }
}

TEST_F(TabBarWindow, ADragWithinTheBarMovesTheTab)
{
    TabBarView *bar = barOfThree();
    ASSERT_TRUE(bar);
    const QPointF start = pressOn(bar, pane->tabs()[0]);
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(handle(), inWindow(bar, start + QPointF(step * 14, 1)));
    EXPECT_TRUE(bar->controller().dragID);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, inWindow(bar, start + QPointF(140, 1)));
    EXPECT_EQ(order(*pane), "two.txt,one.txt,three.txt");
    EXPECT_TRUE(runUntil([&] { return !bar->controller().dragID; })) << "the float settles and goes";
}

TEST_F(TabBarWindow, ATornOutTabThatNoDropTakesGoesBack)
{
    TabBarView *bar = barOfThree();
    ASSERT_TRUE(bar);
    const auto two = pane->tabs()[1];
    const QPointF start = pressOn(bar, two);
    QTest::mouseMove(handle(), inWindow(bar, start + QPointF(0, 5)));
    QTest::mouseMove(handle(), inWindow(bar, start + QPointF(0, 40)));
    EXPECT_EQ(bar->controller().detachedTabID, two->id);
    EXPECT_EQ(bar->controller().crossGapIndex, size_t(1));
    EXPECT_TRUE(TabTransfer::crossPaneDragActive);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, inWindow(bar, start + QPointF(0, 40)));
    // The offscreen drag returns at once; nothing took the tab.
    EXPECT_TRUE(runUntil([&] { return !bar->controller().detachedTabID; }));
    EXPECT_EQ(order(*pane), "one.txt,two.txt,three.txt");
    EXPECT_FALSE(TabTransfer::crossPaneDragActive);
    EXPECT_FALSE(CursorArbiter::shared().waitingForMouseUp());
}

TEST_F(TabBarWindow, AnotherPanesTabLandsInTheGapItsHoverOpened)
{
    const auto right = paneBesideOneAndTwo();
    const auto left = pane;
    const auto three = open("three.txt", right);
    const auto four = open("four.txt", right);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = barOf(left)) && bar->geometry()->slotFrames().size() == 2; }));
    const QPointF between = QPointF(bar->capsuleRect(left->tabs()[1]->id)->left() - 2, 20);
    std::unique_ptr<QMimeData> data = TabTransfer{four->id, right->id, 90}.mimeData();
    QDragEnterEvent enter(between.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(bar->controller().crossGapIndex, size_t(1)) << "the gap opens between the two tabs";
    EXPECT_EQ(bar->controller().crossGapWidth, 90);
    QDropEvent drop(between, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(order(*left), "one.txt,four.txt,two.txt");
    EXPECT_EQ(order(*right), "three.txt");
    EXPECT_EQ(model()->activePaneID(), left->id) << "the moved tab is selected in its new pane";
    EXPECT_EQ(left->activeTabID(), four->id);
    (void)three;
}

// Control held on the keyboard while a tab lands on another pane's bar
// copies it: the dragged tab stays where it was. Without the modifier the
// same drop moves it.
TEST_F(TabBarWindow, ATabDroppedWithControlHeldOnAnotherPanesBarIsCopied)
{
    const auto right = paneBesideOneAndTwo();
    const auto left = pane;
    open("three.txt", right);
    const auto four = open("four.txt", right);
    const auto five = open("five.txt", right);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = barOf(left)) && bar->geometry()->slotFrames().size() == 2; }));
    const QPointF past = QPointF(bar->capsuleRect(left->tabs()[1]->id)->right() + 30, 20);
    QWindow *handle = window->windowHandle();
    QTest::keyPress(handle, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) << "the keyboard holds Control";
    const bool copied = dragOnto(bar, *TabTransfer{four->id, right->id, 90}.mimeData(), past);
    QTest::keyRelease(handle, Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(copied);
    EXPECT_EQ(order(*left), "one.txt,two.txt,four.txt");
    EXPECT_EQ(order(*right), "three.txt,four.txt,five.txt") << "a copy leaves the dragged tab in its pane";

    ASSERT_FALSE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return bar->geometry()->slotFrames().size() == 3; }));
    const QPointF end = QPointF(bar->capsuleRect(left->tabs()[2]->id)->right() + 30, 20);
    EXPECT_TRUE(dragOnto(bar, *TabTransfer{five->id, right->id, 90}.mimeData(), end));
    EXPECT_EQ(order(*left), "one.txt,two.txt,four.txt,five.txt");
    EXPECT_EQ(order(*right), "three.txt,four.txt") << "without a modifier the tab moves";
}

TEST_F(TabBarWindow, FilesDroppedOnABarOpenInItsPane)
{
    const auto right = paneBesideOneAndTwo();
    const auto left = pane;
    open("three.txt", right);
    open("four.txt", right);
    model()->activatePane(left);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = barOf(right)) != nullptr; }));
    std::ofstream(project() + "/dropped.md") << "# dropped\n";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/dropped.md"))});
    EXPECT_TRUE(dragOnto(bar, data, QPointF(bar->width() - 20, 20)));
    EXPECT_TRUE(runUntil([&] {
        const std::shared_ptr<EditorTab> active = right->activeTab();
        return active && right->tabTitle(*active) == "dropped.md";
    })) << order(*right);
    EXPECT_EQ(order(*left), "one.txt,two.txt") << "the active pane is not where a drop on a bar lands";
}

TEST_F(TabBarWindow, PayloadsOfAnotherProcessAreRefused)
{
    openEditorWindow("one.txt", "one\n");
    const auto one = pane->tabs().front();
    open("two.txt", pane);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = barOf(pane)) != nullptr; }));
    // A tab record naming our own tab, but not dragged out of this process.
    QMimeData forged;
    const std::string json = "{\"tabID\":\"" + one->id.toString() + "\",\"paneID\":\"" + pane->id.toString() +
                             "\",\"width\":90,\"processToken\":\"" + Uuid::random().toString() + "\"}";
    forged.setData(TabTransfer::mimeType(), QByteArray::fromStdString(json));
    EXPECT_FALSE(dragOnto(bar, forged, QPointF(bar->width() - 20, 20)));
    EXPECT_FALSE(bar->controller().crossGapIndex);
    // A well-formed chat row, written by another program: refused for its
    // token alone, since the same row of this process is taken.
    QMimeData chat;
    chat.setData("org.tamb.assistant-session", R"({"conversationID":"c-1","title":"Chat","processToken":"other"})");
    EXPECT_FALSE(dragOnto(bar, chat, QPointF(bar->width() - 20, 20)));
    EXPECT_EQ(order(*pane), "one.txt,two.txt");
    QMimeData ours;
    ours.setData("org.tamb.assistant-session",
                 QByteArray::fromStdString(SidebarItemDrag::encode(SidebarItemDrag{AssistantSessionDrag{"c-1", "Chat"}})));
    EXPECT_TRUE(dragOnto(bar, ours, QPointF(bar->width() - 20, 20))) << "a row of this process is taken";
}

TEST_F(TabBarWindow, ATabsContextMenuActs)
{
    openEditorWindow("one.txt", "one\n");
    const auto two = open("two.txt", pane);
    open("three.txt", pane);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = barOf(pane)) && bar->capsuleRect(two->id); }));
    const QPoint at = centre(bar, two).toPoint();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &request);
    QMenu *menu = bar->findChild<QMenu *>();
    ASSERT_TRUE(menu);
    QAction *close = actionTitled(menu, "Close Tab");
    ASSERT_TRUE(close);
    close->trigger();
    menu->close();
    EXPECT_EQ(order(*pane), "one.txt,three.txt");
}

} // namespace
} // namespace tamb::shell

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/WorkspaceContext.h"
#include "shell/WindowChats.h"
#include "window/view/root/PaneHostView.h"

namespace tamb::shell {
namespace {

TEST_F(TabBarWindow, AChatTakesEightOfTenDroppedPictures)
{
    openEditorWindow("one.txt", "one\n");
    // The application's chats, as the window wiring gives every window.
    model()->chats = std::make_shared<WindowChats>(model(), std::make_shared<AssistantHub>(), &defaults);
    const std::shared_ptr<EditorTab> chat = model()->panesAndTabs().newAssistantTab(pane);
    ASSERT_TRUE(chat);
    model()->selectTab(pane, chat);
    PaneHostView *host = nullptr;
    ASSERT_TRUE(runUntil([&] {
        host = dynamic_cast<ContentView *>(window->centralWidget())->detail()->host(pane->id);
        return host && host->onDropImage;
    }));
    QMimeData pictures;
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
        const QString path = QString::fromStdString(project() + "/picture" + std::to_string(i) + ".png");
        QImage image(8 + i, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path, "PNG"));
        urls << QUrl::fromLocalFile(path);
    }
    pictures.setUrls(urls);
    EXPECT_TRUE(dragOnto(host, pictures, QPointF(host->width() / 2, host->height() / 2)));
    ASSERT_TRUE(chat->assistantState) << "the drop gave the chat its state";
    const std::shared_ptr<AssistantState> state = WindowChat::stateOf(chat->assistantState.get());
    ASSERT_TRUE(state) << typeid(*chat->assistantState).name();
    EXPECT_TRUE(runUntil([&] { return state->pendingAttachments() == 0 && !state->attachments().empty(); }));
    EXPECT_EQ(state->attachments().size(), 8u);
}

TEST_F(TabBarWindow, AChatTabDraggedToAnotherWindowMovesThereWiredToThatWindowAndOtherTabsStay)
{
    wireModel = true;
    openEditorWindow("one.txt", "one\n");
    const std::string otherFolder = folder + "/other";
    std::filesystem::create_directories(otherFolder);
    std::ofstream(otherFolder + "/only-here.txt") << "here\n";
    TabBarView *bar = openSecondWindow(otherFolder);
    ASSERT_TRUE(bar) << "the second window's bar shows";
    const std::shared_ptr<AppModel> there = second->model();
    const std::shared_ptr<EditorPane> target = there->activePane();

    const std::shared_ptr<EditorTab> chatTab = model()->panesAndTabs().newAssistantTab(pane);
    ASSERT_TRUE(chatTab && chatTab->assistantState);
    const std::shared_ptr<AssistantState> chat = WindowChat::stateOf(chatTab->assistantState.get());
    ASSERT_TRUE(chat);
    ASSERT_TRUE(chat->links().workspace.lock());
    EXPECT_EQ(chat->links().workspace.lock()->rootFolder(), project());
    EXPECT_FALSE(chat->links().onResolvePath("only-here.txt")) << "not a file of this window's folder";

    // A document tab of the first window is refused there, on the bar and
    // on the pane's body, and stays.
    const std::shared_ptr<EditorTab> document = pane->tabs().front();
    EXPECT_FALSE(dragOnto(bar, *TabTransfer{document->id, pane->id, 90}.mimeData(), QPointF(bar->width() - 20, 15)));
    QWidget *body = bar->parentWidget();
    EXPECT_FALSE(dragOnto(body, *TabTransfer{document->id, pane->id, 90}.mimeData(), QPointF(body->width() / 2, body->height() / 2)));
    EXPECT_TRUE(model()->panesAndTabs().paneContaining(*document));
    EXPECT_FALSE(there->panesAndTabs().paneContaining(*document));

    // The chat tab moves, its live chat along with it.
    EXPECT_TRUE(dragOnto(bar, *TabTransfer{chatTab->id, pane->id, 90}.mimeData(), QPointF(bar->width() - 20, 15)));
    EXPECT_FALSE(model()->panesAndTabs().paneContaining(*chatTab)) << "gone from the first window";
    ASSERT_EQ(there->panesAndTabs().paneContaining(*chatTab), target);
    EXPECT_EQ(target->activeTabID(), chatTab->id);
    EXPECT_EQ(WindowChat::stateOf(chatTab->assistantState.get()), chat) << "the same chat, not a copy";
    ASSERT_TRUE(chat->links().workspace.lock());
    EXPECT_EQ(chat->links().workspace.lock()->rootFolder(), otherFolder) << "it reads its new window's folder";
    EXPECT_TRUE(chat->links().onResolvePath("only-here.txt"));
    chat->links().onOpenFile(otherFolder + "/only-here.txt");
    EXPECT_TRUE(runUntil([&] { return there->activePane()->openedURL() == otherFolder + "/only-here.txt"; }))
        << "its file opens land in the new window";
    EXPECT_NE(model()->activePane()->openedURL(), std::optional<std::string>(otherFolder + "/only-here.txt"));

    // Another chat, dropped on the pane's body there, joins its tabs.
    const std::shared_ptr<EditorTab> another = model()->panesAndTabs().newAssistantTab(pane);
    ASSERT_TRUE(another && another->assistantState);
    PaneHostView *host = dynamic_cast<ContentView *>(second->centralWidget())->detail()->host(there->activePaneID());
    ASSERT_TRUE(host);
    const std::shared_ptr<EditorPane> landing = there->activePane();
    EXPECT_TRUE(dragOnto(host, *TabTransfer{another->id, pane->id, 90}.mimeData(), QPointF(host->width() / 2, host->height() / 2)));
    EXPECT_EQ(there->panesAndTabs().paneContaining(*another), landing);
    EXPECT_FALSE(model()->panesAndTabs().paneContaining(*another));
    const std::shared_ptr<AssistantState> anotherChat = WindowChat::stateOf(another->assistantState.get());
    ASSERT_TRUE(anotherChat && anotherChat->links().workspace.lock());
    EXPECT_EQ(anotherChat->links().workspace.lock()->rootFolder(), otherFolder);
    second->close();
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// The pixels of `area` (window coordinates) of what the window shows that
// hold ink: anything darker than the nearly white canvas.
int inkIn(WorkspaceWindow *window, const QRect &area)
{
    QCoreApplication::processEvents();
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    int ink = 0;
    for (int y = area.top(); y <= area.bottom() && y < shown.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shown.width(); ++x)
            if (shown.pixelColor(x, y).lightness() < 235) ++ink;
    return ink;
}

TEST_F(TabBarWindow, APaneThatLosesItsTabInTheBackgroundRedrawsItsEditor)
{
    openEditorWindow("one.txt", "one\n");
    const auto left = pane;
    std::ofstream(project() + "/long.txt") << "first line\nsecond line\nthird line\nfourth line\nfifth line\n";
    AppModel::OpenRequest request;
    request.newTab = true;
    request.pane = left;
    model()->openFile(project() + "/long.txt", request);
    ASSERT_TRUE(runUntil([&] { return left->tabs().size() == 2 && left->hasDocument(); }));
    const auto two = left->activeTab();
    const auto right = model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    open("three.txt", right);
    ASSERT_TRUE(runUntil([&] { return barOf(left) != nullptr; }));
    model()->selectTab(left, two, true);
    QTest::qWait(300);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *column = content->detail()->column(left->id);
    ASSERT_TRUE(column);
    // Below the first two lines of the pane's text once the tab is gone,
    // where the bar and the moved tab's text were (the text starts below
    // the pane's top band, which the editor reaches up under).
    const auto belowTwoLines = [&] {
        QWidget *editorView = column->contentView();
        const QRect area(editorView->mapTo(window, QPoint(0, 0)), editorView->size());
        const int textTop = editorView->mapTo(column, QPoint(0, 0)).y() < int(column->topInset()) ? int(column->topInset()) : 0;
        return area.adjusted(8, textTop + 48, -16, -16);
    };
    ASSERT_GT(inkIn(window, belowTwoLines()), 0) << "the moved tab's text shows before the move";
    model()->panesAndTabs().moveTabToOtherPane(two);
    ASSERT_TRUE(runUntil([&] { return left->tabs().size() == 1 && model()->activePaneID() == right->id; }));
    QTest::qWait(300);
    EXPECT_LT(column->contentOpacity(), 1.0) << "the pane is in the background";
    EXPECT_EQ(inkIn(window, belowTwoLines()), 0) << "nothing of the moved tab stays behind";
}

// A document tab moved to another pane (Window › Editor Layout › Move Tab to
// Next Editor Pane, a drag onto the other pane's bar, or the pane it was in
// closed under it with Close Editor Pane) takes
// its undo history along: Ctrl+Z in its new pane takes back the key typed
// before the move.
TEST_F(TabBarWindow, AMovedTabKeepsItsUndoHistory)
{
    enum class Move { toThePaneBeside, toANewPane, dragOntoTheOtherBar, closeThePane };
    const struct {
        const char *name;
        Move move;
    } rows[] = {
        {"moved to the pane beside", Move::toThePaneBeside},
        {"moved to a new pane beside the only one", Move::toANewPane},
        {"a drag onto the other pane's bar", Move::dragOntoTheOtherBar},
        {"the pane closed under the tab", Move::closeThePane},
    };
    openEditorWindow("one.txt", "one\n");
    const std::shared_ptr<EditorPane> left = pane;
    const auto editorOf = [&](const std::shared_ptr<EditorPane> &of) -> NativeEditorView * {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content ? content->detail()->column(of->id) : nullptr;
        return col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
    };
    const auto shownText = [&](const std::shared_ptr<EditorPane> &of) {
        NativeEditorView *shown = editorOf(of);
        return shown && shown->textView() ? utf8FromUtf16(shown->textView()->textStorage()->string()) : std::string("-");
    };
    const auto editorHasKeyboard = [&](const std::shared_ptr<EditorPane> &of) {
        NativeEditorView *shown = editorOf(of);
        return shown && shown->textView() && shown->textView()->hasFocus();
    };
    // Window › Editor Layout › `item`, chosen with the pointer; the window
    // is in front again after (the offscreen platform does not give it
    // back its activation when the menu closes, as a desktop does).
    const auto chooseEditorLayout = [&](const QString &item) {
        MenuBarView *menus = window->menuBarView();
        QMenu *top = menus->menuTitled("Window");
        ASSERT_TRUE(top);
        QMenuBar *menuBar = menus->menuBar();
        QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(top->menuAction()).center());
        ASSERT_TRUE(runUntil([&] { return top->isVisible(); }));
        QMenu *layout = menus->menuTitled("Editor Layout");
        ASSERT_TRUE(layout);
        QTest::mouseClick(top, Qt::LeftButton, {}, top->actionGeometry(layout->menuAction()).center());
        ASSERT_TRUE(runUntil([&] { return layout->isVisible(); }));
        QAction *chosen = nullptr;
        for (QAction *action : layout->actions())
            if (action->text().section(QLatin1Char('\t'), 0, 0) == item) chosen = action;
        ASSERT_TRUE(chosen && chosen->isEnabled()) << item.toStdString();
        QTest::mouseClick(layout, Qt::LeftButton, {}, layout->actionGeometry(chosen).center());
        ASSERT_TRUE(runUntil([&] { return !top->isVisible(); }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    };
    int file = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Panes as the row needs them: one, or the tab's pane beside the
        // first one.
        while (model()->panes().size() > 1) model()->panesAndTabs().closePane(model()->panes().back());
        std::shared_ptr<EditorPane> from = left;
        if (row.move != Move::toANewPane) from = model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
        ASSERT_TRUE(from);
        const std::string name = "moved" + std::to_string(++file) + ".txt";
        const std::string text = "moved text\n";
        const auto moved = openInNewTab(name, from, text);
        ASSERT_TRUE(moved);
        ASSERT_TRUE(runUntil([&] { return shownText(from) == text; }));
        // A click in its text gives it the keyboard.
        QWidget *surface = editorOf(from)->textView()->viewport();
        QTest::mouseClick(handle(), Qt::LeftButton, {}, surface->mapTo(window, QPoint(surface->width() / 2, 8)));
        ASSERT_TRUE(runUntil([&] { return editorHasKeyboard(from); }));
        postKey(Qt::Key_End);
        postKey(Qt::Key_X, Qt::NoModifier, "x");
        ASSERT_TRUE(runUntil([&] { return shownText(from) == "moved textx\n"; })) << shownText(from);

        std::shared_ptr<EditorPane> to;
        switch (row.move) {
        case Move::toThePaneBeside:
        case Move::toANewPane:
            ASSERT_NO_FATAL_FAILURE(chooseEditorLayout("Move Tab to Next Editor Pane"));
            ASSERT_TRUE(runUntil([&] { return (to = model()->panesAndTabs().paneContaining(*moved)) && to != from; }));

            break;
        case Move::dragOntoTheOtherBar: {
            TabBarView *bar = nullptr;
            ASSERT_TRUE(runUntil([&] { return (bar = barOf(left)) != nullptr; }));
            ASSERT_TRUE(dragOnto(bar, *TabTransfer{moved->id, from->id, 90}.mimeData(), QPointF(bar->width() - 20, 20)));
            to = left;
            break;
        }
        case Move::closeThePane:
            ASSERT_NO_FATAL_FAILURE(chooseEditorLayout("Close Editor Pane"));
            ASSERT_TRUE(runUntil([&] { return model()->panes().size() == 1; }));
            to = left;
            // The tab comes to the front of the pane it joined with a click.
            TabBarView *bar = nullptr;
            ASSERT_TRUE(runUntil([&] { return (bar = barOf(left)) && bar->capsuleRect(moved->id); }));
            QTest::mouseClick(handle(), Qt::LeftButton, {}, inWindow(bar, centre(bar, moved)));
            break;
        }
        ASSERT_EQ(model()->panesAndTabs().paneContaining(*moved), to);
        ASSERT_TRUE(runUntil([&] { return to->activeTab() == moved && shownText(to) == "moved textx\n" && editorHasKeyboard(to); }))
            << shownText(to);
        postKey(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return shownText(to) == text; })) << "Ctrl+Z after the move: " << shownText(to);
    }
}

} // namespace
} // namespace tamb::shell

#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "foundation/JSONValue.h"
#include "shell/MenuBarView.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtWidgets/QPushButton>

#include <malloc.h>

namespace tamb::shell {
namespace {

// The stand-in agent's lines, as the agent writes them.
std::string agentText(const std::string &text)
{
    return R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":)"
        + JSONValue(text).serialize() + "}]}}}";
}
std::string agentDelta(const std::string &text)
{
    return R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)"
        + JSONValue(text).serialize() + "}}}}";
}
const std::string agentInit = R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})";
const std::string agentStreamStart
    = R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}}})";
const std::string agentDone = R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})";
const std::string agentAsk
    = R"({"send":{"type":"control_request","request_id":"ask-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})";

// The chat screen a pane of `in` shows, once it shows one for `chat`.
AssistantChatView *chatScreenIn(WorkspaceWindow *in, const std::shared_ptr<EditorPane> &of, const std::shared_ptr<AssistantState> &chat)
{
    AssistantChatView *screen = nullptr;
    runUntil([&] {
        auto *content = dynamic_cast<ContentView *>(in->centralWidget());
        EditorColumn *col = content ? content->detail()->column(of->id) : nullptr;
        screen = col ? dynamic_cast<AssistantChatView *>(col->contentView()) : nullptr;
        return screen && screen->state() == chat && screen->isVisible();
    });
    return screen && screen->state() == chat ? screen : nullptr;
}

// While one lives, freed memory is filled with a pattern (glibc's
// M_PERTURB): a view that reads itself after its own event freed it fails
// there and then, instead of reading what the memory still held.
struct FreedMemoryPoisoned {
    FreedMemoryPoisoned() { mallopt(M_PERTURB, 0xa5); }
    ~FreedMemoryPoisoned() { mallopt(M_PERTURB, 0); }
};

// The widget a drag at `at` (window coordinates) reaches, as Qt's window
// finds it: the deepest one there that takes drops.
QWidget *dropTargetAt(QWidget *top, QPoint at)
{
    QWidget *widget = top->childAt(at);
    while (widget && !widget->isWindow() && !widget->acceptDrops()) widget = widget->parentWidget();
    return widget && widget->acceptDrops() ? widget : nullptr;
}

// Whether a row the transcript of `screen` lays out reads `words`.
bool showsWords(AssistantChatView *screen, const std::string &words)
{
    TranscriptView *transcript = screen->transcript();
    if (!transcript || !transcript->isVisible()) return false;
    TranscriptCanvasView *canvas = transcript->canvas();
    for (size_t index = 0; index < canvas->feed().size(); ++index)
        if (const auto text = canvas->rowText(index); text && text->contains(QString::fromStdString(words))) return true;
    return false;
}

// The turn's status strip shows on `screen`'s own layer, over its status
// row: the top of the last row of the transcript, in the screen.
bool stripStandsOverItsRow(AssistantChatView *screen)
{
    TranscriptView *transcript = screen->transcript();
    StatusGlyphLayerView *layer = screen->statusLayer();
    if (!transcript || StatusGlyphLayerView::attachedTo(screen->state().get()) != layer) return false;
    QWidget *stripHost = layer->host(StatusGlyphLayerView::Slot::Strip);
    TranscriptCanvasView *canvas = transcript->canvas();
    if (canvas->feed().empty() || !stripHost->isVisible() || !screen->statusStrip()) return false;
    const auto row = canvas->rowPosition(canvas->feed().back().key);
    return row && std::abs(stripHost->y() - canvas->mapTo(screen, QPointF(0, row->first)).y()) <= 1;
}

// A chat that has had a turn moves to another window as a fresh one does:
// with its turn finished, mid-stream, or waiting on its card, it shows
// there with its rows and its turn's strip over its status row, what is
// still to come of the turn lands there, and the window it left goes on.
// Moved on to another pane of that window, it shows there the same way.
TEST_F(TabBarWindow, AChatTabWithATurnDraggedToAnotherWindowShowsThereWithItsStripAndGoesOn)
{
    struct Case {
        const char *label;
        std::vector<std::string> steps;
        // What the chat shows before the drag, and after it once the turn
        // has gone on.
        std::string before, after;
        bool card = false;
        // Dropped on the text of a document the pane shows, not on its bar.
        bool ontoText = false;
    };
    const std::vector<Case> cases = {
        {"finished", {agentInit, agentText("A finished reply."), agentDone}, "A finished reply.", "A finished reply."},
        {"mid-stream",
         {agentInit, agentStreamStart, agentDelta("Halfway through a reply. "), R"({"hang":true})"},
         "Halfway through",
         "Halfway through",
         false,
         true},
        {"with a card",
         {agentInit, agentStreamStart, agentDelta("Working on it. "), agentAsk, R"({"expect":{"type":"control_response","request_id":"ask-1"}})",
          agentDelta("All done."), agentText("Working on it. All done."), agentDone},
         "Working on it.",
         "All done.",
         true},
    };
    wireModel = true;
    openEditorWindow("one.txt", "one\n");
    const std::string otherFolder = folder + "/other";
    TabBarView *bar = openSecondWindow(otherFolder);
    ASSERT_TRUE(bar) << "the second window's bar shows";
    const std::shared_ptr<AppModel> there = second->model();
    const std::shared_ptr<EditorPane> target = there->activePane();

    // The drop of `tab` from `from` on `onto`'s bar, or on the text of the
    // document it shows, where the pointer lets go.
    const auto drop = [&](WorkspaceWindow *in, const std::shared_ptr<EditorPane> &onto, const std::shared_ptr<EditorTab> &tab,
                          const std::shared_ptr<EditorPane> &from, bool ontoText) {
        auto *content = dynamic_cast<ContentView *>(in->centralWidget());
        EditorColumn *col = content ? content->detail()->column(onto->id) : nullptr;
        if (!col) return false;
        const std::unique_ptr<QMimeData> payload = TabTransfer{tab->id, from->id, 90}.mimeData();
        if (!ontoText) {
            TabBarView *ontoBar = col->tabBar();
            const FreedMemoryPoisoned poisoned;
            return ontoBar && dragOnto(ontoBar, *payload, QPointF(ontoBar->width() - 20, 15));
        }
        const std::shared_ptr<EditorTab> document = onto->tabs().front();
        in->model()->selectTab(onto, document);
        NativeEditorView *shown = nullptr;
        if (!runUntil([&] { return (shown = dynamic_cast<NativeEditorView *>(col->contentView())) && shown->textView() && shown->isVisible(); }))
            return false;
        const QPoint at = shown->textView()->mapTo(in, shown->textView()->rect().center());
        QWidget *target = dropTargetAt(in, at);
        if (!target || !(target == shown->textView() || shown->textView()->isAncestorOf(target))) {
            ADD_FAILURE() << "the document's text takes the drop there";
            return false;
        }
        const FreedMemoryPoisoned poisoned;
        return dragOnto(target, *payload, target->mapFrom(in, at));
    };

    // The chat's screen in `at` of `in` once the screen it left has gone
    // (after the drop), showing `words` with the strip over its status row,
    // and that window's Help › Copy Diagnostics reporting its transcript.
    const auto landsIn = [&](WorkspaceWindow *in, const std::shared_ptr<EditorPane> &at, const std::shared_ptr<AssistantState> &chat,
                             const QPointer<AssistantChatView> &left, const std::string &words) -> AssistantChatView * {
        AssistantChatView *moved = chatScreenIn(in, at, chat);
        if (!moved) {
            ADD_FAILURE() << "the chat shows in its new pane";
            return nullptr;
        }
        EXPECT_TRUE(runUntil([&] { return !left; })) << "the screen it left goes";
        EXPECT_TRUE(runUntil([&] { return showsWords(moved, words) && stripStandsOverItsRow(moved); })) << "its rows and its strip show";
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        EXPECT_TRUE(stripStandsOverItsRow(moved)) << "the strip stays";
        QGuiApplication::clipboard()->clear();
        in->menuBarView()->validateAll();
        QAction *copy = in->menuBarView()->actionFor("copyDiagnostics");
        EXPECT_TRUE(copy && copy->isEnabled());
        if (copy) copy->trigger();
        const QString report = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(report.contains(QStringLiteral("\n\nTranscript: canvas, "))) << report.toStdString();
        return moved;
    };

    std::vector<std::shared_ptr<AssistantState>> chats;
    std::shared_ptr<EditorTab> last;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.label);
        const std::shared_ptr<EditorTab> tab = model()->panesAndTabs().newAssistantTab(pane);
        ASSERT_TRUE(tab && tab->assistantState);
        const std::shared_ptr<AssistantState> chat = WindowChat::stateOf(tab->assistantState.get());
        ASSERT_TRUE(chat);
        chats.push_back(chat);
        last = tab;
        model()->selectTab(pane, tab);
        AssistantChatView *screen = chatScreenIn(window, pane, chat);
        ASSERT_TRUE(screen);
        std::vector<std::string> steps = {R"({"expect":{"type":"user"}})"};
        steps.insert(steps.end(), each.steps.begin(), each.steps.end());
        claude_testing::writeScenario(chat->conversationID, steps);
        chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
        ASSERT_TRUE(runUntil([&] { return showsWords(screen, each.before) && stripStandsOverItsRow(screen); }, std::chrono::seconds(20)))
            << "the turn shows in the first window";
        if (each.card) ASSERT_TRUE(runUntil([&] { return screen->cardBand()->permissionCard() && screen->cardBand()->permissionCard()->isVisible(); }));
        else EXPECT_EQ(chat->isResponding(), std::string(each.label) == "mid-stream");

        const QPointer<AssistantChatView> left = screen;
        ASSERT_TRUE(drop(second, target, tab, pane, each.ontoText));
        ASSERT_EQ(there->panesAndTabs().paneContaining(*tab), target);
        EXPECT_FALSE(model()->panesAndTabs().paneContaining(*tab)) << "gone from the first window";
        AssistantChatView *moved = landsIn(second, target, chat, left, each.before);
        ASSERT_TRUE(moved);
        if (each.card) {
            // The card came along; Allow there lets the turn go on, to its end.
            PermissionCard *card = nullptr;
            ASSERT_TRUE(runUntil([&] {
                card = moved->cardBand()->permissionCard();
                if (!card || !card->allowButton()->isVisible()) return false;
                QWidget *hit = second->childAt(card->allowButton()->mapTo(second, card->allowButton()->rect().center()));
                return hit && (hit == card->allowButton() || card->allowButton()->isAncestorOf(hit));
            })) << "its card shows there";
            QTest::mouseClick(card->allowButton(), Qt::LeftButton);
            EXPECT_TRUE(runUntil([&] { return !chat->isResponding() && showsWords(moved, each.after) && stripStandsOverItsRow(moved); },
                                 std::chrono::seconds(20)))
                << "the rest of the turn lands there";
        }
        // The first window goes on, with the tab it had before.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(order(*pane), "one.txt");
    }

    // On to another pane of the second window, with two files of its own,
    // dropped on the text of one of them.
    const std::shared_ptr<EditorPane> beside = there->panesAndTabs().splitPane(target, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(beside);
    for (const std::string name : {"left.txt", "right.txt"}) {
        std::ofstream(otherFolder + "/" + name) << name << "\n";
        AppModel::OpenRequest request;
        request.newTab = true;
        request.pane = beside;
        there->openFile(otherFolder + "/" + name, request);
    }
    TabBarView *besideBar = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto *content = dynamic_cast<ContentView *>(second->centralWidget());
        EditorColumn *col = content ? content->detail()->column(beside->id) : nullptr;
        besideBar = col ? col->tabBar() : nullptr;
        return beside->tabs().size() == 2 && besideBar && besideBar->isVisible() && besideBar->width() > 100;
    }));
    const QPointer<AssistantChatView> left = chatScreenIn(second, target, chats.back());
    ASSERT_TRUE(left);
    ASSERT_TRUE(drop(second, beside, last, target, true));
    ASSERT_EQ(there->panesAndTabs().paneContaining(*last), beside);
    EXPECT_TRUE(landsIn(second, beside, chats.back(), left, cases.back().after));

    // The agents end with the test; the mid-stream one waits for more.
    for (const auto &chat : chats) {
        endChatSession(*chat);
    }
    second->close();
}

} // namespace
} // namespace tamb::shell
