/*
 * Exercises the text engine's building blocks with small fixed inputs, often as tables whose row
 * name is printed on failure. The line tests follow one path: a TextStorage holds the text,
 * buildLineStorage turns it into a LineStorage, and counts, lengths or endings are read back from
 * there. Ranges are written as start and length, so {4, 2} covers units 4 and 5. Where the text is
 * generated or follows Unicode rules, the expected values come from a second route to the same
 * answer, such as a plain scan, a full decoding or Qt's boundary finder.
 */
#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/base/HorizontalEdgeInsets.h"
#include "WordloomTextView/base/HorizontalEdgeInsetsCoding.h"
#include "WordloomTextView/base/MergedRanges.h"
#include "WordloomTextView/layout/MarkedTextManager.h"
#include "WordloomTextView/layout/TextLine.h"
#include "WordloomTextView/render/GeometryUtilities.h"
#include "WordloomTextView/render/ViewReuseQueue.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/LineStorageInvariants.h"
#include "WordloomTextView/view/TextContentView.h"
#include "WordloomTextView/testsupport/TestTexts.h"

#include "foundation/testing/SelfRepairs.h"

#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace wordloom {
namespace {

// In a test, an engine self-repair fails the running test unless the test
// expects it.
TEST(EngineLogTest, SelfRepairFailsTheTestUnlessExpected)
{
    // The macro passes only if the statement raises exactly one non-fatal failure containing this
    // text, so it proves the failure without failing this test.
    EXPECT_NONFATAL_FAILURE(reportSelfRepair("lines rebuilt"), "WordloomTextView: lines rebuilt");
    // While this object lives, a report is collected in it instead of failing the test. The
    // unexpected case has to run before it is made.
    tamb::testing::ExpectedSelfRepairs repairs;
    reportSelfRepair("lines rebuilt");
    EXPECT_EQ(repairs.reports(), std::vector<std::string>{"WordloomTextView: lines rebuilt"});
}

TEST(MergedRangesTest, SortsAndJoinsRangesThatOverlapOrTouch)
{
    struct Row {
        const char *name;
        std::vector<TextRange> ranges;
        std::vector<TextRange> merged;
    };
    // Input order must not matter, and touching counts as joining: {4, 2} starts where {0, 4}
    // ends, giving {0, 6}. An empty range is swallowed when it sits on an end, as {4, 0} does, but
    // {6, 0} lies apart and stays in the result as an empty range.
    const std::vector<Row> rows{
        {"none", {}, {}},
        {"apartStaySortedByStart", {{9, 2}, {0, 3}, {5, 1}}, {{0, 3}, {5, 1}, {9, 2}}},
        {"touchingJoin", {{4, 2}, {0, 4}}, {{0, 6}}},
        {"overlappingJoin", {{0, 5}, {3, 4}}, {{0, 7}}},
        {"containedKeepsTheOuter", {{0, 10}, {2, 3}}, {{0, 10}}},
        {"emptyAtAnEndJoins", {{0, 4}, {4, 0}, {6, 0}}, {{0, 4}, {6, 0}}},
        {"aChainJoinsAcrossThree", {{8, 2}, {0, 3}, {3, 5}}, {{0, 10}}},
    };
    for (const Row &row : rows) EXPECT_EQ(mergedRanges(row.ranges), row.merged) << row.name;
}

TEST(LineEndingTest, RawValuesAndLastCharacters)
{
    EXPECT_EQ(lineEndingFromRawValue(u"\r\n"), LineEnding::carriageReturnLineFeed);
    // LF CR is two separate breaks, not an ending of its own, so it has no value.
    EXPECT_EQ(lineEndingFromRawValue(u"\n\r"), std::nullopt);
    EXPECT_EQ(lineEndingOfLine(u"abc\r\n"), LineEnding::carriageReturnLineFeed);
    EXPECT_EQ(lineEndingOfLine(u"abc\r"), LineEnding::carriageReturn);
    EXPECT_EQ(lineEndingOfLine(u"abc\n"), LineEnding::lineFeed);
    EXPECT_EQ(lineEndingOfLine(u"abc"), std::nullopt);
    EXPECT_EQ(lineEndingOfLine(u""), std::nullopt);
    // U+2028 is a Unicode line separator, yet it does not count as a line ending here; only CR, LF
    // and the pair do.
    EXPECT_EQ(lineEndingOfLine(u"a\u2028"), std::nullopt);
    EXPECT_EQ(lineEndingLength(LineEnding::carriageReturnLineFeed), 2);
}

// Detection works on built lines rather than raw text, so the storage is scanned into lines first.
// The 14 is the height given to each line and has no bearing on the ending.
LineEnding detect(const std::u16string &text)
{
    TextStorage storage(text);
    LineStorage lines;
    buildLineStorage(lines, storage, 14);
    return detectLineEnding(lines, storage);
}

using testing::repeated;

TEST(LineEndingTest, DetectsThePrevailingEnding)
{
    // Fifteen CR LF lines at the start win over forty LF lines after them, so the result is not a
    // majority over the whole text.
    EXPECT_EQ(detect(repeated(u"a\r\n", 15) + repeated(u"b\n", 40)), LineEnding::carriageReturnLineFeed);
    // A tie of three against three falls back to LF, the same answer as for a text without breaks.
    EXPECT_EQ(detect(repeated(u"a\r", 3) + repeated(u"b\r\n", 3)), LineEnding::lineFeed);
    EXPECT_EQ(detect(u"no breaks"), LineEnding::lineFeed);
    EXPECT_EQ(detect(repeated(u"a\r", 4) + u"b\n"), LineEnding::carriageReturn);
}

TEST(HorizontalEdgeInsetsTest, ArithmeticAndCoding)
{
    const HorizontalEdgeInsets sum = HorizontalEdgeInsets{4, 6} + HorizontalEdgeInsets{1, 1};
    EXPECT_EQ(sum, (HorizontalEdgeInsets{5, 7}));
    EXPECT_EQ(sum.horizontal(), 12);
    HorizontalEdgeInsets value = sum;
    value -= HorizontalEdgeInsets{5, 7};
    EXPECT_EQ(value, HorizontalEdgeInsets::zero());
    EXPECT_EQ(decodeHorizontalEdgeInsets(QJsonObject{{"left", 2}, {"right", 3}}), (HorizontalEdgeInsets{2, 3}));
    // Both keys are required: a missing side makes the whole value fail to decode rather than
    // default to zero.
    EXPECT_EQ(decodeHorizontalEdgeInsets(QJsonObject{{"left", 2}}), std::nullopt);
    EXPECT_EQ(decodeHorizontalEdgeInsets(encodeHorizontalEdgeInsets({8, 9})), (HorizontalEdgeInsets{8, 9}));
}

// Stands in for a real view and offers the calls the queue makes on one. The static count rises
// and falls with construction and destruction, which is how the test sees that a dropped view was
// really destroyed and not just forgotten.
struct CountingView {
    static inline int live = 0;
    int prepared = 0;
    bool hidden = false;
    bool inHost = true;
    QRectF frame{0, 0, 10, 10};
    CountingView() { ++live; }
    ~CountingView() { --live; }
    void prepareForReuse() { ++prepared; }
    void setHidden(bool value) { hidden = value; }
    void setFrame(const QRectF &value) { frame = value; }
    void removeFromSuperview() { inHost = false; }
};

TEST(ViewReuseQueueTest, ParksUpToTheLimitAndDropsTheRest)
{
    ViewReuseQueue<CountingView, int> queue;
    auto make = [] { return std::make_unique<CountingView>(); };
    for (int key = 0; key < 6; ++key)
        queue.getOrCreateView(key, make);
    CountingView *first = queue.getView(0);
    // Asking again for a key in use gives back the same view and must not make a second one.
    EXPECT_EQ(queue.getOrCreateView(0, make), first);
    EXPECT_EQ(first->prepared, 1);
    queue.enqueueViews(std::unordered_set<int>{3, 4, 5});
    EXPECT_EQ(queue.queuedViews.size(), 3u);
    // A parked view is hidden and its frame is emptied, so it keeps nothing of its last position.
    for (const auto &view : queue.queuedViews) {
        EXPECT_TRUE(view->hidden);
        EXPECT_TRUE(view->frame.isNull());
    }
    // 3 in use and 3 spare: the next one given back is dropped.
    queue.enqueueView(0);
    EXPECT_EQ(queue.queuedViews.size(), 3u);
    // Views 1 and 2 are in use and three are spare, which makes five. View 0 is destroyed, so
    // first dangles from here on and must not be read.
    EXPECT_EQ(CountingView::live, 5);
    // Taking a spare view prepares it and shows it.
    CountingView *reused = queue.getOrCreateView(10, make);
    EXPECT_FALSE(reused->hidden);
    EXPECT_EQ(reused->prepared, 2);

    ViewReuseQueue<CountingView, int> many;
    for (int key = 0; key < 200; ++key)
        many.getOrCreateView(key, make);
    // An empty set of keys to keep gives back every view in use.
    many.enqueueViewsNotIn({});
    // Half of the 200 are parked, in line with 3 of the 6 above: parking stops once the spares are
    // as many as the views still in use.
    EXPECT_EQ(many.queuedViews.size(), 100u);
    ViewReuseQueue<CountingView, int> huge;
    for (int key = 0; key < 600; ++key)
        huge.getOrCreateView(key, make);
    huge.enqueueViewsNotIn({});
    // Half of 600 would be 300, but the spares also have a fixed ceiling of 128.
    EXPECT_EQ(huge.queuedViews.size(), 128u);
}

struct CountingListener final : TextStorageDelegate {
    int will = 0;
    int did = 0;
    void textStorageWillProcessEditing(TextStorage &, const TextStorageEditing &) override { ++will; }
    void textStorageDidProcessEditing(TextStorage &, const TextStorageEditing &) override { ++did; }
};

TEST(MultiStorageDelegateTest, FansOutAndForgetsReleasedListeners)
{
    TextStorage storage(u"abc");
    MultiStorageDelegate multi;
    storage.setDelegate(&multi);
    CountingListener kept;
    multi.addDelegate(&kept);
    {
        // This listener goes out of scope without being removed. The edit after the block must
        // then reach only the other one, and the count must fall to one by itself.
        CountingListener released;
        multi.addDelegate(&released);
        storage.replaceCharacters({0, 0}, u"x");
        EXPECT_EQ(released.did, 1);
    }
    storage.replaceCharacters({0, 0}, u"y");
    // Two edits have been seen, x and y, each with one call before and one after processing.
    EXPECT_EQ(kept.will, 2);
    EXPECT_EQ(kept.did, 2);
    EXPECT_EQ(multi.delegateCount(), 1u);
    multi.removeDelegate(&kept);
    storage.replaceCharacters({0, 0}, u"z");
    EXPECT_EQ(kept.did, 2);
}

TEST(GeometryUtilitiesTest, RectanglesColoursAndAlignment)
{
    EXPECT_EQ(boundingRectOfRects({QRectF(50, 0, 500, 14), QRectF(0, 14, 550, 14), QRectF(0, 28, 30, 14)}), QRectF(0, 0, 30, 42));
    EXPECT_EQ(boundingRectOfRects({}), QRectF(0, 0, 0, 0));
    EXPECT_EQ(boundingRectOfRects({QRectF(3, 4, 5, 6)}), QRectF(3, 4, 5, 6));
    const QColor grey = grayscale(QColor(255, 0, 0));
    // Pure red leaves 0.299 in the channels; the tolerance covers the rounding of stored colour
    // components.
    EXPECT_NEAR(grey.redF(), 0.299, 0.002);
    EXPECT_EQ(grey.redF(), grey.blueF());
    EXPECT_EQ(grey.alphaF(), 1);
    EXPECT_EQ(pixelAligned(QPointF(10.4, 3.6)), QPointF(10, 4));
    // The edges are rounded, not the size: left 0.4 goes to 0 and right 10.6 to 11, giving width
    // 11, while top 0.6 goes to 1 and bottom 10.4 to 10, giving height 9. Rounding the size by
    // itself would give 10 by 10.
    EXPECT_EQ(pixelAligned(QRectF(0.4, 0.6, 10.2, 9.8)), QRectF(0, 1, 11, 9));
    EXPECT_EQ(TextRange::fromBounds(7, 10), TextRange(7, 3));
    // The last point repeats the first to close the polygon. Rounding cuts the corners inwards,
    // and the straight middles of the sides still reach the full bounds.
    const QPainterPath path = roundedPolygonPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 2);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 10, 10));
}

