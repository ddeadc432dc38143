/*
 * Checks the pure rules behind the file outline: hit zones per indent level, joined folder chains,
 * path lookup, allowed drops and the text of the truncation row. The geometry, drop and text tests
 * pass plain values and compare results. The chain and lookup tests build real folders on disk and
 * wrap them in FileNode trees, and the lookup test depends on the exact order in which folders are
 * loaded and expanded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/testing/TestEnvironment.h"
#include "sidebar/FileOutlineRules.h"
#include "workspace-tools/FileNode.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
namespace rules = FileOutlineRules;

// Creates the missing parent folders first, because an ofstream does not make them and would fail
// without any sign.
void touch(const fs::path &path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> names(const std::vector<std::shared_ptr<FileNode>> &nodes)
{
    std::vector<std::string> out;
    for (const auto &node : nodes) out.push_back(node->name);
    return out;
}

TEST(FileOutlineRulesTest, RowGeometryFollowsTheLevel)
{
    struct Row {
        int level;
        double x;
        bool toggle;
    };
    // The glyph column of level 2 spans 44…58; the toggle zone 42…60.
    for (const Row &row : std::vector<Row>{{2, 42, true}, {2, 41, false}, {2, 60, true}, {2, 61, false}, {0, 14, true}, {0, 13, false}})
        EXPECT_EQ(rules::inToggleZone(row.level, row.x), row.toggle) << row.level << " at " << row.x;
    EXPECT_DOUBLE_EQ(rules::levelX(3, rules::textStart), 77);
    // Levels are 14 apart, since the toggle zone starts at 14 on level 0 and at 42 on level 2.
    // Text on level 3 starts at 77, so on level 1 it starts at 77 - 2 × 14 = 49. With 40 as the
    // last argument the zone ends at 49 + 40 + 2 = 91, both ends included.
    EXPECT_TRUE(rules::inNameZone(1, 49, 40));
    EXPECT_TRUE(rules::inNameZone(1, 91, 40));
    EXPECT_FALSE(rules::inNameZone(1, 92, 40));
    EXPECT_FALSE(rules::inNameZone(1, 48, 40));
}

TEST(FileOutlineRulesTest, CompactChainsJoinFoldersThatHoldOneFolderButNeverTheRoot)
{
    const fs::path root = testing::makeTemporaryFolder("compact");
    touch(root / "a/b/c/file.txt");
    touch(root / "a/b/c/other.txt");
    touch(root / "solo/only.txt");
    touch(root / "top.txt");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    const auto a = tree->child("a");
    ASSERT_TRUE(a);
    // The walk goes from a through b to c and stops there, because c holds two files instead of a
    // single folder.
    const auto tail = rules::compactTail(a, true);
    EXPECT_EQ(tail->name, "c");
    EXPECT_EQ(names(rules::compactChain(tail, true)), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rules::segmentNames(tail, true), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rules::compactTail(a, false), a) << "compact folders off: the node itself";
    EXPECT_EQ(names(rules::compactChain(tail, false)), std::vector<std::string>{"c"});
    EXPECT_TRUE(rules::segmentNames(tree->child("solo"), true).empty()) << "a folder holding a file is no chain";
    EXPECT_EQ(names(rules::compactChain(a, true)), std::vector<std::string>{"a"}) << "the root never joins";
    EXPECT_EQ(rules::compactTail(tree->child("top.txt"), true)->name, "top.txt");
}

TEST(FileOutlineRulesTest, LookupsSearchOnlyTheLoadedExpandedTree)
{
    const fs::path root = testing::makeTemporaryFolder("lookup");
    touch(root / "src/main.c");
    touch(root / "src/util.c");
    touch(root / "docs/guide/intro.md");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    const std::string main = (root / "src/main.c").string();
    EXPECT_FALSE(rules::findNode(tree, main, false)) << "not loaded";
    auto src = tree->child("src");
    src->loadChildren();
    EXPECT_FALSE(rules::findNode(tree, main, false)) << "loaded but collapsed";
    src->setExpanded(true);
    EXPECT_EQ(rules::findNode(tree, main, false), src->child("main.c"));
    auto docs = tree->child("docs");
    docs->loadChildren();
    docs->child("guide")->loadChildren();
    const std::string intro = (root / "docs/guide/intro.md").string();
    EXPECT_FALSE(rules::findNode(tree, intro, false));
    // The compact flag lets the search pass through docs, which is never expanded here, but guide
    // is the end of that chain and must itself be expanded before its files are found.
    EXPECT_FALSE(rules::findNode(tree, intro, true)) << "guide holds a file: no chain into it";
    docs->child("guide")->setExpanded(true);
    EXPECT_TRUE(rules::findNode(tree, intro, true)) << "docs holds one folder: searched with compact folders";
}

TEST(FileOutlineRulesTest, DropsNeverGoIntoTheItemsOwnPlaceOrSubtree)
{
    struct Row {
        const char *target;
        const char *source;
        bool allowed;
    };
    // A bare prefix comparison would refuse "/w/srcs" for "/w/src", so the subtree check has to
    // respect the path separator. Moving up to a grandparent is allowed, while the direct parent
    // is refused because nothing would change.
    const std::vector<Row> rows{
        {"/w/src", "/w/src/a.c", false},      // already there
        {"/w/src", "/w/src", false},          // onto itself
        {"/w/src/deep", "/w/src", false},     // into its own subtree
        {"/w/srcs", "/w/src", true},          // a sibling sharing the prefix
        {"/w/lib", "/w/src/a.c", true},
        {"/w", "/w/src/a.c", true},
        {"/w", "/w/a.c", false},
    };
    for (const Row &row : rows) EXPECT_EQ(rules::dropAllowed(row.target, row.source), row.allowed) << row.target << " ← " << row.source;
}

TEST(FileOutlineRulesTest, TruncationRowsCountWithGrouping)
{
    EXPECT_EQ(rules::truncationText(12345), "+ 12,345 more\u2026");
    EXPECT_EQ(rules::truncationText(7), "+ 7 more\u2026");
    EXPECT_EQ(rules::truncationToolTip(), "This folder has more than 10,000 items; the rest aren\u2019t shown.");
}

} // namespace
} // namespace tamb
