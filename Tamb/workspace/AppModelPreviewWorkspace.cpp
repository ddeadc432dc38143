// The window model as a document's rendered preview sees it.

#include "workspace/AppModel.h"

namespace tamb {

void AppModelPreviewFace::openLinkedFile(const std::string &path) { model().openFile(path); }

void AppModelPreviewFace::openPageFile(const std::string &path, bool newTab)
{
    AppModel::OpenRequest request;
    request.newTab = newTab;
    model().openFile(path, request, true);
    // The click was in the page, which had the keyboard and goes with the
    // open: the file opened from it takes the keyboard once it is read.
    model().sidebar().focusActiveTabSoon();
}

void AppModelPreviewFace::followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing)
{
    model().openLink(link, pane, landing);
}

bool AppModelPreviewFace::previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const
{
    return model().linkTargetsOtherFile(link, pane);
}

std::optional<std::string> AppModelPreviewFace::previewLinkFilePath(const std::string &link, const EditorPane &pane) const
{
    auto resolved = model().links().resolveFileLink(link, pane);
    if (!resolved) return std::nullopt;
    return std::move(resolved->path);
}

void AppModelPreviewFace::showPreviewCommit(const BlameCommit &commit, const std::string &url) { model().showCommit(commit, url); }

std::vector<SelectionAskMenu::Item> AppModelPreviewFace::previewAskMenuItems(const std::shared_ptr<EditorPane> &pane)
{
    return model().selectionAskMenuItems(pane);
}

std::vector<DocMenuEntry> AppModelPreviewFace::previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return model().panesAndTabs().proseLinkMenuEntries(link, pane);
}

void AppModelPreviewFace::activatePreviewPane(std::shared_ptr<EditorPane> pane) { model().activatePane(std::move(pane)); }

std::string AppModelPreviewFace::previewedDocumentPath(const std::string &url) const
{
    return model().isInWorkspace(url) ? model().relativePath(url) : url;
}

std::optional<std::string> AppModelPreviewFace::previewWorkspaceRoot() const { return model().workspaceRoot(); }

} // namespace tamb
