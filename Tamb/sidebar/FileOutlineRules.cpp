/*
 * Decides how a file tree's rows merge, find their nodes, take clicks and accept drops. A run of
 * folders that each hold just one folder can share a row: compactTail walks down to the deepest
 * one, reading folders as it goes, while compactChain walks back up from there over what is
 * already loaded, and segmentNames takes its names from that chain. Paths are compared as plain
 * strings.
 */
#include "sidebar/FileOutlineRules.h"

#include <deque>

#include "workspace-tools/FileNode.h"

namespace tamb::FileOutlineRules {

namespace {

// "/a" gives "/", and a path with no slash gives an empty string.
std::string parentPath(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string grouped(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t index = 0; index < digits.size(); ++index) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with six
        // left and one with three, giving "1,234,567".
        if (index > 0 && (digits.size() - index) % 3 == 0) out += ',';
        out += digits[index];
    }
    return value < 0 ? "-" + out : out;
}

// An unread folder counts as 0, the same as an empty one, so compactTail loads before it counts.
size_t loadedCount(const FileNode &node) { return node.children ? node.children->size() : 0; }

} // namespace

bool inToggleZone(int level, double x)
{
    return x >= levelX(level, glyphColumnStart - toggleSlack) && x <= levelX(level, glyphColumnEnd + toggleSlack);
}

bool inNameZone(int level, double x, double nameWidth)
{
    return x >= levelX(level, textStart) && x <= levelX(level, textStart) + nameWidth + 2;
}

std::shared_ptr<FileNode> compactTail(const std::shared_ptr<FileNode> &node, bool compactFolders)
{
    if (!compactFolders || !node || !node->isDirectory) return node;
    std::shared_ptr<FileNode> current = node;
    for (int step = 0; step < maxCompactSteps; ++step) {
        if (!current->isCompactable()) break;
        if (!current->didLoad) current->loadChildren();
        if (loadedCount(*current) != 1 || !(*current->children)[0]->isDirectory) break;
        current = (*current->children)[0];
    }
    return current;
}

std::vector<std::shared_ptr<FileNode>> compactChain(const std::shared_ptr<FileNode> &node, bool compactFolders)
{
    if (!node) return {};
    std::deque<std::shared_ptr<FileNode>> chain{node};
    if (compactFolders && node->isDirectory) {
        while (chain.size() < size_t(maxCompactSteps)) {
            std::shared_ptr<FileNode> parent = chain.front()->parent.lock();
            // A node without a living parent is the root, which never joins a chain.
            if (!parent || parent->parent.expired() || loadedCount(*parent) != 1) break;
            chain.push_front(parent);
        }
    }
    return {chain.begin(), chain.end()};
}

std::vector<std::string> segmentNames(const std::shared_ptr<FileNode> &node, bool compactFolders)
{
    const auto chain = compactChain(node, compactFolders);
    if (chain.size() < 2) return {};
    std::vector<std::string> names;
    for (const auto &folder : chain) names.push_back(folder->displayName());
    return names;
}

std::shared_ptr<FileNode> findNode(const std::shared_ptr<FileNode> &root, const std::string &url, bool compactFolders)
{
    if (!root) return nullptr;
    if (root->url == url) return root;
    if (!root->children) return nullptr;
    for (const auto &child : *root->children) {
        if (child->url == url) return child;
        if (!child->isDirectory) continue;
        // A collapsed folder is still searched when its only child is a folder, since the merged
        // row may stand for that deeper one.
        const bool compactOnly = compactFolders && loadedCount(*child) == 1 && (*child->children)[0]->isDirectory;
        if (!child->isExpanded() && !compactOnly) continue;
        // The added slash keeps "/a/b" from matching "/a/bc".
        if (!url.starts_with(child->url + "/")) continue;
        if (auto found = findNode(child, url, compactFolders)) return found;
    }
    return nullptr;
}

bool dropAllowed(const std::string &target, const std::string &source)
{
    // Dropping an item into the folder it is already in would move nothing.
    if (target == parentPath(source)) return false;
    if (target == source) return false;
    return !target.starts_with(source + "/");
}

std::string truncationText(int count) { return "+ " + grouped(count) + " more\u2026"; }

std::string truncationToolTip()
{
    return "This folder has more than " + grouped(long(FileNode::kListingCap)) + " items; the rest aren\u2019t shown.";
}

} // namespace tamb::FileOutlineRules
