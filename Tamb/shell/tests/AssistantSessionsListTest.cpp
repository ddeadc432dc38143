// The sidebar's chat list on rows it is given, in a widget of its own: where
// a row's title, detail and mark are placed, the list's motion, each kind of
// row's menu, and a press that keeps its selection while rows arrive.

#include "shell/tests/EditorWindowFixture.h"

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

// A list 320 wide and 400 high, the whole of a host widget.
struct ListInHost {
    QWidget host;
    AssistantSessionsListView *list = new AssistantSessionsListView(&host);
    ListInHost()
    {
        host.resize(320, 400);
        list->setGeometry(0, 0, 320, 400);
    }
};

// The list's own motion on rows it is given: a typed title fades to its new
// text (the added tail fades in, a dropped one out, another text crosses),
// a changed ink cross-fades from the old look, and a folding section slides
// while the list's updates wait for its end.
// A chat row's title, detail and bookmark mark, placed in a row 24 high
// across a list 320 wide: the row's cell is the list less 21 on each side.
TEST(AssistantSessionsListCells, TheTitleDetailAndMarkArePlacedInTheRow)
{
    QWidget host;
    auto *list = new AssistantSessionsListView(&host);
    const QRectF rect(0, 100, 320, 24);
    const double left = 21, width = 320 - 42, height = 24;
    const QFontMetricsF title(list->titleFont()), small(list->detailFont());
    const double th = std::ceil(title.height());
    struct Case {
        const char *name;
        std::optional<std::string> detail;
        bool bookmark;
    };
    for (const Case &test : std::vector<Case>{{"neither", std::nullopt, false},
                                               {"a detail", std::string("5 min."), false},
                                               {"a mark", std::nullopt, true},
                                               {"both", std::string("12 days"), true}}) {
        AssistantSessionRow row(AssistantSessionRow::Recent{"stored"});
        row.title = "A chat";
        row.detail = test.detail;
        row.showsBookmark = test.bookmark;
        const AssistantSessionsListView::Columns columns = list->columnsOf(row, rect);
        const double dw = test.detail ? std::ceil(small.horizontalAdvance(QString::fromStdString(*test.detail))) + 1 : 0;
        const double detailGap = test.detail ? dw - 0.5 : 0;
        const double bookmarkGap = test.bookmark ? 8 + 6 : 0;
        EXPECT_EQ(columns.titleField, QRectF(left - 3, 100 + (height - th) * 0.5, width - detailGap - bookmarkGap + 3, th)) << test.name;
        EXPECT_EQ(columns.title.left(), left - 1) << test.name;
        ASSERT_EQ(columns.detail.has_value(), test.detail.has_value()) << test.name;
        if (columns.detail) {
            EXPECT_DOUBLE_EQ(columns.detail->left(), left + width - dw + 3.5) << test.name;
            EXPECT_DOUBLE_EQ(columns.detail->width(), dw) << test.name;
            EXPECT_DOUBLE_EQ(columns.detail->top() + small.ascent(), columns.titleField.top() + title.ascent()) << "one baseline: " << test.name;
        }
        ASSERT_EQ(columns.bookmark.has_value(), test.bookmark) << test.name;
        if (columns.bookmark) {
            // Its x as it falls (a half point with a detail's 3.5), its y rounded.
            EXPECT_DOUBLE_EQ(columns.bookmark->left(), left + width + 3.5 - detailGap - 8) << test.name;
            EXPECT_DOUBLE_EQ(columns.bookmark->top(), 100 + std::round((height - 11) * 0.5)) << test.name;
        }
    }
}

