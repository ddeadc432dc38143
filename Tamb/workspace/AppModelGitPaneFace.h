#pragma once

// The window as the source-control pane sees it: its git runs, the listed
// changes' commands, the repository browser and a row's rename. The model
// owns it and hands it to the pane; its bodies are in
// AppModelGitPaneWorkspace.cpp.

#include <memory>

#include "git/pane/view/GitPaneWorkspace.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelHooks;
class AppModelGit;
class AppModelSidebar;

class AppModelGitPaneFace final : public GitPaneWorkspace {
public:
    // What the pane asks of the window beyond its git and its sidebar: the
    // composer's commit, the row the file tree and the pane rename in place,
    // and the rename. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void commit(bool push) = 0;
        virtual const std::optional<std::string> &renamingURL() const = 0;
        virtual void setRenamingURL(std::optional<std::string> url) = 0;
        virtual void renameItem(const std::string &item, const std::string &newName) = 0;
    };

    // `hooks` are the window's own, shared with its other pieces; `changed`
    // is the model's, which tells of the row renamed.
    AppModelGitPaneFace(const AppModelHooks &hooks, AppModelGit &git, AppModelSidebar &sidebar, Signal<AppModelProperty> &changed,
                        std::unique_ptr<Window> window);
    ~AppModelGitPaneFace() override;
    AppModelGitPaneFace(const AppModelGitPaneFace &) = delete;
    AppModelGitPaneFace &operator=(const AppModelGitPaneFace &) = delete;

    GitPaneState &gitPane() const override;
    void commit(bool push) override;
    std::optional<std::string> gitPaneShortcut(const std::string &action) const override;
    void browseRepository(const std::optional<std::string> &ref, bool focusList) override;
    void runGitPaneSync(GitSyncAction action, const std::optional<std::string> &remote) override;
    void requestGitPaneSync(GitSyncAction action, const std::string &branch) override;
    void stageGitChanges(std::vector<GitChange> changes, bool stage, bool everyChange) override;
    void runGitOperationVerb(GitOperation::Verb verb) override;
    void refreshGitPane() override;
    void toggleGitChangeStaged(const GitChange &change) override;
    void openGitPaneChange(const GitChange &change, bool newTab) override;
    void promptGitDiscard(const std::vector<GitChange> &changes) override;
    void focusEditorFromGitPane() override;
    const std::optional<std::string> &gitPaneRenamingURL() const override;
    void setGitPaneRenamingURL(std::optional<std::string> url) override;
    void renameFromGitPane(const std::string &item, const std::string &newName) override;
    Connection watchGitPaneRenamingURL(std::function<void()> handler) override;

private:
    const AppModelHooks &m_hooks;
    AppModelGit &m_git;
    AppModelSidebar &m_sidebar;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
