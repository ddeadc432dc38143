#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class QMimeData;
class QObject;

namespace tamb {

// The one source of the application's own drags of things that leave as
// what they show: images and file links out of assistant text, a pane
// title's mode, the default account's pill. It holds the drag in progress
// until it ends and offers exactly the operation its starter asks for.
// Main thread. Kept apart from the markdown rendering so that the window
// and the settings start their drags through it without pulling that in.
class AssistantImageDragSource {
public:
    // Drags `data` out of `view`, offering `operation`, with `image` shown
    // over `frame` (in the view's coordinates) as the pointer at `pointer`
    // moves it. Returns once the drag ends, with what the drop did. Any
    // earlier drag's hold is replaced.
    static Qt::DropAction beginDrag(std::unique_ptr<QMimeData> data, const QPixmap &image, const QRectF &frame, QObject *view,
                                    QPointF pointer, Qt::DropActions operation);
    // The payload of the drag in progress, if any.
    static const QMimeData *activeData();
    // Told of every drag as it starts: what it carries, the picture it
    // shows, where that picture lies in the view, and the operations it
    // offers. A platform drag may end before `beginDrag` returns, so this is
    // where its payload is seen.
    using StartObserver = std::function<void(const QMimeData &data, const QPixmap &image, const QRectF &frame, Qt::DropActions operation)>;
    static void setStartObserver(StartObserver observer);
};

} // namespace tamb
