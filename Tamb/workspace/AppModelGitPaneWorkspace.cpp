// The window model as the source-control pane sees it: its git runs, the
// listed changes' commands, the repository browser and a row's rename.

#include "workspace/AppModel.h"

#include "git/RepositoryWindowControl.h"
#include "repository/RepositoryState.h"

namespace tamb {

std::optional<std::string> AppModelGitPaneFace::gitPaneShortcut(const std::string &action) const
{
    return model().hooks.shortcutForAction ? model().hooks.shortcutForAction(action) : std::nullopt;
}

void AppModelGitPaneFace::browseRepository(const std::optional<std::string> &ref, bool focusList)
{
    if (!model().git().isBrowsableRepo()) return;
    model().git().showRepositoryWindow();
    std::function<void()> restore = model().git().repositoryWindow() ? model().git().repositoryWindow()->focusRestorer() : nullptr;
    if (!restore) restore = [] {};
    model().git().repository().presentInWindow(ref ? RepositoryState::Scope::ref(*ref) : model().git().currentRefScope(), focusList, std::move(restore));
}

void AppModelGitPaneFace::runGitPaneSync(GitSyncAction action, const std::optional<std::string> &remote) { model().git().runGitSync(action, remote); }

void AppModelGitPaneFace::requestGitPaneSync(GitSyncAction action, const std::string &branch) { model().git().requestGitSync(action, branch); }

void AppModelGitPaneFace::stageGitChanges(std::vector<GitChange> changes, bool stage, bool everyChange)
{
    model().git().stage(std::move(changes), stage, everyChange);
}

void AppModelGitPaneFace::runGitOperationVerb(GitOperation::Verb verb) { model().git().runOperationVerb(verb); }

void AppModelGitPaneFace::refreshGitPane() { model().git().refreshGitState(); }

void AppModelGitPaneFace::toggleGitChangeStaged(const GitChange &change) { model().git().toggleStage(change); }

void AppModelGitPaneFace::openGitPaneChange(const GitChange &change, bool newTab) { model().git().openGitChange(change, newTab); }

void AppModelGitPaneFace::promptGitDiscard(const std::vector<GitChange> &changes) { model().git().promptDiscard(changes); }

void AppModelGitPaneFace::focusEditorFromGitPane() { model().sidebar().focusActiveTabSoon(); }

const std::optional<std::string> &AppModelGitPaneFace::gitPaneRenamingURL() const { return model().renamingURL(); }

void AppModelGitPaneFace::setGitPaneRenamingURL(std::optional<std::string> url) { model().setRenamingURL(std::move(url)); }

void AppModelGitPaneFace::renameFromGitPane(const std::string &item, const std::string &newName) { model().renameItem(item, newName); }

Connection AppModelGitPaneFace::watchGitPaneRenamingURL(std::function<void()> handler)
{
    return model().changed.connect([handler = std::move(handler)](AppModel::Property property) {
        if (property == AppModel::Property::RenamingURL) handler();
    });
}

} // namespace tamb
