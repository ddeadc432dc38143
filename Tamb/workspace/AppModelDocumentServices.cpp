// What follows a document through its life besides its text: its git
// baseline, change marks and blame reloaded, and the language services
// (servers, lint, navigation) told of its opening, saving and closing.

#include "workspace/AppModel.h"

#include "foundation/PathComponents.h"

namespace tamb {

void AppModel::documentOpened(const std::shared_ptr<EditorPane> &pane)
{
    if (!pane) return;
    auto tab = pane->activeTab();
    if (!tab || tab->kind != TabKind::Document) return;
    m_git.reloadGitBaseline(tab);
    m_git.refreshInlineBlame(tab);
    if (pane->openedURL() && !pane->isBinary() && hooks.languageDocumentOpened)
        hooks.languageDocumentOpened(*pane->openedURL(), pane->sharedText());
    problemsFollowDocument();
    sayWhyColouringIsHeld(*tab);
}

void AppModel::sayWhyColouringIsHeld(const EditorTab &tab)
{
    if (!tab.colouringHeld || tab.kind != TabKind::Document || !tab.url) return;
    const std::string why = "Tamb stopped while colouring " + lastPathComponent(*tab.url) +
                            ", so it shows plain. Choose Editor \u203a Syntax Coloring to colour it again.";
    showWarning("Colouring stopped: " + why, "Colouring stopped", why);
}

void AppModel::documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url)
{
    // The bytes just written, which the saved text keeps.
    if (pane && hooks.languageDocumentSaved) hooks.languageDocumentSaved(url, pane->sharedSavedText());
    if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch); search && pane)
        search->noteFileSaved(canonicalURL(url), pane->savedText());
    m_git.recomputeGitDiffForFile(url);
    // Every pane of the file took the saved text: each is blamed for it.
    if (pane) m_git.refreshInlineBlameOfFile(url);
    // The saved text is linted again (tools that read the file see it now).
    if (pane) refreshActiveDiagnostics();
}

void AppModel::documentClosed(const EditorTab &tab, const std::optional<std::string> &url)
{
    if (tab.kind != TabKind::Document || !url || !hooks.languageDocumentClosed) return;
    const std::string closed = canonicalURL(*url);
    for (const auto &pane : m_core.panes)
        for (const auto &other : pane->tabs()) {
            const auto shown = pane->urlForTab(*other);
            if (other.get() != &tab && shown && canonicalURL(*shown) == closed) return; // still shown elsewhere
        }
    hooks.languageDocumentClosed(*url);
}

} // namespace tamb
