#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/qnamespace.h>

#include <memory>
#include <optional>

#include "foundation/Uuid.h"
#include "window/SplitZoneLanding.h"
#include "foundation/panes/TabTransfer.h"

class QMimeData;

namespace tamb {

class AppModel;
class EditorPane;
class PaneContainerView;
struct PaneDropTarget;

// Drops on a pane's title, in the title band or a lower pane's own strip:
// a tab, files or nothing else. A drag over a title lands as a new pane at
// an outer edge of a larger part of the layout (left, right, top, within
// their reach), else as a new pane above the title's pane, else in the
// pane; a tab dragged over its own title name lands nowhere. In the pane, a
// foreign tab opens a gap at the end of the pane's tab bar. Payloads of
// this application count only when dragged out of this process. Main
// thread only.
class TitleDropTarget {
public:
    struct Drag {
        std::shared_ptr<AppModel> model;
        std::shared_ptr<EditorPane> pane;     // the pane under the drag
        const QMimeData *data = nullptr;
        QPoint windowPos;                     // in the panes' window
        std::optional<QRect> nameRect;        // the pane's title name, in that window
        double zoneWidth = 0;                 // the reach of the outer edges
        double zoneHeight = 0;
        PaneContainerView *container = nullptr;
        Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction;
    };

    // Where a drag lands: none for the pane itself.
    static std::optional<SplitZoneLanding> landing(const Drag &drag, const std::optional<TabTransfer> &tab);

    // Enter and move: shows the landing and answers the operation.
    Qt::DropAction update(const Drag &drag);
    // The drop; false when nothing was taken.
    bool perform(const Drag &drag);
    // The drag left (the pane's own preview goes) or ended (every preview).
    void exited(const std::shared_ptr<AppModel> &model, std::optional<Uuid> paneID);
    void ended(const std::shared_ptr<AppModel> &model);

private:
    void clearGap();

    std::weak_ptr<EditorPane> m_gapped;
};

} // namespace tamb
