/*
 * Checks how flat lists of branches become a forest of trees: nesting at slashes, sibling order,
 * the outdated group, the split by remote and the name filter. Most tests go through forestOf,
 * which pins the clock to kNow, and compare the text that shape makes of a tree. Ids and full
 * branch names don't show in that text, so they are checked on the nodes themselves.
 */
#include "git/pane/GitBranchNode.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

constexpr double kNow = 1'800'000'000; // Unix seconds
constexpr double kDay = 86'400;

// The age counts back from kNow. The default of one day stays far below the 182-day limit, so a
// branch becomes outdated only where a test passes an age.
GitBranches::Branch branch(const std::string &name, double age = kDay)
{
    GitBranches::Branch made;
    made.name = name;
    made.lastCommit = Date::fromUnix(kNow - age);
    return made;
}

std::vector<GitBranches::Branch> branches(std::initializer_list<std::string> names)
{
    std::vector<GitBranches::Branch> made;
    for (const std::string &name : names) made.push_back(branch(name));
    return made;
}

// The tree as text: "name" for a leaf, "name{...}" for a folder or group.
std::string shape(const std::vector<GitBranchNode> &nodes)
{
    std::string text;
    for (const GitBranchNode &node : nodes) {
        if (!text.empty()) text += ' ';
        text += node.name;
        // An outdated group prints like a folder, so its name is what tells them apart. A leaf
        // with an empty name prints nothing, which is why the branch "a/" reads "a{}".
        if (!node.hasBranch()) text += "{" + shape(node.children) + "}";
    }
    return text;
}

GitBranchNode::Forest forestOf(const std::vector<GitBranches::Branch> &local,
                               const std::vector<GitBranches::Branch> &remote = {}, const std::string &filter = "")
{
    return GitBranchNode::forest(local, remote, filter, [] { return kNow; });
}

TEST(GitBranchNode, SiblingOrderAndFolders)
{
    struct Row {
        const char *label;
        std::vector<GitBranches::Branch> local;
        std::string expected;
    };
    // Digit runs compare as numbers, so release/1.9 stands before release/1.10. The lead of main
    // and master belongs to leaves at any level; in main/x the name is a folder's, and it precedes
    // aaa because folders come before leaves.
    const Row rows[] = {
        {"empty", {}, ""},
        {"main and master first, folders, then leaves by natural name",
         branches({"zeta", "feature/b", "main", "Alpha", "feature/a", "release/1.10", "release/1.9", "master"}),
         "main master feature{a b} release{1.9 1.10} Alpha zeta"},
        {"main first inside a folder", branches({"feature/main", "feature/alpha"}), "feature{main alpha}"},
        {"a folder named main is a folder", branches({"main/x", "aaa"}), "main{x} aaa"},
        {"a trailing slash leaves an empty leaf", branches({"a/"}), "a{}"},
    };
    for (const Row &row : rows) EXPECT_EQ(shape(forestOf(row.local).local), row.expected) << row.label;
}

TEST(GitBranchNode, IdsAndNamesOfNestedNodes)
{
    const auto tree = GitBranchNode::buildTree(branches({"a/b/c"}));
    ASSERT_EQ(tree.size(), 1u);
    // An id is the path from the root down to the node, while a name is its last segment.
    EXPECT_EQ(tree[0].id, "a");
    ASSERT_EQ(tree[0].children.size(), 1u);
    const GitBranchNode &folder = tree[0].children[0];
    EXPECT_EQ(folder.id, "a/b");
    EXPECT_EQ(folder.name, "b");
    ASSERT_EQ(folder.children.size(), 1u);
    const GitBranchNode &leaf = folder.children[0];
    EXPECT_EQ(leaf.id, "a/b/c");
    EXPECT_EQ(leaf.name, "c");
    EXPECT_EQ(leaf.branch->name, "a/b/c");
    EXPECT_FALSE(folder.isOutdatedGroup());
    EXPECT_FALSE(leaf.isOutdatedGroup());
}