TEST(AssistantSessionsListMotion, TitlesAndInksFadeAndAFoldSlidesWhileUpdatesWait)
{
    ListInHost shown;
    auto &[host, list] = shown;
    double now = 100;
    list->setClock([&] { return now; });
    host.show();
    const Uuid tabID = Uuid::random();
    const auto rowsWith = [&](const std::string &title, bool live) {
        AssistantSessionRow open(AssistantSessionRow::Header{"Open"});
        open.collapsible = false;
        AssistantSessionRow chat(AssistantSessionRow::OpenTab{tabID});
        chat.title = title;
        chat.titleIsTyped = true;
        chat.shimmering = live;
        AssistantSessionRow recent(AssistantSessionRow::Header{"Recent"});
        recent.collapsible = true;
        std::vector<AssistantSessionRow> rows{open, chat, recent};
        for (int index = 0; index < 4; ++index) {
            AssistantSessionRow stored(AssistantSessionRow::Recent{"stored-" + std::to_string(index)});
            stored.title = "Stored chat " + std::to_string(index);
            rows.push_back(stored);
        }
        AssistantSessionRow bookmarked(AssistantSessionRow::Header{"Later"});
        bookmarked.collapsible = true;
        rows.push_back(bookmarked);
        AssistantSessionRow last(AssistantSessionRow::Recent{"stored-last"});
        last.title = "Below the fold";
        rows.push_back(last);
        return rows;
    };
    list->applyRows(rowsWith("Fix", false));
    QApplication::processEvents();
    const std::string key = AssistantSessionRow(AssistantSessionRow::OpenTab{tabID}).rowKey();
    using Fade = AssistantSessionsListView::TitleFadeShown;

    // The title grows: the new tail fades in over the kept head.
    const auto titleInk = [&](int fromX, int toX) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect row = list->rowRect(1);
        int inked = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = row.top(); y <= row.bottom(); ++y) inked += image.pixelColor(x, y).alpha() > 60;
        return inked;
    };
    const QFontMetricsF metrics(list->font());
    const int headEnd = 20 + int(std::ceil(metrics.horizontalAdvance("Fix"))) + 2;
    const int tailEnd = 20 + int(std::ceil(metrics.horizontalAdvance("Fix login")));
    list->applyRows(rowsWith("Fix login", false));
    // The reload keeps the old title on the row; the fade starts on the
    // turn after it.
    EXPECT_EQ(list->heldTitle(key), std::optional<std::string>("Fix"));
    EXPECT_FALSE(list->titleFade(key));
    EXPECT_EQ(titleInk(headEnd, tailEnd), 0) << "the reload shows the old title";
    QApplication::processEvents();
    EXPECT_FALSE(list->heldTitle(key)) << "released by the fade step";
    EXPECT_EQ(list->titleFade(key), (Fade{Fade::Kind::Grow, "Fix", "Fix login"}));
    EXPECT_EQ(titleInk(headEnd, tailEnd), 0) << "at the start only the old title shows";
    EXPECT_GT(titleInk(20, headEnd), 0);
    now += 0.3;
    const int midway = titleInk(headEnd, tailEnd);
    EXPECT_GT(midway, 0) << "the tail fades in";
    now += 0.3;
    EXPECT_FALSE(list->titleFade(key)) << "a fade ends 0.55 s after it starts";
    EXPECT_GE(titleInk(headEnd, tailEnd), midway);

    // Shrinking fades the dropped tail out; another text crosses; the same
    // text plays nothing.
    list->applyRows(rowsWith("Fix", false));
    QApplication::processEvents();
    EXPECT_EQ(list->titleFade(key), (Fade{Fade::Kind::Shrink, "Fix login", "Fix"}));
    EXPECT_GT(titleInk(headEnd, tailEnd), 0) << "the dropped tail still shows as the fade starts";
    now += 0.6;
    EXPECT_EQ(titleInk(headEnd, tailEnd), 0);
    list->applyRows(rowsWith("Other", false));
    QApplication::processEvents();
    EXPECT_EQ(list->titleFade(key), (Fade{Fade::Kind::Cross, "Fix", "Other"}));
    // A second change 0.3 s in is not ended by the first one's end.
    now += 0.3;
    list->applyRows(rowsWith("Other things", false));
    QApplication::processEvents();
    now += 0.4;
    EXPECT_EQ(list->titleFade(key), (Fade{Fade::Kind::Grow, "Other", "Other things"}));
    now += 0.2;
    EXPECT_FALSE(list->titleFade(key));

    // The chat starts working while its row is not selected: its old flat
    // look cross-fades to the live ink over 0.35 s.
    list->clearFocus();
    list->applyRows(rowsWith("Other things", true));
    EXPECT_EQ(list->inkFadingFrom(key), AssistantSessionRow::Ink::Plain);
    EXPECT_FALSE(list->titleFade(key)) << "a working chat's title is not typed anew";
    now += 0.2;
    EXPECT_EQ(list->inkFadingFrom(key), AssistantSessionRow::Ink::Plain);
    now += 0.2;
    EXPECT_FALSE(list->inkFadingFrom(key));
    // Two changes within the fade: it still starts from the look before
    // the first, and runs its full time from the second.
    list->applyRows(rowsWith("Other things", false));
    now += 0.1;
    list->applyRows(rowsWith("Other things", true));
    EXPECT_EQ(list->inkFadingFrom(key), AssistantSessionRow::Ink::Live);
    now += 0.3;
    EXPECT_EQ(list->inkFadingFrom(key), AssistantSessionRow::Ink::Live);
    now += 0.1;
    EXPECT_FALSE(list->inkFadingFrom(key));

    // Two changes before the fade step: the fade starts from the title the
    // row still shows, the oldest.
    now += 0.6;
    list->applyRows(rowsWith("Other thing", true));
    list->applyRows(rowsWith("Another", true));
    EXPECT_EQ(list->heldTitle(key), std::optional<std::string>("Other things"));
    QApplication::processEvents();
    EXPECT_EQ(list->titleFade(key), (Fade{Fade::Kind::Cross, "Other things", "Another"}));
    now += 0.6;
    EXPECT_FALSE(list->titleFade(key));

    // Folding Recent: the rows leave the list at once, the screen slides
    // from how it looked, and rows that come meanwhile wait for the end.
    QApplication::processEvents();
    const QImage before = list->viewport()->grab().toImage();
    const int reloads = list->reloads();
    ASSERT_TRUE(list->toggleSection(2));
    EXPECT_EQ(list->visibleRows().size(), 5u) << "Open, its chat, Recent, Later and its chat";
    ASSERT_TRUE(list->folding());
    // Under the heading, the section's first chat still shows as it did.
    const QRect firstUnder(0, list->rowRect(2).bottom() + 1, list->viewport()->width(), AssistantSessionsListView::rowHeight);
    EXPECT_EQ(list->viewport()->grab().toImage().copy(firstUnder), before.copy(firstUnder)) << "the slide starts from the open section";
    list->applyRows(rowsWith("Renamed while folding", true));
    EXPECT_EQ(list->reloads(), reloads) << "held while the fold slides";
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    ASSERT_TRUE(runUntil([&] { return list->reloads() == reloads + 1; })) << "applied once the fold has ended";
    EXPECT_EQ(list->visibleRows()[1].title, "Renamed while folding");
    EXPECT_TRUE(list->sectionFolded(AssistantSessionRow(AssistantSessionRow::Header{"Recent"}).id())) << "the fold survives the update";
    const QImage folded = list->viewport()->grab().toImage();
    EXPECT_NE(folded, before);
    // Unfolding slides the other way, starting from the folded list.
    ASSERT_TRUE(list->toggleSection(2));
    ASSERT_TRUE(list->folding());
    const QImage opening = list->viewport()->grab().toImage();
    ASSERT_TRUE(runUntil([&] { return !list->folding(); }));
    EXPECT_EQ(list->visibleRows().size(), 9u);
    const QImage opened = list->viewport()->grab().toImage();
    EXPECT_NE(opening.copy(firstUnder), opened.copy(firstUnder)) << "the section's first chat slides in rather than appearing";
    EXPECT_EQ(opened.copy(firstUnder), before.copy(firstUnder)) << "and ends where it was";
}


