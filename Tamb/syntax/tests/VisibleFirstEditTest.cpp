// Typing with the visible lines first: the edit colours from the locals and
// injection blocks moved across it, and settles later. Once settled, all of
// it must be what a fresh parse of the same text gives.

#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"
#include "SyntaxFixtures.h"

#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <tuple>

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;

namespace tamb::syntax {
// Blocks print as "range language", so that a failed comparison reads.
void PrintTo(const InjectionBlock &block, std::ostream *out)
{
    *out << block.range.location << "+" << block.range.length << " " << block.language << (block.combined ? " combined" : "")
         << (block.exclusive ? " exclusive" : "");
}
} // namespace tamb::syntax

namespace visible_first_testing {

std::string nodeString(const TSTree *tree)
{
    char *text = ts_node_string(ts_tree_root_node(tree));
    std::string result(text);
    free(text);
    return result;
}

// Each combined group's language and tree, in the order of the languages.
std::string groupTreesString(const TreeSitterHighlighter &highlighter)
{
    std::vector<std::pair<std::string, std::string>> groups;
    for (const DocumentFacts::CombinedGroupTree &group : highlighter.combinedGroupTrees()) {
        groups.emplace_back(group.language, nodeString(group.tree->get()));
    }
    std::sort(groups.begin(), groups.end());
    std::string text;
    for (const auto &[language, tree] : groups) text += language + ": " + tree + "\n";
    return text;
}

std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// A highlighter's combined groups: each language's text, whether its
// segments are disjoint, and each segment's place in the text and in the
// document.
std::string combinedGroupsString(const std::map<std::string, CombinedGroup> &groups)
{
    std::string text;
    for (const auto &[language, group] : groups) {
        text += language + (group.disjoint ? " disjoint\n" : "\n") + utf8(group.text) + "\n";
        for (size_t i = 0; i < group.segments.size(); ++i) {
            const CombinedSegment segment = group.segment(i);
            text += std::to_string(segment.concatStart) + " " + std::to_string(segment.docStart) + " " + std::to_string(segment.length) + "\n";
        }
    }
    return text;
}

struct Sample {
    const char *file;
    std::string source;
    std::vector<std::u16string> pieces;
    // Half of the edits land just after one of these characters.
    std::u16string aims;
};

std::string copies(const std::string &source, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += source;
    return text;
}

const std::string kScript = "/** Adds. @param a the first @example f(1, 2) */\nfunction f(a, b) {\n  const c = a + b; // sum\n"
                            "  const r = /a+b/g;\n  const h = html`<b>${c}</b>`;\n  return c.toString().replace(r, \"\");\n}\n"
                            "let t = `t ${f(1, 2)}`;\n";

const Sample kSamples[] = {
    {"a.js", copies(kScript, 12),
     {u"x", u"a", u" ", u"\n", u"{", u"}", u"(", u")", u"/**", u"*/", u"`", u"/", u"\"", u"//", u"let a = 1;", u"function g(a) {"},
     u"/`\"*{"},
    {"a.ts",
     copies("/** Adds. @param value the input */\nexport function make(value: number, label = \"item\"): number {\n"
            "  // fall back\n  const tags: string[] = [`t${value}`, 'x'];\n  return label.length + tags.length;\n}\n",
            10),
     {u"x", u"e", u" ", u"\n", u"{", u"}", u"(", u")", u"'", u"/**", u"*/", u": string", u"`"}, u"/'`*"},
    {"a.md",
     copies("# Title\n\nSome *text* and `code`.\n\n```js\nconst a = 1; // one\n```\n\n```python\ndef f(x):\n    return x\n```\n\n"
            "[ref]: http://x\n",
            6),
     {u"x", u"`", u"```", u"\n", u"*", u"#", u" ", u"```js\n", u"[ref]"}, u"`*\n"},
    {"a.html",
     copies("<div class=\"a\">\n<script>\nconst a = 1; // one\n</script>\n<style>\n.a { color: red; }\n</style>\n</div>\n", 8),
     {u"x", u"<", u">", u"</script>", u"<script>", u"\"", u"{", u"}", u"\n", u"/* c */"}, u"<>{\""},
    // Combined groups (the HTML and the Ruby of the whole template), and a
    // script nested in the HTML group.
    {"a.erb",
     copies("<ul>\n  <%# item %>\n  <li class=\"item\"><%= link_to \"Item\", item_path(1) %></li>\n  <% if items[1] %>\n"
            "    <span><%= items[1].name %></span>\n  <% end %>\n  <script>const a = 1; // one</script>\n</ul>\n",
            8),
     {u"x", u"e", u" ", u"\n", u"<%", u"%>", u"<%= a %>", u"<", u">", u"\"", u"<script>", u"</script>", u"end"}, u"<>%\""},
    {"a.py",
     copies("def f(a, b):\n    \"\"\"Doc.\"\"\"\n    c = a + b  # sum\n    return [x * c for x in range(a)]\n\n", 12),
     {u"x", u"a", u" ", u"\n", u"    ", u":", u"(", u")", u"'", u"#", u"\"\"\"", u"lambda a: a"}, u"#(\""},
};

} // namespace visible_first_testing

using namespace visible_first_testing;

