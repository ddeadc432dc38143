// The window as the side chat panel sees it.

#include "workspace/AppModelSideChatFace.h"

#include "assistant/ui/side/SideChatState.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelPanes.h"

namespace tamb {

// Forwards most of what the panel asks to the window object it owns, while link menus come from
// the panes and the root from the shared core. Core and panes are held by reference, so they must
// outlive this object.
AppModelSideChatFace::AppModelSideChatFace(const AppModelCore &core, AppModelPanes &panes, std::unique_ptr<Window> window)
    : m_core(core), m_panes(panes), m_window(std::move(window))
{
}

AppModelSideChatFace::~AppModelSideChatFace() = default;

void AppModelSideChatFace::keepState(std::unique_ptr<SideChatState> state) { m_state = std::move(state); }

// Dereferences without a test, so keepState must have stored a state before the first call.
SideChatState &AppModelSideChatFace::sideChatState() const { return *m_state; }

std::shared_ptr<EditorPane> AppModelSideChatFace::sideChatLinkPane() const
{
    // A document pane wins; the active pane fills in when there is none.
    std::shared_ptr<EditorPane> pane = m_window->activeDocumentPane();
    return pane ? pane : m_window->activePane();
}

void AppModelSideChatFace::followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) { m_window->openLink(link, pane); }

std::vector<DocMenuEntry> AppModelSideChatFace::sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return m_panes.proseLinkMenuEntries(link, pane);
}

const std::optional<std::string> &AppModelSideChatFace::sideChatRoot() const { return m_core.workspaceRoot; }

void AppModelSideChatFace::showSideChatCommit(const BlameCommit &commit, const std::string &url) { m_window->showCommit(commit, url); }

} // namespace tamb