// Each kind of chat row has its own menu: the items in order with their
// symbols (a line for the separator), Fork only where the chat can fork.
TEST(AssistantSessionsListMenus, EachKindOfRowHasItsItemsAndSymbols)
{
    ListInHost shown;
    auto &[host, list] = shown;
    host.show();
    AssistantSessionRow open(AssistantSessionRow::OpenTab{Uuid::random()});
    open.title = "Open one";
    open.forkable = false;
    open.bookmarked = open.showsBookmark = true;
    AssistantSessionRow stored(AssistantSessionRow::Recent{"r1"});
    stored.title = "Stored one";
    CodexConversationReference reference;
    reference.accountID = "acc";
    reference.conversation.id = "t1";
    AssistantSessionRow codex(reference);
    codex.title = "Thread";
    codex.forkable = false;
    list->applyRows({AssistantSessionRow(AssistantSessionRow::Header{"Open"}), open, AssistantSessionRow(AssistantSessionRow::Header{"Recent"}),
                     stored, codex});
    const auto items = [&](int row) {
        std::string text;
        std::unique_ptr<QMenu> menu(list->menuForRow(row));
        if (!menu) return std::string("no menu");
        for (QAction *action : menu->actions()) {
            if (!text.empty()) text += " | ";
            text += action->isSeparator() ? std::string("—")
                                          : action->text().toStdString() + " (" + action->property("symbol").toString().toStdString() + ")" +
                                                (action->isEnabled() ? "" : " off") + (action->icon().isNull() ? " no icon" : "");
        }
        return text;
    };
    // The rows are painted: a screen reader is told each row's title and
    // the bookmark mark it shows.
    const auto spoken = [&](int row, Qt::ItemDataRole role) { return list->model()->index(row, 0).data(role).toString().toStdString(); };
    EXPECT_EQ(spoken(0, Qt::AccessibleTextRole), "Open");
    EXPECT_EQ(spoken(1, Qt::AccessibleTextRole), "Open one");
    EXPECT_EQ(spoken(1, Qt::AccessibleDescriptionRole), "Bookmarked");
    EXPECT_EQ(spoken(3, Qt::AccessibleTextRole), "Stored one");
    EXPECT_EQ(spoken(3, Qt::AccessibleDescriptionRole), "") << "no mark, nothing said of one";
    EXPECT_EQ(items(0), "no menu") << "headings have none";
    EXPECT_EQ(items(1), "Close (xmark) | Remove Bookmark (bookmark.slash) | Fork (arrow.triangle.branch) off | Rename (pencil) | — | "
                        "Delete (trash)");
    EXPECT_EQ(items(3), "Open (rectangle.badge.plus) | Bookmark (bookmark) | Fork (arrow.triangle.branch) | Rename (pencil) | — | Delete (trash)");
    EXPECT_EQ(items(4), "Open (rectangle.badge.plus)");
    EXPECT_EQ(items(9), "no menu") << "outside the rows";

    // Alt held while an open chat's menu shows turns its bookmark item into
    // the closing one, and back when let go; chosen so, it does both.
    std::vector<std::string> done;
    list->callbacks.onToggleBookmark = [&](const AssistantSessionRow &row) { done.push_back("bookmark " + row.id()); };
    list->callbacks.onCloseTab = [&](const Uuid &tab) { done.push_back("close " + tab.toString()); };
    const auto alt = [](QMenu &menu, bool down) {
        QKeyEvent key(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt, down ? Qt::AltModifier : Qt::NoModifier);
        return QApplication::sendEvent(&menu, &key);
    };
    std::unique_ptr<QMenu> menu(list->menuForRow(1));
    ASSERT_TRUE(menu);
    QAction *bookmark = menu->actions().at(1);
    EXPECT_EQ(bookmark->text(), "Remove Bookmark");
    alt(*menu, true);
    EXPECT_EQ(bookmark->text(), "Remove Bookmark and Close");
    alt(*menu, false);
    EXPECT_EQ(bookmark->text(), "Remove Bookmark");
    bookmark->trigger();
    EXPECT_EQ(done, (std::vector<std::string>{"bookmark " + open.id()})) << "without Alt the chat stays open";
    done.clear();
    alt(*menu, true);
    bookmark->trigger();
    EXPECT_EQ(done, (std::vector<std::string>{"bookmark " + open.id(), "close " + open.openTab()->tabID.toString()}));
    // A stored chat has no tab to close: its item keeps its one form.
    std::unique_ptr<QMenu> storedMenu(list->menuForRow(3));
    ASSERT_TRUE(storedMenu);
    alt(*storedMenu, true);
    EXPECT_EQ(storedMenu->actions().at(1)->text(), "Bookmark");
}


