/*
 * Exercises the helpers that read values out of a tree-sitter YAML tree, and the ParseCache that
 * keeps a tree between edits. The table rows walk a key path and compare the value's text, further
 * tests look at mappings, deep nesting and random text, and the last one edits a text sixty times
 * and compares the kept tree with a fresh parse. Nodes point into their tree, so each test holds
 * the tree for as long as it uses them and passes the same document text along with them.
 */
#include "language/GitHubActionsTree.h"

#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tamb::GitHubActions {

namespace {

// Each UTF-16 unit from 0x80 up becomes one question mark, so "café" reads "caf?" and a character
// made of a surrogate pair gives two. That is enough to compare results but not to tell such
// characters apart.
std::string narrow(const std::u16string &text)
{
    std::string result;
    for (char16_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

// The value text at a key path of the document, as ASCII for comparison.
std::optional<std::string> textAt(const std::u16string &document, const std::vector<std::u16string_view> &path)
{
    // Owns the tree until the text has been copied out, as the node found below is only valid
    // while the tree lives.
    const YamlTree tree = parseTree(document);
    // A text of its own keeps a failed parse from passing in rows that expect no value.
    if (!tree) return "<no tree>";
    const std::optional<TSNode> node = valueNode(ts_tree_root_node(tree.get()), path, document);
    if (!node) return std::nullopt;
    const std::optional<std::u16string> text = valueText(*node, document);
    if (!text) return std::nullopt;
    return narrow(*text);
}

struct ValueRow {
    const char *name;
    std::u16string document;
    // The views refer to string literals in the rows, which live for the whole program, so nothing
    // else has to keep the keys alive.
    std::vector<std::u16string_view> path;
    // No value covers two cases that the rows do not tell apart: the path leads nowhere, or it
    // leads to a value without text, such as "".
    std::optional<std::string> expected;
};

void PrintTo(const ValueRow &row, std::ostream *out)
{
    *out << row.name;
}

class ValueTextTable : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ValueTextTable, ValueText)
{
    const ValueRow &row = GetParam();
    EXPECT_EQ(textAt(row.document, row.path), row.expected);
}

// The text is taken as written, not as YAML would evaluate it: an escape stays a backslash and a
// letter, and a literal block is joined by spaces like a folded one. An empty line still counts as
// a piece, so the lines "a", "" and "b" give "a  b" with two spaces. Of repeated keys the first
// wins.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValueTextTable,
    ::testing::Values(
        ValueRow{"PlainScalar", u"name: Build it\n", {u"name"}, "Build it"},
        ValueRow{"DoubleQuotedKeepsEscapes", u"name: \"a\\tb\"\n", {u"name"}, "a\\tb"},
        ValueRow{"SingleQuoted", u"name: 'quoted'\n", {u"name"}, "quoted"},
        ValueRow{"EmptyQuotedGivesNone", u"name: \"\"\n", {u"name"}, std::nullopt},
        ValueRow{"NestedPath", u"runs:\n  using: \"node20\"\n  main: index.js\n", {u"runs", u"using"}, "node20"},
        ValueRow{"FoldedBlockJoinsLines", u"description: >\n  first line\n  second line\n", {u"description"},
                 "first line second line"},
        ValueRow{"LiteralBlockKeepsEmptyPiece", u"run: |\n  a\n\n  b\nnext: x\n", {u"run"}, "a  b"},
        ValueRow{"MultiLinePlainScalar", u"description: one\n  two\n", {u"description"}, "one two"},
        ValueRow{"CarriageReturnsDropped", u"description: |\r\n  a\r\n  b\r\n", {u"description"}, "a b"},
        ValueRow{"FlowMapping", u"runs: {using: docker, image: x}\n", {u"runs", u"using"}, "docker"},
        ValueRow{"MissingKey", u"name: x\n", {u"description"}, std::nullopt},
        ValueRow{"MissingIntermediateKey", u"name: x\n", {u"runs", u"using"}, std::nullopt},
        ValueRow{"KeyWithoutValue", u"name:\ndescription: d\n", {u"name"}, std::nullopt},
        ValueRow{"EmptyPath", u"name: x\n", {}, std::nullopt},
        ValueRow{"TopLevelSequence", u"- name: x\n", {u"name"}, std::nullopt},
        ValueRow{"FirstOfRepeatedKeys", u"name: one\nname: two\n", {u"name"}, "one"},
        ValueRow{"NonAsciiValue", u"name: caf\u00e9\n", {u"name"}, "caf?"},
        ValueRow{"AfterComment", u"# only a comment\nname: x # trailing\n", {u"name"}, "x"}),
    [](const ::testing::TestParamInfo<ValueRow> &info) { return std::string(info.param.name); });

TEST(GitHubActionsTree, MappingEntriesInOrderWithoutValuelessKeys)
{
    // Four keys, of which "empty" has no value and is left out. An empty mapping counts as a
    // value, so "b" stays, and the quoted key loses its quotes.
    const std::u16string document = u"inputs:\n  b: {}\n  empty:\n  a: scalar\n  'quoted key': x\n";
    const YamlTree tree = parseTree(document);
    ASSERT_TRUE(tree);
    const std::optional<TSNode> inputs = valueNode(ts_tree_root_node(tree.get()), {u"inputs"}, document);
    ASSERT_TRUE(inputs);
    const std::optional<TSNode> mapping = mappingNode(*inputs);
    ASSERT_TRUE(mapping);
    std::vector<std::string> keys;
    for (const MappingEntry &entry : mappingEntries(*mapping, document)) keys.push_back(narrow(entry.key));
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "quoted key"}));
}

