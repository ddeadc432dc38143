// The window model as the side chat panel sees it.

#include "workspace/AppModel.h"

namespace tamb {

SideChatState &AppModelSideChatFace::sideChatState() const { return model().sideChat(); }

std::shared_ptr<EditorPane> AppModelSideChatFace::sideChatLinkPane() const
{
    std::shared_ptr<EditorPane> pane = model().activeDocumentPane();
    return pane ? pane : model().activePane();
}

void AppModelSideChatFace::followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) { model().openLink(link, pane); }

std::vector<DocMenuEntry> AppModelSideChatFace::sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return model().panesAndTabs().proseLinkMenuEntries(link, pane);
}

const std::optional<std::string> &AppModelSideChatFace::sideChatRoot() const { return model().workspaceRoot(); }

void AppModelSideChatFace::showSideChatCommit(const BlameCommit &commit, const std::string &url) { model().showCommit(commit, url); }

} // namespace tamb
