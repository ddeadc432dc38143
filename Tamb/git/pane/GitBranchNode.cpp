/*
 * Turns flat lists of local and remote branches into sorted trees for display. Control starts in
 * forest, which filters each list, splits the names at "/" into nested folders, then moves old
 * leaves out of their folders into one trailing group. Each step takes values and returns new
 * ones, so there is no shared state. The group is appended after buildTree has sorted, and sorting
 * that level again with sortsBefore would rank it among the folders.
 */
#include "git/pane/GitBranchNode.h"

#include <algorithm>

#include "foundation/NaturalOrder.h"

namespace tamb {

namespace {

// Git forbids control characters in ref names, so U+0001 keeps this id from matching the path of a
// real branch or folder.
const std::string kOutdatedSuffix = std::string("\x01") + "outdated";

// The name is only the last segment, so a leaf "feature/main" also comes first inside "feature". A
// folder called "main" has no branch and ranks 1 like other folders.
int rankOf(const GitBranchNode &node)
{
    if (!node.hasBranch()) return 1;
    return node.name == "main" || node.name == "master" ? 0 : 2;
}

std::string childPath(const std::string &path, const std::string &name)
{
    return path.empty() ? name : path + "/" + name;
}

} // namespace

bool GitBranchNode::isOutdatedGroup() const
{
    return !hasBranch() && id.ends_with(kOutdatedSuffix);
}

std::string GitBranchNode::outdatedGroupID(const std::string &parentID)
{
    return parentID.empty() ? kOutdatedSuffix : parentID + "/" + kOutdatedSuffix;
}

bool GitBranchNode::sortsBefore(const GitBranchNode &a, const GitBranchNode &b)
{
    const int rankA = rankOf(a), rankB = rankOf(b);
    if (rankA != rankB) return rankA < rankB;
    return localizedStandardCompare(a.name, b.name) < 0;
}

// Only ids and branch names grow, since the label stays relative to the folder that shows the
// node.
GitBranchNode GitBranchNode::prefixed(const GitBranchNode &node, const std::string &prefix)
{
    GitBranchNode copy;
    copy.id = prefix + "/" + node.id;
    copy.name = node.name;
    if (node.branch) {
        copy.branch = node.branch;
        copy.branch->name = prefix + "/" + node.branch->name;
    }
    copy.children.reserve(node.children.size());
    for (const GitBranchNode &child : node.children) copy.children.push_back(prefixed(child, prefix));
    return copy;
}

std::vector<GitBranchNode> GitBranchNode::buildTree(const std::vector<GitBranches::Branch> &branches)
{
    std::vector<GitBranchNode> leaves;
    std::vector<std::string> folderOrder;
    std::vector<std::vector<GitBranches::Branch>> folderBranches;
    for (const GitBranches::Branch &branch : branches) {
        const size_t slash = branch.name.find('/');
        if (slash == std::string::npos) {
            leaves.push_back(GitBranchNode{branch.name, branch.name, branch, {}});
            continue;
        }
        const std::string folder = branch.name.substr(0, slash);
        auto found = std::find(folderOrder.begin(), folderOrder.end(), folder);
        // When the folder is new, this is the old size, which is the index the push_back calls
        // below fill. An index also survives the reallocation that would invalidate the iterator.
        size_t slot = size_t(found - folderOrder.begin());
        if (found == folderOrder.end()) {
            folderOrder.push_back(folder);
            folderBranches.emplace_back();
        }
        GitBranches::Branch below = branch;
        // Cutting off the first segment makes the recursive call split at the next slash, and
        // prefixed puts it back afterwards. For "a/b/c" the call sees "b/c" and returns folder "b"
        // holding leaf "b/c", which become "a/b" and "a/b/c" under folder "a".
        below.name = branch.name.substr(slash + 1);
        folderBranches[slot].push_back(std::move(below));
    }
    std::vector<GitBranchNode> level = std::move(leaves);
    for (size_t slot = 0; slot < folderOrder.size(); ++slot) {
        GitBranchNode folder{folderOrder[slot], folderOrder[slot], std::nullopt, {}};
        for (const GitBranchNode &child : buildTree(folderBranches[slot]))
            folder.children.push_back(prefixed(child, folderOrder[slot]));
        level.push_back(std::move(folder));
    }
    std::stable_sort(level.begin(), level.end(), sortsBefore);
    return level;
}

std::vector<GitBranchNode> GitBranchNode::splitOutdated(const std::vector<GitBranchNode> &nodes,
                                                        const std::string &path, double now,
                                                        std::vector<GitBranchNode> &outdated)
{
    std::vector<GitBranchNode> kept;
    for (const GitBranchNode &node : nodes) {
        if (!node.hasBranch()) {
            std::vector<GitBranchNode> children = splitOutdated(node.children, childPath(path, node.name), now, outdated);
            // A folder whose leaves all moved away would show as an empty row, so it is left out.
            if (children.empty()) continue;
            kept.push_back(GitBranchNode{node.id, node.name, std::nullopt, std::move(children)});
            continue;
        }
        // A commit time later than now gives a negative age, so that branch is kept.
        if (now - node.branch->lastCommit.unixTime() > kOutdatedAfter) {
            // The id stays the full path while the label becomes the path walked so far, because
            // the leaf loses its folders: "old" in "feature" is labelled "feature/old".
            outdated.push_back(GitBranchNode{node.id, childPath(path, node.name), node.branch, {}});
            continue;
        }
        kept.push_back(node);
    }
    return kept;
}

std::vector<GitBranchNode> GitBranchNode::appendingOutdatedGroup(const std::vector<GitBranchNode> &nodes,
                                                                 const std::string &parentID, double now)
{
    std::vector<GitBranchNode> outdated;
    std::vector<GitBranchNode> kept = splitOutdated(nodes, "", now, outdated);
    if (!outdated.empty()) {
        // Labels are paths here, so plain name order applies and "main" gets no special rank.
        sortBranchNodesByName(outdated);
        kept.push_back(GitBranchNode{outdatedGroupID(parentID), std::string(kOutdatedName), std::nullopt,
                                     std::move(outdated)});
    }
    return kept;
}

GitBranchNode::Forest GitBranchNode::forest(const std::vector<GitBranches::Branch> &branches,
                                            const std::vector<GitBranches::Branch> &remoteBranches,
                                            const std::string &filter, const std::function<double()> &now)
{
    Forest forest;
    const double localNow = now();
    forest.local = appendingOutdatedGroup(buildTree(filterBranches(branches, filter)), "", localNow);
    for (GitBranchNode &remote : buildTree(filterBranches(remoteBranches, filter))) {
        // A remote entry without a slash is a leaf at this level and keeps its branch. Only
        // children are split by age, so the top node stays even when its Outdated group is all
        // that is left inside.
        GitBranchNode node{remote.id, remote.name, remote.branch, {}};
        // A remote's group is named after the remote, and the names inside
        // it are relative to the remote.
        node.children = appendingOutdatedGroup(remote.children, remote.name, now());
        forest.remote.push_back(std::move(node));
    }
    return forest;
}

void sortBranchNodesByName(std::vector<GitBranchNode> &nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const GitBranchNode &a, const GitBranchNode &b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
}

std::vector<GitBranches::Branch> filterBranches(const std::vector<GitBranches::Branch> &branches,
                                                const std::string &filter)
{
    // Matching uses the full name, so text found in a folder or remote segment keeps every branch
    // below it.
    if (filter.empty()) return branches;
    std::vector<GitBranches::Branch> kept;
    for (const GitBranches::Branch &branch : branches)
        if (localizedCaseInsensitiveContains(branch.name, filter)) kept.push_back(branch);
    return kept;
}

std::ostream &operator<<(std::ostream &stream, const GitBranchNode &node)
{
    stream << (node.hasBranch() ? "leaf " : "folder ") << node.id << " \"" << node.name << "\"";
    if (!node.children.empty()) {
        stream << " {";
        for (size_t index = 0; index < node.children.size(); ++index)
            stream << (index ? ", " : "") << node.children[index];
        stream << "}";
    }
    return stream;
}

} // namespace tamb
