/*
 * Checks how diff rows and whole side texts become colour spans keyed by line number. rowSpans
 * colours only the text between hunk headers, while wholeFileSpans colours both complete sides and
 * gives up when a row disagrees with them; spans() picks the second where it can and otherwise the
 * first. Most tests run both on the small diff from scriptDiff and compare the results. The
 * highlighter slot passed to wholeFileSpans carries state from one call to the next, so a test
 * that needs a fresh start declares its own. The rest covers stored records, theme tokens and
 * colour legibility.
 */
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxHighlighting.h"

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/diff/tests/DiffRows.h"
#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace tamb {
namespace {

using namespace DiffSyntaxColoring;
using Kind = DiffDocument::Row::Kind;

// The light theme. Results of spans(..., false) are compared with rowSpans given this theme, so
// both must resolve to the same colours.
SyntaxTheme theme()
{
    return SyntaxTheme::current(false);
}

using diff_testing::row;

// The colour painted last over a column of a line, as the rows paint them.
std::optional<RGBColor> colorAt(const LineSpans &spans, int line, int column)
{
    auto found = spans.find(line);
    if (found == spans.end()) return std::nullopt;
    std::optional<RGBColor> color;
    for (const Span &span : found->second) {
        // Ranges are half open, and the loop runs on after a hit because a later span paints over
        // an earlier one.
        if (span.range.location <= column && column < span.range.end()) color = span.color;
    }
    return color;
}

// "const vK = K;" for K in [from, to].
std::string numberedLines(int from, int to)
{
    std::string text;
    for (int k = from; k <= to; ++k) text += "const v" + std::to_string(k) + " = " + std::to_string(k) + ";\n";
    return text;
}

// A 30-line script whose line 15 becomes a string assignment: one hunk
// far from both ends, so whole-file and row colourings differ.
DiffDocument scriptDiff()
{
    const std::string oldText = "import x from 'y';\n" + numberedLines(2, 30);
    const std::string newText = "import x from 'y';\n" + numberedLines(2, 14) + "let v15 = \"changed\";\n" + numberedLines(16, 30);
    auto document = DiffDocument::computed(DiffDocument::Sides::make(oldText, newText), false);
    // EXPECT is used because ASSERT can only return from a void function. On failure an empty
    // document goes back instead of a dereferenced empty result.
    EXPECT_TRUE(document);
    return document ? *document : DiffDocument();
}

TEST(DiffSyntaxColoringRows, SegmentsAreTheRunsBetweenHunkRows)
{
    struct Case {
        const char *kinds; // C context, A addition, R removal, H hunk
        std::vector<RowRange> expected;
    };
    // Ranges are half-open row indexes: in "HCHHA" the context row is {1, 2} and the addition {4,
    // 5}. Neighbouring hunk rows leave no empty range between them.
    const std::vector<Case> cases = {
        {"", {}},
        {"CAR", {{0, 3}}},
        {"HCC", {{1, 3}}},
        {"HCHHA", {{1, 2}, {4, 5}}},
        {"CRH", {{0, 2}}},
        {"H", {}},
    };
    for (const Case &c : cases) {
        std::vector<DiffDocument::Row> rows;
        for (const char *k = c.kinds; *k; ++k) {
            rows.push_back(row(*k == 'H' ? Kind::Hunk : *k == 'A' ? Kind::Addition : *k == 'R' ? Kind::Removal : Kind::Context,
                               1, 1, "x"));
        }
        EXPECT_EQ(segments(rows), c.expected) << c.kinds;
    }
}

TEST(DiffSyntaxColoringRows, LineRangesFollowEveryParagraphTerminator)
{
    struct Case {
        std::u16string text;
        std::vector<TextRange> expected;
    };
    // Each pair is a start and a length without the terminator. "\r\n" counts as one terminator,
    // so in "a\r\nb\rc" the lines start at 0, 3 and 5. A terminator at the very end opens no
    // further line, which is why "ab\n" has a single range.
    const std::vector<Case> cases = {
        {u"", {}},
        {u"a", {{0, 1}}},
        {u"ab\n", {{0, 2}}},
        {u"ab\ncd", {{0, 2}, {3, 2}}},
        {u"a\r\nb\rc", {{0, 1}, {3, 1}, {5, 1}}},
        {u"\n\n", {{0, 0}, {1, 0}}},
        {u"a\u2028b\u2029c\u0085", {{0, 1}, {2, 1}, {4, 1}}},
    };
    for (const Case &c : cases) EXPECT_EQ(lineRanges(c.text), c.expected) << c.text.size();
}

TEST(DiffSyntaxColoringRows, EachSideKeysOnlyItsOwnRows)
{
    const DiffDocument document = scriptDiff();
    const SideSpans spans = rowSpans(document, "a.js", theme());
    const RGBColor keyword = rgbFromHex(theme().keyword);
    const RGBColor string = rgbFromHex(theme().string);

    // New side: the context rows around the change and the addition.
    EXPECT_EQ(colorAt(spans.newSide, 15, 0), keyword) << "let";
    // In `let v15 = "changed";` column 10 is the opening quote.
    EXPECT_EQ(colorAt(spans.newSide, 15, 10), string) << "\"changed\"";
    EXPECT_EQ(colorAt(spans.newSide, 12, 0), keyword) << "context row";
    // Old side: the removal only; context rows are parsed but not keyed.
    EXPECT_EQ(colorAt(spans.oldSide, 15, 0), keyword);
    EXPECT_EQ(spans.oldSide.size(), 1u);
    // Lines the diff does not show are not coloured by rows.
    EXPECT_FALSE(spans.newSide.count(1));
    EXPECT_FALSE(spans.newSide.count(30));
    for (const auto &[line, pieces] : spans.newSide) {
        for (const Span &piece : pieces) EXPECT_GT(piece.range.length, 0) << line;
    }
}

TEST(DiffSyntaxColoringRows, ASpanOverALineEndIsSplitAndRemovalOnlySegmentsLeaveTheNewSideEmpty)
{
    DiffDocument document;
    // The first segment opens a comment on one row and closes it on the next, which is only
    // recognised when the rows are parsed as one text. The second segment has no new-side text at
    // all.
    document.rows = {
        row(Kind::Hunk, std::nullopt, std::nullopt, "@@ -1,2 +1,2 @@"),
        row(Kind::Addition, std::nullopt, 1, "/* open"),
        row(Kind::Addition, std::nullopt, 2, "close */ let x;"),
        row(Kind::Hunk, std::nullopt, std::nullopt, "@@ -9,1 +9,0 @@"),
        row(Kind::Removal, 9, std::nullopt, "const gone = 1;"),
    };
    const SideSpans spans = rowSpans(document, "a.js", theme());
    const RGBColor comment = rgbFromHex(theme().comment);
    ASSERT_TRUE(spans.newSide.count(1));
    ASSERT_TRUE(spans.newSide.count(2));
    EXPECT_EQ(spans.newSide.at(1).front(), (Span{{0, 7}, comment})) << "ends at the first line's contents end";
    EXPECT_EQ(spans.newSide.at(2).front(), (Span{{0, 8}, comment})) << "starts at 0 on the next line";
    EXPECT_EQ(colorAt(spans.newSide, 2, 9), rgbFromHex(theme().keyword));
    EXPECT_EQ(spans.newSide.size(), 2u) << "nothing of the removal-only segment";
    EXPECT_TRUE(spans.oldSide.count(9));
    EXPECT_FALSE(spans.oldSide.count(1));
}

TEST(DiffSyntaxColoringRows, TextsWithoutLanguageOrWithoutLinesStayUncoloured)
{
    // An extension without a known language and a document with nothing but a hunk header both end
    // in empty spans, not in an error.
    DiffDocument document = scriptDiff();
    EXPECT_EQ(rowSpans(document, "notes.unknown-extension", theme()), SideSpans());
    document.rows = {row(Kind::Hunk, std::nullopt, std::nullopt, "@@ -0,0 +0,0 @@")};
    EXPECT_EQ(rowSpans(document, "a.js", theme()), SideSpans());
}

TEST(DiffSyntaxColoringWholeFile, EveryLineOfBothSidesIsColoured)
{
    const DiffDocument document = scriptDiff();
    // wholeFileSpans fills this slot with the highlighter it used, stamped with the theme token,
    // so that a later call can reuse it.
    IncrementalHighlighter slot;
    auto spans = wholeFileSpans(document, *document.sides, "a.js", theme(), "t", false, nullptr, slot);
    ASSERT_TRUE(spans);
    const RGBColor keyword = rgbFromHex(theme().keyword);
    EXPECT_EQ(colorAt(spans->newSide, 1, 0), keyword) << "import, far from the change";
    EXPECT_EQ(colorAt(spans->newSide, 30, 0), keyword);
    EXPECT_EQ(colorAt(spans->oldSide, 12, 0), keyword) << "a context row has an old entry here";
    EXPECT_EQ(spans->newSide.size(), 30u);
    EXPECT_EQ(spans->oldSide.size(), 30u);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->themeToken(), "t");

