// The task suggestion card's own drawing: the prompt link's chevron is a
// drawn symbol that turns with the box, the folded bar's step pill is
// centred on its medium title line, the batch's other blocks are hidden
// and the worktree box is a small control.

#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "look/palette/EditorPalette.h"
#include "richtext/RichTextFonts.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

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

// The outermost points of some ink, the first found of each (it must
// hold a point).
struct InkEnds {
    QPoint left, right, top, bottom;
};
InkEnds inkEnds(const std::vector<QPoint> &ink)
{
    const auto byX = [](QPoint a, QPoint b) { return a.x() < b.x(); };
    const auto byY = [](QPoint a, QPoint b) { return a.y() < b.y(); };
    return {*std::min_element(ink.begin(), ink.end(), byX), *std::max_element(ink.begin(), ink.end(), byX),
            *std::min_element(ink.begin(), ink.end(), byY), *std::max_element(ink.begin(), ink.end(), byY)};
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
    EXPECT_EQ(toggle->cursor().shape(), Qt::ArrowCursor) << "the card shows the arrow over its link too";
    const std::vector<QPoint> right = chevron(toggle);
    ASSERT_GT(right.size(), 4u) << "a chevron is drawn before the words";
    // Pointing right: the rightmost ink lies on the middle row, the top and
    // bottom ends lie to its left.
    const InkEnds closed = inkEnds(right);
    EXPECT_LT(closed.top.x(), closed.right.x());
    EXPECT_LT(closed.bottom.x(), closed.right.x());
    EXPECT_GT(closed.right.y(), closed.top.y());
    EXPECT_LT(closed.right.y(), closed.bottom.y());

    card.setShowingPrompt(true);
    QApplication::processEvents();
    toggle = card.promptToggle();
    EXPECT_EQ(toggle->text(), "Hide Prompt");
    const std::vector<QPoint> down = chevron(toggle);
    ASSERT_GT(down.size(), 4u);
    // Pointing down: the lowest ink lies between the two upper ends.
    const InkEnds open = inkEnds(down);
    EXPECT_LT(open.left.y(), open.bottom.y());
    EXPECT_LT(open.right.y(), open.bottom.y());
    EXPECT_GT(open.bottom.x(), open.left.x());
    EXPECT_LT(open.bottom.x(), open.right.x());
}

// The lightbulb, folded or not, is drawn in the text colour moved a little
// toward the accent, in either scheme: its solid ink is near the text
// colour and far from the accent.
TEST(TaskSuggestionCardTest, TheLightbulbIsTheTextColourTouchedByTheAccent)
{
    for (const bool dark : {false, true})
        for (const bool folded : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " folded " << folded);
            AssistantTaskSuggestion shown = suggestion("a", "Add tests");
            shown.folded = folded;
            TaskSuggestionCard card(shown, 0, {shown}, {}, 16, dark);
            card.resize(520, card.heightForWidth(520));
            card.show();
            QApplication::processEvents();
            CardTitleView *title = card.title();
            ASSERT_TRUE(title);
            const QImage image = title->grab().toImage();
            const int glyph = int(std::floor(title->firstLineIndent() - title->glyphGap()));
            const QRect box(0, 0, glyph, image.height());
            const QColor text = EditorPalette::resolvedLabelColor(dark);
            QColor near = EditorPalette::mixPerceptually(text, EditorPalette::accentColor(dark), 0.12);
            EXPECT_GT(inkedPoints(image, box, near).size(), 4u) << "no ink of the tint in the glyph";
            EXPECT_LT(inkedPoints(image, box, EditorPalette::accentColor(dark)).size(), 2u) << "the glyph is drawn in the accent";
        }
}

