// Incremental reparses of the grammars we ship: the tree a reparse builds is
// the one a fresh parse builds, and the background parser's tree is ready
// for a cheap first keystroke.

#include "syntax/BackgroundParser.h"

#include "MemoryHighlightView.h"

#include "WordloomLanguages/CodeLanguage.h"

#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SyntaxFixtures.h"
#include "foundation/testing/TestNames.h"

using tamb::syntaxtest::fixtureText;
using tamb::syntaxtest::editText;
using tamb::syntaxtest::lineStarts;
using tamb::syntaxtest::pointAt;

using L = wordloom::TreeSitterLanguage;

namespace {

// Every node in document order with its symbol, field, extent and flags:
// two trees with equal dumps are the same tree.
std::string reuseTreeDump(const TSTree *tree)
{
    std::string out;
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    int depth = 0;
    for (;;) {
        TSNode node = ts_tree_cursor_current_node(&cursor);
        const char *field = ts_tree_cursor_current_field_name(&cursor);
        out += std::to_string(depth) + " " + ts_node_type(node) + "#" + std::to_string(ts_node_symbol(node))
             + (field ? std::string(" ") + field : std::string()) + " " + std::to_string(ts_node_start_byte(node)) + "-"
             + std::to_string(ts_node_end_byte(node)) + (ts_node_is_missing(node) ? " missing" : "")
             + (ts_node_is_extra(node) ? " extra" : "") + (ts_node_is_error(node) ? " error" : "")
             + (ts_node_has_error(node) ? " has-error" : "") + "\n";
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            ++depth;
            continue;
        }
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor)) {
                ts_tree_cursor_delete(&cursor);
                return out;
            }
            --depth;
        }
    }
}

struct ReuseCase {
    const char *file;
    L language;
    // The text is the sample repeated to this length, or, for a file
    // that opens and closes once, its part from `repeatFrom` up to
    // `repeatTo` (or to its end) repeated in place.
    size_t length = 12000;
    const char *repeatFrom = nullptr;
    const char *repeatTo = nullptr;
    // A reading the grammar leaves ambiguous, which a reparse may keep
    // where a fresh parse takes the other: trees that first differ where
    // the fresh parse has node `ambiguousFresh` and the reparse node
    // `ambiguousIncremental`, both starting at the same byte at the same
    // depth, are both right.
    const char *ambiguousFresh = nullptr;
    const char *ambiguousIncremental = nullptr;
};

// One line of a tree dump: its depth, node type and first byte.
struct DumpLine {
    std::string depth, type, start;
};

DumpLine readDumpLine(const std::string &line)
{
    std::istringstream words(line);
    DumpLine read;
    std::string typeAndSymbol, word;
    words >> read.depth >> typeAndSymbol;
    read.type = typeAndSymbol.substr(0, typeAndSymbol.rfind('#'));
    // The extent ("start-end") follows the optional field name.
    while (words >> word) {
        const size_t dash = word.find('-');
        if (dash != std::string::npos && dash > 0 && std::isdigit(static_cast<unsigned char>(word.front()))) {
            read.start = word.substr(0, dash);
            break;
        }
    }
    return read;
}

// Whether two dumps first part where the case's ambiguity lies: the same
// first byte at the same depth, read as the two named nodes.
bool isTheAmbiguity(const ReuseCase &c, const std::string &freshLine, const std::string &incrementalLine)
{
    if (!c.ambiguousFresh || !c.ambiguousIncremental) return false;
    const DumpLine fresh = readDumpLine(freshLine), incremental = readDumpLine(incrementalLine);
    return fresh.depth == incremental.depth && fresh.start == incremental.start && !fresh.start.empty()
        && fresh.type == c.ambiguousFresh && incremental.type == c.ambiguousIncremental;
}

