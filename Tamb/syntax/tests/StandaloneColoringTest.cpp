/*
 * Checks the colouring of a text that no view shows, both in one go with highlightSnippet and
 * through IncrementalSpans, which keeps text, tree, host spans, locals and injected spans and
 * carries them from edit to edit. An updated result is held against two others: a fresh object
 * made from the new text, and a whole colouring put together here from the single steps on the
 * updated object's own tree. Span lists are in painting order, so a colour at an offset is that of
 * the last span over it. The remaining tests cover language detection, injection blocks, make
 * define bodies, locals and use from several threads.
 */
#include "syntax/IncrementalSpans.h"
#include "foundation/testing/RandomSeed.h"
#include "syntax/Injections.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>
#include <tuple>

using namespace tamb;
using namespace tamb::syntax;
using tamb::syntax::testing::lightTheme;
using tamb::syntax::testing::u16;
using L = wordloom::TreeSitterLanguage;
using IncrementalSpans = TreeSitterHighlighter::IncrementalSpans;

namespace {

std::optional<RGBColor> colorAt(const std::vector<ResolvedSpan> &spans, int64_t offset)
{
    // Spans are painted in list order: the last one over the offset wins.
    std::optional<RGBColor> color;
    for (const ResolvedSpan &span : spans) {
        if (span.range.location <= offset && offset < span.range.end()) color = span.color;
    }
    return color;
}

// Order-free comparison: spans that tie in painting order may come in any
// order among themselves.
std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> spanSet(const std::vector<ResolvedSpan> &spans)
{
    // A sorted list and not a set, so a span that comes twice on one side makes the comparison
    // fail. The colour is left out: a row holds start, length, index and pattern.
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> set;
    for (const ResolvedSpan &span : spans) set.emplace_back(span.range.location, span.range.length, span.index, span.pattern);
    std::sort(set.begin(), set.end());
    return set;
}

// Gives the offset of the first occurrence in UTF-16 units. A missing needle is reported but does
// not stop the test, which then goes on with -1.
int64_t find(const std::u16string &text, std::string_view needle)
{
    size_t at = text.find(u16(needle));
    EXPECT_NE(at, std::u16string::npos) << needle;
    return static_cast<int64_t>(at);
}

using Parsed = tamb::syntax::testing::ParsedUtf16;

// Has a comment, strings, keywords and local definitions with later uses, among them data and
// count, so that host colours and locals can both be checked on one text. Tests look up pieces of
// it by their first occurrence, so an earlier repeat of such a piece would move what they check.
const std::u16string kScript = u16("import { readFile } from \"fs\";\n"
                                   "// reads the settings\n"
                                   "export function load(path) {\n"
                                   "  const data = readFile(path, 'utf8');\n"
                                   "  let count = 0;\n"
                                   "  for (const line of data.split('\\n')) { count += line.length; }\n"
                                   "  return { data, count };\n"
                                   "}\n");

// Compares two trees node by node: symbol, byte range and number of children, then the children in
// order, unnamed ones included. It stops at the first difference.
bool sameNodes(TSNode a, TSNode b)
{
    if (ts_node_symbol(a) != ts_node_symbol(b) || ts_node_start_byte(a) != ts_node_start_byte(b) ||
        ts_node_end_byte(a) != ts_node_end_byte(b) || ts_node_child_count(a) != ts_node_child_count(b)) {
        return false;
    }
    for (uint32_t i = 0; i < ts_node_child_count(a); ++i) {
        if (!sameNodes(ts_node_child(a, i), ts_node_child(b, i))) return false;
    }
    return true;
}

bool sameTree(const SyntaxTree &a, const SyntaxTree &b)
{
    return sameNodes(a.root(), b.root());
}

// The expected outcome for one tree. The locals are empty as an optional when the language has no
// locals query, which is different from a query that found none.
struct Whole {
    std::vector<ResolvedSpan> spans;
    std::optional<LocationSet> locals;
};

// A whole colouring of a given tree, built from the parts directly.
Whole wholeColouring(const TSTree *tree, const std::u16string &text, const wordloom::CodeLanguage &language)
{
    Whole whole;
    const TSLanguage *grammar = language.grammar();
    U16TextSource source(text);
    auto query = loadHighlightsQuery(language, grammar);
    // The locals come first because the host spans are resolved with them.
    if (auto locals = loadLocalsQuery(language, grammar)) whole.locals = computeLocals(locals, tree, source).locations;
    whole.spans = hostSpans(query, *QueryPredicates::forQuery(query), captureColorTable(query.get(), lightTheme()), tree, source,
                            {0, static_cast<std::ptrdiff_t>(text.size())}, whole.locals ? &*whole.locals : nullptr);
    // Host spans of no length paint nothing and are dropped before the comparison. This runs
    // before the injected spans are added, so it does not touch those.
    std::erase_if(whole.spans, [](const ResolvedSpan &span) { return span.range.length == 0; });
    // Injected spans follow the host spans, so that they paint over them.
    for (const ResolvedSpan &span : injectionSpansForText(source, tree, language.id, grammar, lightTheme())) whole.spans.push_back(span);
    return whole;
}

} // namespace

