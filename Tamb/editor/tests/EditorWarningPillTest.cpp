/*
 * Takes one warning pill through its life: hidden without content, shown with label and tooltip,
 * its detail opened and dismissed, faded out, and turned back midway through a fade. setContent
 * drives these changes, with nullopt for no warning. The fades run on the real event loop, so the
 * test waits for their ends with runUntil.
 */
#include "editor/host/EditorWarningPill.h"

#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

namespace tamb {
namespace {

TEST(EditorWarningPill, ShowsTheShortLabelAndReportsTheDetailOpeningAndClosing)
{
    QWidget pane;
    pane.resize(600, 400);
    // A child widget counts as visible only while its parents are, so the pane is shown before the
    // pill's visibility is checked.
    pane.show();
    EditorWarningPill pill(&pane);
    EXPECT_FALSE(pill.isVisible());
    std::vector<bool> reports;
    pill.detailShownChanged = [&](bool shown) { reports.push_back(shown); };
    pill.setContent(EditorWarningPill::Content{"1", "Couldn\u2019t save a.txt: disk full", "Couldn\u2019t save a.txt",
                                               "Couldn\u2019t save a.txt", std::string("disk full")});
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.labelForTesting()->text(), QString::fromUtf8("Couldn\u2019t save a.txt"));
    EXPECT_EQ(pill.toolTip(), QString::fromUtf8("Couldn\u2019t save a.txt: disk full"));
    EXPECT_EQ(pill.height(), EditorWarningPill::pillHeight());

    pill.toggleDetail();
    EXPECT_TRUE(pill.isDetailShown());
    auto *dismiss = pill.detailForTesting()->findChild<QPushButton *>();
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    dismiss->click();
    EXPECT_FALSE(pill.isDetailShown());
    // One report for each change: true from the toggle, false from the click on the button.
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // Gone: it fades out with its last text, letting clicks through, and
    // then hides.
    pill.setContent(std::nullopt);
    EXPECT_FALSE(pill.shown());
    EXPECT_TRUE(pill.isVisible());
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(pill.labelForTesting()->text(), QString::fromUtf8("Couldn\u2019t save a.txt"));
    EXPECT_TRUE(testing::runUntil([&] { return !pill.isVisible(); }));
    // A new warning midway through a fade turns it around.
    pill.setContent(EditorWarningPill::Content{"2", "Git failed", "Git failed", "Git failed", std::nullopt});
    pill.setContent(std::nullopt);
    // No events run between these calls, so the fade out has only just begun when the new content
    // arrives.
    pill.setContent(EditorWarningPill::Content{"3", "Git failed", "Git failed", "Git failed", std::nullopt});
    EXPECT_TRUE(pill.shown());
    EXPECT_FALSE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
    const auto opacity = [&] { return static_cast<QGraphicsOpacityEffect *>(pill.graphicsEffect())->opacity(); };
    // The pill stays visible while fading either way, so only an opacity back at 1 proves that the
    // fade was reversed.
    EXPECT_TRUE(testing::runUntil([&] { return opacity() == 1.0; }));
    EXPECT_TRUE(pill.isVisible());
}

} // namespace
} // namespace tamb
