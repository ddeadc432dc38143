// The window as a diff tab's view sees it: the diff's load and
// choices, the edits in its rows, the way back to the file, the pane drops
// and the sidebar's edge.

#include "workspace/AppModelDiffPaneFace.h"

#include <algorithm>

#include "editor/model/EditorTab.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelDiffEdits.h"
#include "workspace/AppModelDiffFiles.h"
#include "workspace/AppModelPanes.h"
#include "workspace/AppModelServices.h"

namespace tamb {

// Passes the requests of a diff view on to the piece of the window that does the work. Loads,
// staging sides and gaps go to the diff files, row edits to the diff edits, and the search for a
// tab's pane to the panes. The remaining calls go to the owned Window, the hooks or the core.
// Nothing is cached here, so answers follow the current state. All but m_window are held by
// reference and must outlive this object; m_window is used without a null check, so it has to be
// given.
AppModelDiffPaneFace::AppModelDiffPaneFace(const AppModelCore &core, const AppModelHooks &hooks, AppModelDiffFiles &diffFiles,
                                           AppModelDiffEdits &diffEdits, AppModelPanes &panes, Signal<AppModelProperty> &changed,
                                           std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_diffFiles(diffFiles), m_diffEdits(diffEdits), m_panes(panes), m_changed(changed),
      m_window(std::move(window))
{
}

AppModelDiffPaneFace::~AppModelDiffPaneFace() = default;

Clock *AppModelDiffPaneFace::diffClock() const { return m_core.services.clock; }

// loadDiff decides what a reload amounts to: a commit diff already landed on the tab stays as it
// is, and unsaved edits over the working file only have their base read again. Other loads usually
// finish in the background, so the tab may still show its old document on return.
void AppModelDiffPaneFace::reloadDiff(const std::shared_ptr<EditorTab> &tab) { m_diffFiles.loadDiff(tab); }

void AppModelDiffPaneFace::retryDiff(const std::shared_ptr<EditorTab> &tab) { m_diffFiles.retryDiffLoad(tab); }

bool AppModelDiffPaneFace::diffHidesWhitespace() const { return m_diffFiles.diffIgnoresWhitespace(); }

// Goes through the window rather than m_diffFiles, because the choice reaches beyond this window's
// own diffs.
void AppModelDiffPaneFace::flipDiffWhitespace() { m_window->flipDiffIgnoresWhitespace(); }

std::optional<StagingSide> AppModelDiffPaneFace::shownStagingSide(const EditorTab &tab) const { return AppModelDiffFiles::diffStagingSide(tab); }

void AppModelDiffPaneFace::showStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side) { m_diffFiles.setDiffStagingSide(tab, side); }

void AppModelDiffPaneFace::expandDiffGap(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander)
{
    m_diffFiles.expandDiff(tab, expander);
}

bool AppModelDiffPaneFace::runDiffLineCommand(DiffLineCommand command) { return m_window->performDiffLineCommand(command); }

std::optional<std::u16string> AppModelDiffPaneFace::editDiffText(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                                 std::ptrdiff_t length, std::u16string_view replacement)
{
    return m_diffEdits.applyDiffEdit(tab, location, length, replacement);
}

void AppModelDiffPaneFace::recordDiffTextUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                              std::u16string_view inserted, std::u16string_view replaced, int origin)
{
    m_diffEdits.recordDiffUndo(tab, location, inserted, replaced, origin);
}

std::optional<std::vector<TextRange>> AppModelDiffPaneFace::editDiffTextRanges(const std::shared_ptr<EditorTab> &tab,
                                                                               std::vector<TextRange> ranges,
                                                                               std::u16string_view replacement)
{
    return m_diffEdits.applyDiffMultiEdit(tab, std::move(ranges), replacement);
}

void AppModelDiffPaneFace::rediffSoon(const std::shared_ptr<EditorTab> &tab) { m_diffEdits.scheduleRediff(tab); }

void AppModelDiffPaneFace::activateDiffPane(std::shared_ptr<EditorPane> pane) { m_window->activatePane(std::move(pane)); }

void AppModelDiffPaneFace::turnDiffToDocument(std::shared_ptr<EditorTab> tab,
                                              std::function<void(const std::shared_ptr<EditorTab> &shown)> done)
{
    m_window->morphDiffToDocument(std::move(tab), std::move(done));
}

std::shared_ptr<EditorPane> AppModelDiffPaneFace::paneHoldingTab(const EditorTab &tab) const { return m_panes.paneContaining(tab); }

void AppModelDiffPaneFace::stageRevealInPane(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal)
{
    m_window->stageReveal(pane, std::move(reveal));
}

std::string AppModelDiffPaneFace::askPathOf(const std::string &url) const
{
    // A path outside the workspace comes back as it was given, so callers must accept both forms.
    return m_window->isInWorkspace(url) ? m_window->relativePath(url) : url;
}

std::shared_ptr<PaneDropZones> AppModelDiffPaneFace::makeDiffDropZones(const std::shared_ptr<EditorPane> &pane, QWidget *view)
{
    // The hook is optional: without it the result is null, and the view has to do without drop
    // zones.
    return m_hooks.makePaneDropZones ? m_hooks.makePaneDropZones(pane, view) : nullptr;
}

// Only whether the hook finds a payload is kept, not the payload. With no hook set, no drag counts
// as a pane drop.
bool AppModelDiffPaneFace::carriesPaneDrop(const QMimeData &data) const { return m_hooks.paneDropPayload && m_hooks.paneDropPayload(data); }

bool AppModelDiffPaneFace::paneBesideSidebar(const Uuid &paneID) const
{
    // A collapsed sidebar has no pane beside it, whatever the layout says.
    if (m_window->sidebarCollapsed()) return false;
    const std::vector<Uuid> leading = m_core.layout.leadingEdgeLeafIDs();
    // Several panes can qualify: with A and B in the list, both give true and a pane C gives
    // false, as does an ID the layout doesn't know.
    return std::find(leading.begin(), leading.end(), paneID) != leading.end();
}

Connection AppModelDiffPaneFace::watchSidebarEdge(std::function<void()> handler)
{
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        using Property = AppModelProperty;
        // Layout and SidebarCollapsed feed paneBesideSidebar; if that answer comes to depend on
        // another property, add it here or views keep a stale edge. The handler gets no argument
        // and may run when nothing changed for its pane, so it should ask again. It must not be
        // empty, since calling an empty std::function throws.
        if (property == Property::Layout || property == Property::SidebarCollapsed || property == Property::Panes) handler();
    });
}

} // namespace tamb
