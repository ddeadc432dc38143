// A label in a window that the user narrows: the text gives way in its
// middle and comes back whole with room.

#include "foundation/view/MiddleCutLabel.h"

#include <QtTest/QTest>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Drives one label through a real layout: wide enough for the whole text, then at three narrower
// widths, then wide again, and last with a text that looks like markup. At the narrow widths it
// splits the shown text at the ellipsis and compares both halves with the original, while
// wholeText() must stay unchanged throughout.
TEST(MiddleCutLabel, ANarrowedWindowCutsTheTextInItsMiddleAndRoomBringsItBack)
{
    QWidget window;
    auto *line = new QHBoxLayout(&window);
    // Without margins the label gets the full window width, which the waits for an exact label
    // width below depend on.
    line->setContentsMargins(0, 0, 0, 0);
    auto *label = new MiddleCutLabel(&window);
    line->addWidget(label, 1);
    const QString whole = QStringLiteral("Jane Example <jane.example@mail.example.com>");
    label->setWholeText(whole);
    const int wide = label->fontMetrics().horizontalAdvance(whole);
    EXPECT_GE(label->sizeHint().width(), wide) << "it asks for the whole text";
    EXPECT_EQ(label->minimumSizeHint().width(), 0) << "and takes any less";
    window.resize(wide + 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(label->text(), whole);

    for (const int width : {wide / 2, wide / 3, 40}) {
        SCOPED_TRACE(width);
        window.resize(width, 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return label->width() == width; }));
        const QString shown = label->text();
        ASSERT_NE(shown, whole);
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // Rules out both a missing ellipsis (-1) and one at the very start (0). For a shown
        // "Jan…com>" the cut is 3, the head "Jan" and the tail "com>".
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_LT(cut, shown.size() - 1) << "cut in the middle, not at the end: " << shown.toStdString();
        EXPECT_TRUE(whole.startsWith(shown.left(cut)));
        EXPECT_TRUE(whole.endsWith(shown.mid(cut + 1)));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), width);
        EXPECT_EQ(label->wholeText(), whole);
    }

    window.resize(wide + 40, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->width() == wide + 40; }));
    EXPECT_EQ(label->text(), whole);

    // Markup is text like any other.
    label->setWholeText(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>x</b>"));
}

} // namespace
} // namespace tamb
