/*
 * Runs a syntax highlighter over small JavaScript, HTML and ERB texts and checks its answers at
 * single offsets, then the colours it gives to languages embedded in a page. Each test builds its
 * own Ready, and at() finds a place by a snippet plus a distance into it, so expectations follow
 * the text instead of fixed offsets. The colouring tests hand colorInjections a range, a collector
 * for that same range and a limit on block length, then read the collected spans back. Where
 * caching is checked, the order of the calls is part of the test.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

using Ready = ShownHighlighter;

// Several tests look places up by snippet, so a new line here must not repeat an earlier snippet
// such as "add(x" or "total = 3", or the lookups could land elsewhere.
const char *const kModule = "import fs from \"node:fs\";\n"
                            "import { join } from './path.js';\n"
                            "export * from 'lib';\n"
                            "const a = require(\"req\");\n"
                            "const b = await import('dyn');\n"
                            "const c = print(\"plain\");\n"
                            "const e = require(\"\");\n"
                            "// a line comment\n"
                            "function add(x, y) { return x + y; }\n"
                            "let total = add(1, 2);\n"
                            "total = 3;\n";

} // namespace

TEST(SyntaxQueries, ImportTargets)
{
    Ready ready(u16(kModule), "/p/m.js");
    struct Row {
        const char *inside;
        const char *target; // none: nothing
    };
    // The closing quote in "req\"" matters: plain "req" would first match the start of the word
    // require, not the string. The "plain" row is a string passed to an ordinary call, which must
    // not count as an import.
    const std::vector<Row> rows{
        {"node:fs", "node:fs"}, {"./path.js", "./path.js"}, {"lib", "lib"},   {"req\"", "req"},
        {"dyn", "dyn"},         {"plain", nullptr},         {"add(x", nullptr},
    };
    for (const Row &row : rows) {
        std::optional<TextRange> range = ready.highlighter->importTargetAt(ready.at(row.inside, 1));
        if (!row.target) {
            EXPECT_FALSE(range.has_value()) << row.inside;
            continue;
        }
        ASSERT_TRUE(range.has_value()) << row.inside;
        // The range has to cover the target without its quotes, since the text cut out by it is
        // compared with the bare name.
        EXPECT_EQ(ready.view->string().substr(static_cast<size_t>(range->location), static_cast<size_t>(range->length)), u16(row.target))
            << row.inside;
    }
    // An empty string: the range inside its quotes.
    std::optional<TextRange> empty = ready.highlighter->importTargetAt(ready.at("require(\"\")", 8));
    ASSERT_TRUE(empty.has_value());
    // In require("") the opening quote is character 8 and the closing one character 9, so asking
    // on the opening quote yields a zero-length range at 9. An empty target is thus a value,
    // distinct from the nullopt of a place that is no import.
    EXPECT_EQ(*empty, (TextRange{static_cast<std::ptrdiff_t>(ready.at("require(\"\")", 9)), 0}));
}

// The same names are asked about in different roles: add where it is defined and where it is
// called, total where it is declared and where it is assigned. The answer must come from the
// syntax around the name, not from its spelling.
TEST(SyntaxQueries, DefinitionNamesCommentsAndCaptures)
{
    Ready ready(u16(kModule), "/p/m.js");
    TreeSitterHighlighter &h = *ready.highlighter;
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("add(x", 1))) << "a function's name";
    EXPECT_FALSE(h.isDefinitionNameAt(ready.at("add(1", 1))) << "a call's callee";
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("total = 3", 1))) << "the left side of an assignment";
    EXPECT_TRUE(h.isDefinitionNameAt(ready.at("total = add", 1))) << "a declarator's name";

    EXPECT_TRUE(h.isInComment(ready.at("a line comment")));
    EXPECT_FALSE(h.isInComment(ready.at("plain")));
    EXPECT_TRUE(h.hasLanguage());

    // Character 16 of "{ return x + y; }" is the closing brace, the last one on its line, so
    // lineEnd + 1 is the line break.
    const int64_t lineEnd = ready.at("{ return x + y; }", 16);
    EXPECT_EQ(h.captureNameAt(lineEnd), h.captureNameAt(lineEnd)) << "stable";
    EXPECT_EQ(h.captureNameAt(ready.at("return")).value_or(""), "keyword");
    EXPECT_TRUE(h.captureNameAt(lineEnd).has_value()) << "the closing brace at the line's end";
    EXPECT_FALSE(h.captureNameAt(lineEnd + 1).has_value()) << "the line break itself has no span";
    // An offset equal to the text's size lies one past the last unit and must give no capture.
    EXPECT_FALSE(h.captureNameAt(static_cast<int64_t>(ready.view->string().size())).has_value());

    // An edit not yet reparsed: the tree no longer matches the text.
    ready.view->replace({0, 0}, u" ");
    // The comment and the function name gave true before the edit, so the refusals here come from
    // the stale tree. One inserted space is enough: every later offset is off by one against the
    // tree.
    EXPECT_FALSE(h.isInComment(ready.at("a line comment")));
    EXPECT_FALSE(h.isDefinitionNameAt(ready.at("add(x", 1)));
    EXPECT_FALSE(h.importTargetAt(ready.at("lib")).has_value());
}

TEST(SyntaxQueries, CommentsOfEmbeddedScripts)
{
    Ready ready(u16("<html><body>\n<script>\nlet a = 1; // inside the script\n</script>\n<p>text // not a comment</p>\n</body></html>\n"),
                "/p/page.html");
    TreeSitterHighlighter &h = *ready.highlighter;
    EXPECT_TRUE(h.isInComment(ready.at("inside the script"))) << "found through the injected tree";
    const Injector *first = h.injectorFor("javascript");
    ASSERT_NE(first, nullptr);
    // Comparing pointers shows that the second request returns the same injector object and not an
    // equal new one.
    EXPECT_EQ(h.injectorFor("javascript"), first) << "built once";
    EXPECT_TRUE(h.isInComment(ready.at("inside the script"))) << "again, from the cached tree";
    EXPECT_FALSE(h.isInComment(ready.at("let a")));
    EXPECT_FALSE(h.isInComment(ready.at("not a comment")));
    EXPECT_EQ(h.injectorFor("nosuchlanguage"), nullptr);
    h.setDark(true);
    // The pointer in first belongs to the old theme and is not used after setDark; a caller should
    // ask for the injector again.
    EXPECT_NE(h.injectorFor("javascript"), nullptr) << "rebuilt for the new theme";
}

// A muted injector differs from the plain one in its colours alone: parser and query are shared,
// while each variant keeps a stable address of its own.
TEST(SyntaxQueries, MutedInjectors)
{
    Ready ready(u16(kModule), "/p/m.js");
    TreeSitterHighlighter &h = *ready.highlighter;
    const Injector *plain = h.injectorFor("javascript");
    const Injector *muted = h.mutedInjectorFor("javascript");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(muted, nullptr);
    EXPECT_NE(plain, muted) << "cached under its own key";
    EXPECT_EQ(h.mutedInjectorFor("javascript"), muted);
    EXPECT_EQ(h.injectorFor("javascript"), plain);
    EXPECT_EQ(h.mutedInjectorFor("nosuchlanguage"), nullptr);
    const RGBColor comment = rgbFromHex(SyntaxTheme::current(false).comment);
    // Equal sizes, together with at() finding every plain index below, prove that both maps hold
    // the same captures.
    ASSERT_EQ(muted->colorForCapture.size(), plain->colorForCapture.size());
    for (const auto &[index, color] : plain->colorForCapture) {
        const RGBColor mixed = muted->colorForCapture.at(index);
        // Each channel moves 66% of the way to the comment colour. With a plain red of 0.2 and a
        // comment red of 0.5 the result is 0.2 + 0.66 * 0.3 = 0.398.
        EXPECT_NEAR(mixed.red, color.red + 0.66 * (comment.red - color.red), 1e-9);
        EXPECT_NEAR(mixed.green, color.green + 0.66 * (comment.green - color.green), 1e-9);
        EXPECT_NEAR(mixed.blue, color.blue + 0.66 * (comment.blue - color.blue), 1e-9);
        EXPECT_EQ(mixed.alpha, 1.0);
    }
    EXPECT_EQ(muted->parser, plain->parser);
    EXPECT_EQ(muted->query.get(), plain->query.get());
}

namespace {

// Spans are stored relative to the collector's range: for a range starting at 100, offset 105 is
// looked up as 5. The loop does not stop at a match, so where spans overlap the last one collected
// wins; nullopt means that no span covers the offset.
std::optional<RGBColor> collectedColorAt(const SpanCollector &collector, int64_t offset)
{
    std::optional<RGBColor> color;
    for (const SpanCollector::Span &span : collector.spans()) {
        const int64_t at = offset - collector.captureRange().location;
        if (span.range.location <= at && at < span.range.end()) color = span.color;
    }
    return color;
}

TextRange whole(const Ready &ready)
{
    return {0, static_cast<std::ptrdiff_t>(ready.view->string().size())};
}

} // namespace

TEST(InjectionColoring, ScriptAndStyleOfAPage)
{
    Ready ready(u16("<html><body>\n<script>\nlet a = 1; // note\n</script>\n<style>\np { color: red; }\n</style>\n</body></html>\n"),
                "/p/page.html");
    TreeSitterHighlighter &h = *ready.highlighter;
    SpanCollector collector(whole(ready));
    // The largest possible limit lets a block of any length be parsed.
    h.colorInjections(whole(ready), collector, std::numeric_limits<int64_t>::max());
    const SyntaxTheme &theme = SyntaxTheme::current(false);
    EXPECT_EQ(collectedColorAt(collector, ready.at("let")), rgbFromHex(theme.keyword));
    EXPECT_EQ(collectedColorAt(collector, ready.at("// note")), rgbFromHex(theme.comment));
    EXPECT_TRUE(collectedColorAt(collector, ready.at("color:")).has_value()) << "the style sheet too";
    EXPECT_FALSE(collectedColorAt(collector, ready.at("<html>")).has_value()) << "nothing outside the blocks";

    // A range meeting the style only colours nothing of the script.
    const TextRange style{static_cast<std::ptrdiff_t>(ready.at("p {")), 16};
    // The 16 units run from the p up to, but not including, the closing brace. Span ends are
    // relative to that start, hence the comparison with the length alone.
    SpanCollector part(style);
    h.colorInjections(style, part, std::numeric_limits<int64_t>::max());
    for (const SpanCollector::Span &span : part.spans()) {
        EXPECT_LE(span.range.end(), style.length);
    }
    // Without this the loop above would also pass on a collector that received nothing.
    EXPECT_FALSE(part.spans().empty());
}

TEST(InjectionColoring, LongBlocksWaitForAFullPass)
{
    // Each line has 30 units, so the script reaches 9000, above the limit of 8000 used below.
    std::string script;
    while (script.size() < 9000) script += "let value = 1; // filler line\n";
    // Past the first 12,000 units, so the first full pass does not reach it.
    std::string filler;
    while (filler.size() < 13000) filler += "<p>filler paragraph</p>\n";
    Ready ready(u16(filler + "<script>\n" + script + "</script>\n"), "/p/long.html");
    TreeSitterHighlighter &h = *ready.highlighter;
    const TextRange first{static_cast<std::ptrdiff_t>(ready.at("let")), 40};
    SpanCollector glide(first);
    // The limit applies to the whole block, not to the range asked for, which is just 40 units.
    // This call must come before the full pass, which leaves the block's tree in the cache.
    h.colorInjections(first, glide, 8000);
    EXPECT_TRUE(glide.spans().empty()) << "an uncached block over the limit stays uncoloured";
    SpanCollector full(first);
    h.colorInjections(first, full, std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(full.spans().empty());
    SpanCollector again(first);
    h.colorInjections(first, again, 8000);
    EXPECT_EQ(again.spans(), full.spans()) << "a cached tree is used whatever the limit";
}

TEST(InjectionColoring, CombinedTemplateText)
{
    Ready ready(u16("<% if ok %>\n<p class=\"x\">hi</p>\n<% end %>\n<b>bye</b>\n"), "/p/page.html.erb");
    TreeSitterHighlighter &h = *ready.highlighter;
    const auto &groups = h.ensureCombinedGroups();
    auto html = groups.find("html");
    ASSERT_NE(html, groups.end());
    // The template tags split the HTML into pieces that are parsed as one joined text, so a single
    // segment would mean they were not taken apart.
    ASSERT_GE(html->second.segments.size(), 2u);
    int64_t concat = 0;
    for (const CombinedSegment &segment : html->second.segments) {
        // Pieces of 20 and 12 units, for example, must start at 0 and 20 in a joined text of 32; a
        // gap or overlap would put colours on the wrong characters.
        EXPECT_EQ(segment.concatStart, concat) << "segments follow each other";
        concat += segment.length;
    }
    EXPECT_EQ(concat, static_cast<int64_t>(html->second.text.size()));
    SpanCollector collector(whole(ready));
    h.colorInjections(whole(ready), collector, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(collectedColorAt(collector, ready.at("p class")).has_value());
    EXPECT_TRUE(collectedColorAt(collector, ready.at("b>bye")).has_value());
    // A range meeting only the last piece colours through it alone.
    const TextRange last{static_cast<std::ptrdiff_t>(ready.at("<b>")), 10};
    // "<b>bye</b>" is exactly 10 units long, so the range ends with the element.
    SpanCollector part(last);
    h.colorInjections(last, part, std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(part.spans().empty());
    for (const SpanCollector::Span &span : part.spans()) EXPECT_LE(span.range.end(), last.length);
}
