// The sidebar's Assistant mode in a real window, with the content factories
// the application installs: the chat list's sections and rows, New Chat,
// opening a stored chat, renaming in place, deleting after the question,
// the filter, and the rows as they are painted.

#include "shell/tests/ApplicationKeysFilter.h"
#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/RowMenuFixture.h"

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/ui/chatlist/view/AssistantPaneView.h"
#include "assistant/ui/chatlist/view/AssistantSessionsListView.h"
#include "assistant/ui/chatlist/view/SideChatAnswerView.h"
#include "assistant/ui/chatlist/view/SideChatPanel.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/background/LiveInk.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "git/view/CommitHover.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/ChildSearch.h"
#include "foundation/Clock.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"
#include "foundation/view/LiveInkClock.h"
#include "foundation/DefaultsStore.h"
#include "shell/WindowChats.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "sidebar/SidebarItemDrag.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "window/view/chrome/SidebarCanvasView.h"
#include "sidebar/view/SidebarFilterField.h"
#include "sidebar/view/SidebarPane.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"
#include "look/lists/SidebarStyle.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/SidebarView.h"
#include "window/view/root/WorkspaceAlerts.h"
#include "window/view/tabs/TabBarView.h"

#include <QtCore/QPointer>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct AssistantPaneWindowFixture : EditorWindowFixture {
    AssistantPaneWindowFixture() : EditorWindowFixture("assistant-pane-window") { wireModel = true; }

    AssistantHub &hub() const { return dynamic_cast<WindowChats &>(*window->model()->chats).hub(); }

    // A stored chat with one user message, on disk and in the Recent list.
    void storeChat(const std::string &id, const std::string &text, double age, const std::optional<std::string> &image = std::nullopt)
    {
        PersistedAssistantSession record;
        record.conversationID = id;
        PersistedAssistantMessage message;
        message.role = Role::User;
        message.content = {ContentBlock::text(image ? text + " " + *image : text)};
        record.messages = {message};
        record.title = text;
        hub().transcripts().save(std::make_shared<StoredChat>(record));
        hub().transcripts().flush();
        AssistantSessionSummary entry;
        entry.conversationID = id;
        entry.title = text;
        entry.updated = Date::fromUnix(double(QDateTime::currentSecsSinceEpoch()) - age);
        std::vector<AssistantSessionSummary> history = hub().history();
        history.push_back(entry);
        hub().setHistory(history);
    }

    void showAssistantMode()
    {
        window->model()->activateSidebarMode(SidebarMode::Assistant);
        ASSERT_TRUE(runUntil([&] { return pane() != nullptr; }));
        QApplication::processEvents();
    }
    SidebarView *sidebar() const { return dynamic_cast<ContentView *>(window->centralWidget())->sidebar(); }
    AssistantPaneView *pane() const
    {
        auto *frame = dynamic_cast<SidebarPane *>(sidebar()->modeView());
        return frame ? dynamic_cast<AssistantPaneView *>(frame->content()) : nullptr;
    }
    AssistantSessionsListView *list() const { return pane()->list(); }
    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> texts;
        for (const AssistantSessionRow &row : list()->visibleRows()) texts.push_back(row.isHeader() ? row.id() : row.title);
        return texts;
    }
    // The keyboard is in the chat list, on the list or a row's control.
    bool inList() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == list() || list()->isAncestorOf(focus));
    }
    // A key to what holds the keyboard; a failure when nothing does.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing holds the keyboard";
        QTest::keyClick(focus, key, modifiers);
    }
    // A chat stored as the chat list reads it: its id, its title and its age
    // in seconds.
    struct ListedChat {
        std::string id;
        std::string title;
        double age;
    };
    // The window on notes.txt with `chats` stored and the sidebar in its
    // assistant mode, which lists them under Recent in the order given.
    void showRecentChats(const std::vector<ListedChat> &chats)
    {
        openEditorWindow("notes.txt", "text\n");
        std::vector<std::string> rows{"h:Open", "h:Recent"};
        for (const ListedChat &chat : chats) {
            storeChat(chat.id, chat.title, chat.age);
            rows.push_back(chat.title);
        }
        ASSERT_NO_FATAL_FAILURE(showAssistantMode());
        ASSERT_TRUE(settlesTo(rows));
    }
    bool settlesTo(const std::vector<std::string> &texts)
    {
        return runUntil([&] { return rowTexts() == texts; });
    }
    // Chooses an item of a row's menu, as a click on it would.
    void choose(int row, const QString &item)
    {
        std::unique_ptr<QMenu> menu(list()->menuForRow(row));
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions())
            if (action->text() == item) return action->trigger();
        FAIL() << item.toStdString();
    }
    void click(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(list()->viewport(), button, {}, list()->rowRect(row).center());
    }

    // A window over notes.txt with a chat in a new tab whose turn keeps
    // working (its agent never answers), shown in the Assistant list with
    // its row's title in live ink.
    void startWorkingChat(std::shared_ptr<EditorTab> &tab, std::shared_ptr<AssistantState> &chat)
    {
        openEditorWindow("notes.txt", "text\n");
        const std::shared_ptr<AppModel> &model = window->model();
        tab = model->panesAndTabs().newAssistantTab(model->activePane());
        chat = WindowChat::stateOf(tab->assistantState.get());
        ASSERT_TRUE(chat);
        claude_testing::writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"hang":true})"});
        chat->send("keep working", std::nullopt, std::vector<AssistantAttachment>());
        ASSERT_TRUE(runUntil([&] { return chat->isResponding(); }));
        showAssistantMode();
        ASSERT_TRUE(runUntil([&] {
            const auto rows = list()->visibleRows();
            return rows.size() > 1 && rows[1].ink() == AssistantSessionRow::Ink::Live;
        }));
    }

    // Every moving mark of the window on a stepped clock while the token
    // the call gives lives.
    ManualClock motionClock;
    std::shared_ptr<void> stepMotion()
    {
        MotionTicker::shared().setClock(&motionClock);
        return std::shared_ptr<void>(nullptr, [](void *) { MotionTicker::shared().setClock(nullptr); });
    }
    // One frame of the window's motions and of its live inks.
    static void stepFrame()
    {
        MotionTicker::shared().tickNow();
        LiveInkClock::shared().tickNow();
    }
    // Lets the window's other motions end (the pane title's fade runs on the
    // real clock) while the stepped ones go on.
    void settleMotion()
    {
        QTest::qWait(600);
        for (int settle = 0; settle < 20; ++settle) {
            motionClock.advance(std::chrono::milliseconds(100));
            stepFrame();
            QApplication::processEvents();
        }
    }

    // A Codex account whose stand-in app-server plays `scenario` (one JSON
    // step a line); the stand-in goes beside the claude one, on PATH. The
    // account leaves the store, and its server the pool, with the test.
    struct CodexAccount {
        AssistantAccountStore &store;
        std::vector<AssistantAccount> before;
        ~CodexAccount()
        {
            store.setAccounts(before);
            CodexServerPool::shared().closeAll();
        }
    };
    std::unique_ptr<CodexAccount> addCodexAccount(const std::string &scenario)
    {
        namespace fs = std::filesystem;
        const std::string bin = fs::path(claude_testing::recordsFolder()).parent_path().string() + "/bin";
        EXPECT_TRUE(fs::exists(bin + "/claude")) << bin;
        if (!fs::exists(bin + "/codex")) {
            fs::copy_file(tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", bin + "/codex");
            fs::permissions(bin + "/codex", fs::perms::owner_all, fs::perm_options::replace);
        }
        const std::string home = tamb::testing::makeTemporaryFolder("pane-codex-home");
        std::ofstream(home + "/scenario.ndjson") << scenario;
        AssistantAccountStore &accounts = hub().settings().accounts();
        auto added = std::make_unique<CodexAccount>(CodexAccount{accounts, accounts.accounts()});
        std::vector<AssistantAccount> with = added->before;
        AssistantAccount codex;
        codex.id = "cx-pane";
        codex.configDir = home;
        codex.kindRawValue = "codex";
        with.push_back(codex);
        accounts.setAccounts(with);
        return added;
    }
};

