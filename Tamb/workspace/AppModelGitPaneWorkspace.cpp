// The window as the source-control pane sees it: its git runs, the
// listed changes' commands, the repository browser and a row's rename.

#include "workspace/AppModelGitPaneFace.h"

#include "git/RepositoryWindowControl.h"
#include "repository/RepositoryState.h"
#include "workspace/AppModelGit.h"
#include "workspace/AppModelServices.h"
#include "workspace/AppModelSidebar.h"

namespace tamb {

// Only the Window is owned here. The hooks, git, sidebar and signal are kept as references, so
// they must outlive this object. The Window is called without a null test, so it must not be null.
AppModelGitPaneFace::AppModelGitPaneFace(const AppModelHooks &hooks, AppModelGit &git, AppModelSidebar &sidebar,
                                         Signal<AppModelProperty> &changed, std::unique_ptr<Window> window)
    : m_hooks(hooks), m_git(git), m_sidebar(sidebar), m_changed(changed), m_window(std::move(window))
{
}

AppModelGitPaneFace::~AppModelGitPaneFace() = default;

GitPaneState &AppModelGitPaneFace::gitPane() const { return m_git.gitPane(); }

void AppModelGitPaneFace::commit(bool push) { m_window->commit(push); }

std::optional<std::string> AppModelGitPaneFace::gitPaneShortcut(const std::string &action) const
{
    // The hook may be unset: it is tested before the call, and the pane then gets nullopt, as for
    // an action without a shortcut.
    return m_hooks.shortcutForAction ? m_hooks.shortcutForAction(action) : std::nullopt;
}

void AppModelGitPaneFace::browseRepository(const std::optional<std::string> &ref, bool focusList)
{
    if (!m_git.isBrowsableRepo()) return;
    // Shown before repositoryWindow() is asked for below, so that the focus restorer comes from
    // the window now on screen.
    m_git.showRepositoryWindow();
    std::function<void()> restore = m_git.repositoryWindow() ? m_git.repositoryWindow()->focusRestorer() : nullptr;
    // Covers both a null window and an empty restorer, so presentInWindow is handed a callable
    // either way.
    if (!restore) restore = [] {};
    // A ref of "main" browses that ref alone; nullopt falls back to the scope of the current ref.
    m_git.repository().presentInWindow(ref ? RepositoryState::Scope::ref(*ref) : m_git.currentRefScope(), focusList, std::move(restore));
}

void AppModelGitPaneFace::runGitPaneSync(GitSyncAction action, const std::optional<std::string> &remote) { m_git.runGitSync(action, remote); }

void AppModelGitPaneFace::requestGitPaneSync(GitSyncAction action, const std::string &branch) { m_git.requestGitSync(action, branch); }

void AppModelGitPaneFace::stageGitChanges(std::vector<GitChange> changes, bool stage, bool everyChange)
{
    m_git.stage(std::move(changes), stage, everyChange);
}

void AppModelGitPaneFace::runGitOperationVerb(GitOperation::Verb verb) { m_git.runOperationVerb(verb); }

// Does nothing while the window is restoring. The pane's own list is not read here: it follows in
// afterGitStatusScan, once the status scan has landed.
void AppModelGitPaneFace::refreshGitPane() { m_git.refreshGitState(); }

void AppModelGitPaneFace::toggleGitChangeStaged(const GitChange &change) { m_git.toggleStage(change); }

void AppModelGitPaneFace::openGitPaneChange(const GitChange &change, bool newTab) { m_git.openGitChange(change, newTab); }

void AppModelGitPaneFace::promptGitDiscard(const std::vector<GitChange> &changes) { m_git.promptDiscard(changes); }

void AppModelGitPaneFace::focusEditorFromGitPane() { m_sidebar.focusActiveTabSoon(); }

const std::optional<std::string> &AppModelGitPaneFace::gitPaneRenamingURL() const { return m_window->renamingURL(); }

// Nothing is signalled here: watchers hear of the new row only when RenamingURL is sent through
// m_changed.
void AppModelGitPaneFace::setGitPaneRenamingURL(std::optional<std::string> url) { m_window->setRenamingURL(std::move(url)); }

void AppModelGitPaneFace::renameFromGitPane(const std::string &item, const std::string &newName) { m_window->renameItem(item, newName); }

Connection AppModelGitPaneFace::watchGitPaneRenamingURL(std::function<void()> handler)
{
    // The signal carries other properties too, so the rest are filtered out. The handler gets no
    // value and reads gitPaneRenamingURL() itself; it must not be empty.
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        if (property == AppModelProperty::RenamingURL) handler();
    });
}

} // namespace tamb