TEST(GitBranchNode, OutdatedBranchesGoToTheirGroupAfter182Days)
{
    const double limit = GitBranchNode::kOutdatedAfter;
    struct Row {
        const char *label;
        std::vector<GitBranches::Branch> local;
        std::string expected;
    };
    // The limit is strict: an age equal to it stays, one second more moves the branch. The group
    // is flat and keeps full names, so feature/old is a single leaf there, and main loses its
    // lead: alpha, feature2, feature10, main.
    const Row rows[] = {
        {"exactly 182 days stays", {branch("edge", limit)}, "edge"},
        {"one second more moves", {branch("edge", limit + 1)}, "Outdated{edge}"},
        {"main is not exempt", {branch("main", 183 * kDay), branch("new")}, "new Outdated{main}"},
        {"a folder keeps what is recent",
         {branch("feature/old", 200 * kDay), branch("feature/new")},
         "feature{new} Outdated{feature/old}"},
        {"a folder left empty goes", {branch("feature/old", 200 * kDay), branch("x")}, "x Outdated{feature/old}"},
        {"the group sorts by name only",
         {branch("main", 200 * kDay), branch("alpha", 200 * kDay), branch("feature10", 200 * kDay),
          branch("feature2", 200 * kDay)},
         "Outdated{alpha feature2 feature10 main}"},
    };
    for (const Row &row : rows) EXPECT_EQ(shape(forestOf(row.local).local), row.expected) << row.label;

    const auto local = forestOf({branch("feature/old", 200 * kDay)}).local;
    ASSERT_EQ(local.size(), 1u);
    // Git allows no control characters in branch names, so this id can't clash with a real branch
    // called outdated. The escape ends after 01 because "o" is no hex digit.
    EXPECT_EQ(local[0].id, "\x01outdated");
    EXPECT_TRUE(local[0].isOutdatedGroup());
    EXPECT_EQ(local[0].children[0].id, "feature/old");
    EXPECT_EQ(local[0].children[0].name, "feature/old");
}

TEST(GitBranchNode, RemotesKeepTheirOwnOutdatedGroup)
{
    const auto forest = forestOf({}, {branch("origin/main"), branch("origin/feature/x", 300 * kDay),
                                      branch("upstream/gone", 300 * kDay)});
    // The remote's name becomes the top node and is cut from the names below it, also inside the
    // group; ids and branch names keep it.
    EXPECT_EQ(shape(forest.remote), "origin{main Outdated{feature/x}} upstream{Outdated{gone}}");
    const GitBranchNode &group = forest.remote[0].children[1];
    // The remote's prefix keeps the group ids of two remotes apart.
    EXPECT_EQ(group.id, "origin/\x01outdated");
    EXPECT_TRUE(group.isOutdatedGroup());
    EXPECT_EQ(group.children[0].id, "origin/feature/x");
    EXPECT_EQ(group.children[0].branch->name, "origin/feature/x");
}

TEST(GitBranchNode, FiltersByContainedNameWithoutCase)
{
    const auto remote = std::vector{branch("origin/main"), branch("origin/dev"), branch("fork/main")};
    // The filter runs on the full name including the remote, so "ORIG" keeps origin/main and
    // origin/dev though neither last segment contains it.
    const auto filtered = forestOf(branches({"main", "Feature/Login"}), remote, "ORIG");
    EXPECT_EQ(shape(filtered.local), "");
    EXPECT_EQ(shape(filtered.remote), "origin{main dev}");
    EXPECT_EQ(shape(forestOf(branches({"main", "Feature/Login"}), remote, "log").local), "Feature{Login}");
    const auto none = forestOf(branches({"main"}), remote, "nothing-matches");
    // A remote without a match disappears instead of staying as an empty node.
    EXPECT_TRUE(none.local.empty() && none.remote.empty());
}

} // namespace
} // namespace tamb
