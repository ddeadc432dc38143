// The file tree's operations as the window sees them: each runs the file
// system change, reports a failure in the warning pill, makes tabs and the
// selection follow a moved item, and refreshes the tree. Moving items to
// the Trash, with its prompt and the selection that takes the removed
// row's place.

#include "workspace/AppModel.h"
#include "workspace/AppModelFileRows.h"

#include "editor/model/TabContent.h"
#include "foundation/PathComponents.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace-tools/FileTreeRefresh.h"

namespace tamb {

AppModelFileRows::AppModelFileRows(const AppModelCore &core, const AppModelHooks &hooks, AppModelWatcher &watcher,
                                   AppModelFileOpens &fileOpens, Signal<AppModelProperty> &changed, std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_watcher(watcher), m_fileOpens(fileOpens), m_changed(changed), m_window(std::move(window))
{
}

AppModelFileRows::~AppModelFileRows() = default;

// ---- Observed fields ----

void AppModelFileRows::setRenamingURL(std::optional<std::string> url)
{
    // An equal value returns before the notification, so observers hear of real changes only. The
    // field is stored before the notification, so a handler that reads it back finds the new
    // value.
    if (url == m_renamingURL) return;
    m_renamingURL = std::move(url);
    m_window->notify(AppModelProperty::RenamingURL);
}

void AppModelFileRows::setDialog(std::optional<TreeDialog> dialog)
{
    if (dialog == m_dialog) return;
    m_dialog = std::move(dialog);
    m_window->notify(AppModelProperty::Dialog);
}

Connection AppModelFileRows::watchDialog(std::function<void()> handler)
{
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        if (property == AppModelProperty::Dialog) handler();
    });
}

const std::shared_ptr<FileNode> &AppModelFileRows::root() const { return m_core.root; }

Connection AppModelFileRows::watchRoot(std::function<void()> handler)
{
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        if (property == AppModelProperty::Root) handler();
    });
}

// ---- The file rows' commands ----

void AppModelFileRows::openFromRow(const std::string &url, Open how)
{
    using OpenRequest = AppModelFileOpens::OpenRequest;
    // The braces fill OpenRequest by position: newTab, focusAfterLoad, focusEditor, pane. A field
    // added ahead of these would silently shift their meaning. newIfMissing stays false in all
    // three cases, so a row whose file has gone opens nothing instead of an empty document.
    switch (how) {
    case Open::InPlace: m_fileOpens.openFileThen(url, OpenRequest{false, false, true, nullptr}, std::nullopt, {}); break;
    case Open::NewTab: m_fileOpens.openFileThen(url, OpenRequest{true, true, true, nullptr}, std::nullopt, {}); break;
    case Open::Preview: m_fileOpens.openFileThen(url, OpenRequest{}, true, {}); break;
    }
}

void AppModelFileRows::installDependencies(const std::string &manifest) { m_window->installDependencies(manifest); }

void AppModelFileRows::saveActiveDocument() { m_window->saveActiveDocument(); }

void AppModelFileRows::copyText(const std::string &text)
{
    // A hook may be unset, and calling an empty std::function throws, so each hook is tested
    // first; without it the copy does nothing.
    if (m_hooks.writePasteboardText) m_hooks.writePasteboardText(text);
}

void AppModelFileRows::openTerminalIn(const std::string &directory)
{
    // The tab is added before the tabs are persisted, so the stored set includes it.
    m_window->addTerminalTab(m_window->activePane(), directory);
    m_window->persistTabs();
}

// ---- Create, move, rename ----

void AppModelFileRows::createFile(const std::string &name, const std::string &folder)
{
    // The path is worked out here because it is needed before the file exists: "a.txt" in "/w/src"
    // gives "/w/src/a.txt". The watcher is told of it ahead of the change on disk, and the same
    // path is opened below.
    const std::string path = joinedPath(AppModel::canonicalURL(folder), name);
    m_watcher.noteOwnFileChange(path);
    if (auto made = FileOperations::createFile(name, AppModel::canonicalURL(folder)); !made)
        m_window->setWarning(EditorWarning::make(made.error().message));
    m_window->refreshFileTree();
    // Also after a failure: asking for an existing name opens that file. It
    // is what the user types into next: the keyboard goes into it once it
    // shows, after the sheet that asked for its name has given the keyboard
    // back to the tree.
    AppModelFileOpens::OpenRequest request;
    // newIfMissing is left false, so when the creation failed and no file stands at the path, the
    // open below makes no tab for it.
    request.focusAfterLoad = true;
    m_fileOpens.openFileThen(path, request, std::nullopt, {});
    m_window->focusActiveTabSoon();
}