TEST_F(AssistantPaneWindowFixture, TheListShowsOpenBookmarkedAndRecentChatsAndNewChatOpensATab)
{
    openEditorWindow("notes.txt", "text\n");
    storeChat("chat-old", "Older question", 7200);
    storeChat("chat-new", "Newer question", 120);
    storeChat("chat-kept", "Kept question", 86400 * 3);
    hub().setBookmarks({"chat-kept"});
    showAssistantMode();
    EXPECT_TRUE(settlesTo({"h:Open", "h:Bookmarked", "Kept question", "h:Recent", "Newer question", "Older question"}));
    EXPECT_FALSE(pane()->emptyLabel()->isVisible());
    EXPECT_EQ(list()->visibleRows()[4].detail, std::optional<std::string>("2 min."));
    EXPECT_TRUE(runUntil([&] {
        for (const AssistantSessionSummary &entry : hub().history())
            if (entry.opening != entry.title) return false;
        return true;
    })) << "the pane reads the opening lines the stored chats lacked";

    // The Open heading's add button starts a chat in the active pane.
    const std::shared_ptr<AppModel> &model = window->model();
    const size_t tabs = model->activePane()->tabs().size();
    const auto button = list()->addButtonRect(0);
    ASSERT_TRUE(button);
    EXPECT_FALSE(list()->addButtonRect(3)) << "only the Open heading adds";
    // The heading's cell lies inside the row as a chat's does: its 11-point
    // plus ends 3.5 points past the cell, level with the chats' details.
    EXPECT_DOUBLE_EQ(button->center().x() + 5.5, list()->viewport()->width() - 21 + 3.5);
    EXPECT_EQ(list()->toolTipAt(button->center().toPoint()), QString("New Assistant Session"));
    // Under the pointer the button shows a rounded backdrop; away, none.
    const QPoint corner = (button->topLeft() + QPointF(3, 10)).toPoint();
    const QColor bare = list()->viewport()->grab().toImage().pixelColor(corner);
    QTest::mouseMove(list()->viewport(), button->center().toPoint());
    EXPECT_TRUE(runUntil([&] { return list()->hoveredButton() == std::optional<std::string>("h:Open"); }));
    QApplication::processEvents();
    EXPECT_NE(list()->viewport()->grab().toImage().pixelColor(corner), bare) << "the backdrop";
    // Hidden under the pointer, it loses the backdrop: no leave comes then.
    list()->hide();
    EXPECT_FALSE(list()->hoveredButton());
    list()->show();
    QTest::mouseMove(list()->viewport(), button->center().toPoint() + QPoint(1, 0));
    EXPECT_TRUE(runUntil([&] { return list()->hoveredButton() == std::optional<std::string>("h:Open"); }));
    QTest::mouseMove(list()->viewport(), list()->rowRect(3).center());
    EXPECT_TRUE(runUntil([&] { return !list()->hoveredButton(); }));
    EXPECT_EQ(list()->toolTipAt(list()->rowRect(3).center()), QString("Hide Recent"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, button->center().toPoint());
    ASSERT_EQ(model->activePane()->tabs().size(), tabs + 1);
    EXPECT_EQ(model->activePane()->activeTab()->kind, TabKind::Assistant);
    EXPECT_TRUE(settlesTo({"h:Open", "New chat", "h:Bookmarked", "Kept question", "h:Recent", "Newer question", "Older question"}));
    EXPECT_TRUE(list()->visibleRows()[1].active);

    // The selection band behind the active chat, and the rows' text drawn.
    list()->setFocus();
    QApplication::processEvents();
    // The list's report names what a key pressed now acts on.
    EXPECT_EQ(list()->report().string("selected"), list()->visibleRows()[1].id());
    EXPECT_EQ(list()->report().boolean("focused"), true);
    const QImage image = list()->viewport()->grab().toImage();
    const QRect active = list()->rowRect(1);
    const QColor band = image.pixelColor(active.left() + 12, active.top() + 3);
    EXPECT_EQ(band, SidebarStyle::accentFill(list()->palette())) << "the focused band behind the open chat";
    const QRect other = list()->rowRect(5);
    EXPECT_NE(image.pixelColor(other.left() + 12, other.top() + 3), band) << "only the active chat has the band";
    bool inked = false;
    for (int x = other.left() + 20; x < other.left() + 80 && !inked; ++x)
        for (int y = other.top(); y < other.bottom(); ++y)
            if (image.pixelColor(x, y).alpha() > 128) inked = true;
    EXPECT_TRUE(inked) << "the title is drawn on the clear list";
    // The detail stands on the title's baseline: the lowest ink of the
    // title's first letter (no descender) and of the detail lie level.
    ASSERT_TRUE(list()->visibleRows()[5].detail);
    ASSERT_EQ(list()->visibleRows()[5].title.front(), 'N');
    // Each text's ink at half its own strongest (the detail is faint).
    const auto lowestInk = [&](int from, int to) {
        int strongest = 0, lowest = -1;
        for (int x = from; x < to; ++x)
            for (int y = other.top(); y <= other.bottom(); ++y) strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        for (int x = from; x < to; ++x)
            for (int y = other.top(); y <= other.bottom(); ++y)
                if (strongest > 0 && image.pixelColor(x, y).alpha() * 2 > strongest) lowest = std::max(lowest, y);
        return lowest;
    };
    const int titleFoot = lowestInk(other.left() + 19, other.left() + 28);
    EXPECT_GT(titleFoot, 0);
    EXPECT_EQ(lowestInk(other.right() - 60, other.right() - 16), titleFoot);
    EXPECT_EQ(image.pixelColor(other.right() - 4, other.top() + 2).alpha(), 0) << "no band behind an inactive chat";
    // Headings are inked for the window's appearance (the clear list must
    // not read as a dark one): dark text on a light sidebar, light on dark.
    const bool darkWindow = window->palette().color(QPalette::Window).lightnessF() < 0.5;
    const QRect headingRow = list()->rowRect(4);
    bool headingInked = false;
    for (int x = headingRow.left(); x < headingRow.left() + 120 && !headingInked; ++x)
        for (int y = headingRow.top(); y < headingRow.bottom(); ++y) {
            const QColor ink = image.pixelColor(x, y);
            if (ink.alpha() > 60 && (darkWindow ? ink.lightnessF() > 0.5 : ink.lightnessF() < 0.5)) headingInked = true;
        }
    EXPECT_TRUE(headingInked) << "the \"Recent\" heading is legible";
    // The heading's text starts where its chats' titles do, give or take
    // its own leading, and its chevron sits over the details' column.
    const auto firstInk = [&](const QRect &row, int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (image.pixelColor(x, y).alpha() > 60) return x;
        return -1;
    };
    const int headingStart = firstInk(headingRow, 0, 120), titleStart = firstInk(other, 0, 120);
    EXPECT_GE(headingStart, 15) << "not against the list's edge";
    EXPECT_NEAR(headingStart, titleStart, 4);
    // The age is in the tertiary ink, fainter than the heading's chevron.
    const auto lastInk = [&](const QRect &row) {
        for (int x = row.right(); x > row.left(); --x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (image.pixelColor(x, y).alpha() > 24) return x;
        return -1;
    };
    EXPECT_NEAR(lastInk(headingRow), lastInk(other), 6) << "the chevron ends where the age does";
    {
        int strongest = 0;
        const QRect age(other.right() - 40, other.top(), 40, other.height());
        for (int x = age.left(); x <= age.right(); ++x)
            for (int y = age.top(); y <= age.bottom(); ++y) strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        EXPECT_LE(strongest, SidebarStyle::tertiaryLabel(list()->parentWidget()->palette()).alpha() + 2) << "the age in the tertiary ink";
        EXPECT_GT(strongest, 0);
    }

    // Folding Recent hides its chats and is stored.
    click(4);
    EXPECT_TRUE(settlesTo({"h:Open", "New chat", "h:Bookmarked", "Kept question", "h:Recent"}));
    EXPECT_TRUE(defaults.boolean(AssistantPaneView::recentCollapsedKey));
    click(4);
    EXPECT_TRUE(settlesTo({"h:Open", "New chat", "h:Bookmarked", "Kept question", "h:Recent", "Newer question", "Older question"}));

    // The filter narrows the list; nothing matching says so.
    QTest::keyClicks(pane()->filterField()->lineEdit(), "older");
    EXPECT_TRUE(settlesTo({"h:Open", "h:Recent", "Older question"}));
    pane()->filterField()->lineEdit()->clear();
    QTest::keyClicks(pane()->filterField()->lineEdit(), "zzz");
    EXPECT_TRUE(settlesTo({"h:Open"}));
    EXPECT_TRUE(runUntil([&] { return pane()->emptyLabel()->isVisible(); }));
    EXPECT_EQ(pane()->emptyLabel()->text(), "No matching chats");

    // Escape in the list first clears the filter, then hands the keyboard
    // back to the active pane's tab; so does Escape in an empty filter.
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return pane()->filterField()->lineEdit()->text().isEmpty(); }));
    EXPECT_TRUE(settlesTo({"h:Open", "New chat", "h:Bookmarked", "Kept question", "h:Recent", "Newer question", "Older question"}));
    EXPECT_TRUE(list()->hasFocus()) << "the first Escape only clears the filter";
    QTest::keyClick(list(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !list()->hasFocus() && !pane()->isAncestorOf(QApplication::focusWidget()); }));
    pane()->filterField()->lineEdit()->setFocus();
    ASSERT_TRUE(runUntil([&] { return pane()->filterField()->lineEdit()->hasFocus(); }));
    QTest::keyClick(pane()->filterField()->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !pane()->isAncestorOf(QApplication::focusWidget()); }));
}

