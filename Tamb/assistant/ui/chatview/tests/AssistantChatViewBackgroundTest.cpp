// The chat screen's background work offscreen: the tasks popover's widths,
// header and rows, and the pill that opens, lists, stops and remembers it.

#include "assistant/ui/chatview/tests/AssistantChatViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The popover's width: 260 for rows with nothing to say, 370 for a very long
// headline, else the widest text plus the stop glyph and 54.
TEST(BackgroundTasksPopoverTest, Widths)
{
    using K = AssistantBackgroundTask::Kind;
    const Date now = Date::fromReference(1000);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, "")}, {}, now), 260);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({}, {}, now), 260);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, std::string(400, 'w'))}, {}, now), 370);
    const std::string middling(28, 'w');
    QFont title;
    title.setPixelSize(13);
    const int expected = int(std::ceil(QFontMetricsF(title).horizontalAdvance(QString::fromStdString(middling)))) +
                         BackgroundTasksPopover::stopGlyphWidth() + 54;
    ASSERT_GT(expected, 260);
    ASSERT_LT(expected, 370);
    EXPECT_EQ(BackgroundTasksPopover::popoverWidth({pillTask("a", K::Shell, middling)}, {}, now), expected);
    AssistantBackgroundTask remote = pillTask("r", K::Agent, middling);
    remote.type = "remote_agent";
    EXPECT_GT(BackgroundTasksPopover::popoverWidth({remote}, {}, now), expected) << "the badge counts";
}