TEST(StandaloneColoring, TextsThatCannotBeColored)
{
    struct Row {
        const char *what;
        std::u16string text;
        const char *file;
    };
    // The long text is one unit over the limit; the 5,000,000 units further down are exactly at it
    // and must still be taken.
    const std::vector<Row> rows{
        {"empty", u"", "a.js"},
        {"over five million units", std::u16string(5000001, u'a'), "a.js"},
        {"no grammar", u"just words", "notes.txt"},
    };
    // The two entries refuse in their own ways: the snippet gives an empty list, the incremental
    // object is not made.
    for (const Row &row : rows) {
        EXPECT_TRUE(TreeSitterHighlighter::highlightSnippet(row.text, row.file, lightTheme()).empty()) << row.what;
        EXPECT_FALSE(IncrementalSpans::make(row.text, row.file, lightTheme(), "t", false).has_value()) << row.what;
    }
    auto made = IncrementalSpans::make(std::u16string(5000000, u'1'), "big.json", lightTheme(), "t", false);
    EXPECT_TRUE(made.has_value()) << "5,000,000 units are still coloured";
}

TEST(StandaloneColoring, LanguageOfATextAlone)
{
    const std::u16string server = u"server {\n    listen 80;\n}\n";
    struct Row {
        std::u16string text;
        const char *file;
        L expected;
    };
    // The third row has no server block, so the content does not decide and the expected language
    // is whatever the file name alone gives.
    const std::vector<Row> rows{
        {server, "site.conf", L::nginx},
        {server, "site.CONF", L::nginx},
        {u"listen 80;\n", "site.conf", wordloom::CodeLanguage::detect("site.conf").id},
        {u"#!/usr/bin/env python3\nprint(1)\n", "script", L::python},
        {kScript, "load.js", L::javascript},
    };
    for (const Row &row : rows) {
        auto made = IncrementalSpans::make(row.text, row.file, lightTheme(), "t", false);
        // No object is made for a language without a grammar, so the row passes only if plain text
        // was expected.
        if (!made) {
            EXPECT_EQ(row.expected, L::plainText) << row.file;
            continue;
        }
        EXPECT_EQ(made->spans->codeLanguage().id, row.expected) << row.file;
    }
    U16TextSource source(server);
    // The same text that is nginx under site.conf, asked for under another extension.
    EXPECT_NE(detectLanguageOfText("site.txt", source).id, L::nginx) << "nginx content counts only in .conf files";
}

