// The history list on its own: paging through its "more" row, prepends that
// keep the rows in sight still, whole reloads, selection and menus, what a
// row draws (chips, the empty summary, a row too narrow) and avatars from a
// local server.

#include "foundation/view/PlainText.h"
#include "foundation/testing/EventLoop.h"
#include "git/avatar/AvatarStore.h"
#include "git/avatar/tests/AvatarTestSupport.h"
#include "git/avatar/tests/LocalAvatarServer.h"
#include "git/pane/view/GitHistoryListView.h"

#include <QtCore/QBuffer>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using tamb::testing::runUntil;

GitCommit historyCommit(int number, std::vector<std::string> refs = {})
{
    GitCommit commit;
    commit.hash = std::string(38, 'a') + (number < 10 ? "0" : "") + std::to_string(number % 100);
    commit.shortHash = commit.hash.substr(0, 7);
    commit.author = "Ada";
    commit.authorEmail = "ada" + std::to_string(number) + "@example.com";
    commit.date = Date::fromUnix(1'700'000'000);
    commit.summary = "Commit " + std::to_string(number);
    commit.refs = std::move(refs);
    return commit;
}

std::vector<GitCommit> range(int from, int to)
{
    std::vector<GitCommit> out;
    for (int i = from; i < to; ++i) out.push_back(historyCommit(i));
    return out;
}

struct HistoryHarness {
    AvatarStore store{[] {
        AvatarStore::Options options;
        options.isEnabled = [] { return false; };
        return options;
    }()};
    GitHistoryListView list{&store};
    int loads = 0;
    std::vector<std::pair<std::string, bool>> opened;
    HistoryHarness()
    {
        list.resize(320, 300);
        list.onLoadMore = [this] { ++loads; };
        list.onOpen = [this](const GitCommit &commit, bool newTab) { opened.push_back({commit.hash, newTab}); };
        list.now = [] { return Date::fromUnix(1'700'000'000 + 3600); };
    }
    void apply(std::vector<GitCommit> commits, bool hasMore, bool isLoading = false)
    {
        GitHistoryListView::Inputs inputs;
        inputs.commits = std::move(commits);
        inputs.hasMore = hasMore;
        inputs.isLoading = isLoading;
        list.apply(inputs);
    }
    // The list given `commits` and shown: whether its window came up.
    bool shown(std::vector<GitCommit> commits, bool hasMore)
    {
        apply(std::move(commits), hasMore);
        list.show();
        return QTest::qWaitForWindowExposed(&list);
    }
    void key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&list, &press);
    }
};

TEST(GitHistoryList, TheMoreRowAsksForTheNextPageOnlyWhenShownAndNotLoading)
{
    HistoryHarness harness;
    GitHistoryListView &list = harness.list;
    ASSERT_TRUE(harness.shown(range(0, 3), false));
    QTest::qWait(50);
    EXPECT_EQ(list.model()->rowCount(), 3) << "no more row without more";
    EXPECT_EQ(harness.loads, 0);
    harness.apply(range(0, 3), true, true);
    EXPECT_EQ(list.model()->rowCount(), 4);
    EXPECT_EQ(list.moreText(), QStringLiteral("Loading more\u2026"));
    list.viewport()->repaint();
    QTest::qWait(50);
    EXPECT_EQ(harness.loads, 0) << "nothing is asked while a page loads";
    harness.apply(range(0, 3), true, false);
    EXPECT_EQ(list.moreText(), QStringLiteral("More commits\u2026"));
    list.viewport()->repaint();
    ASSERT_TRUE(runUntil([&] { return harness.loads == 1; }));
    EXPECT_EQ(list.visualRect(list.model()->index(3, 0)).height(), GitHistoryListView::moreRowHeight);
    EXPECT_EQ(list.visualRect(list.model()->index(0, 0)).height(), GitHistoryListView::commitRowHeight);
    // The more row is never selected by keys.
    list.setFocus();
    for (int i = 0; i < 6; ++i) harness.key(Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), 2);
}

