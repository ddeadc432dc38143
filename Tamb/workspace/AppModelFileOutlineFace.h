#pragma once

// The window as the Files mode's outline sees it: the folder and how it
// shows, the tree's selection, opens, renames, reveals and drops, the rows'
// git and install states. The model owns it and hands it to the outline;
// its bodies are in AppModelFileOutline.cpp.

#include <memory>

#include "foundation/Observable.h"
#include "sidebar/view/FileOutlineWorkspace.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
class AppModelDiffFiles;
class AppModelFileOpens;
class AppModelFileRows;
class AppModelGit;
class AppModelPersistence;
class AppModelSidebar;
class AppModelTools;
class AppModelWatcher;
struct EditorWarning;

class AppModelFileOutlineFace final : public FileOutlineWorkspace {
public:
    // What the outline asks of the window beyond the pieces it holds: the
    // rows' face (which holds the window alive), the compact folders
    // choice, the tree's selection, the editor's keyboard, whether a
    // question is up, the Trash, the warning and the tree read again. The
    // model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual std::shared_ptr<FileRowWorkspace> fileRowsFace() = 0;
        virtual bool compactFolders() const = 0;
        virtual const std::optional<std::string> &selectedURL() const = 0;
        virtual void setSelectedURL(std::optional<std::string> url) = 0;
        virtual void focusEditor(int retries) = 0;
        virtual bool isShowingPrompt() const = 0;
        virtual void trashOrPrompt(const std::optional<std::string> &item) = 0;
        virtual void setWarning(EditorWarning warning) = 0;
        virtual void refreshFileTree() = 0;
    };

    // `changed` is the model's own, which tells of the folder, the
    // selection, the rename, the reveal and focus requests, the git status
    // and the installs.
    AppModelFileOutlineFace(const AppModelCore &core, AppModelWatcher &watcher, AppModelTools &tools, AppModelFileOpens &fileOpens,
                            AppModelDiffFiles &diffFiles, AppModelSidebar &sidebar, AppModelPersistence &persistence,
                            const AppModelGit &git, AppModelFileRows &fileRows, Signal<AppModelProperty> &changed,
                            std::unique_ptr<Window> window);
    ~AppModelFileOutlineFace() override;
    AppModelFileOutlineFace(const AppModelFileOutlineFace &) = delete;
    AppModelFileOutlineFace &operator=(const AppModelFileOutlineFace &) = delete;

    std::shared_ptr<FileRowWorkspace> outlineRows() override;
    Connection watchOutline(std::function<void(OutlineChange)> handler) override;
    Connection watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler) override;
    Connection watchInstallRuns(std::function<void()> handler) override;
    const std::shared_ptr<FileNode> &root() const override;
    const std::optional<std::string> &workspaceRoot() const override;
    bool compactsFolders() const override;
    WorkspaceFileIndex &workspaceFiles() const override;
    const std::optional<std::string> &outlineSelection() const override;
    void selectInOutline(const std::string &url) override;
    void openFromOutline(const std::string &url, OutlineOpen how) override;
    void openFromOutlineSoon(const std::string &url) override;
    void cancelOpenFromOutline() override;
    void openChangeFromOutline(const std::string &url, bool newTab) override;
    void focusEditorFromOutline() override;
    void focusActiveTabFromOutline() override;
    bool holdsTreeKeys() const override;
    void trashWithoutAsking(const std::string &item) override;
    const std::optional<std::string> &renameTarget() const override;
    void endTreeRename() override;
    void renameTo(const std::string &item, const std::string &newName) override;
    const std::optional<std::string> &treeRevealTarget() const override;
    void clearTreeRevealTarget() override;
    int treeFocusRequest() const override;
    void folderExpansionChanged() override;
    void moveInto(const std::string &item, const std::string &folder) override;
    void copyInto(const std::vector<std::string> &items, const std::string &folder) override;
    std::optional<GitStatusKind> gitStatusOf(const std::string &url) const override;
    std::optional<DependencyInstall::RunState> installStateOf(const std::string &manifest) const override;
    std::map<std::string, DependencyInstall::RunState> installStates() const override;
    bool hasInstallTask(const std::string &manifest) const override;
    const std::optional<std::string> &installOutputRequest() const override;
    void clearInstallOutputRequest() override;

private:
    const AppModelCore &m_core;
    AppModelWatcher &m_watcher;
    AppModelTools &m_tools;
    AppModelFileOpens &m_fileOpens;
    AppModelDiffFiles &m_diffFiles;
    AppModelSidebar &m_sidebar;
    AppModelPersistence &m_persistence;
    const AppModelGit &m_git;
    AppModelFileRows &m_fileRows;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
