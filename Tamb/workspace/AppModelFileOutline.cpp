// The window model as the Files mode's outline sees it: its changes in the
// outline's terms, and the outline's reads and commands over the model's own.
#include "workspace/AppModel.h"

#include "workspace-tools/FileOperations.h"

namespace tamb {

Connection AppModel::watchOutline(std::function<void(OutlineChange)> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        switch (property) {
        case Property::Root:
        case Property::CompactFolders:
        case Property::ShowIgnoredFiles: handler(OutlineChange::Root); break;
        case Property::SelectedURL: handler(OutlineChange::Selection); break;
        case Property::RenamingURL: handler(OutlineChange::Renaming); break;
        case Property::SidebarRevealTarget: handler(OutlineChange::RevealTarget); break;
        case Property::SidebarFocusRequest: handler(OutlineChange::FocusRequest); break;
        case Property::GitStatusGeneration: handler(OutlineChange::GitStatus); break;
        case Property::InstallTasks: handler(OutlineChange::InstallTasks); break;
        case Property::InstallOutputTarget: handler(OutlineChange::InstallOutput); break;
        default: break;
        }
    });
}

Connection AppModel::watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler)
{
    return outlineReload.connect(std::move(handler));
}

Connection AppModel::watchInstallRuns(std::function<void()> handler) { return headlessRunner().changed.connect(std::move(handler)); }

bool AppModel::compactsFolders() const { return compactFolders(); }

WorkspaceFileIndex &AppModel::workspaceFiles() const { return fileIndex(); }

const std::optional<std::string> &AppModel::outlineSelection() const { return selectedURL(); }

void AppModel::selectInOutline(const std::string &url) { setSelectedURL(url); }

void AppModel::openFromOutline(const std::string &url, OutlineOpen how)
{
    openFile(url, OpenRequest{how.newTab, how.focusAfterLoad, how.focusEditor, nullptr});
}

void AppModel::openFromOutlineSoon(const std::string &url) { openFileDebounced(url); }

void AppModel::cancelOpenFromOutline() { cancelDebouncedOpen(); }

void AppModel::openChangeFromOutline(const std::string &url, bool newTab) { openChangeDiff(url, newTab); }

void AppModel::focusEditorFromOutline() { focusEditor(); }

void AppModel::focusActiveTabFromOutline() { focusActiveTabSoon(); }

const std::optional<std::string> &AppModel::renameTarget() const { return renamingURL(); }

void AppModel::endTreeRename() { setRenamingURL(std::nullopt); }

void AppModel::renameTo(const std::string &item, const std::string &newName) { renameItem(item, newName); }

const std::optional<std::string> &AppModel::treeRevealTarget() const { return sidebarRevealTarget(); }

void AppModel::clearTreeRevealTarget() { setSidebarRevealTarget(std::nullopt); }

int AppModel::treeFocusRequest() const { return sidebarFocusRequest(); }

void AppModel::folderExpansionChanged() { noteFolderExpansionChanged(); }

void AppModel::moveInto(const std::string &item, const std::string &folder) { moveItem(item, folder); }

void AppModel::copyInto(const std::vector<std::string> &items, const std::string &folder)
{
    // Copies never take an existing name: a taken one gets a number.
    const FileOperations::PasteResult result = FileOperations::paste(items, false, folder);
    if (result.warning) setWarning(EditorWarning::make(*result.warning));
    refreshFileTree();
}

std::optional<GitStatusKind> AppModel::gitStatusOf(const std::string &url) const { return gitStatus(url); }

std::optional<DependencyInstall::RunState> AppModel::installStateOf(const std::string &manifest) const
{
    return dependencyInstallState(manifest);
}

std::map<std::string, DependencyInstall::RunState> AppModel::installStates() const { return dependencyInstallStates(); }

bool AppModel::hasInstallTask(const std::string &manifest) const { return installTasks().contains(manifest); }

const std::optional<std::string> &AppModel::installOutputRequest() const { return installOutputTarget(); }

void AppModel::clearInstallOutputRequest() { setInstallOutputTarget(std::nullopt); }

} // namespace tamb