// The list runs on under the filter at the pane's foot: its rows fade in
// the band along its bottom edge, and scrolled to its end the last one
// clears the filter. With nothing to list there is no filter, the list keeps
// 8 points under its rows, and the label sits in the middle of the pane.
TEST_F(AssistantPaneWindowFixture, TheListRunsUnderTheFilterAndFadesThere)
{
    openEditorWindow("notes.txt", "text\n");
    showAssistantMode();
    ASSERT_TRUE(runUntil([&] { return pane()->emptyLabel()->isVisible(); }));
    EXPECT_EQ(pane()->emptyLabel()->text(), "No sessions");
    EXPECT_FALSE(pane()->filterField()->isVisible());
    EXPECT_EQ(list()->bottomContentInset(), AssistantPaneView::bareInset);
    const QPoint middle = pane()->emptyLabel()->mapTo(pane(), pane()->emptyLabel()->rect().center());
    EXPECT_NEAR(middle.y(), (pane()->height() + AssistantPaneView::topInset) / 2, 2) << "centred below its top padding";
    EXPECT_TRUE(pane()->emptyLabel()->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));

    for (int index = 0; index < 60; ++index) storeChat("chat-" + std::to_string(index), "Question number " + std::to_string(index), 60.0 * (index + 2));
    ASSERT_TRUE(runUntil([&] { return list()->visibleRows().size() == 62u; }));
    QApplication::processEvents();
    EXPECT_FALSE(pane()->emptyLabel()->isVisible());
    ASSERT_TRUE(pane()->filterField()->isVisible());
    EXPECT_EQ(list()->geometry(), pane()->rect()) << "the list fills the pane";
    EXPECT_EQ(pane()->filterField()->geometry().bottom(), pane()->rect().bottom()) << "the filter lies over its foot";
    EXPECT_EQ(list()->bottomContentInset(), AssistantPaneView::footInset);

    // The row nearest the bottom edge is drawn faint; scrolled up clear of
    // the band, the same row is drawn in full.
    QScrollBar *bar = list()->verticalScrollBar();
    const int height = list()->viewport()->height();
    const int rowHeight = AssistantSessionsListView::rowHeight;
    // Scrolled so that a row lies 30 points above the edge, inside the band.
    const int lowest = (height - 30) / rowHeight + 1;
    bar->setValue(lowest * rowHeight - (height - 30));
    QApplication::processEvents();
    ASSERT_EQ(list()->rowRect(lowest).top(), height - 30);
    const auto strongestInk = [&](int row) {
        const QImage image = list()->viewport()->grab().toImage();
        const double ratio = image.devicePixelRatio();
        const QRect rect = list()->rowRect(row);
        int strongest = 0;
        for (int y = std::max(0, rect.top()); y <= std::min(rect.bottom(), height - 1); ++y)
            for (int x = rect.left() + 20; x < rect.left() + 120; ++x) strongest = std::max(strongest, image.pixelColor(int(x * ratio), int(y * ratio)).alpha());
        return strongest;
    };
    const int faint = strongestInk(lowest);
    EXPECT_GT(faint, 0) << "still drawn";
    EXPECT_LE(faint, int(AssistantSessionsListView::footFadeTop * 255) + 2) << "at most 30 % in the band";
    bar->setValue(120);
    QApplication::processEvents();
    ASSERT_LT(list()->rowRect(lowest).bottom(), height - AssistantSessionsListView::footFadeHeight);
    EXPECT_GT(strongestInk(lowest), 200) << "drawn in full above the band";

    // At the end of the list the last row clears the filter.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QRect last = list()->rowRect(int(list()->visibleRows().size()) - 1);
    EXPECT_EQ(last.bottom() + 1, height - AssistantPaneView::footInset);
    EXPECT_LE(list()->viewport()->mapTo(pane(), last.bottomLeft()).y(), pane()->filterField()->geometry().top());
}

TEST_F(AssistantPaneWindowFixture, AClickOpensAStoredChatInATabAndAgainOnlyRevealsIt)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-a", "Where is main", 60}}));
    const std::shared_ptr<AppModel> &model = window->model();

    // The Recent row carries the chat as a sidebar drag that a pane accepts.
    const QMimeData *data = nullptr;
    std::unique_ptr<QMimeData> owned(list()->dragData(2));
    data = owned.get();
    ASSERT_TRUE(data);
    const auto decoded = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
        const QString name = QString::fromLatin1(type.data(), qsizetype(type.size()));
        if (!data->hasFormat(name)) return std::nullopt;
        return data->data(name).toStdString();
    });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<AssistantSessionDrag>(decoded->payload), (AssistantSessionDrag{"chat-a", "Where is main"}));
    const QImage picture = list()->dragPicture(2).toImage();

    // Opened, the chat leaves Recent for its tab.
    click(2);
    ASSERT_TRUE(runUntil([&] { return model->chatTabs().assistantTabShowing("chat-a") != nullptr; }));
    auto tab = model->chatTabs().assistantTabShowing("chat-a");
    EXPECT_EQ(model->activePane()->activeTab(), tab);
    EXPECT_TRUE(settlesTo({"h:Open", "Where is main"})) << ::testing::PrintToString(rowTexts());
    // A click leaves the keyboard in the list, where Return renames.
    for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
    EXPECT_TRUE(list()->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // The right arrow moves the keyboard into the chat, also when it is the
    // tab already on view.
    QTest::keyClick(list(), Qt::Key_Right);
    EXPECT_TRUE(runUntil([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QStringLiteral("composerTextView");
    })) << "the chat's composer has the keyboard";
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus(); }));
    model->selectTab(model->activePane(), model->activePane()->tabs().front());
    const size_t tabs = model->activePane()->tabs().size();
    click(1);
    ASSERT_TRUE(runUntil([&] { return model->activePane()->activeTab() == tab; }));
    EXPECT_EQ(model->activePane()->tabs().size(), tabs) << "the open chat is shown, not opened twice";
    EXPECT_FALSE(list()->dragData(1)) << "an open chat is not dragged";
    // Closed, it heads Recent again.
    model->documents().closeTab(tab);
    EXPECT_TRUE(settlesTo({"h:Open", "h:Recent", "Where is main"})) << ::testing::PrintToString(rowTexts());
    // The drag's picture: the title after the chat-bubbles symbol.
    const double ratio = picture.devicePixelRatio();
    const QColor card = picture.pixelColor(int(4 * ratio), picture.height() / 2);
    int symbolInk = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = int(9 * ratio); x < int(23 * ratio); ++x) {
            const QColor ink = picture.pixelColor(x, y);
            if (std::abs(ink.lightness() - card.lightness()) > 40 && ink.alpha() > 100) ++symbolInk;
        }
    EXPECT_GT(symbolInk, 20) << "the symbol is drawn in its box";
    EXPECT_GT(card.alpha(), 200) << "the card is in the pane's colours, not the clear list's";
}

// A bookmarked stored chat opened from its row moves under Open, as a
// Recent one does, and is back under Bookmarked once its tab closes.
TEST_F(AssistantPaneWindowFixture, ABookmarkedChatOpenedInATabIsListedUnderOpenOnly)
{
    openEditorWindow("notes.txt", "text\n");
    storeChat("chat-kept", "Kept question", 600);
    storeChat("chat-new", "Newer question", 120);
    hub().setBookmarks({"chat-kept"});
    showAssistantMode();
    ASSERT_TRUE(settlesTo({"h:Open", "h:Bookmarked", "Kept question", "h:Recent", "Newer question"}))
        << ::testing::PrintToString(rowTexts());
    const std::shared_ptr<AppModel> &model = window->model();

    click(2);
    ASSERT_TRUE(runUntil([&] { return model->chatTabs().assistantTabShowing("chat-kept") != nullptr; }));
    EXPECT_TRUE(settlesTo({"h:Open", "Kept question", "h:Recent", "Newer question"})) << ::testing::PrintToString(rowTexts());
    EXPECT_TRUE(list()->visibleRows()[1].bookmarked) << "the open row keeps the bookmark";

    model->documents().closeTab(model->chatTabs().assistantTabShowing("chat-kept"));
    EXPECT_TRUE(settlesTo({"h:Open", "h:Bookmarked", "Kept question", "h:Recent", "Newer question"}))
        << ::testing::PrintToString(rowTexts());
}

// A right-click on a chat only marks it under its menu: nothing opens and
// the selection stays. A click that ends on the selected chat opens it
// again, whether or not the list had the keyboard.
TEST_F(AssistantPaneWindowFixture, ARightClickOnlyMarksAChatAndAClickOnTheSelectedChatOpensItAgain)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-a", "Beside the notes", 60}, {"chat-b", "Only marked", 120}}));
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> notes = model->activePane();
    const size_t tabs = notes->tabs().size();

    // Through the window, as the platform delivers it: the press, then the
    // menu request.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, list()->viewport()->mapTo(window, list()->rowRect(3).center()));
    QMenu *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = dynamic_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; })) << "the row's menu shows";
    EXPECT_EQ(list()->menuRowID(), std::optional<std::string>(list()->visibleRows()[3].id())) << "the row is marked";
    EXPECT_EQ(list()->selectedRow(), -1) << "and not selected";
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    EXPECT_FALSE(model->chatTabs().assistantTabShowing("chat-b")) << "nor opened";
    EXPECT_EQ(notes->tabs().size(), tabs);
    menu->close();
    ASSERT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && !list()->menuRowID(); })) << "the mark goes with the menu";

    // A chat in a pane beside the notes' pane: its row is the selected one.
    // A click on it brings its pane forward, with the keyboard in the notes
    // and with another window in front (the click comes before the window's
    // activation does).
    const std::shared_ptr<EditorPane> side = model->panesAndTabs().splitPane(notes, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(side);
    ASSERT_TRUE(model->chatTabs().resumeAssistantSession("chat-a", side, false));
    ASSERT_TRUE(settlesTo({"h:Open", "Beside the notes", "h:Recent", "Only marked"}));
    NativeEditorView *editor = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *column = content->detail()->column(notes->id);
        editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return editor != nullptr;
    }));
    QWidget front;
    front.resize(200, 100);
    for (const bool otherWindow : {false, true}) {
        SCOPED_TRACE(otherWindow ? "another window in front" : "the keyboard in the notes");
        model->activatePane(notes);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus() && list()->selectedRow() == 1; }));
        if (otherWindow) {
            front.show();
            front.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
        }
        ASSERT_FALSE(list()->hasFocus());
        ASSERT_EQ(model->activePane(), notes);
        click(1);
        EXPECT_TRUE(runUntil([&] { return model->activePane() == side; })) << "the click brings the chat's pane forward";
        EXPECT_EQ(side->activeTab(), model->chatTabs().assistantTabShowing("chat-a"));
        front.hide();
    }
}