namespace {

// Whether `highlighter` holds a tree; its injection blocks are then found,
// so that every edit after has blocks to carry.
bool parsedWithItsBlocks(TreeSitterHighlighter &highlighter)
{
    if (!highlighter.tree()) return false;
    highlighter.ensureInjectionBlocks();
    return true;
}

// About forty lines of `view` shown, from the line holding `from` on.
void showFortyLinesFrom(MemoryHighlightView &view, size_t from)
{
    const size_t start = view.string().rfind(u'\n', from) + 1;
    size_t end = start;
    for (int line = 0; line < 40; ++line) end = view.string().find(u'\n', end) + 1;
    view.visible = TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    view.middle = static_cast<int64_t>((start + end) / 2);
}

// Every colour `view` shows equals a fresh highlighter's of its text.
void expectShownColoursOfAFreshHighlighter(const MemoryHighlightView &view, const std::filesystem::path &file, const std::string &where)
{
    FreshHighlighter freshlyParsed(view, file);
    auto &freshView = freshlyParsed.view;
    const TextRange shown = *view.visible;
    for (int64_t i = shown.location; i < shown.end(); ++i) {
        ASSERT_EQ(view.colorAt(i), freshView->colorAt(i))
            << where << ": offset " << i << " in \"" << utf8(view.string().substr(static_cast<size_t>(i), 12)) << "\"";
    }
}

// A template page under edit, forty of its lines shown and coloured.
struct ShownTemplate {
    explicit ShownTemplate(const std::string &page) : edited(u16(page.c_str()), file) {}
    void show(size_t from) { showFortyLinesFrom(*edited.view, from); }
    void showAndColour(size_t from)
    {
        show(from);
        edited.highlighter->highlight(false, false, false);
    }
    void expectShownColoursFresh(const std::string &where) const { expectShownColoursOfAFreshHighlighter(*edited.view, file, where); }
    const std::filesystem::path file{"/p/index.html.erb"};
    EditedHighlighter edited;
};

// A key typed just after the first `after` (where the test looks for it),
// named for the messages.
struct TypedAfter {
    const char *where;
    std::u16string after;
    std::u16string typed;
};

// A template of `items` list items, each with a regex in its Ruby; every
// `every`th is followed by what `extra` makes of its number.
std::string regexListPage(int items, int every, const std::function<std::string(const std::string &)> &extra)
{
    std::string page = "<ul>\n";
    for (int n = 0; n < items; ++n) {
        const std::string number = std::to_string(n);
        page += "  <% code = items.grep(/item-\\d+-" + number + "/) %>\n  <li class=\"item-" + number +
                "\"><%= link_to \"Item\", item_path(code) %></li>\n";
        if (n % every == 0) page += extra(number);
    }
    return page + "</ul>\n";
}

// Random edits (1 to `mostEditsPerReparse` before each reparse), each
// reparse applied visible first and settled either at once, by a question
// about the syntax, or by the next edit; after settling, the tree, the
// colours, the locals and the injection blocks equal a fresh parse's.
void checkVisibleFirstEditsSettle(const char *seedName, unsigned mostEditsPerReparse)
{
    auto [seed, iterations, random] = tamb::syntaxtest::RandomWalk(seedName, 20261217, 40);

    for (const Sample &sample : kSamples) {
        SCOPED_TRACE(sample.file);
        const std::filesystem::path url = std::filesystem::path("/p") / sample.file;
        EditedHighlighter edited(u16(sample.source.c_str()), url);
        auto &view = edited.view;
        TreeSitterHighlighter &highlighter = *edited.highlighter;
        // A first parse that runs past its budget on a loaded machine goes to
        // the background; the edits start from its tree once it lands.
        if (!highlighter.tree()) {
            highlighter.waitForBackgroundParsesBlocking();
            runMainQueueUntil([&] { return highlighter.tree() != nullptr; }, 60000);
        }
        ASSERT_TRUE(parsedWithItsBlocks(highlighter));

        unsigned unsettledEdits = 0;
        unsigned diverged = 0;
        for (unsigned step = 0; step < iterations; ++step) {
            const std::u16string before = view->string();
            const unsigned edits = mostEditsPerReparse > 1 ? 1 + static_cast<unsigned>(random() % mostEditsPerReparse) : 1;
            for (unsigned edit = 0; edit < edits; ++edit) {
                const WalkEdit change = randomWalkEdit(view->string(), random, sample.aims, 3, sample.pieces);
                edited.edit(change.range, change.inserted);
                ASSERT_FALSE(highlighter.editUnsettled()) << "the next edit settles the last one first";
            }
            view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
            ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst()) << "seed " << seed << " step " << step;
            ASSERT_EQ(highlighter.parsedLength(), static_cast<int64_t>(view->string().size()));
            if (highlighter.editUnsettled()) ++unsettledEdits;

            // Settled at once, by a question, or left for the next edit.
            const unsigned how = random() % 3;
            if (how == 0) highlighter.settleEdit();
            else if (how == 1) highlighter.ensureInjectionBlocks();
            else continue;
            ASSERT_FALSE(highlighter.editUnsettled());

            FreshHighlighter freshlyParsed(*view, url);
            auto &freshView = freshlyParsed.view;
            TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;

            // Error recovery over text garbled by many edits may build a
            // different, equally valid tree than a fresh parse: the blocks
            // and colours are then checked against a whole finding and
            // colouring of its own tree.
            // The same holds for a combined group's tree (a template's
            // code), reparsed from the one before each edit.
            const bool sameAsFresh = nodeString(highlighter.tree()) == nodeString(fresh.tree()) &&
                                     groupTreesString(highlighter) == groupTreesString(fresh);
            if (!sameAsFresh) ++diverged;
            const std::vector<InjectionBlock> expectedBlocks =
                sameAsFresh ? fresh.ensureInjectionBlocks()
                            : injectionBlocksOfOwnTree(highlighter, view->string(), url);
            EXPECT_EQ(highlighter.ensureInjectionBlocks(), expectedBlocks)
                << "seed " << seed << " step " << step << " text:\n" << utf8(view->string()) << "\nbefore:\n" << utf8(before);
            // The same blocks make the same combined groups, however the
            // edits carried them: each group's text and its segments' places.
            if (nodeString(highlighter.tree()) == nodeString(fresh.tree())) {
                EXPECT_EQ(combinedGroupsString(highlighter.ensureCombinedGroups()), combinedGroupsString(fresh.ensureCombinedGroups()))
                    << "seed " << seed << " step " << step << " text:\n" << utf8(view->string()) << "\nbefore:\n" << utf8(before);
            }
            if (highlighter.localsCarry() && highlighter.localsQuery()) {
                U16TextSource now(view->string());
                LocalsResult direct = computeLocals(highlighter.localsQuery(), highlighter.tree(), now);
                ASSERT_TRUE(highlighter.localLocations());
                EXPECT_EQ(*highlighter.localLocations(), direct.locations) << "seed " << seed << " step " << step;
            }
            const auto whole = wholeColouringOfOwnTree(highlighter, view->string(), url);
            for (size_t i = 0; i < view->string().size(); ++i) {
                const auto at = static_cast<int64_t>(i);
                ASSERT_EQ(view->colorAt(at), whole->colorAt(at))
                    << "seed " << seed << " step " << step << " offset " << i << " text:\n" << utf8(view->string()) << "\nbefore:\n"
                    << utf8(before);
                if (sameAsFresh) {
                    ASSERT_EQ(view->colorAt(at), freshView->colorAt(at)) << "seed " << seed << " step " << step << " offset " << i;
                }
            }
            if (!sameAsFresh) continue;
            if (highlighter.localLocations() && fresh.localLocations()) {
                EXPECT_EQ(*highlighter.localLocations(), *fresh.localLocations()) << "seed " << seed << " step " << step;
            }
        }
        std::printf("%s: %u of %u edits settled later; %u trees unlike a fresh parse\n", sample.file, unsettledEdits, iterations,
                    diverged);
        // Otherwise this test would only ever see edits with nothing to
        // settle.
        EXPECT_GT(unsettledEdits, 0u);
    }
}

} // namespace

