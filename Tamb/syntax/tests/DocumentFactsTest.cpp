#include "syntax/DocumentFacts.h"
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "syntax/QueryLoaders.h"
#include "syntax/SpanCollection.h"

#include "foundation/testing/RandomSeed.h"

#include "CountingTextSource.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace {

std::string spansString(const std::vector<DelimitedSpan> &spans)
{
    std::string out;
    for (const DelimitedSpan &span : spans) {
        out += std::to_string(span.whole.location) + "+" + std::to_string(span.whole.length) + "(" + std::to_string(span.inner.location) +
               "+" + std::to_string(span.inner.length) + ") ";
    }
    return out;
}

// What the patterns the colourings once ran over the whole text match.
std::vector<DelimitedSpan> patternSpans(const std::u16string &text, const char *pattern, int64_t openerLength, int64_t closerLength)
{
    std::vector<DelimitedSpan> spans;
    const QRegularExpression expression(QString::fromLatin1(pattern), QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatchIterator it = expression.globalMatch(QString::fromStdU16String(text));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int64_t start = match.capturedStart();
        const int64_t length = match.capturedLength();
        spans.push_back({{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(length)},
                         {static_cast<std::ptrdiff_t>(start + openerLength), static_cast<std::ptrdiff_t>(length - openerLength - closerLength)}});
    }
    return spans;
}

struct DelimiterCase {
    Delimiters delimiters;
    const char *pattern;
};
const DelimiterCase kDelimiterCases[] = {
    {kWorkflowExpressionDelimiters, "\\$\\{\\{(.*?)\\}\\}"},
    {kScssInterpolationDelimiters, "#\\{[^}]*\\}"},
};

} // namespace

// The spans found by a forward search are the patterns' global matches,
// over texts made to trip it: openers without closers, closers cut by the
// search's blocks, nested and empty spans, line breaks inside.
TEST(DocumentFacts, DelimitedSpansAreThePatternsMatches)
{
    std::vector<std::u16string> texts = {
        u"",
        u"plain",
        u"run: ${{ github.sha }} and ${{x}}",
        u"${{}}${{ a }}}}",
        u"${{ open only",
        u"${{ a\n b }} ${{ c",
        u"${ {{ }} ${{{ }}}",
        u".a { b: #{$x}; c: #{}; d: #{ #{e} } }",
        u"#{ no close",
        u"#{ a\n}#{b}}",
    };
    // A span whose closer lies across the search's block boundary.
    std::u16string across(16384 - 9, u'x');
    across += u"${{ #{ a }} } tail";
    texts.push_back(across);
    const std::uint64_t seed = tamb::testing::randomSeed("DocumentFacts.DelimitedSpansAreThePatternsMatches", 111);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::u16string alphabet = u"${}#a\n";
    for (int i = 0; i < 300; ++i) {
        std::u16string text;
        const size_t length = random() % 40;
        for (size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const DelimiterCase &item : kDelimiterCases) {
        for (const std::u16string &text : texts) {
            const U16TextSource source(text);
            EXPECT_EQ(spansString(findDelimitedSpans(source, item.delimiters)),
                      spansString(patternSpans(text, item.pattern, int64_t(item.delimiters.opener.size()),
                                               int64_t(item.delimiters.closer.size()))))
                << item.pattern << " over \"" << QString::fromStdU16String(text).toStdString() << "\" seed " << seed;
        }
    }
}

// A parse that lands after keys were typed (the first, or one that brings
// a tree back) brings the injections it found with its tree, which are
// those of the text before the keys: they are carried across the keys with
// the tree's reparse, so the pass after searches nothing over the whole
// document on the main thread (a template's thousands of blocks), and the
// colours are a fresh highlighter's.
TEST(DocumentFacts, AParseThatLandsBehindKeysCarriesItsInjectionsAcrossThem)
{
    const std::string page = templateListPage(200);
    auto view = std::make_shared<MemoryHighlightView>(u16(page));
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
    const std::filesystem::path file("/p/index.html.erb");
    TreeSitterHighlighter highlighter(view, file, false, std::nullopt);
    ASSERT_FALSE(highlighter.tree()) << "the first parse runs in the background";
    const uint64_t searches = highlighter.wholeDocumentSearches();
    // Keys in the Ruby and in the HTML of the middle, before the tree lands.
    for (const std::u16string after : {u"item_path", u"<li class=\"item"}) {
        const size_t at = view->string().find(after, view->string().size() / 2) + after.size();
        const std::u16string before = view->string();
        U16TextSource oldText(before);
        highlighter.noteTextEdit({static_cast<std::ptrdiff_t>(at), 0}, u"x", oldText);
        view->replace({static_cast<std::ptrdiff_t>(at), 0}, u"x");
    }
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));
    EXPECT_EQ(highlighter.wholeDocumentSearches(), searches) << "nothing searched over the whole document on the main thread";

    FreshHighlighter freshlyParsed(*view, file);
    for (size_t i = 0; i < view->string().size(); ++i) {
        ASSERT_EQ(view->colorAt(int64_t(i)), freshlyParsed.view->colorAt(int64_t(i)))
            << "offset " << i << " in \"" << QString::fromStdU16String(view->string().substr(i, 12)).toStdString() << "\"";
    }
    EXPECT_EQ(highlighter.ensureInjectionBlocks(), freshlyParsed.highlighter->ensureInjectionBlocks());
}

