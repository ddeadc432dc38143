/*
 * Turns parsed Markdown chunks and table rows into attributed text, then checks fonts, colours,
 * indents and gaps by looking up a word and reading the attributes at its index. Table tests go
 * further and compare whole dumps and laid-out cell frames. Rendered tables, inline renderings and
 * bullet sizes are remembered between calls, so the tests of the first two clear that memory
 * before they rely on what is or is not reused.
 */
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

std::vector<MarkdownChunk> parsedChunks(const std::string &text)
{
    const auto lines = AssistantMarkdown::lines(text);
    return AssistantMarkdown::chunks(lines);
}

// Renders at body size 14 with line spacing 14 × 0.32 = 4.48. The gaps expected below are often a
// round number less this 4.48, because line spacing already adds that much after a line.
AttrString prose(const std::string &markdown, std::optional<RichColor> color = std::nullopt)
{
    return proseRunAttributedString(parsedChunks(markdown), 14, 14 * 0.32, color, false);
}

// The style pointer is followed unchecked, so the index must lie on a character that has a
// paragraph style. The reference is to the style held by the text, which has to outlive it.
const ParagraphStyle &styleAt(const AttrString &text, qsizetype index) { return *text.attributesAt(index).paragraphStyle; }

// Gives the first match, counted in UTF-16 units, or -1 if the needle is absent. Needles must
// therefore not occur earlier in the text by chance.
qsizetype indexOf(const AttrString &text, const char *needle) { return text.text().indexOf(QString::fromUtf8(needle)); }

TEST(ProseText, EmptyRunIsEmpty) { EXPECT_TRUE(proseRunAttributedString({}, 14, 4.48, std::nullopt, false).isEmpty()); }

TEST(ProseText, HeadingGapsTotalTwelveSevenths)
{
    const AttrString text = prose("# First\n\nBody text.\n\n## Second\n\nMore.");
    const ParagraphStyle &first = styleAt(text, indexOf(text, "First"));
    const ParagraphStyle &body = styleAt(text, indexOf(text, "Body"));
    const ParagraphStyle &second = styleAt(text, indexOf(text, "Second"));
    EXPECT_EQ(first.paragraphSpacingBefore, 0); // the first segment
    // (14 + 22.4) × 0.5 × 0.8 = 14.56, and less the line spacing of 4.48 this leaves 10.08 below
    // the heading.
    EXPECT_NEAR(first.paragraphSpacing, (14 + 22.4) * 0.5 * 0.8 - 4.48, 1e-9);
    EXPECT_EQ(body.paragraphSpacing, 14);       // a heading follows: no line spacing to take off
    EXPECT_NEAR(second.paragraphSpacingBefore, 10, 1e-9); // 14 + 10 = 24 = 14 × 12/7
    EXPECT_EQ(second.lineHeightMultiple, 0);
    EXPECT_EQ(textSize(*text.attributesAt(indexOf(text, "Second")).font), 14 * 1.35);
    EXPECT_EQ(text.attributesAt(indexOf(text, "Second")).font->weight(), QFont::DemiBold);
    // Breaks stand between paragraphs and none follows the last one, which would otherwise lay out
    // as an extra empty line.
    EXPECT_FALSE(text.text().endsWith('\n'));
}

TEST(ProseText, ListIndentsAndRightAlignedNumbers)
{
    // The marker column is at least 16 wide and a gap of 6 follows, which gives 22. One level
    // deeper adds 18, so 40. A label wider than 16, such as "1000.", widens the column instead of
    // running into the text.
    EXPECT_EQ(listItemIndent({{0, "\u2022"}}, 14), 22);
    EXPECT_EQ(listItemIndent({{1, "\u2022"}}, 14), 40);
    const double wide = std::ceil(QFontMetricsF(systemFont(14)).horizontalAdvance(QStringLiteral("1000.")));
    EXPECT_EQ(listItemIndent({{0, "1000."}}, 14), std::max(16.0, wide) + 6);

    const AttrString bullets = prose("- one\n   - two");
    const ParagraphStyle &one = styleAt(bullets, indexOf(bullets, "one"));
    const ParagraphStyle &two = styleAt(bullets, indexOf(bullets, "two"));
    EXPECT_EQ(one.headIndent, 22);
    EXPECT_EQ(two.headIndent, 40);
    const TextAttributes &marker = bullets.attributesAt(0);
    // The bullet character stays in the text but in a clear colour, so it leaves no ink of its
    // own. The listMarker attribute on it has to hold a positive value.
    EXPECT_EQ(marker.foreground, RichColor::clear());
    ASSERT_TRUE(marker.listMarker);
    EXPECT_GT(*marker.listMarker, 0);
    // Index 0 is the bullet, 1 the space and 2 the joiner that precedes the item's text.
    EXPECT_EQ(bullets.text().at(2), QChar(listMarkerJoiner));

    const AttrString numbers = prose("9. nine\n10. ten");
    const QFontMetricsF metrics(systemFont(14));
    const ParagraphStyle &nine = styleAt(numbers, indexOf(numbers, "nine"));
    const ParagraphStyle &ten = styleAt(numbers, indexOf(numbers, "ten"));
    // Numbers line up at their right edge: the start of the first line plus the label's width is
    // the same for both, so the narrower "9." starts further right than "10.".
    EXPECT_NEAR(nine.firstLineHeadIndent + metrics.horizontalAdvance("9."), ten.firstLineHeadIndent + metrics.horizontalAdvance("10."), 1e-9);
    EXPECT_EQ(numbers.attributesAt(0).foreground, RichColor(transcriptSecondaryColor()));
    // Items stand 8 apart, and 8 - 4.48 = 3.52 of that is left for the paragraph spacing.
    EXPECT_NEAR(nine.paragraphSpacing, 8 - 4.48, 1e-9); // a list item follows
}

