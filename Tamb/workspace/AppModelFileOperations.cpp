// The file tree's operations as the window sees them: each runs the file
// system change, reports a failure in the warning pill, makes tabs and the
// selection follow a moved item, and refreshes the tree. Moving items to
// the Trash, with its prompt and the selection that takes the removed
// row's place.

#include "workspace/AppModel.h"

#include "editor/model/TabContent.h"
#include "foundation/PathComponents.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace-tools/FileTreeRefresh.h"

namespace tamb {

namespace {

} // namespace

// ---- Observed fields ----

void AppModel::setRenamingURL(std::optional<std::string> url)
{
    if (url == m_treeEdits.renamingURL) return;
    m_treeEdits.renamingURL = std::move(url);
    notify(Property::RenamingURL);
}

void AppModel::setDialog(std::optional<TreeDialog> dialog)
{
    if (dialog == m_treeEdits.dialog) return;
    m_treeEdits.dialog = std::move(dialog);
    notify(Property::Dialog);
}

Connection AppModel::watchDialog(std::function<void()> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        if (property == Property::Dialog) handler();
    });
}

Connection AppModel::watchRoot(std::function<void()> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        if (property == Property::Root) handler();
    });
}

// ---- The file rows' commands ----

void AppModel::openFromRow(const std::string &url, Open how)
{
    switch (how) {
    case Open::InPlace: openFile(url, OpenRequest{false, false, true, nullptr}); break;
    case Open::NewTab: openFile(url, OpenRequest{true, true, true, nullptr}); break;
    case Open::Preview: openFile(url, OpenRequest{}, true); break;
    }
}

void AppModel::copyText(const std::string &text)
{
    if (hooks.writePasteboardText) hooks.writePasteboardText(text);
}

void AppModel::openTerminalIn(const std::string &directory)
{
    m_panes.addTerminalTab(activePane(), directory);
    m_persistence.persistTabs();
}

// ---- Create, move, rename ----

void AppModel::createFile(const std::string &name, const std::string &folder)
{
    const std::string path = joinedPath(canonicalURL(folder), name);
    m_watcher.noteOwnFileChange(path);
    if (auto made = FileOperations::createFile(name, canonicalURL(folder)); !made)
        setWarning(EditorWarning::make(made.error().message));
    refreshFileTree();
    // Also after a failure: asking for an existing name opens that file. It
    // is what the user types into next: the keyboard goes into it once it
    // shows, after the sheet that asked for its name has given the keyboard
    // back to the tree.
    OpenRequest request;
    request.focusAfterLoad = true;
    openFile(path, request);
    sidebar().focusActiveTabSoon();
}

void AppModel::createFolder(const std::string &name, const std::string &folder)
{
    m_watcher.noteOwnFileChange(joinedPath(canonicalURL(folder), name));
    if (auto made = FileOperations::createFolder(name, canonicalURL(folder)); !made)
        setWarning(EditorWarning::make(made.error().message));
    refreshFileTree();
}

void AppModel::moveItemToPath(const std::string &itemPath, const std::string &path)
{
    const std::string item = canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    auto moved = FileOperations::moveItemToPath(item, path, m_core.workspaceRoot);
    if (!moved) {
        setWarning(EditorWarning::make(moved.error().message));
        return;
    }
    if (!*moved) return;
    m_watcher.noteOwnFileChange((*moved)->path);
    // Also when the original could not be removed: the whole copy is the
    // item now, and what is open follows it.
    if ((*moved)->warning) setWarning(EditorWarning::make(*(*moved)->warning));
    repointTabs(item, (*moved)->path);
    refreshFileTree();
}

void AppModel::moveItem(const std::string &itemPath, const std::string &folder)
{
    const std::string item = canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    m_watcher.noteOwnFileChange(joinedPath(canonicalURL(folder), lastPathComponent(item)));
    auto moved = FileOperations::moveItem(item, canonicalURL(folder));
    if (!moved) {
        setWarning(EditorWarning::make(moved.error().message));
    } else if (!*moved) {
        return; // onto itself, into its own subtree or its own folder
    } else {
        if ((*moved)->warning) setWarning(EditorWarning::make(*(*moved)->warning));
        repointTabs(item, (*moved)->path);
    }
    refreshFileTree();
}