// One sample for every grammar we ship but regex (a long pattern parses
// too slowly for this many fresh parses). Dart reads a function at the top
// level either as a top-level function's signature (then its body) or as a
// local function declaration; a reparse keeps the second reading where an
// edit nearby once made it the only one.
const ReuseCase kReuseCases[] = {
    {"sample.py", L::python},        {"sample.ts", L::typescript},        {"sample.js", L::javascript},
    {"sample.tsx", L::tsx},          {"sample.c", L::c},                  {"sample.cpp", L::cpp},
    {"sample.rb", L::ruby},          {"sample.rs", L::rust},              {"sample.go", L::go},
    {"Sample.java", L::java},        {"sample.yaml", L::yaml},            {"sample.md", L::markdown},
    {"sample.sh", L::bash},          {"sample.lua", L::lua},              {"sample.html", L::html},
    {"sample.css", L::css},          {"sample.json", L::json},            {"sample.toml", L::toml},
    {"sample.swift", L::swift},      {"sample.ex", L::elixir},            {"sample.scss", L::scss},
    {"sample.sql", L::sql},          {"Makefile", L::make},               {"sample.ini", L::ini},
    {"Dockerfile", L::dockerfile},   {"sample.dart", L::dart, 12000, nullptr, nullptr, "function_signature", "local_function_declaration"}, {"sample.m", L::objc},
    {"sample.erb", L::embeddedTemplate}, {"gitignore.txt", L::gitignore}, {"sample.hbs", L::glimmer},
    {"sample.gjs", L::glimmerJavascript}, {"go.mod", L::goMod},
    {"inline.txt", L::markdownInline}, {"sample.nginx", L::nginx},
    {"sample.php", L::php, 12000, "// say hi"},
    {"jsdoc.txt", L::jsdoc, 12000, " * @param", " */"},
};

class IncrementalReuse : public ::testing::TestWithParam<ReuseCase> {};

} // namespace