// One update: the ranges marked before it, the length of the inserted text, the selections at that
// moment and the ranges marked afterwards.
struct MarkedRow {
    std::vector<TextRange> marked;
    TextOffset insertLength;
    std::vector<TextRange> selections;
    std::vector<TextRange> expected;
};

TEST(MarkedTextManagerTest, UpdatesCutsAndDropsMarkedRanges)
{
    // With nothing marked, the selections are replaced and later ones shift: in the first row 2
    // units go in at 3, so the one at 10 lands at 12. In the second row the marked ranges are
    // replaced instead and the selection at 40 is ignored; each grows from 2 to 3, so 12 becomes
    // 13. In the third row 4 units shrink to 1, moving 20 to 17.
    const MarkedRow rows[] = {
        {{}, 2, {{10, 0}, {3, 0}}, {{3, 2}, {12, 2}}},
        {{{3, 2}, {12, 2}}, 3, {{40, 0}}, {{3, 3}, {13, 3}}},
        {{}, 1, {{5, 4}, {20, 0}}, {{5, 1}, {17, 1}}},
    };
    for (const MarkedRow &row : rows) {
        MarkedTextManager manager;
        manager.markedRanges = row.marked;
        manager.updateMarkedRanges(row.insertLength, row.selections);
        EXPECT_EQ(manager.markedRanges, row.expected);
    }
    MarkedTextManager manager;
    manager.markedRanges = {{8, 4}};
    // The answer is cut to the asked range and counted from its start: marked units 8 to 11 meet
    // the range from 10 in units 10 and 11, hence {0, 2}.
    EXPECT_EQ(manager.markedRangesIn({10, 10})->ranges, (std::vector<TextRange>{{0, 2}}));
    EXPECT_EQ(manager.markedRangesIn({10, 10})->attributes.underline, UnderlineStyle::single);
    manager.markedRanges = {{12, 10}};
    EXPECT_EQ(manager.markedRangesIn({10, 5})->ranges, (std::vector<TextRange>{{2, 3}}));
    EXPECT_FALSE(manager.markedRangesIn({30, 5}));

    manager.markedRanges = {{3, 2}};
    EXPECT_TRUE(manager.updateForNewSelections({{4, 0}}));
    manager.markedRanges = {{3, 2}, {12, 2}};
    // One selection lies in {3, 2} but none in {12, 2}, and that is enough for false. The next
    // call works on what this one leaves behind, so the order of the two matters.
    EXPECT_FALSE(manager.updateForNewSelections({{4, 0}}));
    EXPECT_TRUE(manager.updateForNewSelections({{20, 0}}));
}