// A press that moves the selection across chats keeps it while the pane's
// rows arrive in the middle of it: the sync waits for the press to end.
// The first chat the press selects opens at once, the last one when it
// ends; without a last one, the sync put off runs then.
TEST(AssistantSessionsListPress, APressKeepsItsSelectionUntilItEnds)
{
    ListInHost shown;
    auto &[host, list] = shown;
    host.show();
    std::vector<Uuid> tabs;
    for (int index = 0; index < 4; ++index) tabs.push_back(Uuid::random());
    const auto rowsWith = [&](int active) {
        std::vector<AssistantSessionRow> rows{AssistantSessionRow(AssistantSessionRow::Header{"Open"})};
        for (int index = 0; index < 4; ++index) {
            AssistantSessionRow chat(AssistantSessionRow::OpenTab{tabs[size_t(index)]});
            chat.title = "Chat " + std::to_string(index);
            chat.active = index == active;
            rows.push_back(chat);
        }
        return rows;
    };
    std::vector<std::string> opened;
    list->callbacks.onSelect = [&](const AssistantSessionRow &row, bool) { opened.push_back(row.title); };
    list->applyRows(rowsWith(0));
    QApplication::processEvents();
    ASSERT_EQ(list->selectedRow(), 1);
    QWidget *port = list->viewport();

    // Pressed on Chat 1, dragged onto Chat 2; meanwhile the pane says Chat 1
    // is the active one now.
    QTest::mousePress(port, Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_EQ(opened, (std::vector<std::string>{"Chat 1"})) << "the first chat a press selects opens at once";
    QTest::mouseMove(port, list->rowRect(3).center());
    ASSERT_EQ(list->selectedRow(), 3);
    EXPECT_EQ(opened.size(), 1u) << "the chats in between do not open";
    list->applyRows(rowsWith(1));
    EXPECT_EQ(list->selectedRow(), 3) << "the press keeps its selection";
    EXPECT_TRUE(list->selectionSyncDeferred());
    QTest::mouseRelease(port, Qt::LeftButton, {}, list->rowRect(3).center());
    EXPECT_EQ(opened, (std::vector<std::string>{"Chat 1", "Chat 2"})) << "the last one opens when the press ends";
    EXPECT_FALSE(list->selectionSyncDeferred());
    // The selection rests on Chat 2 while Chat 1 is the active chat:
    // selecting the active chat opens nothing.
    QTest::mouseClick(port, Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_EQ(list->selectedRow(), 2);
    EXPECT_EQ(opened.size(), 2u) << "the active chat is already open";
    list->applyRows(rowsWith(2));
    EXPECT_EQ(list->selectedRow(), 3);

    // A press that stays on its row: the sync it put off runs at its end.
    QTest::mousePress(port, Qt::LeftButton, {}, list->rowRect(4).center());
    EXPECT_EQ(opened.back(), "Chat 3");
    list->applyRows(rowsWith(0));
    EXPECT_EQ(list->selectedRow(), 4);
    EXPECT_TRUE(list->selectionSyncDeferred());
    QTest::mouseRelease(port, Qt::LeftButton, {}, list->rowRect(4).center());
    EXPECT_EQ(list->selectedRow(), 1) << "the selection follows the active chat again";
    EXPECT_FALSE(list->selectionSyncDeferred());
}

} // namespace
} // namespace tamb::shell
