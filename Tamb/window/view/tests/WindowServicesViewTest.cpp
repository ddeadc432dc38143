#include "window/view/chrome/WindowServices.h"

#include "foundation/StatesItsLineHeight.h"

#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

namespace tamb {
namespace {

// A document view whose font's default line height is 14.2.
class StatedView final : public QAbstractScrollArea, public StatesItsLineHeight {
public:
    double fontDefaultLineHeight() const override { return 14.2; }
};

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

} // namespace
} // namespace tamb
