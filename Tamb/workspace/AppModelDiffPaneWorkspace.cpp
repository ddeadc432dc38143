// The window model as a diff tab's view sees it: the diff's load and
// choices, the edits in its rows, the way back to the file, the pane drops
// and the sidebar's edge.

#include "workspace/AppModel.h"

#include <algorithm>

#include "editor/model/EditorTab.h"

namespace tamb {

Clock *AppModelDiffPaneFace::diffClock() const { return model().services().clock; }

void AppModelDiffPaneFace::reloadDiff(const std::shared_ptr<EditorTab> &tab) { model().diffFiles().loadDiff(tab); }

void AppModelDiffPaneFace::retryDiff(const std::shared_ptr<EditorTab> &tab) { model().diffFiles().retryDiffLoad(tab); }

bool AppModelDiffPaneFace::diffHidesWhitespace() const { return model().diffFiles().diffIgnoresWhitespace(); }

void AppModelDiffPaneFace::flipDiffWhitespace() { model().flipDiffIgnoresWhitespace(); }

std::optional<StagingSide> AppModelDiffPaneFace::shownStagingSide(const EditorTab &tab) const { return AppModelDiffFiles::diffStagingSide(tab); }

void AppModelDiffPaneFace::showStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side) { model().diffFiles().setDiffStagingSide(tab, side); }

void AppModelDiffPaneFace::expandDiffGap(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander)
{
    model().diffFiles().expandDiff(tab, expander);
}

bool AppModelDiffPaneFace::runDiffLineCommand(DiffLineCommand command) { return model().performDiffLineCommand(command); }

std::optional<std::u16string> AppModelDiffPaneFace::editDiffText(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                     std::ptrdiff_t length, std::u16string_view replacement)
{
    return model().applyDiffEdit(tab, location, length, replacement);
}

void AppModelDiffPaneFace::recordDiffTextUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                  std::u16string_view inserted, std::u16string_view replaced, int origin)
{
    model().recordDiffUndo(tab, location, inserted, replaced, origin);
}

std::optional<std::vector<TextRange>> AppModelDiffPaneFace::editDiffTextRanges(const std::shared_ptr<EditorTab> &tab,
                                                                   std::vector<TextRange> ranges,
                                                                   std::u16string_view replacement)
{
    return model().applyDiffMultiEdit(tab, std::move(ranges), replacement);
}

void AppModelDiffPaneFace::rediffSoon(const std::shared_ptr<EditorTab> &tab) { model().scheduleRediff(tab); }

void AppModelDiffPaneFace::activateDiffPane(std::shared_ptr<EditorPane> pane) { model().activatePane(std::move(pane)); }

void AppModelDiffPaneFace::turnDiffToDocument(std::shared_ptr<EditorTab> tab,
                                  std::function<void(const std::shared_ptr<EditorTab> &shown)> done)
{
    model().morphDiffToDocument(std::move(tab), std::move(done));
}

std::shared_ptr<EditorPane> AppModelDiffPaneFace::paneHoldingTab(const EditorTab &tab) const { return model().panesAndTabs().paneContaining(tab); }

void AppModelDiffPaneFace::stageRevealInPane(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal)
{
    model().stageReveal(pane, std::move(reveal));
}

std::string AppModelDiffPaneFace::askPathOf(const std::string &url) const { return model().isInWorkspace(url) ? model().relativePath(url) : url; }

std::shared_ptr<PaneDropZones> AppModelDiffPaneFace::makeDiffDropZones(const std::shared_ptr<EditorPane> &pane, QWidget *view)
{
    return model().hooks.makePaneDropZones ? model().hooks.makePaneDropZones(pane, view) : nullptr;
}

bool AppModelDiffPaneFace::carriesPaneDrop(const QMimeData &data) const
{
    return model().hooks.paneDropPayload && model().hooks.paneDropPayload(data);
}

bool AppModelDiffPaneFace::paneBesideSidebar(const Uuid &paneID) const
{
    if (model().sidebarCollapsed()) return false;
    const std::vector<Uuid> leading = model().layout().leadingEdgeLeafIDs();
    return std::find(leading.begin(), leading.end(), paneID) != leading.end();
}

Connection AppModelDiffPaneFace::watchSidebarEdge(std::function<void()> handler)
{
    return model().changed.connect([handler = std::move(handler)](AppModel::Property property) {
        using Property = AppModel::Property;
        if (property == Property::Layout || property == Property::SidebarCollapsed || property == Property::Panes) handler();
    });
}

} // namespace tamb
