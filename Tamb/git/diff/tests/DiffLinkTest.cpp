// Where a line of a unified diff points.

#include "git/diff/DiffLink.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

const std::u16string kDiff = u"diff --git a/src/m.c b/src/m.c\n"  // 0
                             u"index 1..2 100644\n"              // 31
                             u"--- a/src/m.c\n"                  // 49
                             u"+++ b/src/m.c\n"                  // 63
                             u"@@ -10,3 +20,4 @@ int f()\n"       // 77
                             u" ctx\n"                           // 103
                             u"-old\n"                           // 108
                             u"+new\n"                           // 113
                             u"+more\n"                          // 118
                             u"diff --git a/gone.txt b/gone.txt\n" // 124
                             u"--- a/gone.txt\n"
                             u"+++ /dev/null\n"
                             u"@@ -1 +0,0 @@\n"
                             u"-bye\n";

struct DiffLinkRow {
    const char *name;
    std::u16string_view needle;
    std::optional<DiffLink::Target> expected;
};

class DiffLinkTest : public ::testing::TestWithParam<DiffLinkRow> {};

TEST_P(DiffLinkTest, PointsAtTheNewLine)
{
    const std::ptrdiff_t offset = std::ptrdiff_t(kDiff.find(GetParam().needle));
    ASSERT_NE(std::size_t(offset), std::u16string::npos);
    EXPECT_EQ(DiffLink::targetAt(kDiff, offset + 1), GetParam().expected);
}

const DiffLinkRow kDiffLinkRows[] = {
    {"HunkHeader", u"@@ -10", DiffLink::Target{"src/m.c", 20, 77, 25}},
    {"ContextLine", u" ctx", DiffLink::Target{"src/m.c", 20, 103, 4}},
    {"RemovedLine", u"-old", DiffLink::Target{"src/m.c", 21, 108, 4}},
    {"AddedLine", u"+new", DiffLink::Target{"src/m.c", 21, 113, 4}},
    {"SecondAddedLine", u"+more", DiffLink::Target{"src/m.c", 22, 118, 5}},
    {"FileHeader", u"+++ b/src", std::nullopt},
    {"DiffHeader", u"diff --git a/src", std::nullopt},
    {"DeletedFileUsesTheOldName", u"-bye", DiffLink::Target{"gone.txt", 1, std::ptrdiff_t(kDiff.find(u"-bye")), 4}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DiffLinkTest, ::testing::ValuesIn(kDiffLinkRows),
                         [](const ::testing::TestParamInfo<DiffLinkRow> &info) { return std::string(info.param.name); });

TEST(DiffLink, CrLfLinesAndOffsetsOutsideTheText)
{
    const std::u16string text = u"+++ b/a\r\n@@ -1 +5 @@\r\n+x\r\n";
    EXPECT_EQ(DiffLink::targetAt(text, 23), (DiffLink::Target{"a", 5, 22, 2}));
    EXPECT_FALSE(DiffLink::targetAt(text, -1));
    EXPECT_FALSE(DiffLink::targetAt(text, 999));
    EXPECT_FALSE(DiffLink::targetAt(u"plain text", 3));
}

} // namespace
} // namespace tamb