// The popover's header: the title alone for one task; the subtitle and no
// "Stop All" for two of which one is scheduled; with three shell tasks of
// which two are stopping, "Stop All" stops the third only; with all three
// stopping it is disabled and says so.
TEST(BackgroundTasksPopoverTest, HeaderAndStopAll)
{
    using K = AssistantBackgroundTask::Kind;
    std::vector<std::string> stopped;
    const auto onStop = [&](const std::string &id) { stopped.push_back(id); };
    const auto now = [] { return Date::fromReference(1000); };
    {
        BackgroundTasksPopover one({pillTask("a", K::Shell, "npm test")}, {}, onStop, now, false, nullptr);
        one.show();
        QApplication::processEvents();
        EXPECT_FALSE(one.stopAllButton()->isVisible());
        EXPECT_FALSE(one.subtitle()->isVisible());
    }
    {
        AssistantBackgroundTask schedule = pillTask("scheduled-cron-x", K::Scheduled, "Poll");
        schedule.firesAt = Date::fromReference(1200);
        BackgroundTasksPopover two({pillTask("a", K::Shell, "npm run the whole test suite once more"), schedule}, {}, onStop, now, false,
                                   nullptr);
        ASSERT_GT(two.width(), 300);
        two.show();
        QApplication::processEvents();
        EXPECT_FALSE(two.stopAllButton()->isVisible()) << "one stoppable task";
        EXPECT_TRUE(two.subtitle()->isVisible());
        EXPECT_EQ(two.subtitle()->text().toStdString(), "1 shell, 1 scheduled task");
        EXPECT_EQ(two.stopButton("scheduled-cron-x"), nullptr) << "a schedule row has a clear space";
        QMenu *menu = two.rowMenu("scheduled-cron-x", &two);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Copy Description") << "no Stop for a schedule";
        EXPECT_EQ(two.statusTexts()[1].toStdString(), "fires in 3m 20s");
    }
    const std::vector<AssistantBackgroundTask> three = {pillTask("a", K::Shell, "one"), pillTask("b", K::Shell, "two"),
                                                        pillTask("c", K::Shell, "three")};
    {
        BackgroundTasksPopover popover(three, {"a", "c"}, onStop, now, false, nullptr);
        popover.show();
        QApplication::processEvents();
        ASSERT_TRUE(popover.stopAllButton()->isVisible());
        EXPECT_TRUE(popover.stopAllButton()->isEnabled());
        EXPECT_EQ(popover.stopAllButton()->toolTip().toStdString(), "Stop every running task");
        EXPECT_EQ(popover.stopAllButton()->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(popover.stopAllButton(), Qt::LeftButton);
        EXPECT_EQ(stopped, std::vector<std::string>{"b"}) << "once, for the one not stopping";
        popover.setWork(three, {"a", "b", "c"});
        EXPECT_FALSE(popover.stopAllButton()->isEnabled());
        EXPECT_EQ(popover.stopAllButton()->toolTip().toStdString(), "Stopping\u2026");
        // A subtitle that does not fit goes; the title and the stop-all part stay.
        popover.setWork({pillTask("a", K::Agent, "one"), pillTask("b", K::Shell, "two"), pillTask("c", K::Workflow, "three"),
                         pillTask("d", K::Other, "four")},
                        {});
        EXPECT_EQ(popover.width(), 260);
        EXPECT_FALSE(popover.subtitle()->isVisible()) << popover.subtitle()->text().toStdString();
        EXPECT_TRUE(popover.stopAllButton()->isVisible());
    }
}

// A headline wraps to two lines at most; one that would run on keeps two,
// the second ending in an ellipsis, in the table and in a real row.
TEST(BackgroundTasksPopoverTest, HeadlinesKeepToTwoLinesAndEllipsizeTheRest)
{
    struct Case {
        QString text;
        int width;
        qsizetype lines;
        bool ellipsis;
    };
    const QString words = QStringLiteral("Survey every test of the parser and the cron search then report what fails");
    const Case cases[] = {
        {QStringLiteral("npm test"), 200, 1, false},
        {QString(), 200, 0, false},
        {QStringLiteral("npm test"), 0, 0, false},
        {words, 330, 2, false},
        {words + QStringLiteral(" and why, with a patch for each and a note on the time it took"), 200, 2, true},
        {QString(300, QLatin1Char('w')), 150, 2, true},
    };
    for (const Case &row : cases) {
        const QStringList lines = BackgroundTasksPopover::headlineLines(row.text, row.width);
        EXPECT_EQ(lines.size(), row.lines) << row.text.toStdString() << " at " << row.width;
        if (lines.isEmpty()) continue;
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), row.ellipsis) << lines.back().toStdString();
        const QFontMetricsF metrics(BackgroundTasksPopover::titleFont());
        for (const QString &line : lines) EXPECT_LE(metrics.horizontalAdvance(line), row.width + 0.5) << line.toStdString();
        if (!row.ellipsis) {
            EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), row.text.simplified()) << "nothing is lost";
        }
    }

    using K = AssistantBackgroundTask::Kind;
    const std::string longest = std::string(words.toStdString()) + " and why, with a patch for each and a note on the time it took";
    // Running tasks, so each row has its status line under the headline.
    AssistantBackgroundTask running = pillTask("a", K::Shell, longest), other = pillTask("b", K::Shell, "npm test");
    running.startedAt = other.startedAt = Date::fromReference(990);
    BackgroundTasksPopover popover({running, other}, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    popover.show();
    QApplication::processEvents();
    ASSERT_EQ(popover.statusTexts(), (QStringList{"10s", "10s"}));
    EXPECT_EQ(popover.width(), BackgroundTasksPopover::maximumWidth);
    const QStringList shown = popover.shownHeadline("a");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_EQ(popover.headlines()[0].toStdString(), longest) << "the row keeps the whole headline (Copy Description copies it)";
    EXPECT_EQ(popover.shownHeadline("b"), QStringList{"npm test"});
    const double line = QFontMetricsF(BackgroundTasksPopover::titleFont()).lineSpacing();
    EXPECT_GE(popover.row("a")->height() - popover.row("b")->height(), int(line) - 1) << "the long row takes its second line";
    const QWidget *headline = popover.row("a")->findChild<QWidget *>(QStringLiteral("taskHeadline"));
    const QWidget *status = popover.row("a")->findChild<QWidget *>(QStringLiteral("taskStatus"));
    ASSERT_TRUE(headline && status);
    EXPECT_GE(headline->height(), int(2 * line)) << "both lines show";
    EXPECT_GE(status->y(), headline->geometry().bottom()) << "the status line stays below them";
}

