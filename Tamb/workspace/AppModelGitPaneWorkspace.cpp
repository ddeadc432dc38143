// The window model as the source-control pane sees it: its git runs, the
// listed changes' commands, the repository browser and a row's rename.

#include "workspace/AppModel.h"

#include "git/RepositoryWindowControl.h"
#include "repository/RepositoryState.h"

namespace tamb {

std::optional<std::string> AppModel::gitPaneShortcut(const std::string &action) const
{
    return hooks.shortcutForAction ? hooks.shortcutForAction(action) : std::nullopt;
}

void AppModel::browseRepository(const std::optional<std::string> &ref, bool focusList)
{
    if (!isBrowsableRepo()) return;
    showRepositoryWindow();
    std::function<void()> restore = repositoryWindow() ? repositoryWindow()->focusRestorer() : nullptr;
    if (!restore) restore = [] {};
    repository().presentInWindow(ref ? RepositoryState::Scope::ref(*ref) : currentRefScope(), focusList, std::move(restore));
}

void AppModel::runGitPaneSync(GitSyncAction action, const std::optional<std::string> &remote) { runGitSync(action, remote); }

void AppModel::requestGitPaneSync(GitSyncAction action, const std::string &branch) { requestGitSync(action, branch); }

void AppModel::stageGitChanges(const std::vector<GitChange> &changes, bool stage, bool everyChange)
{
    this->stage(changes, stage, everyChange);
}

void AppModel::runGitOperationVerb(GitOperation::Verb verb) { runOperationVerb(verb); }

void AppModel::refreshGitPane() { refreshGitState(); }

void AppModel::toggleGitChangeStaged(const GitChange &change) { toggleStage(change); }

void AppModel::openGitPaneChange(const GitChange &change, bool newTab) { openGitChange(change, newTab); }

void AppModel::promptGitDiscard(const std::vector<GitChange> &changes) { promptDiscard(changes); }

void AppModel::focusEditorFromGitPane() { focusActiveTabSoon(); }

const std::optional<std::string> &AppModel::gitPaneRenamingURL() const { return renamingURL(); }

void AppModel::setGitPaneRenamingURL(std::optional<std::string> url) { setRenamingURL(std::move(url)); }

void AppModel::renameFromGitPane(const std::string &item, const std::string &newName) { renameItem(item, newName); }

Connection AppModel::watchGitPaneRenamingURL(std::function<void()> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        if (property == Property::RenamingURL) handler();
    });
}

} // namespace tamb