// Random edits over many copies of a sample, so that the repetitions are
// deep: lines dropped, copied, swapped and replaced, characters typed and
// deleted, one to three of them before each reparse. Whenever a fresh parse
// of the edited text finds no error, the incremental tree must be that very
// tree. Otherwise (error recovery may settle differently from a fresh parse)
// the broken tree is carried to a valid text in one reparse: every other
// time to a different one (the edits undone and another edit made, as when
// the user mends a mistake by writing something else), else back to the
// text before the edits; that tree must equal the fresh parse of the valid
// text. SEED and ITERATIONS reproduce or lengthen a run.
TEST_P(IncrementalReuse, EqualsAFreshParseWheneverTheTextIsValid)
{
    const ReuseCase &c = GetParam();
    auto [seed, iterations, random] = tamb::syntaxtest::RandomWalk("IncrementalReuse", 20261217, 200);
    std::string text;
    if (c.repeatFrom) {
        const std::string sample = fixtureText(c.file);
        const size_t from = sample.find(c.repeatFrom);
        const size_t to = c.repeatTo ? sample.find(c.repeatTo, from) : sample.size();
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << c.file << ": the repeated part is in the sample";
        text = sample;
        while (text.size() < c.length) text.insert(from, sample, from, to - from);
    } else {
        text = tamb::syntaxtest::repeatedSample(c.file, c.length);
    }
    ASSERT_FALSE(text.empty()) << c.file << ": the sample is there";

    tamb::syntaxtest::WholeParse parsed(c.language, text);
    ASSERT_NE(parsed.tree, nullptr) << c.file << ": the grammar parses the text";
    TSParser *parser = parsed.parser;
    TSTree *&tree = parsed.tree;
    ASSERT_FALSE(ts_node_has_error(ts_tree_root_node(tree))) << c.file << ": the sample must parse without errors";

    unsigned otherReadings = 0;
    // Reparses the edited tree and compares it with a fresh parse when the
    // text is valid; returns whether it was.
    auto reparseAndCompare = [&](unsigned step, const char *what) {
        TSTree *next = ts_parser_parse_string(parser, tree, text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_NE(next, nullptr);
        ts_tree_delete(tree);
        tree = next;
        TSTree *fresh = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
        const bool valid = !ts_node_has_error(ts_tree_root_node(fresh));
        if (valid) {
            const std::string expected = reuseTreeDump(fresh);
            const std::string actual = reuseTreeDump(tree);
            // Where the two first differ, to read a failure by.
            size_t at = 0;
            while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
            const size_t from = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
            auto lineAt = [&](const std::string &dump) { return dump.substr(from, dump.find('\n', from) - from); };
            const bool otherReading = expected != actual && isTheAmbiguity(c, lineAt(expected), lineAt(actual));
            if (otherReading) {
                // Both readings are right; go on from the fresh one.
                ++otherReadings;
                ts_tree_delete(tree);
                tree = ts_tree_copy(fresh);
            } else if (expected != actual) {
                if (const char *dump = std::getenv("REUSE_DUMP")) {
                    std::ofstream(std::string(dump) + ".fresh") << expected;
                    std::ofstream(std::string(dump) + ".incremental") << actual;
                    std::ofstream(std::string(dump) + ".text") << text;
                }
                ADD_FAILURE() << c.file << ": seed " << seed << " step " << step << " (" << what << ")\nfresh:       "
                              << expected.substr(from, 160) << "\nincremental: " << actual.substr(from, 160);
            }
        }
        ts_tree_delete(fresh);
        return valid;
    };

    // Makes one random edit, in the text and in the tree; returns how to
    // undo it.
    struct Undo {
        size_t start;
        size_t inserted;
        std::string taken;
    };
    const std::string typed = "a_ (){}:;,.=\"'\n\t1";
    auto randomEdit = [&]() -> Undo {
        const auto [start, removed, inserted] = tamb::syntaxtest::randomEdit(text, random, typed, true);
        Undo undo{start, inserted.size(), text.substr(start, removed)};
        editText(text, tree, start, removed, inserted);
        return undo;
    };

    // Whether the text parses without errors, as a fresh parse reads it.
    auto parsesCleanly = [&] {
        TSTree *fresh = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
        const bool clean = !ts_node_has_error(ts_tree_root_node(fresh));
        ts_tree_delete(fresh);
        return clean;
    };
    // After the edits that broke the text are undone (in the text and the
    // tree, not reparsed yet): another edit that leaves a valid text unlike
    // the one before, kept in the tree; false, with nothing changed, when a
    // few tries find none.
    auto editToAnotherValidText = [&]() {
        const std::string before = text;
        for (int attempt = 0; attempt < 12; ++attempt) {
            const Undo undo = randomEdit();
            if (text != before && parsesCleanly()) return true;
            editText(text, tree, undo.start, undo.inserted, undo.taken);
        }
        return false;
    };

    unsigned compared = 0;
    unsigned broken = 0;
    unsigned brokenToOther = 0;
    bool toOtherText = false;
    for (unsigned step = 0; step < iterations && !::testing::Test::HasFailure(); ++step) {
        // One to three edits before the reparse, as when several changes
        // arrive between two parses.
        std::vector<Undo> undos;
        for (unsigned count = 1 + random() % 3; count > 0; --count) undos.push_back(randomEdit());
        if (reparseAndCompare(step, "edit")) {
            ++compared;
            continue;
        }
        for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo) {
            editText(text, tree, undo->start, undo->inserted, undo->taken);
        }
        ++broken;
        toOtherText = !toOtherText;
        if (toOtherText && editToAnotherValidText()) {
            EXPECT_TRUE(reparseAndCompare(step, "broken to another valid text")) << c.file;
            ++brokenToOther;
        } else {
            EXPECT_TRUE(reparseAndCompare(step, "undo")) << c.file << ": the undone text parses again without errors";
        }
        ++compared;
    }
    std::printf("%s: %u trees compared, %u after broken text, %u of those to another valid text, %u kept the other reading of an "
                "ambiguity\n",
                c.file, compared, broken, brokenToOther, otherReadings);
    EXPECT_LE(otherReadings * 20, compared) << c.file << ": the other reading of an ambiguity is rare";
    // A grammar that reads nearly any text (markdown, ini) is seldom broken.
    EXPECT_TRUE(broken < 4 || brokenToOther > 0) << c.file << ": some walks go from broken text to a different valid text";
}

INSTANTIATE_TEST_SUITE_P(Grammars, IncrementalReuse, ::testing::ValuesIn(kReuseCases),
                         [](const auto &info) { return tamb::testing::asTestName(info.param.file); });

