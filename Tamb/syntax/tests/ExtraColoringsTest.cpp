/*
 * Checks the colours that a highlighter adds on top of the host language's own: workflow
 * expressions, SCSS interpolations, make variables in define bodies, Markdown reference links and
 * JSDoc examples. Most tests parse a small document, collect only these extra spans and look up
 * colours at offsets found by searching for a piece of text. The later tests replace or edit the
 * text and require the colours to follow. The last one covers Markdown emphasis runs and the limit
 * on how much is parsed for them.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "syntax/CaptureColors.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

// A highlighter over a text with its first parse installed, and the spans
// its extra colourings add.
struct ExtrasShown : ShownHighlighter {
    ExtrasShown(std::string_view text, const char *file) : ShownHighlighter(u16(text), file) {}
    // What the extra colourings alone add over `range`, in document offsets.
    std::vector<SpanCollector::Span> extras(std::optional<TextRange> range = std::nullopt)
    {
        const TextRange r = range.value_or(whole());
        SpanCollector collector(r);
        highlighter->colorExtras(r, collector);
        std::vector<SpanCollector::Span> spans = collector.spans();
        // The collector's spans count from the start of its range, so the start is added back. In
        // a window starting at 60, a span at 0 becomes one at 60.
        for (SpanCollector::Span &span : spans) span.range.location += r.location;
        return spans;
    }
};

// The colour painted last at a document offset, none when unpainted.
std::optional<RGBColor> colorAt(const std::vector<SpanCollector::Span> &spans, int64_t offset)
{
    std::optional<RGBColor> color;
    for (const SpanCollector::Span &span : spans) {
        // The loop does not stop at the first hit, because a later span paints over an earlier
        // one. A span's end is outside it.
        if (span.range.location <= offset && offset < span.range.end()) color = span.color;
    }
    return color;
}

// True for an empty list as well, so a test that needs colours to be present must check for that
// separately.
bool allInside(const std::vector<SpanCollector::Span> &spans, TextRange range)
{
    for (const SpanCollector::Span &span : spans) {
        if (span.range.location < range.location || span.range.end() > range.end()) return false;
    }
    return true;
}

RGBColor interpolation()
{
    return rgbFromHex(lightTheme().interpolation);
}

} // namespace

TEST(ExtraColorings, WorkflowExpressionsTakeDelimitersAndJavaScriptColours)
{
    ExtrasShown shown("name: ci\nrun: echo ${{ github.ref == 'main' }} done\nempty: ${{}}\n", "/p/.github/workflows/ci.yml");
    ASSERT_EQ(shown.highlighter->languageID(), wordloom::TreeSitterLanguage::yaml);
    const auto spans = shown.extras();
    const int64_t open = shown.at("${{ github");
    const int64_t close = shown.at("}} done");
    // The opening delimiter has three units and the closing one two, so each unit is checked on
    // its own.
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(colorAt(spans, open + i), interpolation()) << i;
    for (int64_t i = 0; i < 2; ++i) EXPECT_EQ(colorAt(spans, close + i), interpolation()) << i;
    EXPECT_EQ(colorAt(spans, shown.at("'main'")), rgbFromHex(lightTheme().string)) << "the expression is JavaScript";
    EXPECT_FALSE(colorAt(spans, shown.at("done"))) << "the rest keeps the host's colours";
    EXPECT_FALSE(colorAt(spans, shown.at("echo")));

    // An empty expression: its five delimiter characters, nothing parsed.
    const int64_t empty = shown.at("${{}}");
    const TextRange emptyRange{static_cast<std::ptrdiff_t>(empty), 5};
    const auto emptySpans = shown.extras(emptyRange);
    for (int64_t i = 0; i < 5; ++i) EXPECT_EQ(colorAt(emptySpans, empty + i), interpolation()) << i;
    // One span for the opening delimiter and one for the closing; an empty body adds none.
    EXPECT_EQ(emptySpans.size(), 2u);

    // Clipped to the requested range: a window inside the expression gets
    // no delimiter colour.
    const TextRange inner{static_cast<std::ptrdiff_t>(shown.at("github")), 6};
    const auto innerSpans = shown.extras(inner);
    EXPECT_TRUE(allInside(innerSpans, inner));
    // The window may hold JavaScript colours or none at all; only the delimiter colour is ruled
    // out.
    EXPECT_NE(colorAt(innerSpans, inner.location), std::optional<RGBColor>(interpolation()));
}

TEST(ExtraColorings, ScssInterpolationsColourOnlyTheirDelimiters)
{
    ExtrasShown shown(".a { width: #{$x}; }\n", "/p/style.scss");
    const auto spans = shown.extras();
    // From the hash on, the units are the hash, the opening brace, the dollar sign, x and the
    // closing brace. Offsets 0, 1 and 4 are therefore delimiters, while 2 and 3 belong to the
    // variable.
    const int64_t hash = shown.at("#{");
    EXPECT_EQ(colorAt(spans, hash), interpolation());
    EXPECT_EQ(colorAt(spans, hash + 1), interpolation());
    EXPECT_FALSE(colorAt(spans, hash + 2)) << "the variable keeps the host colour";
    EXPECT_FALSE(colorAt(spans, hash + 3));
    EXPECT_EQ(colorAt(spans, hash + 4), interpolation());
    EXPECT_EQ(spans.size(), 2u);
}

TEST(ExtraColorings, MakeVariablesInsideDefineBodiesOnly)
{
    ExtrasShown shown("define RULE\n\techo $(BAR) $@\nendef\nall:\n\techo $(BAR)\n", "/p/Makefile");
    ASSERT_EQ(shown.highlighter->languageID(), wordloom::TreeSitterLanguage::make);
    const auto spans = shown.extras();
    ASSERT_FALSE(spans.empty());
    const int64_t endef = shown.at("endef");
    // The second use of the variable, in the recipe of all, comes after endef, so any extra colour
    // on it would fail here.
    EXPECT_TRUE(allInside(spans, {0, static_cast<std::ptrdiff_t>(endef)})) << "nothing outside the define body";
    EXPECT_TRUE(colorAt(spans, shown.at("$(BAR)")));
    EXPECT_FALSE(colorAt(spans, shown.at("echo")));

    // The copy of the range carries them too.
    auto copied = shown.highlighter->attributedStringFor(shown.whole());
    ASSERT_TRUE(copied);
    const int64_t inside = shown.at("$(BAR)");
    std::optional<RGBColor> copiedColor;
    for (const SpanCollector::Span &span : copied->colors) {
        // The last matching span wins, as in colorAt, so that both sides of the comparison follow
        // the same rule.
        if (span.range.location <= inside && inside < span.range.end()) copiedColor = span.color;
    }
    EXPECT_EQ(copiedColor, colorAt(spans, inside));
}

TEST(ExtraColorings, ReferenceLinksToDefinedLabels)
{
    // The definition has two spaces and capitals while the first use has one space and small
    // letters. They still match, so labels are compared without regard to case or to the amount of
    // white space.
    ExtrasShown shown("[Foo  Bar]: https://example.com\n\n"
                "See [foo bar] and [Foo Bar][] and [text][Foo Bar] and [gone][nope].\n",
                "/p/notes.md");
    const auto spans = shown.extras();
    const std::optional<RGBColor> link = captureColor("text.reference", lightTheme());
    ASSERT_TRUE(link);
    const size_t body = static_cast<size_t>(shown.at("See"));
    struct Case {
        const char *needle;
        bool colored;
    };
    const Case cases[] = {
        {"foo bar]", true},       // shortcut link
        {"Foo Bar][]", true},     // collapsed link
        {"text]", true},          // full link: its text …
        {"Foo Bar] and", true},   // … and its label
        {"gone", false},          // an undefined label
        {"nope", false},
        {"See", false},
    };
    for (const Case &c : cases) {
        const int64_t offset = shown.at(c.needle, 0, body);
        // The test is for the link colour itself: a place painted in some other colour counts as
        // not coloured.
        EXPECT_EQ(colorAt(spans, offset) == link, c.colored) << c.needle;
    }

    ExtrasShown undefined("See [foo bar] here.\n", "/p/plain.md");
    EXPECT_TRUE(undefined.extras().empty()) << "no definitions, nothing coloured";
}

TEST(ExtraColorings, JsdocExamplesInMutedColours)
{
    // Three comments are tried: a block with an example that ends on the closing line, a one-line
    // comment, and a block whose tag merely begins like the right one. Only the first may be
    // coloured, from its first code up to the closer.
    ExtrasShown shown("/**\n * @example\n * const a = 1;\n * a + 1 */\nfunction f() {}\n"
                "/** @example one line */\n/**\n * @examples\n * const b = 2;\n */\n",
                "/p/docs.js");
    const auto spans = shown.extras();
    const int64_t first = shown.at("const a");
    const int64_t closer = shown.at("*/");
    ASSERT_FALSE(spans.empty());
    EXPECT_TRUE(allInside(spans, {static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(closer - first)}))
        << "only the example; not a one-line comment nor \"@examples\"";
    const RGBColor keyword = rgbFromHex(lightTheme().keyword);
    const RGBColor comment = rgbFromHex(lightTheme().comment);
    // Each channel takes 34 percent of the keyword colour and 66 percent of the comment colour. A
    // keyword channel of 1.0 over a comment channel of 0.5 gives 0.34 + 0.33 = 0.67.
    const RGBColor muted{0.34 * keyword.red + 0.66 * comment.red, 0.34 * keyword.green + 0.66 * comment.green,
                         0.34 * keyword.blue + 0.66 * comment.blue, 1.0};
    EXPECT_EQ(colorAt(spans, first), muted);
    EXPECT_FALSE(colorAt(spans, shown.at("* a + 1"))) << "the star of the second line is parsed as a space";
}