TEST(TextContentViewTest, FlattensUpToTheWidthLimit)
{
    // The limit is inclusive: 10000 wide is still flattened, one more is not.
    EXPECT_TRUE(TextContentView(QRect(0, 0, 10000, 10)).drawsSubviewsIntoLayer());
    EXPECT_FALSE(TextContentView(QRect(0, 0, 10001, 10)).drawsSubviewsIntoLayer());
    EXPECT_TRUE(TextContentView().drawsSubviewsIntoLayer());
}

} // namespace
} // namespace wordloom

namespace wordloom {
namespace {

// A file's lines are counted and measured at once, but each gets its line
// object only when first looked at; that object then stays the line's own.
// The line breaks are found the same way on either side of an eight-unit
// step, and after a lone CR at the end of a step.
TEST(LineStorageBuildTest, LinesAreMeasuredAtOnceAndMadeOnFirstUse)
{
    const std::u16string text = u"0123456\n\r\n0123456789abcdef\r" + repeated(u"x", 17) + u"\n\n" + repeated(u"y", 8) + u"\r";
    TextStorage storage(text);
    LineStorage lines;
    buildLineStorage(lines, storage, 14);
    ASSERT_EQ(lines.count(), 7);
    EXPECT_EQ(lines.length(), TextOffset(text.size()));
    EXPECT_EQ(lines.height(), 7 * 14.0);
    EXPECT_TRUE(testing::lineStorageInvariantsHold(lines));
    // LF followed by CR LF makes two breaks, so the second line is just the pair, of length 2. The
    // closing CR opens a last line of length 0, which is still counted.
    const std::vector<TextOffset> expected{8, 2, 17, 18, 1, 9, 0};
    for (TextOffset index = 0; index < lines.count(); ++index) {
        const auto line = lines.getLineAtIndex(index);
        ASSERT_TRUE(line && line->data) << index;
        EXPECT_EQ(line->range.length, expected[std::size_t(index)]) << index;
        // A second look must return the same object, and the mutable access must reach that one
        // too, or state kept on a line would be lost.
        EXPECT_EQ(lines.getLineAtIndex(index)->data, line->data) << index;
        EXPECT_EQ(*lines.mutableDataAtIndex(index), line->data) << index;
    }
    EXPECT_NE(lines.getLineAtIndex(0)->data->id, lines.getLineAtIndex(1)->data->id);
    // Slots freed by deletions are reused by later insertions.
    for (int round = 0; round < 20; ++round) {
        lines.deleteLine(0);
        // A null object stands for a line not yet looked at; the lookup after the loop has to make
        // one.
        lines.insert(nullptr, 0, 8, 14);
        ASSERT_TRUE(testing::lineStorageInvariantsHold(lines)) << round;
    }
    EXPECT_TRUE(lines.getLineAtIndex(0)->data);
}

// Line starts found where the text was read (a worker) are taken by the
// layout instead of a scan of its own, once, and only for the text they
// were found in: an edit between, or starts of another text, leave the
// layout to scan.
TEST(LineStorageBuildTest, OfferedLineStartsStandInForAScanOfTheSameText)
{
    const std::u16string text = u"one\ntwo\r\nthree\n";
    struct Row {
        const char *name;
        bool editFirst;
        std::vector<std::uint32_t> offered;
        TextOffset lines;
    };
    // The true starts give four lines; the offered "0, 8, 15" would give
    // two, which shows when they were taken.
    const Row rows[] = {
        {"taken", false, {0, 8, 15}, 2},
        {"edited between", true, {0, 8, 15}, 4},
        {"another text's", false, {0, 8, 14}, 4},
    };
    // Offered starts hold one entry more than there are lines, the last being the length of the
    // text: {0, 8, 15} means two lines. {0, 8, 14} closes at 14, but the text has 15 units, so it
    // is refused.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextStorage storage(text);
        storage.offerLineStarts(LargeVector<std::uint32_t>(row.offered.begin(), row.offered.end()));
        if (row.editFirst) {
            // The replacement keeps both the length and the true line starts, so it must be the
            // edit itself that voids the offer, not a mismatch in length.
            storage.replaceCharacters({0, 3}, u"ONE");
        }
        LineStorage lines;
        buildLineStorage(lines, storage, 14);
        EXPECT_EQ(lines.count(), row.lines);
        // Taken once: the next build scans.
        LineStorage again;
        buildLineStorage(again, storage, 14);
        EXPECT_EQ(again.count(), 4);
        // Nothing may stay behind, not even an offer that was refused.
        EXPECT_FALSE(storage.takeOfferedLineStarts());
    }
}

// A text long enough to be scanned for its line ends on several threads
// gets the line starts a plain scan gives, CRs and LFs ending the stretches
// included (a third of the units are CRs, a third LFs), whether its units
// are UTF-16 or ASCII read in place.
TEST(LineStorageBuildTest, ALargeTextsLinesAreFoundAsInASmallOne)
{
    std::u16string text(9u << 20, u'a');
    // The fixed seed gives the same text on every run. The multiplication wraps at 64 bits by
    // design, and the pick uses the high bits because the low bits of such a generator repeat
    // after short periods.
    std::uint64_t state = 99;
    for (char16_t &unit : text) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned pick = unsigned(state >> 33) % 3;
        unit = pick == 0 ? u'\r' : pick == 1 ? u'\n' : u'a';
    }
    text.back() = u'\r';
    const std::vector<TextOffset> lengths = lineLengths(text);
    // Starts are running totals of the line lengths, beginning with 0 and ending with the length
    // of the text.
    std::vector<std::uint32_t> expected{0};
    for (const TextOffset length : lengths)
        expected.push_back(expected.back() + std::uint32_t(length));
    const auto bytes = std::make_shared<const std::string>(text.begin(), text.end());
    // This decoder writes nothing and reports no units, so the right starts have to come from the
    // bytes themselves. Each unit is ASCII and thus one byte, which lets both storages share the
    // expected values.
    const auto ascii = TextStorage::sharingUtf8(bytes, [](std::string_view, char16_t *) { return std::size_t(0); });
    const TextStorage wide(text);
    for (const TextStorage *storage : {static_cast<const TextStorage *>(&wide), static_cast<const TextStorage *>(ascii.get())}) {
        const auto starts = lineStarts(*storage);
        ASSERT_TRUE(starts);
        ASSERT_EQ(starts->size(), expected.size());
        EXPECT_TRUE(std::equal(starts->begin(), starts->end(), expected.begin()));
    }
}