// The expanded header behaves as a plain card header: a click on the title
// folds the batch, and the fold and dismiss buttons stand on the title's
// first baseline at any body size.
TEST(TaskSuggestionCardTest, TheHeaderTitleFoldsAndItsButtonsStandOnItsFirstBaseline)
{
    for (const double bodySize : {12.0, 28.0}) {
        SCOPED_TRACE(::testing::Message() << "body size " << bodySize);
        std::vector<bool> folds;
        TaskSuggestionCard::Callbacks callbacks;
        callbacks.fold = [&](bool folded) { folds.push_back(folded); };
        TaskSuggestionCard card(suggestion("a", "Add tests"), 0, {suggestion("a", "Add tests"), suggestion("b", "Fix lint")}, callbacks,
                                bodySize, false);
        card.resize(520, card.heightForWidth(520));
        card.show();
        QApplication::processEvents();
        CardTitleView *title = card.title();
        ASSERT_TRUE(title && card.foldButton());
        QWidget *buttons = card.foldButton()->parentWidget();
        QWidget *row = title->parentWidget();
        ASSERT_TRUE(buttons && row);
        const int offset = plainHeaderButtonOffset(bodySize + 2);
        const int buttonsTop = buttons->mapTo(row, QPoint()).y(), titleTop = title->mapTo(row, QPoint()).y();
        EXPECT_EQ(buttonsTop - titleTop, offset);
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 2, 4));
        EXPECT_EQ(folds, std::vector<bool>{true}) << "a click on the title folds";
    }
}

// The pill's vertical centre as drawn: the rows' coverage of its fill
// (the text inside it is clamped to the fill's own alpha), weighted by row.
double drawnPillCentre(CardStepPill &pill)
{
    QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The fill's alpha is the one most pixels have.
    std::map<int, int> alphas;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++alphas[qAlpha(image.pixel(x, y))];
    int fill = 0, most = 0;
    for (const auto &[alpha, pixels] : alphas)
        if (pixels > most) std::tie(fill, most) = std::pair(alpha, pixels);
    double weighted = 0, total = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double coverage = std::min(qAlpha(image.pixel(x, y)), fill);
            weighted += coverage * (y + 0.5);
            total += coverage;
        }
    return total > 0 ? weighted / total : -1;
}

TEST(TaskSuggestionCardTest, TheFoldedBarsStepPillIsCentredOnTheMediumTitleLine)
{
    // Sizes whose title line puts the pill's centre between whole pixels
    // as well as on one.
    int betweenPixels = 0;
    for (const double bodySize : {12.0, 13.0, 16.0, 17.0}) {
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
        // the negative descender) lies on the title's first baseline,
        // exactly: the pill is drawn between pixels when that is where the
        // line puts it.
        const double wanted = metrics.ascent() - (metrics.ascent() - metrics.descent()) / 2;
        const double fraction = wanted - std::floor(wanted);
        if (std::min(std::abs(fraction - std::lround(fraction)), 1.0) > 0.15) ++betweenPixels;
        const double centre = pill->geometry().top() + pill->pillBox().center().y();
        EXPECT_NEAR(centre, wanted, 0.01) << bodySize;
        EXPECT_NEAR(pill->geometry().top() + drawnPillCentre(*pill), wanted, 0.08) << "as drawn, at " << bodySize;
        // The title follows the pill after 7 points.
        EXPECT_NEAR(title->firstLineIndent(), pill->pillBox().right() + pill->geometry().left() + 7, 1.0);
    }
    EXPECT_GT(betweenPixels, 0) << "no size put the pill between pixels";
}

