/*
 * Checks that a wheel notch becomes a scroll distance measured in document lines, and that the
 * window frame log ties a move to the code that made it. The wheel tests hand a synthetic event to
 * adjustWheelLineScroll with a view's viewport, then read the scroll bars' single steps, where the
 * result is left. The move test needs an exposed window and a log installed before that window is
 * shown.
 */
#include "window/view/chrome/WindowServices.h"

#include "foundation/DefaultsStore.h"
#include "foundation/StatesItsLineHeight.h"
#include "foundation/testing/TestEnvironment.h"
#include "window/chrome/WindowFrameLog.h"

#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>
#include <QtTest/QTest>

namespace tamb {
namespace {

// A document view whose font's default line height is 14.2.
class StatedView final : public QAbstractScrollArea, public StatesItsLineHeight {
public:
    double fontDefaultLineHeight() const override { return 14.2; }
};

// A null pixel delta, the default here, stands for a plain notched wheel; a non-null one stands
// for a precise device. The angle delta counts eighths of a degree, so -120 is one notch of 15
// degrees.
QWheelEvent notch(QPoint pixels = {})
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), pixels, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

TEST(WheelScrolling, ANotchScrollsThreeLinesOfTheDocument)
{
    const int lines = QApplication::wheelScrollLines();
    StatedView stated;
    EXPECT_EQ(documentLineHeight(&stated), 17) << "1.2 × 14.2 = 17.04";
    QWheelEvent event = notch();
    adjustWheelLineScroll(event, stated.viewport());
    // The step times the platform's line count is the distance of one notch, here 3 × 17 = 51, so
    // the product is compared and not the step alone.
    EXPECT_EQ(stated.verticalScrollBar()->singleStep() * lines, 51);
    EXPECT_EQ(stated.horizontalScrollBar()->singleStep() * lines, 51);

    QAbstractScrollArea plain;
    adjustWheelLineScroll(event, plain.viewport());
    EXPECT_EQ(plain.verticalScrollBar()->singleStep() * lines, 48) << "3 × 16";

    QTableWidget table(3, 1);
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("row")));
    const double row = documentLineHeight(&table);
    EXPECT_GT(row, 0);
    EXPECT_NE(row, 16) << "a table scrolls by its row height";
}

TEST(WheelScrolling, PreciseDeltasAreLeftAlone)
{
    StatedView stated;
    stated.verticalScrollBar()->setSingleStep(5);
    QWheelEvent event = notch(QPoint(0, -10));
    adjustWheelLineScroll(event, stated.viewport());
    EXPECT_EQ(stated.verticalScrollBar()->singleStep(), 5);
}

// The log as the application installs it, over a real window: a move made
// by this code names it on the stack, by its symbol.
TEST(WindowMoves, AMoveMadeByTheApplicationNamesItsCode)
{
    DefaultsStore defaults(testing::makeTemporaryFolder("frame-log") + "/defaults.json");
    defaults.setBool("windowFrameLog", true);
    WindowFrameLog *log = installWindowFrameLog(defaults);
    ASSERT_TRUE(log);
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing the window may add entries too, so the count is taken after exposure and then
    // indexes the first entry that follows the move.
    const size_t before = log->entries().size();
    window.move(window.pos() + QPoint(40, 30));
    ASSERT_GT(log->entries().size(), before) << "the move was logged";
    const WindowFrameLog::Entry &moved = log->entries()[before];
    EXPECT_EQ(moved.note, "MoveNotification");
    ASSERT_FALSE(moved.stack.empty());
    bool named = false;
    for (const std::string &frame : moved.stack) named |= frame.find("AMoveMadeByTheApplicationNamesItsCode_Test::TestBody()") != std::string::npos;
    std::string all;
    for (const std::string &frame : moved.stack) all += frame + "\n";
    EXPECT_TRUE(named) << "the frame of the code that moved the window is named:\n" << all;
    EXPECT_NE(moved.json().find("\"by\":\"app\""), std::string::npos) << moved.json();
    // The watcher's own frames must be left out of the stack.
    for (const std::string &frame : moved.stack) EXPECT_EQ(frame.find("FrameLogWatcher"), std::string::npos) << frame;
}

} // namespace
} // namespace tamb