// Accented Latin text read in place from its UTF-8 (two bytes a character,
// one unit) has the lines of its decoding: a line's end counts the
// characters before it, not the bytes, after CR LF, a lone CR and LF alike.
TEST(LineStorageBuildTest, AccentedTextReadInPlaceHasTheLinesOfItsDecoding)
{
    // One round is 17 units in 21 bytes: lines of 6, 6, 4 and 1 units. Counting bytes would go
    // wrong on the first line already, which takes 7.
    std::string utf8;
    for (int i = 0; i < 300; ++i)
        utf8 += "caf\xC3\xA9\r\nna\xC3\xAFve\r\xC3\xA9t\xC3\xA9\n\n";
    const std::u16string units = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU16String();
    // The decoder writes the units to out and returns how many it wrote.
    const auto storage = TextStorage::sharingUtf8(std::make_shared<const std::string>(utf8), [](std::string_view bytes, char16_t *out) {
        const std::u16string decoded = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdU16String();
        std::copy(decoded.begin(), decoded.end(), out);
        return decoded.size();
    });
    // Compared first, and fatally, since the line lengths mean nothing if the text itself differs.
    ASSERT_EQ(storage->string(), units);
    EXPECT_EQ(lineLengths(*storage), lineLengths(units));
}

} // namespace
} // namespace wordloom

