/*
 * Edits a text storage and checks that the layout manager listening to it keeps its list of lines
 * in step. Each test builds a storage with the manager as its delegate, changes the text, then
 * compares line lengths, ranges and object identity with what the new text calls for. Identity
 * matters because a line that an edit did not reach must stay the same object, merely shifted.
 * Hand-written cases cover splits, merges and CR LF pairs, and a random script at the end compares
 * edited lines with the line lengths computed from the whole text.
 */
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/testsupport/RandomTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wordloom {
namespace {

using testing::FakeTextView;

// The shared pointer keeps the line object alive after the storage drops it, so no new line can
// appear at its address and pass for the old one when pointers are compared.
struct LineSnapshot {
    std::shared_ptr<TextLine> line;
    TextRange range;
};

// The ranges are copied out, in line order, so a snapshot still shows the old state once an edit
// has shifted or removed lines.
std::vector<LineSnapshot> snapshot(const LineStorage &lines)
{
    std::vector<LineSnapshot> result;
    for (TextOffset i = 0; i < lines.count(); ++i) {
        const auto position = lines.getLineAtIndex(i);
        result.push_back({position->data, position->range});
    }
    return result;
}

// Lengths count UTF-16 units and include the line ending, so they add up to the length of the
// text: "a\nb" gives 2 and 1.
std::vector<TextOffset> lengthsOf(const LineStorage &lines)
{
    std::vector<TextOffset> lengths;
    for (TextOffset i = 0; i < lines.count(); ++i)
        lengths.push_back(lines.getLineAtIndex(i)->range.length);
    return lengths;
}

// The manager is handed raw pointers to the storage and the view. It is declared last and
// therefore destroyed first, while both still exist; keep that member order.
struct Fixture {
    explicit Fixture(std::u16string_view text) : storage(text)
    {
        manager = std::make_unique<TextLayoutManager>(&storage, 1.0, false, &view, &view);
        // Edits reach the manager through this delegate call. Without it the storage would change
        // and the lines would stay as they were built.
        storage.setDelegate(manager.get());
    }
    // The lines as they were before `range` is replaced by `text`, and as
    // they are after.
    std::pair<std::vector<LineSnapshot>, std::vector<LineSnapshot>> replace(TextRange range, std::u16string_view text)
    {
        // This snapshot has to come before the replacement, as the manager updates its lines
        // during that call.
        auto before = snapshot(manager->lineStorage());
        storage.replaceCharacters(range, text);
        return {std::move(before), snapshot(manager->lineStorage())};
    }
    TextStorage storage;
    FakeTextView view;
    std::unique_ptr<TextLayoutManager> manager;
};

struct BuildRow {
    const char *name;
    std::u16string text;
    // A text that ends in a line break has a last entry of 0, for the empty line after the break.
    std::vector<TextOffset> lengths;
};

class LineBuildTest : public ::testing::TestWithParam<BuildRow> {};

TEST_P(LineBuildTest, SplitsTheTextIntoLines)
{
    Fixture fixture(GetParam().text);
    EXPECT_EQ(lengthsOf(fixture.manager->lineStorage()), GetParam().lengths);
    EXPECT_TRUE(testing::lineStorageInvariantsHold(fixture.manager->lineStorage()));
}

// CR LF is one ending and a lone CR is an ending too, while U+2028 stays inside its line.
// "x\r\n\ny\rz" thus splits into 3, 1, 2 and 1 units. Even the empty text has one line, of length
// 0.
INSTANTIATE_TEST_SUITE_P(Texts, LineBuildTest,
                         ::testing::Values(BuildRow{"Empty", u"", {0}}, BuildRow{"OneLetter", u"a", {1}},
                                           BuildRow{"TrailingLineFeed", u"a\n", {2, 0}}, BuildRow{"TwoLines", u"a\nb", {2, 1}},
                                           BuildRow{"CarriageReturnLineFeed", u"a\r\n", {3, 0}},
                                           BuildRow{"LineSeparatorStaysInside", u"a\u2028", {2}},
                                           BuildRow{"LoneCarriageReturns", u"a\rb\r", {2, 2, 0}},
                                           BuildRow{"MixedEndings", u"x\r\n\ny\rz", {3, 1, 2, 1}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The lines start as (0, 4), (4, 4) and (8, 0). A letter put in at 5 lengthens the second to (4,
// 5) without replacing its object.
TEST(LayoutEditsTest, TypingInsideALineKeepsItsIdentity)
{
    Fixture f(u"abc\ndef\n");
    const auto [before, after] = f.replace({5, 0}, u"X");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].line, before[1].line);
    EXPECT_EQ(after[1].range, TextRange(4, 5));
    EXPECT_TRUE(after[1].line->needsLayoutFlag());
}

// The text becomes "abc\n" and "def". The part before the break keeps the old object and the part
// after it gets a new line at 4.
TEST(LayoutEditsTest, ReturnInTheMiddleSplitsTheLine)
{
    Fixture f(u"abcdef");
    const auto [before, after] = f.replace({3, 0}, u"\n");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].line, before[0].line);
    EXPECT_EQ(after[0].range, TextRange(0, 4));
    EXPECT_EQ(after[1].range, TextRange(4, 3));
    // The new line has not been typeset yet, so its height is still the estimate.
    EXPECT_EQ(f.manager->lineStorage().getLineAtIndex(1)->height, f.manager->estimateLineHeight());
}

// Both breaks go in at the very end of the text, where the last line is empty: lengths go from 0
// to 1, 0 and then to 1, 1, 0.
TEST(LayoutEditsTest, FirstReturnInAnEmptyFileAddsALine)
{
    Fixture f(u"");
    f.storage.replaceCharacters({0, 0}, u"\n");
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), (std::vector<TextOffset>{1, 0}));
    f.storage.replaceCharacters({1, 0}, u"\n");
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), (std::vector<TextOffset>{1, 1, 0}));
    EXPECT_TRUE(testing::lineStorageInvariantsHold(f.manager->lineStorage()));
}

