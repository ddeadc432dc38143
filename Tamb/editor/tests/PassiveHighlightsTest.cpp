// Occurrence outlines and bracket shading on a real text view's emphasis
// groups, with the overview ruler's ticks.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/LineCommandRunner.h"
#include "editor/commands/PassiveHighlights.h"
#include "editor/view/OverviewMarksView.h"

#include "WordloomTextView/emphasis/Emphasis.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace tamb::editor {
namespace {

struct HighlightFixture {
    explicit HighlightFixture(std::u16string text)
    {
        wordloom::EngineClock::setShared(&clock);
        view = std::make_unique<wordloom::TextView>(QString::fromStdU16String(text), QFont(QStringLiteral("DejaVu Sans Mono")),
                                                    Qt::black, 1.0, false, true, true, 1.0, false, nullptr, nullptr, &clock);
        view->resize(500, 300);
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
        highlights.setTextView(view.get());
        highlights.setOverviewMarks(&marks);
        highlights.isLeftMouseDragging = [this] { return dragging; };
    }
    ~HighlightFixture()
    {
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }
    void select(std::vector<wordloom::TextRange> ranges)
    {
        view->selectionManager()->setSelectedRanges(ranges);
    }
    std::vector<TextRange> group(const char *name) const
    {
        std::vector<TextRange> ranges;
        for (const auto &emphasis : view->emphasisManager()->getEmphases(name))
            ranges.push_back({emphasis.range.location, emphasis.range.length});
        return ranges;
    }

    wordloom::ManualEngineClock clock;
    std::unique_ptr<wordloom::TextView> view;
    OverviewMarksView marks;
    PassiveHighlights highlights;
    bool dragging = false;
};

TEST(PassiveHighlights, OutlinesOtherOccurrences)
{
    HighlightFixture fixture(u"Foo x\nfoo y\nFOO z\nbar\n");
    fixture.select({{0, 3}});
    fixture.highlights.updateOccurrences();
    EXPECT_EQ(fixture.group("occurrences"), (std::vector<TextRange>{{6, 3}, {12, 3}}));
    EXPECT_EQ(fixture.marks.occurrenceMarks(), (std::vector<double>{1.0 / 5, 2.0 / 5}));
    const auto emphasis = fixture.view->emphasisManager()->getEmphases("occurrences").front();
    EXPECT_EQ(emphasis.style, wordloom::EmphasisStyle::outline(QColor::fromRgbF(0, 0, 0, 0.24f), false, true));

    // The same key again changes nothing; an edit makes it search again.
    fixture.highlights.updateOccurrences();
    EXPECT_TRUE(fixture.highlights.lastOccurrenceKey);
    fixture.highlights.noteEdit();
    fixture.highlights.updateOccurrences();
    EXPECT_EQ(fixture.group("occurrences").size(), 2u);

    // A new appearance recolours without searching.
    fixture.highlights.lastDark = true;
    fixture.highlights.reapplyOccurrences();
    EXPECT_EQ(fixture.view->emphasisManager()->getEmphases("occurrences").front().style.color,
              QColor::fromRgbF(1, 1, 1, 0.32f));

    // A drag hides them until it ends.
    fixture.dragging = true;
    fixture.highlights.updateOccurrences();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("occurrences"));
    EXPECT_TRUE(fixture.marks.occurrenceMarks().empty());
    fixture.dragging = false;
    fixture.highlights.updateOccurrences();
    EXPECT_EQ(fixture.group("occurrences").size(), 2u);
}

TEST(PassiveHighlights, NoOutlinesForUnfitSelections)
{
    HighlightFixture fixture(u"ab ab\n   ab\n" + std::u16string(600, u'x'));
    const struct {
        const char *name;
        wordloom::TextRange selection;
    } rows[] = {{"two lines", {3, 5}}, {"spaces only", {6, 3}}, {"too long", {12, 501}}, {"caret", {0, 0}}};
    for (const auto &row : rows) {
        fixture.select({{0, 2}});
        fixture.highlights.updateOccurrences();
        ASSERT_TRUE(fixture.view->emphasisManager()->hasGroup("occurrences")) << row.name;
        fixture.select({row.selection});
        fixture.highlights.updateOccurrences();
        EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("occurrences")) << row.name;
        EXPECT_FALSE(fixture.highlights.occurrenceEmphasesShown) << row.name;
    }
    fixture.highlights.occurrenceHighlightEnabled = false;
    fixture.select({{0, 2}});
    fixture.highlights.updateOccurrences();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("occurrences"));
}

TEST(PassiveHighlights, CapsOccurrences)
{
    std::u16string text;
    for (int i = 0; i < 5000; ++i) text += u"word\n";
    HighlightFixture fixture(text);
    fixture.select({{0, 4}});
    fixture.highlights.updateOccurrences();
    EXPECT_EQ(fixture.group("occurrences").size(), 2000u);
}

TEST(PassiveHighlights, ShadesTheBracketPair)
{
    HighlightFixture fixture(u"f(\")\") + g(x)");
    fixture.select({{13, 0}}); // after the last ")"
    fixture.highlights.updateBracketMatch();
    EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{10, 1}, {12, 1}}));
    EXPECT_EQ(fixture.view->emphasisManager()->getEmphases("match").front().style,
              wordloom::EmphasisStyle::outline(QColor::fromRgbF(0, 0, 0, 0.10f), true, false));

    // Without a parsed tree the ")" inside the string counts; with one it does not.
    fixture.select({{6, 0}});
    fixture.highlights.updateBracketMatch();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("match"));
    fixture.highlights.stringAndCommentSpans = [](TextRange) { return PassiveHighlights::Spans{{2, 5}}; };
    fixture.highlights.updateBracketMatch();
    EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{1, 1}, {5, 1}}));

    // A selection turns it off; the syntax pair stands in where no bracket is.
    fixture.select({{6, 1}});
    fixture.highlights.updateBracketMatch();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("match"));
    fixture.highlights.syntaxPairAtCaret = [](std::ptrdiff_t) {
        return std::optional<PassiveHighlights::MatchPair>({{0, 1}, {7, 1}});
    };
    fixture.select({{8, 0}});
    fixture.highlights.updateBracketMatch();
    EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{0, 1}, {7, 1}}));

    fixture.highlights.lastDark = true;
    fixture.highlights.reapplyBracketMatch();
    EXPECT_EQ(fixture.view->emphasisManager()->getEmphases("match").front().style.color, QColor::fromRgbF(1, 1, 1, 0.14f));
    fixture.highlights.bracketMatchingEnabled = false;
    fixture.highlights.updateBracketMatch();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("match"));
    EXPECT_FALSE(fixture.highlights.lastMatchPair);
}

} // namespace
} // namespace tamb::editor
