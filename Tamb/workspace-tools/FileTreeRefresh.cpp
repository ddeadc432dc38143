/*
 * Brings an already loaded file tree back in step with the disk, either in one pass or in slices
 * spread over turns of a queue. foldersToReload starts from changed paths and
 * loadedFoldersToReload from the whole tree; both return weak handles to the folders on screen and
 * set needsReload on loaded folders that are hidden. reloadInSlices takes such handles and reloads
 * them under a time budget. expandTreeTo loads a folder marked this way when a path leads through
 * it.
 */
#include "workspace-tools/FileTreeRefresh.h"

#include <map>
#include <string_view>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"

#include "workspace-tools/FileNode.h"

namespace tamb {

bool refreshLoadedTree(FileNode &root)
{
    bool changed = false;
    if (root.isDirectory && root.didLoad && root.loadChildren()) changed = true;
    if (!root.children) return changed;
    // The visits may reload folders, so the loop walks a copy of the list, taken after the root's
    // own reload so that it holds the new children.
    const auto snapshot = *root.children;
    for (const auto &child : snapshot)
        if (child->isDirectory)
            child->forEachExpandedDirectory(child->listingShownWithRow(), [&](FileNode &node, bool onExpandedPath) {
                FileNode::refreshVisit(node, onExpandedPath, changed);
            });
    return changed;
}

namespace {

// One state serves all slices of a reload. Each queued closure shares ownership of it, while the
// folders are held weakly so that waiting slices do not keep removed nodes alive.
struct SliceState {
    std::weak_ptr<FileNode> root;
    std::vector<std::weak_ptr<FileNode>> folders;
    size_t next = 0;
    bool changed = false;
    std::chrono::milliseconds budget;
    std::function<void(const std::vector<std::string> &)> sliceChanged;
    std::function<void(bool)> done;
};

// The queue is captured by reference for the next turn, so it must outlive the slices still
// waiting in it.
void runSlice(const std::shared_ptr<SliceState> &state, DispatchQueue &queue)
{
    auto root = state->root.lock();
    // A dead root ends the chain here, without a call to `done`.
    if (!root) return;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> changedFolders;
    bool first = true;
    // With a 20 ms budget and folders taking 8 ms each, the checks before the second and third
    // folder see 8 and 16 ms and go on; the one before the fourth sees 24 and stops.
    while (state->next < state->folders.size()) {
        // At least one folder a slice, however long it takes.
        if (!first && std::chrono::steady_clock::now() - started >= state->budget) break;
        first = false;
        auto node = state->folders[state->next++].lock();
        if (!node || node->root() != root) continue; // gone, or another folder opened since
        if (node->loadChildren()) changedFolders.push_back(node->url);
    }
    if (!changedFolders.empty()) {
        state->changed = true;
        if (state->sliceChanged) state->sliceChanged(changedFolders);
    }
    if (state->next < state->folders.size()) {
        // Queuing the rest instead of looping lets other work on the queue run in between.
        queue.async([state, &queue] { runSlice(state, queue); });
        return;
    }
    // An empty folder list comes straight here, and `done` gets false.
    if (state->done) state->done(state->changed);
}

} // namespace

std::vector<std::weak_ptr<FileNode>> foldersToReload(FileNode &root, const std::set<std::string> &directories,
                                                     const std::function<std::string(const std::string &)> &canonical)
{
    // Every loaded folder by path, and whether its row is on screen.
    std::map<std::string, std::pair<FileNode *, bool>> loaded;
    // The root counts as on screen and is entered even when it has not loaded, so the climb below
    // can end on it.
    loaded[root.url] = {&root, true};
    if (root.children)
        for (const auto &child : *root.children)
            if (child->isDirectory)
                child->forEachExpandedDirectory(child->listingShownWithRow(), [&](FileNode &node, bool visible) {
                    loaded[node.url] = {&node, visible};
                });
    std::vector<std::weak_ptr<FileNode>> reload;
    std::set<FileNode *> reloading;
    // A root of "/" already ends in the slash; a second one would match no path.
    const std::string below = root.url == "/" ? root.url : root.url + "/";
    for (const auto &directory : directories) {
        auto found = loaded.find(directory);
        // A name below the root as it is needs no real path: the tree knows
        // it or one of its folders. Only other names (the root reached
        // through a link) are resolved, each at the cost of a look at the disk.
        if (found == loaded.end() && canonical && !directory.starts_with(below)) found = loaded.find(canonical(directory));
        // With "/w" and "/w/a" loaded, "/w/a/b/c" climbs through "/w/a/b" to "/w/a". The climb
        // stops once the name is no longer than the root's.
        for (std::string ancestor = directory; found == loaded.end() && ancestor.size() > root.url.size();) {
            ancestor = parentFolder(ancestor);
            found = loaded.find(ancestor);
        }
        if (found == loaded.end()) continue;
        auto [node, visible] = found->second;
        if (!visible) node->needsReload = true;
        else if (reloading.insert(node).second) reload.push_back(node->weak_from_this());
    }
    return reload;
}

std::vector<std::weak_ptr<FileNode>> loadedFoldersToReload(FileNode &root)
{
    std::vector<std::weak_ptr<FileNode>> folders;
    // The root goes first, so runSlice, which works in this order, lists it before the folders
    // below it.
    if (root.isDirectory && root.didLoad) folders.push_back(root.weak_from_this());
    if (root.children)
        for (const auto &child : *root.children)
            if (child->isDirectory)
                child->forEachExpandedDirectory(child->listingShownWithRow(), [&](FileNode &node, bool visible) {
                    if (visible) folders.push_back(node.weak_from_this());
                    else node.needsReload = true;
                });
    return folders;
}

void reloadInSlices(std::weak_ptr<FileNode> root, std::vector<std::weak_ptr<FileNode>> folders, DispatchQueue &queue,
                    std::function<void(const std::vector<std::string> &)> sliceChanged, std::function<void(bool)> done,
                    std::chrono::milliseconds budget)
{
    auto state = std::make_shared<SliceState>();
    state->root = std::move(root);
    state->folders = std::move(folders);
    state->budget = budget;
    state->sliceChanged = std::move(sliceChanged);
    state->done = std::move(done);
    // The first slice runs inside this call, so both callbacks may fire before it returns.
    runSlice(state, queue);
}

std::shared_ptr<FileNode> expandTreeTo(const std::shared_ptr<FileNode> &root, const std::string &path)
{
    if (!root) return nullptr;
    const std::string &rootPath = root->url;
    // For the root "/w", "/w/a" passes, "/work" fails the slash test and "/w/" is too short.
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
        // Doubled and trailing slashes give empty names, so "a//b/" walks like "a/b".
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

} // namespace tamb