// Counts and elapsed times keep their width as their digits change: the
// segment is as wide for 8 tasks as for 1, and the status lines use digits
// of one width.
TEST(BackgroundTasksPopoverTest, DigitsKeepOneWidth)
{
    using K = AssistantBackgroundTask::Kind;
    BackgroundTasksPopover popover({pillTask("a", K::Shell, "npm test")}, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    auto *status = popover.row("a")->findChild<QLabel *>(QStringLiteral("taskStatus"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(hasMonospacedDigits(status->font()));
    ActionsPill pill({}, [] { return Date::fromReference(1000); }, nullptr);
    std::vector<double> widths;
    for (int count : {1, 8, 4}) {
        ActionsPill::Work work;
        for (int index = 0; index < count; ++index) work.tasks.push_back(pillTask("s" + std::to_string(index), K::Shell, "x"));
        pill.setWork(work);
        widths.push_back(pill.segment()->naturalWidth());
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(widths[0], widths[2]);
}

// The header lies over the list: the rows start below its band, a list
// longer than 380 points scrolls with its indicator from the band down,
// and a row that scrolls up under the header is blurred and fades to at
// most 40 % there (the list's own pixels, grabbed with its band).
TEST(BackgroundTasksPopoverTest, RowsScrollUnderTheHeaderAndFadeThere)
{
    using K = AssistantBackgroundTask::Kind;
    std::vector<AssistantBackgroundTask> tasks;
    for (int index = 0; index < 14; ++index)
        tasks.push_back(pillTask("t" + std::to_string(index), K::Shell, "WWWWWWWW MMMMMMMM WWWWWWWW " + std::to_string(index)));
    BackgroundTasksPopover popover(tasks, {}, {}, [] { return Date::fromReference(1000); }, false, nullptr);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    QApplication::processEvents();
    const int band = popover.headerBand();
    EXPECT_EQ(band, popover.header()->height());
    EXPECT_EQ(popover.header()->geometry().top(), 0);
    EXPECT_EQ(popover.height(), BackgroundTasksPopover::maximumListHeight) << "at most 380 points, the band included";
    EXPECT_EQ(popover.list()->geometry(), popover.rect()) << "the list runs under the header";
    const QWidget *first = popover.row("t0");
    EXPECT_EQ(first->mapTo(popover.list()->viewport(), QPoint(0, 0)).y(), band + 4) << "9 points below the band, 5 of them the row's";
    ASSERT_TRUE(popover.indicator()->isVisible());
    EXPECT_EQ(popover.indicator()->geometry().top(), band);
    EXPECT_EQ(popover.indicator()->geometry().bottom(), popover.height() - 1);
    // The band the list fades and blurs under the header.
    FadingBandEffect *effect = popover.listBand();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->height(), band);
    ASSERT_EQ(effect->stops().size(), 2u);
    EXPECT_EQ(effect->stops()[1].opacity, 0.4);
    ASSERT_TRUE(effect->blur());
    EXPECT_EQ(effect->blur()->maxRadius, 2);
    EXPECT_EQ(effect->blur()->radiusAt(band / 2.0, band), 2) << "the whole band at the full radius";
    // A list that scrolls bounces at its ends; it alone.
    const QVariant overshoot = QScroller::scroller(popover.list()->viewport())->scrollerProperties().scrollMetric(
        QScrollerProperties::VerticalOvershootPolicy);
    EXPECT_EQ(overshoot.value<QScrollerProperties::OvershootPolicy>(), QScrollerProperties::OvershootWhenScrollable);

    const auto alphaIn = [](const QImage &image, int top, int bottom) {
        int most = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    QWidget *viewport = popover.list()->viewport();
    const QImage resting = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(alphaIn(resting, 0, band), 0) << "nothing under the header at rest";
    // A wheel turn scrolls the first row up under the header.
    QWheelEvent wheel(QPointF(100, 200), viewport->mapToGlobal(QPointF(100, 200)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
    const int scrolled = popover.list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 20);
    EXPECT_EQ(popover.indicator()->value(), scrolled) << "the indicator moves with the list";
    const QImage under = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int inBand = alphaIn(under, 0, band);
    EXPECT_GT(inBand, 0) << "the row shows through";
    EXPECT_LE(inBand, int(0.4 * 255) + 3) << "faded to 40 % at most";
    EXPECT_LE(alphaIn(under, 0, band / 3), int(0.4 * 255 / 3) + 12) << "and less towards the top";
    EXPECT_GE(alphaIn(under, band + 12, popover.height()), 250) << "sharp below the band";
    // Blurred too: the band's letters are softer than the same letters below.
    const auto contrast = [](const QImage &image, int top, int bottom) {
        int most = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 1; x < image.width(); ++x) most = std::max(most, std::abs(qAlpha(image.pixel(x, y)) - qAlpha(image.pixel(x - 1, y))));
        return most;
    };
    EXPECT_LT(contrast(under, 0, band), inBand * 3 / 4) << "no edge in the band as hard as its own opacity";
}

// The pill on the chat's motion clock: work that ends within 0.4 s never
// opens it; work that stays opens it at 0.4 s, docks it 0.24 s later and
// shows the seam after 0.12 s more; the segment counts each kind with its
// glyph; its popover lists the tasks with ticking status lines, stops one
// through the chat's agent, stops the rest with "Stop All" and copies a
// headline; when the work ends it closes 1.2, 0.21 and 0.44 s apart.
TEST_F(ChatScreenTest, TheBackgroundWorkPillOpensListsStopsAndCloses)
{
    openOnTheClockAndSend();
    ActionsPill *pill = screen->pills()->actionsPill();
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isAncestorOf(screen->pills()->actionsButton())) << "the pill hosts the chat actions";
    EXPECT_TRUE(pill->segment()->isHidden()) << "no work, no segment";
    EXPECT_EQ(pill->width(), screen->pills()->actionsButton()->width());
    using K = AssistantBackgroundTask::Kind;

    // A task that ends within 0.4 s.
    chat->setBackgroundWork(chat_testing::workWith({pillTask("quick", K::Shell, "ls")}));
    stepPill(clock, pill, 0.3);
    EXPECT_FALSE(pill->isOpen());
    AssistantState::BackgroundWorkState quickEnd = chat->backgroundWork();
    (void)quickEnd.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(quickEnd);
    stepPill(clock, pill, 1.0);
    EXPECT_FALSE(pill->isOpen()) << "a task under 0.4 s never opens the segment";
    EXPECT_TRUE(pill->isDropped());
    EXPECT_FALSE(chat->presentation().backgroundPillExpanded());
    EXPECT_TRUE(pill->segment()->isHidden());
    chat->clearBackgroundWork();

    const Date now{clock.secondsSinceReferenceDate()};
    AssistantBackgroundTask agent = pillTask("t1", K::Agent, "Survey the tests");
    agent.startedAt = now.addingSeconds(-185);
    agent.progress.tokens = 12000;
    agent.progress.toolUses = 3;
    AssistantBackgroundTask shell = pillTask("t2", K::Shell, "npm test");
    AssistantBackgroundTask second = pillTask("t3", K::Shell, "npm run lint\u202E\u0007");
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second}));
    stepPill(clock, pill, 0.39);
    EXPECT_FALSE(pill->isOpen()) << "nothing changes for 0.4 s";
    stepPill(clock, pill, 0.02);
    EXPECT_TRUE(pill->isOpen());
    EXPECT_FALSE(pill->isDocked());
    EXPECT_TRUE(chat->presentation().backgroundPillExpanded());
    stepPill(clock, pill, 0.21); // 0.62 s
    EXPECT_FALSE(pill->isDocked());
    stepPill(clock, pill, 0.04); // 0.66 s
    EXPECT_TRUE(pill->isDocked());
    EXPECT_FALSE(pill->seamShown());
    stepPill(clock, pill, 0.08); // 0.74 s
    EXPECT_FALSE(pill->seamShown());
    stepPill(clock, pill, 0.04); // 0.78 s
    EXPECT_TRUE(pill->seamShown());
    stepPill(clock, pill, 1.0);
    EXPECT_FALSE(pill->sequencePending());
    const double natural = pill->segment()->naturalWidth();
    EXPECT_EQ(pill->segment()->width(), int(natural)) << "docked: the natural width";
    EXPECT_EQ(pill->segment()->height(), 28);
    EXPECT_EQ(pill->trailing()->x(), int(natural) - 32) << "the trailing control lies over the segment's last 32 points";
    EXPECT_TRUE(pill->seamVisible());
    const auto entries = BackgroundTasksSegment::entries(pill->shownTasks());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::make_pair(K::Agent, QStringLiteral("1")));
    EXPECT_EQ(entries[1], std::make_pair(K::Shell, QStringLiteral("2")));
    EXPECT_EQ(pill->segment()->toolTip().toStdString(), "1 agent, 2 shells running in the background");

    // A new kind widens the segment with a spring of 0.44 s, not at once.
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second, pillTask("w1", K::Workflow, "flow")}));
    const double wider = pill->segment()->naturalWidth();
    ASSERT_GT(wider, natural);
    stepPill(clock, pill, 0.1);
    EXPECT_GT(pill->segment()->width(), int(natural));
    EXPECT_LT(pill->segment()->width(), int(wider)) << "on its way";
    stepPill(clock, pill, 0.4);
    EXPECT_EQ(pill->segment()->width(), int(wider));
    chat->setBackgroundWork(chat_testing::workWith({agent, shell, second}));
    stepPill(clock, pill, 0.5);
    EXPECT_EQ(pill->segment()->width(), int(natural));

    // The capsule: the segment's glass shows at its middle, and its corners
    // stay clear; the seam shows where the trailing control begins.
    QImage drawn(pill->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    pill->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(drawn.pixel(10, 14)), 0) << "glass inside the capsule";
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the capsule's corner is clear";
    const QColor seam = drawn.pixelColor(pill->trailing()->x(), 14);
    const QColor beside = drawn.pixelColor(pill->trailing()->x() + 3, 14);
    EXPECT_NE(seam, beside) << "the seam line";

    // A click on the segment opens the popover; its status lines tick.
    QTest::mouseClick(pill->segment(), Qt::LeftButton, {}, QPoint(12, 14));
    BackgroundTasksPopover *popover = pill->segment()->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isVisible());
    const auto elapsed = [&] {
        return elapsedText((long long)std::trunc(clock.secondsSinceReferenceDate() - agent.startedAt->sinceReferenceDate));
    };
    const std::string first = elapsed();
    EXPECT_EQ(popover->statusTexts()[0].toStdString(), "12k tokens \u00B7 3 tools \u00B7 " + first);
    EXPECT_EQ(popover->headlines()[2].toStdString(), "npm run lint\\u{202E}\\u{7}") << "agent text stays plain, its controls escaped";
    clock.advance(std::chrono::seconds(1));
    popover->tick();
    EXPECT_NE(elapsed(), first);
    EXPECT_EQ(popover->statusTexts()[0].toStdString(), "12k tokens \u00B7 3 tools \u00B7 " + elapsed()) << "it ticks";
    ASSERT_TRUE(popover->stopAllButton()->isVisible());
    EXPECT_TRUE(popover->stopAllButton()->isEnabled());
    EXPECT_GE(popover->width(), 260);
    EXPECT_LE(popover->width(), 370);

    // The row's stop button reaches the agent.
    QWidget *stop = popover->stopButton("t1");
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    EXPECT_EQ(provider->stoppedTasks, std::vector<std::string>{"t1"});
    EXPECT_TRUE(pill->work().stopping.contains("t1"));
    EXPECT_FALSE(stop->isEnabled()) << "a stopping task's button is disabled";
    EXPECT_EQ(stop->toolTip().toStdString(), "Stopping\u2026");
    EXPECT_NE(popover->statusTexts()[0].toStdString().find("Stopping\u2026"), std::string::npos);

    // Copy Description leaves exactly the headline on the clipboard.
    QMenu *menu = popover->rowMenu("t3", popover);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Stop");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Copy Description");
    menu->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "npm run lint\u202E\u0007");
    delete menu;

    // Stop All asks each task not yet stopping, once.
    QTest::mouseClick(popover->stopAllButton(), Qt::LeftButton);
    EXPECT_EQ(provider->stoppedTasks, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_FALSE(popover->stopAllButton()->isEnabled()) << "every task is stopping";
    EXPECT_EQ(popover->stopAllButton()->toolTip().toStdString(), "Stopping\u2026");

    // The agent drops the tasks: the segment keeps the ended ones 1.2 s.
    AssistantState::BackgroundWorkState ended = chat->backgroundWork();
    (void)ended.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(ended);
    EXPECT_EQ(pill->shownTasks().size(), 3u) << "the ended tasks stay on show while it closes";
    stepPill(clock, pill, 1.19);
    EXPECT_TRUE(pill->isDocked());
    stepPill(clock, pill, 0.02); // 1.21 s
    EXPECT_FALSE(pill->isDocked());
    EXPECT_FALSE(pill->seamShown());
    EXPECT_TRUE(pill->isOpen());
    stepPill(clock, pill, 0.18); // 1.39 s
    EXPECT_TRUE(pill->isOpen());
    stepPill(clock, pill, 0.04); // 1.43 s
    EXPECT_FALSE(pill->isOpen());
    EXPECT_FALSE(chat->presentation().backgroundPillExpanded());
    EXPECT_FALSE(pill->isDropped());
    stepPill(clock, pill, 0.40); // 1.83 s
    EXPECT_FALSE(pill->isDropped());
    stepPill(clock, pill, 0.04); // 1.87 s
    EXPECT_TRUE(pill->isDropped());
    EXPECT_TRUE(pill->segment()->isHidden());
    EXPECT_EQ(pill->width(), screen->pills()->actionsButton()->width());
}

