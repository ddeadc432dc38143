/*
 * Builds the navigator's outline as a forest of value nodes and answers questions about it. build
 * puts the sections together from ref data already gathered, with makeBranchNode turning branch
 * trees into rows recursively and makeRemoteNodes adding the remotes that have no branches yet.
 * Ids are paths from the section down, such as "branches/main", and the fold set is keyed by them,
 * so changing how an id is put together loses stored folds. The walks return pointers into the
 * forest they are given, which must stay alive and unmoved while those are used.
 */
#include "repository/RepositoryNode.h"

#include "foundation/Utf8.h"
#include "workspace-tools/RecentLists.h"

#include <algorithm>

namespace tamb {

namespace {

constexpr std::string_view kEmDash = " \u2014 ";

// Case-insensitive containment, as the branch tree filters.
bool nameContains(const std::string &name, const std::string &filter)
{
    if (filter.empty()) return true;
    GitBranches::Branch probe;
    probe.name = name;
    // The name is dressed up as a branch so that tags are matched by the very rule the branch
    // trees use.
    return !filterBranches({probe}, filter).empty();
}

void collectExpandable(const std::vector<RepositoryNode> &nodes, std::vector<const RepositoryNode *> &out)
{
    for (const RepositoryNode &node : nodes) {
        if (node.isExpandable()) out.push_back(&node);
        collectExpandable(node.children, out);
    }
}

bool findPath(const std::vector<RepositoryNode> &nodes, const RepositoryScope &scope, std::vector<const RepositoryNode *> &path)
{
    for (const RepositoryNode &node : nodes) {
        // The path serves as a stack: a node is pushed before its children are tried and popped
        // when neither it nor they match, so on success it holds exactly the ancestors and the
        // match.
        path.push_back(&node);
        if (node.scope && *node.scope == scope) return true;
        if (findPath(node.children, scope, path)) return true;
        path.pop_back();
    }
    return false;
}

void collectSignature(const std::vector<RepositoryNode> &nodes, std::vector<std::string> &out)
{
    for (const RepositoryNode &node : nodes) {
        // This reads the node's own branch, not isMerged(), so folders give "false" here; a merge
        // below them shows in the leaf's own line.
        const bool merged = node.branch && node.branch->isMerged;
        out.push_back(node.id + "|" + node.trailing.value_or("") + "|" + (node.isCurrent ? "true" : "false") + "|"
                      + (merged ? "true" : "false"));
        collectSignature(node.children, out);
    }
}

} // namespace

bool RepositoryNode::isMerged() const
{
    // The first answer is kept for good and is copied along with the node, so children and branch
    // must be complete before the first call.
    if (m_mergedMemo) return *m_mergedMemo;
    bool merged = false;
    // A folder counts as merged only when all its children do, so a single unmerged leaf deep
    // below makes each ancestor unmerged. The test for children matters because all_of over an
    // empty list would be true.
    if (!children.empty()) merged = std::all_of(children.begin(), children.end(), [](const RepositoryNode &child) { return child.isMerged(); });
    else merged = branch && branch->isMerged;
    m_mergedMemo = merged;
    return merged;
}

std::string_view RepositoryNode::symbolName() const
{
    switch (kind) {
    case Kind::Section:
    case Kind::Group: return {};
    case Kind::Remote: return "cloud";
    case Kind::WorkingCopy: return "tray.full";
    case Kind::Branch:
    case Kind::RemoteBranch: return "arrow.trianglehead.branch";
    case Kind::Tag: return "tag";
    case Kind::Detached: return "point.topleft.down.to.point.bottomright.curvepath";
    }
    return {};
}

std::string RepositoryNode::helpText() const
{
    if (isOutdatedBucket) return "Branches with no commits in the last 6 months";
    // A leaf's name is its label within the tree, while the scope carries the branch's own name;
    // for the detached head the scope leaves out the words "detached at".
    std::string text = scope && scope->kind == RepositoryScope::Kind::Ref ? scope->name : name;
    if (tooltip) return text + std::string(kEmDash) + *tooltip;
    if (branch && branch->isMerged)
        return text + std::string(kEmDash) + (branch->mergedInto ? "merged into " + *branch->mergedInto : std::string("merged"));
    return text;
}

bool RepositoryNode::isExpandable() const
{
    // A remote without children, such as one not fetched yet, has nothing to fold.
    return (kind == Kind::Section || kind == Kind::Group || kind == Kind::Remote) && !children.empty();
}

bool RepositoryNode::isOpenByDefault() const
{
    if (kind == Kind::Remote) return false;
    if (kind == Kind::Section) return id != "tags";
    return true;
}

std::ostream &operator<<(std::ostream &stream, const RepositoryNode &node)
{
    stream << node.id;
    if (node.trailing) stream << " [" << *node.trailing << "]";
    if (node.isCurrent) stream << " *";
    if (!node.children.empty()) {
        stream << " {";
        // Children print through this same operator, so nesting shows as "remotes {remotes/a,
        // remotes/b}".
        for (size_t i = 0; i < node.children.size(); ++i) stream << (i ? ", " : "") << node.children[i];
        stream << "}";
    }
    return stream;
}

namespace RepositoryNavigatorTree {

// A tree node with a branch becomes a leaf that can be selected; one without becomes a folder with
// no scope, whose children are built with the folder's path as their parent path.
RepositoryNode makeBranchNode(const GitBranchNode &treeNode, const std::string &parentPath, bool remote,
                              const std::optional<std::string> &currentBranch, bool compact)
{
    std::string path = parentPath + "/" + treeNode.name;
    if (treeNode.branch) {
        RepositoryNode leaf(remote ? RepositoryNode::Kind::RemoteBranch : RepositoryNode::Kind::Branch, path, treeNode.name,
                            RepositoryScope::ref(treeNode.branch->name));
        leaf.branch = treeNode.branch;
        // A remote-tracking branch is never marked current, even when its name equals the current
        // branch's.
        leaf.isCurrent = !remote && currentBranch && *currentBranch == treeNode.branch->name;
        leaf.trailing = GitBranches::trackingLabel(treeNode.branch->tracking);
        return leaf;
    }
    const GitBranchNode *last = &treeNode;
    std::string name = treeNode.name;
    // Compacting joins a chain of folders that each hold just one folder. With "a" holding only
    // "b", and "b" holding two branches, one row results with the name "a / b" and an id ending in
    // "a/b". The chain stops before a branch, which needs its own row, and before an outdated
    // group, which keeps its own label and tool tip.
    if (compact)
        while (last->children.size() == 1 && !last->children.front().hasBranch() && !last->children.front().isOutdatedGroup()) {
            last = &last->children.front();
            path += "/" + last->name;
            name += " / " + last->name;
        }
    // Only the top level of the remote tree has the bare parent path "remotes"; folders further
    // down have a longer one and become plain groups.
    const bool isRemote = remote && parentPath == "remotes";
    RepositoryNode folder(isRemote ? RepositoryNode::Kind::Remote : RepositoryNode::Kind::Group, path, name);
    // The uncompacted name is kept apart, because the row's name may have become "origin / topic"
    // by now and would no longer match the remote's.
    if (isRemote) folder.remoteName = treeNode.name;
    folder.isOutdatedBucket = last->isOutdatedGroup();
    folder.children.reserve(last->children.size());
    for (const GitBranchNode &child : last->children)
        folder.children.push_back(makeBranchNode(child, path, remote, currentBranch, compact));
    return folder;
}

std::vector<RepositoryNode> makeRemoteNodes(const std::vector<GitBranchNode> &remoteTree,
                                            const std::vector<GitRefs::Remote> &remotes, const std::string &filter,
                                            bool compact)
{
    std::vector<RepositoryNode> nodes;
    nodes.reserve(remoteTree.size() + remotes.size());
    std::set<std::string> fetched;
    for (const GitBranchNode &treeNode : remoteTree) {
        nodes.push_back(makeBranchNode(treeNode, "remotes", true, std::nullopt, compact));
        if (nodes.back().remoteName) fetched.insert(*nodes.back().remoteName);
    }
    // Under a filter, a remote can be absent from the tree merely because none of its branches
    // match, so absence says nothing about fetching.
    if (!filter.empty()) return nodes;
    for (const GitRefs::Remote &remote : remotes) {
        if (fetched.count(remote.name)) continue;
        // The id has the form makeBranchNode gives a remote's uncompacted row, so the row keeps
        // its identity once branches arrive. It has no scope, hence cannot be found by
        // findScopePath.
        RepositoryNode node(RepositoryNode::Kind::Remote, "remotes/" + remote.name, remote.name);
        node.remoteName = remote.name;
        node.isUnfetchedRemote = true;
        node.tooltip = readableRemoteAddress(remote.url);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The order of the pushes is the order of the rows: working copy, detached head, branches, tags,
// remotes. The working copy is there in any case; a section without children is left out.
std::vector<RepositoryNode> build(const Inputs &inputs)
{
    std::vector<RepositoryNode> forest;
    RepositoryNode workingCopy(RepositoryNode::Kind::WorkingCopy, "working-copy", "Working Copy", RepositoryScope::workingCopy());
    // No number is shown both before the first scan and for a count of zero.
    if (inputs.changeCount && *inputs.changeCount > 0) workingCopy.trailing = std::to_string(*inputs.changeCount);
    forest.push_back(std::move(workingCopy));
    if (inputs.detachedAt) {
        RepositoryNode detached(RepositoryNode::Kind::Detached, "detached", "detached at " + *inputs.detachedAt,
                                RepositoryScope::ref(*inputs.detachedAt));
        detached.isCurrent = true;
        forest.push_back(std::move(detached));
    }
    if (!inputs.localTree.empty()) {
        RepositoryNode section(RepositoryNode::Kind::Section, "branches", "Branches");
        section.children.reserve(inputs.localTree.size());
        for (const GitBranchNode &treeNode : inputs.localTree)
            section.children.push_back(makeBranchNode(treeNode, "branches", false, inputs.currentBranch, inputs.compact));
        forest.push_back(std::move(section));
    }
    RepositoryNode tags(RepositoryNode::Kind::Section, "tags", "Tags");
    for (const GitRefs::Tag &tag : inputs.tags) {
        // The branch trees arrive already filtered, but the tags come whole and are filtered here.
        if (!nameContains(tag.name, inputs.filter)) continue;
        RepositoryNode node(RepositoryNode::Kind::Tag, "tags/" + tag.name, tag.name, RepositoryScope::ref(tag.name));
        node.tag = tag;
        node.trailing = RecentLists::relativeAgeText(tag.date.unixTime(), inputs.now);
        tags.children.push_back(std::move(node));
    }
    if (!tags.children.empty()) forest.push_back(std::move(tags));
    std::vector<RepositoryNode> remotes = makeRemoteNodes(inputs.remoteTree, inputs.remotes, inputs.filter, inputs.compact);
    if (!remotes.empty()) {
        RepositoryNode section(RepositoryNode::Kind::Section, "remotes", "Remotes");
        section.children = std::move(remotes);
        forest.push_back(std::move(section));
    }
    return forest;
}

std::vector<const RepositoryNode *> findScopePath(const std::vector<RepositoryNode> &forest, const RepositoryScope &scope)
{
    std::vector<const RepositoryNode *> path;
    if (!findPath(forest, scope, path)) path.clear();
    return path;
}

std::vector<const RepositoryNode *> expandableNodes(const std::vector<RepositoryNode> &forest)
{
    std::vector<const RepositoryNode *> nodes;
    collectExpandable(forest, nodes);
    return nodes;
}

// The names are those of the top level alone, where each node stands for a remote; RepositoryState
// compares them with the configured remotes to find those without branches.
std::set<std::string> remoteTreeNames(const std::vector<GitBranchNode> &remoteTree)
{
    std::set<std::string> names;
    for (const GitBranchNode &node : remoteTree) names.insert(node.name);
    return names;
}

std::vector<std::string> signature(const std::vector<RepositoryNode> &forest)
{
    std::vector<std::string> lines;
    collectSignature(forest, lines);
    return lines;
}

std::string readableRemoteAddress(std::string_view url)
{
    std::string text(url);
    // The scheme must go before colons are replaced, or its own colon would become a slash. A text
    // "u@h:a/b.git" passes through "h:a/b.git" and "h/a/b.git" to "h/a/b". A colon before a port
    // turns into a slash as well.
    for (const std::string_view scheme : {"https://", "http://", "ssh://", "git://"})
        if (text.starts_with(scheme)) text.erase(0, scheme.size());
    if (const size_t at = text.find('@'); at != std::string::npos) text.erase(0, at + 1);
    std::replace(text.begin(), text.end(), ':', '/');
    if (text.ends_with(".git")) text.resize(text.size() - 4);
    return text;
}

bool foldDiffersFromDefault(const RepositoryNode &node, bool open) { return open != node.isOpenByDefault(); }

bool isOpen(const RepositoryNode &node, const std::set<std::string> &toggled)
{
    // The set holds departures from the default, not open rows: "tags" in it means the Tags
    // section is open, while "branches" in it means that section is closed.
    return toggled.count(node.id) ? !node.isOpenByDefault() : node.isOpenByDefault();
}

} // namespace RepositoryNavigatorTree

} // namespace tamb