// SEED and ITERATIONS reproduce or lengthen a run.
TEST(VisibleFirstEdit, SettledEqualsAFreshParseAfterRandomEdits)
{
    checkVisibleFirstEditsSettle("VisibleFirstEdit", 1);
}

// The edits of one change, or the keys of one turn, reparsed together.
TEST(VisibleFirstEdit, SettledEqualsAFreshParseAfterSeveralEditsPerReparse)
{
    checkVisibleFirstEditsSettle("VisibleFirstEdit.SeveralEdits", 3);
}

// Two edits before one reparse, after which the incremental parse recovers
// from the broken text otherwise than a fresh parse: the fresh tree reads
// the last "/**`*/" as a JSDoc comment, the edited tree as the inside of a
// template string. Settled, the blocks and colours are those of the tree
// held.
TEST(VisibleFirstEdit, SettledAfterARecoveryUnlikeAFreshParseKeepsTheBlocksOfItsOwnTree)
{
    const std::filesystem::path url("/p/a.ts");
    EditedHighlighter edited(u"/**/{``\n  re}/\nexper,\n`t${;e}/**`*/", url);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));

    using Edit = std::tuple<std::ptrdiff_t, std::ptrdiff_t, std::u16string>;
    for (const auto &[location, length, inserted] : {Edit{7, 5, u"*/"}, Edit{13, 5, u"'"}}) {
        const TextRange range{location, length};
        edited.edit(range, inserted);
    }
    ASSERT_EQ(view->string(), u"/**/{``*/}/\ne'\n`t${;e}/**`*/");
    view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
    ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst());
    highlighter.settleEdit();
    ASSERT_FALSE(highlighter.editUnsettled());

    FreshHighlighter freshlyParsed(*view, url);
    TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
    // What this case is about: the two trees differ, and only the fresh one
    // has the JSDoc block.
    ASSERT_NE(nodeString(highlighter.tree()), nodeString(fresh.tree()));
    const auto comment = static_cast<std::ptrdiff_t>(view->string().rfind(u"/**"));
    auto hasJSDocThere = [&](const std::vector<InjectionBlock> &blocks) {
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](const InjectionBlock &block) { return block.language == "jsdoc" && block.range.location == comment; });
    };
    ASSERT_TRUE(hasJSDocThere(fresh.ensureInjectionBlocks()));
    const std::vector<InjectionBlock> own = injectionBlocksOfOwnTree(highlighter, view->string(), url);
    ASSERT_FALSE(hasJSDocThere(own));

    EXPECT_EQ(highlighter.ensureInjectionBlocks(), own);
    const auto whole = wholeColouringOfOwnTree(highlighter, view->string(), url);
    for (size_t i = 0; i < view->string().size(); ++i) {
        ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), whole->colorAt(static_cast<int64_t>(i))) << "offset " << i;
    }
}

// Error recovery leaves a regex with a pattern of no length ("/ " cut short
// by the line break) at the line break just before the edit's line: the
// search around the edit must find that block too.
TEST(VisibleFirstEdit, SettledKeepsAnEmptyBlockWhereTheChangedLinesStart)
{
    EditedHighlighter edited(u"/ \nr=/\"/**/`/", "/p/a.js");
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));

    const TextRange range{7, 5};
    edited.edit(range, u"x");
    ASSERT_EQ(view->string(), u"/ \nr=/\"x/");
    ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst());
    highlighter.settleEdit();
    ASSERT_FALSE(highlighter.editUnsettled());

    FreshHighlighter freshlyParsed(edited);
    auto &freshView = freshlyParsed.view;
    TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
    ASSERT_EQ(nodeString(highlighter.tree()), nodeString(fresh.tree()));
    const std::vector<InjectionBlock> &expected = fresh.ensureInjectionBlocks();
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const InjectionBlock &block) {
        return block.language == "regex" && block.range.length == 0 && block.range.location == 2;
    })) << ::testing::PrintToString(expected);
    EXPECT_EQ(highlighter.ensureInjectionBlocks(), expected);
    for (size_t i = 0; i < view->string().size(); ++i) {
        ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i))) << "offset " << i;
    }
}

