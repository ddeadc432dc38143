// The window model as the Files mode's outline sees it: its changes in the
// outline's terms, and the outline's reads and commands over the window's
// pieces.
#include "workspace/AppModelFileOutlineFace.h"

#include "editor/model/EditorWarning.h"
#include "run/HeadlessRunner.h"
#include "workspace-tools/FileOperations.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelDiffFiles.h"
#include "workspace/AppModelFileOpens.h"
#include "workspace/AppModelFileRows.h"
#include "workspace/AppModelGit.h"
#include "workspace/AppModelPersistence.h"
#include "workspace/AppModelSidebar.h"
#include "workspace/AppModelTools.h"
#include "workspace/AppModelWatcher.h"

namespace tamb {

// The pieces and the signal are held by reference, so each has to outlive this object. The window
// adapter alone is owned: it is moved in, and dies with the face.
AppModelFileOutlineFace::AppModelFileOutlineFace(const AppModelCore &core, AppModelWatcher &watcher, AppModelTools &tools,
                                                 AppModelFileOpens &fileOpens, AppModelDiffFiles &diffFiles, AppModelSidebar &sidebar,
                                                 AppModelPersistence &persistence, const AppModelGit &git, AppModelFileRows &fileRows,
                                                 Signal<AppModelProperty> &changed, std::unique_ptr<Window> window)
    : m_core(core), m_watcher(watcher), m_tools(tools), m_fileOpens(fileOpens), m_diffFiles(diffFiles), m_sidebar(sidebar),
      m_persistence(persistence), m_git(git), m_fileRows(fileRows), m_changed(changed), m_window(std::move(window))
{
}

AppModelFileOutlineFace::~AppModelFileOutlineFace() = default;

std::shared_ptr<FileRowWorkspace> AppModelFileOutlineFace::outlineRows() { return m_window->fileRowsFace(); }

// The handler is moved into the closure that the signal keeps. Only the kind of change is passed
// on, without a value, so the outline reads the new state back through the getters below, for
// example renameTarget() after Renaming.
Connection AppModelFileOutlineFace::watchOutline(std::function<void(OutlineChange)> handler)
{
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        switch (property) {
        // Three properties end in the same Root change: a switch of CompactFolders or
        // ShowIgnoredFiles reaches the outline just as a new folder does.
        case AppModelProperty::Root:
        case AppModelProperty::CompactFolders:
        case AppModelProperty::ShowIgnoredFiles: handler(OutlineChange::Root); break;
        case AppModelProperty::SelectedURL: handler(OutlineChange::Selection); break;
        case AppModelProperty::RenamingURL: handler(OutlineChange::Renaming); break;
        case AppModelProperty::SidebarRevealTarget: handler(OutlineChange::RevealTarget); break;
        case AppModelProperty::SidebarFocusRequest: handler(OutlineChange::FocusRequest); break;
        case AppModelProperty::GitStatusGeneration: handler(OutlineChange::GitStatus); break;
        case AppModelProperty::InstallTasks: handler(OutlineChange::InstallTasks); break;
        case AppModelProperty::InstallOutputTarget: handler(OutlineChange::InstallOutput); break;
        // Other properties are dropped here, so a property added to the model stays unheard by the
        // outline until it gets a case above.
        default: break;
        }
    });
}

// This signal is the watcher's own, apart from the property changes. AppModel::openFolder emits it
// with nullopt once the stored folders are marked open, because the tree was shown before that and
// has to read them again.
Connection AppModelFileOutlineFace::watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler)
{
    return m_watcher.outlineReload.connect(std::move(handler));
}

// Listens to the headless runner itself, so these calls come separately from the InstallTasks
// change that watchOutline reports.
Connection AppModelFileOutlineFace::watchInstallRuns(std::function<void()> handler)
{
    return m_tools.headlessRunner().changed.connect(std::move(handler));
}

// The reference is to the shared state's own pointer, not to a copy. A caller that needs one node
// to survive a change of folder must copy the shared_ptr.
const std::shared_ptr<FileNode> &AppModelFileOutlineFace::root() const { return m_core.root; }

const std::optional<std::string> &AppModelFileOutlineFace::workspaceRoot() const { return m_core.workspaceRoot; }

bool AppModelFileOutlineFace::compactsFolders() const { return m_window->compactFolders(); }

// The index is dereferenced without a check, so it must be set before the outline asks for it.
WorkspaceFileIndex &AppModelFileOutlineFace::workspaceFiles() const { return *m_core.fileIndex; }

const std::optional<std::string> &AppModelFileOutlineFace::outlineSelection() const { return m_window->selectedURL(); }

