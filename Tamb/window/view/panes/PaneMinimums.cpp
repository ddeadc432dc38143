#include "window/view/panes/PaneMinimums.h"

#include "editor/model/EditorPane.h"
#include "workspace/AppModel.h"

namespace tamb {

PaneMinimums paneMinimums(const EditorPane &pane)
{
    // Below the top edge a pane's title sits inside it, so its height counts.
    return {pane.minimumWidth(), pane.minimumHeight(false), pane.minimumHeight(true)};
}

PaneMinimumsLookup paneMinimumsLookup(std::weak_ptr<AppModel> model)
{
    return [model = std::move(model)](const Uuid &paneID) -> std::optional<PaneMinimums> {
        const std::shared_ptr<AppModel> strong = model.lock();
        if (!strong) return std::nullopt;
        const std::shared_ptr<EditorPane> pane = strong->panesAndTabs().pane(paneID);
        if (!pane) return std::nullopt;
        return paneMinimums(*pane);
    };
}

} // namespace tamb
