/*
 * Builds small attributed texts, edits them, and checks how their runs merge, split, copy, dump
 * and divide into lines. Run counts matter beside the characters, since neighbours with equal
 * attributes must join into one run. Several tests build the expected text a slower or simpler
 * way, by single characters or one range at a time, and compare it with the result of the bulk
 * operation. Comparing dumps as well as the texts gives a readable failure.
 */
#include "richtext/AttrString.h"
#include "richtext/RichTextFonts.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

using namespace tamb;

namespace {

TextAttributes colored(QColor color)
{
    TextAttributes attributes;
    attributes.foreground = color;
    return attributes;
}

TEST(AttrString, AppendsAndMergesEqualRuns)
{
    AttrString text;
    text.append("ab", colored(Qt::red));
    text.append("cd", colored(Qt::red));
    // Two equal red appends make one run and the blue one a second, so asking about character 3
    // reports the whole red run, characters 0 to 3.
    text.append("ef", colored(Qt::blue));
    EXPECT_EQ(text.text(), "abcdef");
    EXPECT_EQ(text.runCount(), 2u);
    AttrString::Range run;
    EXPECT_EQ(text.attributesAt(3, &run).foreground, RichColor(QColor(Qt::red)));
    EXPECT_EQ(run, (AttrString::Range{0, 4}));
    AttrString more("gh", colored(Qt::blue));
    // Appending a whole AttrString must merge at the seam too: its blue "gh" joins the blue "ef",
    // giving one run of four from character 4.
    text.append(more);
    EXPECT_EQ(text.runCount(), 2u);
    EXPECT_EQ(text.attributesAt(7, &run).foreground, RichColor(QColor(Qt::blue)));
    EXPECT_EQ(run, (AttrString::Range{4, 4}));
}

TEST(AttrString, ModifySplitsAndMergesAgain)
{
    AttrString text("abcdef", colored(Qt::red));
    // Cuts the single run into "ab", "cd" and "ef", the middle one kerned. Resetting the kern over
    // all six characters below makes the three equal again, so they must rejoin.
    text.modify({2, 2}, [](TextAttributes &a) { a.kern = 3; });
    EXPECT_EQ(text.runCount(), 3u);
    EXPECT_EQ(text.attributesAt(1).kern, std::nullopt);
    EXPECT_EQ(text.attributesAt(2).kern, 3);
    EXPECT_EQ(text.attributesAt(4).kern, std::nullopt);
    text.modify({0, 6}, [](TextAttributes &a) { a.kern.reset(); });
    EXPECT_EQ(text.runCount(), 1u);
    // The range reaches past the six characters and takes effect only on the last, "f".
    text.modify({5, 10}, [](TextAttributes &a) { a.quoteBar = true; });
    EXPECT_TRUE(text.attributesAt(5).quoteBar);
    EXPECT_EQ(text.mid({4, 2}).dump(), "\"e\" color=#ffff0000\n\"f\" color=#ffff0000 quoteBar\n");
    // Cutting off "f" removes the one character with a quote bar, and one plain red run is left.
    text.truncate(5);
    EXPECT_EQ(text.runCount(), 1u);
    EXPECT_EQ(text.text(), "abcde");
}

// Copies, cuts and appended texts share their runs' attributes; a change
// to one of them never shows in another.
TEST(AttrString, CopiesStayIndependentOfEachOther)
{
    AttrString original;
    // Gives 27 characters in six runs: "text " in red (five characters) and "code" in blue (four),
    // three times over.
    for (int k = 0; k < 6; ++k) original.append(k % 2 ? "code" : "text ", colored(k % 2 ? Qt::blue : Qt::red));
    const std::string before = original.dump();
    AttrString copy = original;
    // Starts and ends inside runs: characters 3 to 14 are "t codetext c", so the first range
    // changed in it below, {0, 2}, covers just "t " and leaves character 3 without a quote bar.
    AttrString cut = original.mid({3, 12});
    AttrString joined("> ", colored(Qt::red));
    joined.append(original);
    copy.modify({0, 7}, [](TextAttributes &a) { a.kern = 1; });
    cut.modifyEach({{0, 2}, {4, 3}}, [](std::size_t, TextAttributes &a) { a.quoteBar = true; });
    // Begins after the "> " prefix and runs past the end of the 29 characters. All that follows
    // the prefix turns green and merges, which leaves two runs although the prefix had the colour
    // of the text after it.
    joined.modifyEach({{2, 30}}, [](std::size_t, TextAttributes &a) { a.foreground = QColor(Qt::green); });
    EXPECT_EQ(original.dump(), before);
    EXPECT_EQ(copy.attributesAt(0).kern, 1);
    EXPECT_EQ(copy.attributesAt(8).kern, std::nullopt);
    EXPECT_TRUE(cut.attributesAt(0).quoteBar);
    EXPECT_FALSE(cut.attributesAt(3).quoteBar);
    EXPECT_EQ(cut.text(), original.text().mid(3, 12));
    EXPECT_EQ(joined.attributesAt(3).foreground, RichColor(QColor(Qt::green)));
    EXPECT_EQ(joined.runCount(), 2u);
    // A change over runs that share their attributes gives what changing
    // each alone gives.
    AttrString all = original;
    // Leaves two characters unkerned at either end: 27 - 4 = 23 characters from 2, so the kern
    // ends before character 25, the same bound as the loop below uses.
    all.modify({2, all.length() - 4}, [](TextAttributes &a) { a.kern = 2; });
    AttrString expected;
    for (int k = 0; k < 6; ++k) {
        const QString part = k % 2 ? "code" : "text ";
        TextAttributes attributes = colored(k % 2 ? Qt::blue : Qt::red);
        for (int c = 0; c < part.size(); ++c) {
            TextAttributes at = attributes;
            const qsizetype index = expected.length();
            if (index >= 2 && index < all.length() - 2) at.kern = 2;
            // Appending one character at a time relies on append to merge equal neighbours;
            // otherwise the runs would differ from those of the bulk change.
            expected.append(part.mid(c, 1), at);
        }
    }
    EXPECT_EQ(all.dump(), expected.dump());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(original.dump(), before);
    // Equal texts compare equal whether or not they share.
    AttrString rebuilt;
    for (int k = 0; k < 6; ++k) rebuilt.append(k % 2 ? "code" : "text ", colored(k % 2 ? Qt::blue : Qt::red));
    EXPECT_EQ(rebuilt, original);
    EXPECT_NE(copy, original);
}

// Many ranges changed in one pass give the runs that changing them one at
// a time gives: merged where equal, split where not, with a change that
// differs by range (a kern of the range's index) or is the same for all.
TEST(AttrString, ModifyEachEqualsModifyingRangeByRange)
{
    AttrString base;
    // Letters repeat one, two or three times in turn, 79 characters in all. Every fourth stretch
    // is blue and the three between are red, so those three merge and the ranges below cross both
    // run edges and letter edges.
    for (int k = 0; k < 40; ++k) base.append(QString(QChar(u'a' + k % 26)).repeated(1 + k % 3), colored(k % 4 ? Qt::red : Qt::blue));
    struct Case {
        const char *name;
        std::vector<AttrString::Range> ranges;
        bool perRange;
    };
    const std::vector<Case> cases = {
        {"none", {}, true},
        {"oneInsideARun", {{1, 1}}, true},
        {"acrossRuns", {{0, 7}, {9, 20}}, true},
        {"touching", {{2, 3}, {5, 4}, {9, 1}}, false},
        {"touchingDifferent", {{2, 3}, {5, 4}, {9, 1}}, true},
        {"emptyAndPastTheEnd", {{3, 0}, {4, 2}, {70, 30}}, true},
        {"wholeText", {{0, base.length()}}, false},
        {"everyOtherUnit", {}, false},
    };
    // Taken by value because the everyOtherUnit row gets its ranges here, one character at each
    // even position, 40 in all.
    for (Case row : cases) {
        if (std::string_view(row.name) == "everyOtherUnit")
            for (qsizetype at = 0; at < base.length(); at += 2) row.ranges.push_back({at, 1});
        // A per-range kern cycles through 0, 1 and 2, so touching ranges stay apart; the constant
        // 2 lets touching ranges of one colour merge.
        const auto kern = [&](std::size_t k) { return row.perRange ? double(k % 3) : 2.0; };
        AttrString one = base;
        for (std::size_t k = 0; k < row.ranges.size(); ++k) one.modify(row.ranges[k], [&](TextAttributes &a) { a.kern = kern(k); });
        AttrString all = base;
        all.modifyEach(row.ranges, [&](std::size_t k, TextAttributes &a) { a.kern = kern(k); });
        EXPECT_EQ(all.dump(), one.dump()) << row.name;
        EXPECT_EQ(all.runCount(), one.runCount()) << row.name;
        EXPECT_TRUE(all == one) << row.name;
        // Equal results share one set of attributes, whatever runs lie
        // between them: two colours kerned alike are two sets.
        if (!row.perRange && row.ranges.size() > 10) {
            // Collects addresses, not values, so a second copy of equal attributes would raise the
            // count above one for red and one for blue.
            std::set<const TextAttributes *> kerned;
            all.forEachRun([&](AttrString::Range, const TextAttributes &a) {
                if (a.kern) kerned.insert(&a);
            });
            EXPECT_EQ(kerned.size(), 2u) << row.name;
        }
    }
    // A change that leaves the attributes as they were merges back.
    AttrString same = base;
    same.modifyEach({{0, 4}, {6, 6}}, [](std::size_t, TextAttributes &) {});
    EXPECT_TRUE(same == base);
}

TEST(AttrString, NamedColoursAreEqualOnlyAsTheSameObject)
{
    // Same name and same two colours, yet separate objects: comparison goes by identity, so a
    // colour has to be made once and shared for its runs to merge.
    const auto one = makeAppearanceColor("proseText", Qt::black, Qt::white);
    const auto other = makeAppearanceColor("proseText", Qt::black, Qt::white);
    EXPECT_EQ(RichColor(one), RichColor(one));
    EXPECT_FALSE(RichColor(one) == RichColor(other));
    EXPECT_EQ(RichColor(one).resolve(true), QColor(Qt::white));
    EXPECT_EQ(RichColor(one).description(), "proseText");
    EXPECT_NE(RichColor(one).identity(), RichColor(other).identity());
}

TEST(AttrString, DumpsRunsAndNumberedStyles)
{
    auto style = std::make_shared<ParagraphStyle>();
    style->paragraphSpacing = 14;
    style->lineHeightMultiple = 1.5;
    TextAttributes attributes;
    attributes.font = systemFont(14, QFont::DemiBold);
    attributes.paragraphStyle = style;
    AttrString text("Head\n", attributes);
    // The same attributes are reused, so the second run keeps the first one's style object. Both
    // runs therefore print style=#1 and the style is described once, after the runs.
    attributes.font = monospacedSystemFont(13);
    attributes.inlineCode = attributes.font;
    text.append("x\u2060", attributes);
    EXPECT_EQ(text.dump(), "\"Head\\n\" font=system 14 semibold style=#1\n"
                           "\"x\\u{2060}\" font=mono 13 style=#1 inlineCode=mono 13\n"
                           "#1: spacingAfter=14 multiple=1.5\n");
}

TEST(AttrString, LineHeightsAreMeasuredOncePerFont)
{
    const QFont font = systemFont(14);
    const double height = cachedDefaultLineHeight(font);
    EXPECT_GT(height, 14);
    // A separately built but equal font must give exactly the same height, hence EXPECT_EQ on
    // doubles.
    EXPECT_EQ(cachedDefaultLineHeight(systemFont(14)), height);
    EXPECT_GT(cachedDefaultLineHeight(systemFont(28)), height);
}

// A text with n lone line feeds gives n + 1 lines, empty ones included: "a\n" gives "a" and "",
// and an empty text gives one empty line. Other separators, and a line feed that follows a
// carriage return, stay inside their line.
TEST(SplitAttributedLines, OneLinePerLoneLineFeed)
{
    struct Row {
        const char *name;
        QString text;
        std::vector<QString> lines;
    };
    const std::vector<Row> rows{
        {"empty", "", {""}},
        {"no line feed", "abc", {"abc"}},
        {"two line feeds", "a\nb\nc", {"a", "b", "c"}},
        {"trailing line feed", "a\n", {"a", ""}},
        {"a lone line feed", "\n", {"", ""}},
        {"two in a row", "a\n\nb", {"a", "", "b"}},
        {"CR LF is one character", "a\r\nb", {"a\r\nb"}},
        {"a lone CR", "a\rb", {"a\rb"}},
        {"line and paragraph separators, vertical tab", QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c\vd",
         {QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c\vd"}},
        {"a combining mark after a line feed", QString("a\n") + QChar(0x0301) + "b", {"a", QString(QChar(0x0301)) + "b"}},
    };
    for (const Row &row : rows) {
        const std::vector<AttrString> lines = splitAttributedLines(AttrString(row.text, colored(Qt::red)));
        std::vector<QString> texts;
        for (const AttrString &line : lines) texts.push_back(line.text());
        EXPECT_EQ(texts, row.lines) << row.name;
        // An empty line has no character whose attributes could be asked for.
        for (const AttrString &line : lines)
            if (!line.isEmpty()) {
                EXPECT_EQ(line.attributesAt(0).foreground, RichColor(QColor(Qt::red))) << row.name;
            }
    }
}

TEST(SplitAttributedLines, RunsAcrossALineFeedAreCutInTwo)
{
    TextAttributes keyword = colored(Qt::blue);
    keyword.link = "https://example.com";
    AttrString text;
    text.append("x = ", colored(Qt::black));
    // The line feed sits inside the keyword run. It belongs to neither line, while "de" and "f"
    // both keep the colour and the link.
    text.append("de\nf", keyword);
    text.append(" y", colored(Qt::green));
    const std::vector<AttrString> lines = splitAttributedLines(text);
    // Stops the test here on a wrong count, since both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    AttrString first;
    first.append("x = ", colored(Qt::black));
    first.append("de", keyword);
    AttrString second;
    second.append("f", keyword);
    second.append(" y", colored(Qt::green));
    EXPECT_EQ(lines[0], first) << lines[0].dump();
    EXPECT_EQ(lines[1], second) << lines[1].dump();
    // Without a line feed, the whole text, attributes and all.
    EXPECT_EQ(splitAttributedLines(first), std::vector<AttrString>{first});
}

} // namespace
