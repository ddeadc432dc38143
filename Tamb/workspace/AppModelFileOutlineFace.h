#pragma once

// The window model as the Files mode's outline sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelFileOutline.cpp).

#include "workspace/AppModelPart.h"
#include "sidebar/view/FileOutlineWorkspace.h"

namespace tamb {

class AppModel;

class AppModelFileOutlineFace : public FileOutlineWorkspace,
                                public AppModelPart<AppModelFileOutlineFace> {
public:
    std::shared_ptr<FileRowWorkspace> outlineRows() override;
    Connection watchOutline(std::function<void(OutlineChange)> handler) override;
    Connection watchOutlineReload(std::function<void(const std::optional<std::vector<std::string>> &)> handler) override;
    Connection watchInstallRuns(std::function<void()> handler) override;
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
};

} // namespace tamb