TEST(StandaloneColoring, SnippetColoursHostAndLocals)
{
    std::vector<ResolvedSpan> spans = TreeSitterHighlighter::highlightSnippet(kScript, "load.js", lightTheme());
    ASSERT_FALSE(spans.empty());
    const RGBColor keyword = rgbFromHex(lightTheme().keyword);
    const RGBColor comment = rgbFromHex(lightTheme().comment);
    const RGBColor string = rgbFromHex(lightTheme().string);
    EXPECT_EQ(colorAt(spans, find(kScript, "export")), keyword);
    EXPECT_EQ(colorAt(spans, find(kScript, "reads")), comment);
    EXPECT_EQ(colorAt(spans, find(kScript, "utf8")), string);
    // Equal lengths are allowed, since ties are ordered by other means.
    for (size_t i = 1; i < spans.size(); ++i) {
        ASSERT_GE(spans[i - 1].range.length, spans[i].range.length) << "painting order: longer first";
    }
    auto made = IncrementalSpans::make(kScript, "load.js", lightTheme(), "light", false);
    ASSERT_TRUE(made.has_value());
    // Compared as lists, so the order has to agree as well as the spans.
    EXPECT_EQ(made->result, spans) << "both run the same steps";
    EXPECT_EQ(made->spans->themeToken(), "light");
    ASSERT_TRUE(made->spans->locals().has_value());
    // Locals are stored by the offset where the use starts, here the "data" of the for line and
    // not its definition two lines above.
    EXPECT_TRUE(made->spans->locals()->count(find(kScript, "data.split"))) << "a use of a local definition";
    EXPECT_TRUE(made->spans->localsCarry().has_value());
}

TEST(StandaloneColoring, InjectedLanguagesOfASnippet)
{
    const std::u16string markdown = u16("# Title\n\nSome *text*.\n\n```js\nconst x = 1; // one\n```\n");
    std::vector<ResolvedSpan> spans = TreeSitterHighlighter::highlightSnippet(markdown, "README.md", lightTheme());
    const int64_t code = find(markdown, "const x");
    // An index of -1 marks the reset span, which belongs to no capture of a query.
    auto reset = std::find_if(spans.begin(), spans.end(), [](const ResolvedSpan &span) { return span.index == -1; });
    ASSERT_NE(reset, spans.end()) << "a fenced block resets the host colour first";
    EXPECT_EQ(reset->range.location, code);
    EXPECT_EQ(reset->color, rgbFromHex(lightTheme().plain));
    EXPECT_EQ(reset->pattern, -1);
    // Makes sure a span follows the reset before the next line reads it.
    ASSERT_NE(reset + 1, spans.end());
    EXPECT_GE((reset + 1)->range.location, code) << "the code's own spans follow the reset";
    // Any markdown colour over the block lies under the reset, and the code's own spans lie over
    // it, so the keyword colour is the one that shows.
    EXPECT_EQ(colorAt(spans, code), rgbFromHex(lightTheme().keyword));
    EXPECT_EQ(colorAt(spans, find(markdown, "// one")), rgbFromHex(lightTheme().comment));

    // JSON has no injections: the snippet is its host spans alone.
    const std::u16string json = u"{\"a\": [1, 2, \"x\"]}";
    auto made = IncrementalSpans::make(json, "a.json", lightTheme(), "t", false);
    ASSERT_TRUE(made.has_value());
    // Without injected spans the result is the base list unchanged, order included.
    EXPECT_EQ(made->result, made->spans->base());
    EXPECT_TRUE(made->spans->injectionSpans().empty());

    // A workflow step's script: coloured as shell, the ${{ }} expression
    // blanked for the shell parser and the block-scalar header left out.
    const std::u16string workflow = u16("jobs:\n  build:\n    steps:\n      - run: |\n          echo ${{ github.sha }} done\n");
    auto yaml = IncrementalSpans::make(workflow, "ci.yml", lightTheme(), "t", false);
    ASSERT_TRUE(yaml.has_value());
    std::vector<ResolvedSpan> injected = yaml->spans->injectionSpans();
    ASSERT_FALSE(injected.empty());
    const int64_t echo = find(workflow, "echo");
    for (const ResolvedSpan &span : injected) {
        EXPECT_GE(span.range.location, echo) << "nothing of the header line";
    }
    EXPECT_EQ(colorAt(injected, echo), rgbFromHex(lightTheme().function));
}

