#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "git/GitChange.h"
#include "git/GitOperation.h"
#include "git/pane/GitSyncAction.h"
#include "git/pane/view/GitCommitWorkspace.h"

namespace tamb {

// What the source-control pane needs of its window's model beyond its
// commit box: the git runs its controls start, the listed changes' opens
// and stages, the repository browser, a row's rename and the keyboard's
// way back to the editor. The workspace model implements it; the pane
// depends on nothing more of it. Main thread only.
class GitPaneWorkspace : public GitCommitWorkspace {
public:
    ~GitPaneWorkspace() override = default;

    // The keys of a main-menu action ("showRepository"); none when it has
    // no key or the window knows no menu.
    virtual std::optional<std::string> gitPaneShortcut(const std::string &action) const = 0;
    // The repository browser presented at the ref `ref` (HEAD's scope when
    // none), giving the keyboard back to where it was when it closes;
    // nothing outside a repository.
    virtual void browseRepository(const std::optional<std::string> &ref, bool focusList) = 0;

    // Fetch (of `remote` when given), pull, push or rebase at once; then
    // the window's git state is refreshed.
    virtual void runGitPaneSync(GitSyncAction action, const std::optional<std::string> &remote) = 0;
    // Fetch, pull and push at once; a rebase onto `branch`'s upstream asks
    // first.
    virtual void requestGitPaneSync(GitSyncAction action, const std::string &branch) = 0;
    // Stages (or unstages) the changes; `everyChange` for Stage All and
    // Unstage All.
    virtual void stageGitChanges(std::vector<GitChange> changes, bool stage, bool everyChange) = 0;
    // Continue, skip, abort or reset the operation in progress.
    virtual void runGitOperationVerb(GitOperation::Verb verb) = 0;
    // Reads the repository's state again.
    virtual void refreshGitPane() = 0;
    // Stages a change that is not fully staged, unstages one that is.
    virtual void toggleGitChangeStaged(const GitChange &change) = 0;
    // A listed change opened (in a tab of its own when `newTab`).
    virtual void openGitPaneChange(const GitChange &change, bool newTab) = 0;
    // Asks to discard the changes.
    virtual void promptGitDiscard(const std::vector<GitChange> &changes) = 0;
    // The keyboard back to the active tab, once the pane lets go of it.
    virtual void focusEditorFromGitPane() = 0;

    // The row whose name is being edited, if any; its end, and the rename.
    virtual const std::optional<std::string> &gitPaneRenamingURL() const = 0;
    virtual void setGitPaneRenamingURL(std::optional<std::string> url) = 0;
    virtual void renameFromGitPane(const std::string &item, const std::string &newName) = 0;
    // Calls `handler` after each change of the row being renamed.
    virtual Connection watchGitPaneRenamingURL(std::function<void()> handler) = 0;
};

} // namespace tamb
