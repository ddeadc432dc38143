// A one-line title given less room than it needs: whole words give way
// from its end, an ellipsis showing that some did, and a button narrowed
// in its window draws what fits and comes back whole with room.

#include "foundation/view/WholeWords.h"

#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A row gives its width as a measured text plus a few pixels, so the cases hold whatever metrics
// the font, or a substitute for it, has.
struct Room {
    const char *name;
    // The room: the advance of this text, plus `slack` pixels.
    const char *measured;
    // Zero tests that an exact fit counts as fitting; -1 tests the first width that is too small.
    double slack;
    // Empty when not even the ellipsis has room.
    const char *shown;
};

struct WholeWordsRoom : ::testing::TestWithParam<Room> {};

TEST_P(WholeWordsRoom, ShowsTheLeadingWordsThatFit)
{
    const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 12));
    const Room &room = GetParam();
    // For "OnePixelShort" this is the advance of the whole title less 1, so the last word goes and
    // the ellipsis takes its place.
    const double width = metrics.horizontalAdvance(QString::fromUtf8(room.measured)) + room.slack;
    EXPECT_EQ(wholeWordsFitting(QStringLiteral("Open Assistant Settings"), metrics, width).toStdString(), room.shown);
}

// The last argument names the cases; GoogleTest needs those names to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rooms, WholeWordsRoom,
                         ::testing::Values(Room{"Whole", "Open Assistant Settings", 0, "Open Assistant Settings"},
                                           Room{"OnePixelShort", "Open Assistant Settings", -1, "Open Assistant\u2026"},
                                           Room{"TwoWords", "Open Assistant\u2026", 0, "Open Assistant\u2026"},
                                           Room{"ShortOfTwoWords", "Open Assistant\u2026", -1, "Open\u2026"},
                                           Room{"OneWord", "Open\u2026", 0, "Open\u2026"},
                                           Room{"TheEllipsisAlone", "\u2026", 2, "\u2026"},
                                           Room{"Nothing", "\u2026", -1, ""}),
                         [](const ::testing::TestParamInfo<Room> &info) { return std::string(info.param.name); });

TEST(WholeWordsButton, ANarrowedWindowDropsWholeWordsAndRoomBringsThemBack)
{
    QWidget window;
    auto *line = new QHBoxLayout(&window);
    // Without margins the button can have the full width of the window, which makes the widths
    // below exact.
    line->setContentsMargins(0, 0, 0, 0);
    auto *button = new WholeWordsButton(QStringLiteral("Open Assistant Settings"), &window);
    line->addWidget(button);
    // The stretch takes up spare room, so the button stops at its size hint instead of growing;
    // the wait for `wide` at the end relies on that.
    line->addStretch(1);
    const int wide = button->sizeHint().width();
    // The layout keeps the window at least as wide as its minimum, so a minimum near the full
    // title would prevent the narrowing below.
    EXPECT_LT(button->minimumSizeHint().width(), wide / 3) << "it takes as little as the ellipsis";
    window.resize(wide + 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->text(), QStringLiteral("Open Assistant Settings"));
    EXPECT_TRUE(button->toolTip().isEmpty());
    window.resize(wide - 20, 40);
    // Layouts follow a resize through events, so the width is waited for before the text is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->width() <= wide - 20; }));
    EXPECT_EQ(button->text(), QStringLiteral("Open Assistant\u2026"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Open Assistant Settings")) << "the tip tells the whole title";
    window.resize(wide + 40, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->width() == wide; }));
    EXPECT_EQ(button->text(), QStringLiteral("Open Assistant Settings"));
}

} // namespace
} // namespace tamb