TEST(ExtraColorings, EachOnlyForItsOwnLanguage)
{
    // Each pattern in a document of another language adds nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"x = \"${{ a }}\" + \"#{b}\"\n", "/p/a.py"},
        {"a: \"#{b}\"\n", "/p/a.yml"},
        {"/* ${{ a }} */ .a { b: c; }\n", "/p/a.scss"},
        {"const s = `${{ a: 1 }}`;\n", "/p/a.ts"},
    };
    for (const auto &[text, file] : cases) {
        ExtrasShown shown(text, file);
        // Looping over the spans, instead of asking for an empty list, makes a failure name the
        // file and the place that was coloured.
        for (const SpanCollector::Span &span : shown.extras()) {
            ADD_FAILURE() << file << " coloured " << span.range.location << "+" << span.range.length;
        }
    }
}

TEST(ExtraColorings, CachesFollowTheText)
{
    ExtrasShown shown("a: ${{ x }}\n", "/p/w.yml");
    ASSERT_EQ(shown.extras().size() >= 2, true);
    // A new text and its parse: the expressions are found again.
    const std::u16string next = u16("b: 1\nc: ${{ y }}\n");
    // The view gets the new text before the highlighter is told of it, so both hold the same text
    // when the parse lands.
    shown.view->setText(next);
    bool completed = false;
    shown.highlighter->prepare(next, std::filesystem::path("/p/w.yml"), false, std::nullopt, 0, std::nullopt, [&] { completed = true; });
    shown.highlighter->waitForBackgroundParsesBlocking();
    // Waiting for the parse is not enough, since its completion arrives through the main queue,
    // which has to be run here.
    ASSERT_TRUE(runMainQueueUntil([&] { return completed; }));
    const auto spans = shown.extras();
    EXPECT_EQ(colorAt(spans, shown.at("${{")), interpolation());
    // In the old text the expression began at offset 3; in the new one it begins at 8 and offset 3
    // is the digit 1. A colour here would come from spans kept from the old text.
    EXPECT_FALSE(colorAt(spans, 3));
}