    // The rows' own colouring agrees with the whole file on the new side.
    const SideSpans rows = rowSpans(document, "a.js", theme());
    for (const auto &[line, pieces] : rows.newSide) {
        // Compares the colour in effect at the start of each piece instead of the spans
        // themselves. The old side is left out because rowSpans stores no context rows there.
        for (const Span &piece : pieces) {
            EXPECT_EQ(colorAt(spans->newSide, line, int(piece.range.location)), colorAt(rows.newSide, line, int(piece.range.location)))
                << line;
        }
    }
}

TEST(DiffSyntaxColoringWholeFile, ARowUnlikeItsSideLineFallsBackToRows)
{
    const DiffDocument document = scriptDiff();
    struct Case {
        const char *what;
        std::function<void(DiffDocument &)> change;
    };
    // Each change makes one row contradict the side texts: other text, an added space, or a line
    // number outside 1 to 30. Colouring by line number would then paint the wrong text, so the
    // whole-file path must refuse.
    const std::vector<Case> cases = {
        {"one character", [](DiffDocument &d) { d.rows.back().text.back() = '!'; }},
        {"longer", [](DiffDocument &d) { d.rows.back().text += " "; }},
        {"line past the end", [](DiffDocument &d) { d.rows.back().newLine = 31; }},
        {"line zero", [](DiffDocument &d) { d.rows.back().newLine = 0; }},
        {"removal without old line", [](DiffDocument &d) {
             for (auto &r : d.rows) {
                 if (r.kind == Kind::Removal) r.oldLine.reset();
             }
         }},
    };
    for (const Case &c : cases) {
        DiffDocument changed = document;
        c.change(changed);
        IncrementalHighlighter slot;
        EXPECT_FALSE(wholeFileSpans(changed, *changed.sides, "a.js", theme(), "", false, nullptr, slot)) << c.what;
        EXPECT_FALSE(slot) << c.what << ": nothing is highlighted before every row is checked";
        // The refusal stays hidden from callers of spans(), which get the row colouring instead.
        EXPECT_EQ(DiffSyntaxColoring::spans(changed, "a.js", false), rowSpans(changed, "a.js", theme())) << c.what;
    }
    IncrementalHighlighter slot;
    EXPECT_EQ(DiffSyntaxColoring::spans(document, "a.js", false),
              *wholeFileSpans(document, *document.sides, "a.js", theme(), "", false, nullptr, slot));
    DiffDocument parsed = document;
    // The same holds for a document without side texts: there is nothing to colour whole, so rows
    // are used.
    parsed.sides.reset();
    EXPECT_EQ(DiffSyntaxColoring::spans(parsed, "a.js", false), rowSpans(parsed, "a.js", theme()));
}