TEST(ProseText, QuotesCodeAndRules)
{
    // The run is given red as its colour, to tell the parts that take the caller's colour from
    // those that keep their own. It also puts code in two places: inside a list item and after a
    // rule.
    const AttrString text = prose("> quoted\n\n- item\n\n  ```\n  code\n  ```\n\n---\n\n```\nlast\n```", RichColor(QColor(Qt::red)));
    const qsizetype quoted = indexOf(text, "quoted");
    EXPECT_TRUE(text.attributesAt(quoted).quoteBar);
    // Quoted text stays in the secondary colour even though red was passed, while the code checked
    // below does take the red.
    EXPECT_EQ(text.attributesAt(quoted).foreground, RichColor(transcriptSecondaryColor()));
    EXPECT_EQ(styleAt(text, quoted).headIndent, 11);
    const qsizetype code = indexOf(text, "code");
    EXPECT_EQ(styleAt(text, code).headIndent, 22); // under its list item
    EXPECT_EQ(textSize(*text.attributesAt(code).font), 13);
    EXPECT_EQ(text.attributesAt(code).foreground, RichColor(QColor(Qt::red)));
    // A rule has no text of its own, so a zero-width space stands in the run to carry its text
    // block. The lookup must succeed before its index is used.
    const qsizetype rule = text.text().indexOf(QChar(0x200B));
    ASSERT_GE(rule, 0);
    ASSERT_EQ(styleAt(text, rule).textBlocks.size(), 1u);
    EXPECT_EQ(styleAt(text, rule).textBlocks[0]->describe(), "rule firstRow noBottom noRight grid=#1a000000");
    // The rule takes two characters, the zero-width space and its break, so the code's first
    // character is at rule + 2.
    EXPECT_EQ(styleAt(text, rule + 2).paragraphSpacingBefore, 14); // the code after the rule
    EXPECT_TRUE(text.text().endsWith("last"));
}

// The whole dump of a run with two tables: every cell a paragraph with its
// grid block; the second table starts a body size below the first.
TEST(ProseText, TwoTablesDump)
{
    // The delimiter rows set the alignments: "--:" reads as right, ":-:" as center and plain
    // dashes as left. The second table has a header and no body, so its row 0 is both firstRow and
    // lastRow, and the 14 of space before it is on its first cell only.
    const AttrString text = prose("| a | b |\n|---|--:|\n| 1 | 2 |\n\n| c | d |\n|:-:|---|");
    EXPECT_EQ(text.dump(),
              "\"a\" font=system 14 semibold color=transcriptSecondary style=#1\n"
              "\"\\n\" style=#1\n"
              "\"b\" font=system 14 semibold color=transcriptSecondary style=#2\n"
              "\"\\n\" style=#2\n"
              "\"1\" font=system 14 color=proseText style=#3\n"
              "\"\\n\" style=#3\n"
              "\"2\" font=system 14 color=proseText style=#4\n"
              "\"\\n\" style=#4\n"
              "\"c\" font=system 14 semibold color=transcriptSecondary style=#5\n"
              "\"\\n\" style=#5\n"
              "\"d\" font=system 14 semibold color=transcriptSecondary style=#6\n"
              "\"\\n\" style=#6\n"
              "#1: left [cell r0 c0 firstRow firstColumn radius=6 grid=#0b000000 fill=#09000000]\n"
              "#2: right [cell r0 c1 firstRow lastColumn radius=6 grid=#0b000000 fill=#09000000]\n"
              "#3: left [cell r1 c0 lastRow firstColumn radius=6 grid=#0b000000]\n"
              "#4: right [cell r1 c1 lastRow lastColumn radius=6 grid=#0b000000]\n"
              "#5: spacingBefore=14 center [cell r0 c0 firstRow lastRow firstColumn radius=6 grid=#0b000000 fill=#09000000]\n"
              "#6: left [cell r0 c1 firstRow lastRow lastColumn radius=6 grid=#0b000000 fill=#09000000]\n");
}