TEST(StandaloneColoring, InjectionBlocksOfADocument)
{
    {
        // A bar header alone on the first line is dropped; a content node
        // whose first line holds other text keeps its range.
        Parsed yaml(L::yaml, u16("a:\n  - run: |-\n      make all\n  - run: make test\n"));
        U16TextSource source(yaml.text);
        auto blocks = findInjectionBlocks(loadInjectionsQuery(L::yaml, wordloom::CodeLanguage::grammarFor(L::yaml)), yaml.tree, source, L::yaml);
        ASSERT_EQ(blocks.size(), 2u);
        // "|-" and its line break are 3 units, so the block starts at the indentation of the next
        // line and not at the word "make".
        EXPECT_EQ(blocks[0].range.location, find(yaml.text, "|-\n") + 3) << "from the line after the header";
        EXPECT_GE(blocks[0].range.end(), find(yaml.text, "make all") + 8);
        EXPECT_EQ(blocks[1].range.location, find(yaml.text, "make test"));
        // The plain scalar "make test" is 9 units and stays whole, because no header line has to
        // be cut from it.
        EXPECT_EQ(blocks[1].range.length, 9);
        for (const InjectionBlock &block : blocks) {
            EXPECT_EQ(block.language, "bash");
            EXPECT_FALSE(block.exclusive);
            EXPECT_FALSE(block.combined);
        }
    }
    {
        // Two <template> sections of a glimmer TypeScript file.
        const std::u16string source =
            u16("import C from 'c';\nconst A = <template><b>a</b></template>;\nconst B = <template>{{x}}</template>;\n");
        for (L host : {L::glimmerTypescript, L::glimmerJavascript}) {
            Parsed parsed(host, source);
            U16TextSource text(parsed.text);
            // No query is passed: the template sections are found from the tree alone, and that
            // holds for the TypeScript host but not for the JavaScript one.
            auto blocks = findInjectionBlocks(nullptr, parsed.tree, text, host);
            if (host == L::glimmerJavascript) {
                EXPECT_TRUE(blocks.empty());
                continue;
            }
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0].range.location, find(source, "<template><b>"));
            // The block includes its tags: 10 units for <template>, 8 for <b>a</b> and 11 for
            // </template> make 29.
            EXPECT_EQ(blocks[0].range.length, 29);
            EXPECT_EQ(blocks[1].language, "glimmer");
        }
    }
    {
        // Equal priorities at one start: the later match wins; a higher
        // priority wins whatever its place.
        const TSLanguage *js = wordloom::CodeLanguage::grammarFor(L::javascript);
        struct Row {
            const char *query;
            const char *expected;
        };
        // Both patterns match the same comment. In the first row neither sets a priority, so the
        // later one wins. In the second, 5 beats the pattern without one. In the third, "x" is no
        // number yet still ranks above -1; had the two tied, the later "b" would have won.
        const std::vector<Row> rows{
            {"((comment) @injection.content (#set! injection.language \"a\"))\n"
             "((comment) @injection.content (#set! injection.language \"b\"))",
             "b"},
            {"((comment) @injection.content (#set! injection.language \"a\") (#set! injection.priority \"5\"))\n"
             "((comment) @injection.content (#set! injection.language \"b\"))",
             "a"},
            {"((comment) @injection.content (#set! injection.language \"a\") (#set! injection.priority \"x\"))\n"
             "((comment) @injection.content (#set! injection.language \"b\") (#set! injection.priority \"-1\"))",
             "a"},
        };
        Parsed parsed(L::javascript, u"// note\nlet a;\n");
        U16TextSource text(parsed.text);
        for (const Row &row : rows) {
            auto query = wordloom::compileQuery(js, row.query);
            // A query that does not compile must stop the test here, since a null query is
            // accepted below and would just find no blocks by query.
            ASSERT_TRUE(query) << row.query;
            auto blocks = findInjectionBlocks(query, parsed.tree, text, L::javascript);
            // Two matches on one comment leave a single block, the winner's.
            ASSERT_EQ(blocks.size(), 1u);
            EXPECT_EQ(blocks[0].language, row.expected) << row.query;
        }
        auto combined = wordloom::compileQuery(js, "((comment) @injection.content (#set! injection.language \"a\") (#set! injection.combined \"true\"))");
        auto blocks = findInjectionBlocks(combined, parsed.tree, text, L::javascript);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_TRUE(blocks[0].combined);
    }
}

