// The window model as the side chat panel sees it.

#include "workspace/AppModel.h"

namespace tamb {

SideChatState &AppModel::sideChatState() const { return sideChat(); }

std::shared_ptr<EditorPane> AppModel::sideChatLinkPane() const
{
    std::shared_ptr<EditorPane> pane = activeDocumentPane();
    return pane ? pane : activePane();
}

void AppModel::followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) { openLink(link, pane); }

std::vector<DocMenuEntry> AppModel::sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return proseLinkMenuEntries(link, pane);
}

const std::optional<std::string> &AppModel::sideChatRoot() const { return workspaceRoot(); }

void AppModel::showSideChatCommit(const BlameCommit &commit, const std::string &url) { showCommit(commit, url); }

} // namespace tamb
