#pragma once

// The window model as a document's rendered preview sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelPreviewWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "preview/PreviewWorkspace.h"

namespace tamb {

class AppModel;

class AppModelPreviewFace : public PreviewWorkspace,
                            public AppModelPart<AppModelPreviewFace> {
public:
    void openLinkedFile(const std::string &path) override;
    void openPageFile(const std::string &path, bool newTab) override;
    void followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) override;
    bool previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const override;
    std::optional<std::string> previewLinkFilePath(const std::string &link, const EditorPane &pane) const override;
    void showPreviewCommit(const BlameCommit &commit, const std::string &url) override;
    std::vector<SelectionAskMenu::Item> previewAskMenuItems(const std::shared_ptr<EditorPane> &pane) override;
    std::vector<DocMenuEntry> previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    void activatePreviewPane(std::shared_ptr<EditorPane> pane) override;
    std::string previewedDocumentPath(const std::string &url) const override;
    std::optional<std::string> previewWorkspaceRoot() const override;
};

} // namespace tamb
