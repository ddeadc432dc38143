#pragma once

// The window model as the source-control pane sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelGitPaneWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "git/pane/view/GitPaneWorkspace.h"

namespace tamb {

class AppModel;

class AppModelGitPaneFace : public GitPaneWorkspace,
                            public AppModelPart<AppModelGitPaneFace> {
public:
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
};

} // namespace tamb