// Renaming a parameter turns its uses further down from locals into plain
// names. The visible lines first take the colours of the carry moved across
// the edit; settling puts the locals of the new text in, and the colours
// with them.
TEST(VisibleFirstEdit, SettlingRecoloursWhatTheLocalsChanged)
{
    const std::u16string source = u"function f(a) {\n  const b = 1;\n  return a + b;\n}\nconst a = 2;\n";
    EditedHighlighter edited(source, std::filesystem::path("/p/a.js"));
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(highlighter.localsCarry());

    const TextRange parameter{static_cast<std::ptrdiff_t>(source.find(u"(a)") + 1), 1};
    edited.edit(parameter, u"z");
    ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst());
    EXPECT_TRUE(highlighter.editUnsettled());
    EXPECT_FALSE(highlighter.localLocations()) << "the locals of the new tree wait for settling";

    highlighter.settleEdit();
    EXPECT_FALSE(highlighter.editUnsettled());
    FreshHighlighter freshlyParsed(*view, std::filesystem::path("/p/a.js"));
    auto &freshView = freshlyParsed.view;
    TreeSitterHighlighter &fresh = *freshlyParsed.highlighter;
    ASSERT_TRUE(highlighter.localLocations() && fresh.localLocations());
    EXPECT_EQ(*highlighter.localLocations(), *fresh.localLocations());
    for (size_t i = 0; i < view->string().size(); ++i) {
        ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i))) << "offset " << i;
    }
    // Nothing waits any more: settling again changes nothing.
    const uint64_t kept = highlighter.localsKeptAcrossEdits();
    highlighter.settleEdit();
    EXPECT_EQ(highlighter.localsKeptAcrossEdits(), kept);
}

// A template's HTML and its Ruby are each one group spanning the document.
// A key typed into one leaves the other's text as it was, and that group's
// colours over the shown lines are kept, not found again by a walk of its
// tree; each key runs the colour query of the group it changed alone. The
// colours are a fresh parse's after every key, and after the appearance
// changes, which the kept colours are not. The template's thousands of
// injections are carried across a key once where they can be, and the
// groups are made again from the groups before the key, the document's
// text read only where the key changed it.
TEST(VisibleFirstEdit, AKeyInOneOfATemplatesGroupsQueriesThatGroupAlone)
{
    const std::string page = templateListPage(40);
    const std::filesystem::path file("/p/index.html.erb");
    EditedHighlighter edited(u16(page.c_str()), file);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));

    auto expectFreshColours = [&](bool dark, const char *when) {
        FreshHighlighter freshlyParsed(*view, file, dark);
        auto &freshView = freshlyParsed.view;
        for (size_t i = 0; i < view->string().size(); ++i) {
            ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i)))
                << when << ": offset " << i << " in \"" << utf8(view->string().substr(i, 12)) << "\"";
        }
    };
    // Each key typed, reparsed with the visible lines first and settled.
    auto type = [&](const std::u16string &after, const std::u16string &typed) {
        const size_t at = view->string().find(after, view->string().size() / 2) + after.size();
        const TextRange range{static_cast<std::ptrdiff_t>(at), 0};
        edited.edit(range, typed);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst());
        highlighter.settleEdit();
    };
    type(u"<li class=\"item", u"x");
    expectFreshColours(false, "a first key in the HTML");

    // A key whose reparse changes only its own line settles with the
    // injections the visible lines moved across it (those of the HTML's
    // text node, which spans lines, are searched for again there).
    const struct {
        const char *where;
        std::u16string after;
        std::u16string typed;
        bool settlesWithTheMove;
    } keys[] = {{"in the HTML", u"<li class=\"item", u"y", false},
                {"in the Ruby", u"item_path", u"z", true},
                {"in the Ruby", u"items[1].", u"n", true}};
    for (const auto &key : keys) {
        const uint64_t before = highlighter.combinedGroupQueries();
        const uint64_t carriedBefore = highlighter.injectionsCarriedAtSettling();
        const uint64_t copiedBefore = highlighter.combinedGroupUnitsFromText();
        type(key.after, key.typed);
        EXPECT_LT(highlighter.combinedGroupUnitsFromText() - copiedBefore, view->string().size() / 20)
            << "a key " << key.where << ": the groups take the text it left from the groups before";
        EXPECT_EQ(highlighter.combinedGroupQueries() - before, 1u) << "a key " << key.where;
        if (key.settlesWithTheMove) EXPECT_EQ(highlighter.injectionsCarriedAtSettling(), carriedBefore) << "a key " << key.where;
        expectFreshColours(false, key.where);
    }

    const int64_t ruby = static_cast<int64_t>(view->string().find(u"link_to"));
    const auto light = view->colorAt(ruby);
    ASSERT_TRUE(light);
    highlighter.setDark(true);
    EXPECT_NE(view->colorAt(ruby), light) << "the Ruby takes the dark appearance's colours";
    expectFreshColours(true, "in the dark appearance");
}