TEST(GitHubActionsTree, MappingNodeLooksPastSequencesOnlyAtTheStart)
{
    const std::u16string document = u"steps:\n  - uses: x\n";
    const YamlTree tree = parseTree(document);
    ASSERT_TRUE(tree);
    const std::optional<TSNode> steps = valueNode(ts_tree_root_node(tree.get()), {u"steps"}, document);
    ASSERT_TRUE(steps);
    // The value holds a sequence: no mapping lies under it as a value...
    EXPECT_FALSE(mappingNode(*steps));
    // ...but an item of the sequence has one.
    const std::optional<TSNode> item = firstScalar(*steps);
    ASSERT_TRUE(item);
    TSNode sequence = *steps;
    // The value found for a key may be wrapped in outer nodes, so this goes down by first named
    // children to the sequence itself. The null check comes first in the condition, since a node
    // without children yields a null node that has no type to compare.
    while (!ts_node_is_null(sequence) && std::string(ts_node_type(sequence)) != "block_sequence")
        sequence = ts_node_named_child(sequence, 0);
    ASSERT_FALSE(ts_node_is_null(sequence));
    // Started at the sequence itself, the search does go into the item and finds "uses: x".
    EXPECT_TRUE(mappingNode(sequence));
}

// A document nested far deeper than any call stack would bear if the walks
// recursed; reading it must neither crash nor find anything wrong.
TEST(GitHubActionsTree, DeepNestingIsWalkedWithoutRecursion)
{
    // Builds 200000 open brackets, an x and as many closing ones as the value of "name", with a
    // normal key after it.
    std::u16string document = u"name: ";
    const int depth = 200000;
    document.append(depth, u'[');
    document += u"x";
    document.append(depth, u']');
    document += u"\ninputs: {a: {required: true}}\n";
    const YamlTree tree = parseTree(document);
    ASSERT_TRUE(tree);
    const TSNode root = ts_tree_root_node(tree.get());
    const std::optional<TSNode> name = valueNode(root, {u"name"}, document);
    ASSERT_TRUE(name);
    // The text is that of the scalar at the bottom of all the brackets, so the walk has to go the
    // whole way down.
    EXPECT_EQ(valueText(*name, document), u"x");
    EXPECT_FALSE(mappingNode(*name));
}

TEST(GitHubActionsTree, ArbitraryTextNeverBreaksTheReaders)
{
    // Includes a lone high surrogate and no low one, so many texts are not valid UTF-16. The rest
    // is mostly YAML punctuation, to reach broken and half-open structures.
    const std::u16string alphabet = u"ab: -[]{}\"'|>#&*!%@`,?\n\t \\\u00e9\xd800";
    const std::uint64_t seed = tamb::testing::randomSeed("GitHubActionsTree.ArbitraryTextNeverBreaksTheReaders", 20240611);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (int round = 0; round < 400; ++round) {
        std::u16string document;
        const int length = static_cast<int>(random() % 200);
        for (int index = 0; index < length; ++index) document += alphabet[random() % alphabet.size()];
        const YamlTree tree = parseTree(document);
        ASSERT_TRUE(tree) << "round " << round;
        const TSNode root = ts_tree_root_node(tree.get());
        for (const std::vector<std::u16string_view> &path :
             std::vector<std::vector<std::u16string_view>>{{u"a"}, {u"ab"}, {u"ab", u"ab"}, {u"b"}}) {
            // Results are dropped on purpose: no answer is known for random text, so the test only
            // asks that the readers return.
            if (const std::optional<TSNode> node = valueNode(root, path, document)) (void)valueText(*node, document);
        }
        if (const std::optional<TSNode> mapping = mappingNode(root))
            for (const MappingEntry &entry : mappingEntries(*mapping, document)) (void)valueLines(entry.value, document);
    }
}

} // namespace