// A stored chat dragged from the list onto a pane opens there; dropped
// again, the tab that shows it comes forward and no second one opens.
TEST_F(AssistantPaneWindowFixture, AStoredChatDroppedOnAPaneOpensThere)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-dropped", "Dragged along", 60}}));
    const std::shared_ptr<AppModel> &model = window->model();
    const std::unique_ptr<QMimeData> data(list()->dragData(2));
    ASSERT_TRUE(data);
    const auto dropOn = [&](QWidget *target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    ASSERT_TRUE(dropOn(editor->textView()));
    ASSERT_TRUE(runUntil([&] { return model->chatTabs().assistantTabShowing("chat-dropped") != nullptr; }));
    const auto tab = model->chatTabs().assistantTabShowing("chat-dropped");
    EXPECT_EQ(model->activePane()->activeTab(), tab) << "the chat opens in the pane it was dropped on";
    EXPECT_EQ(model->panes().size(), 1u);
    EXPECT_TRUE(settlesTo({"h:Open", "Dragged along"})) << "the chat leaves Recent for its tab";
    // Dropped once more: the tab that shows it comes forward, no second one.
    model->selectTab(model->activePane(), model->activePane()->tabs().front());
    const size_t tabs = model->activePane()->tabs().size();
    ASSERT_TRUE(runUntil([&] { return model->activePane()->activeTab() != tab; }));
    QWidget *shown = nullptr;
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && (shown = editor->textView()) && shown->isVisible();
    }));
    ASSERT_TRUE(dropOn(shown));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->activeTab() == tab; }));
    EXPECT_EQ(model->activePane()->tabs().size(), tabs);
}

TEST_F(AssistantPaneWindowFixture, RenameInPlaceRetitlesStoredAndOpenChats)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-r", "First title", 60}}));

    // The row menu's Rename edits the stored chat's title in place.
    choose(2, "Rename");
    ASSERT_TRUE(list()->isRenaming());
    QLineEdit *field = list()->renameField();
    EXPECT_EQ(field->selectedText(), "First title");
    // The rename field lies where the title's field is (a click on the
    // title counts from that field's left edge), on the row without a
    // background of its own.
    EXPECT_TRUE(list()->onTitleText(2, field->x()));
    EXPECT_FALSE(list()->onTitleText(2, field->x() - 1));
    EXPECT_EQ(field->height(), list()->rowRect(2).height() - 8);
    QApplication::processEvents();
    const QImage editing = list()->viewport()->grab().toImage();
    QImage under(editing.size(), editing.format());
    under.setDevicePixelRatio(editing.devicePixelRatio());
    under.fill(Qt::transparent);
    list()->viewport()->render(&under, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QPoint inField(field->geometry().right() - 3, field->geometry().center().y());
    EXPECT_EQ(editing.pixelColor(inField), under.pixelColor(inField)) << "the row shows through the field";
    QTest::keyClicks(field, "Escape keeps it");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(list()->isRenaming());
    EXPECT_EQ(hub().history().front().title, "First title") << "Escape renames nothing";

    choose(2, "Rename");
    ASSERT_TRUE(list()->isRenaming());
    // A title is kept to 200 characters, counted as the user sees them.
    std::string typed = "  ";
    for (int i = 0; i < 210; ++i) typed += "e\xcc\x81";
    list()->renameField()->setText(QString::fromStdString(typed));
    QTest::keyClick(list()->renameField(), Qt::Key_Return);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "e\xcc\x81";
    EXPECT_EQ(hub().history().front().title, expected);
    hub().transcripts().flush();
    auto stored = hub().loadChat("chat-r");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, expected) << "the transcript carries the new title";
    EXPECT_FALSE(window->model()->chatTabs().assistantTabShowing("chat-r")) << "renaming opens nothing";

    // An open chat is retitled live: Return on the selected chat.
    const std::shared_ptr<AppModel> &model = window->model();
    model->panesAndTabs().newAssistantTab(model->activePane());
    ASSERT_TRUE(runUntil([&] { return list()->visibleRows().size() == 4; }));
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->selectedRow() == 1; }));
    QTest::keyClick(list(), Qt::Key_Return);
    ASSERT_TRUE(list()->isRenaming());
    list()->renameField()->setText(" Plan the release ");
    QTest::keyClick(list()->renameField(), Qt::Key_Return);
    auto chat = WindowChat::stateOf(model->activePane()->activeTab()->assistantState.get());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), "Plan the release");
    EXPECT_TRUE(runUntil([&] { return list()->visibleRows()[1].title == "Plan the release"; }));

    std::unique_ptr<QMenu> menu(list()->menuForRow(1));
    ASSERT_TRUE(menu);
    std::vector<QString> titles;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Close", "Bookmark", "Fork", "Rename", "Delete"}));
    std::unique_ptr<QMenu> storedMenu(list()->menuForRow(3));
    titles.clear();
    for (QAction *action : storedMenu->actions())
        if (!action->isSeparator()) titles.push_back(action->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Open", "Bookmark", "Fork", "Rename", "Delete"}));

    // A click on the selected chat's title text renames it; not the click
    // right after the list took the keyboard, nor one beside the text.
    double now = 1000;
    list()->setClock([&] { return now; });
    pane()->filterField()->lineEdit()->setFocus();
    ASSERT_TRUE(runUntil([&] { return !list()->hasFocus(); }));
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->hasFocus() && list()->selectedRow() == 1; }));
    const QRect chatRow = list()->rowRect(1);
    const QPoint onText(chatRow.left() + 26, chatRow.center().y());
    const QPoint beside(chatRow.right() - 30, chatRow.center().y());
    ASSERT_TRUE(list()->onTitleText(1, onText.x()));
    ASSERT_FALSE(list()->onTitleText(1, beside.x()));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, onText);
    EXPECT_FALSE(list()->isRenaming()) << "too soon after the list took the keyboard";
    now += 0.25;
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, beside);
    EXPECT_FALSE(list()->isRenaming()) << "beside the title text a click opens the chat again";
    // The pointer may move 4 points, measured straight, between the press
    // and the release; further, the click renames nothing.
    for (const auto &[moved, renames] : std::vector<std::pair<QPoint, bool>>{{QPoint(4, 2), false}, {QPoint(3, 2), true}}) {
        QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, onText);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, onText + moved);
        EXPECT_EQ(list()->isRenaming(), renames) << "moved by " << moved.x() << ", " << moved.y();
    }
    ASSERT_TRUE(list()->isRenaming());
    QTest::keyClick(list()->renameField(), Qt::Key_Escape);
    EXPECT_EQ(chat->title(), "Plan the release");
    // The row cuts the long title; its tip holds all of it.
    EXPECT_EQ(list()->visibleRows()[3].title, expected);
    EXPECT_EQ(list()->toolTipAt(list()->rowRect(3).center()), QString::fromStdString(expected));
    list()->setClock([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); });

    // A stored chat reopened in a tab leaves Recent for Open; renamed from
    // its open row, its stored entry takes the new title at once, and
    // closed, it is back under Recent with it.
    ASSERT_TRUE(model->chatTabs().resumeAssistantSession("chat-r", model->activePane(), false));
    ASSERT_TRUE(settlesTo({"h:Open", "Plan the release", expected})) << ::testing::PrintToString(rowTexts());
    list()->beginRename(2);
    ASSERT_TRUE(list()->isRenaming());
    list()->renameField()->setText("Release notes");
    QTest::keyClick(list()->renameField(), Qt::Key_Return);
    EXPECT_TRUE(settlesTo({"h:Open", "Plan the release", "Release notes"}));
    ASSERT_FALSE(hub().history().empty());
    EXPECT_EQ(hub().history().front().title, "Release notes");
    model->documents().closeTab(model->chatTabs().assistantTabShowing("chat-r"));
    EXPECT_TRUE(settlesTo({"h:Open", "Plan the release", "h:Recent", "Release notes"}));
    ASSERT_FALSE(hub().history().empty());
    EXPECT_EQ(hub().history().front().title, "Release notes");
}

// The row menu bookmarks a stored chat (it moves to Bookmarked) and takes
// the bookmark away again; Fork opens a copy in the active pane, after its
// active tab, and the list starts renaming the copy.
TEST_F(AssistantPaneWindowFixture, TheRowMenuBookmarksAndForksAChat)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-marked", "Mark me", 60}, {"chat-source", "Fork me", 120}}));
    const std::shared_ptr<AppModel> &model = window->model();

    choose(2, "Bookmark");
    EXPECT_TRUE(settlesTo({"h:Open", "h:Bookmarked", "Mark me", "h:Recent", "Fork me"}));
    EXPECT_EQ(hub().bookmarks(), (std::set<std::string>{"chat-marked"}));
    EXPECT_EQ(model->workspace().assistantBookmarks, (std::vector<std::string>{"chat-marked"})) << "the window stores it";
    EXPECT_FALSE(list()->visibleRows()[2].showsBookmark) << "a Bookmarked row shows no mark";
    choose(2, "Remove Bookmark");
    EXPECT_TRUE(settlesTo({"h:Open", "h:Recent", "Mark me", "Fork me"}));
    EXPECT_TRUE(hub().bookmarks().empty());

    const size_t tabs = model->activePane()->tabs().size();
    choose(3, "Fork");
    ASSERT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabs + 1; }));
    const auto fork = model->activePane()->activeTab();
    ASSERT_EQ(fork->kind, TabKind::Assistant);
    EXPECT_EQ(model->activePane()->tabs()[1], fork) << "after the active tab";
    auto forked = WindowChat::stateOf(fork->assistantState.get());
    ASSERT_TRUE(forked);
    EXPECT_NE(forked->conversationID, "chat-source");
    EXPECT_FALSE(forked->messages().empty()) << "the copy carries the conversation";
    ASSERT_TRUE(runUntil([&] { return list()->isRenaming(); })) << "the list starts renaming the fork";
    EXPECT_EQ(list()->visibleRowOf(AssistantSessionRow(AssistantSessionRow::OpenTab{fork->id}).id()), list()->selectedRow());
    list()->renameField()->setText("Forked plan");
    QTest::keyClick(list()->renameField(), Qt::Key_Return);
    EXPECT_EQ(forked->title(), "Forked plan");
    EXPECT_TRUE(settlesTo({"h:Open", "Forked plan", "h:Recent", "Mark me", "Fork me"}));
}

