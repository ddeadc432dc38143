// The window as a document's rendered preview sees it.

#include "workspace/AppModelPreviewFace.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelFileOpens.h"
#include "workspace/AppModelLinks.h"
#include "workspace/AppModelPanes.h"
#include "workspace/AppModelSidebar.h"

namespace tamb {

// Routes what a rendered preview asks for: file opens, link lookups and link menus go to the
// window's pieces, the rest to the Window passed in. The pieces are held by reference and must
// outlive this object. The Window is owned and used without a null test, so it must be given.
AppModelPreviewFace::AppModelPreviewFace(const AppModelCore &core, AppModelFileOpens &fileOpens, const AppModelLinks &links,
                                         AppModelPanes &panes, AppModelSidebar &sidebar, std::unique_ptr<Window> window)
    : m_core(core), m_fileOpens(fileOpens), m_links(links), m_panes(panes), m_sidebar(sidebar), m_window(std::move(window))
{
}

AppModelPreviewFace::~AppModelPreviewFace() = default;

// Unlike openPageFile, passes no open options and leaves the keyboard where it is.
void AppModelPreviewFace::openLinkedFile(const std::string &path) { m_fileOpens.openFileThen(path, {}, std::nullopt, {}); }

void AppModelPreviewFace::openPageFile(const std::string &path, bool newTab)
{
    AppModelFileOpens::OpenRequest request;
    request.newTab = newTab;
    m_fileOpens.openFileThen(path, request, true, {});
    // The click was in the page, which had the keyboard and goes with the
    // open: the file opened from it takes the keyboard once it is read.
    m_sidebar.focusActiveTabSoon();
}

void AppModelPreviewFace::followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing)
{
    m_window->openLink(link, pane, landing);
}

bool AppModelPreviewFace::previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const
{
    // Uses the same lookup as previewLinkFilePath, so this is true exactly when that one returns a
    // path.
    return m_links.resolveFileLink(link, pane).has_value();
}

std::optional<std::string> AppModelPreviewFace::previewLinkFilePath(const std::string &link, const EditorPane &pane) const
{
    auto resolved = m_links.resolveFileLink(link, pane);
    if (!resolved) return std::nullopt;
    // The lookup's result is a local, so its path can be moved out instead of copied.
    return std::move(resolved->path);
}

void AppModelPreviewFace::showPreviewCommit(const BlameCommit &commit, const std::string &url) { m_window->showCommit(commit, url); }

std::vector<SelectionAskMenu::Item> AppModelPreviewFace::previewAskMenuItems(const std::shared_ptr<EditorPane> &pane)
{
    return m_window->selectionAskMenuItems(pane);
}

std::vector<DocMenuEntry> AppModelPreviewFace::previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane)
{
    return m_panes.proseLinkMenuEntries(link, pane);
}

void AppModelPreviewFace::activatePreviewPane(std::shared_ptr<EditorPane> pane) { m_window->activatePane(std::move(pane)); }

std::string AppModelPreviewFace::previewedDocumentPath(const std::string &url) const
{
    // The url comes back unchanged for a document outside the workspace, so callers must accept
    // both forms.
    return m_window->isInWorkspace(url) ? m_window->relativePath(url) : url;
}

// Read from the core on each call, so a changed root shows at the next one.
std::optional<std::string> AppModelPreviewFace::previewWorkspaceRoot() const { return m_core.workspaceRoot; }

} // namespace tamb