void AppModelFileRows::createFolder(const std::string &name, const std::string &folder)
{
    // Noted before the folder is made, as in createFile. A failure shows its warning and still
    // reaches the refresh.
    m_watcher.noteOwnFileChange(joinedPath(AppModel::canonicalURL(folder), name));
    if (auto made = FileOperations::createFolder(name, AppModel::canonicalURL(folder)); !made)
        m_window->setWarning(EditorWarning::make(made.error().message));
    m_window->refreshFileTree();
}

void AppModelFileRows::moveItemToPath(const std::string &itemPath, const std::string &path)
{
    const std::string item = AppModel::canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    // The result has three states: an error, success with nothing moved, and a move with its final
    // path and perhaps a warning. `path` is what the user typed, resolved against the workspace
    // root in this call, so the destination can be noted for the watcher only afterwards; the
    // source is noted before.
    auto moved = FileOperations::moveItemToPath(item, path, m_core.workspaceRoot);
    if (!moved) {
        m_window->setWarning(EditorWarning::make(moved.error().message));
        return;
    }
    if (!*moved) return;
    m_watcher.noteOwnFileChange((*moved)->path);
    // Also when the original could not be removed: the whole copy is the
    // item now, and what is open follows it.
    if ((*moved)->warning) m_window->setWarning(EditorWarning::make(*(*moved)->warning));
    // Open tabs take the new path before the tree is refreshed, so what the refresh sets off
    // already finds them under it.
    m_window->repointTabs(item, (*moved)->path);
    m_window->refreshFileTree();
}

void AppModelFileRows::moveItem(const std::string &itemPath, const std::string &folder)
{
    const std::string item = AppModel::canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    // Here the destination is known in advance, as the item keeps its name: "/w/a.txt" moved into
    // "/w/docs" becomes "/w/docs/a.txt".
    m_watcher.noteOwnFileChange(joinedPath(AppModel::canonicalURL(folder), lastPathComponent(item)));
    auto moved = FileOperations::moveItem(item, AppModel::canonicalURL(folder));
    if (!moved) {
        // Unlike in moveItemToPath, a failure does not return here: it falls through to the
        // refresh at the end.
        m_window->setWarning(EditorWarning::make(moved.error().message));
    } else if (!*moved) {
        return; // onto itself, into its own subtree or its own folder
    } else {
        if ((*moved)->warning) m_window->setWarning(EditorWarning::make(*(*moved)->warning));
        m_window->repointTabs(item, (*moved)->path);
    }
    m_window->refreshFileTree();
}

void AppModelFileRows::beginRename(const std::optional<std::string> &itemPath)
{
    if (!itemPath) return;
    const std::string item = AppModel::canonicalURL(*itemPath);
    // A sidebar mode without a file list has no row to hold the inline editor, so the item is
    // revealed first.
    if (!isFileList(m_window->sidebarMode())) m_window->revealInSidebar(item);
    // An inline editor open on another row ends first.
    if (m_renamingURL && *m_renamingURL != item && m_hooks.clearFirstResponder) m_hooks.clearFirstResponder();
    m_window->setSelectedURL(item);
    // Set last, once the row is selected and another row's editor has been told to end. Asking
    // again for the row already being renamed sends no second notification, because setRenamingURL
    // drops equal values.
    setRenamingURL(item);
}