TEST(StandaloneColoring, MakeDefineBodies)
{
    const std::u16string makefile = u16("define RULE\n\t$(CC) -o $@ $<\nendef\n\nall:\n\techo hi\n");
    auto made = IncrementalSpans::make(makefile, "Makefile", lightTheme(), "t", false);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->spans->codeLanguage().id, L::make);
    // The same text is parsed a second time so that the define spans can be computed alone and
    // then looked for in the full result.
    Parsed parsed(L::make, makefile);
    U16TextSource text(parsed.text);
    std::vector<ResolvedSpan> define = makeDefineExpansionSpans(parsed.tree, text, wordloom::CodeLanguage::grammarFor(L::make), lightTheme());
    ASSERT_FALSE(define.empty());
    const int64_t cc = find(makefile, "$(CC)");
    for (const ResolvedSpan &span : define) {
        // The spans have to stay inside the body, between its first expansion and the closing
        // endef.
        EXPECT_GE(span.range.location, cc);
        EXPECT_LE(span.range.end(), find(makefile, "endef"));
    }
    // They close the snippet's list.
    ASSERT_GE(made->result.size(), define.size());
    // The last define.size() entries must be the define spans in the same order, so they paint
    // over whatever came earlier.
    EXPECT_TRUE(std::equal(define.begin(), define.end(), made->result.end() - static_cast<std::ptrdiff_t>(define.size())));
}

TEST(IncrementalSpans, UpdateFollowsEdits)
{
    auto made = IncrementalSpans::make(kScript, "load.js", lightTheme(), "t", false);
    ASSERT_TRUE(made.has_value());
    // Refers into made, and the updates below build on one another: each call starts from the text
    // the last successful one left.
    IncrementalSpans &spans = *made->spans;

    auto same = spans.update(kScript);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, made->result) << "an unchanged text gives base and injections again";

    // One unit inserted in the middle: later spans move by one.
    std::u16string edited = kScript;
    const int64_t at = find(kScript, "let count");
    edited.insert(static_cast<size_t>(at), u" ");
    auto after = spans.update(edited);
    ASSERT_TRUE(after.has_value());
    auto fresh = IncrementalSpans::make(edited, "load.js", lightTheme(), "t", false);
    // Compared without order, because spans that tie in painting order may come out differently
    // after an update.
    EXPECT_EQ(spanSet(*after), spanSet(fresh->result));
    const int64_t ret = find(kScript, "return");
    // The offset was found in the text before the edit; the inserted space moved the keyword one
    // unit on.
    EXPECT_EQ(colorAt(*after, ret + 1), rgbFromHex(lightTheme().keyword));
    EXPECT_EQ(spans.text(), edited);

    // A span straddling the edit is recoloured from the new tree: the
    // comment turns into code.
    std::u16string uncommented = edited;
    // Two slashes become two spaces, so no offset moves and the change of colour comes from the
    // new parse alone.
    uncommented.replace(static_cast<size_t>(find(edited, "// reads")), 2, u"  ");
    auto recoloured = spans.update(uncommented);
    ASSERT_TRUE(recoloured.has_value());
    EXPECT_NE(colorAt(*recoloured, find(uncommented, "reads")), rgbFromHex(lightTheme().comment));
    EXPECT_EQ(spanSet(*recoloured), spanSet(IncrementalSpans::make(uncommented, "load.js", lightTheme(), "t", false)->result));

    // Replacing 60 % of the text asks for a new object and keeps the old.
    std::u16string rewritten = uncommented;
    // The replacement is as long as what it replaces, so it is the share of changed text that
    // counts here and not a change in length.
    rewritten.replace(0, rewritten.size() * 6 / 10, std::u16string(rewritten.size() * 6 / 10, u'x'));
    const std::vector<ResolvedSpan> before = spans.base();
    // A refused update must leave the object as it was, so text and base spans are checked after
    // it.
    EXPECT_FALSE(spans.update(rewritten).has_value());
    EXPECT_EQ(spans.text(), uncommented);
    EXPECT_EQ(spans.base(), before);
    EXPECT_FALSE(spans.update(std::u16string(5000001, u'a')).has_value());
}

