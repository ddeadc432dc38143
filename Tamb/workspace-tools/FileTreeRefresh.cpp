#include "workspace-tools/FileTreeRefresh.h"

#include <string_view>
#include <vector>

#include "foundation/Dispatch.h"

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

namespace {

// Refreshes one folder the watcher named, when the tree has it loaded.
void refreshNamedFolder(FileNode &root, const std::string &directory, bool &changed)
{
    const std::string &rootPath = root.url;
    {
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
        if (!node || !node->didLoad) return;
        FileNode::refreshVisit(*node, onExpandedPath, changed);
    }
}

struct SliceState {
    std::weak_ptr<FileNode> root;
    std::vector<std::string> folders; // in order: parents before their contents
    size_t next = 0;
    bool changed = false;
    std::chrono::milliseconds budget;
    std::function<void(bool)> done;
};

void runSlice(const std::shared_ptr<SliceState> &state, DispatchQueue &queue)
{
    auto root = state->root.lock();
    if (!root) return;
    const auto started = std::chrono::steady_clock::now();
    while (state->next < state->folders.size()) {
        refreshNamedFolder(*root, state->folders[state->next++], state->changed);
        if (std::chrono::steady_clock::now() - started >= state->budget) break;
    }
    if (state->next < state->folders.size()) {
        queue.async([state, &queue] { runSlice(state, queue); });
        return;
    }
    if (state->done) state->done(state->changed);
}

} // namespace

std::shared_ptr<FileNode> expandTreeTo(const std::shared_ptr<FileNode> &root, const std::string &path)
{
    if (!root) return nullptr;
    const std::string &rootPath = root->url;
    const bool below = rootPath == "/" ? path.size() > 1 && path[0] == '/'
                                       : path.size() > rootPath.size() + 1 && path.starts_with(rootPath) &&
                                             path[rootPath.size()] == '/';
    if (!below) return nullptr;
    const auto needsLoad = [](const FileNode &node) { return node.isDirectory && (!node.didLoad || node.needsReload); };
    if (needsLoad(*root)) root->loadChildren();
    std::shared_ptr<FileNode> node = root;
    size_t at = rootPath == "/" ? 1 : rootPath.size() + 1;
    while (at < path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty()) continue;
        if (!node->children) return nullptr;
        auto next = node->child(name);
        if (!next) return nullptr;
        if (next->isDirectory) {
            next->setExpanded(true);
            if (needsLoad(*next)) next->loadChildren();
        }
        node = std::move(next);
    }
    return node;
}

bool refreshChangedFolders(FileNode &root, const std::set<std::string> &directories, bool needsFullRescan)
{
    if (needsFullRescan) return refreshLoadedTree(root);
    bool changed = false;
    for (const auto &directory : directories) refreshNamedFolder(root, directory, changed);
    return changed;
}

void refreshInSlices(std::weak_ptr<FileNode> root, std::set<std::string> directories, bool needsFullRescan,
                     DispatchQueue &queue, std::function<void(bool changed)> done, std::chrono::milliseconds budget)
{
    auto state = std::make_shared<SliceState>();
    state->root = root;
    state->budget = budget;
    state->done = std::move(done);
    if (needsFullRescan) {
        if (auto tree = root.lock())
            tree->forEachExpandedDirectory(true, [&](FileNode &node, bool) { directories.insert(node.url); });
    }
    // A set orders a folder before everything below it, so a parent's
    // reload comes before its children are looked up.
    state->folders.assign(directories.begin(), directories.end());
    runSlice(state, queue);
}

} // namespace tamb
