#include "window/view/panes/PaneMinimums.h"

#include "workspace/AppModel.h"

namespace tamb {

namespace {

bool showsChat(const EditorPane &pane)
{
    const std::shared_ptr<EditorTab> tab = pane.activeTab();
    return tab && tab->kind == TabKind::Assistant;
}

} // namespace

double paneMinimumWidth(const EditorPane &pane) { return showsChat(pane) ? 204 : 96; }

double paneMinimumHeight(const EditorPane &pane, bool belowTopEdge)
{
    if (!showsChat(pane)) return 96;
    return belowTopEdge ? 190 : 150;
}

PaneMinimums paneMinimums(const EditorPane &pane)
{
    return {paneMinimumWidth(pane), paneMinimumHeight(pane, false), paneMinimumHeight(pane, true)};
}

PaneMinimumsLookup paneMinimumsLookup(std::weak_ptr<AppModel> model)
{
    return [model = std::move(model)](const Uuid &paneID) -> std::optional<PaneMinimums> {
        const std::shared_ptr<AppModel> strong = model.lock();
        if (!strong) return std::nullopt;
        const std::shared_ptr<EditorPane> pane = strong->pane(paneID);
        if (!pane) return std::nullopt;
        return paneMinimums(*pane);
    };
}

} // namespace tamb