void AppModelFileOutlineFace::selectInOutline(const std::string &url) { m_window->setSelectedURL(url); }

void AppModelFileOutlineFace::openFromOutline(const std::string &url, OutlineOpen how)
{
    // The request is filled by position, and its first three values are all flags: swapping two
    // would still compile. A plain new-tab open gives {true, false, false, nullptr}.
    m_fileOpens.openFileThen(url, AppModelFileOpens::OpenRequest{how.newTab, how.focusAfterLoad, how.focusEditor, nullptr}, std::nullopt, {});
}

// Takes no OutlineOpen, unlike openFromOutline: the debounced path gets the path alone.
void AppModelFileOutlineFace::openFromOutlineSoon(const std::string &url) { m_fileOpens.openFileDebounced(url); }

void AppModelFileOutlineFace::cancelOpenFromOutline() { m_fileOpens.cancelDebouncedOpen(); }

void AppModelFileOutlineFace::openChangeFromOutline(const std::string &url, bool newTab) { m_diffFiles.openChangeDiff(url, newTab); }

// The 8 is the number of retries the window is given.
void AppModelFileOutlineFace::focusEditorFromOutline() { m_window->focusEditor(8); }

void AppModelFileOutlineFace::focusActiveTabFromOutline() { m_sidebar.focusActiveTabSoon(); }

// Either one is enough: a name sheet held by the file rows, or a prompt shown by the window.
bool AppModelFileOutlineFace::holdsTreeKeys() const { return m_fileRows.dialog() || m_window->isShowingPrompt(); }

// The string turns into a filled optional, so trashOrPrompt always gets a definite item from here,
// never nullopt.
void AppModelFileOutlineFace::trashWithoutAsking(const std::string &item) { m_window->trashOrPrompt(item); }

const std::optional<std::string> &AppModelFileOutlineFace::renameTarget() const { return m_fileRows.renamingURL(); }

// Only clears the target that renameTarget() reads. The file keeps its name unless renameTo is
// called.
void AppModelFileOutlineFace::endTreeRename() { m_fileRows.setRenamingURL(std::nullopt); }

void AppModelFileOutlineFace::renameTo(const std::string &item, const std::string &newName) { m_fileRows.renameItem(item, newName); }

const std::optional<std::string> &AppModelFileOutlineFace::treeRevealTarget() const { return m_sidebar.sidebarRevealTarget(); }

void AppModelFileOutlineFace::clearTreeRevealTarget() { m_sidebar.setSidebarRevealTarget(std::nullopt); }

int AppModelFileOutlineFace::treeFocusRequest() const { return m_sidebar.sidebarFocusRequest(); }

void AppModelFileOutlineFace::folderExpansionChanged() { m_persistence.noteFolderExpansionChanged(); }

void AppModelFileOutlineFace::moveInto(const std::string &item, const std::string &folder) { m_fileRows.moveItem(item, folder); }

// Goes straight to FileOperations, where moveInto goes through the file rows, so the warning and
// the refresh have to be handled here.
void AppModelFileOutlineFace::copyInto(const std::vector<std::string> &items, const std::string &folder)
{
    // Copies never take an existing name: a taken one gets a number.
    const FileOperations::PasteResult result = FileOperations::paste(items, false, folder);
    // Set only when there is something to report, so a copy without a warning leaves the window's
    // present one alone.
    if (result.warning) m_window->setWarning(EditorWarning::make(*result.warning));
    // Runs after a warning too, so that whatever did get copied shows in the tree.
    m_window->refreshFileTree();
}

std::optional<GitStatusKind> AppModelFileOutlineFace::gitStatusOf(const std::string &url) const { return m_git.gitStatus(url); }

std::optional<DependencyInstall::RunState> AppModelFileOutlineFace::installStateOf(const std::string &manifest) const
{
    return m_tools.dependencyInstallState(manifest);
}

// Returns the map by value: a caller holds a snapshot and must ask again after a change.
std::map<std::string, DependencyInstall::RunState> AppModelFileOutlineFace::installStates() const { return m_tools.dependencyInstallStates(); }

// Tells only whether the manifest has an entry, not how its install stands; installStateOf answers
// that.
bool AppModelFileOutlineFace::hasInstallTask(const std::string &manifest) const { return m_tools.installTasks().contains(manifest); }

const std::optional<std::string> &AppModelFileOutlineFace::installOutputRequest() const { return m_tools.installOutputTarget(); }

// Resets the request to nullopt, the value that means none is waiting.
void AppModelFileOutlineFace::clearInstallOutputRequest() { m_tools.setInstallOutputTarget(std::nullopt); }

} // namespace tamb
