#include "assistant/ui/markdown/AssistantImageDragSource.h"

#include <QDrag>
#include <QMimeData>

namespace tamb {

namespace {

const QMimeData *activeDrag = nullptr;

AssistantImageDragSource::StartObserver &startObserver()
{
    static AssistantImageDragSource::StartObserver observer;
    return observer;
}

} // namespace

Qt::DropAction AssistantImageDragSource::beginDrag(std::unique_ptr<QMimeData> data, const QPixmap &image, const QRectF &frame, QObject *view,
                                                   QPointF pointer, Qt::DropActions operation)
{
    if (!data || !view) return Qt::IgnoreAction;
    // On the heap under the view, as Qt frees a drag itself once it ends:
    // the view may even go while the drag runs its own event loop.
    auto *drag = new QDrag(view);
    const QMimeData *payload = data.get();
    drag->setMimeData(data.release());
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot((pointer - frame.topLeft()).toPoint());
    }
    activeDrag = payload;
    if (const auto observer = startObserver()) observer(*payload, image, frame, operation);
    const Qt::DropAction done = drag->exec(operation);
    if (activeDrag == payload) activeDrag = nullptr;
    return done;
}

const QMimeData *AssistantImageDragSource::activeData() { return activeDrag; }

void AssistantImageDragSource::setStartObserver(StartObserver observer) { startObserver() = std::move(observer); }

} // namespace tamb