// A tree straight from a full parse holds its tokens in other parse states
// than a reparse would give them, so the first reparse after it lexes every
// statement after the edit again. The background parser hands over a tree
// that the first keystroke's reparse builds on as on any later one (it
// lexes around the edit only), and that is the tree a fresh parse gives.
TEST(IncrementalReuseScale, TheBackgroundParseIsReadyForTheFirstKeystroke)
{
    std::string text;
    char buffer[128];
    for (int i = 0; i < 4000; ++i) {
        std::snprintf(buffer, sizeof buffer, "def f_%d(value):\n    return value * %d  # note\n\n", i, i);
        text += buffer;
    }
    ASSERT_GE(text.size(), tamb::syntax::BackgroundParser::kSettleReparseLength);
    const TSLanguage *grammar = wordloom::CodeLanguage::grammarFor(L::python);
    tamb::syntax::BackgroundParser background;
    background.setLanguage(grammar);
    tamb::syntax::SyntaxTree delivered;
    bool done = false;
    background.parse(std::u16string(text.begin(), text.end()), nullptr,
                     [&](tamb::syntax::SyntaxTree tree, std::optional<tamb::syntax::BackgroundParser::LocalsOutcome>) {
                         delivered = std::move(tree);
                         done = true;
                     });
    ASSERT_TRUE(tamb::syntax::testing::runMainQueueUntil([&] { return done; }));
    ASSERT_TRUE(delivered);

    // The same text parsed here in UTF-8: the shapes compare, the offsets
    // are those of one byte a unit.
    tamb::syntaxtest::WholeParse parsed(L::python, text);
    ASSERT_NE(parsed.tree, nullptr);
    TSParser *parser = parsed.parser;
    std::string expected = reuseTreeDump(parsed.tree);
    std::string actual = reuseTreeDump(delivered.get());
    // Halve the byte offsets of the UTF-16 tree.
    std::string halved;
    std::istringstream lines(actual);
    for (std::string line; std::getline(lines, line);) {
        const size_t dash = line.rfind('-');
        const size_t space = line.rfind(' ', dash);
        const size_t endDigits = line.find_first_not_of("0123456789", dash + 1);
        const unsigned long from = std::stoul(line.substr(space + 1, dash - space - 1));
        const unsigned long to = std::stoul(line.substr(dash + 1, endDigits - dash - 1));
        halved += line.substr(0, space + 1) + std::to_string(from / 2) + "-" + std::to_string(to / 2)
                + (endDigits == std::string::npos ? std::string() : line.substr(endDigits)) + "\n";
    }
    EXPECT_EQ(halved, expected);

    // One keystroke in the middle, reparsed over the delivered tree.
    const size_t found = text.find("value * ", text.size() / 2);
    ASSERT_NE(found, std::string::npos);
    const size_t at = found + 8;
    std::string typed = text;
    typed.insert(at, "1");
    const std::u16string wide(typed.begin(), typed.end());
    TSInputEdit edit{};
    edit.start_byte = edit.old_end_byte = static_cast<uint32_t>(2 * at);
    edit.new_end_byte = static_cast<uint32_t>(2 * at + 2);
    TSPoint point = pointAt(text, at);
    point.column *= 2;
    edit.start_point = edit.old_end_point = point;
    edit.new_end_point = {point.row, point.column + 2};
    ts_tree_edit(delivered.get(), &edit);
    tamb::syntaxtest::LexedTokens lexed(parser);
    TSTree *next = ts_parser_parse_string_encoding(parser, delivered.get(), reinterpret_cast<const char *>(wide.data()),
                                                   static_cast<uint32_t>(wide.size() * 2), TSInputEncodingUTF16LE);
    lexed.stop();
    ASSERT_NE(next, nullptr);
    EXPECT_LT(lexed.count, 50);
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(next)));
    ts_tree_delete(next);
}

