// The changed ranges between an edited tree and its reparse: the walk that
// seeks past runs of shared siblings reports exactly what the walk stepping
// through every sibling reports, over random edits of large texts, errors
// and all.

#include "syntax/TreeChanges.h"

#include "WordloomLanguages/CodeLanguage.h"

#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SyntaxFixtures.h"
#include "foundation/testing/TestNames.h"

using tamb::syntaxtest::editText;
using tamb::syntaxtest::pointAt;

using L = wordloom::TreeSitterLanguage;

namespace {

std::string describedRanges(const std::vector<TSRange> &ranges)
{
    std::string out;
    for (const TSRange &range : ranges) {
        out += std::to_string(range.start_byte) + "-" + std::to_string(range.end_byte) + " (" + std::to_string(range.start_point.row) + ":"
             + std::to_string(range.start_point.column) + "-" + std::to_string(range.end_point.row) + ":"
             + std::to_string(range.end_point.column) + ")\n";
    }
    return out;
}

struct ChangesCase {
    const char *file;
    L language;
};

const ChangesCase kChangesCases[] = {
    {"sample.py", L::python}, {"sample.ts", L::typescript}, {"sample.c", L::c},       {"sample.rb", L::ruby},
    {"sample.yaml", L::yaml}, {"sample.md", L::markdown},   {"sample.html", L::html}, {"sample.json", L::json},
};

class TreeChanges : public ::testing::TestWithParam<ChangesCase> {};

} // namespace

// Many copies of a sample, so that the statements hang under deep hidden
// repetitions; lines dropped, copied and replaced, characters typed
// (quotes and brackets among them, which throw the rest of the text into
// strings or errors) and deleted, each edit building on the last. SEED and
// ITERATIONS reproduce or lengthen a run.
TEST_P(TreeChanges, SeekingPastSharedRunsReportsWhatTheSiblingWalkReports)
{
    const ChangesCase &c = GetParam();
    auto [seed, iterations, random] = tamb::syntaxtest::RandomWalk("TreeChanges", 20261217, 60);
    std::string text = tamb::syntaxtest::repeatedSample(c.file, 20000);
    ASSERT_FALSE(text.empty()) << c.file << ": the sample is there";

    tamb::syntaxtest::WholeParse parsed(c.language, text);
    ASSERT_NE(parsed.tree, nullptr) << c.file << ": the grammar parses the text";
    TSTree *&tree = parsed.tree;

    const std::string typed = "a_ (){}[]:;,.=\"'`#/*\n\t1";
    size_t reported = 0;
    for (unsigned step = 0; step < iterations && !::testing::Test::HasFailure(); ++step) {
        const auto [start, removed, inserted] = tamb::syntaxtest::randomEdit(text, random, typed, false);
        editText(text, tree, start, removed, inserted);
        TSTree *next = ts_parser_parse_string(parsed.parser, tree, text.data(), static_cast<uint32_t>(text.size()));
        ASSERT_NE(next, nullptr);

        const std::vector<TSRange> expected = tamb::syntax::detail::changedRangesSiblingBySibling(tree, next);
        const std::vector<TSRange> actual = tamb::syntax::changedRanges(tree, next);
        EXPECT_EQ(describedRanges(actual), describedRanges(expected)) << c.file << ": seed " << seed << " step " << step;
        reported += expected.size();
        ts_tree_delete(tree);
        tree = next;
    }
    // The walk must have had changes to report, or it proved nothing.
    EXPECT_GT(reported, 0u) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Grammars, TreeChanges, ::testing::ValuesIn(kChangesCases),
                         [](const auto &info) { return tamb::testing::asTestName(info.param.file); });

// A small edit in a long run of statements is found by a few seeks: the
// ranges are those of the statement typed in, wherever it stands.
TEST(TreeChangesScale, AnEditAmongManyStatementsReportsItsStatementOnly)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "def f_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "\n\n";
    tamb::syntaxtest::WholeParse parsed(L::python, text);
    ASSERT_NE(parsed.tree, nullptr);
    TSTree *&tree = parsed.tree;
    for (size_t at : {text.find("return value * 7\n"), text.find("return value * 1500\n"), text.find("return value * 2999\n")}) {
        at += std::string("return value").size();
        TSInputEdit edit{};
        edit.start_byte = edit.old_end_byte = static_cast<uint32_t>(at);
        edit.new_end_byte = static_cast<uint32_t>(at + 1);
        edit.start_point = edit.old_end_point = pointAt(text, at);
        text.insert(at, "s");
        edit.new_end_point = pointAt(text, at + 1);
        ts_tree_edit(tree, &edit);
        TSTree *next = ts_parser_parse_string(parsed.parser, tree, text.data(), static_cast<uint32_t>(text.size()));
        const std::vector<TSRange> ranges = tamb::syntax::changedRanges(tree, next);
        EXPECT_EQ(describedRanges(ranges), describedRanges(tamb::syntax::detail::changedRangesSiblingBySibling(tree, next)));
        ASSERT_FALSE(ranges.empty());
        for (const TSRange &range : ranges) {
            // Within the line typed in.
            EXPECT_LE(text.rfind('\n', at), range.start_byte);
            EXPECT_LE(range.end_byte, text.find('\n', at));
        }
        ts_tree_delete(tree);
        tree = next;
    }
}