TEST(DiffSyntaxColoringWholeFile, TheNewSideIsUpdatedInPlaceAndGivenOldSpansAreKept)
{
    const DiffDocument document = scriptDiff();
    IncrementalHighlighter slot;
    ASSERT_TRUE(wholeFileSpans(document, *document.sides, "a.js", theme(), "t", false, nullptr, slot));
    // Remembers the address of the highlighter, to tell an update in place from a replacement with
    // equal contents.
    const auto *kept = slot.get();

    // The user edits the new side; the re-diff passes the same slot.
    std::string edited = document.sides->newText;
    edited.replace(edited.find("const v20"), 5, "let  ");
    // The old text is unchanged, so its fingerprint is handed on with it.
    const auto sides = DiffDocument::Sides::make(document.sides->oldText, edited, document.sides->oldFingerprint);
    auto rediffed = DiffDocument::computed(sides, false);
    ASSERT_TRUE(rediffed);
    const LineSpans oldSpans = {{99, {Span{{0, 1}, RGBColor{1, 0, 0, 1}}}}};
    auto updated = wholeFileSpans(*rediffed, sides, "a.js", theme(), "t", false, &oldSpans, slot);
    ASSERT_TRUE(updated);
    EXPECT_EQ(slot.get(), kept) << "reused for the same token and appearance";
    EXPECT_EQ(updated->oldSide, oldSpans);
    IncrementalHighlighter fresh;
    // The incremental update must equal a highlighting of the edited text from scratch, made here
    // in an empty slot.
    EXPECT_EQ(updated->newSide, wholeFileSpans(*rediffed, sides, "a.js", theme(), "t", false, nullptr, fresh)->newSide);

    // Starting from "t" and light, the first step changes only the token and the second only the
    // appearance, so each is shown to be enough for a new highlighter.
    for (const auto &[token, dark] : {std::pair<std::string, bool>{"u", false}, {"u", true}}) {
        ASSERT_TRUE(wholeFileSpans(*rediffed, sides, "a.js", theme(), token, dark, nullptr, slot));
        EXPECT_EQ(slot->themeToken(), token);
        EXPECT_EQ(slot->dark(), dark);
    }
    DiffDocument plain = *rediffed;
    // The call still succeeds for a file without a known language, but it must not leave the
    // previous file's highlighter in the slot.
    ASSERT_TRUE(wholeFileSpans(plain, sides, "notes.unknown-extension", theme(), "u", true, nullptr, slot));
    EXPECT_FALSE(slot) << "cleared when no highlighter can be made";
}