TEST(GitHistoryList, PrependedCommitsKeepTheRowsInSightStillAndAForeignListReloadsWhole)
{
    HistoryHarness harness;
    GitHistoryListView &list = harness.list;
    ASSERT_TRUE(harness.shown(range(10, 40), false));
    const int reloads = list.reloads();
    // Scrolled down: the commit at the top stays at the top.
    list.verticalScrollBar()->setValue(5 * GitHistoryListView::commitRowHeight);
    const int topRow = list.indexAt(QPoint(10, 2)).row();
    const std::string topHash = list.commitAt(topRow)->hash;
    auto newer = range(7, 10);
    auto all = newer;
    for (auto &commit : range(10, 40)) all.push_back(commit);
    harness.apply(all, false);
    EXPECT_EQ(list.lastPrepended(), 3);
    EXPECT_EQ(list.reloads(), reloads);
    EXPECT_EQ(list.commitAt(list.indexAt(QPoint(10, 2)).row())->hash, topHash);
    EXPECT_EQ(list.slideOffset(), 0) << "scrolled down, nothing slides";
    // At the top, new rows come in above and the list stays at the top.
    list.verticalScrollBar()->setValue(0);
    auto more = range(5, 7);
    for (auto &commit : all) more.push_back(commit);
    harness.apply(more, false);
    EXPECT_EQ(list.lastPrepended(), 2);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(list.commitAt(list.indexAt(QPoint(10, 2)).row())->hash, historyCommit(5).hash);
    // There the new rows slide down into place.
    EXPECT_EQ(list.slideOffset(), -2.0 * GitHistoryListView::commitRowHeight);
    ASSERT_TRUE(runUntil([&] { return list.slideOffset() == 0; }));
    // A list whose old commits are not its tail is reloaded whole.
    harness.apply(range(50, 90), false);
    EXPECT_EQ(list.lastPrepended(), 0);
    EXPECT_EQ(list.reloads(), reloads + 1);
}

TEST(GitHistoryList, TheFirstRowsInkTopSetsTheTopInsetOnlyWithRows)
{
    HistoryHarness harness;
    GitHistoryListView &list = harness.list;
    const QFontMetricsF metrics(QGuiApplication::font());
    const double room = metrics.ascent() - metrics.capHeight() + 6;
    EXPECT_DOUBLE_EQ(GitHistoryListView::insetForInkTop(room + 30, QGuiApplication::font()), 30);
    EXPECT_EQ(GitHistoryListView::insetForInkTop(room - 5, QGuiApplication::font()), 0) << "never negative";

    GitHistoryListView::Inputs inputs;
    inputs.topInset = 4;
    inputs.firstRowInkTop = room + 30;
    list.apply(inputs);
    EXPECT_EQ(list.topInset(), 4) << "without rows the plain inset holds";
    inputs.commits = range(0, 3);
    list.apply(inputs);
    EXPECT_EQ(list.topInset(), 30);
    inputs.firstRowInkTop.reset();
    list.apply(inputs);
    EXPECT_EQ(list.topInset(), 4);
}