void AppModelFileRows::renameItem(const std::string &itemPath, const std::string &newName)
{
    const std::string item = AppModel::canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    m_watcher.noteOwnFileChange(joinedPath(parentFolder(item), newName));
    // An error warns and refreshes, an empty result returns without a refresh, and a path is the
    // item's new place. The double dereference below unwraps the success and then the optional
    // inside it.
    auto renamed = FileOperations::renameItem(item, newName);
    if (!renamed) m_window->setWarning(EditorWarning::make(renamed.error().message));
    else if (!*renamed) return; // an empty or unchanged name
    else m_window->repointTabs(item, **renamed);
    m_window->refreshFileTree();
}

void AppModelFileRows::beginMove(const std::optional<std::string> &itemPath)
{
    if (!itemPath) return;
    const std::string item = AppModel::canonicalURL(*itemPath);
    // A workspace item is offered as "./" and its path below the root, one outside as its absolute
    // path. The dialog only proposes this text; nothing is moved here.
    setDialog(TreeDialog::move(item, m_window->isInWorkspace(item) ? "./" + workspaceRelativePath(item) : item));
}

// ---- Clipboard ----

void AppModelFileRows::copyToClipboard(const std::string &itemPath)
{
    putOnClipboard(itemPath, false);
}

void AppModelFileRows::cutToClipboard(const std::string &itemPath)
{
    putOnClipboard(itemPath, true);
}

void AppModelFileRows::putOnClipboard(const std::string &itemPath, bool cut)
{
    const std::string item = AppModel::canonicalURL(itemPath);
    // The clipboard holds one item at a time: a new copy or cut replaces the last one.
    FileClipboard next{{item}, cut};
    if (m_clipboard != next) {
        m_clipboard = std::move(next);
        m_window->notify(AppModelProperty::Clipboard);
    }
    // Written even when the window's own clipboard is unchanged, since another program may have
    // replaced the system pasteboard in between. The cut flag is not passed on, so it lives in
    // m_clipboard alone.
    if (m_hooks.writePasteboardFile) m_hooks.writePasteboardFile(item);
}

bool AppModelFileRows::canPaste() const
{
    if (m_clipboard) return true;
    // The window's own clipboard counts first; the system pasteboard is asked only when that is
    // empty, the same order that paste follows.
    return m_hooks.pasteboardFiles && !m_hooks.pasteboardFiles().empty();
}

void AppModelFileRows::paste(const std::string &target)
{
    std::vector<std::string> items;
    bool isCut = false;
    if (m_clipboard) {
        items = m_clipboard->urls;
        isCut = m_clipboard->isCut;
    } else {
        // Files from the system pasteboard are pasted as copies, because isCut keeps its false
        // value on this path.
        if (m_hooks.pasteboardFiles)
            for (const auto &file : m_hooks.pasteboardFiles()) items.push_back(AppModel::canonicalURL(file));
        if (items.empty()) return;
    }
    // This folder serves only the watcher notes below; FileOperations::paste gets the target
    // itself.
    const std::string folder = FileOperations::containingDirectory(AppModel::canonicalURL(target));
    for (const auto &item : items) {
        m_watcher.noteOwnFileChange(item);
        // The expected destination assumes that the item keeps its name. The paths really made are
        // noted after the paste, which covers a copy that ended up under another name.
        m_watcher.noteOwnFileChange(joinedPath(folder, lastPathComponent(item)));
    }
    auto result = FileOperations::paste(items, isCut, AppModel::canonicalURL(target));
    for (const auto &created : result.created) m_watcher.noteOwnFileChange(created);
    if (result.warning) m_window->setWarning(EditorWarning::make(*result.warning));
    // A warning does not stop the paste, so the items that did move still have their tabs
    // repointed.
    for (const auto &[from, to] : result.moved) m_window->repointTabs(from, to);
    // A cut is used up by one paste, even one that ended with a warning, while a copy stays for
    // further pastes.
    if (isCut && m_clipboard) {
        m_clipboard.reset();
        m_window->notify(AppModelProperty::Clipboard);
    }
    m_window->refreshFileTree();
}

