/*
 * Checks the table that holds colours for lines scrolled into view during a glide, while the text
 * storage stays unedited. Spans are collected over a range, split by line and recorded under each
 * line's start, then applied to a line when it is drawn. The highlighter tests scroll a short file
 * and watch which lines enter the table and which are invalidated. Two further tests cover the
 * prewarming of queries and the lookups in a syntax tree.
 */
#include "syntax/GlideColorTable.h"
#include "syntax/QueryLoaders.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "foundation/Dispatch.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

const RGBColor glideRed{1, 0, 0, 1};
const RGBColor glideBlue{0, 0, 1, 1};

// Keeps the last colour set for each unit of one line, so the order of painting shows in the
// result; a unit never painted stays empty. Ranges must lie within the length given at
// construction. Emphasis is ignored.
struct RecordingLine final : GlideColorTable::LineTarget {
    std::vector<std::optional<RGBColor>> colors;
    explicit RecordingLine(size_t length) : colors(length) {}
    void setColor(TextRange r, const RGBColor &c) override
    {
        for (std::ptrdiff_t i = r.location; i < r.end(); ++i) colors[static_cast<size_t>(i)] = c;
    }
    void setEmphasis(TextRange, uint8_t) override {}
};

} // namespace

TEST(GlideColorTable, SpansAreSplitPerLine)
{
    std::u16string text = u"aaaa\nbbbb\ncccc\ndddd\n";
    U16TextSource source(text);
    GlideColorTable table;
    // The span runs from 2 to 13 over three lines of 5 units, line breaks included, and becomes 2
    // to 5, 5 to 10 and 10 to 13. The line at 15 is outside the recorded range and gets no entry.
    table.record({{{2, 11}, glideRed, {}}}, {0, 15}, source);
    ASSERT_NE(table.spansForLine(0), nullptr);
    EXPECT_EQ(table.spansForLine(0)->at(0).range, (TextRange{2, 3}));
    EXPECT_EQ(table.spansForLine(5)->at(0).range, (TextRange{5, 5}));
    EXPECT_EQ(table.spansForLine(10)->at(0).range, (TextRange{10, 3}));
    EXPECT_EQ(table.spansForLine(15), nullptr);

    // Re-recording a line replaces its entry; a span outside the lines is dropped.
    table.record({{{20, 2}, glideBlue, {}}, {{6, 1}, glideBlue, {}}}, {5, 5}, source);
    ASSERT_EQ(table.spansForLine(5)->size(), 1u);
    EXPECT_EQ(table.spansForLine(5)->at(0).color, glideBlue);

    // Past the end of the text nothing changes.
    GlideColorTable untouched;
    // The range asks for 100 units of a text that has 20. The whole call is then ignored, even
    // though the span itself would fit.
    untouched.record({{{0, 4}, glideRed, {}}}, {0, 100}, source);
    EXPECT_TRUE(untouched.empty());
}

TEST(GlideColorTable, LaterSpansWinWhenApplied)
{
    std::u16string text = u"abcdef\n";
    U16TextSource source(text);
    GlideColorTable table;
    table.record({{{0, 6}, glideRed, {}}, {{2, 2}, glideBlue, {}}}, {0, 7}, source);
    RecordingLine line(7);
    table.apply(0, 7, line);
    EXPECT_EQ(line.colors[0], glideRed);
    EXPECT_EQ(line.colors[2], glideBlue);
    // Unit 6 is the line break, which neither span reaches.
    EXPECT_EQ(line.colors[6], std::nullopt);
    // A line is kept by where it starts, not by what it overlaps: this one reaches from 0 to 7
    // into the kept range 3 to 13, but starts before it.
    table.keepLinesStartingIn({3, 10});
    EXPECT_TRUE(table.empty());
}

TEST(GlideColorTable, CollectorClipsToItsRange)
{
    // The range is 10 to 20. The first span ends before it and is dropped, 15 to 25 is cut to 15
    // to 20, and the emphasis from 8 to 12 is cut to 10 to 12. The offsets stay those of the
    // document.
    GlideSpanCollector collector({10, 10});
    collector.addForegroundColor({0, 5}, glideRed);
    collector.addForegroundColor({15, 10}, glideRed);
    collector.addEmphasis({8, 4}, 2);
    ASSERT_EQ(collector.spans().size(), 2u);
    EXPECT_EQ(collector.spans()[0].range, (TextRange{15, 5}));
    EXPECT_EQ(collector.spans()[1].range, (TextRange{10, 2}));
    EXPECT_EQ(collector.spans()[1].emphasis, std::optional<uint8_t>(2));
}

// Forty short JavaScript lines, coloured whole, scrolled so that lines 0…9
// show with a glide running: the first glide colouring only notes them.
struct GlidingLines {
    std::u16string text;
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;
    GlidingLines()
    {
        for (int i = 0; i < 40; ++i) text += u"let v" + u16(std::to_string(i)) + u" = \"s\";\n";
        view = std::make_shared<MemoryHighlightView>(text);
        highlighter = std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path("/p/a.js"), false, std::nullopt);
        highlighter->highlight(true, false, true);
        view->visible = TextRange{lineStartOf(0), lineStartOf(10)};
        highlighter->isLiveColoring = true;
        highlighter->clearGlideColoredRange();
        highlighter->collectGlideColors();
    }
    std::ptrdiff_t lineStartOf(int line) const
    {
        size_t at = 0;
        for (int i = 0; i < line; ++i) at = text.find(u'\n', at) + 1;
        return static_cast<std::ptrdiff_t>(at);
    }
    // Shows lines `first`…`last` − 1.
    void show(int first, int last) { view->visible = TextRange{lineStartOf(first), lineStartOf(last) - lineStartOf(first)}; }
};

