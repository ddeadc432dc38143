// The window model as a diff tab's view sees it: the diff's load and
// choices, the edits in its rows, the way back to the file, the pane drops
// and the sidebar's edge.

#include "workspace/AppModel.h"

#include <algorithm>

#include "editor/model/EditorTab.h"

namespace tamb {

Clock *AppModel::diffClock() const { return clock(); }

void AppModel::reloadDiff(const std::shared_ptr<EditorTab> &tab) { loadDiff(tab); }

void AppModel::retryDiff(const std::shared_ptr<EditorTab> &tab) { retryDiffLoad(tab); }

bool AppModel::diffHidesWhitespace() const { return diffIgnoresWhitespace(); }

void AppModel::flipDiffWhitespace() { flipDiffIgnoresWhitespace(); }

std::optional<StagingSide> AppModel::shownStagingSide(const EditorTab &tab) const { return diffStagingSide(tab); }

void AppModel::showStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side) { setDiffStagingSide(tab, side); }

void AppModel::expandDiffGap(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander)
{
    expandDiff(tab, expander);
}

bool AppModel::runDiffLineCommand(DiffLineCommand command) { return performDiffLineCommand(command); }

std::optional<std::u16string> AppModel::editDiffText(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                     std::ptrdiff_t length, std::u16string_view replacement)
{
    return applyDiffEdit(tab, location, length, replacement);
}

void AppModel::recordDiffTextUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                  std::u16string_view inserted, std::u16string_view replaced, int origin)
{
    recordDiffUndo(tab, location, inserted, replaced, origin);
}

std::optional<std::vector<TextRange>> AppModel::editDiffTextRanges(const std::shared_ptr<EditorTab> &tab,
                                                                   std::vector<TextRange> ranges,
                                                                   std::u16string_view replacement)
{
    return applyDiffMultiEdit(tab, std::move(ranges), replacement);
}

void AppModel::rediffSoon(const std::shared_ptr<EditorTab> &tab) { scheduleRediff(tab); }

void AppModel::activateDiffPane(std::shared_ptr<EditorPane> pane) { activatePane(std::move(pane)); }

void AppModel::turnDiffToDocument(std::shared_ptr<EditorTab> tab,
                                  std::function<void(const std::shared_ptr<EditorTab> &shown)> done)
{
    morphDiffToDocument(std::move(tab), std::move(done));
}

std::shared_ptr<EditorPane> AppModel::paneHoldingTab(const EditorTab &tab) const { return paneContaining(tab); }

void AppModel::stageRevealInPane(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal)
{
    stageReveal(pane, std::move(reveal));
}

std::string AppModel::askPathOf(const std::string &url) const { return isInWorkspace(url) ? relativePath(url) : url; }

std::shared_ptr<PaneDropZones> AppModel::makeDiffDropZones(const std::shared_ptr<EditorPane> &pane, QWidget *view)
{
    return hooks.makePaneDropZones ? hooks.makePaneDropZones(pane, view) : nullptr;
}

bool AppModel::carriesPaneDrop(const QMimeData &data) const { return hooks.paneDropPayload && hooks.paneDropPayload(data); }

bool AppModel::paneBesideSidebar(const Uuid &paneID) const
{
    if (sidebarCollapsed()) return false;
    const std::vector<Uuid> leading = layout().leadingEdgeLeafIDs();
    return std::find(leading.begin(), leading.end(), paneID) != leading.end();
}

Connection AppModel::watchSidebarEdge(std::function<void()> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        if (property == Property::Layout || property == Property::SidebarCollapsed || property == Property::Panes) handler();
    });
}

} // namespace tamb