// A chat's menu, opened by a right click on its row with the keyboard in
// the list, gives the list the keyboard back as it closes: closed by
// Escape, and closed by a click on its Bookmark.
TEST_F(AssistantPaneWindowFixture, AChatsMenuGivesTheListTheKeyboardBackAsItCloses)
{
    openEditorWindow("notes.txt", "text\n");
    storeChat("chat-marked", "Mark me", 60);
    storeChat("chat-other", "Leave me", 120);
    showAssistantMode();
    ASSERT_TRUE(settlesTo({"h:Open", "h:Recent", "Mark me", "Leave me"}));
    // A click opens "Leave me" in a tab and leaves the keyboard in the list.
    click(3);
    ASSERT_TRUE(settlesTo({"h:Open", "Leave me", "h:Recent", "Mark me"}));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == list(); })) << "the click leaves the keyboard in " << keyboardHolder();

    QMenu *menu = openRowMenu(list(), list()->rowRect(3).center());
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list(); }))
        << "the keyboard is in " << keyboardHolder() << " after Escape";

    menu = openRowMenu(list(), list()->rowRect(3).center());
    ASSERT_TRUE(menu);
    ASSERT_TRUE(clickMenuItem(menu, QStringLiteral("Bookmark")));
    ASSERT_TRUE(settlesTo({"h:Open", "Leave me", "h:Bookmarked", "Mark me"}));
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list(); }))
        << "the keyboard is in " << keyboardHolder() << " after Bookmark";
}

// "/fork" typed in a chat copies it into a new tab after the active one:
// named by its argument, or, without one, with the list renaming the copy.
TEST_F(AssistantPaneWindowFixture, ForkTypedInAChatCopiesItNamedOrToBeNamed)
{
    ASSERT_NO_FATAL_FAILURE(showRecentChats({{"chat-source", "Fork me", 120}}));
    const std::shared_ptr<AppModel> &model = window->model();
    choose(2, "Open");
    std::shared_ptr<AssistantState> source;
    ASSERT_TRUE(runUntil([&] {
        const auto tab = model->activePane()->activeTab();
        source = tab && tab->kind == TabKind::Assistant ? WindowChat::stateOf(tab->assistantState.get()) : nullptr;
        return source && source->conversationID == "chat-source" && !source->messages().empty();
    }));
    const auto sourceTab = model->activePane()->activeTab();
    const size_t tabs = model->activePane()->tabs().size();

    ASSERT_TRUE(source->runSlashCommand("/fork  Plan B "));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabs + 1; })) << "no fork";
    auto named = WindowChat::stateOf(model->activePane()->activeTab()->assistantState.get());
    ASSERT_TRUE(named);
    EXPECT_NE(named->conversationID, "chat-source");
    EXPECT_EQ(named->title(), "Plan B");
    EXPECT_EQ(named->messages().size(), source->messages().size()) << "the copy carries the conversation";
    EXPECT_FALSE(list()->isRenaming()) << "a named fork is not renamed";

    model->selectTab(model->activePane(), sourceTab);
    ASSERT_TRUE(source->runSlashCommand("/fork"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabs + 2; })) << "no fork";
    EXPECT_TRUE(runUntil([&] { return list()->isRenaming(); })) << "the list starts renaming the unnamed fork";
}

TEST_F(AssistantPaneWindowFixture, DeleteAsksFirstAndRemovesOnlyThatChatsTranscriptAndPictures)
{
    openEditorWindow("notes.txt", "text\n");
    AssistantImageStore &images = hub().imageStore();
    const std::string shared = *images.store("shared picture");
    const std::string own = *images.store("own picture");
    storeChat("chat-gone", "Delete me", 60, own + " " + shared);
    storeChat("chat-stays", "Keep me", 120, shared);
    showAssistantMode();
    ASSERT_TRUE(settlesTo({"h:Open", "h:Recent", "Delete me", "Keep me"}));

    const std::shared_ptr<AppModel> &model = window->model();
    WorkspaceAlerts *alerts = dynamic_cast<ContentView *>(window->centralWidget())->alerts();
    choose(2, "Delete");
    ASSERT_TRUE(model->prompts().assistantDelete) << "Delete asks first";
    ASSERT_TRUE(runUntil([&] { return alerts->current().has_value(); }));
    EXPECT_EQ(alerts->current()->title, "Delete \u201cDelete me\u201d?");
    ASSERT_TRUE(alerts->answer("Cancel"));
    EXPECT_FALSE(model->prompts().assistantDelete);
    EXPECT_TRUE(settlesTo({"h:Open", "h:Recent", "Delete me", "Keep me"})) << "Cancel keeps the chat";

    choose(2, "Delete");
    ASSERT_TRUE(runUntil([&] { return alerts->current().has_value(); }));
    ASSERT_TRUE(alerts->answer("Delete"));
    EXPECT_TRUE(settlesTo({"h:Open", "h:Recent", "Keep me"}));
    hub().transcripts().waitUntilIdle();
    EXPECT_FALSE(hub().transcripts().holds("chat-gone"));
    EXPECT_TRUE(hub().transcripts().holds("chat-stays"));
    EXPECT_FALSE(images.read(own)) << "the deleted chat's own picture goes";
    EXPECT_TRUE(images.read(shared)) << "a picture another chat names stays";
    EXPECT_EQ(model->workspace().assistantHistory.size(), 1u) << "the window stores the shorter list";
}