TEST(DiffSyntaxColoringWholeFile, ASidesColouringSurvivesContextExpansion)
{
    const DiffDocument document = scriptDiff();
    Precomputed record;
    record.tag = Precomputed::tagFor(document);
    record.quality = Precomputed::Quality::WholeFile;
    record.spans = DiffSyntaxColoring::spans(document, "a.js", false);

    const DiffDocument expanded = DiffExpansion::expanded(document, {{1, 30}});
    ASSERT_NE(expanded.rows, document.rows);
    ASSERT_TRUE(record.fits(expanded, false, ""));
    const auto *stored = &record.spans;
    for (const auto &r : expanded.rows) {
        // Skips rows that cannot have an entry on the new side: hunk headers, removals without a
        // new line number, and empty lines.
        if (r.kind == Kind::Hunk || !r.newLine || r.text.empty()) continue;
        EXPECT_TRUE(stored->newSide.count(*r.newLine)) << *r.newLine;
    }
    EXPECT_EQ(*stored, DiffSyntaxColoring::spans(expanded, "a.js", false));

    DiffDocument parsed = document;
    parsed.sides.reset();
    // Without sides the tag follows the rows, so one inserted context row makes the record stop
    // fitting. Its row colouring would have nothing for that line.
    record.tag = Precomputed::tagFor(parsed);
    DiffDocument parsedExpanded = parsed;
    parsedExpanded.rows.insert(parsedExpanded.rows.begin() + 1, row(Kind::Context, 1, 1, "import x from 'y';"));
    EXPECT_TRUE(record.fits(parsed, false, ""));
    EXPECT_FALSE(record.fits(parsedExpanded, false, ""));
}

TEST(DiffSyntaxColoringWholeFile, RangesCountUtf16UnitsOfTheLine)
{
    // "é" is one unit and two bytes, "😀" two units and four bytes.
    const std::string oldText = "const s = 'x';\n";
    // The two characters take 3 UTF-16 units but 6 bytes. A highlighter that reported byte offsets
    // would put "let" at 20 instead of 17.
    const std::string newText = "const s = '\xc3\xa9\xf0\x9f\x98\x80'; let t;\n";
    auto document = DiffDocument::computed(DiffDocument::Sides::make(oldText, newText), false);
    ASSERT_TRUE(document);
    const int let = 17; // after "const s = '" (11), 3 units, "'; " (3)
    // Runs the same checks on the row colouring and the whole-file colouring, since both have to
    // convert offsets.
    for (const SideSpans &spans : {rowSpans(*document, "a.js", theme()), DiffSyntaxColoring::spans(*document, "a.js", false)}) {
        EXPECT_EQ(colorAt(spans.newSide, 1, let), rgbFromHex(theme().keyword));
        EXPECT_EQ(colorAt(spans.newSide, 1, let - 3), rgbFromHex(theme().string)) << "the closing quote";
        for (const Span &span : spans.newSide.at(1)) EXPECT_LE(span.range.end(), 23) << "the line's 23 units";
    }
}

