#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace tamb {

class FileNode;

// The workspace's file operations on the file system: create, rename,
// move, copy, duplicate, paste and move to the Trash. Synchronous; the
// workspace model calls them on the main thread and then re-points its
// tabs, moves its selection and refreshes the tree.
//
// Rules every operation keeps:
//   - nothing is ever overwritten: renames and moves use
//     RENAME_NOREPLACE (or an explicit check where the file system lacks
//     it), new files and copies are created exclusively;
//   - a move to another file system copies, then removes the original;
//     a failed copy removes only what it created, never an item that was
//     at the destination before;
//   - a symbolic link is renamed, moved, copied and trashed as the link,
//     never as what it points to;
//   - a folder is never copied or moved into its own subtree;
//   - paths are bytes: a name that is not valid UTF-8 works like any other.
// Every change is recorded with FileSystemWatcher::noteOwnChange first, so
// the watcher does not report it back.
//
// A failure is an Error whose message is the warning to show:
// "Couldn’t " + action + ": " + the reason. Success gives the item's new
// path, or nothing when there was nothing to do (an empty or unchanged
// name, a move onto itself or into its own folder).
namespace FileOperations {

using Outcome = Result<std::optional<std::string>>;

// A move that happened: where the item is now. `warning` tells of a move
// to another file system whose copy is complete but whose original (or
// part of it) could not be removed: the item is at `path` all the same,
// and what is open follows it there.
struct Moved {
    std::string path;
    std::optional<std::string> warning;
    friend bool operator==(const Moved &, const Moved &) = default;
};
// Nothing when there was nothing to do.
using MoveOutcome = Result<std::optional<Moved>>;

// `path` with its folder's symbolic links resolved but not the last
// component, so a link stays the link.
std::string canonicalItemPath(const std::string &path);

Outcome createFile(const std::string &name, const std::string &folder);
Outcome createFolder(const std::string &name, const std::string &folder);
Outcome renameItem(const std::string &item, const std::string &newName);
// A path typed in the Move dialog: "~" is the home folder, a relative
// path is taken from `workspaceRoot` (the item's folder when none is open);
// an existing folder at the destination receives the item under its name;
// missing folders on the way are created.
MoveOutcome moveItemToPath(const std::string &item, const std::string &typedPath,
                           const std::optional<std::string> &workspaceRoot);
// A drop onto a folder row.
MoveOutcome moveItem(const std::string &item, const std::string &folder);
Outcome copyItem(const std::string &item, const std::string &destination, const std::string &action);
Outcome duplicateItem(const std::string &item);

struct PasteResult {
    // (from, to), for re-pointing tabs; a cut item whose original could not
    // be removed after its copy counts as moved, and sets the warning.
    std::vector<std::pair<std::string, std::string>> moved;
    std::vector<std::string> created;
    std::optional<std::string> warning; // the last failure's text
};
// Copies (or, for a cut, moves) `items` into the folder that `target` is
// or lies in. Cut items are skipped when the folder is the item, its
// current folder or inside it.
PasteResult paste(const std::vector<std::string> &items, bool isCut, const std::string &target);

// Moves an item to the user's Trash (the freedesktop.org layout): the home
// Trash under $XDG_DATA_HOME when the item is on the same file system,
// else the volume's ".Trash/<uid>" (when that folder is sticky and not a
// link) or ".Trash-<uid>". An info file records where it came from.
// Nothing is ever deleted outright: when no Trash can take it, the
// operation fails. Success gives the path inside the Trash.
Outcome trashItem(const std::string &item);
// The Trash folder for items on the volume whose top folder is `topFolder`
// (created when missing); an error when none can be used safely.
Result<std::string> volumeTrashFolder(const std::string &topFolder, unsigned uid);

// ---- Names and paths ----

// The folder that receives new or pasted items: `path` when it is a folder,
// else its parent.
std::string containingDirectory(const std::string &path);
// `name` in `folder` when free, else "base 2.ext", "base 3.ext"…
std::string uniqueDestination(const std::string &name, const std::string &folder);
// "notes.txt" → "notes copy.txt", "src" → "src copy".
std::string copyName(const std::string &name);
// Where `path` is after `from` moved to `to`; nothing when unaffected.
std::optional<std::string> remappedPath(const std::string &path, const std::string &from, const std::string &to);
// Whether `path` is a folder, following a symbolic link (a link to a
// folder receives items as the folder does).
bool isFolder(const std::string &path);
// The path shown for an item: "." for the root, the path below the root,
// else the last component.
std::string relativePath(const std::optional<std::string> &root, const std::string &path);
// The warning sentence for a trash prompt; nothing when nothing is lost.
std::optional<std::string> trashWarning(bool isDirectory, bool hasUnsavedEdits, bool hasGitChanges);

// ---- Selection after a removal ----

// The tree node whose children hold `path`, searched depth first from `node`.
std::shared_ptr<FileNode> parentNode(const std::string &path, const std::shared_ptr<FileNode> &node);
// The row that takes a removed row's place: the next sibling, else the row
// shown just above it, else its folder (none when that is the root).
std::optional<std::string> nextSelectionAfterRemoving(const std::string &path, const std::shared_ptr<FileNode> &root);

namespace detail {
// Removes the original of a move to another file system: 0 or an errno.
// Replaced by tests that need a removal to fail.
extern int (*removeMovedOriginal)(const std::string &path);
} // namespace detail

} // namespace FileOperations
} // namespace tamb