// The pieces of a template's code are one Ruby text, each piece a
// statement of its own ("<% if ok %>", "<%= name %>", "<% end %>"): a key
// in one piece reparses the group's tree around that piece, and the
// colours are a fresh highlighter's.
TEST(VisibleFirstEdit, AKeyInATemplatesCodeReparsesTheCodeAroundItsPiece)
{
    std::string page = "<ul>\n";
    for (int n = 0; n < 300; ++n) {
        const std::string number = std::to_string(n);
        page += "  <%# item " + number + " %>\n  <li class=\"item-" + number + "\"><%= link_to \"Item\", item_path(" + number +
                ") %></li>\n  <% if items[" + number + "] %>\n    <span><%= items[" + number + "].name %></span>\n  <% end %>\n"
                "  <% items.each do |entry| %><b><%= entry.name %></b><% end %>\n";
    }
    // The page's HTML holds a script: a block nested in the HTML's group,
    // found at the document's place of its segment after every key.
    page += "</ul>\n<script>const total = 1;</script>\n";
    const std::filesystem::path file("/p/index.html.erb");
    EditedHighlighter edited(u16(page.c_str()), file);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    const uint64_t localsRuns = highlighter.combinedGroupLocalsRuns();
    ASSERT_TRUE(highlighter.tree());
    const Injector *ruby = highlighter.injectorFor("ruby");
    ASSERT_TRUE(ruby);
    tamb::syntaxtest::LexedTokens templateCodeTokensLexed(ruby->parser.get());

    const TypedAfter keys[] = {{"a call's name", u"item_path", u"z"},
                {"a condition", u"<% if items", u"s"},
                {"an output's method", u"].name", u"d"},
                {"a block's parameter, which its use then no longer names", u"do |entry", u"x"},
                {"the use, which names the parameter again", u"<%= entry", u"x"}};
    for (const auto &key : keys) {
        const size_t at = view->string().find(key.after, view->string().size() / 2) + key.after.size();
        const TextRange range{static_cast<std::ptrdiff_t>(at), 0};
        edited.edit(range, key.typed);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        templateCodeTokensLexed.count = 0;
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst());
        highlighter.settleEdit();
        EXPECT_GT(templateCodeTokensLexed.count, 0) << "a key in " << key.where << " reparses the Ruby";
        // The tokens of a few statements around the piece (the first
        // reparse after a whole parse relexes a few more), not the
        // group's thousands.
        EXPECT_LT(templateCodeTokensLexed.count, 200) << "a key in " << key.where << ": tokens the Ruby's reparse lexed";
        EXPECT_EQ(highlighter.combinedGroupLocalsRuns(), localsRuns) << "a key in " << key.where << " solves the locals of its lines alone";

        FreshHighlighter freshlyParsed(*view, file);
        auto &freshView = freshlyParsed.view;
        for (size_t i = 0; i < view->string().size(); ++i) {
            ASSERT_EQ(view->colorAt(static_cast<int64_t>(i)), freshView->colorAt(static_cast<int64_t>(i)))
                << key.where << ": offset " << i << " in \"" << utf8(view->string().substr(i, 12)) << "\"";
        }
    }
    templateCodeTokensLexed.stop();
    // The "end" of a piece closes the "if" of the piece before it.
    const int64_t keyword = static_cast<int64_t>(view->string().find(u"if items"));
    const int64_t closing = static_cast<int64_t>(view->string().find(u"end %>"));
    ASSERT_TRUE(view->colorAt(keyword));
    EXPECT_EQ(view->colorAt(closing), view->colorAt(keyword));
}

// A key in a template's code, with a stretch of a long template shown:
// the Ruby group's colours over what is shown are kept but for the lines
// the key changed, which are searched again, with the lines where the
// reparse changed the tree and those holding a use whose meaning the key
// changed (a block's parameter renamed leaves its use on the next piece no
// longer a local). The colours shown are a fresh highlighter's after each
// key, also when the shown stretch moves as the key is typed, and when a
// quote opened in one piece turns the code after it into a string.
TEST(VisibleFirstEdit, AKeyInATemplatesCodeSearchesAgainOnlyTheLinesItChanged)
{
    std::string page = "<ul>\n";
    for (int n = 0; n < 200; ++n) {
        const std::string number = std::to_string(n);
        page += "  <% total = items.size + " + number + " %>\n  <li class=\"item-" + number + "\"><%= link_to \"Item\", item_path(total) %></li>\n"
                "  <% items.each do |entry| %>\n    <b><%= entry.name %></b>\n  <% end %>\n";
        // A string of two pieces, with an interpolation in its first.
        if (n == 150) page += "  <% note = \"begins #{total} %>\n  <p>between</p>\n  <% ends\" %>\n";
    }
    // The page's HTML holds a script: a block nested in the HTML's group,
    // found at the document's place of its segment after every key.
    page += "</ul>\n<script>const total = 1;</script>\n";
    ShownTemplate shown(page);
    auto &view = shown.edited.view;
    TreeSitterHighlighter &highlighter = *shown.edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const size_t middle = view->string().find(u"+ 100 %>");
    shown.showAndColour(middle);

    const struct {
        const char *where;
        std::u16string after;
        std::u16string typed;
        int removed;
        int linesShownMoveBy; // the shown stretch moves by whole pieces
    } keys[] = {{"a call's name", u"item_path", u"z", 0, 0},
                {"a block's parameter, which its use then no longer names", u"do |entry", u"x", 0, 0},
                {"the use, which names the parameter again", u"<%= entry", u"x", 0, 0},
                {"an assignment's name, whose use is then a method's", u"<% total", u"s", 0, 0},
                {"a quote opened, the pieces after it a string", u"link_to \"Item\", ", u"\"", 0, 0},
                {"the quote taken out", u"link_to \"Item\", ", u"", 1, 0},
                {"a new line, the stretch shown moving down", u"entry.name", u"\n", 0, 5},
                {"a key as the stretch shown moves up", u"item_path", u"q", 0, -10}};
    size_t shownFrom = middle;
    for (const auto &key : keys) {
        const size_t at = view->string().find(key.after, shownFrom) + key.after.size();
        ASSERT_LT(at, static_cast<size_t>(view->visible->end())) << key.where;
        shown.edited.edit({static_cast<std::ptrdiff_t>(at), key.removed}, key.typed);
        for (int line = 0; line < key.linesShownMoveBy; ++line) shownFrom = view->string().find(u'\n', shownFrom) + 1;
        for (int line = 0; line > key.linesShownMoveBy; --line) shownFrom = view->string().rfind(u'\n', shownFrom - 2) + 1;
        shown.show(shownFrom);
        const uint64_t patches = highlighter.combinedGroupPatches();
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst()) << key.where;
        highlighter.settleEdit();
        EXPECT_GT(highlighter.combinedGroupPatches(), patches) << "a key in " << key.where << " searches the lines it changed alone";

        shown.expectShownColoursFresh(key.where);
    }

    // A key in the string's first piece, above the lines shown, which start
    // at its second: the string reaches into what is shown.
    const size_t second = view->string().find(u"<% ends\"");
    shown.showAndColour(second);
    const size_t at = view->string().find(u"begins") + 3;
    ASSERT_LT(at, static_cast<size_t>(view->visible->location));
    shown.edited.edit({static_cast<std::ptrdiff_t>(at), 0}, u"x");
    shown.show(second + 1);
    const uint64_t patches = highlighter.combinedGroupPatches();
    EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst());
    highlighter.settleEdit();
    EXPECT_GT(highlighter.combinedGroupPatches(), patches) << "a key above the lines shown";
    shown.expectShownColoursFresh("a key above the lines shown, in a string reaching into them");
}