// A table that grows (as one streams in) keeps the rows it had rendered;
// what comes out must be what rendering the table alone gives, in its
// attributes and laid out, whatever changed between the two.
TEST(ProseText, ATableRenderedAfterAnEarlierFormOfItEqualsItRenderedAlone)
{
    using Rows = std::vector<std::vector<std::string>>;
    // Row k is the same whatever the count, so rows(5) starts with exactly the rows of rows(4).
    // Each row holds a path for the predicate to judge, a plain cell and one with inline markup.
    const auto rows = [](int count) {
        Rows out;
        for (int k = 0; k < count; ++k) out.push_back({"src/m" + std::to_string(k) + ".ts", std::to_string(k) + " ms", "*kept* `x`"});
        return out;
    };
    const std::vector<std::string> header{"file", "time", "note"};
    // Two alignments for three columns: the third column has none given and takes the default.
    const std::vector<TableAlignment> alignments{TableAlignment::Leading, TableAlignment::Trailing};
    // Three ways to answer for paths: a predicate left empty, one that accepts every path, and one
    // that refuses just src/m3.ts.
    const PathPredicate none;
    const PathPredicate all = [](const std::string &) { return true; };
    const PathPredicate noThree = [](const std::string &path) { return path != "src/m3.ts"; };
    Rows changed = rows(6);
    // The changed cell lies in the middle and is the widest of its column, so it can move the
    // column's edges in the rows around it as well as alter its own row.
    changed[2][1] = "a **wider** cell than any other in its column";
    struct Case {
        std::string name;
        Rows earlier;
        Rows later;
        PathPredicate earlierPaths;
        PathPredicate laterPaths;
        std::vector<TableAlignment> laterAlignments;
    };
    // The later cases change something other than the rows' own text. In "a path that no longer
    // resolves", row 3 reads the same both times and only the answer for src/m3.ts differs, so
    // matching rows by text alone would bring back an outdated cell. With other alignments the
    // kept cells' paragraph styles no longer fit.
    const std::vector<Case> cases{
        {"a row more", rows(4), rows(5), none, none, alignments},
        {"many rows more", rows(2), rows(40), all, all, alignments},
        {"the first row after the header alone", {}, rows(1), all, all, alignments},
        {"the same rows", rows(5), rows(5), all, all, alignments},
        {"a row before the end changed", rows(6), changed, none, none, alignments},
        {"rows taken away", rows(6), rows(3), none, none, alignments},
        {"a path that no longer resolves", rows(5), rows(6), all, noThree, alignments},
        {"a path that now resolves", rows(5), rows(6), noThree, all, alignments},
        {"other alignments", rows(4), rows(5), none, none, {TableAlignment::Center}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nothing leaves the earlier form as the one table the later rendering can
        // take rows from.
        forgetRenderedTables();
        (void)tableAttributedText(header, c.earlier, alignments, false, c.earlierPaths, std::nullopt, 14, 8);
        const AttrString grown = tableAttributedText(header, c.later, c.laterAlignments, false, c.laterPaths, std::nullopt, 14, 8);
        // Without forgetting again, the rendering meant to stand alone could reuse the same kept
        // rows, and a wrong row would then match itself.
        forgetRenderedTables();
        const AttrString alone = tableAttributedText(header, c.later, c.laterAlignments, false, c.laterPaths, std::nullopt, 14, 8);
        EXPECT_EQ(grown.dump(), alone.dump());
        // Equal dumps cover the attributes. Laying both out at a narrow, a middle and a wide width
        // also compares how the columns share the room and where the cells end up.
        for (const double width : {120.0, 400.0, 720.0}) {
            RichTextLayout a(grown, width), b(alone, width);
            EXPECT_EQ(a.height(), b.height()) << width;
            // The loop below reads both lists by the same index, so their sizes must agree before
            // it runs.
            ASSERT_EQ(a.cells().size(), b.cells().size());
            for (std::size_t k = 0; k < a.cells().size(); ++k) EXPECT_EQ(a.cells()[k].frame, b.cells()[k].frame) << width << " cell " << k;
        }
    }
    // The remembered tables outlive this test, so they are dropped for the tests that follow.
    forgetRenderedTables();
}

// Within one scope of answers (a chat's render token), a table that grows
// asks the resolver only about its new rows' paths, not again about every
// kept row's at each delta; in another scope the kept rows are asked again
// and come out as the table rendered alone in it.
TEST(ProseText, AGrowingTableAsksAboutItsKeptRowsPathsOnlyInANewScope)
{
    using Rows = std::vector<std::vector<std::string>>;
    const auto rows = [](int count) {
        Rows out;
        for (int k = 0; k < count; ++k) out.push_back({"src/m" + std::to_string(k) + ".ts", std::to_string(k) + " ms"});
        return out;
    };
    const std::vector<std::string> header{"file", "time"};
    std::vector<std::string> asked;
    bool resolves = true;
    // Both captures are by reference: the questions are logged in order, and flipping resolves
    // later changes the answers without building a new resolver.
    const PathPredicate resolver = [&](const std::string &path) {
        asked.push_back(path);
        return resolves;
    };
    forgetRenderedTables();
    (void)tableAttributedText(header, rows(20), {}, false, resolver, std::nullopt, 14, 0, std::string("/work#1"));
    // Drops the questions of the first rendering, so what is logged next belongs to the grown
    // table alone.
    asked.clear();
    const AttrString grown = tableAttributedText(header, rows(21), {}, false, resolver, std::nullopt, 14, 0, std::string("/work#1"));
    // The row that was last renders again (its cells round the corners).
    EXPECT_EQ(asked, (std::vector<std::string>{"src/m19.ts", "src/m20.ts"}));

    // The answers flip together with the scope. A row kept from "/work#1" would still show its
    // path as resolved, so the comparison with the table rendered alone would fail.
    resolves = false;
    asked.clear();
    const AttrString moved = tableAttributedText(header, rows(22), {}, false, resolver, std::nullopt, 14, 0, std::string("/work#2"));
    EXPECT_EQ(asked.size(), 22u) << "a new scope asks about every row";
    forgetRenderedTables();
    EXPECT_EQ(moved.dump(), tableAttributedText(header, rows(22), {}, false, resolver, std::nullopt, 14, 0, std::string("/work#2")).dump());
    EXPECT_NE(moved.dump(), grown.dump());
    forgetRenderedTables();
}

// The same table twice in one text is two tables, even when the second
// rendering kept every row of the first.
TEST(ProseText, TheSameTableTwiceInOneTextIsTwoTables)
{
    forgetRenderedTables();
    AttrString text = tableAttributedText({"a", "b"}, {{"1", "2"}}, {}, false, {}, std::nullopt, 14, 0);
    text.append(tableAttributedText({"a", "b"}, {{"1", "2"}}, {}, false, {}, std::nullopt, 14, 0));
    RichTextLayout twice(text, 300);
    RichTextLayout once(tableAttributedText({"a", "b"}, {{"1", "2"}}, {}, false, {}, std::nullopt, 14, 0), 300);
    // A header and one row of two columns make 4 cells per table: 0 to 3 are the first table's and
    // 4 to 7 the second's. Merged into one table, the two would not stack as checked here.
    ASSERT_EQ(twice.cells().size(), 8u);
    EXPECT_NEAR(twice.height(), 2 * once.height(), 1e-6);
    // Cell 4, the second table's first header cell, must start no higher than the bottom of cell
    // 3, the first table's last cell.
    EXPECT_GE(twice.cells()[4].frame.top(), twice.cells()[3].frame.bottom() - 1e-9);
    EXPECT_EQ(twice.cells()[4].frame.left(), twice.cells()[0].frame.left());
    forgetRenderedTables();
}

TEST(ProseText, MemoHitsOnlyWithTheSameColourObject)
{
    // The hit counter is shared by the whole process and runs on from call to call, so it has to
    // start at zero for the counts below.
    InlineRenderMemo::clear();
    const auto chunks = parsedChunks("alpha\n\nbeta");
    const RichColor one(makeAppearanceColor("ink", Qt::black, Qt::white));
    const AttrString first = proseRunAttributedString(chunks, 14, 4.48, one, false, {}, std::nullopt, std::string("scope"));
    EXPECT_EQ(InlineRenderMemo::hits(), 0u);
    const AttrString second = proseRunAttributedString(chunks, 14, 4.48, one, false, {}, std::nullopt, std::string("scope"));
    EXPECT_EQ(first, second);
    // One hit for each of the two paragraphs. The later counts staying at 2 means that those calls
    // found nothing.
    EXPECT_EQ(InlineRenderMemo::hits(), 2u);
    // Same name and same two colours, but made by a call of its own: the memo compares the
    // colour's identity, not its values, so this one misses.
    const RichColor other(makeAppearanceColor("ink", Qt::black, Qt::white));
    proseRunAttributedString(chunks, 14, 4.48, other, false, {}, std::nullopt, std::string("scope"));
    EXPECT_EQ(InlineRenderMemo::hits(), 2u);
    // Even with the first colour, a call without a scope gets nothing from the memo.
    proseRunAttributedString(chunks, 14, 4.48, one, false, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(InlineRenderMemo::hits(), 2u);
}

TEST(ProseText, BulletSizesStayBounded)
{
    // 300 different texts are more than the 256 entries allowed, so the store has to let some go
    // while they are being added.
    for (int i = 0; i < 300; ++i) bulletPointSize(QString::number(i), systemFont(14));
    EXPECT_LE(bulletPointSizeEntries(), 256u);
    const double bullet = bulletPointSize(QStringLiteral("\u2022"), systemFont(14));
    // The size is chosen from the ink and not from the font's nominal size: the bullet's drawn
    // height should come to three quarters of the body font's x-height, give or take 1.
    const double ink = QFontMetricsF(systemFont(bullet)).tightBoundingRect(QStringLiteral("\u2022")).height();
    EXPECT_NEAR(ink, 0.75 * QFontMetricsF(systemFont(14)).xHeight(), 1.0);
}

// The extra leading is what the line height multiple adds to the first line: (multiple - 1) × the
// tallest line height in the first paragraph, limited by maximumLineHeight. An empty text and a
// multiple of 1 both give 0.
TEST(ProseMeasurements, FirstLineExtraLeading)
{
    EXPECT_EQ(firstLineExtraLeading(AttrString()), 0);
    auto style = std::make_shared<ParagraphStyle>();
    style->lineHeightMultiple = 1.0;
    TextAttributes attributes;
    attributes.font = systemFont(14);
    attributes.paragraphStyle = style;
    EXPECT_EQ(firstLineExtraLeading(AttrString("one\ntwo", attributes)), 0);
    // Each variant is a copy, because the style is held by shared pointer and changing it in place
    // would also change the attributes already using it.
    auto taller = std::make_shared<ParagraphStyle>(*style);
    taller->lineHeightMultiple = 1.2;
    attributes.paragraphStyle = taller;
    const double line = cachedDefaultLineHeight(systemFont(14));
    EXPECT_NEAR(firstLineExtraLeading(AttrString("one", attributes)), 0.2 * line, 1e-9);
    // The multiple asks for 0.2 × line, which is more than 1 at this size, but the cap of line + 1
    // lets only 1 through.
    auto capped = std::make_shared<ParagraphStyle>(*taller);
    capped->maximumLineHeight = line + 1;
    attributes.paragraphStyle = capped;
    EXPECT_NEAR(firstLineExtraLeading(AttrString("one", attributes)), 1, 1e-9);
    attributes.paragraphStyle = taller;
    AttrString withImage("a", attributes);
    TextAttributes image = attributes;
    // The image rises 60 from the baseline and the font's descent still hangs below it, so the
    // line is 60 + descent high and takes over from the text's own height.
    image.attachment = std::make_shared<TextAttachment>(TextAttachment{QRectF(0, 0, 40, 60), "40x60", {}});
    withImage.append(QStringLiteral("\uFFFC"), image);
    const double descent = QFontMetricsF(systemFont(14)).descent();
    EXPECT_NEAR(firstLineExtraLeading(withImage), 0.2 * (60 + descent), 1e-9);

    // A long first paragraph of runs taking turns with many fonts: the
    // tallest counts wherever it comes, after more fonts than are kept.
    AttrString many;
    for (int k = 0; k < 40; ++k)
        for (const double size : {14.0, 12.0, 10.0 + k % 20 * 0.25}) {
            TextAttributes run = attributes;
            run.font = systemFont(size);
            many.append("word ", run);
        }
    // No break has been appended, so this run still belongs to the first paragraph, and it keeps
    // the multiple of 1.2.
    TextAttributes tallest = attributes;
    tallest.font = systemFont(30);
    many.append("Tall", tallest);
    EXPECT_NEAR(firstLineExtraLeading(many), 0.2 * cachedDefaultLineHeight(systemFont(30)), 1e-9);
}

} // namespace
