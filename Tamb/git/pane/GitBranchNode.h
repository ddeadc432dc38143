#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "git/GitBranches.h"

namespace tamb {

// One node of the branch tree: a folder made of the segments of branch
// names split at "/", a branch (a leaf), or the "Outdated" group that
// gathers branches whose last commit is more than 182 days old. A pure
// function of the branch lists, a name filter and the current time; plain
// values, built on the main thread and readable anywhere.
struct GitBranchNode {
    // The full slash path: a folder's path, a branch's full name, or for an
    // Outdated group the parent's id, "/", U+0001 and "outdated" (U+0001 and
    // "outdated" alone at the top).
    std::string id;
    // The label: the last segment, the path below where the outdated split
    // began for a moved branch, or "Outdated".
    std::string name;
    std::optional<GitBranches::Branch> branch; // leaves only, named by the full branch name
    std::vector<GitBranchNode> children;

    friend bool operator==(const GitBranchNode &, const GitBranchNode &) = default;

    // A branch older than this (seconds) is outdated; exactly this old is not.
    static constexpr double kOutdatedAfter = 15'724'800;
    static constexpr std::string_view kOutdatedName = "Outdated";

    bool hasBranch() const { return branch.has_value(); }
    bool isOutdatedGroup() const;

    // The sorted level of `branches`, folders recursing.
    static std::vector<GitBranchNode> buildTree(const std::vector<GitBranches::Branch> &branches);
    // The sibling order: "main" and "master" leaves, then folders, then
    // other leaves; by name within a rank.
    static bool sortsBefore(const GitBranchNode &a, const GitBranchNode &b);
    // The subtree with `prefix` and "/" before every id and leaf branch name.
    static GitBranchNode prefixed(const GitBranchNode &node, const std::string &prefix);
    // The nodes kept in place; outdated leaves go to `outdated`, in
    // depth-first order, named by their path below `path`. Folders left
    // empty are dropped. `now`: Unix seconds.
    static std::vector<GitBranchNode> splitOutdated(const std::vector<GitBranchNode> &nodes, const std::string &path,
                                                    double now, std::vector<GitBranchNode> &outdated);
    // The kept nodes, followed by one Outdated group when any leaf was
    // outdated.
    static std::vector<GitBranchNode> appendingOutdatedGroup(const std::vector<GitBranchNode> &nodes,
                                                             const std::string &parentID, double now);
    static std::string outdatedGroupID(const std::string &parentID);

    // The local and remote trees of the branch lists for a filter: the
    // local top level ends with its Outdated group; each remote keeps its
    // own Outdated group after its other children.
    struct Forest {
        std::vector<GitBranchNode> local;
        std::vector<GitBranchNode> remote;
        friend bool operator==(const Forest &, const Forest &) = default;
    };
    static Forest forest(const std::vector<GitBranches::Branch> &branches,
                         const std::vector<GitBranches::Branch> &remoteBranches, const std::string &filter,
                         const std::function<double()> &now);
};

// Stable, ascending by name in the localized standard order.
void sortBranchNodesByName(std::vector<GitBranchNode> &nodes);
// The branches whose full name contains `filter` (letter case ignored), in
// order; all of them for an empty filter.
std::vector<GitBranches::Branch> filterBranches(const std::vector<GitBranches::Branch> &branches,
                                                const std::string &filter);

std::ostream &operator<<(std::ostream &stream, const GitBranchNode &node);

} // namespace tamb