TEST(GitHistoryList, SelectionOpensARightClickOnlySelectsAndTheMenuCopies)
{
    HistoryHarness harness;
    GitHistoryListView &list = harness.list;
    ASSERT_TRUE(harness.shown(range(0, 5), true));
    const QRect second = list.visualRect(list.model()->index(1, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    ASSERT_EQ(harness.opened.size(), 1u);
    EXPECT_EQ(harness.opened[0].first, historyCommit(1).hash);
    // A right press selects the row under it without opening it.
    const QRect third = list.visualRect(list.model()->index(2, 0));
    QTest::mousePress(list.viewport(), Qt::RightButton, Qt::NoModifier, third.center());
    QTest::mouseRelease(list.viewport(), Qt::RightButton, Qt::NoModifier, third.center());
    EXPECT_EQ(list.selectedRow(), 2);
    EXPECT_EQ(harness.opened.size(), 1u);
    // The menu: branch and tag rows only when their closures are set.
    std::unique_ptr<QMenu> plain(list.menuForRow(2));
    QStringList titles;
    for (QAction *action : plain->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Copy Commit Hash", "Copy Short Hash", "Copy Summary"}));
    std::vector<std::string> branched;
    list.onBranchFrom = [&](const GitCommit &commit) { branched.push_back(commit.hash); };
    list.onTagAt = [](const GitCommit &) {};
    std::unique_ptr<QMenu> full(list.menuForRow(2));
    titles.clear();
    for (QAction *action : full->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"New Branch from Here\u2026", "New Tag Here\u2026", "-", "Copy Commit Hash", "Copy Short Hash",
                                   "Copy Summary"}));
    full->actions()[0]->trigger();
    EXPECT_EQ(branched, std::vector<std::string>{historyCommit(2).hash});
    full->actions()[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), historyCommit(2).shortHash);
    EXPECT_EQ(list.menuForRow(5), nullptr) << "the more row has no menu";
    // Selection from outside selects without opening.
    GitHistoryListView::Inputs inputs;
    inputs.commits = list.commits();
    inputs.hasMore = true;
    inputs.selected = historyCommit(4).hash;
    list.apply(inputs);
    EXPECT_EQ(list.selectedRow(), 4);
    EXPECT_EQ(harness.opened.size(), 1u);
}

TEST(GitHistoryList, RefChipsShowTargetsAndTagsAndAFourthRefBringsTheOverflowChip)
{
    const auto measure = [](const std::string &text) { return double(text.size()) * 6; };
    const std::vector<std::pair<std::string, std::pair<std::string, bool>>> texts{
        {"HEAD -> main", {"main", false}}, {"tag: v1.0", {"v1.0", true}}, {"origin/main", {"origin/main", false}}};
    for (const auto &[ref, expected] : texts) EXPECT_EQ(GitHistoryListView::chipText(ref), expected) << ref;
    // Wide room: three chips and the overflow chip for the fourth ref,
    // rightmost first.
    const auto chips = GitHistoryListView::chips({"HEAD -> main", "tag: v1.0", "dev", "extra"}, 0, 400, 30, measure);
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_TRUE(chips[0].isOverflow);
    EXPECT_EQ(chips[1].text, "main");
    EXPECT_TRUE(chips[2].isTag);
    EXPECT_EQ(chips[3].text, "dev");
    // A chip is at most 90 wide.
    EXPECT_EQ(GitHistoryListView::chips({std::string(40, 'x')}, 0, 400, 30, measure)[0].width, 90);
    // No room beside 54 points of author text: no chip at all.
    EXPECT_TRUE(GitHistoryListView::chips({"main"}, 0, 60, 30, measure).empty());
    EXPECT_EQ(GitHistoryListView::people(historyCommit(1)).size(), 1u);
}

TEST(GitHistoryList, AnEmptySummaryReadsNoMessageAndANarrowRowDrawsNothing)
{
    HistoryHarness harness;
    GitHistoryListView &list = harness.list;
    GitCommit empty = historyCommit(1), named = historyCommit(1);
    empty.summary = "";
    named.summary = "(no message)";
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const auto rowPicture = [&](const GitCommit &commit) {
        harness.apply({commit}, false);
        return list.viewport()->grab(list.visualRect(list.model()->index(0, 0))).toImage();
    };
    EXPECT_EQ(rowPicture(empty), rowPicture(named));
    EXPECT_NE(rowPicture(empty), rowPicture(historyCommit(2)));
    // A row's tooltip is its summary, as typed.
    harness.apply({historyCommit(2)}, false);
    QApplication::processEvents();
    EXPECT_EQ(list.toolTipAt(list.visualRect(list.model()->index(0, 0)).center()), plainToolTip(QStringLiteral("Commit 2")));
    // 40 points of content or less: nothing is drawn.
    list.resize(18 + 17 + 40, 300);
    QApplication::processEvents();
    const QImage narrow = rowPicture(named);
    const QColor background = narrow.pixelColor(0, 0);
    for (int y = 0; y < narrow.height(); ++y)
        for (int x = 0; x < narrow.width(); ++x) ASSERT_EQ(narrow.pixelColor(x, y), background) << x << "," << y;
}

