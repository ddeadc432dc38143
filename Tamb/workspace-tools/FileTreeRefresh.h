#pragma once

#include <set>
#include <string>

namespace tamb {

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

} // namespace tamb
