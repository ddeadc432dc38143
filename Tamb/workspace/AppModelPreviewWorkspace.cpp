// The window model as a document's rendered preview sees it.

#include "workspace/AppModel.h"

namespace tamb {

void AppModel::openLinkedFile(const std::string &path) { openFile(path); }

void AppModel::openPageFile(const std::string &path, bool newTab)
{
    OpenRequest request;
    request.newTab = newTab;
    openFile(path, request, true);
}

void AppModel::followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing)
{
    openLink(link, pane, landing);
}

bool AppModel::previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const { return linkTargetsOtherFile(link, pane); }

std::optional<std::string> AppModel::previewLinkFilePath(const std::string &link, const EditorPane &pane) const
{
    auto resolved = resolveFileLink(link, pane);
    if (!resolved) return std::nullopt;
    return std::move(resolved->path);
}

void AppModel::showPreviewCommit(const BlameCommit &commit, const std::string &url) { showCommit(commit, url); }

std::vector<SelectionAskMenu::Item> AppModel::previewAskMenuItems(const std::shared_ptr<EditorPane> &pane) { return selectionAskMenuItems(pane); }

std::vector<DocMenuEntry> AppModel::previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return proseLinkMenuEntries(link, pane);
}

void AppModel::activatePreviewPane(std::shared_ptr<EditorPane> pane) { activatePane(std::move(pane)); }

std::string AppModel::previewedDocumentPath(const std::string &url) const { return isInWorkspace(url) ? relativePath(url) : url; }

std::optional<std::string> AppModel::previewWorkspaceRoot() const { return workspaceRoot(); }

} // namespace tamb