// Keys typed before what the extra colourings found (a define's body, a
// workflow's expression, an interpolation, a reference's label) move it:
// after each, every colour shown equals a fresh highlighter's.
TEST(ExtraColorings, WhatTheyFoundFollowsTheKeysTypedBeforeIt)
{
    const struct {
        const char *file;
        const char *text;
        const char *typedAfter; // each key goes after the first of these
    } cases[] = {
        {"/p/Makefile", "all:\n\techo hi\ndefine RULE\n\techo $(BAR) $@\nendef\nrun:\n\techo $(BAR)\n", "echo"},
        {"/p/w.yml", "name: a\nrun: ${{ x.y }}\nif: ${{ github.ref == 'main' }}\n", "name"},
        {"/p/a.scss", "a { color: red; }\n.b-#{$c} { width: #{$w}; }\n", "color"},
        {"/p/a.md", "Intro text.\n\nSee [Foo] and [bar][Foo].\n\n[Foo]: https://example.com\n", "Intro"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.file);
        EditedHighlighter edited(u16(testCase.text), testCase.file);
        edited.highlighter->highlight(false, false, false);
        // Each key goes directly after the same word, hence before the keys typed earlier. In the
        // workflow, name becomes namex, then name, a line break and x, then nameyy, a line break
        // and x.
        for (const std::u16string typed : {u"x", u"\n", u"yy"}) {
            // strlen counts bytes while the offset counts UTF-16 units; the two agree because
            // these words are plain ASCII.
            const size_t at = edited.view->string().find(u16(testCase.typedAfter)) + std::strlen(testCase.typedAfter);
            edited.edit({static_cast<std::ptrdiff_t>(at), 0}, typed);
            // The whole text is made visible, with its length taken after the edit, so that the
            // pass over visible text reaches every offset compared below.
            edited.view->visible = TextRange{0, static_cast<std::ptrdiff_t>(edited.view->string().size())};
            ASSERT_TRUE(edited.highlighter->applyPendingEditVisibleFirst());
            // Settling comes after the visible pass, and the comparison after both, so what is
            // compared is the final state of the edit.
            edited.highlighter->settleEdit();
            FreshHighlighter fresh(edited);
            for (int64_t i = 0; i < static_cast<int64_t>(edited.view->string().size()); ++i) {
                // Stops at the first difference, since one misplaced span would otherwise report a
                // failure for each unit it covers.
                ASSERT_EQ(edited.view->colorAt(i), fresh.view->colorAt(i)) << "offset " << i << " after a key after \"" << testCase.typedAfter << "\"";
            }
        }
    }
}