// A row drawn again (a held arrow scrolls the list: every row each step)
// is copied while it would show the same; what it shows is what a list
// drawing it the first time shows, through scrolls, the selection moving,
// new refs on a commit and a new width.
TEST(GitHistoryList, RowsDrawnAgainShowWhatAFreshListShows)
{
    HistoryHarness held;
    held.apply(range(0, 40), false);
    held.list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&held.list));
    held.list.viewport()->grab();
    const auto freshPicture = [&](const std::vector<GitCommit> &commits, QSize size) {
        HistoryHarness fresh;
        fresh.list.resize(size);
        GitHistoryListView::Inputs inputs;
        inputs.commits = commits;
        if (const auto row = held.list.selectedRow(); row >= 0) inputs.selected = commits[size_t(row)].hash;
        fresh.list.apply(inputs);
        fresh.list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh.list));
        fresh.list.clearFocus();
        QApplication::processEvents();
        fresh.list.verticalScrollBar()->setValue(held.list.verticalScrollBar()->value());
        return fresh.list.viewport()->grab().toImage();
    };
    std::vector<GitCommit> commits = range(0, 40);
    QTest::mouseClick(held.list.viewport(), Qt::LeftButton, {}, held.list.visualRect(held.list.model()->index(0, 0)).center());
    ASSERT_EQ(held.list.selectedRow(), 0);
    held.list.setFocus();
    for (int step = 0; step < 12; ++step) {
        held.key(Qt::Key_Down);
        held.list.viewport()->grab();
    }
    ASSERT_EQ(held.list.selectedRow(), 12);
    // The list glides to the selection; it has stopped when a frame's
    // interval and more pass without a move.
    QScrollBar *bar = held.list.verticalScrollBar();
    ASSERT_TRUE(runUntil([&] {
        const int before = bar->value();
        QTest::qWait(60);
        return before > 0 && bar->value() == before;
    })) << "the arrow scrolled the list";
    // Neither this list nor the fresh ones below keep the keyboard.
    held.list.clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(held.list.viewport()->grab().toImage(), freshPicture(commits, held.list.size())) << "scrolled with the selection";

    // The same commits with refs of their own: their chips show.
    commits[13].refs = {"HEAD -> main", "tag: v1"};
    commits[11].summary = "Commit eleven, reworded";
    held.apply(commits, false);
    QApplication::processEvents();
    EXPECT_EQ(held.list.viewport()->grab().toImage(), freshPicture(commits, held.list.size())) << "new refs and words";

    held.list.resize(260, 300);
    QApplication::processEvents();
    EXPECT_EQ(held.list.viewport()->grab().toImage(), freshPicture(commits, held.list.size())) << "a new width";
}

TEST(GitHistoryList, AvatarsComeFromALocalServerAndRedrawTheirRows)
{
    tamb::testing::LocalAvatarServer server([](const std::string &) {
        return tamb::testing::LocalAvatarServer::Reply{200, tamb::testing::avatarPicture(Qt::magenta, 18), false};
    });
    AvatarStore::Options options;
    options.hosts.hashHost = server.host();
    options.fetch = AvatarStore::networkFetch(tamb::testing::LocalAvatarServer::certificatePEM());
    AvatarStore store(std::move(options));
    GitHistoryListView list(&store);
    list.resize(320, 200);
    GitHistoryListView::Inputs inputs;
    inputs.commits = {historyCommit(1)};
    list.apply(inputs);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const std::string url = *store.avatarURL(historyCommit(1).authorEmail);
    ASSERT_TRUE(runUntil([&] { return store.image(url) != nullptr; }));
    ASSERT_TRUE(runUntil([&] {
        const QImage row = list.viewport()->grab(list.visualRect(list.model()->index(0, 0))).toImage();
        int magenta = 0;
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < 40 && x < row.width(); ++x) magenta += row.pixelColor(x, y) == QColor(Qt::magenta);
        return magenta > 50;
    })) << "the row draws the author's picture once it arrives";
}

} // namespace
} // namespace tamb