// Without the break at 2 the text is "abcd\nef". The first line absorbs the second and grows to 5
// units, and the old third line moves up as the same object.
TEST(LayoutEditsTest, DeletingALineFeedMergesTheNextLine)
{
    Fixture f(u"ab\ncd\nef");
    const auto [before, after] = f.replace({2, 1}, u"");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].line, before[0].line);
    EXPECT_EQ(after[0].range, TextRange(0, 5));
    EXPECT_EQ(after[1].line, before[2].line);
}

// Units 2 to 5 are exactly the lines "b\n" and "c\n". The line of "d" must survive as its own
// object, not be rebuilt in place of a removed one.
TEST(LayoutEditsTest, DeletingTwoWholeMiddleLinesKeepsTheOthers)
{
    Fixture f(u"a\nb\nc\nd\n");
    const auto [before, after] = f.replace({2, 4}, u"");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].line, before[0].line);
    EXPECT_EQ(after[1].line, before[3].line);
    EXPECT_EQ(after[2].line, before[4].line);
}

// The line list does not become empty: one line of length 0 remains, just as a storage built from
// an empty text has.
TEST(LayoutEditsTest, SelectAllDeleteLeavesOneEmptyLine)
{
    Fixture f(u"one\ntwo\nthree");
    f.storage.replaceCharacters({0, f.storage.length()}, u"");
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), (std::vector<TextOffset>{0}));
}

// The result is "head1\n", "2\n" and "3TAIL": the first and last pasted pieces join the halves of
// the split line.
TEST(LayoutEditsTest, PastingThreeLinesIntoALine)
{
    Fixture f(u"headTAIL");
    f.storage.replaceCharacters({4, 0}, u"1\n2\n3");
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), (std::vector<TextOffset>{6, 2, 5}));
}