// The Ruby of a template holds regexes and heredocs: blocks nested in its
// group, found over the lines shown. A key searches for them again only in
// the lines it changed, keeping the rest; among the keys, ones in a regex,
// beside one, that open and close one, and in a heredoc's name and text.
TEST(VisibleFirstEdit, AKeyInATemplatesCodeSearchesForTheBlocksNestedThereOnlyInTheLinesItChanged)
{
    ShownTemplate shown(regexListPage(200, 7, [](const std::string &number) {
        return "  <% query = <<~SQL\n    select * from items where id = " + number + "\n  SQL\n  %>\n";
    }));
    auto &view = shown.edited.view;
    TreeSitterHighlighter &highlighter = *shown.edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const size_t middle = view->string().find(u"item-\\d+-100/");
    shown.showAndColour(middle);
    // The regexes are coloured as regexes: a quantifier apart from the
    // text around it.
    const size_t quantifier = view->string().find(u"\\d+", middle) + 2;
    ASSERT_NE(view->colorAt(static_cast<int64_t>(quantifier)), view->colorAt(static_cast<int64_t>(quantifier + 1)));

    const struct {
        const char *where;
        std::u16string after;
        std::u16string typed;
        int removed;
        int linesShownMoveBy;
        bool searchesFew; // else the key changes the most of what is shown
    } keys[] = {{"a regex's text", u"grep(/item", u"x", 0, 0, true},
                {"the same regex, an escape begun", u"grep(/itemx", u"\\", 0, 0, true},
                {"the escape ended", u"grep(/itemx\\", u"w", 0, 0, true},
                {"beside a regex, after its end", u"-101/", u"i", 0, 0, true},
                {"a regex's end taken out, the pieces after it the regex's", u"-102", u"", 1, 0, true},
                {"the regex's end put back", u"-102", u"/", 0, 0, true},
                {"a new regex opened in a call", u"item_path(", u"/", 0, 0, true},
                {"and closed", u"item_path(/", u"a/", 0, 0, true},
                {"a heredoc's text", u"select * ", u"y", 0, 0, true},
                {"a heredoc's name, the text after it the heredoc's", u"<<~SQ", u"X", 0, 0, false},
                {"the name as it was", u"<<~SQ", u"", 1, 0, false},
                {"a new line, the stretch shown moving down", u"<% code =", u"\n", 0, 6, false},
                {"a key as the stretch shown moves up", u"<% code", u"q", 0, -12, false}};
    size_t shownFrom = middle;
    for (const auto &key : keys) {
        const size_t found = view->string().find(key.after, view->visible->location);
        ASSERT_NE(found, std::u16string::npos) << key.where;
        const size_t at = found + key.after.size();
        ASSERT_LT(at, static_cast<size_t>(view->visible->end())) << key.where;
        shown.edited.edit({static_cast<std::ptrdiff_t>(at - static_cast<size_t>(key.removed)), key.removed}, key.typed);
        for (int line = 0; line < key.linesShownMoveBy; ++line) shownFrom = view->string().find(u'\n', shownFrom) + 1;
        for (int line = 0; line > key.linesShownMoveBy; --line) shownFrom = view->string().rfind(u'\n', shownFrom - 2) + 1;
        shown.show(shownFrom);
        const uint64_t searched = highlighter.nestedInjectionUnitsSearched();
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst()) << key.where;
        highlighter.settleEdit();
        // The lines shown hold some 1,900 units, about half of them Ruby.
        if (key.searchesFew) {
            EXPECT_LT(highlighter.nestedInjectionUnitsSearched() - searched, static_cast<uint64_t>(view->visible->length / 5))
                << "a key in " << key.where << " searches the lines it changed alone";
        }
        shown.expectShownColoursFresh(key.where);
    }
}