TEST(ExtraColorings, EmphasisOfALongBlockOnlyFromAKeptTree)
{
    // One paragraph of 9,000 units, over the 8,000 a pass parses at once.
    std::string paragraph = "some *it* here";
    while (paragraph.size() < 9000) paragraph += " word";
    // After 13,000 units of code without a language (no embedded block), so
    // the first full pass, over the first 12,000 units, does not reach it.
    std::string code;
    while (code.size() < 13000) code += "plain code line\n";
    // The paragraph starts at 13,017: 4 units of opening fence, 13,008 of code, then 5 for the
    // closing fence and the blank line.
    ExtrasShown shown("```\n" + code + "```\n\n" + paragraph + "\n", "/p/long.md");
    const TextRange head{static_cast<std::ptrdiff_t>(shown.at("some *it*")), 20};
    EXPECT_TRUE(shown.highlighter->markdownEmphasisRuns(head, 8000).empty()) << "not parsed for a pass";
    // The order of the three calls matters. Without a limit the block is parsed and its tree kept,
    // and that tree lets the repeated call with 8,000 succeed where the first found nothing.
    const auto unlimited = shown.highlighter->markdownEmphasisRuns(head, std::numeric_limits<int64_t>::max());
    ASSERT_EQ(unlimited.size(), 1u);
    EXPECT_EQ(unlimited[0].bits, 1);
    EXPECT_EQ(shown.highlighter->markdownEmphasisRuns(head, 8000), unlimited) << "now from the kept tree";
    EXPECT_TRUE(shown.highlighter->markdownEmphasisRuns({0, 0}, 8000).empty());
}