namespace {

struct FactsCase {
    const char *file;
    std::string text;
};

} // namespace

// A reparse done in the background (a key's that ran past its budget, the
// parse after a release, a new window) gives a tree that lands in a later
// turn: the injections, workflow expressions, SCSS interpolations, link
// definitions and make `define` expansions come with it, found where it was parsed, so the pass that
// colours what is shown after it searches nothing over the whole document
// on the main thread, and colours everything as a pass that searched would.
TEST(DocumentFacts, AReparseLandsWithItsDocumentsInjectionsAndFinds)
{
    const FactsCase cases[] = {
        {"/p/page.html", "<html><head>\n<style>\n.card { color: red; }\n</style>\n</head><body>\n<script>\nlet a = /ab+c/g; // note\n"
                         "const t = `x ${a} y`;\n</script>\n<p onclick=\"go(1)\">text</p>\n</body></html>\n"},
        {"/p/code.js", "/** @param {number} a the value */\nfunction f(a) { return /^[a-z]+$/i.test(`v${a}`); }\n"},
        {"/p/notes.md", "# Title\n\nSee [the guide] and [home][site].\n\n```js\nlet a = b;\n```\n\n```python\ndef f():\n    pass\n```\n\n"
                        "[the guide]: https://example.com/guide\n[site]: https://example.com\n"},
        {"/p/.github/workflows/ci.yml", "on: push\njobs:\n  a:\n    runs-on: ${{ matrix.os }}\n    steps:\n      - run: |\n          echo "
                                        "${{ github.sha }}\n          ls -la\n"},
        {"/p/style.scss", "$x: 1px;\n.a { width: #{$x}; .b-#{$x} { color: red; } }\n"},
        {"/p/Makefile", "define RULE\n\t$(CC) -o $@ ${FLAGS} $$x\nendef\n\nall:\n\techo $(RULE)\n"},
    };
    for (const FactsCase &item : cases) {
        SCOPED_TRACE(item.file);
        auto view = std::make_shared<MemoryHighlightView>(u16(item.text));
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        TreeSitterHighlighter highlighter(view, std::filesystem::path(item.file), false, std::nullopt);
        highlighter.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));

        const uint64_t searches = highlighter.wholeDocumentSearches();
        const uint64_t generation = highlighter.treeGeneration();
        const uint64_t wholeParses = highlighter.wholeParses();
        highlighter.highlight(true, false, false);
        ASSERT_EQ(highlighter.wholeParses(), wholeParses + 1) << "parsed in the background";
        highlighter.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.treeGeneration() != generation; }));
        ASSERT_EQ(highlighter.parsedLength(), int64_t(view->string().size()));
        EXPECT_EQ(highlighter.wholeDocumentSearches(), searches) << "nothing searched over the whole document on the main thread";

        const std::shared_ptr<MemoryHighlightView> searched = wholeColouringOfOwnTree(highlighter, view->string(), item.file);
        for (size_t i = 0; i < view->string().size(); ++i) {
            ASSERT_EQ(view->colorAt(int64_t(i)), searched->colorAt(int64_t(i)))
                << "offset " << i << " in \"" << QString::fromStdU16String(view->string().substr(i, 12)).toStdString() << "\"";
        }
    }
}