void AppModel::beginRename(const std::optional<std::string> &itemPath)
{
    if (!itemPath) return;
    const std::string item = canonicalURL(*itemPath);
    if (!isFileList(m_sidebarMode)) revealInSidebar(item);
    // An inline editor open on another row ends first.
    if (m_treeEdits.renamingURL && *m_treeEdits.renamingURL != item && hooks.clearFirstResponder) hooks.clearFirstResponder();
    setSelectedURL(item);
    setRenamingURL(item);
}

void AppModel::renameActiveFile()
{
    auto pane = activeDocumentPane();
    if (!m_panes.activeDocumentTab() || !pane || !pane->openedURL()) return;
    const std::string file = *pane->openedURL();
    revealInSidebar(file);
    beginRename(file);
}

void AppModel::renameItem(const std::string &itemPath, const std::string &newName)
{
    const std::string item = canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(item);
    m_watcher.noteOwnFileChange(joinedPath(parentFolder(item), newName));
    auto renamed = FileOperations::renameItem(item, newName);
    if (!renamed) setWarning(EditorWarning::make(renamed.error().message));
    else if (!*renamed) return; // an empty or unchanged name
    else repointTabs(item, **renamed);
    refreshFileTree();
}

void AppModel::beginMove(const std::optional<std::string> &itemPath)
{
    if (!itemPath) return;
    const std::string item = canonicalURL(*itemPath);
    setDialog(TreeDialog::move(item, isInWorkspace(item) ? "./" + workspaceRelativePath(item) : item));
}

// ---- Clipboard ----

void AppModel::copyToClipboard(const std::string &itemPath)
{
    putOnClipboard(itemPath, false);
}

void AppModel::cutToClipboard(const std::string &itemPath)
{
    putOnClipboard(itemPath, true);
}

void AppModel::putOnClipboard(const std::string &itemPath, bool cut)
{
    const std::string item = canonicalURL(itemPath);
    FileClipboard next{{item}, cut};
    if (m_treeEdits.clipboard != next) {
        m_treeEdits.clipboard = std::move(next);
        notify(Property::Clipboard);
    }
    if (hooks.writePasteboardFile) hooks.writePasteboardFile(item);
}

bool AppModel::canPaste() const
{
    if (m_treeEdits.clipboard) return true;
    return hooks.pasteboardFiles && !hooks.pasteboardFiles().empty();
}

void AppModel::paste(const std::string &target)
{
    std::vector<std::string> items;
    bool isCut = false;
    if (m_treeEdits.clipboard) {
        items = m_treeEdits.clipboard->urls;
        isCut = m_treeEdits.clipboard->isCut;
    } else {
        if (hooks.pasteboardFiles)
            for (const auto &file : hooks.pasteboardFiles()) items.push_back(canonicalURL(file));
        if (items.empty()) return;
    }
    const std::string folder = FileOperations::containingDirectory(canonicalURL(target));
    for (const auto &item : items) {
        m_watcher.noteOwnFileChange(item);
        m_watcher.noteOwnFileChange(joinedPath(folder, lastPathComponent(item)));
    }
    auto result = FileOperations::paste(items, isCut, canonicalURL(target));
    for (const auto &created : result.created) m_watcher.noteOwnFileChange(created);
    if (result.warning) setWarning(EditorWarning::make(*result.warning));
    for (const auto &[from, to] : result.moved) repointTabs(from, to);
    if (isCut && m_treeEdits.clipboard) {
        m_treeEdits.clipboard.reset();
        notify(Property::Clipboard);
    }
    refreshFileTree();
}

void AppModel::duplicateItem(const std::string &itemPath)
{
    const std::string item = canonicalURL(itemPath);
    m_watcher.noteOwnFileChange(FileOperations::uniqueDestination(FileOperations::copyName(lastPathComponent(item)), parentFolder(item)));
    if (auto copied = FileOperations::duplicateItem(item); !copied) setWarning(EditorWarning::make(copied.error().message));
    refreshFileTree();
}

