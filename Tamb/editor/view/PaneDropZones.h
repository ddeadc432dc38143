#pragma once

#include <QPointF>
#include <QRectF>
#include <Qt>

#include <optional>

class QMimeData;
class QObject;

namespace tamb {

// A drag over an editor, as the pane's split drop zones see it.
struct PaneDrag {
    const QMimeData *data = nullptr;
    // In the coordinates of the drop area's widget (the editor's viewport).
    QPointF position;
    Qt::DropActions possibleActions;
    Qt::DropAction proposedAction = Qt::IgnoreAction;
    // The widget the drag started from, when it started in this process.
    QObject *source = nullptr;
};

// Where a pane drag over an editor may land: the editor's visible area less
// its content insets, and the top inset on its own.
struct PaneDropArea {
    QRectF rect;
    double topInset = 0;
    friend bool operator==(const PaneDropArea &, const PaneDropArea &) = default;
};

// The split drop zones of the pane that holds an editor: while a file, a
// tab or a sidebar item is dragged over the editor, the zones show where it
// would land (a split to one side, or the pane itself) and take the drop.
// The editor host binds the zones to its window and pane; an editor without
// bound zones answers pane drags with no operation. Main thread only.
class PaneDropZones {
public:
    virtual ~PaneDropZones() = default;

    // The operation a drag over `area` would perform; no area: no landing.
    virtual Qt::DropAction draggingUpdated(const PaneDrag &drag, const std::optional<PaneDropArea> &area) = 0;
    // The drag left the editor (dropped false) or ended (dropped true).
    virtual void endDrag(bool dropped) = 0;
    // True when the zones took the drop.
    virtual bool performDrop(const PaneDrag &drag, const std::optional<PaneDropArea> &area) = 0;
};

// Whether a drag carries something a pane accepts: file URLs, a dragged tab
// or a sidebar item. Tabs and sidebar items are told by their MIME formats
// ("org.tamb.editor-tab", "org.tamb.assistant-session", "org.tamb.run-task",
// "org.tamb.skill").
bool hasPaneDropPayloadFormats(const QMimeData &data);

} // namespace tamb