TEST_F(AssistantPaneWindowFixture, DeletingAnOpenChatClosesItsTabFirst)
{
    openEditorWindow("notes.txt", "text\n");
    storeChat("chat-open", "Open and delete", 60);
    showAssistantMode();
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(model->chatTabs().resumeAssistantSession("chat-open", model->activePane(), false));
    ASSERT_TRUE(settlesTo({"h:Open", "Open and delete"}));
    list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return list()->selectedRow() == 1; }));
    QTest::keyClick(list(), Qt::Key_Backspace);
    ASSERT_TRUE(model->prompts().assistantDelete) << "Delete asks";
    model->updatePrompts([](AppModel::Prompts &prompts) { prompts.assistantDelete.reset(); });
    // Ctrl+Delete deletes without asking.
    QTest::keyClick(list(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(model->prompts().assistantDelete);
    EXPECT_FALSE(model->chatTabs().assistantTabShowing("chat-open")) << "the tab closes at once";
    EXPECT_TRUE(settlesTo({"h:Open"}));
    hub().transcripts().waitUntilIdle();
    EXPECT_FALSE(hub().transcripts().holds("chat-open")) << "its transcript goes after the tab";
    EXPECT_TRUE(runUntil([&] { return pane()->emptyLabel()->isVisible(); }));
    EXPECT_EQ(pane()->emptyLabel()->text(), "No sessions");
}

// The chat in front deleted from the chat list, by Ctrl+Backspace or by
// Backspace and the question's Delete, with the keyboard in the list
// (Ctrl+Shift+A, then the arrows onto its row): the tab shown next in its
// pane (another chat, a terminal, the file, its rendered page) comes to the
// front without taking the keyboard, and what is typed next stays in the list: not in the
// other chat's draft, at the terminal's prompt or in the file.
TEST_F(AssistantPaneWindowFixture, DeletingTheChatInFrontFromTheListKeepsTheKeyboardInTheList)
{
    enum class Next { chat, terminal, file, preview };
    const struct {
        const char *name;
        Next next;
        bool asks;
    } rows[] = {
        {"another chat next, Ctrl+Backspace", Next::chat, false},
        {"another chat next, Backspace and Delete", Next::chat, true},
        {"a terminal next, Ctrl+Backspace", Next::terminal, false},
        {"the file next, Backspace and Delete", Next::file, true},
        {"the file's rendered page next, Ctrl+Backspace", Next::preview, false},
    };
    openEditorWindow("notes.md", "text\n");
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> holder = model->activePane();
    const std::shared_ptr<EditorTab> file = holder->activeTab();
    const std::shared_ptr<EditorTab> other = model->panesAndTabs().newAssistantTab(holder);
    std::shared_ptr<AssistantState> otherChat = WindowChat::stateOf(other->assistantState.get());
    ASSERT_TRUE(otherChat);
    const std::shared_ptr<EditorTab> terminal = model->panesAndTabs().addTerminalTab(holder);
    std::shared_ptr<TerminalSession> session = terminalSessionOf(terminal->terminalSession.get());
    ASSERT_TRUE(session);
    struct EndShell {
        std::shared_ptr<TerminalSession> session;
        ~EndShell() { session->terminate(); }
    } endShell{session};
    showAssistantMode();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The tab to come next is shown before the chat to delete, which a
        // new tab puts in front with the keyboard in its composer.
        const std::shared_ptr<EditorTab> next = row.next == Next::chat ? other : row.next == Next::terminal ? terminal : file;
        model->selectTab(holder, next, false);
        // The title's Preview: the pane shows the file rendered, which takes
        // the keyboard.
        if (row.next == Next::preview) ASSERT_TRUE(clickTitleMode(holder, DiffFileToggle::Mode::Preview));
        const std::shared_ptr<EditorTab> doomed = model->panesAndTabs().newAssistantTab(holder);
        ASSERT_TRUE(runUntil([&] {
            EditorColumn *shown = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(holder->id);
            auto *screen = shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
            QWidget *focus = QApplication::focusWidget();
            return holder->activeTab() == doomed && screen && focus && screen->isAncestorOf(focus);
        })) << "the new chat's composer takes the keyboard, not " << keyboardHolder();
        // The chat list by its key (Ctrl+Shift+A), the keyboard into it with
        // a click on its "Open" heading, and the chat's row by the arrows.
        press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return pane() && list()->isVisible() && !list()->visibleRows().empty(); }));
        click(0);
        ASSERT_TRUE(runUntil([&] { return inList(); })) << "a click puts the keyboard in the list, not in " << keyboardHolder();
        int target = -1;
        ASSERT_TRUE(runUntil([&] { return (target = list()->visibleRowOf(AssistantSessionRow(AssistantSessionRow::OpenTab{doomed->id}).id())) >= 0; }))
            << "the list shows the new chat";
        for (int step = 0; step < 10 && list()->selectedRow() != target; ++step)
            press(list()->selectedRow() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list()->selectedRow(), target);
        ASSERT_TRUE(inList()) << "the arrows took the keyboard out of the list, into " << keyboardHolder();

        if (row.asks) {
            press(Qt::Key_Backspace);
            QAbstractButton *yes = nullptr;
            ASSERT_TRUE(runUntil([&] { return (yes = alertButton("Delete")) && yes->isVisible(); })) << "Backspace asks first";
            QTest::mouseClick(yes, Qt::LeftButton);
            ASSERT_TRUE(runUntil([&] { return !shownAlert(); }));
            // The offscreen platform does not give the window its
            // activation back when the question closes, as a desktop does.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        } else {
            press(Qt::Key_Backspace, Qt::ControlModifier);
        }
        ASSERT_TRUE(runUntil([&] { return !model->panesAndTabs().paneContaining(*doomed) && holder->activeTab() == next; }))
            << "the deleted chat's tab closes and the one before it shows";
        EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() != nullptr && !shownAlert(); }));
        // A terminal's and a chat's screens take the keyboard as they show,
        // within a fifth of a second; the user's first key comes later.
        QTest::qWait(600);
        EXPECT_TRUE(inList()) << "the keyboard is in " << keyboardHolder();
        const std::string screen = session->terminal().emulator().lineText(session->terminal().emulator().screenTopRow() +
                                                                           session->terminal().emulator().cursorRow());
        for (const Qt::Key key : {Qt::Key_Z, Qt::Key_Q}) press(key);
        // Long enough for a shell's echo to come back.
        QTest::qWait(500);
        EXPECT_EQ(otherChat->draft(), "") << "the other chat's draft took the keys";
        if (row.next == Next::file || row.next == Next::preview) EXPECT_EQ(holder->text(), "text\n") << "the file took the keys";
        const TerminalEmulator &emulator = session->terminal().emulator();
        EXPECT_EQ(emulator.lineText(emulator.screenTopRow() + emulator.cursorRow()), screen) << "the shell took the keys";
        otherChat->setDraft("");
    }
}


// The same with the chat in front alone in a pane of its own (Ctrl+\ on a
// chat makes a new chat beside it): deleting it from the list removes its
// pane, and the pane left, showing the other chat, does not take the
// keyboard from the list either.
TEST_F(AssistantPaneWindowFixture, DeletingTheChatAloneInItsPaneFromTheListKeepsTheKeyboardInTheList)
{
    openEditorWindow("notes.txt", "text\n");
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> holder = model->activePane();
    const std::shared_ptr<EditorTab> other = model->panesAndTabs().newAssistantTab(holder);
    std::shared_ptr<AssistantState> otherChat = WindowChat::stateOf(other->assistantState.get());
    ASSERT_TRUE(otherChat);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && holder->activeTab() == other; }));
    // Ctrl+\ from the chat: a new chat in a new pane, the one to delete.
    window->menuBarView()->validateAll();
    press(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> added;
    ASSERT_TRUE(runUntil([&] {
        added = model->panes().size() == 2 ? (model->panes()[0] == holder ? model->panes()[1] : model->panes()[0]) : nullptr;
        return added && added->activeTab() && added->activeTab()->kind == TabKind::Assistant;
    })) << "Ctrl+\\ made no pane with a chat";
    const std::shared_ptr<EditorTab> doomed = added->activeTab();
    showAssistantMode();
    ASSERT_TRUE(runUntil([&] { return pane() && list()->isVisible() && !list()->visibleRows().empty(); }));
    click(0);
    ASSERT_TRUE(runUntil([&] { return inList(); })) << "a click puts the keyboard in the list, not in " << keyboardHolder();
    int target = -1;
    ASSERT_TRUE(runUntil([&] { return (target = list()->visibleRowOf(AssistantSessionRow(AssistantSessionRow::OpenTab{doomed->id}).id())) >= 0; }));
    for (int step = 0; step < 10 && list()->selectedRow() != target; ++step)
        press(list()->selectedRow() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(list()->selectedRow(), target);
    press(Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 1 && !model->panesAndTabs().paneContaining(*doomed); })) << "the chat and its pane stayed";
    // A chat's screen takes the keyboard as it shows, within a fifth of a
    // second; the user's first key comes later.
    QTest::qWait(600);
    EXPECT_TRUE(inList()) << "the keyboard is in " << keyboardHolder();
    for (const Qt::Key key : {Qt::Key_Z, Qt::Key_Q}) press(key);
    EXPECT_EQ(otherChat->draft(), "") << "the other chat's draft took the keys";
}

// The conversations the `codex` agent keeps for the workspace folder join
// the Recent section (not one a stored chat already stands for), and a
// click opens one in a chat tab, the row reading "Opening…" meanwhile.
TEST_F(AssistantPaneWindowFixture, CodexConversationsOfTheFolderJoinRecentAndOneOpensInATab)
{
    const long long now = QDateTime::currentSecsSinceEpoch();
    std::ostringstream scenario;
    scenario << R"({"answer":{"method":"thread/list","result":{"data":[)"
             << R"({"id":"T1","name":"Port the lexer","updatedAt":)" << now - 120 << "},"
             << R"({"id":"T2","preview":"\n\nFix the build\nmore","updatedAt":)" << now - 7200 << "},"
             << R"({"id":"T3","name":"Already stored","updatedAt":)" << now - 60 << "}]}}}\n";
    scenario << R"({"answer":{"method":"thread/read","result":{"thread":{"id":"T1","name":"Port the lexer","turns":[{"id":"u1","items":[{"type":"agentMessage","id":"a","text":"The lexer is ported."}]}]}}}})"
             << "\n";
    openEditorWindow("notes.txt", "text\n");
    {
        // A stored chat that continues Codex's conversation T3.
        PersistedAssistantSession record;
        record.conversationID = "11111111-1111-4111-8111-111111111111";
        record.backendSessionID = "T3";
        record.providerKind = "codex";
        PersistedAssistantMessage message;
        message.role = Role::User;
        message.content = {ContentBlock::text("Stored chat")};
        record.messages = {message};
        record.title = "Stored chat";
        hub().transcripts().save(std::make_shared<StoredChat>(record));
        hub().transcripts().flush();
        AssistantSessionSummary entry;
        entry.conversationID = record.conversationID;
        entry.title = "Stored chat";
        entry.backendSessionID = "T3";
        entry.updated = Date::fromUnix(double(QDateTime::currentSecsSinceEpoch()) - 600);
        hub().setHistory({entry});
    }
    const auto account = addCodexAccount(scenario.str());
    showAssistantMode();
    ASSERT_TRUE(runUntil([&] { return rowTexts().size() == 5; }, std::chrono::seconds(20))) << ::testing::PrintToString(rowTexts());
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"h:Open", "h:Recent", "Port the lexer", "Stored chat", "Fix the build"}))
        << "newest first; the conversation a stored chat stands for is left out";
    const std::vector<AssistantSessionRow> rows = list()->visibleRows();
    ASSERT_TRUE(rows[2].codex());
    EXPECT_EQ(rows[2].id(), "c:cx-pane:T1");
    ASSERT_TRUE(rows[2].detail);
    EXPECT_TRUE(rows[2].detail->starts_with("Codex \u00b7 ")) << *rows[2].detail;
    EXPECT_FALSE(rows[2].forkable);
    EXPECT_EQ(pane()->codexConversations().size(), 3u);

    // The filter reaches a conversation by its preview too.
    hub().setSessionFilter("more");
    ASSERT_TRUE(settlesTo({"h:Open", "h:Recent", "Fix the build"})) << ::testing::PrintToString(rowTexts());
    hub().setSessionFilter("");
    ASSERT_TRUE(settlesTo({"h:Open", "h:Recent", "Port the lexer", "Stored chat", "Fix the build"}));

    // A click opens it: "Opening…", then its chat in a tab of the active
    // pane, and the row leaves Recent for the open chat's.
    const std::shared_ptr<AppModel> &model = window->model();
    const size_t tabsBefore = model->activePane()->tabs().size();
    click(2);
    const bool sawOpening = runUntil([&] {
        const auto now = list()->visibleRows();
        return (now.size() > 2 && now[2].detail == std::optional<std::string>("Opening\u2026")) ||
               model->activePane()->tabs().size() > tabsBefore;
    });
    EXPECT_TRUE(sawOpening);
    ASSERT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabsBefore + 1; }, std::chrono::seconds(20)));
    auto opened = WindowChat::stateOf(model->activePane()->activeTab()->assistantState.get());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->backendSession().backendSessionID, std::optional<std::string>("T1"));
    EXPECT_TRUE(settlesTo({"h:Open", "Port the lexer", "h:Recent", "Stored chat", "Fix the build"}))
        << ::testing::PrintToString(rowTexts());
}