// Every node of the tree in document order: its type, bytes and points.
std::string treeShape(const TSTree *tree)
{
    // Walks with a cursor and no recursion. It writes a node, goes to its first child if there is
    // one, and otherwise climbs until some ancestor has a next sibling. Failing to climb means
    // that the root is done, and the cursor is freed there, at the only way out.
    std::string shape;
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const TSPoint start = ts_node_start_point(node);
        const TSPoint end = ts_node_end_point(node);
        shape += std::string(ts_node_type(node)) + " " + std::to_string(ts_node_start_byte(node)) + "-" + std::to_string(ts_node_end_byte(node))
            + " " + std::to_string(start.row) + ":" + std::to_string(start.column) + "-" + std::to_string(end.row) + ":"
            + std::to_string(end.column) + "\n";
        if (ts_tree_cursor_goto_first_child(&cursor)) continue;
        while (!ts_tree_cursor_goto_next_sibling(&cursor))
            if (!ts_tree_cursor_goto_parent(&cursor)) {
                ts_tree_cursor_delete(&cursor);
                return shape;
            }
    }
}

// Keystroke after keystroke the kept parse answers the tree a fresh parse
// of the same text gives: the same text again, an edit late in the text
// (parsed from the kept tree), an edit early in it, lines added and taken
// away, a character outside the basic plane split by no edit.
TEST(GitHubActionsTree, AKeptParseAnswersWhatAFreshParseDoes)
{
    std::u16string text = u"name: CI\non: [push, pull_request]\njobs:\n";
    // Forty jobs make the text long enough for early and late edits to differ. Names repeat after
    // 26 jobs, which does not matter since only trees are compared. The emoji puts surrogate pairs
    // all over the text.
    for (int job = 0; job < 40; ++job)
        text += u"  job" + std::u16string(1, char16_t(u'a' + job % 26)) + u":\n    runs-on: ubuntu-latest\n    steps:\n"
                u"      - uses: actions/checkout@v4\n      - run: echo \U0001F600 ${{ matrix.os }}\n";
    std::mt19937 random(std::uint32_t(tamb::testing::randomSeed("GitHubActionsTree.AKeptParseAnswersWhatAFreshParseDoes", 20270102)));
    ParseCache cache;
    // The kept tree belongs to the cache and is not freed here, whereas the fresh one is owned by
    // the lambda. A failed ASSERT leaves just the lambda, so the following steps still run.
    const auto same = [&](const std::u16string &now) {
        const TSTree *kept = cache.parse(now);
        const YamlTree fresh = parseTree(now);
        ASSERT_TRUE(kept && fresh);
        EXPECT_EQ(treeShape(kept), treeShape(fresh.get()));
        EXPECT_EQ(cache.text(), now);
    };
    same(text);
    EXPECT_EQ(cache.freshParses(), 1);
    // The same text again is not parsed again.
    const TSTree *first = cache.parse(std::u16string(text));
    // Both calls pass new copies, so the cache has to recognise the text by content. Getting the
    // same pointer back shows that the tree was kept and not rebuilt.
    EXPECT_EQ(first, cache.parse(std::u16string(text)));
    EXPECT_EQ(cache.freshParses(), 1);
    const std::vector<std::u16string> pieces{u"x", u"    ti:\n", u"\n", u"\U0001F600", u": ", u"${{ ", u"- "};
    int late = 0;
    for (int step = 0; step < 60; ++step) {
        // The range includes the end of the text, so appending is tried as well.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        // Never inside a pair of surrogates.
        const std::size_t place = at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF ? at + 1 : at;
        const std::size_t removed = std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(0, 3)(random), text.size() - place);
        // Extends the removal by one unit if it would end between the halves of a pair. With an x
        // and an emoji, removing two units from the start would leave a low surrogate, so three
        // go. Together with the shift of the start this keeps the text well formed at each step.
        const bool cut = removed && place + removed < text.size() && text[place + removed] >= 0xDC00 && text[place + removed] <= 0xDFFF;
        text.replace(place, removed + (cut ? 1 : 0), pieces[std::size_t(step) % pieces.size()]);
        // Counts edits in the second half, measured on the text after the edit.
        late += place >= text.size() / 2;
        same(text);
    }
    // A text of one lone low surrogate after another text of one unit.
    ParseCache small;
    ASSERT_TRUE(small.parse(u"a"));
    // The low surrogate is the very first unit, so there is no earlier unit to step back to when
    // looking for the start of a pair.
    const std::u16string lone(1, char16_t(0xDC00));
    const TSTree *loneTree = small.parse(lone);
    ASSERT_TRUE(loneTree);
    EXPECT_EQ(treeShape(loneTree), treeShape(parseTree(lone).get()));
    // Edits late in the text were parsed from the kept tree.
    EXPECT_GT(late, 10);
    // There are at most 61 different texts to parse, the first one and sixty edits. With 30 late
    // edits the count must stay below 46, so more than half as many parses as there were late
    // edits must have used the kept tree.
    EXPECT_LT(cache.freshParses(), 1 + 60 - late / 2);
}

} // namespace tamb::GitHubActions