TEST(DiffSyntaxColoringWholeFile, ColouringsRunSideBySideOffTheMainThread)
{
    const DiffDocument document = scriptDiff();
    const SideSpans rows = rowSpans(document, "a.js", theme());
    IncrementalHighlighter serialSlot;
    const SideSpans whole = *wholeFileSpans(document, *document.sides, "a.js", theme(), "t", false, nullptr, serialSlot);
    // Sized before any thread starts, so each thread writes its own element and the vectors never
    // reallocate under them.
    std::vector<SideSpans> rowResults(4), wholeResults(4);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 4; ++k) {
        // k is captured by value because the loop changes it while threads run. The document is
        // shared by reference and only read.
        threads.emplace_back([&, k] {
            rowResults[k] = rowSpans(document, "a.js", theme());
            IncrementalHighlighter slot; // one per computation, as the owner keeps it
            wholeResults[k] = *wholeFileSpans(document, *document.sides, "a.js", theme(), "t", false, nullptr, slot);
        });
    }
    // All threads are joined before the results are read and before the locals they refer to go
    // away.
    for (std::thread &thread : threads) thread.join();
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(rowResults[k], rows) << k;
        EXPECT_EQ(wholeResults[k], whole) << k;
    }
}

TEST(DiffSyntaxColoringTheme, TheTokenNamesTheStoredThemeAndTheAccent)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> stored;
        bool dark;
        std::string expected;
    };
    // The appearance selects which setting is read, and an unset one falls back to a default name.
    // Stored names come back unchecked, as "no-such-theme" shows. Only "system-accent" gets the
    // accent appended after a dot, and the dot stays when no accent is stored.
    const std::vector<Case> cases = {
        {{}, true, "bluloco-dark"},
        {{}, false, "catppuccin-latte"},
        {{{"darkSyntaxTheme", "no-such-theme"}}, true, "no-such-theme"},
        {{{"lightSyntaxTheme", "system-accent"}, {"accentColorToken", "blue"}}, false, "system-accent\u00b7blue"},
        {{{"darkSyntaxTheme", "system-accent"}}, true, "system-accent\u00b7"},
        {{{"darkSyntaxTheme", "system-accent"}, {"accentColorToken", "blue"}}, false, "catppuccin-latte"},
    };
    const std::string folder = testing::makeTemporaryFolder("themetoken");
    int index = 0;
    for (const Case &c : cases) {
        // Each case has its own file, so settings stored by one case cannot reach the next.
        DefaultsStore defaults(folder + "/defaults-" + std::to_string(index++) + ".json");
        for (const auto &[key, value] : c.stored) defaults.setString(key, value);
        EXPECT_EQ(themeToken(defaults, c.dark), c.expected) << index;
    }
}

TEST(DiffSyntaxColoringTheme, ForegroundsAreMadeJustReadableOnEmphasis)
{
    EXPECT_NEAR(lightness({0, 0, 0, 1}), 0, 1e-9);
    EXPECT_NEAR(lightness({1, 1, 1, 1}), 100, 1e-6);
    // The scale runs from 0 to 100 but is not linear in the channels: half grey comes out at
    // 53.39, not 50.
    EXPECT_NEAR(lightness({0.5, 0.5, 0.5, 1}), 53.39, 0.01);

    // A grey of lightness near 70 serves both appearances: bright enough to stay as it is in dark,
    // too bright in light.
    const RGBColor light70{0.67, 0.67, 0.67, 1};
    ASSERT_GT(lightness(light70), 69);
    struct Case {
        RGBColor color;
        bool dark;
        bool unchanged;
    };
    // Dark needs a lightness of about 64 or more and light one of about 50 or less. A colour
    // already on the right side must come back exactly equal, while black in dark and pale yellow
    // in light have to move.
    const std::vector<Case> cases = {
        {light70, true, true},
        {{0.2, 0.3, 0.8, 1}, true, false},
        {{0, 0, 0, 1}, true, false},
        {{0.3, 0.3, 0.3, 1}, false, true},
        {light70, false, false},
        {{1, 1, 0.4, 1}, false, false},
    };
    for (const Case &c : cases) {
        const RGBColor result = legibleOnEmphasis(c.color, c.dark);
        const double value = lightness(result);
        if (c.unchanged) {
            EXPECT_EQ(result, c.color);
            continue;
        }
        // Just far enough: the bisection stops within a small step of the limit.
        if (c.dark) {
            // The lower bound proves the result is readable, and the upper one that the colour was
            // not lightened further than needed.
            EXPECT_GE(value, 64);
            EXPECT_LT(value, 64.5);
        } else {
            EXPECT_LE(value, 50);
            EXPECT_GT(value, 49.5);
        }
    }
}

} // namespace
} // namespace tamb
