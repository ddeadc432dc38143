/*
 * Checks how DiffLink reads the plain text of a patch: the kind of a line, the file and line it
 * leads to, the words that changed and the jumps between changes. Most tests share one patch with
 * a modified file and a deleted one, and find their offsets by searching for the start of a line.
 * Expected line numbers are those of the new side.
 */
#include "git/diff/DiffLink.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

using DiffLink::LineKind;

const std::u16string kPatch = u"diff --git a/src/a.c b/src/a.c\n"
                              u"index 1234..5678 100644\n"
                              u"--- a/src/a.c\n"
                              u"+++ b/src/a.c\t2026-01-01 10:00\n"
                              u"@@ -11,3 +12,3 @@ int main()\n"
                              u" keep\n"
                              u"-let a = 1\n"
                              u"\\ No newline at end of file\n"
                              u"+let a = 2\n"
                              u" tail\n"
                              u"diff --git a/gone.txt b/gone.txt\n"
                              u"deleted file mode 100644\n"
                              u"--- a/gone.txt\n"
                              u"+++ /dev/null\n"
                              u"@@ -1,2 +0,0 @@\n"
                              u"-x\n"
                              u"-y\n";

// The first match counts, so the text passed in must not occur earlier in the patch.
std::ptrdiff_t at(std::u16string_view line) { return std::ptrdiff_t(kPatch.find(line)); }

TEST(DiffLink, LineKinds)
{
    // Near misses matter here: three signs need a space after them to make a file header, so "++x"
    // is an addition, and "identity" shares just its first letters with "index".
    const std::pair<std::u16string, LineKind> rows[] = {
        {u"+\n", LineKind::Addition},       {u"+++ b/x\n", LineKind::FileHeader}, {u"++x\n", LineKind::Addition},
        {u"-\n", LineKind::Removal},        {u"--- a\n", LineKind::FileHeader},   {u"@@ -1 +1 @@\n", LineKind::HunkHeader},
        {u"@x\n", LineKind::Other},         {u"\\ No newline\n", LineKind::Meta}, {u"Binary files a and b differ\n", LineKind::Meta},
        {u"Bob\n", LineKind::Other},        {u"diff --git a b\n", LineKind::FileHeader}, {u"index 1..2\n", LineKind::FileHeader},
        {u"identity\n", LineKind::Other},   {u" context\n", LineKind::Other},     {u"", LineKind::Other},
    };
    for (const auto &[line, kind] : rows) {
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        EXPECT_EQ(DiffLink::lineKind(line, 0, std::ptrdiff_t(line.size())), kind);
    }
}

TEST(DiffLink, TargetsCountNewSideLines)
{
    struct Row {
        std::u16string_view line;
        std::optional<DiffLink::Target> target;
    };
    const Row rows[] = {
        {u" keep", DiffLink::Target{u"src/a.c", 12}},
        {u"-let a = 1", DiffLink::Target{u"src/a.c", 13}},
        {u"+let a = 2", DiffLink::Target{u"src/a.c", 13}},
        {u" tail", DiffLink::Target{u"src/a.c", 14}},
        {u"@@ -11,3", DiffLink::Target{u"src/a.c", 12}},
        {u"diff --git a/src", DiffLink::Target{u"src/a.c", 1}},
        {u"index 1234", DiffLink::Target{u"src/a.c", 1}},
        {u"@@ -1,2 +0,0", DiffLink::Target{u"gone.txt", 1}},
        {u"deleted file mode", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.line.begin(), row.line.end()));
        // The offset is one past the start of the line, while the returned range must begin at the
        // start itself.
        const auto [target, range] = DiffLink::target(kPatch, at(row.line) + 1);
        EXPECT_EQ(target, row.target);
        if (target) EXPECT_EQ(range.location, at(row.line));
        else EXPECT_EQ(range, (TextRange{0, 0}));
    }
    EXPECT_FALSE(DiffLink::target(u"", 0).first);
    EXPECT_FALSE(DiffLink::target(kPatch, -1).first);
}

TEST(DiffLink, HeaderPaths)
{
    EXPECT_EQ(DiffLink::headerPath(u"b/src/a.c\t2026-01-01"), u"src/a.c");
    EXPECT_FALSE(DiffLink::headerPath(u"/dev/null"));
    EXPECT_FALSE(DiffLink::headerPath(u"  "));
}

TEST(DiffLink, WordEmphasisPairsRemovalsWithAdditionsAcrossMetaLines)
{
    const auto emphases = DiffLink::classifyLines(kPatch, 0, std::ptrdiff_t(kPatch.size()));
    ASSERT_EQ(emphases.size(), 2u);
    // Offsets count the sign, so the digit is at index 9 of each line. The meta line between the
    // two does not stop them from being paired.
    EXPECT_EQ(emphases[0], (DiffLink::Emphasis{TextRange{at(u"-let a = 1") + 9, 1}, LineKind::Removal}));
    EXPECT_EQ(emphases[1], (DiffLink::Emphasis{TextRange{at(u"+let a = 2") + 9, 1}, LineKind::Addition}));
    // The lines share no character, so no single word is picked out.
    const std::u16string unrelated = u"-abc\n+xyz\n";
    EXPECT_TRUE(DiffLink::classifyLines(unrelated, 0, std::ptrdiff_t(unrelated.size())).empty());
}

TEST(DiffLink, ChangeRuns)
{
    // Lines: 7 removal, 8 meta, 9 addition; 16 and 17 removals.
    EXPECT_EQ(DiffLink::adjacentChangeLine(kPatch, 1, true), 7);
    EXPECT_EQ(DiffLink::adjacentChangeLine(kPatch, 7, true), 9) << "a meta line ends a run";
    EXPECT_EQ(DiffLink::adjacentChangeLine(kPatch, 16, true), std::nullopt);
    EXPECT_EQ(DiffLink::adjacentChangeLine(kPatch, 1, false), std::nullopt);
    // Searching back from past the last line lands on the first line of the run, 16, and not on
    // 17.
    EXPECT_EQ(DiffLink::adjacentChangeLine(kPatch, 20, false), 16);
}

} // namespace
} // namespace tamb
