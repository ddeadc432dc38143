/*
 * Checks how EditDiff turns tool input, unified diff text and a before/after pair into kinded
 * lines with added and removed counts. The first two tests are tables: each diff is flattened by
 * one helper into a single string, so a row compares line order, kinds and counts at once, and
 * std::nullopt stands for input that yields no diff. The last test inspects the diff's fields
 * directly because its input is too large to spell out.
 */
#include "git/diff/EditDiff.h"

#include "foundation/JSONValue.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using EditLineKind = EditDiff::LineKind;

// Each line becomes its sign, its text and a bar, then the counts follow. The empty context line
// between two hunks therefore reads " |", and a diff without lines reads " +0 -0", which keeps it
// distinct from no diff.
std::string shape(const EditDiff &diff)
{
    std::string out;
    for (const auto &line : diff.lines) out += (line.kind == EditLineKind::Add ? "+" : line.kind == EditLineKind::Remove ? "-" : " ") + line.text + "|";
    return out + " +" + std::to_string(diff.added) + " -" + std::to_string(diff.removed);
}

std::optional<std::string> fromTool(const char *name, const char *json)
{
    auto diff = EditDiff::fromToolInput(name, JSONValue::parse(json));
    if (!diff) return std::nullopt;
    return shape(*diff);
}

TEST(EditDiff, ToolInputs)
{
    struct Row {
        const char *name;
        const char *input;
        std::optional<std::string> shape;
    };
    // A missing old string makes an Edit all additions, but inside MultiEdit such an entry is
    // skipped, and if no entry remains there is no diff.
    const Row rows[] = {
        {"Edit", R"({"old_string":"a\nb\nc","new_string":"a\nB\nc"})", " a|-b|+B| c| +1 -1"},
        {"Edit", R"({"new_string":"x\ny"})", "+x|+y| +2 -0"},
        {"Edit", R"({"old_string":"same","new_string":"same"})", " same| +0 -0"},
        {"NotebookEdit", R"({"old_source":"p","new_source":"q"})", "-p|+q| +1 -1"},
        {"Edit", R"({"old_string":"p"})", std::nullopt},
        {"MultiEdit", R"({"edits":[{"old_string":"a","new_string":"b"},{"new_string":"skipped"},{"old_string":"c","new_string":"d"}]})",
         "-a|+b| |-c|+d| +2 -2"},
        {"MultiEdit", R"({"edits":[{"new_string":"x"}]})", std::nullopt},
        {"MultiEdit", R"({"edits":"no"})", std::nullopt},
        {"Write", R"({"content":"one\ntwo\n"})", "+one|+two| +2 -0"},
        {"Write", R"({"content":""})", " +0 -0"},
        {"Read", R"({"file_path":"x"})", std::nullopt},
        {"Anything", R"({"unified_diff":"@@ -1 +1 @@\n-a\n+b\n"})", "-a|+b| +1 -1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.input);
        EXPECT_EQ(fromTool(row.name, row.input), row.shape);
    }
}

TEST(EditDiff, UnifiedDiffs)
{
    struct Row {
        const char *text;
        std::optional<std::string> shape;
    };
    const Row rows[] = {
        {"", std::nullopt},
        {"@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n@@ -9 +9 @@\n-x\n+y\n", " a|-b|+c| |-x|+y| +2 -2"},
        {"plain line\n+++ header\n", "+plain line| +1 -0"},
        // A second file after a hunk: its headers end nothing and count nothing.
        {"--- a/one\n+++ b/one\n@@ -1 +1 @@\n-a\n+b\ndiff --git a/two b/two\n--- a/two\n+++ b/two\n@@ -1 +1 @@\n-c\n+d\n",
         "-a|+b| |-c|+d| +2 -2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        auto diff = EditDiff::fromUnifiedDiff(row.text);
        EXPECT_EQ(diff ? std::optional<std::string>(shape(*diff)) : std::nullopt, row.shape);
    }
}

TEST(EditDiff, HugeRewritesFallBackToPrefixAndSuffix)
{
    std::string before, after;
    for (int i = 0; i < 3000; ++i) {
        before += "old " + std::to_string(i) + "\n";
        after += "new " + std::to_string(i) + "\n";
    }
    const EditDiff diff = EditDiff::between("head\n" + before + "foot\n", "head\n" + after + "foot\n");
    EXPECT_EQ(diff.added, 3000);
    EXPECT_EQ(diff.removed, 3000);
    EXPECT_EQ(diff.lines.front().kind, EditLineKind::Context);
    EXPECT_EQ(diff.lines[1].kind, EditLineKind::Remove);
    // Index 0 is "head" and 1 to 3000 are the removed lines, so the first added line is at 3001.
    EXPECT_EQ(diff.lines[3001].kind, EditLineKind::Add) << "one removed block, then one added block";
    EXPECT_EQ(diff.newText().substr(0, 10), "head\nnew 0");
}

} // namespace
} // namespace tamb
