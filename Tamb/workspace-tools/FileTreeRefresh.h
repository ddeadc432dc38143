#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tamb {

class DispatchQueue;
class FileNode;

// Brings a loaded tree back in step with the disk: the root reloads, then
// every loaded folder below it is visited; folders on an expanded path
// reload at once, the others are marked to reload when next shown.
// Returns whether anything changed. Main thread only.
bool refreshLoadedTree(FileNode &root);

// The same for the folders a watcher batch names: only those that are
// loaded are touched (a folder the tree never loaded has nothing to update),
// so a batch costs in proportion to the folders it names, not to the tree.
// `needsFullRescan` refreshes the whole loaded tree.
bool refreshChangedFolders(FileNode &root, const std::set<std::string> &directories, bool needsFullRescan);

// Walks from the root down to `path`, expanding (and loading, when not
// loaded or stale) every folder on the way, the target too when it is a
// folder; the target's node, or none when the path is not below the root
// or a component is not listed (folders expanded so far stay expanded).
std::shared_ptr<FileNode> expandTreeTo(const std::shared_ptr<FileNode> &root, const std::string &path);

// Refreshes the folders of a batch in slices of at most about `budget` on
// `queue` (the main queue), posting the rest after each slice, so a batch
// of many folders never holds the main thread for long. A full rescan
// covers every loaded folder. `done` runs once, with whether anything
// changed, after the last slice; nothing runs once the tree is gone.
void refreshInSlices(std::weak_ptr<FileNode> root, std::set<std::string> directories, bool needsFullRescan,
                     DispatchQueue &queue, std::function<void(bool changed)> done,
                     std::chrono::milliseconds budget = std::chrono::milliseconds(20));

} // namespace tamb