// Comment toggling asks which embedded blocks hold the caret, across the
// whole document: in a template, the blocks nested in its code and in its
// markup are found in each group's text, and the answer is kept. Keys
// typed after it that leave the blocks as they were still move them: the
// blocks answered, and the colours drawn from them, follow the keys.
TEST(VisibleFirstEdit, TheEmbeddedBlocksAskedForFollowTheKeysTypedAfter)
{
    ShownTemplate shown(
        regexListPage(60, 4, [](const std::string &number) { return "  <script>let count = " + number + "; // the count</script>\n"; }));
    auto &view = shown.edited.view;
    TreeSitterHighlighter &highlighter = *shown.edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const size_t shownFrom = view->string().find(u"item-\\d+-20/");
    shown.showAndColour(shownFrom);
    // Ctrl+/ once: the blocks of the whole document are found and kept.
    const auto &before = highlighter.commentInjectionIndex();
    ASSERT_TRUE(std::any_of(before.blocks.begin(), before.blocks.end(), [](const auto &block) { return block.language == "javascript"; }));
    ASSERT_TRUE(std::any_of(before.blocks.begin(), before.blocks.end(), [](const auto &block) { return block.language == "regex"; }));

    const TypedAfter keys[] = {{"a name in the code, before its regexes", u"<% code", u"x"},
                {"the markup, before its scripts", u"<li class=\"item-", u"y"},
                {"a script, longer", u"let count", u"s"},
                {"a regex, longer", u"grep(/item", u"z"}};
    for (const auto &key : keys) {
        const size_t found = view->string().find(key.after, view->visible->location);
        ASSERT_NE(found, std::u16string::npos) << key.where;
        shown.edited.edit({static_cast<std::ptrdiff_t>(found + key.after.size()), 0}, key.typed);
        shown.show(shownFrom);
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst()) << key.where;
        highlighter.settleEdit();
        shown.expectShownColoursFresh(key.where);

        FreshHighlighter fresh(shown.edited);
        const auto languagesAt = [](TreeSitterHighlighter &asked, int64_t offset) {
            std::vector<std::string> languages;
            for (const auto &block : asked.commentInjectionsAt(offset)) languages.push_back(block.language);
            return languages;
        };
        for (int64_t offset = view->visible->location; offset < view->visible->end(); ++offset) {
            ASSERT_EQ(languagesAt(highlighter, offset), languagesAt(*fresh.highlighter, offset))
                << "after a key in " << key.where << ": the blocks holding offset " << offset << " in \""
                << utf8(view->string().substr(static_cast<size_t>(offset), 12)) << "\"";
        }
    }
}

// A key carries the template's injections (tens of thousands in a long
// one) across it by reading only those keyed near what it changed: those
// before are kept, those after moved. Among the keys, one deep in a long
// stretch of HTML, whose injection starts far before it, and a piece's end
// taken out and put back, which change the injections around it. The index
// of the blocks moves with them.
TEST(VisibleFirstEdit, AKeyInATemplateReadsOnlyTheInjectionsNearIt)
{
    std::string page = "<ul>\n";
    for (int n = 0; n < 600; ++n) {
        const std::string number = std::to_string(n);
        page += "  <% total = items.size + " + number + " %>\n  <li class=\"item-" + number + "\"><%= link_to \"Item\", item_path(total) %></li>\n";
        if (n == 100) {
            page += "  <pre>\n";
            for (int line = 0; line < 80; ++line) page += "    line " + std::to_string(line) + " of a long stretch of text\n";
            page += "  </pre>\n";
        }
    }
    // The page's HTML holds a script: a block nested in the HTML's group,
    // found at the document's place of its segment after every key.
    page += "</ul>\n<script>const total = 1;</script>\n";
    const std::filesystem::path file("/p/index.html.erb");
    EditedHighlighter edited(u16(page.c_str()), file);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const size_t blocks = highlighter.ensureInjectionBlocks().size();
    ASSERT_GT(blocks, 2400u);

    const struct {
        const char *where;
        std::u16string after;
        std::u16string typed;
        int removed;
        bool readsFew; // the key's carry moves the injections in place
        bool movesFew; // typed where the key before was
    } keys[] = {{"a call's name", u"item_path", u"z", 0, true, true},
                {"the same call's name", u"item_pathz", u"z", 0, true, true},
                {"the middle of a long stretch of HTML", u"line 40 of", u"x", 0, true, false},
                {"the same place in the long stretch", u"line 40 ofx", u"x", 0, true, true},
                {"a new line in the HTML", u"<li class=\"item-150\">", u"\n", 0, true, false},
                {"a piece's end taken out, the code running on", u"+ 120 ", u"", 2, false, false},
                {"the piece's end put back", u"+ 120 ", u"%>", 0, false, false},
                {"the first piece", u"<% total", u"s", 0, true, false},
                {"the last piece", u"+ 599", u"9", 0, true, false},
                {"the first piece, after a key in the last", u"<% totals", u"s", 0, true, false}};
    for (const auto &key : keys) {
        const size_t at = view->string().find(key.after) + key.after.size();
        ASSERT_NE(at, std::u16string::npos) << key.where;
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        const uint64_t read = highlighter.injectionsReadByCarry();
        const uint64_t indexBuilds = highlighter.injectionBlockIndexBuilds();
        const uint64_t groupUnits = highlighter.combinedGroupUnitsRead();
        const uint64_t prewarmReads = highlighter.blocksReadForPrewarm();
        const uint64_t moved = highlighter.injectionsMovedByCarry();
        const uint64_t segmentsMoved = highlighter.combinedSegmentsMoved();
        edited.edit({static_cast<std::ptrdiff_t>(at), key.removed}, key.typed);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        EXPECT_TRUE(highlighter.applyPendingEditVisibleFirst()) << key.where;
        if (key.readsFew) {
            EXPECT_LT(highlighter.injectionsReadByCarry() - read, blocks / 8) << "a key in " << key.where;
            // The key changed one language's pieces: the other group keeps
            // its tree with its text neither copied nor compared, and the
            // changed one's earlier text is made the new one only where
            // the two differ.
            size_t groupUnitsNow = 0;
            for (const auto &[language, group] : highlighter.ensureCombinedGroups()) groupUnitsNow += group.text.size();
            EXPECT_LT(highlighter.combinedGroupUnitsRead() - groupUnits, groupUnitsNow / 16) << "a key in " << key.where;
            // Every block is combined: the check for a prewarm reads none.
            EXPECT_EQ(highlighter.blocksReadForPrewarm(), prewarmReads) << "a key in " << key.where;
            // Those after the key are moved where the next key reads.
            if (key.movesFew) EXPECT_LT(highlighter.injectionsMovedByCarry() - moved, blocks / 8) << "a key in " << key.where;
            // So are the segments of the groups.
            if (key.movesFew) {
                EXPECT_LT(highlighter.combinedSegmentsMoved() - segmentsMoved, blocks / 8) << "a key in " << key.where;
            }
        }
        highlighter.settleEdit();

        FreshHighlighter freshlyParsed(*view, file);
        for (size_t i = 0; i < view->string().size(); ++i) {
            ASSERT_EQ(view->colorAt(int64_t(i)), freshlyParsed.view->colorAt(int64_t(i)))
                << key.where << ": offset " << i << " in \"" << utf8(view->string().substr(i, 12)) << "\"";
        }
        // The blocks found at each place, as a pass asks for them, from the
        // index moved with the blocks (and the move of those after the key
        // not yet made); then the blocks themselves.
        for (size_t i = 0; i < view->string().size(); i += 3) {
            const TextRange range{static_cast<std::ptrdiff_t>(i), 2};
            ASSERT_EQ(highlighter.injectionBlocksMeeting(range), freshlyParsed.highlighter->injectionBlocksMeeting(range))
                << key.where << ": offset " << i << " in \"" << utf8(view->string().substr(i, 12)) << "\"";
        }
        EXPECT_EQ(highlighter.ensureInjectionBlocks(), freshlyParsed.highlighter->ensureInjectionBlocks()) << key.where;
        // The groups, read through the move of their segments after the key.
        EXPECT_EQ(combinedGroupsString(highlighter.ensureCombinedGroups()),
                  combinedGroupsString(freshlyParsed.highlighter->ensureCombinedGroups()))
            << key.where;
        if (key.readsFew) {
            EXPECT_EQ(highlighter.injectionBlockIndexBuilds(), indexBuilds) << "a key in " << key.where;
        }
    }
}