namespace {

// The shape of a tree with its hidden nodes, read from the runtime's graph
// of it: the most levels from the root to a leaf, and how many nodes an
// edit told to the tree has marked changed (each of them copied by the
// edit and built again by the reparse).
struct TreeShape {
    size_t levels = 0;
    size_t changed = 0;
};

TreeShape treeShape(const TSTree *tree)
{
    // Written to memory: the graph of a long file is tens of megabytes.
    const int file = memfd_create("tree-graph", 0);
    std::FILE *graph = file >= 0 ? fdopen(file, "w+") : nullptr;
    // No graph reads as a tree too deep and too changed to pass.
    if (!graph) {
        if (file >= 0) close(file);
        return {SIZE_MAX, SIZE_MAX};
    }
    ts_tree_print_dot_graph(tree, file);
    std::rewind(graph);
    // Each node is printed before its children ("tree_<address> [label=...")
    // and its edge from its parent ("tree_<parent> -> tree_<node>") after
    // them: the nodes printed and not yet joined to their parent are the
    // path from the root to the node printed last.
    TreeShape shape;
    size_t open = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, graph)) {
        if (std::strncmp(line, "has-changes: 1", 14) == 0) ++shape.changed;
        if (std::strncmp(line, "tree_", 5) != 0) continue;
        if (std::strstr(line, " -> ")) {
            --open;
        } else {
            shape.levels = std::max(shape.levels, ++open);
        }
    }
    std::fclose(graph);
    return shape;
}

} // namespace

// A file of a line grammar (INI, ignore files, Dockerfiles) is one list of
// its lines, and a long one has tens of thousands of them. The list is a
// balanced tree, so a key in the middle of the file copies and reparses a
// few levels of nodes; a list leaning one level a line would have the key
// copy a node for every line after it. The reparsed tree is balanced too,
// ready for the next key, and is the tree a fresh parse gives.
TEST(IncrementalReuseScale, ALongFileOfALineGrammarIsATreeOfFewLevels)
{
    const std::pair<const char *, L> cases[] = {{"sample.ini", L::ini}, {"gitignore.txt", L::gitignore}, {"Dockerfile", L::dockerfile}};
    for (const auto &[file, language] : cases) {
        SCOPED_TRACE(file);
        const std::string sample = fixtureText(file);
        ASSERT_FALSE(sample.empty());
        std::string text;
        const auto sampleLines = std::count(sample.begin(), sample.end(), '\n');
        for (long lines = 0; lines < 20000; lines += sampleLines) text += sample;
        tamb::syntaxtest::WholeParse parsed(language, text);
        ASSERT_NE(parsed.tree, nullptr);
        TSParser *parser = parsed.parser;
        TSTree *&tree = parsed.tree;
        ASSERT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
        EXPECT_LE(treeShape(tree).levels, 40u) << "after a full parse";
        // Settled as the background parser settles a long text's tree, by
        // one reparse over an empty edit, so that the keys below reparse as
        // every later key does.
        editText(text, tree, 0, 0, "");
        TSTree *settled = ts_parser_parse_string(parser, tree, text.data(), static_cast<uint32_t>(text.size()));
        ts_tree_delete(tree);
        tree = settled;

        // Keys at three places, one after another.
        const std::pair<size_t, const char *> keys[] = {{10000, "x"}, {10001, "\n"}, {4000, "#"}, {16000, "x"}};
        for (const auto &[line, typed] : keys) {
            SCOPED_TRACE(std::to_string(line) + " " + typed);
            editText(text, tree, lineStarts(text)[line], 0, typed);
            EXPECT_LE(treeShape(tree).changed, 40u) << "nodes a key copies";

            tamb::syntaxtest::LexedTokens lexed(parser);
            TSTree *next = ts_parser_parse_string(parser, tree, text.data(), static_cast<uint32_t>(text.size()));
            lexed.stop();
            ASSERT_NE(next, nullptr);
            ts_tree_delete(tree);
            tree = next;
            EXPECT_LT(lexed.count, 20) << "the reparse lexes around the key";
        }
        EXPECT_LE(treeShape(tree).levels, 48u) << "after the keys";
        TSTree *fresh = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
        EXPECT_EQ(reuseTreeDump(tree), reuseTreeDump(fresh));
        ts_tree_delete(fresh);
    }
}
