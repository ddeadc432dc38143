#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/GitBranches.h"
#include "git/pane/GitBranchNode.h"
#include "repository/RepositoryScope.h"

namespace tamb {

// One row of the repository navigator's outline: a section, a folder of
// branches, a remote, the working copy, a branch, a remote-tracking
// branch, a tag or the detached head. Nodes are rebuilt, never edited
// (only the merged memo fills in lazily); two nodes are the same row when
// their ids are equal, whatever else changed.
struct RepositoryNode {
    enum class Kind { Section, Group, Remote, WorkingCopy, Branch, RemoteBranch, Tag, Detached };

    Kind kind = Kind::Section;
    std::string id;
    std::string name;
    std::optional<RepositoryScope> scope;
    bool isCurrent = false;
    std::optional<std::string> trailing;
    std::optional<GitBranches::Branch> branch;
    std::optional<GitRefs::Tag> tag;
    std::optional<std::string> remoteName;
    bool isOutdatedBucket = false;
    bool isUnfetchedRemote = false;
    std::optional<std::string> tooltip;
    std::vector<RepositoryNode> children;

    RepositoryNode() = default;
    RepositoryNode(Kind kind, std::string id, std::string name, std::optional<RepositoryScope> scope = std::nullopt)
        : kind(kind), id(std::move(id)), name(std::move(name)), scope(std::move(scope))
    {
    }

    friend bool operator==(const RepositoryNode &a, const RepositoryNode &b) { return a.id == b.id; }

    // Every child merged, or for a leaf its branch merged. Memoised.
    bool isMerged() const;
    // The icon's symbol name; empty for sections and groups.
    std::string_view symbolName() const;
    // The row's tool tip.
    std::string helpText() const;
    // A section, group or remote with children: a row that folds.
    bool isExpandable() const;
    // The fold's default: sections open except Tags, groups open, remotes
    // closed.
    bool isOpenByDefault() const;

    static constexpr std::string_view kNamingID = "\x01new";

private:
    mutable std::optional<bool> m_mergedMemo;
};

std::ostream &operator<<(std::ostream &stream, const RepositoryNode &node);

// The navigator's forest and the walks the outline needs. Pure functions
// of their arguments; main thread in practice.
namespace RepositoryNavigatorTree {

struct Inputs {
    std::vector<GitBranchNode> localTree;  // the pane's branch tree for the filter
    std::vector<GitBranchNode> remoteTree;
    std::optional<std::string> currentBranch;
    std::optional<std::string> detachedAt;
    // The working copy's change count, once the pane has scanned.
    std::optional<size_t> changeCount;
    std::vector<GitRefs::Tag> tags;
    std::vector<GitRefs::Remote> remotes;
    std::string filter;
    bool compact = true;
    double now = 0; // Unix seconds, for the tags' ages
};

std::vector<RepositoryNode> build(const Inputs &inputs);
RepositoryNode makeBranchNode(const GitBranchNode &treeNode, const std::string &parentPath, bool remote,
                              const std::optional<std::string> &currentBranch, bool compact);
std::vector<RepositoryNode> makeRemoteNodes(const std::vector<GitBranchNode> &remoteTree,
                                            const std::vector<GitRefs::Remote> &remotes, const std::string &filter,
                                            bool compact);
// Ancestors first, the first node (depth first) whose scope equals `scope`
// last; empty when none.
std::vector<const RepositoryNode *> findScopePath(const std::vector<RepositoryNode> &forest, const RepositoryScope &scope);
// Sections, groups and remotes with children, in pre-order.
std::vector<const RepositoryNode *> expandableNodes(const std::vector<RepositoryNode> &forest);
std::set<std::string> remoteTreeNames(const std::vector<GitBranchNode> &remoteTree);
// One line per node in pre-order: id, trailing text, current and merged
// flags. A rebuild with an equal signature shows nothing new.
std::vector<std::string> signature(const std::vector<RepositoryNode> &forest);
// A remote's address made readable: schemes and user dropped, ":" as "/",
// no ".git".
std::string readableRemoteAddress(std::string_view url);
// Whether a fold toggled to `open` belongs in the set of folds that differ
// from their default.
bool foldDiffersFromDefault(const RepositoryNode &node, bool open);
// Whether the node is open under the set of toggled folds.
bool isOpen(const RepositoryNode &node, const std::set<std::string> &toggled);

} // namespace RepositoryNavigatorTree

} // namespace tamb