namespace {

// What a random run works with: the pieces it may insert and the files it starts from.
struct EditScenario {
    std::vector<std::u16string> pieces;
    // File name and starting text.
    std::vector<std::pair<const char *, std::u16string>> files;
};

EditScenario scriptEdits()
{
    std::u16string text;
    for (int i = 0; i < 6; ++i) text += kScript;
    // Many pieces open or close something without its partner, such as a quote, a brace or half a
    // comment mark, so that one edit can change the parse far behind it. The longer ones are
    // complete and keep adding sound code.
    return {{u"x", u" ", u"\n", u"(", u")", u"{", u"}", u"\"", u"'", u"/", u"*", u"let y = 2;", u"// c\n", u"const", u"if (a) {", u"}\n",
             u"`t${v}`", u"function f(q) { return q; }\n"},
            {{"big.js", text}, {"big.ts", text}, {"notes.md", u16("# Notes\n\n```js\nlet a = 1;\n```\n\nSome *text* here.\n") + text}}};
}

// Edits that open, close and retype injected blocks: fences, script and
// style elements, documentation comments.
EditScenario injectionEdits()
{
    // The parts are repeated so that edits meet several blocks of a kind, and a fence or tag left
    // open can swallow those that follow.
    std::u16string markdown;
    std::u16string html;
    std::u16string script;
    for (int i = 0; i < 5; ++i) {
        markdown += u16("## Part\n\nText with `code` and *words*.\n\n```js\nlet a = 1; // one\n```\n\n```python\ndef f(x):\n    return x\n```\n\n");
        html += u16("<div class=\"a\">\n<script>\nconst n = 1; // one\n</script>\n<style>\np { color: red; }\n</style>\n</div>\n");
        script += u16("/** Reads it. @param path the file */\n") + kScript;
    }
    return {{u"x", u"\n", u"`", u"```", u"```js\n", u"```\n", u"<script>", u"</script>", u"<style>", u"/**", u"*/", u"@param q ",
             u"\"", u"{", u"}", u"<", u">"},
            {{"notes.md", markdown}, {"page.html", html}, {"docs.js", script}}};
}

// Runs 60 random edits on one object per file and checks the update after each one, so an error
// carried in its state can show up in a later step. A failed assertion leaves this function but
// not the test that called it.
void checkRandomEdits(unsigned seed, const EditScenario &scenario = scriptEdits())
{
    // The edits follow entirely from the seed, the pieces and the texts. The files share one
    // generator, and the number of draws in a step varies, so changing a piece, a text or the
    // order of the draws gives a known seed a different run.
    std::mt19937 random(seed);
    const std::vector<std::u16string> &pieces = scenario.pieces;
    for (const auto &[file, text] : scenario.files) {
        std::u16string current = text;
        auto made = IncrementalSpans::make(current, file, lightTheme(), "t", false);
        ASSERT_TRUE(made.has_value()) << file;
        int compared = 0;
        for (int step = 0; step < 60; ++step) {
            // The added 1 lets an edit fall at the very end of the text.
            const size_t at = random() % (current.size() + 1);
            // Takes out 0 to 5 units, cut to what is left: at the end of the text nothing can be
            // removed.
            const size_t removed = std::min<size_t>(random() % 6, current.size() - at);
            // About a third of the steps insert nothing. If such a step also removes nothing, the
            // update gets an unchanged text, which it has to handle as well.
            const std::u16string &inserted = random() % 3 == 0 ? std::u16string() : pieces[random() % pieces.size()];
            std::u16string next = current;
            next.replace(at, removed, inserted);
            auto result = made->spans->update(next);
            ASSERT_TRUE(result.has_value()) << file << " step " << step;
            // After an edit inside broken code, an incremental parse may
            // recover differently from a fresh one; the colours must then
            // be those of a whole colouring of the object's own tree.
            SyntaxTree own = made->spans->treeCopy();
            auto fresh = IncrementalSpans::make(next, file, lightTheme(), "t", false);
            ASSERT_TRUE(fresh.has_value());
            // Only when both parses agree can the fresh object's spans be expected; the check
            // below against the object's own tree runs in any case.
            if (sameTree(own, fresh->spans->treeCopy())) {
                ++compared;
                ASSERT_EQ(spanSet(*result), spanSet(fresh->result))
                    << file << " step " << step << " at " << at << " removed " << removed << " seed " << seed;
            }
            // Uses the tree the update ended with, so a difference here lies in the carried spans
            // and not in the parser's recovery.
            Whole whole = wholeColouring(own.get(), next, made->spans->codeLanguage());
            ASSERT_EQ(spanSet(*result), spanSet(whole.spans))
                << file << " step " << step << " at " << at << " removed " << removed << " seed " << seed;
            // Locals are compared too, since a wrong set could stay hidden as long as no colour
            // depends on it.
            ASSERT_EQ(made->spans->locals(), whole.locals) << file << " step " << step;
            current = std::move(next);
        }
        // Keeps the comparison with a fresh object from going unused: it has to have run in at
        // least 21 of the 60 steps.
        EXPECT_GT(compared, 20) << file << ": most edits leave the same tree as a fresh parse";
    }
}

} // namespace

