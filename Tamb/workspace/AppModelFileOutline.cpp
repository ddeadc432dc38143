// The window model as the Files mode's outline sees it: its changes in the
// outline's terms, and the outline's reads and commands over the model's own.
#include "workspace/AppModel.h"

#include "workspace-tools/FileOperations.h"

namespace tamb {

std::shared_ptr<FileRowWorkspace> AppModelFileOutlineFace::outlineRows() { return model().fileRowsFace(); }

Connection AppModelFileOutlineFace::watchOutline(std::function<void(OutlineChange)> handler)
{
    return model().changed.connect([handler = std::move(handler)](AppModel::Property property) {
        switch (property) {
        case AppModel::Property::Root:
        case AppModel::Property::CompactFolders:
        case AppModel::Property::ShowIgnoredFiles: handler(OutlineChange::Root); break;
        case AppModel::Property::SelectedURL: handler(OutlineChange::Selection); break;
        case AppModel::Property::RenamingURL: handler(OutlineChange::Renaming); break;
        case AppModel::Property::SidebarRevealTarget: handler(OutlineChange::RevealTarget); break;
        case AppModel::Property::SidebarFocusRequest: handler(OutlineChange::FocusRequest); break;
        case AppModel::Property::GitStatusGeneration: handler(OutlineChange::GitStatus); break;
        case AppModel::Property::InstallTasks: handler(OutlineChange::InstallTasks); break;
        case AppModel::Property::InstallOutputTarget: handler(OutlineChange::InstallOutput); break;
        default: break;
        }
    });
}

Connection AppModelFileOutlineFace::watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler)
{
    return model().watcher().outlineReload.connect(std::move(handler));
}

Connection AppModelFileOutlineFace::watchInstallRuns(std::function<void()> handler)
{
    return model().tools().headlessRunner().changed.connect(std::move(handler));
}

bool AppModelFileOutlineFace::compactsFolders() const { return model().compactFolders(); }

WorkspaceFileIndex &AppModelFileOutlineFace::workspaceFiles() const { return model().fileIndex(); }

const std::optional<std::string> &AppModelFileOutlineFace::outlineSelection() const { return model().selectedURL(); }

void AppModelFileOutlineFace::selectInOutline(const std::string &url) { model().setSelectedURL(url); }

void AppModelFileOutlineFace::openFromOutline(const std::string &url, OutlineOpen how)
{
    model().openFile(url, AppModel::OpenRequest{how.newTab, how.focusAfterLoad, how.focusEditor, nullptr});
}

void AppModelFileOutlineFace::openFromOutlineSoon(const std::string &url) { model().fileOpens().openFileDebounced(url); }

void AppModelFileOutlineFace::cancelOpenFromOutline() { model().fileOpens().cancelDebouncedOpen(); }

void AppModelFileOutlineFace::openChangeFromOutline(const std::string &url, bool newTab) { model().diffFiles().openChangeDiff(url, newTab); }

void AppModelFileOutlineFace::focusEditorFromOutline() { model().focusEditor(); }

void AppModelFileOutlineFace::focusActiveTabFromOutline() { model().sidebar().focusActiveTabSoon(); }

bool AppModelFileOutlineFace::holdsTreeKeys() const { return model().fileRows().dialog() || model().isShowingPrompt(); }

void AppModelFileOutlineFace::trashWithoutAsking(const std::string &item) { model().trashOrPrompt(item); }

const std::optional<std::string> &AppModelFileOutlineFace::renameTarget() const { return model().fileRows().renamingURL(); }

void AppModelFileOutlineFace::endTreeRename() { model().fileRows().setRenamingURL(std::nullopt); }

void AppModelFileOutlineFace::renameTo(const std::string &item, const std::string &newName) { model().fileRows().renameItem(item, newName); }

const std::optional<std::string> &AppModelFileOutlineFace::treeRevealTarget() const { return model().sidebar().sidebarRevealTarget(); }

void AppModelFileOutlineFace::clearTreeRevealTarget() { model().sidebar().setSidebarRevealTarget(std::nullopt); }

int AppModelFileOutlineFace::treeFocusRequest() const { return model().sidebar().sidebarFocusRequest(); }

void AppModelFileOutlineFace::folderExpansionChanged() { model().persistence().noteFolderExpansionChanged(); }

void AppModelFileOutlineFace::moveInto(const std::string &item, const std::string &folder) { model().fileRows().moveItem(item, folder); }

void AppModelFileOutlineFace::copyInto(const std::vector<std::string> &items, const std::string &folder)
{
    // Copies never take an existing name: a taken one gets a number.
    const FileOperations::PasteResult result = FileOperations::paste(items, false, folder);
    if (result.warning) model().setWarning(EditorWarning::make(*result.warning));
    model().refreshFileTree();
}

std::optional<GitStatusKind> AppModelFileOutlineFace::gitStatusOf(const std::string &url) const { return model().git().gitStatus(url); }

std::optional<DependencyInstall::RunState> AppModelFileOutlineFace::installStateOf(const std::string &manifest) const
{
    return model().tools().dependencyInstallState(manifest);
}

std::map<std::string, DependencyInstall::RunState> AppModelFileOutlineFace::installStates() const { return model().tools().dependencyInstallStates(); }

bool AppModelFileOutlineFace::hasInstallTask(const std::string &manifest) const { return model().tools().installTasks().contains(manifest); }

const std::optional<std::string> &AppModelFileOutlineFace::installOutputRequest() const { return model().tools().installOutputTarget(); }

void AppModelFileOutlineFace::clearInstallOutputRequest() { model().tools().setInstallOutputTarget(std::nullopt); }

} // namespace tamb