void AppModelFileRows::duplicateItem(const std::string &itemPath)
{
    const std::string item = AppModel::canonicalURL(itemPath);
    // The name is predicted while it is still free. Asked after the copy, uniqueDestination would
    // find it taken and answer with a different one.
    m_watcher.noteOwnFileChange(FileOperations::uniqueDestination(FileOperations::copyName(lastPathComponent(item)), parentFolder(item)));
    if (auto copied = FileOperations::duplicateItem(item); !copied) m_window->setWarning(EditorWarning::make(copied.error().message));
    m_window->refreshFileTree();
}

void AppModelFileRows::copyPath(const std::string &item)
{
    if (m_hooks.writePasteboardText) m_hooks.writePasteboardText(AppModel::canonicalURL(item));
}

void AppModelFileRows::copyRelativePath(const std::string &item)
{
    if (m_hooks.writePasteboardText) m_hooks.writePasteboardText(workspaceRelativePath(item));
}

std::string AppModelFileRows::workspaceRelativePath(const std::string &url) const
{
    // Without a tree root an empty optional is passed, and relativePath decides what to return.
    return FileOperations::relativePath(m_core.root ? std::optional(m_core.root->url) : std::nullopt, AppModel::canonicalURL(url));
}

bool AppModelFileRows::isDirtyActiveDocument(const std::string &url) const
{
    auto pane = m_window->activeDocumentPane();
    // Only the active document pane is looked at: unsaved edits to the same file in another pane
    // give false. A pane with no opened file compares as unequal, because an empty optional never
    // equals a string.
    return pane && pane->openedURL() == AppModel::canonicalURL(url) && pane->isDirty();
}

void AppModelFileRows::requestTrash(const std::optional<std::string> &item)
{
    if (!item) return;
    // Nothing is removed here; the window is asked to put the question, with the path in canonical
    // form.
    m_window->askToTrash(AppModel::canonicalURL(*item));
}

// ---- The window's own ----

void AppModel::renameActiveFile()
{
    auto pane = activeDocumentPane();
    if (!m_panes.activeDocumentTab() || !pane || !pane->openedURL()) return;
    // A copy, so the path stays valid whatever revealing the file does to the pane.
    const std::string file = *pane->openedURL();
    revealInSidebar(file);
    m_fileRows.beginRename(file);
}

// ---- Keeping the window in step ----

void AppModel::refreshFileTree()
{
    // Only a directory root is re-read. The outline, git status and search steps below run without
    // one too.
    if (m_core.root && m_core.root->isDirectory) refreshLoadedTree(*m_core.root);
    m_watcher.outlineReload.emit(std::nullopt);
    m_git.refreshGitFileStatus();
    if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch))
        search->markResultsStale();
}

void AppModel::repointTabs(const std::string &oldURL, const std::string &newURL)
{
    // Records whether an open tab or pane took a new path, which decides the title refresh at the
    // end. A moved selection alone does not count.
    bool changed = false;
    for (const auto &candidate : m_core.panes) {
        for (const auto &t : candidate->tabs()) {
            if (t->kind == TabKind::Diff) {
                // A diff tab, shown or not, names the file under its new
                // name, and a save of its buffer writes there. What it
                // loaded was loaded for that same file, so it is not stale.
                bool moved = false;
                for (std::optional<DiffSpec> *spec : {&t->diffSpec, &t->diffLoadedSpec})
                    if (*spec)
                        if (auto remapped = FileOperations::remappedPath((*spec)->url, oldURL, newURL)) {
                            (*spec)->url = *remapped;
                            moved = true;
                        }
                if (t->url)
                    if (auto remapped = FileOperations::remappedPath(*t->url, oldURL, newURL)) {
                        t->url = *remapped;
                        moved = true;
                    }
                changed = changed || moved;
                continue;
            }
            // The active tab is left to the step after this loop: its pane's openedURL is the live
            // record, and both are changed there together. A tab without a path has nothing to
            // follow.
            if (candidate->isActive(*t) || !t->url) continue;
            if (auto moved = FileOperations::remappedPath(*t->url, oldURL, newURL)) {
                t->url = *moved;
                changed = true;
            }
        }
        // Moving "/w/src" to "/w/lib" turns an opened "/w/src/a.cpp" into "/w/lib/a.cpp". An empty
        // result means that the move does not touch this path.
        if (candidate->openedURL())
            if (auto moved = FileOperations::remappedPath(*candidate->openedURL(), oldURL, newURL)) {
                candidate->setOpenedURL(*moved);
                // The active tab's own record follows its live document.
                if (auto active = candidate->activeTab(); active && active->url) active->url = *moved;
                // Recorded after setOpenedURL, since the pane is what gets passed and it must
                // already carry the new path.
                recordRecentFile(*candidate);
                changed = true;
            }
    }
    if (const std::optional<std::string> &selected = m_sidebar.selectedURL())
        if (auto moved = FileOperations::remappedPath(*selected, oldURL, newURL)) setSelectedURL(*moved);
    if (changed && hooks.refreshTitle) hooks.refreshTitle();
    m_persistence.persistTabs();
}