TEST(GlideColorTable, ScrollingColoursOnlyTheExposedLines)
{
    GlidingLines lines;
    TreeSitterHighlighter &highlighter = *lines.highlighter;
    const auto &view = lines.view;
    const auto lineStartOf = [&](int line) { return lines.lineStartOf(line); };
    EXPECT_TRUE(highlighter.glideColors().empty()) << "the first call only records the range";
    // Counted before the scroll, so the comparison below covers the glide colouring alone.
    const int writes = view->writes;
    lines.show(1, 11);
    highlighter.collectGlideColors();
    EXPECT_EQ(highlighter.glideColors().lineCount(), 1u);
    EXPECT_NE(highlighter.glideColors().spansForLine(lineStartOf(10)), nullptr);
    EXPECT_EQ(view->writes, writes) << "the storage is not edited during a glide";
    highlighter.colorRange(*view->visible, false);
    EXPECT_TRUE(highlighter.glideColors().empty()) << "a full pass empties the table";
}

// Lines that came into view already coloured (a Return scrolled them in,
// and the edit's pass coloured them) are neither laid out nor drawn again
// by the glide colouring; lines the storage colours otherwise are, and only
// they.
TEST(GlideColorTable, ExposedLinesAlreadyColouredAreNotDrawnAgain)
{
    GlidingLines lines;
    TreeSitterHighlighter &highlighter = *lines.highlighter;
    const auto &view = lines.view;
    const auto lineStartOf = [&](int line) { return lines.lineStartOf(line); };
    ASSERT_TRUE(view->colorAt(lineStartOf(14))) << "the whole short file is coloured";
    // Forgets what the set-up invalidated, so that only the glide calls below are counted.
    view->invalidated.clear();
    lines.show(4, 14);
    highlighter.collectGlideColors();
    EXPECT_EQ(highlighter.glideColors().lineCount(), 4u) << "the exposed lines are in the table";
    EXPECT_TRUE(view->invalidated.empty()) << "their colours are the storage's: nothing is laid out again";

    // Line 16's colours lost, as if it had never been coloured.
    view->setForegroundColor({lineStartOf(16), lineStartOf(17) - lineStartOf(16)}, RGBColor{});
    lines.show(8, 18);
    highlighter.collectGlideColors();
    ASSERT_EQ(view->invalidated.size(), 1u);
    EXPECT_GE(view->invalidated.front().location, lineStartOf(16));
    EXPECT_LE(view->invalidated.front().end(), lineStartOf(17)) << "only the line whose colours differ";
}

TEST(Prewarm, LoadsTheQueriesOfTheFiles)
{
    TreeSitterHighlighter::prewarm({});
    // Two files of the same language and one plain text file are passed together; an empty list,
    // as above, is accepted too.
    TreeSitterHighlighter::prewarm({"/p/a.rb", "/p/b.rb", "/p/notes.txt"});
    // The loading must have finished before the log is watched, or its own lines could be counted
    // below.
    computeQueue().waitUntilIdleBlocking();
    const auto &ruby = wordloom::CodeLanguage::of(wordloom::TreeSitterLanguage::ruby);
    std::vector<std::string> lines;
    setSyntaxPerfLog([&](const std::string &line) { lines.push_back(line); });
    EXPECT_TRUE(loadHighlightsQuery(ruby, ruby.grammar()));
    // The log function holds a reference to the local list, so it has to be removed before the
    // test ends.
    setSyntaxPerfLog({});
    EXPECT_TRUE(lines.empty()) << "already compiled by the prewarm";
}

TEST(SyntaxLookups, StringsAndCommentsWithoutDescending)
{
    std::u16string text = u"let a = \"x /* y */\"; // c\nlet b;";
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::javascript));
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    stringAndCommentRanges(ts_tree_root_node(tree), static_cast<int64_t>(text.size()), 0, ranges);
    ASSERT_EQ(ranges.size(), 2u);
    // The pair is a start and an end, not a length: the string runs from its opening quote at 8 to
    // just past its closing quote at 18. The comment marks inside it add no range of their own.
    EXPECT_EQ(ranges[0], (std::pair<int64_t, int64_t>{8, 19}));
    EXPECT_EQ(ranges[1].first, 21);
    // Named children skip keywords and punctuation, so the first one of the declaration is the
    // declarator, not the word let.
    TSNode declarator = ts_node_named_child(ts_node_named_child(ts_tree_root_node(tree), 0), 0);
    TSNode name = ts_node_named_child(declarator, 0);
    EXPECT_TRUE(fieldChildMatches("name", declarator, name));
    EXPECT_FALSE(fieldChildMatches("value", declarator, name));
    // The nodes above refer to the tree, so it is deleted only after their last use.
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}