// A script whose tagged templates are combined blocks and whose comments
// are blocks of their own: the check for a prewarm after a key reads the
// blocks only while one of them is not combined, and a comment a key adds
// below the view is found waiting for its tree.
TEST(VisibleFirstEdit, ThePrewarmCheckAfterAKeyReadsTheBlocksOnlyWhileSomeAreNotCombined)
{
    std::string script;
    for (int n = 0; n < 300; ++n) script += "const item" + std::to_string(n) + " = html`<p>" + std::to_string(n) + "</p>`;\n";
    const std::filesystem::path file("/p/items.js");
    EditedHighlighter edited(u16(script.c_str()), file);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const TextRange top{0, 200};
    view->visible = top;
    highlighter.colorRange(top, false);
    ASSERT_FALSE(highlighter.needsInjectionPrewarm()) << "every block is combined and the groups have their trees";

    const struct {
        const char *what;
        std::u16string after;
        int removed;
        std::u16string typed;
        bool needsPrewarm;
        bool readsBlocks;
    } keys[] = {{"a comment added below the view", u"item280 = html`<p>280</p>`;", 0, u"\n// the last ones", true, true},
                {"a key in a template", u"<p>3", 0, u"5", true, true},
                {"the comment taken out", u"item280 = html`<p>280</p>`;", 17, u"", false, false},
                {"a key in a template with every block combined", u"<p>4", 0, u"5", false, false}};
    for (const auto &key : keys) {
        const size_t at = view->string().find(key.after);
        ASSERT_NE(at, std::u16string::npos) << key.what;
        edited.edit({static_cast<std::ptrdiff_t>(at + key.after.size()), key.removed}, key.typed);
        view->visible = top;
        ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst()) << key.what;
        const uint64_t read = highlighter.blocksReadForPrewarm();
        EXPECT_EQ(highlighter.needsInjectionPrewarm(), key.needsPrewarm) << key.what;
        EXPECT_EQ(highlighter.blocksReadForPrewarm() > read, key.readsBlocks) << key.what;
        highlighter.settleEdit();
        EXPECT_EQ(highlighter.ensureInjectionBlocks(), FreshHighlighter(*view, file).highlighter->ensureInjectionBlocks()) << key.what;
        // The count made for the blocks as they are, for the next key to carry.
        highlighter.needsInjectionPrewarm();
    }
}

// Blocks of their own after a key, each with its tree kept across the key:
// the check for a prewarm finds those trees where the blocks now are, the
// move of the blocks after the key not yet made.
TEST(VisibleFirstEdit, ThePrewarmCheckAfterAKeyFindsTheTreesOfTheBlocksItMoved)
{
    std::string script;
    for (int n = 0; n < 200; ++n) {
        const std::string number = std::to_string(n);
        script += "const item" + number + " = html`<p>" + number + "</p>`.match(/a+" + number + "/);\n";
    }
    const std::filesystem::path file("/p/items.js");
    EditedHighlighter edited(u16(script.c_str()), file);
    auto &view = edited.view;
    TreeSitterHighlighter &highlighter = *edited.highlighter;
    ASSERT_TRUE(parsedWithItsBlocks(highlighter));
    const TextRange whole{0, static_cast<std::ptrdiff_t>(view->string().size())};
    view->visible = whole;
    highlighter.colorRange(whole, false);
    ASSERT_FALSE(highlighter.needsInjectionPrewarm()) << "every block in view has its tree";
    for (const char16_t *typed : {u"5", u"55"}) {
        const size_t at = view->string().find(u"<p>3") + 4;
        edited.edit({static_cast<std::ptrdiff_t>(at), 0}, typed);
        view->visible = TextRange{0, static_cast<std::ptrdiff_t>(view->string().size())};
        ASSERT_TRUE(highlighter.applyPendingEditVisibleFirst());
        EXPECT_FALSE(highlighter.needsInjectionPrewarm()) << "after typing " << utf8(typed);
        highlighter.settleEdit();
    }
}