void AppModel::copyPath(const std::string &item)
{
    if (hooks.writePasteboardText) hooks.writePasteboardText(canonicalURL(item));
}

void AppModel::copyRelativePath(const std::string &item)
{
    if (hooks.writePasteboardText) hooks.writePasteboardText(workspaceRelativePath(item));
}

std::string AppModel::workspaceRelativePath(const std::string &url) const
{
    return FileOperations::relativePath(m_core.root ? std::optional(m_core.root->url) : std::nullopt, canonicalURL(url));
}

// ---- Keeping the window in step ----

void AppModel::refreshFileTree()
{
    if (m_core.root && m_core.root->isDirectory) refreshLoadedTree(*m_core.root);
    m_watcher.outlineReload.emit(std::nullopt);
    m_git.refreshGitFileStatus();
    if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch))
        search->markResultsStale();
}

void AppModel::repointTabs(const std::string &oldURL, const std::string &newURL)
{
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
            if (candidate->isActive(*t) || !t->url) continue;
            if (auto moved = FileOperations::remappedPath(*t->url, oldURL, newURL)) {
                t->url = *moved;
                changed = true;
            }
        }
        if (candidate->openedURL())
            if (auto moved = FileOperations::remappedPath(*candidate->openedURL(), oldURL, newURL)) {
                candidate->setOpenedURL(*moved);
                // The active tab's own record follows its live document.
                if (auto active = candidate->activeTab(); active && active->url) active->url = *moved;
                recordRecentFile(*candidate);
                changed = true;
            }
    }
    if (m_selectedURL)
        if (auto moved = FileOperations::remappedPath(*m_selectedURL, oldURL, newURL)) setSelectedURL(*moved);
    if (changed && hooks.refreshTitle) hooks.refreshTitle();
    m_persistence.persistTabs();
}

bool AppModel::isDirtyActiveDocument(const std::string &url) const
{
    auto pane = activeDocumentPane();
    return pane && pane->openedURL() == canonicalURL(url) && pane->isDirty();
}

// ---- Moving items to the Trash ----

void AppModel::requestTrash(const std::optional<std::string> &item)
{
    if (!item) return;
    updatePrompts([canonical = canonicalURL(*item)](Prompts &p) { p.trash = canonical; });
}

void AppModel::trashSelection() { requestTrash(m_selectedURL); }

void AppModel::trashOrPrompt(const std::optional<std::string> &item)
{
    if (!item) return;
    m_documents.takeEditorEdits();
    if (trashWarning(*item)) requestTrash(item);
    else trashItem(*item, true);
}

std::optional<std::string> AppModel::trashWarning(const std::string &itemPath) const
{
    const std::string item = canonicalURL(itemPath);
    const bool unsaved = m_persistence.unsavedTabsUnder(item);
    bool changed = false;
    if (m_core.root && (item == m_core.root->url || item.starts_with(m_core.root->url + "/"))) {
        // The status map is keyed by the path below the root; a folder has
        // changes when a path below it has.
        const std::string relative = item == m_core.root->url ? std::string() : item.substr(m_core.root->url.size() + 1);
        const auto &status = m_git.gitFileStatus();
        if (relative.empty()) {
            changed = !status.empty();
        } else {
            changed = status.contains(relative);
            if (!changed) {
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
    const bool selectionInside = m_selectedURL && (*m_selectedURL == item || m_selectedURL->starts_with(item + "/"));
    const std::optional<std::string> next = selectionInside ? nextSelectionAfterRemoving(item) : std::nullopt;
    m_watcher.noteOwnFileChange(item);
    if (auto trashed = FileOperations::trashItem(item); !trashed) {
        setWarning(EditorWarning::make(trashed.error().message));
        return;
    }
    m_panes.closeTabsUnder(item, keepUnsavedTabs);
    if (selectionInside) setSelectedURL(next);
    if (refresh) refreshFileTree();
}

std::optional<std::string> AppModel::nextSelectionAfterRemoving(const std::string &item) const
{
    return FileOperations::nextSelectionAfterRemoving(item, m_core.root);
}

} // namespace tamb