TEST(IncrementalSpans, RandomEditsMatchAFreshColouring)
{
    // A failing span comparison prints its seed; the same seed with the same scenario repeats the
    // run.
    checkRandomEdits(static_cast<unsigned>(tamb::testing::randomSeed("IncrementalSpans", 20261217)));
}

TEST(IncrementalSpans, RandomEditsOfInjectedBlocks)
{
    checkRandomEdits(static_cast<unsigned>(tamb::testing::randomSeed("IncrementalSpansInjected", 20261218)), injectionEdits());
}

// Seeds that once caught a fault. Script edits, seed 5: a quote typed into
// a template string, after which error recovery turns a far "return"
// keyword into a name inside an error node that tree-sitter's changed
// ranges call unchanged. Injection edits, seed 19: a fence that meets two
// recoloured regions came back from both.
TEST(IncrementalSpans, RandomEditsOfKnownFaults)
{
    // These seeds stand for their edits only while the scenarios and the draws in checkRandomEdits
    // stay as they are.
    const std::vector<std::pair<unsigned, EditScenario>> rows{{5u, scriptEdits()}, {19u, injectionEdits()}};
    for (const auto &[seed, scenario] : rows) {
        SCOPED_TRACE(seed);
        checkRandomEdits(seed, scenario);
        // A fatal failure in the helper returns only from the helper, so it is looked for here
        // before the next row starts.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(IncrementalSpans, LocalsAcrossEdits)
{
    auto made = IncrementalSpans::make(kScript, "load.js", lightTheme(), "t", false);
    ASSERT_TRUE(made.has_value());
    IncrementalSpans &spans = *made->spans;
    // A copy, kept to compare with the locals after the edits.
    const LocationSet original = *spans.locals();

    // Typing inside a string leaves the tree's shape alone: the carry holds
    // and nothing changes.
    std::u16string typed = kScript;
    // Two units into "utf8", so the typed letter lies inside the string and away from its quotes.
    const int64_t at = find(kScript, "utf8") + 2;
    typed.insert(static_cast<size_t>(at), u"x");
    {
        // A copy of the tree, because ts_tree_edit changes the tree it is given and the object's
        // own has to stay in step with its text.
        SyntaxTree oldTree = spans.treeCopy();
        U16TextSource oldSource(kScript);
        // Nothing is removed, so the old end equals the start; the new end is one unit further.
        // Its point is left empty here and filled in on the next line from the inserted text.
        TSInputEdit edit{byteOffset(at), byteOffset(at), byteOffset(at + 1), treePoint(at, oldSource), treePoint(at, oldSource), {}};
        edit.new_end_point = pointAfterInsert(edit.start_point, u"x");
        // The old tree has to be told of the edit before the parse that reuses it; otherwise its
        // nodes would be matched to the wrong offsets.
        ts_tree_edit(oldTree.get(), &edit);
        TSParser *parser = ts_parser_new();
        ts_parser_set_language(parser, wordloom::CodeLanguage::grammarFor(L::javascript));
        // The parser takes its length in bytes, two for each UTF-16 unit.
        SyntaxTree newTree(ts_parser_parse_string_encoding(parser, oldTree.get(), reinterpret_cast<const char *>(typed.data()),
                                                           static_cast<uint32_t>(typed.size() * 2), TSInputEncodingUTF16LE));
        // The new tree does not depend on the parser, which can go at once.
        ts_parser_delete(parser);
        U16TextSource newSource(typed);
        auto result = spans.updateLocals(at, 0, 1, oldTree.get(), newTree.get(), newSource);
        ASSERT_TRUE(result.locals.has_value());
        EXPECT_TRUE(result.changed.empty());
        LocationSet shifted;
        // Locals from the insertion point on move by one unit, those before it keep their place.
        for (int64_t offset : original) shifted.insert(offset >= at ? offset + 1 : offset);
        EXPECT_EQ(*result.locals, shifted);
    }

    // Renaming a definition: its uses stop being locals.
    auto again = IncrementalSpans::make(kScript, "load.js", lightTheme(), "t", false);
    std::u16string renamed = kScript;
    const int64_t definition = find(kScript, "count = 0");
    // "total" is as long as "count", so the use found in the renamed text has the same offset in
    // the original, and both sets can be asked about it.
    renamed.replace(static_cast<size_t>(definition), 5, u"total");
    ASSERT_TRUE(again->spans->update(renamed).has_value());
    const int64_t use = find(renamed, "count +=");
    EXPECT_TRUE(original.count(use));
    EXPECT_FALSE(again->spans->locals()->count(use));

    // A 5,000-unit insertion solves the whole text again.
    std::u16string big = kScript + std::u16string(5000, u' ') + kScript;
    auto large = IncrementalSpans::make(big, "load.js", lightTheme(), "t", false);
    std::u16string bigger = big;
    // The middle of this text falls among the 5,000 spaces between the two scripts, so the
    // inserted lines split no code.
    bigger.insert(big.size() / 2, std::u16string(5000, u'\n'));
    ASSERT_TRUE(large->spans->update(bigger).has_value());
    EXPECT_EQ(*large->spans->locals(), *IncrementalSpans::make(bigger, "load.js", lightTheme(), "t", false)->spans->locals());
}

TEST(StandaloneColoring, SnippetsColouredOnSeveralThreadsAtOnce)
{
    // The texts take different ways through the colouring: a plain script, a fenced block, a shell
    // step with an expression, a define body and a language found from the content.
    const std::vector<std::pair<std::u16string, const char *>> texts{
        {kScript, "load.js"},
        {u16("# T\n\n```js\nlet a = 1;\n```\n"), "a.md"},
        {u16("jobs:\n  b:\n    steps:\n      - run: echo ${{ x }}\n"), "ci.yml"},
        {u16("define R\n\t$(CC) $@\nendef\n"), "Makefile"},
        {u16("server {\n  listen 80;\n}\n"), "site.conf"},
    };
    // The expected lists are made on this thread before the others start.
    std::vector<std::vector<ResolvedSpan>> expected;
    for (const auto &[text, file] : texts) expected.push_back(TreeSitterHighlighter::highlightSnippet(text, file, lightTheme()));
    // Callers off the main thread take a copy of the theme first.
    const SyntaxTheme chosen = lightTheme();
    // Sized before the threads start and not resized afterwards. A thread adds to its own entry
    // alone, so no lock is needed.
    std::vector<std::vector<std::vector<ResolvedSpan>>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (const auto &[text, file] : texts) results[t].push_back(TreeSitterHighlighter::highlightSnippet(text, file, chosen));
            }
        });
    }
    // The join comes before any assertion: a fatal one returns from the test, and destroying a
    // thread that is still joinable ends the program.
    for (std::thread &thread : threads) thread.join();
    for (const auto &perThread : results) {
        ASSERT_EQ(perThread.size(), texts.size() * 5);
        // Results lie round after round in the order of the texts: entry 7 is from the second
        // round and belongs to text 7 % 5 = 2, the workflow file.
        for (size_t i = 0; i < perThread.size(); ++i) EXPECT_EQ(perThread[i], expected[i % texts.size()]) << texts[i % texts.size()].second;
    }
}