// A working chat's title runs through the live hues and keeps moving while
// the turn runs; selected, it shimmers white; a chat that needs the user is
// inked in the attention gradient; once nothing works, nothing animates.
TEST_F(AssistantPaneWindowFixture, AWorkingChatsTitleIsInkedAndMovesUntilItsTurnEnds)
{
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<AssistantState> chat;
    ASSERT_NO_FATAL_FAILURE(startWorkingChat(tab, chat));
    EXPECT_TRUE(list()->animatingInk());

    // Unselected (the list without the keyboard), the letters take several
    // hues, and a later moment draws them otherwise.
    double now = 1000;
    list()->setClock([&] { return now; });
    list()->clearFocus();
    QApplication::processEvents();
    const auto titleInk = [&] {
        const QImage image = list()->viewport()->grab().toImage();
        const QRect row = list()->rowRect(1);
        std::vector<QColor> inked;
        for (int x = row.left() + 20; x < row.left() + 120; ++x)
            for (int y = row.top(); y < row.bottom(); ++y)
                if (image.pixelColor(x, y).alpha() > 220) inked.push_back(image.pixelColor(x, y));
        return inked;
    };
    const std::vector<QColor> first = titleInk();
    ASSERT_FALSE(first.empty());
    int lowestHue = 360, highestHue = -1;
    for (const QColor &colour : first)
        if (colour.hsvSaturation() > 80) {
            lowestHue = std::min(lowestHue, colour.hsvHue());
            highestHue = std::max(highestHue, colour.hsvHue());
        }
    EXPECT_GT(highestHue - lowestHue, 20) << "a gradient through the letters, not one flat colour";
    now += 5;
    EXPECT_NE(titleInk(), first) << "the ink moves on";

    // The brushes themselves: the shimmer sweeps every 2.8 s in step; the
    // attention ink is a gradient of its own; a plain chat is flat.
    AssistantSessionRow live = list()->visibleRows()[1];
    const QRectF box(20, 0, 100, 24);
    const auto shimmer = AssistantSessionsListView::titleBrush(live, true, box, {20, 12}, 10.0, false, Qt::black);
    ASSERT_TRUE(shimmer && shimmer->gradient());
    const QGradientStops stops = shimmer->gradient()->stops();
    EXPECT_EQ(stops.size(), 11);
    double brightest = 0, dimmest = 1;
    for (const auto &stop : stops) {
        brightest = std::max(brightest, double(stop.second.alphaF()));
        dimmest = std::min(dimmest, double(stop.second.alphaF()));
    }
    EXPECT_DOUBLE_EQ(brightest, 1.0);
    EXPECT_NEAR(dimmest, 0.75, 0.01);
    const auto startOf = [&](double at) {
        return static_cast<const QLinearGradient *>(AssistantSessionsListView::titleBrush(live, true, box, {20, 12}, at, false, Qt::black)->gradient())
            ->start();
    };
    EXPECT_NEAR(startOf(10.0).x(), startOf(12.8).x(), 1e-6) << "one sweep every 2.8 s";
    EXPECT_NE(startOf(10.0).x(), startOf(11.4).x());
    AssistantSessionRow plain = live;
    plain.shimmering = false;
    EXPECT_FALSE(AssistantSessionsListView::titleBrush(plain, false, box, {20, 12}, 10.0, false, Qt::black));
    EXPECT_FALSE(AssistantSessionsListView::titleBrush(plain, true, box, {20, 12}, 10.0, false, Qt::black));
    AssistantSessionRow waiting = plain;
    waiting.tint = AssistantStateTint::Attention;
    const auto attention = AssistantSessionsListView::titleBrush(waiting, false, box, {20, 12}, 10.0, false, Qt::black);
    ASSERT_TRUE(attention && attention->gradient());
    EXPECT_EQ(attention->gradient()->stops().size(), 2);
    EXPECT_EQ(attention->gradient()->stops().front().second, QColor::fromRgbF(0xCF / 255.0 * 0.95, 0x8A / 255.0 * 0.95, 0))
        << "the amber lead, a touch towards the black label";
    EXPECT_EQ(AssistantSessionsListView::inkSeed(tab->id), LiveInk::seed(tab->id));
    // The live ink is the label painter's, not a brush of the list's own:
    // the title's letters carry the very colours that painter gives the
    // title at the chat's seed plus its place in the window.
    EXPECT_FALSE(AssistantSessionsListView::titleBrush(live, false, box, {20, 12}, 10.0, false, Qt::black));
    const double seed = LiveInk::seed(tab->id);
    {
        const QImage drawn = list()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRectF titleBox = list()->columnsOf(live, QRectF(list()->rowRect(1))).title;
        const QFontMetricsF metrics(list()->titleFont());
        const QString shown = metrics.elidedText(QString::fromStdString(AssistantSessionsListView::cutTitle(live.title)), Qt::ElideRight,
                                                 titleBox.width());
        const double width = std::min(titleBox.width(), metrics.horizontalAdvance(shown));
        const QPointF inWindow = list()->viewport()->mapTo(list()->window(), QPointF(titleBox.left(), titleBox.center().y()).toPoint());
        QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(drawn.devicePixelRatio());
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setFont(list()->titleFont());
            paintLiveInkText(painter, QRectF(titleBox.left(), titleBox.top(), width, metrics.height()), shown,
                             AssistantSessionsListView::inkPhase(seed, inWindow), false, 1, false, now);
        }
        expected = expected.convertToFormat(QImage::Format_ARGB32);
        int letters = 0, matching = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QColor want = expected.pixelColor(x, y);
                if (want.alpha() < 250) continue;
                ++letters;
                const QColor got = drawn.pixelColor(x, y);
                if (std::abs(got.red() - want.red()) <= 6 && std::abs(got.green() - want.green()) <= 6 && std::abs(got.blue() - want.blue()) <= 6)
                    ++matching;
            }
        ASSERT_GT(letters, 20);
        EXPECT_GT(matching, letters * 9 / 10) << matching << " of " << letters << " letter pixels in the painter's colours";
    }
    // A row 42 points lower runs a tenth of a period later.
    EXPECT_NEAR(AssistantSessionsListView::inkPhase(seed, {20, 54}) - AssistantSessionsListView::inkPhase(seed, {20, 12}), 0.1, 1e-12);
    const auto inkedTitle = [&](double phase, double at) {
        QImage image(120, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(list()->titleFont());
        paintLiveInkText(painter, QRectF(2, 0, 116, 24), QStringLiteral("Working chat"), phase, false, 1, false, at);
        return image;
    };
    const double upper = AssistantSessionsListView::inkPhase(seed, {20, 12});
    const auto difference = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                 std::abs(qAlpha(p) - qAlpha(q))});
            }
        return most;
    };
    EXPECT_LE(difference(inkedTitle(upper + 0.1, 10.0), inkedTitle(upper, 10.0 + 0.1 * LiveInk::period)), 1);
    EXPECT_GT(difference(inkedTitle(upper + 0.1, 10.0), inkedTitle(upper, 10.0)), 8);

    // The turn ends: nothing animates any more. The list runs on the real
    // clock again, so that the fades the end starts can finish.
    list()->setClock([] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); });
    // Dropping the agent's session ends the turn it holds; wait until it
    // holds it (the chat gathers the editor's context first, which a busy
    // machine may still be doing).
    ASSERT_TRUE(runUntil([&] {
        auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
        return session && session->hasTurnInFlight();
    }));
    if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    EXPECT_TRUE(runUntil([&] { return !list()->animatingInk(); }));
}