TEST(LayoutEditsTest, CarriageReturnAndLineFeedJoinAndPartAcrossEdits)
{
    struct Row {
        std::u16string text;
        TextRange range;
        std::u16string replacement;
    };
    // Each row makes or breaks a CR LF pair at the border of the edit, where a line next to the
    // edited one changes too. In the first, an LF typed at the start of "b" belongs to the line
    // before, so lengths 2, 1 become 3, 1. In "\r\r\n\n", replacing the middle pair with an LF
    // leaves "\r\n\n", with lengths 2, 1, 0.
    const Row rows[] = {
        {u"a\rb", {2, 0}, u"\n"},     {u"a\nb", {1, 0}, u"\r"},  {u"a\r\nb", {2, 0}, u"x"}, {u"a\r\nb", {2, 1}, u""},
        {u"a\rx\nb", {2, 1}, u""},    {u"a\r", {2, 0}, u"\n"},    {u"a\r\n", {2, 1}, u""},  {u"a\r\n", {1, 1}, u""},
        {u"\r\r\n\n", {1, 2}, u"\n"}, {u"ab", {1, 0}, u"\r\n\r"},
    };
    for (const Row &row : rows) {
        Fixture f(row.text);
        f.storage.replaceCharacters(row.range, row.replacement);
        EXPECT_EQ(lengthsOf(f.manager->lineStorage()), lineLengths(f.storage.string()))
            << "replacing " << row.range << " in a text of " << row.text.size() << " units";
    }
}

// The second pair is given in the text as the first one left it: after "X\naaa\nbbbb", offset 7
// lies behind the first "b", and the lengths end as 2, 4, 5. The storage already holds both edits
// when the pairs are applied to the lines.
TEST(LayoutEditsTest, BatchAppliesPairsInOrder)
{
    Fixture f(u"aaaa\nbbbb");
    f.manager->setBatchingEdits(true);
    f.storage.beginEditing();
    f.storage.replaceCharacters({0, 1}, u"X\n");
    f.storage.replaceCharacters({7, 0}, u"Y");
    f.storage.endEditing();
    f.manager->setBatchingEdits(false);
    f.manager->applyBatchedEdits({{{0, 1}, u"X\n"}, {{7, 0}, u"Y"}});
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), lineLengths(f.storage.string()));
}

TEST(LayoutEditsTest, AttributeChangesOnlyInvalidate)
{
    Fixture f(u"abc\ndef");
    // A layout clears the flags first, so a flag found set later can only come from the colour
    // change.
    f.manager->layoutLines(QRectF(0, 0, 600, 400));
    auto line = f.manager->lineStorage().getLineAtIndex(1)->data;
    EXPECT_FALSE(line->needsLayoutFlag());
    // Offset 5 is the "e" in the second line, so the first line must keep its finished layout.
    f.storage.setForegroundColor({5, 1}, 0xffff0000u);
    EXPECT_TRUE(line->needsLayoutFlag());
    EXPECT_FALSE(f.manager->lineStorage().getLineAtIndex(0)->data->needsLayoutFlag());
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), (std::vector<TextOffset>{4, 3}));
}

// A manager still listening to a storage it no longer lays out (its view
// swapped documents) leaves its lines alone: applied to them, the other
// storage's edits would put them out of step with their own text.
TEST(LayoutEditsTest, EditsOfAStorageItDoesNotLayOutAreIgnored)
{
    Fixture f(u"abc\ndef\n");
    TextStorage other(u"xyz");
    MultiStorageDelegate otherListeners;
    other.setDelegate(&otherListeners);
    otherListeners.addDelegate(f.manager.get());
    const auto before = snapshot(f.manager->lineStorage());

    // An insertion, a deletion and a colour change cover the kinds of edit a storage reports.
    // Applied here, the first alone would add two lines.
    other.replaceCharacters({0, 0}, u"one\ntwo\n");
    other.replaceCharacters({0, 3}, u"");
    other.setForegroundColor({0, 2}, 0xffff0000u);

    const auto after = snapshot(f.manager->lineStorage());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].line, before[i].line) << "line " << i;
        EXPECT_EQ(after[i].range, before[i].range) << "line " << i;
    }
    EXPECT_EQ(f.manager->lineStorage().length(), f.storage.length());
    // Its own storage's edits still arrive.
    f.storage.replaceCharacters({0, 0}, u"\n");
    EXPECT_EQ(lengthsOf(f.manager->lineStorage()), lineLengths(f.storage.string()));
}

