#include "workspace-tools/FileTreeRefresh.h"

#include <string_view>

#include "workspace-tools/FileNode.h"

namespace tamb {

bool refreshLoadedTree(FileNode &root)
{
    bool changed = false;
    if (root.isDirectory && root.didLoad && root.loadChildren()) changed = true;
    if (!root.children) return changed;
    const auto snapshot = *root.children;
    for (const auto &child : snapshot)
        if (child->isDirectory)
            child->forEachExpandedDirectory(child->isExpanded(), [&](FileNode &node, bool onExpandedPath) {
                FileNode::refreshVisit(node, onExpandedPath, changed);
            });
    return changed;
}

bool refreshChangedFolders(FileNode &root, const std::set<std::string> &directories, bool needsFullRescan)
{
    if (needsFullRescan) return refreshLoadedTree(root);
    bool changed = false;
    const std::string &rootPath = root.url;
    for (const auto &directory : directories) {
        FileNode *node = nullptr;
        bool onExpandedPath = true;
        if (directory == rootPath) {
            node = &root;
        } else if (directory.size() > rootPath.size() && directory.starts_with(rootPath) &&
                   (rootPath == "/" || directory[rootPath.size()] == '/')) {
            node = &root;
            size_t at = rootPath == "/" ? 1 : rootPath.size() + 1;
            while (node && at <= directory.size()) {
                const size_t slash = std::min(directory.find('/', at), directory.size());
                const std::string name = directory.substr(at, slash - at);
                at = slash + 1;
                if (name.empty()) continue;
                if (!node->didLoad || !node->children) {
                    node = nullptr;
                    break;
                }
                auto next = node->child(name);
                node = next && next->isDirectory ? next.get() : nullptr;
                if (node) onExpandedPath = onExpandedPath && node->isExpanded();
            }
        }
        if (!node || !node->didLoad) continue;
        FileNode::refreshVisit(*node, onExpandedPath, changed);
    }
    return changed;
}

} // namespace tamb