// A frame of a working chat's ink repaints its title in the list and its
// tab's glyph alone, about 30 times a second. The list draws its rows
// through the window's own style, with no style sheet working through
// each of those frames; its clear ground shows the window's background;
// the widgets between the window and the sidebar or the pane take no part
// in a frame; and after each frame the window holds what a fresh paint
// draws.
TEST_F(AssistantPaneWindowFixture, AFrameOfAWorkingTitleDrawsThroughTheWindowsStyleAsAFreshPaintDoes)
{
    const std::shared_ptr<void> stepped = stepMotion();
    ManualClock &clock = motionClock;
    const auto step = stepFrame;
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<AssistantState> chat;
    ASSERT_NO_FATAL_FAILURE(startWorkingChat(tab, chat));
    QApplication::processEvents();
    ASSERT_TRUE(list()->animatingInk());
    EXPECT_EQ(list()->style(), window->style()) << "the window's style, not one a style sheet puts between";
    EXPECT_EQ(list()->viewport()->style(), window->style());

    // The list's bare ground, well below its rows, is the sidebar's card:
    // the editor background at 40 % over the desktop's window colour.
    const QRect row = list()->rowRect(1);
    const QPoint bare = list()->viewport()->mapTo(window, QPoint(row.left() + 12, row.top() + 6 * row.height()));
    ASSERT_LT(bare.y(), window->height());
    {
        const QColor shown = window->grab().toImage().pixelColor(bare);
        const QColor card = EditorPalette::mix(EditorPalette::background(isDarkScheme(*window)), QApplication::palette().color(QPalette::Window),
                                               SidebarCanvasView::tintOpacity);
        EXPECT_TRUE(std::abs(shown.red() - card.red()) <= 2 && std::abs(shown.green() - card.green()) <= 2 &&
                    std::abs(shown.blue() - card.blue()) <= 2)
            << shown.name().toStdString() << " where the card is " << card.name().toStdString();
    }

    // Frames of the title's ink, each at a later moment of the sweep, once
    // the window's other motions have ended: the window shows each as a
    // fresh paint draws it.
    settleMotion();
    const auto shownAsFresh = [this] { return testing::shownAsFresh(*window); };
    ASSERT_TRUE(shownAsFresh());
    // The sidebar (on its card's opaque frame) and the chat's pane (on the
    // window's background) paint their ground: the widgets between them
    // and the window take no part in a frame.
    testing::PaintedArea paints;
    std::set<QWidget *> between;
    const auto above = [&](QWidget *from, const auto &ground) {
        QWidget *widget = from;
        while (widget && !ground(widget)) widget = widget->parentWidget();
        ASSERT_TRUE(widget);
        for (widget = widget->parentWidget(); widget; widget = widget->parentWidget()) between.insert(widget);
    };
    above(list()->viewport(), [](QWidget *widget) { return dynamic_cast<SidebarPane *>(widget) != nullptr; });
    TabBarView *bar = nullptr;
    for (TabBarView *shown : window->findChildren<TabBarView *>())
        if (shown->isVisible() && dynamic_cast<EditorColumn *>(shown->parentWidget())) bar = shown;
    ASSERT_TRUE(bar) << "the chat's pane shows its tabs";
    above(bar, [](QWidget *widget) { return dynamic_cast<EditorColumn *>(widget) != nullptr; });
    ASSERT_GE(between.size(), 6u);
    for (QWidget *widget : between) widget->installEventFilter(&paints);
    for (QWidget *widget : {list()->viewport(), static_cast<QWidget *>(bar)}) widget->installEventFilter(&paints);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const QImage before = window->grab().toImage();
        paints.reset();
        clock.advance(std::chrono::milliseconds(700));
        step();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        EXPECT_GT(paints.of(list()->viewport()), 0) << "the title's frame";
        EXPECT_GT(paints.of(bar), 0) << "the tab's glyph's frame";
        for (QWidget *widget : between) EXPECT_EQ(paints.of(widget), 0) << widget->metaObject()->className() << " took part in the frame";
        EXPECT_TRUE(shownAsFresh());
        EXPECT_NE(window->grab().toImage(), before) << "the ink moved";
    }
    for (QWidget *widget : between) widget->removeEventFilter(&paints);
    for (QWidget *widget : {list()->viewport(), static_cast<QWidget *>(bar)}) widget->removeEventFilter(&paints);
    EXPECT_FALSE(LiveInkClock::shared().pendingRects(list()->viewport()).empty()) << "the title goes on moving";
}

// A frame of the selected working chat's title draws over the flat middle
// of its row's band: the band's rounded ends are drawn only by a repaint
// that reaches them, the list (which has no frame) draws nothing of its own
// under the row, and after each the window shows what a fresh paint does.
TEST_F(AssistantPaneWindowFixture, AFrameOfTheSelectedWorkingTitleRedrawsOnlyTheBandUnderItAsAFreshPaintShowsIt)
{
    const std::shared_ptr<void> stepped = stepMotion();
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<AssistantState> chat;
    ASSERT_NO_FATAL_FAILURE(startWorkingChat(tab, chat));
    ASSERT_TRUE(runUntil([&] { return list()->selectionModel()->isRowSelected(1, QModelIndex()); })) << "the chat's row is selected";
    // Without the keyboard the band is the plain grey one and the title
    // keeps its moving ink.
    list()->clearFocus();
    QApplication::processEvents();
    settleMotion();
    ASSERT_TRUE(testing::shownAsFresh(*window));

    // The list's own frame as its style draws it.
    struct FrameDraws : QProxyStyle {
        const QWidget *list = nullptr;
        mutable int count = 0;
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
        {
            if (widget == list && (element == CE_ShapedFrame)) ++count;
            QProxyStyle::drawControl(element, option, painter, widget);
        }
    };
    auto *frames = new FrameDraws;
    frames->list = list();
    frames->setParent(list());
    list()->setStyle(frames);
    QApplication::processEvents();

    const QRect row = list()->rowRect(1);
    const QPoint bandInWindow = list()->viewport()->mapTo(window, QPoint(row.left() + 12, row.top() + 3));
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const QImage before = window->grab().toImage();
        const int rounded = list()->roundedBandDraws();
        frames->count = 0;
        motionClock.advance(std::chrono::milliseconds(700));
        stepFrame();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        EXPECT_EQ(list()->roundedBandDraws(), rounded) << "the frame lies within the band's flat middle";
        EXPECT_EQ(frames->count, 0) << "the list drew its (absent) frame under the row";
        EXPECT_TRUE(testing::shownAsFresh(*window));
        EXPECT_NE(window->grab().toImage(), before) << "the ink moved";
    }
    // The band stands under the title, darker than the list's bare ground.
    const QImage shown = window->grab().toImage();
    EXPECT_LT(shown.pixelColor(bandInWindow).lightness(), shown.pixelColor(bandInWindow + QPoint(0, 3 * row.height())).lightness());

    // A repaint that reaches the band's rounded end draws the shape.
    const int rounded = list()->roundedBandDraws();
    list()->viewport()->update(QRect(row.left(), row.top(), 40, row.height()));
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    EXPECT_EQ(list()->roundedBandDraws(), rounded + 1);
    EXPECT_TRUE(testing::shownAsFresh(*window));
    list()->setStyle(nullptr);
}

// A conversation that cannot be read says why in the window's warning, and
// its row stops reading "Opening…".
// A working chat's tab, selected while the list has not the keyboard:
// its row's band is the light appearance's grey under a light window's
// list, not the dark one's (the list's own clear palette reads as dark),
// so the moving ink of its title stands on what the rest of the list does.
TEST_F(AssistantPaneWindowFixture, TheSelectedWorkingChatsBandTakesTheWindowsAppearance)
{
    std::shared_ptr<EditorTab> tab;
    std::shared_ptr<AssistantState> chat;
    ASSERT_NO_FATAL_FAILURE(startWorkingChat(tab, chat));
    ASSERT_TRUE(runUntil([&] {
        const auto rows = list()->visibleRows();
        return rows.size() > 1 && rows[1].ink() == AssistantSessionRow::Ink::Live && list()->selectionModel()->isRowSelected(1, QModelIndex());
    })) << "the chat's row is live and selected";
    list()->clearFocus();
    QApplication::processEvents();
    ASSERT_FALSE(SidebarStyle::isDark(list()->parentWidget()->palette())) << "a light window";
    // The window as drawn: the band beside the title's letters, and the
    // list's bare background a row below.
    const QImage shown = window->grab().toImage();
    const QRect row = list()->rowRect(1);
    const QPoint inWindow = list()->viewport()->mapTo(window, QPoint(row.left() + 12, row.top() + 3));
    const QColor band = shown.pixelColor(inWindow);
    const QColor bare = shown.pixelColor(inWindow + QPoint(0, 3 * row.height()));
    EXPECT_GT(band.lightness(), 190) << "a light grey band, not the dark appearance's: " << band.name().toStdString();
    EXPECT_LT(band.lightness(), bare.lightness()) << "and still a band on the list's ground " << bare.name().toStdString();
}

TEST_F(AssistantPaneWindowFixture, ACodexConversationThatCannotBeReadWarnsAndLeavesTheRowAsItWas)
{
    const long long now = QDateTime::currentSecsSinceEpoch();
    std::ostringstream scenario;
    scenario << R"({"answer":{"method":"thread/list","result":{"data":[{"id":"T9","name":"Broken one","updatedAt":)" << now - 30
             << "}]}}}\n"
             << R"({"answer":{"method":"thread/read","error":{"code":-1,"message":"thread is gone"}}})" << "\n";
    openEditorWindow("notes.txt", "text\n");
    const auto account = addCodexAccount(scenario.str());
    showAssistantMode();
    ASSERT_TRUE(settlesTo({"h:Open", "h:Recent", "Broken one"}));
    const std::shared_ptr<AppModel> &model = window->model();
    const size_t tabs = model->activePane()->tabs().size();
    click(2);
    ASSERT_TRUE(runUntil([&] { return model->warning().has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model->warning()->label, "Couldn\u2019t open Codex conversation");
    EXPECT_NE(model->warning()->detail.value_or("").find("thread is gone"), std::string::npos) << model->warning()->message;
    EXPECT_EQ(model->activePane()->tabs().size(), tabs);
    EXPECT_TRUE(runUntil([&] {
        const auto rows = list()->visibleRows();
        return rows.size() == 3 && rows[2].detail && rows[2].detail->starts_with("Codex \u00b7 ");
    }));
}

} // namespace
} // namespace tamb::shell