namespace {

// Ends the process: 0 when the page's script and style were coloured with
// queries compiled off the main thread.
[[noreturn]] void openAPageAndExitWithWhereItsBlocksQueriesWereCompiled()
{
    std::mutex lock;
    std::vector<std::string> lines;
    setSyntaxPerfLog([&](const std::string &line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    const std::string page = "<html><head>\n<style>\n.card { color: red; }\n</style>\n</head><body>\n"
                             "<script>\nconst t = `x ${1} y`; // note\n</script>\n</body></html>\n";
    auto view = std::make_shared<MemoryHighlightView>(u16(page));
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/page.html"), false, std::nullopt);
    highlighter.waitForBackgroundParsesBlocking();
    if (!runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); })) std::exit(2);
    highlighter.highlightIfNeeded();
    // The script is coloured as JavaScript.
    if (view->colorAt(int64_t(page.find("const"))) == view->colorAt(int64_t(page.find("t = ")))) std::exit(3);
    setSyntaxPerfLog({});
    std::lock_guard<std::mutex> guard(lock);
    int away = 0;
    for (const std::string &line : lines) {
        const bool blockLanguage = line.find("query (javascript)") != std::string::npos || line.find("query (css)") != std::string::npos;
        if (!blockLanguage) continue;
        if (line.find("[MAIN]") != std::string::npos) {
            std::fprintf(stderr, "on the main thread: %s\n", line.c_str());
            std::exit(4);
        }
        ++away;
    }
    std::exit(away == 2 ? 0 : 5);
}

} // namespace

// The first parse of a page finds its scripts and styles where it parses,
// and compiles their languages' colour queries there too: the pass that
// colours the page when the tree lands compiles none on the main thread
// (the JavaScript query alone took 45 ms of the open's turn). Run in a
// process of its own, whose query caches no other test has filled.
TEST(DocumentFacts, TheFirstParseCompilesTheQueriesOfItsBlocksLanguagesWhereItParses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(openAPageAndExitWithWhereItsBlocksQueriesWereCompiled(), ::testing::ExitedWithCode(0), "");
}

// A template's HTML and Ruby are each one text spanning the document: the
// first parse brings their trees, so the pass that first colours the
// template parses neither on the main thread (half a second for a template
// of 20,000 lines), and colours it as parsing them there would.
TEST(DocumentFacts, ATemplatesCombinedGroupsComeWithItsFirstParse)
{
    const std::string page = templateListPage(40);
    auto view = std::make_shared<MemoryHighlightView>(u16(page));
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
    TreeSitterHighlighter highlighter(view, std::filesystem::path("/p/index.html.erb"), false, std::nullopt);
    highlighter.waitForBackgroundParsesBlocking();
    ASSERT_TRUE(runMainQueueUntil([&] { return highlighter.parsedLength() == int64_t(view->string().size()); }));
    highlighter.highlightIfNeeded();
    EXPECT_EQ(highlighter.injectedParses(), 0u) << "no group parsed on the main thread";

    const std::shared_ptr<MemoryHighlightView> parsedHere = wholeColouringOfOwnTree(highlighter, view->string(), "/p/index.html.erb");
    for (size_t i = 0; i < view->string().size(); ++i) {
        ASSERT_EQ(view->colorAt(int64_t(i)), parsedHere->colorAt(int64_t(i)))
            << "offset " << i << " in \"" << QString::fromStdU16String(view->string().substr(i, 12)).toStdString() << "\"";
    }
    EXPECT_NE(view->colorAt(int64_t(page.find("li class"))), view->colorAt(int64_t(page.find("\"Item\"") + 1))) << "both groups coloured";
}

