// Occurrence outlines and bracket shading on a real text view's emphasis
// groups, with the overview ruler's ticks.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/LineCommandRunner.h"
#include "editor/commands/PassiveHighlights.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/testing/PaintedArea.h"

#include "WordloomTextView/emphasis/Emphasis.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

#include "WordloomLanguages/CodeLanguage.h"

#include <tree_sitter/api.h>

#include <functional>

#include <QApplication>
#include <QPaintEvent>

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

// String and comment spans of a real C parse over a window, as a highlighter
// in step with the text reports them.
PassiveHighlights::Spans cStringAndCommentSpans(std::u16string_view text, TextRange window)
{
    PassiveHighlights::Spans spans;
    const TSLanguage *grammar = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::c);
    if (!grammar) return spans;
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    std::function<void(TSNode)> walk = [&](TSNode node) {
        const auto start = static_cast<std::ptrdiff_t>(ts_node_start_byte(node) / 2);
        const auto end = static_cast<std::ptrdiff_t>(ts_node_end_byte(node) / 2);
        if (end <= window.location || start >= window.end()) return;
        const std::string type = ts_node_type(node);
        if (type == "string_literal" || type == "char_literal" || type == "comment") {
            spans.push_back({start, end});
            return;
        }
        for (uint32_t i = 0; i < ts_node_child_count(node); ++i) walk(ts_node_child(node, i));
    };
    walk(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return spans;
}

// A test of places against fixed spans.
PassiveHighlights::PlaceTest placesIn(PassiveHighlights::Spans spans)
{
    return [spans = std::move(spans)](std::ptrdiff_t offset) { return offsetInSpans(offset, spans); };
}

TEST(PassiveHighlights, ParsedStringsAndCommentsHideBrackets)
{
    const std::u16string text = u"int f() { g(\")\", ')'); /* ( */ return h(1); }";
    ASSERT_TRUE(wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::c)) << "the build compiles every grammar";
    HighlightFixture fixture(text);
    fixture.highlights.stringAndCommentTest = [&](TextRange window) { return placesIn(cStringAndCommentSpans(text, window)); };
    const auto close = static_cast<std::ptrdiff_t>(text.find(u");"));
    fixture.select({{close + 1, 0}}); // right after the ")" of g(...)
    fixture.highlights.updateBracketMatch();
    const auto open = static_cast<std::ptrdiff_t>(text.find(u"g(")) + 1;
    EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{open, 1}, {close, 1}}));

    // Inside the comment there is no pair at all, not even the enclosing braces.
    const auto inComment = static_cast<std::ptrdiff_t>(text.find(u"( */")) + 1;
    fixture.select({{inComment, 0}});
    fixture.highlights.updateBracketMatch();
    EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("match"));
    // Between statements the enclosing braces are found across the string.
    fixture.select({{static_cast<std::ptrdiff_t>(text.find(u"return")), 0}});
    fixture.highlights.updateBracketMatch();
    EXPECT_EQ(fixture.group("match"),
              (std::vector<TextRange>{{static_cast<std::ptrdiff_t>(text.find(u'{')), 1},
                                      {static_cast<std::ptrdiff_t>(text.rfind(u'}')), 1}}));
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
    fixture.highlights.stringAndCommentTest = [](TextRange) { return placesIn({{2, 5}}); };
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

