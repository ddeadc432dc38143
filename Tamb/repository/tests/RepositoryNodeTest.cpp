// The navigator's forest: sections, folded folders, remotes fetched and
// not, the detached head, tags and their ages, the filter, help texts,
// the scope path, the fold defaults and the signature that spares reloads.

#include "repository/RepositoryNode.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tamb {
namespace {

using Kind = RepositoryNode::Kind;
namespace Tree = RepositoryNavigatorTree;

// A fixed clock for branches, tags and the build, so that ages and the outdated group come out the
// same on every run.
constexpr double kNow = 1'800'000'000;

// Takes an age in seconds, unlike tag() below, which takes an absolute time. The default of one
// hour keeps a branch out of the outdated group.
GitBranches::Branch branch(const std::string &name, double age = 3600)
{
    GitBranches::Branch made;
    made.name = name;
    made.lastCommit = Date::fromUnix(kNow - age);
    return made;
}

GitRefs::Tag tag(const std::string &name, double unixDate)
{
    GitRefs::Tag made;
    made.name = name;
    made.date = Date::fromUnix(unixDate);
    return made;
}

// Runs the branches through the same grouping step that feeds the tree, with the clock held at
// kNow. The filter is needed twice: the grouping narrows the branches with it, and the build
// applies it to tags and unfetched remotes. Fields not set here keep their defaults, and the tests
// fill in those they need.
Tree::Inputs inputsFor(const std::vector<GitBranches::Branch> &local, const std::vector<GitBranches::Branch> &remote,
                       const std::string &filter = "")
{
    GitBranchNode::Forest forest = GitBranchNode::forest(local, remote, filter, [] { return kNow; });
    Tree::Inputs inputs;
    inputs.localTree = forest.local;
    inputs.remoteTree = forest.remote;
    inputs.filter = filter;
    inputs.now = kNow;
    return inputs;
}

// Joins the top-level nodes with semicolons; the node's own stream operator writes the rest. In
// the expected texts an id may be followed by * for the current row, [..] for the trailing text
// and {..} for the children.
std::string dump(const std::vector<RepositoryNode> &forest)
{
    std::ostringstream text;
    for (size_t i = 0; i < forest.size(); ++i) text << (i ? "; " : "") << forest[i];
    return text.str();
}

// Searches depth first, a node before its children, and returns null when no id matches. The
// result points into the given forest, so it is valid only while that forest lives unchanged.
const RepositoryNode *byID(const std::vector<RepositoryNode> &forest, const std::string &id)
{
    for (const RepositoryNode &node : forest) {
        if (node.id == id) return &node;
        if (const RepositoryNode *found = byID(node.children, id)) return found;
    }
    return nullptr;
}

// Each row builds one forest and compares its whole text, so a lost, added or reordered node fails
// the row, not just a wrong field.
TEST(RepositoryNavigatorTree, ForestsByInputs)
{
    const struct {
        const char *label;
        Tree::Inputs inputs;
        std::string forest;
    } rows[] = {
        {"nothing at all", inputsFor({}, {}), "working-copy"},
        {"detached", [] { auto in = inputsFor({}, {}); in.detachedAt = "abc1234"; return in; }(), "working-copy; detached *"},
        {"three changes",
         [] { auto in = inputsFor({}, {}); in.changeCount = 3; return in; }(), "working-copy [3]"},
        {"scanned, nothing changed",
         [] { auto in = inputsFor({}, {}); in.changeCount = 0; return in; }(), "working-copy"},
        {"compact folders",
         [] {
             // a and b each hold a single folder, so they fold into a/b/c. f holds a single branch
             // and stays a folder: a folder folds with a folder, never with a leaf.
             auto in = inputsFor({branch("main"), branch("a/b/c/x"), branch("a/b/c/y"), branch("f/only")}, {});
             in.currentBranch = "main";
             return in;
         }(),
         "working-copy; branches {branches/main *, branches/a/b/c {branches/a/b/c/x, branches/a/b/c/y}, branches/f {branches/f/only}}"},
        {"without compaction",
         [] {
             // The same kind of path with folding off gives one node for each part: a, then a/b,
             // then the branch.
             auto in = inputsFor({branch("a/b/x")}, {});
             in.compact = false;
             return in;
         }(),
         "working-copy; branches {branches/a {branches/a/b {branches/a/b/x}}}"},
        {"outdated stays its own group",
         inputsFor({branch("old/ui", 200 * 86400.0)}, {}),
         "working-copy; branches {branches/Outdated {branches/Outdated/old/ui}}"},
        {"a remote folded with its only folder",
         inputsFor({}, {branch("origin/feature/x"), branch("origin/feature/y")}),
         "working-copy; remotes {remotes/origin/feature {remotes/origin/feature/x, remotes/origin/feature/y}}"},
        {"unfetched remote after the fetched ones",
         [] {
             // origin is both configured and present in the fetched branches, yet gets one node.
             // backup has no fetched branch, so it is added as a childless row after it.
             auto in = inputsFor({}, {branch("origin/main")});
             in.remotes = {{"origin", "https://h/o/r.git"}, {"backup", "git@host:team/tools.git"}};
             return in;
         }(),
         "working-copy; remotes {remotes/origin {remotes/origin/main}, remotes/backup}"},
        {"a filter hides unfetched remotes and unmatched tags",
         [] {
             // The capitals show that matching ignores case: MAI keeps main and origin/main. dev,
             // backup and v1 don't contain it and go, and with v1 the whole tags section.
             auto in = inputsFor({branch("main"), branch("dev")}, {branch("origin/main")}, "MAI");
             in.remotes = {{"origin", "u"}, {"backup", "v"}};
             in.tags = {tag("v1", kNow - 30)};
             return in;
         }(),
         "working-copy; branches {branches/main}; remotes {remotes/origin {remotes/origin/main}}"},
        {"a filter matching nothing leaves the working copy and the detached head",
         [] {
             // The branches and tags sections vanish once they are empty, while the first row and
             // the detached head aren't subject to the filter.
             auto in = inputsFor({branch("main")}, {}, "zzz");
             in.detachedAt = "abc1234";
             in.tags = {tag("v1", kNow)};
             return in;
         }(),
         "working-copy; detached *"},
        {"tags with their ages",
         [] {
             auto in = inputsFor({}, {});
             // 30 seconds is still "now", 86410 seconds is one full day, and a date ahead of the
             // clock counts as "now" rather than as a negative age. The leading dash in -x is kept
             // as part of the name.
             in.tags = {tag("new", kNow - 30), tag("-x", kNow - 86400 - 10),
                        tag("future", kNow + 500)};
             return in;
         }(),
         "working-copy; tags {tags/new [now], tags/-x [1 day], tags/future [now]}"},
    };
    for (const auto &row : rows) EXPECT_EQ(dump(Tree::build(row.inputs)), row.forest) << row.label;
}

TEST(RepositoryNavigatorTree, NodesCarryTheirKindsScopesAndTexts)
{
    GitBranches::Branch merged = branch("topic");
    merged.isMerged = true;
    merged.mergedInto = "main";
    GitBranches::Branch tracked = branch("main");
    // The first number is shown with the up arrow and the second with the down arrow, as the
    // trailing text below confirms.
    tracked.tracking = GitBranches::Tracking{2, 1};
    auto inputs = inputsFor({tracked, merged}, {branch("origin/main")});
    inputs.remotes = {{"origin", "u"}, {"backup", "ssh://git@host:22/team/tools.git"}};
    inputs.currentBranch = "main";
    inputs.detachedAt = std::nullopt;
    const std::vector<RepositoryNode> forest = Tree::build(inputs);

    const RepositoryNode *main = byID(forest, "branches/main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->kind, Kind::Branch);
    EXPECT_EQ(main->scope, RepositoryScope::ref("main"));
    EXPECT_TRUE(main->isCurrent);
    EXPECT_EQ(main->trailing, "\u21912 \u21931");
    EXPECT_EQ(main->symbolName(), "arrow.trianglehead.branch");
    const RepositoryNode *topic = byID(forest, "branches/topic");
    ASSERT_TRUE(topic);
    EXPECT_TRUE(topic->isMerged());
    EXPECT_EQ(topic->helpText(), "topic \u2014 merged into main");
    // The merged mark belongs to the branch and doesn't spread to the section that holds it.
    EXPECT_FALSE(byID(forest, "branches")->isMerged());
    const RepositoryNode *origin = byID(forest, "remotes/origin");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->kind, Kind::Remote);
    EXPECT_EQ(origin->remoteName, "origin");
    EXPECT_EQ(origin->symbolName(), "cloud");
    EXPECT_EQ(byID(forest, "remotes/origin/main")->kind, Kind::RemoteBranch);
    // The current branch is the local main; a remote branch of the same short name must not be
    // marked too.
    EXPECT_FALSE(byID(forest, "remotes/origin/main")->isCurrent);
    const RepositoryNode *backup = byID(forest, "remotes/backup");
    ASSERT_TRUE(backup);
    EXPECT_TRUE(backup->isUnfetchedRemote);
    EXPECT_EQ(backup->helpText(), "backup \u2014 host/22/team/tools");
    // The user part and the .git ending are dropped, and the colon becomes a slash, so this short
    // form reads like the https one below.
    EXPECT_EQ(Tree::readableRemoteAddress("git@github.com:team/tools.git"), "github.com/team/tools");
    EXPECT_EQ(Tree::readableRemoteAddress("https://example.com/a/b"), "example.com/a/b");

    // Made by hand, since every branch in these inputs is an hour old and no outdated group
    // arises. Git forbids control characters in ref names, so no folder made from a branch name
    // can share this id.
    GitBranchNode bucket;
    bucket.id = "\x01outdated";
    bucket.name = "Outdated";
    EXPECT_EQ(Tree::makeBranchNode(bucket, "branches", false, std::nullopt, true).helpText(),
              "Branches with no commits in the last 6 months");
    // Only remotes with fetched branches are in the remote tree, so backup is missing although it
    // is configured.
    EXPECT_EQ(Tree::remoteTreeNames(inputs.remoteTree), (std::set<std::string>{"origin"}));

    // Two builds from the same inputs are the same rows.
    const std::vector<RepositoryNode> again = Tree::build(inputs);
    EXPECT_EQ(again, forest);
    EXPECT_EQ(Tree::signature(again), Tree::signature(forest));
}

TEST(RepositoryNavigatorTree, ScopePathsFoldsAndSignatures)
{
    auto inputs = inputsFor({branch("main"), branch("feature/login"), branch("feature/logout")}, {branch("origin/main")});
    inputs.tags = {tag("v1", kNow - 4000)};
    const std::vector<RepositoryNode> forest = Tree::build(inputs);
    std::vector<std::string> path;
    // The path runs from the section down to the matching node, both ends included, which is the
    // chain of folds that must be open to show the row.
    for (const RepositoryNode *node : Tree::findScopePath(forest, RepositoryScope::ref("feature/login"))) path.push_back(node->id);
    EXPECT_EQ(path, (std::vector<std::string>{"branches", "branches/feature", "branches/feature/login"}));
    EXPECT_TRUE(Tree::findScopePath(forest, RepositoryScope::ref("nothing")).empty());
    // The working copy is a top-level row, so its path is just itself.
    EXPECT_EQ(Tree::findScopePath(forest, RepositoryScope::workingCopy()).size(), 1u);

    std::vector<std::string> expandable;
    // Parents come before their children, and rows without children, such as the working copy, are
    // left out.
    for (const RepositoryNode *node : Tree::expandableNodes(forest)) expandable.push_back(node->id);
    EXPECT_EQ(expandable, (std::vector<std::string>{"branches", "branches/feature", "tags", "remotes", "remotes/origin"}));

    const struct {
        std::string id;
        bool openByDefault;
    } folds[] = {{"branches", true}, {"branches/feature", true}, {"tags", false}, {"remotes", true}, {"remotes/origin", false}};
    for (const auto &fold : folds) {
        const RepositoryNode *node = byID(forest, fold.id);
        ASSERT_TRUE(node) << fold.id;
        // The set holds the ids whose fold departs from the default, not the ids that are open.
        // tags is closed with an empty set and open with {tags}; branches is the reverse.
        EXPECT_EQ(Tree::isOpen(*node, {}), fold.openByDefault) << fold.id;
        EXPECT_EQ(Tree::isOpen(*node, {fold.id}), !fold.openByDefault) << fold.id;
        // The second argument is the wanted state. Opening tags differs from its default and
        // closing it doesn't, which tells whether its id belongs in the set.
        EXPECT_EQ(Tree::foldDiffersFromDefault(*node, true), !fold.openByDefault) << fold.id;
        EXPECT_EQ(Tree::foldDiffersFromDefault(*node, false), fold.openByDefault) << fold.id;
    }

    // The signature sees trailing texts and current marks, not names.
    Tree::Inputs counted = inputs;
    // The count becomes the working copy's trailing text, [2], and that alone must alter the
    // signature.
    counted.changeCount = 2;
    EXPECT_NE(Tree::signature(Tree::build(counted)), Tree::signature(forest));
    Tree::Inputs current = inputs;
    current.currentBranch = "main";
    EXPECT_NE(Tree::signature(Tree::build(current)), Tree::signature(forest));
    // Only the displayed name of the first row differs in this copy, so the signature must stay
    // equal.
    std::vector<RepositoryNode> renamed = forest;
    renamed[0].name = "Something Else";
    EXPECT_EQ(Tree::signature(renamed), Tree::signature(forest));
}

} // namespace
} // namespace tamb
