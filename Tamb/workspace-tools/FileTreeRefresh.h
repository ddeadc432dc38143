#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tamb {

class DispatchQueue;
class FileNode;

// Brings a loaded tree back in step with the disk: the root reloads, then
// every loaded folder below it is visited; folders on an expanded path
// reload at once, the others are marked to reload when next shown.
// Returns whether anything changed. Main thread only.
bool refreshLoadedTree(FileNode &root);

// The folders a watcher batch names, as the tree holds them: a named folder
// that the tree loaded, else its nearest loaded ancestor (a folder made or
// removed below it changes that one's listing). Those whose rows are on
// screen (on an expanded path) are returned to reload, each once, in the
// batch's order; the others are marked to reload when next shown. A folder
// outside the tree is passed over. `canonical`, when given, is asked for
// the real path of a name the tree does not know as it is. Main thread only.
std::vector<std::weak_ptr<FileNode>> foldersToReload(FileNode &root, const std::set<std::string> &directories,
                                                     const std::function<std::string(const std::string &)> &canonical = {});
// Every loaded folder of the tree: the root and those on screen returned to
// reload, the others marked to reload when next shown (a full rescan).
std::vector<std::weak_ptr<FileNode>> loadedFoldersToReload(FileNode &root);

// Walks from the root down to `path`, expanding (and loading, when not
// loaded or stale) every folder on the way, the target too when it is a
// folder; the target's node, or none when the path is not below the root
// or a component is not listed (folders expanded so far stay expanded).
std::shared_ptr<FileNode> expandTreeTo(const std::shared_ptr<FileNode> &root, const std::string &path);

// Reloads `folders` about `budget` at a time on `queue` (the main queue),
// the first slice at once and the rest on later turns, so a batch of many
// folders never holds the main thread for long. A folder that is gone, or
// no longer in `root`'s tree, is passed over. `sliceChanged` gets the
// folders whose listing changed in each slice (when any did); `done` runs
// once after the last slice, with whether any changed. Nothing runs once
// the tree is gone.
void reloadInSlices(std::weak_ptr<FileNode> root, std::vector<std::weak_ptr<FileNode>> folders, DispatchQueue &queue,
                    std::function<void(const std::vector<std::string> &changedFolders)> sliceChanged,
                    std::function<void(bool changed)> done,
                    std::chrono::milliseconds budget = std::chrono::milliseconds(20));

} // namespace tamb