namespace wordloom {
namespace {

// The clusters the Unicode rules give: for each unit, the range of the
// grapheme cluster holding it.
std::vector<TextRange> clustersByFinder(const std::u16string &text)
{
    std::vector<TextRange> clusters(text.size());
    const QString string = QString::fromUtf16(text.data(), qsizetype(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    // The finder starts at 0, so the first call gives the end of the first cluster; it returns -1
    // past the last one, which ends the loop. Each unit of a cluster gets the whole range: in
    // "a\r\nb", units 1 and 2 both get {1, 2}.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        for (qsizetype i = start; i < next; ++i)
            clusters[std::size_t(i)] = TextRange::fromBounds(start, next);
        start = next;
    }
    return clusters;
}

TEST(TextBoundariesTest, ClustersAreTheUnicodeRulesOnesInAsciiAndBesideIt)
{
    // ASCII beside what joins it: marks and joiners after, a prepended
    // mark before, CR LF, emoji sequences, and plain code.
    const std::vector<std::pair<const char *, std::u16string>> rows{
        {"code", u"def f(x):\n    return x * 2\n"},
        {"CR LF and lone breaks", u"a\r\nb\r\r\n\n\rc"},
        {"combining mark after ASCII", u"xe\u0301y\u0302"},
        {"prepended mark before ASCII", u"a\u0600b\u0600\u0600c"},
        {"joiner and selectors", u"a\u200Db\uFE0Fc\u20E3"},
        {"keycap and emoji", u"1\uFE0F\u20E3 \U0001F469\u200D\U0001F4BB!"},
        {"surrogates beside ASCII", u"a\U0001F600b"},
        {"tab and controls", u"\t\x01\x7f a"},
    };
    for (const auto &[what, text] : rows) {
        const std::vector<TextRange> expected = clustersByFinder(text);
        TextStorage storage(text);
        // Asks at every unit, including the middle of a cluster and the second half of a surrogate
        // pair, through both the string and the storage overload.
        for (TextOffset i = 0; i < TextOffset(text.size()); ++i) {
            EXPECT_EQ(composedCharacterRange(text, i), expected[std::size_t(i)]) << what << ", unit " << i << " of the text";
            EXPECT_EQ(composedCharacterRange(storage, i), expected[std::size_t(i)]) << what << ", unit " << i << " of the storage";
        }
        // The end of the text is a valid position and gives an empty range there.
        EXPECT_EQ(composedCharacterRange(storage, TextOffset(text.size())), TextRange(TextOffset(text.size()), 0)) << what;
    }
}

} // namespace
} // namespace wordloom
