#include "look/scroll/ThinScroller.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QScrollBar>

namespace tamb {
namespace {

struct ScrollerCase {
    const char *name;
    Qt::Orientation orientation;
    int thickness;
    int inset;
};

class ThinScroller : public ::testing::TestWithParam<ScrollerCase> {};

// A scroller over content draws only its knob, at its own thickness less
// its inset: the track, the arrows and the inset show what lies under.
TEST_P(ThinScroller, DrawsOnlyAGreyKnobAcrossItsThicknessLessItsInset)
{
    const ScrollerCase row = GetParam();
    const bool across = row.orientation == Qt::Horizontal;
    QScrollBar bar(row.orientation);
    bar.setStyleSheet(thinScrollerStyleSheet(row.orientation, row.thickness, 2, row.inset));
    bar.setRange(0, 900);
    bar.setPageStep(100);
    bar.setValue(0);
    bar.ensurePolished();
    const QSize hint = bar.sizeHint();
    EXPECT_EQ(across ? hint.height() : hint.width(), row.thickness);
    const int length = 200;
    bar.resize(across ? QSize(length, row.thickness) : QSize(row.thickness, length));
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Along the bar, the knob covers the first tenth (the page of ten).
    const auto at = [&](int along, int side) { return image.pixelColor(across ? QPoint(along, side) : QPoint(side, along)); };
    const QColor knob = at(10, row.thickness / 2);
    EXPECT_GT(knob.alpha(), 100) << "the knob shows";
    EXPECT_LT(std::abs(knob.red() - knob.blue()), 8) << "grey";
    for (int side = 0; side < row.thickness; ++side)
        EXPECT_EQ(at(length - 10, side).alpha(), 0) << "the track is clear at " << side;
    for (int side = 0; side < row.inset; ++side) {
        EXPECT_EQ(at(10, side).alpha(), 0) << "the inset is clear at " << side;
        EXPECT_EQ(at(10, row.thickness - 1 - side).alpha(), 0) << "the inset is clear at " << row.thickness - 1 - side;
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, ThinScroller,
                         ::testing::Values(ScrollerCase{"CodePlate", Qt::Horizontal, 5, 0}, ScrollerCase{"Composer", Qt::Vertical, 8, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