// A key typed inside a pair whose brackets stand on other lines moves their
// offsets, not their place: their rows are not drawn again, and the pair
// keeps up with the text. A key on a bracket's own line draws it again.
TEST(PassiveHighlights, AKeyInsideAPairOnOtherLinesLeavesTheBracketRowsAlone)
{
    struct Row {
        const char *key;
        std::ptrdiff_t at;
        bool bracketRowsDrawn;
    };
    // Lines: "(", "", "ab", "", ")".
    for (const Row &row : {Row{"on a line between", 4, false}, Row{"on the opening bracket's line", 1, true}}) {
        HighlightFixture fixture(u"(\n\nab\n\n)");
        fixture.select({{row.at, 0}});
        fixture.highlights.updateBracketMatch();
        ASSERT_EQ(fixture.group("match"), (std::vector<TextRange>{{0, 1}, {7, 1}})) << row.key;
        QApplication::processEvents();
        QApplication::processEvents();
        wordloom::TextLayoutManager &layout = *fixture.view->layoutManager();
        const QRectF opening = *layout.rectForOffset(0);
        tamb::testing::PaintedArea painted;
        fixture.view->documentSurface()->installEventFilter(&painted);
        tamb::testing::PaintedRegion drawn;
        fixture.view->documentSurface()->installEventFilter(&drawn);
        fixture.view->insertText(u"x");
        fixture.highlights.updateBracketMatch();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{0, 1}, {8, 1}})) << row.key;
        EXPECT_GT(painted.paints, 0) << row.key;
        // A short text: the surface's points are the document's.
        const auto rowOf = [&](const QRectF &bracket) {
            return QRect(0, int(bracket.top()) + 2, fixture.view->documentSurface()->width(), int(bracket.height()) - 4);
        };
        EXPECT_EQ(drawn.region.intersects(rowOf(opening)) || drawn.region.intersects(rowOf(*layout.rectForOffset(8))),
                  row.bracketRowsDrawn)
            << row.key;
    }
}

// A key that moves a bracket of the pair draws the pair again where its
// shades were and are, not across their rows: the other bracket's row,
// which the key did not touch, is drawn only around its bracket. The
// screen then shows what a fresh paint of the view shows.
TEST(PassiveHighlights, AMovedBracketDrawsThePairsShadesNotTheirRows)
{
    // Lines: "total = compute(", "  a, b", "  c)".
    const std::u16string text = u"total = compute(\n  a, b\n  c)";
    HighlightFixture fixture(text);
    const std::ptrdiff_t open = std::ptrdiff_t(text.find(u'('));
    const std::ptrdiff_t close = std::ptrdiff_t(text.find(u')'));
    fixture.select({{close, 0}}); // before the ")"
    fixture.highlights.updateBracketMatch();
    ASSERT_EQ(fixture.group("match"), (std::vector<TextRange>{{open, 1}, {close, 1}}));
    QApplication::processEvents();
    QApplication::processEvents();
    wordloom::TextLayoutManager &layout = *fixture.view->layoutManager();
    const QRectF opening = *layout.rectForOffset(open);
    QWidget &surface = *fixture.view->documentSurface();
    tamb::testing::PaintedRegion regions;
    surface.installEventFilter(&regions);
    fixture.view->insertText(u"x");
    fixture.highlights.updateBracketMatch();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(fixture.group("match"), (std::vector<TextRange>{{open, 1}, {close + 1, 1}})) << "the closing bracket moved on";
    // A short text: the surface's points are the document's.
    const QRect openingRow(0, int(opening.top()) + 2, surface.width(), int(opening.height()) - 4);
    const QRect drawnThere = regions.region.intersected(openingRow).boundingRect();
    ASSERT_FALSE(drawnThere.isEmpty()) << "the opening bracket's shade is drawn again";
    const double reach = 2 * opening.height();
    EXPECT_GT(drawnThere.left(), opening.left() - reach) << "drawn from " << drawnThere.left() << ", the bracket at " << opening.left();
    EXPECT_LT(drawnThere.right(), opening.right() + reach) << "drawn to " << drawnThere.right() << ", the bracket at " << opening.right()
                                                          << ", the row " << surface.width() << " wide";
    fixture.view->selectionManager()->removeCursors();
    QApplication::processEvents();
    const QImage shown = fixture.view->screen()->grabWindow(fixture.view->winId()).toImage();
    EXPECT_TRUE(shown == fixture.view->grab().toImage().convertToFormat(shown.format())) << "stale pixels on screen";
}

