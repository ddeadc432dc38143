/*
 * Turns the model's property changes into two kinds of corner news, warning and panes; three pane
 * properties count as one, and others reach no handler.
 */
#include "workspace/AppModel.h"

namespace tamb {

Connection AppModel::watchCorner(std::function<void(CornerChange)> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        switch (property) {
        case Property::Warning: handler(CornerChange::Warning); break;
        case Property::ActivePaneID:
        case Property::ActiveDocumentPaneID:
        case Property::Panes: handler(CornerChange::Panes); break;
        default: break;
        }
    });
}

} // namespace tamb
