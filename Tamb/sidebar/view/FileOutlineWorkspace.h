#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "git/GitStatusKind.h"
#include "language/DependencyInstall.h"
#include "workspace-tools/view/FileRowWorkspace.h"

namespace tamb {

class FileNode;
class WorkspaceFileIndex;

// What the Files mode's outline needs of its window's model: the rows' own
// commands, the folder's shape, the row the model selects, renames and
// reveals it asks for, the rows' git and install states, and the opens,
// moves and copies the outline's clicks, keys and drops end in. The
// workspace model implements it; the outline depends on nothing more of
// it. Main thread only.
class FileOutlineWorkspace {
public:
    virtual ~FileOutlineWorkspace() = default;

    // The commands of a row's menu and of the tree's keys (cut, copy,
    // paste, rename, trash).
    virtual std::shared_ptr<FileRowWorkspace> outlineRows() = 0;

    // What changed, as the outline hears of it: the folder or how it shows
    // (compact folders, ignored files), the selected path, the path to
    // rename, a reveal or a focus asked for, the git status, the install
    // tasks and a request to show one's output.
    enum class OutlineChange { Root, Selection, Renaming, RevealTarget, FocusRequest, GitStatus, InstallTasks, InstallOutput };
    // Calls `handler` after each change the outline shows.
    virtual Connection watchOutline(std::function<void(OutlineChange)> handler) = 0;
    // Calls `handler` when the tree is to read folders again: these
    // folders, or (none) the whole tree keeping its expansion and scroll.
    virtual Connection watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler) = 0;
    // Calls `handler` after each step of a running install.
    virtual Connection watchInstallRuns(std::function<void()> handler) = 0;

    // The open folder's node; null without a folder.
    virtual const std::shared_ptr<FileNode> &root() const = 0;
    // The workspace folder's path; none without a folder.
    virtual const std::optional<std::string> &workspaceRoot() const = 0;
    // Whether a chain of single folders shows as one row.
    virtual bool compactsFolders() const = 0;
    // The workspace's list of files, which the filter searches.
    virtual WorkspaceFileIndex &workspaceFiles() const = 0;

    // The path the window has selected in the tree; setting it selects it
    // without opening it.
    virtual const std::optional<std::string> &outlineSelection() const = 0;
    virtual void selectInOutline(const std::string &url) = 0;

    // How a file opens from the tree: in its own tab or the active one,
    // and whether the keyboard goes to it once loaded and at once.
    struct OutlineOpen {
        bool newTab = false;
        bool focusAfterLoad = false;
        bool focusEditor = false;
    };
    virtual void openFromOutline(const std::string &url, OutlineOpen how) = 0;
    // Opens after a short wait, replaced by the next such open (a key held
    // down over the rows); a folder selected cancels the wait.
    virtual void openFromOutlineSoon(const std::string &url) = 0;
    virtual void cancelOpenFromOutline() = 0;
    // The change of a file against the index, in its own tab or the
    // active one.
    virtual void openChangeFromOutline(const std::string &url, bool newTab) = 0;
    // The keyboard to the active editor (retrying while it loads), or to
    // the active tab.
    virtual void focusEditorFromOutline() = 0;
    virtual void focusActiveTabFromOutline() = 0;

    // Whether the tree's own keys (cut, copy, paste, rename, trash) wait:
    // a name sheet or a question of the window is up.
    virtual bool holdsTreeKeys() const = 0;
    // Moves the item to the Trash at once; an item with unsaved edits or
    // uncommitted changes asks first, with its warning.
    virtual void trashWithoutAsking(const std::string &item) = 0;

    // The path to rename in place; none when no rename is asked for.
    virtual const std::optional<std::string> &renameTarget() const = 0;
    // The rename in place ended, with or without a new name.
    virtual void endTreeRename() = 0;
    virtual void renameTo(const std::string &item, const std::string &newName) = 0;

    // A path to scroll to and give the keyboard, once.
    virtual const std::optional<std::string> &treeRevealTarget() const = 0;
    virtual void clearTreeRevealTarget() = 0;
    // Counts the requests for the keyboard in the tree.
    virtual int treeFocusRequest() const = 0;

    // The folder expansion changed by the user (saved in the workspace).
    virtual void folderExpansionChanged() = 0;
    // A drop: moves an item into a folder, or copies items into it (a
    // taken name gets a number; a failure shows in the window's warning).
    virtual void moveInto(const std::string &item, const std::string &folder) = 0;
    virtual void copyInto(const std::vector<std::string> &items, const std::string &folder) = 0;

    virtual std::optional<GitStatusKind> gitStatusOf(const std::string &url) const = 0;

    // A manifest's install: its state, every running or failed one, and
    // whether a task of it exists.
    virtual std::optional<DependencyInstall::RunState> installStateOf(const std::string &manifest) const = 0;
    virtual std::map<std::string, DependencyInstall::RunState> installStates() const = 0;
    virtual bool hasInstallTask(const std::string &manifest) const = 0;
    // A manifest whose install output is to show beside its row, once.
    virtual const std::optional<std::string> &installOutputRequest() const = 0;
    virtual void clearInstallOutputRequest() = 0;
};

} // namespace tamb
