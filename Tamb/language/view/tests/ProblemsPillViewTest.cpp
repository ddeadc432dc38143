#include "language/view/ProblemsPillView.h"
#include "foundation/view/CursorClaim.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace tamb {

namespace problems_pill_view_test {

std::vector<Diagnostic> withSeverities(std::initializer_list<Diagnostic::Severity> severities)
{
    std::vector<Diagnostic> list;
    for (auto severity : severities) list.emplace_back().severity = severity;
    return list;
}

// How many pixels of the grabbed pill are mostly red, mostly orange or
// mostly green: which marks it drew.
struct Marks {
    int red = 0, orange = 0, green = 0;
};
Marks marksIn(QWidget &pill)
{
    const QImage image = pill.grab().toImage();
    Marks marks;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 220 && c.green() < 90 && c.blue() < 90) ++marks.red;
            else if (c.red() > 220 && c.green() > 140 && c.green() < 190 && c.blue() < 60) ++marks.orange;
            else if (c.green() > 170 && c.red() < 110 && c.blue() < 130) ++marks.green;
        }
    return marks;
}

TEST(ProblemsPillView, ShowsTheCountsOrTheCheckAndTakesItsClicks)
{
    QWidget window;
    window.resize(300, 100);
    auto *pill = new ProblemsPillView(&window);
    int toggles = 0;
    pill->toggle = [&] { ++toggles; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A clean document with the panel closed: no pill at all.
    EXPECT_TRUE(pill->isHidden());

    pill->setResults(withSeverities({Diagnostic::Severity::Warning, Diagnostic::Severity::Warning}));
    EXPECT_FALSE(pill->isHidden());
    EXPECT_EQ(pill->toolTip(), "2 warnings");
    pill->resize(pill->sizeHint());
    const int warningsOnly = pill->sizeHint().width();
    Marks marks = marksIn(*pill);
    EXPECT_GT(marks.orange, 10);
    EXPECT_EQ(marks.red, 0);

    pill->setResults(withSeverities({Diagnostic::Severity::Error, Diagnostic::Severity::Warning, Diagnostic::Severity::Warning,
                                     Diagnostic::Severity::Warning}));
    EXPECT_EQ(pill->toolTip(), "1 error, 3 warnings");
    EXPECT_GT(pill->sizeHint().width(), warningsOnly);
    pill->resize(pill->sizeHint());
    marks = marksIn(*pill);
    EXPECT_GT(marks.red, 10);
    EXPECT_GT(marks.orange, 10);

    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_EQ(toggles, 1);
    {
        // The arrow is claimed over the whole pill, which takes the hits.
        const CursorClaimView *claim = CursorClaim::of(pill);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->geometry(), pill->rect());
        EXPECT_TRUE(claim->claimsHits());
        EXPECT_EQ(claim->cursorAt(QPointF(pill->rect().center())), Qt::ArrowCursor);
    }

    // Clean again: hidden, unless the panel is open, which shows the check.
    pill->setResults({});
    EXPECT_TRUE(pill->isHidden());
    pill->setPanelOpen(true);
    EXPECT_FALSE(pill->isHidden());
    EXPECT_EQ(pill->toolTip(), "No problems found");
    pill->resize(pill->sizeHint());
    marks = marksIn(*pill);
    EXPECT_GT(marks.green, 5);
    EXPECT_EQ(marks.red + marks.orange, 0);
}

} // namespace problems_pill_view_test

} // namespace tamb
