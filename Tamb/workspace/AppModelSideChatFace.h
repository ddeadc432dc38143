#pragma once

// The window as the side chat panel sees it: the side chat's state (the
// face keeps it), and
// for the links and commit hashes in its answers the pane they open in,
// the link menus and the folder they are looked up in. The model owns it
// and hands it to the panel; its bodies are in AppModelSideChatWorkspace.cpp.

#include <memory>

#include "assistant/ui/chatlist/view/SideChatWorkspace.h"

namespace tamb {

struct AppModelCore;
class AppModelPanes;

class AppModelSideChatFace final : public SideChatWorkspace {
public:
    // What the panel asks of the window beyond the shared state and the
    // panes: its active panes, and the link and commit opens. The model
    // answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void showCommit(const BlameCommit &commit, const std::string &url) = 0;
    };

    AppModelSideChatFace(const AppModelCore &core, AppModelPanes &panes, std::unique_ptr<Window> window);
    ~AppModelSideChatFace() override;
    AppModelSideChatFace(const AppModelSideChatFace &) = delete;
    AppModelSideChatFace &operator=(const AppModelSideChatFace &) = delete;

    // The side chat's state, made as the window is (the face keeps it).
    void keepState(std::unique_ptr<SideChatState> state);
    SideChatState &sideChatState() const override;
    std::shared_ptr<EditorPane> sideChatLinkPane() const override;
    void followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    std::vector<DocMenuEntry> sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    const std::optional<std::string> &sideChatRoot() const override;
    void showSideChatCommit(const BlameCommit &commit, const std::string &url) override;

private:
    const AppModelCore &m_core;
    AppModelPanes &m_panes;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<SideChatState> m_state;
};

} // namespace tamb
