// The task suggestion card's own drawing: the prompt link's chevron is a
// drawn symbol that turns with the box, and the folded bar's step pill is
// centred on its medium title line.

#include "assistant/ui/view/cards/CardViews.h"
#include "assistant/ui/view/cards/TaskSuggestionCard.h"
#include "editor/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

AssistantTaskSuggestion suggestion(std::string id, std::string title)
{
    AssistantTaskSuggestion made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.prompt = "Write the tests";
    return made;
}

// The points of an image inked in a colour (near it, any alpha over a third).
std::vector<QPoint> inkedPoints(const QImage &image, const QRect &area, const QColor &ink)
{
    std::vector<QPoint> points;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 80 && std::abs(pixel.red() - ink.red()) < 60 && std::abs(pixel.green() - ink.green()) < 60
                && std::abs(pixel.blue() - ink.blue()) < 60)
                points.push_back({x, y});
        }
    return points;
}

TEST(TaskSuggestionCardTest, ThePromptLinkDrawsAChevronThatPointsRightClosedAndDownOpen)
{
    TaskSuggestionCard card(suggestion("a", "Add tests"), 0, {suggestion("a", "Add tests")}, {}, 12, false);
    card.resize(520, card.heightForWidth(520));
    card.show();
    QApplication::processEvents();
    const QColor accent = EditorPalette::accentColor(false);
    // Returns the chevron's ink, in the toggle's own points.
    const auto chevron = [&](QAbstractButton *toggle) {
        const QImage image = toggle->grab().toImage();
        const double ratio = image.devicePixelRatio();
        EXPECT_EQ(ratio, 1.0);
        const QFontMetricsF words(toggle->font());
        // Only the part left of the words: the symbol's own box.
        const int wordsLeft = int(std::floor(toggle->width() - words.horizontalAdvance(toggle->text())));
        return inkedPoints(image, QRect(0, 0, std::max(1, wordsLeft - 1), image.height()), accent);
    };

    QAbstractButton *toggle = card.promptToggle();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), "Show Prompt") << "the chevron is drawn, not a character of the text";
    const std::vector<QPoint> right = chevron(toggle);
    ASSERT_GT(right.size(), 4u) << "a chevron is drawn before the words";
    // Pointing right: the rightmost ink lies on the middle row, the top and
    // bottom ends lie to its left.
    const auto rightmost = std::max_element(right.begin(), right.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    const auto top = std::min_element(right.begin(), right.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    const auto bottom = std::max_element(right.begin(), right.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    EXPECT_LT(top->x(), rightmost->x());
    EXPECT_LT(bottom->x(), rightmost->x());
    EXPECT_GT(rightmost->y(), top->y());
    EXPECT_LT(rightmost->y(), bottom->y());

    card.setShowingPrompt(true);
    QApplication::processEvents();
    toggle = card.promptToggle();
    EXPECT_EQ(toggle->text(), "Hide Prompt");
    const std::vector<QPoint> down = chevron(toggle);
    ASSERT_GT(down.size(), 4u);
    // Pointing down: the lowest ink lies between the two upper ends.
    const auto lowest = std::max_element(down.begin(), down.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    const auto left = std::min_element(down.begin(), down.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    const auto farRight = std::max_element(down.begin(), down.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    EXPECT_LT(left->y(), lowest->y());
    EXPECT_LT(farRight->y(), lowest->y());
    EXPECT_GT(lowest->x(), left->x());
    EXPECT_LT(lowest->x(), farRight->x());
}

TEST(TaskSuggestionCardTest, TheFoldedBarsStepPillIsCentredOnTheMediumTitleLine)
{
    for (const double bodySize : {12.0, 16.0}) {
        AssistantTaskSuggestion first = suggestion("a", "Add tests");
        first.folded = true;
        AssistantTaskSuggestion second = suggestion("b", "Fix lint");
        second.folded = true;
        TaskSuggestionCard card(first, 0, {first, second}, {}, bodySize, false);
        card.resize(520, card.heightForWidth(520));
        card.show();
        QApplication::processEvents();
        ASSERT_TRUE(card.folded());
        CardTitleView *title = card.title();
        CardStepPill *pill = card.stepPill();
        ASSERT_TRUE(title && pill);
        QFont medium = title->font();
        medium = withTextSize(medium, bodySize + 2);
        medium.setWeight(QFont::Medium);
        const QFontMetricsF metrics(medium);
        // The pill's baseline guide (its centre plus half of ascender plus
        // the negative descender) lies on the title's first baseline.
        const double centre = pill->geometry().top() + pill->height() / 2.0;
        EXPECT_NEAR(centre + (metrics.ascent() - metrics.descent()) / 2, metrics.ascent(), 1.0) << bodySize;
        // The title follows the pill after 7 points.
        EXPECT_NEAR(title->firstLineIndent(), pill->geometry().right() + 1 + 7, 1.0);
    }
}

} // namespace
} // namespace tamb
