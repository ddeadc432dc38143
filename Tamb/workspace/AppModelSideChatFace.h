#pragma once

// The window model as the side chat panel sees it: the face the view's room declares,
// implemented over the model's own members (in AppModelSideChatWorkspace.cpp).

#include "workspace/AppModelPart.h"
#include "assistant/ui/chatlist/view/SideChatWorkspace.h"

namespace tamb {

class AppModel;

class AppModelSideChatFace : public SideChatWorkspace,
                             public AppModelPart<AppModelSideChatFace> {
public:
    SideChatState &sideChatState() const override;
    std::shared_ptr<EditorPane> sideChatLinkPane() const override;
    void followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    std::vector<DocMenuEntry> sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    const std::optional<std::string> &sideChatRoot() const override;
    void showSideChatCommit(const BlameCommit &commit, const std::string &url) override;
};

} // namespace tamb
