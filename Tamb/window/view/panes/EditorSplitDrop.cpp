/*
 * An adapter lets the editor's text view use the window's split drop logic: each drag is converted
 * to SplitZoneDrop's form, matched with a landing in the pane's area, and answered as a Qt drop
 * action. The model and pane are held weakly, so drop zones that live on keep neither alive.
 * installPaneDropHooks places the factory in the model's hooks.
 */
#include "window/view/panes/EditorSplitDrop.h"

#include "editor/model/EditorPane.h"
#include "editor/view/PaneDropZones.h"
#include "window/view/panes/SplitZoneDrop.h"
#include "workspace/AppModel.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tamb {

namespace {

// The pane's split drop zones as the editor's text view sees a drag: the
// window's drop logic, bound to the model and the pane, told by the view
// where the pane's area lies.
class EditorSplitDrop final : public PaneDropZones {
public:
    EditorSplitDrop(const std::shared_ptr<AppModel> &model, const std::shared_ptr<EditorPane> &pane, QWidget *view)
        : m_view(view), m_model(model), m_pane(pane)
    {
        m_zones.splitZoneFraction = 0.25;
        refreshSplitRules();
        m_zones.bind(model, pane);
    }

    Qt::DropAction draggingUpdated(const PaneDrag &drag, const std::optional<PaneDropArea> &area) override
    {
        refreshSplitRules();
        const SplitZoneDrop::Drag each = convert(drag);
        // Without an area there is no landing, but the zones are still told, so they hear of every
        // update.
        const auto landing = area ? m_zones.landing(each, area->rect, area->topInset) : std::nullopt;
        switch (m_zones.draggingUpdated(each, landing)) {
        case DragOperation::Copy: return Qt::CopyAction;
        case DragOperation::Move: return Qt::MoveAction;
        case DragOperation::None: break;
        }
        return Qt::IgnoreAction;
    }
    void endDrag(bool dropped) override { m_zones.endDrag(dropped); }
    bool performDrop(const PaneDrag &drag, const std::optional<PaneDropArea> &area) override
    {
        // Read again for the drop, since panes may have opened or closed since the last update.
        // The landing is likewise worked out from the drop's own position, not kept from the last
        // move.
        refreshSplitRules();
        const SplitZoneDrop::Drag each = convert(drag);
        return m_zones.performDrop(each, area ? m_zones.landing(each, area->rect, area->topInset) : std::nullopt);
    }

private:
    // Whether the pane may split changes as panes open and close, so it is
    // read when a drag reaches the editor, not kept from the editor's build.
    void refreshSplitRules()
    {
        auto model = m_model.lock();
        auto pane = m_pane.lock();
        if (!model || !pane) {
            // With the model or pane gone, neither direction may split.
            m_zones.canSplitHorizontally = m_zones.canSplitVertically = false;
            return;
        }
        m_zones.canSplitHorizontally = model->panesAndTabs().canSplitPane(*pane, SplitOrientation::Horizontal);
        m_zones.canSplitVertically = model->panesAndTabs().canSplitPane(*pane, SplitOrientation::Vertical);
    }

    SplitZoneDrop::Drag convert(const PaneDrag &drag) const
    {
        SplitZoneDrop::Drag each;
        each.data = drag.data;
        each.position = drag.position;
        // The drag's position is in the view's coordinates; this adds the same point in the
        // window's, rounded to whole points. If the view is gone, the field keeps its default.
        if (m_view && m_view->window()) each.windowPosition = m_view->mapTo(m_view->window(), drag.position.toPoint());
        // Rebuilds Qt's action flags as a mask of DragOperation bits: a source offering copy and
        // move sets both, one offering only a link leaves 0.
        each.sourceOperations = 0;
        if (drag.possibleActions & Qt::CopyAction) each.sourceOperations |= unsigned(DragOperation::Copy);
        if (drag.possibleActions & Qt::MoveAction) each.sourceOperations |= unsigned(DragOperation::Move);
        return each;
    }

    // Becomes null when the widget is destroyed, which convert() tests before mapping.
    QPointer<QWidget> m_view;
    std::weak_ptr<AppModel> m_model;
    std::weak_ptr<EditorPane> m_pane;
    SplitZoneDrop m_zones;
};

} // namespace

std::shared_ptr<PaneDropZones> makeEditorSplitDrop(const std::shared_ptr<AppModel> &model,
                                                   const std::shared_ptr<EditorPane> &pane, QWidget *view)
{
    return std::make_shared<EditorSplitDrop>(model, pane, view);
}

void installPaneDropHooks(const std::shared_ptr<AppModel> &model)
{
    // The hook is stored in the model itself, so capturing the shared pointer would make the model
    // keep itself alive forever.
    const std::weak_ptr<AppModel> weak = model;
    model->hooks.makePaneDropZones = [weak](const std::shared_ptr<EditorPane> &pane,
                                            QWidget *view) -> std::shared_ptr<PaneDropZones> {
        const auto strong = weak.lock();
        return strong ? makeEditorSplitDrop(strong, pane, view) : nullptr;
    };
    // Looks only at the dragged data, so it needs neither model nor pane.
    model->hooks.paneDropPayload = [](const QMimeData &data) { return SplitZoneDrop::hasPaneDropPayload(data); };
}

} // namespace tamb