// The batch's other suggestions only size the card: the card holds a
// block for the one on show alone (the others are measured in one that is
// never shown), so no screen reader reaches their controls, and only the
// block on show has the run buttons a reader can find.
TEST(TaskSuggestionCardTest, TheOtherBlocksOfTheBatchAreHiddenFromScreenReaders)
{
    TaskSuggestionCard card(suggestion("b", "Fix lint"), 1, {suggestion("a", "Add tests"), suggestion("b", "Fix lint"), suggestion("c", "Document")}, {},
                            12, false);
    card.resize(520, card.heightForWidth(520));
    card.show();
    QApplication::processEvents();
    ASSERT_EQ(card.blocks(), std::vector<QWidget *>{card.shownBlock()});
    QAccessibleInterface *shownReader = QAccessible::queryAccessibleInterface(card.shownBlock());
    ASSERT_TRUE(shownReader);
    EXPECT_FALSE(shownReader->state().invisible);
    // Every accessible button named "Run Here" a reader finds walking the
    // card's tree, skipping what is invisible as readers do.
    int found = 0;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node || node->state().invisible) return;
        if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == "Run Here") ++found;
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&card));
    EXPECT_EQ(found, 1);
    // Hidden, the other blocks still size the card: a taller one keeps it.
    const int height = card.heightForWidth(520);
    AssistantTaskSuggestion tall = suggestion("c", "Document");
    std::string rationale;
    for (int word = 0; word < 80; ++word) rationale += "because ";
    tall.rationale = rationale;
    card.setSuggestion(suggestion("a", "Add tests"), 0, {suggestion("a", "Add tests"), suggestion("b", "Fix lint"), tall});
    const int withTall = card.heightForWidth(520);
    EXPECT_GT(withTall, height);
    card.setSuggestion(suggestion("b", "Fix lint"), 1, {suggestion("a", "Add tests"), suggestion("b", "Fix lint"), tall});
    EXPECT_EQ(card.heightForWidth(520), withTall);
    // Folded and unfolded, the batch keeps its height; folded with the tall
    // reason gone, it comes back at the short one's.
    const auto folded = [](std::vector<AssistantTaskSuggestion> batch) {
        for (AssistantTaskSuggestion &each : batch) each.folded = true;
        return batch;
    };
    const std::vector<AssistantTaskSuggestion> withTallBatch{suggestion("a", "Add tests"), suggestion("b", "Fix lint"), tall};
    const std::vector<AssistantTaskSuggestion> shortBatch{suggestion("a", "Add tests"), suggestion("b", "Fix lint"), suggestion("c", "Document")};
    card.setSuggestion(folded(withTallBatch)[1], 1, folded(withTallBatch));
    ASSERT_TRUE(card.folded());
    card.setSuggestion(withTallBatch[1], 1, withTallBatch);
    EXPECT_EQ(card.heightForWidth(520), withTall) << "unfolded";
    card.setSuggestion(folded(shortBatch)[1], 1, folded(shortBatch));
    card.setSuggestion(shortBatch[1], 1, shortBatch);
    EXPECT_EQ(card.heightForWidth(520), height) << "the tall reason went while the card was folded";
}

// The rows of an image's left `columns` columns that differ from white.
int inkedRows(const QImage &image, int columns)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < std::min(columns, image.width()); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                ++rows;
                break;
            }
    return rows;
}

// The "Worktree" box is a small control: its box is drawn smaller than a
// regular checkbox's with the same words and font, and a click on its
// words still toggles it.
TEST(TaskSuggestionCardTest, TheWorktreeBoxIsASmallControl)
{
    bool inWorktree = false;
    TaskSuggestionCard::Callbacks callbacks;
    callbacks.inWorktree = [&] { return inWorktree; };
    callbacks.setInWorktree = [&](bool on) { inWorktree = on; };
    TaskSuggestionCard card(suggestion("a", "Add tests"), 0, {suggestion("a", "Add tests")}, callbacks, 12, false);
    card.resize(520, card.heightForWidth(520));
    card.show();
    QApplication::processEvents();
    QCheckBox *small = card.worktreeBox();
    ASSERT_TRUE(small);
    QCheckBox regular(small->text());
    regular.setFont(small->font());
    regular.resize(regular.sizeHint());
    const int regularSide = regular.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &regular);
    const auto drawn = [&](QWidget &box) {
        QImage image(box.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return inkedRows(image, regularSide - 2);
    };
    const int smallRows = drawn(*small), regularRows = drawn(regular);
    EXPECT_GT(smallRows, 4);
    EXPECT_LT(smallRows, regularRows) << "the box is drawn at the regular size";
    EXPECT_LE(small->sizeHint().width(), regular.sizeHint().width());
    QTest::mouseClick(small, Qt::LeftButton, {}, QPoint(small->width() - 4, small->height() / 2));
    EXPECT_TRUE(inWorktree) << "a click on the words toggles the box";
}

} // namespace
} // namespace tamb