// Deep in a long text: the pair comes back at the document's offsets, the
// parsed spans are taken at the document's offsets, and no scan reaches
// further than the limit either side of the caret.
TEST(PassiveHighlights, BracketPairsFarIntoALongText)
{
    const std::ptrdiff_t head = 3 * Occurrences::kBracketScan;
    const std::ptrdiff_t inner = Occurrences::kBracketScan - 10;
    // head "x", "(", inner "y" with a ")" in the middle, ")", then more of it.
    std::u16string text(static_cast<size_t>(head), u'x');
    const std::ptrdiff_t open = head;
    text += u'(';
    text += std::u16string(static_cast<size_t>(inner / 2), u'y');
    const std::ptrdiff_t stray = static_cast<std::ptrdiff_t>(text.size());
    text += u')';
    text += std::u16string(static_cast<size_t>(inner / 2), u'y');
    const std::ptrdiff_t close = static_cast<std::ptrdiff_t>(text.size());
    text += u')';
    text += std::u16string(static_cast<size_t>(head), u'z');
    // Near the end: "(ab)" right at the caret, and an opener whose closer
    // lies past a ")" in a string a few hundred units on.
    const std::ptrdiff_t near = static_cast<std::ptrdiff_t>(text.size()) - 502;
    text.replace(static_cast<size_t>(near), 4, u"(ab)");
    const std::ptrdiff_t nearString = static_cast<std::ptrdiff_t>(text.size()) - 2000;
    const std::ptrdiff_t nearStray = nearString + 258;
    const std::ptrdiff_t nearClose = nearString + 512;
    text[static_cast<size_t>(nearString)] = u'(';
    text[static_cast<size_t>(nearStray)] = u')';
    text[static_cast<size_t>(nearClose)] = u')';
    HighlightFixture fixture(text);
    // The stray ")" sits in a string, as a parse in step with the text says.
    int placesAsked = 0;
    fixture.highlights.stringAndCommentTest = [&](TextRange window) -> PassiveHighlights::PlaceTest {
        PassiveHighlights::Spans spans;
        for (const std::ptrdiff_t quoted : {stray, nearStray})
            if (window.location <= quoted && quoted < window.end()) spans.push_back({quoted, quoted + 1});
        return [&placesAsked, test = placesIn(spans)](std::ptrdiff_t offset) {
            ++placesAsked;
            return test(offset);
        };
    };
    const struct {
        const char *name;
        std::ptrdiff_t caret;
        std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pair;
    } rows[] = {
        {"after the closer", close + 1, std::pair{open, close}},
        {"before the opener", open, std::pair{open, close}},
        {"enclosed, near the opener", open + 5, std::pair{open, close}},
        {"enclosed, near the closer", close - 5, std::pair{open, close}},
        {"opener beyond the limit", close + 20, std::nullopt},
        {"at the very end", static_cast<std::ptrdiff_t>(text.size()), std::nullopt},
        {"a near pair", static_cast<std::ptrdiff_t>(text.size()) - 500, std::pair{near, near + 3}},
        {"a near pair past a string", nearString + 2, std::pair{nearString, nearClose}},
    };
    for (const auto &row : rows) {
        fixture.select({{row.caret, 0}});
        placesAsked = 0;
        fixture.highlights.updateBracketMatch();
        // The strings are asked about at the brackets the scan meets, not
        // at every place it passes.
        EXPECT_LE(placesAsked, 8) << row.name;
        if (row.pair)
            EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{row.pair->first, 1}, {row.pair->second, 1}}))
                << row.name;
        else
            EXPECT_FALSE(fixture.view->emphasisManager()->hasGroup("match")) << row.name;
    }
    // Without the parsed spans the stray ")" closes the "(".
    fixture.highlights.stringAndCommentTest = nullptr;
    fixture.select({{open, 0}});
    fixture.highlights.updateBracketMatch();
    EXPECT_EQ(fixture.group("match"), (std::vector<TextRange>{{open, 1}, {stray, 1}}));
}

} // namespace
} // namespace tamb::editor