// ---- Moving items to the Trash ----

void AppModel::trashSelection() { m_fileRows.requestTrash(m_sidebar.selectedURL()); }

void AppModel::trashOrPrompt(const std::optional<std::string> &item)
{
    if (!item) return;
    // Edits still held by the editor are taken over first; otherwise the check for unsaved tabs in
    // trashWarning could miss the latest typing.
    m_documents.takeEditorEdits();
    if (trashWarning(*item)) m_fileRows.requestTrash(item);
    else trashItem(*item, true);
}

std::optional<std::string> AppModel::trashWarning(const std::string &itemPath) const
{
    const std::string item = canonicalURL(itemPath);
    const bool unsaved = m_persistence.unsavedTabsUnder(item);
    bool changed = false;
    // The added "/" keeps neighbours apart: with the root "/w/app", "/w/app2/x" does not count as
    // inside. An item outside the root, or any item when there is no root, is treated as having no
    // git changes.
    if (m_core.root && (item == m_core.root->url || item.starts_with(m_core.root->url + "/"))) {
        // The status map is keyed by the path below the root; a folder has
        // changes when a path below it has.
        const std::string relative = item == m_core.root->url ? std::string() : item.substr(m_core.root->url.size() + 1);
        const auto &status = m_git.gitFileStatus();
        if (relative.empty()) {
            // The root itself has no relative path, so any entry in the map means a change.
            changed = !status.empty();
        } else {
            changed = status.contains(relative);
            if (!changed) {
                // Keys are sorted, so one lookup is enough: the first key not less than "src/" is
                // a path below "src" if there is one. "src/a.cpp" matches; if the search lands on
                // "src2/a.cpp" instead, the prefix test rejects it.
                auto below = status.lower_bound(relative + "/");
                changed = below != status.end() && below->first.starts_with(relative + "/");
            }
        }
    }
    return FileOperations::trashWarning(FileOperations::isFolder(item), unsaved, changed);
}

void AppModel::trashItem(const std::string &itemPath, bool refresh, bool keepUnsavedTabs)
{
    const std::string item = canonicalURL(itemPath);
    const std::optional<std::string> &selected = m_sidebar.selectedURL();
    const bool selectionInside = selected && (*selected == item || selected->starts_with(item + "/"));
    // Chosen before the item goes, while the loaded tree still has its row and neighbours to
    // choose from. It stays empty when the selection lies elsewhere.
    const std::optional<std::string> next = selectionInside ? nextSelectionAfterRemoving(item) : std::nullopt;
    m_watcher.noteOwnFileChange(item);
    if (auto trashed = FileOperations::trashItem(item); !trashed) {
        setWarning(EditorWarning::make(trashed.error().message));
        // On failure the item is still there, so its tabs and the selection are left alone.
        return;
    }
    m_panes.closeTabsUnder(item, keepUnsavedTabs);
    // Uses the answer taken before the tabs were closed. An empty `next` clears the selection, so
    // it never stays on a removed path.
    if (selectionInside) setSelectedURL(next);
    // With `refresh` false the tree keeps showing the old row until the caller refreshes it, which
    // lets a caller removing several items refresh once at the end.
    if (refresh) refreshFileTree();
}

std::optional<std::string> AppModel::nextSelectionAfterRemoving(const std::string &item) const
{
    return FileOperations::nextSelectionAfterRemoving(item, m_core.root);
}

} // namespace tamb