// Random edit scripts: the edited line storage must equal a fresh build of
// the same text, and the lines the edit did not reach keep their objects.
TEST(LayoutEditsTest, RandomEditScriptsMatchAFreshBuild)
{
    const auto settings = testing::randomRunSettings("LayoutEdits", 40, 120);
    for (int iteration = 0; iteration < settings.iterations; ++iteration) {
        // Each iteration has its own generator and fixture, so the seed printed on a failure
        // replays that script without the ones before it.
        const std::uint64_t seed = settings.seed + std::uint64_t(iteration);
        testing::Random random(seed);
        Fixture f(testing::randomText(random, 60));
        const bool batched = random.chance(0.3);
        for (int step = 0; step < settings.operations; ++step) {
            const TextOffset length = f.storage.length();
            const TextOffset location = random.between(0, length);
            // The removal is capped by what follows the location, so the range cannot run past the
            // end of the text.
            const TextOffset removed = random.chance(0.5) ? random.between(0, std::min<TextOffset>(length - location, 8)) : 0;
            const std::u16string inserted = random.chance(0.7) ? testing::randomText(random, 6) : std::u16string();
            const auto before = snapshot(f.manager->lineStorage());
            // The size is cast to the signed offset type before subtracting, because an edit that
            // removes more than it inserts needs a negative shift.
            const TextOffset delta = TextOffset(inserted.size()) - removed;
            if (batched) {
                f.manager->setBatchingEdits(true);
                f.storage.replaceCharacters({location, removed}, inserted);
                f.manager->setBatchingEdits(false);
                f.manager->applyBatchedEdits({{{location, removed}, inserted}});
            } else {
                f.storage.replaceCharacters({location, removed}, inserted);
            }
            const LineStorage &lines = f.manager->lineStorage();
            // These stop the test at the first bad step, as any later step would start from lines
            // that are already wrong.
            ASSERT_TRUE(testing::lineStorageInvariantsHold(lines)) << "seed " << seed << " step " << step;
            ASSERT_EQ(lengthsOf(lines), lineLengths(f.storage.string())) << "seed " << seed << " step " << step;
            const auto after = snapshot(lines);
            for (const LineSnapshot &old : before) {
                // A line ending right at the edit may take a joined LF.
                const bool beforeEdit = old.range.end() < location;
                // A line starting right at the end of the removed text may be merged away:
                // deleting the LF of "a\nb" takes the "b" line, which starts at 2, into the first.
                const bool afterEdit = old.range.location > location + removed;
                if (!beforeEdit && !afterEdit)
                    continue;
                const auto found = std::find_if(after.begin(), after.end(), [&](const LineSnapshot &s) { return s.line == old.line; });
                ASSERT_NE(found, after.end()) << "seed " << seed << " step " << step << ": an untouched line lost its identity";
                // Lines before the edit stay put and lines after it move by the change in length:
                // 3 units removed and 1 inserted shifts them by -2.
                ASSERT_EQ(found->range, afterEdit ? old.range.shifted(delta) : old.range) << "seed " << seed << " step " << step << " edit " << TextRange(location, removed) << " inserting "
                    << inserted.size() << " units, line was " << old.range;
            }
        }
    }
}

} // namespace
} // namespace wordloom