// The keyboard all the way: Tab from the composer to the segment, which
// marks that it has it; Space opens the popover with its first row holding
// the keyboard; Down moves to the next row, the menu key opens that row's
// menu, whose "Copy Description" the arrows and Return choose; Escape
// closes the popover and the segment has the keyboard again.
TEST_F(ChatScreenTest, TheKeyboardReachesTheBackgroundWorkRowsAndTheirMenus)
{
    openOnTheClockAndSend();
    ActionsPill *pill = screen->pills()->actionsPill();
    using K = AssistantBackgroundTask::Kind;
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t1", K::Shell, "npm test"), pillTask("t2", K::Agent, "Survey the tests")}));
    for (int frame = 0; frame < 120; ++frame) stepPill(clock, pill, 1.0 / 60);
    ASSERT_TRUE(pill->isDocked());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    BackgroundTasksSegment *segment = pill->segment();
    // A click on the segment opens the popover, a second one closes it.
    QApplication::processEvents();
    const auto onSegment = [&] { return segment->mapTo(window.get(), QPoint(12, segment->height() / 2)); };
    ASSERT_EQ(window->childAt(onSegment()), segment);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSegment());
    QApplication::processEvents();
    ASSERT_TRUE(segment->popover() && segment->popover()->isVisible());
    ASSERT_TRUE(tamb::testing::runUntil([&] { return hasPopoverBehavior(segment->popover()); })) << "it stays while the user works elsewhere";
    ASSERT_EQ(window->childAt(onSegment()), segment);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSegment());
    QApplication::processEvents();
    EXPECT_TRUE(!segment->popover() || !segment->popover()->isVisible()) << "the second click closes it, not opens it anew";
    // The offscreen platform leaves no window active after the pop-up.
    ASSERT_TRUE(tabFromTheComposerTo(segment)) << "Tab reaches the segment";
    const QImage marked = segment->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor accent = EditorPalette::accentColor(false);
    const QColor top = marked.pixelColor(int(segment->width() - 31) / 2, 4);
    EXPECT_LE(std::abs(top.red() - accent.red()) + std::abs(top.green() - accent.green()) + std::abs(top.blue() - accent.blue()), 60)
        << "the focus mark " << top.name().toStdString();

    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    QApplication::processEvents();
    BackgroundTasksPopover *popover = segment->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    EXPECT_TRUE(popover->row("t1")->hasFocus()) << "the first row has the keyboard";
    QTest::keyClick(popover->windowHandle(), Qt::Key_Down);
    EXPECT_TRUE(popover->row("t2")->hasFocus());
    QTest::keyClick(popover->windowHandle(), Qt::Key_Down);
    EXPECT_TRUE(popover->row("t2")->hasFocus()) << "the last row keeps it";
    QTest::keyClick(popover->windowHandle(), Qt::Key_Menu);
    QApplication::processEvents();
    QList<QMenu *> menus;
    for (QMenu *menu : popover->row("t2")->findChildren<QMenu *>())
        if (menu->isVisible()) menus.push_back(menu);
    ASSERT_EQ(menus.size(), 1) << "one menu, the row's";
    QMenu *menu = menus.front();
    ASSERT_EQ(menu->actions().size(), 2);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), menu->actions()[1]);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(menu, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Survey the tests");

    ASSERT_TRUE(QTest::qWaitForWindowActive(popover));
    QPointer<BackgroundTasksPopover> open = popover;
    QTest::keyClick(popover->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(!open || !open->isVisible()) << "Escape closes the popover";
    ASSERT_TRUE(tamb::testing::runUntil([&] { return segment->hasFocus(); })) << "the keyboard is back on the segment";
}

// A new task while the closing waits its 1.2 s cancels the closing; a pill
// made again for a chat whose pill was open comes back open and docked at
// once, with its seam.
TEST_F(ChatScreenTest, TheBackgroundPillRemembersItIsOpenAcrossScreens)
{
    openOnTheClockAndSend();
    ActionsPill *pill = screen->pills()->actionsPill();
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 28);
    using K = AssistantBackgroundTask::Kind;
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t1", K::Shell, "npm test")}));
    stepPill(clock, pill, 0.5);
    EXPECT_TRUE(pill->isOpen());
    EXPECT_TRUE(chat->presentation().backgroundPillExpanded());
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 32);
    stepPill(clock, pill, 0.5);

    AssistantState::BackgroundWorkState ended = chat->backgroundWork();
    (void)ended.apply({}, Date{clock.secondsSinceReferenceDate()});
    chat->setBackgroundWork(ended);
    stepPill(clock, pill, 0.6);
    chat->setBackgroundWork(chat_testing::workWith({pillTask("t2", K::Agent, "again")}));
    stepPill(clock, pill, 1.5);
    EXPECT_TRUE(pill->isOpen()) << "the closing was cancelled";
    EXPECT_TRUE(pill->isDocked());

    delete screen;
    screen = nullptr;
    open();
    pill = screen->pills()->actionsPill();
    EXPECT_TRUE(pill->isOpen()) << "back open without waiting";
    EXPECT_TRUE(pill->isDocked());
    EXPECT_TRUE(pill->seamShown());
    EXPECT_EQ(pill->currentGeometry().opacity, 1.0) << "without animation";
    // The keys reach the segment too: Space opens its popover and closes it.
    pill->segment()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill->segment(), Qt::Key_Space);
    ASSERT_TRUE(pill->segment()->popover());
    EXPECT_TRUE(pill->segment()->popover()->isVisible());
    EXPECT_EQ(pill->segment()->popover()->headlines(), QStringList{"again"});
    QTest::keyClick(pill->segment(), Qt::Key_Space);
    EXPECT_TRUE(!pill->segment()->popover() || !pill->segment()->popover()->isVisible());
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 32);

    chat->clearBackgroundWork();
    chat->setBackgroundWork({});
    stepPill(clock, pill, 3);
    EXPECT_FALSE(chat->presentation().backgroundPillExpanded());
    EXPECT_EQ(screen->pills()->actionsButton()->sizeHint().width(), 28);
}

} // namespace
} // namespace tamb