// Spans carried across a replacement are those a search of the new text
// finds, wherever the replacement falls: before, inside, across or
// between spans, making or breaking an opener or a closer.
TEST(DocumentFacts, CarriedSpansAreThoseOfTheNewText)
{
    const std::uint64_t seed = tamb::testing::randomSeed("DocumentFacts.CarriedSpansAreThoseOfTheNewText", 1111);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::u16string alphabet = u"${}#a\n";
    const auto piece = [&](size_t most) {
        std::u16string text;
        const size_t length = random() % (most + 1);
        for (size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (const DelimiterCase &item : kDelimiterCases) {
        for (int round = 0; round < 200; ++round) {
            std::u16string text = piece(60);
            std::vector<DelimitedSpan> spans = findDelimitedSpans(U16TextSource(text), item.delimiters);
            for (int edit = 0; edit < 10; ++edit) {
                const size_t location = random() % (text.size() + 1);
                const size_t oldLength = random() % (text.size() - location + 1) % 6;
                const std::u16string replacement = piece(5);
                const std::u16string before = text;
                text.replace(location, oldLength, replacement);
                const U16TextSource source(text);
                spans = carryDelimitedSpans(std::move(spans), source, item.delimiters, int64_t(location), int64_t(oldLength),
                                            int64_t(replacement.size()));
                ASSERT_EQ(spansString(spans), spansString(findDelimitedSpans(source, item.delimiters)))
                    << item.pattern << " seed " << seed << ": \"" << QString::fromStdU16String(before).toStdString() << "\" at "
                    << location << " -" << oldLength << " +\"" << QString::fromStdU16String(replacement).toStdString() << "\"";
            }
        }
    }
}

using tamb::syntaxtest::CountingTextSource;

// A key typed into a long text with no span at or after it (a workflow of
// thousands of lines without an expression after the caret) searches the
// text around the key, not the rest of the file; an opener it makes still
// finds its closer far on, and a closer it makes its opener before it.
TEST(DocumentFacts, AKeyAfterTheLastSpanSearchesNoFurtherThanTheKey)
{
    std::u16string text = u"a: ${{ one }}\n";
    for (int line = 0; line < 20000; ++line) text += u"key: value }} plain\n";
    for (const DelimiterCase &item : kDelimiterCases) {
        SCOPED_TRACE(item.pattern);
        std::vector<DelimitedSpan> spans = findDelimitedSpans(U16TextSource(text), item.delimiters);
        struct Key {
            const char *name;
            size_t at;
            std::u16string typed;
            bool readsOn; // the search must read far past the key
        };
        const size_t lineTwo = text.find(u'\n') + 1;
        const Key keys[] = {
            {"a plain key", lineTwo + 3, u"x", false},
            {"an opener", lineTwo + 5, std::u16string(item.delimiters.opener), true},
        };
        for (const Key &key : keys) {
            SCOPED_TRACE(key.name);
            std::u16string typed = text;
            typed.insert(key.at, key.typed);
            const CountingTextSource source(typed);
            const std::vector<DelimitedSpan> carried =
                carryDelimitedSpans(spans, source, item.delimiters, int64_t(key.at), 0, int64_t(key.typed.size()));
            EXPECT_EQ(spansString(carried), spansString(findDelimitedSpans(U16TextSource(typed), item.delimiters)));
            if (!key.readsOn) EXPECT_LT(source.read, 40000) << "read " << source.read << " of " << typed.size() << " units";
        }
    }
}

namespace {

// A highlighter over a text shown whole, keys typed into it as the editor
// applies them (the visible lines first, then the edit settled) or as a
// reparse of the whole edit does; after each key the colours, and the
// highlighter's own colourings alone (which the grammars' colours may
// hide), are those of a highlighter that searched the text afresh.
struct Typist {
    const char *file;
    bool visibleFirst;
    std::shared_ptr<MemoryHighlightView> view;
    std::unique_ptr<TreeSitterHighlighter> highlighter;

    Typist(const char *file, const std::string &text, bool visibleFirst)
        : file(file)
        , visibleFirst(visibleFirst)
        , view(std::make_shared<MemoryHighlightView>(u16(text)))
    {
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        highlighter = std::make_unique<TreeSitterHighlighter>(view, std::filesystem::path(file), false, std::nullopt);
        highlighter->waitForBackgroundParsesBlocking();
        EXPECT_TRUE(runMainQueueUntil([&] { return highlighter->parsedLength() == int64_t(view->string().size()); }));
        // A long paragraph its first colouring left plain has its tree
        // parsed in the background, and is coloured, before the first key.
        EXPECT_TRUE(runMainQueueUntil([&] { return !highlighter->passLeftPlain(); }));
    }

    // Types `typed` after the first `after` of the text ("\b" deletes the
    // unit before it).
    void type(const std::string &after, const std::string &typed)
    {
        SCOPED_TRACE("typed \"" + typed + "\" after \"" + after + "\"");
        const size_t at = view->string().find(u16(after));
        ASSERT_NE(at, std::u16string::npos) << after;
        const bool erase = typed == "\b";
        const std::u16string replacement = erase ? u"" : u16(typed);
        const size_t end = at + u16(after).size();
        const TextRange place{static_cast<std::ptrdiff_t>(erase ? end - 1 : end), erase ? 1 : 0};
        U16TextSource before(view->string());
        highlighter->noteTextEdit(place, replacement, before);
        view->replace(place, replacement);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        if (visibleFirst) {
            ASSERT_TRUE(highlighter->applyPendingEditVisibleFirst()) << "reparsed at once";
            highlighter->settleEdit();
        } else {
            ASSERT_TRUE(highlighter->applyPendingIncrementalEdit()) << "reparsed at once";
        }
        highlighter->highlight(false, false, false);
    }

    void expectColoursOfASearch() const
    {
        const std::shared_ptr<MemoryHighlightView> searched = wholeColouringOfOwnTree(*highlighter, view->string(), file);
        for (size_t i = 0; i < view->string().size(); ++i) {
            ASSERT_EQ(view->colorAt(int64_t(i)), searched->colorAt(int64_t(i)))
                << "offset " << i << " in \"" << QString::fromStdU16String(view->string().substr(i, 12)).toStdString() << "\"";
        }
        auto freshView = std::make_shared<MemoryHighlightView>(view->string());
        TreeSitterHighlighter fresh(freshView, std::filesystem::path(file), false, std::nullopt);
        fresh.waitForBackgroundParsesBlocking();
        ASSERT_TRUE(runMainQueueUntil([&] { return fresh.parsedLength() == int64_t(view->string().size()); }));
        const TextRange whole{0, static_cast<std::ptrdiff_t>(view->string().size())};
        SpanCollector carried(whole);
        highlighter->colorExtras(whole, carried);
        SpanCollector searchedExtras(whole);
        fresh.colorExtras(whole, searchedExtras);
        EXPECT_EQ(carried.spans(), searchedExtras.spans());
    }
};

struct KeysCase {
    const char *file;
    std::string text;
    std::vector<std::pair<std::string, std::string>> keys; // (after, typed)
};

} // namespace

// Keys reparsed at once give the same text a new tree: the workflow
// expressions and SCSS interpolations, which depend on the text alone, and
// markdown's link definitions, which a search around the changed places
// finds again, are carried across them rather than searched for again over
// the whole document, and the colours stay those of a pass that searched.
TEST(DocumentFacts, KeysCarryTheSpansOfTheText)
{
    const KeysCase cases[] = {
        {"/p/.github/workflows/ci.yml",
         "on: push\njobs:\n  a:\n    runs-on: ${{ matrix.os }}\n    steps:\n      - run: echo ${{ github.sha }} done\n      - run: ls\n",
         {{"matrix", "x"}, {"echo ", "$"}, {"echo $", "{"}, {"echo ${", "{"}, {"ls", " ${{ a }}"}, {"done", "}"}}},
        {"/p/style.scss", "$x: 1px;\n.a { width: #{$x}; .b-#{$x} { color: red; } }\n.c { margin: #{$x} }\n",
         {{"width: ", "#"}, {"width: #", "{"}, {"red", "#{$x}"}, {"margin: ", "x"}}},
        {"/p/notes.md",
         "# T\n\nSee [guide] and [home][site] and [nonex].\n\n[guide]: https://e.com/g\n[site]: https://e.com\n\n```js\nlet a = 1;\n```\n",
         {{"See [guide", "s"}, {"See [guides", "\b"}, {"[site]: https://e.com\n", "\n[nonex]: /n\n"}, {"[home][si", "x"}, {"See ", "a"},
          {"[guide]:", " "}}},
    };
    for (const bool visibleFirst : {true, false}) {
        for (const KeysCase &item : cases) {
            SCOPED_TRACE(std::string(item.file) + (visibleFirst ? " visible lines first" : " reparsed whole"));
            Typist typist(item.file, item.text, visibleFirst);
            const uint64_t searches = typist.highlighter->wholeDocumentSearches();
            for (const auto &[after, typed] : item.keys) {
                typist.type(after, typed);
                EXPECT_EQ(typist.highlighter->wholeDocumentSearches(), searches) << "typed \"" << typed << "\" after \"" << after << "\"";
                typist.expectColoursOfASearch();
            }
        }
    }
}

// A key inside one embedded block parses that block's text again, not
// every embedded text shown: the trees of the blocks it did not reach are
// kept, moved with their blocks, and each is checked against its block's
// text before it colours it (a line typed just after a paragraph joins it).
TEST(DocumentFacts, KeysKeepTheTreesOfTheBlocksTheyMiss)
{
    std::string markdown = "# Notes\n\n";
    std::string html = "<html><body>\n";
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        markdown += "Para " + n + " with *text* and `code`.\n\n```js\nlet a" + n + " = " + n + ";\n```\n\n```python\ndef f" + n +
                    "():\n    return " + n + "\n```\n\n";
        html += "<style>.c" + n + " { color: red; }</style>\n<script>let v" + n + " = " + n + "; // note\n</script>\n<p>p" + n +
                "</p>\n";
    }
    html += "</body></html>\n";
    const KeysCase cases[] = {
        {"/p/many.md", markdown, {{"Para 3 with", " more"}, {"let a5 = 5", "0"}, {"return 1", "2"}, {"Para 0", "!"}, {"`code`.\n", "joined `x`"}}},
        {"/p/many.html", html, {{"let v2 = 2", "0"}, {".c6 { color: red", "dish"}, {"<p>p4", "x"}, {"let v0", "0"}}},
    };
    for (const bool visibleFirst : {true, false}) {
        for (const KeysCase &item : cases) {
            SCOPED_TRACE(std::string(item.file) + (visibleFirst ? " visible lines first" : " reparsed whole"));
            Typist typist(item.file, item.text, visibleFirst);
            for (const auto &[after, typed] : item.keys) {
                const uint64_t parses = typist.highlighter->injectedParses();
                typist.type(after, typed);
                EXPECT_LE(typist.highlighter->injectedParses() - parses, 2u) << "typed \"" << typed << "\" after \"" << after << "\"";
                typist.expectColoursOfASearch();
            }
        }
    }
}

// A key in a paragraph thousands of units long (one line of a nest of
// block quotes deeper than the grammar keeps, or of plain words)
// parses the paragraph's inline text again from its tree before the key,
// not afresh: a key there no longer costs the whole paragraph's parse. A
// line typed after it joins it, and a key anywhere in it, even one that
// opens an emphasis over the rest of it, colours as a search does.
TEST(DocumentFacts, AKeyInALongParagraphParsesItFromItsTreeBefore)
{
    std::string deep, flat;
    for (int i = 0; i < 5000; ++i) deep += "> ";
    for (int i = 0; i < 5000; ++i) flat += "a ";
    const KeysCase cases[] = {
        {"/p/deep.md", deep + "*deep* `text`\n",
         {{"`text`", "x"}, {"`text`x\n", "joined"}, {"joined", "\b"}, {"> *deep*", " *"}, {"> *deep", "er"}, {"`text`", "`"}}},
        {"/p/flat.md", flat + "*deep* `text`\n", {{"`text`", "x"}, {"a a a", "*"}, {"`text`x\n", "joined"}, {"*deep", "\b"}}},
    };
    for (const bool visibleFirst : {true, false}) {
        for (const KeysCase &item : cases) {
            SCOPED_TRACE(std::string(item.file) + (visibleFirst ? " visible lines first" : " reparsed whole"));
            Typist typist(item.file, item.text, visibleFirst);
            // Each key is reparsed at once however loaded the machine.
            typist.highlighter->editReparseBudget = std::chrono::seconds(30);
            for (const auto &[after, typed] : item.keys) {
                const uint64_t parsed = typist.highlighter->injectedUnitsParsedAfresh();
                typist.type(after, typed);
                EXPECT_LT(typist.highlighter->injectedUnitsParsedAfresh() - parsed, 1000u) << "typed \"" << typed << "\" after \"" << after << "\"";
                typist.expectColoursOfASearch();
            }
        }
    }
}
