#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QImage;
class QMimeData;
class QObject;

namespace tamb {

// The one source of the application's own drags of things that leave as
// what they show: images and file links out of assistant text, a pane
// title's mode, the default account's pill. It holds the drag in progress
// until it ends and offers exactly the operation its starter asks for.
// Main thread. Kept apart from the markdown rendering, with the files that
// dragged image bytes become, so that the window, the settings and the
// image menu use them without pulling that in.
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
    // Runs `action` soon after no drag of this source is in progress: on
    // the next turn of the event loop when none is, else once the drag in
    // progress ends. Dropped when `context` has gone. For a drop whose
    // effect rebuilds the view that began the drag, which Qt still uses
    // until the drag returns.
    static void afterDrag(QObject *context, std::function<void()> action);
};

// The file that stands for dragged image bytes, in the per-user private
// runtime folder: AssistantImageDrags/<16 hex digits of the bytes' SHA-256>/
// "Assistant Image.<png|jpg|gif>", mode 0600. Equal bytes map to one file,
// written once: an existing regular file of the same size is reused, and
// anything else there (a link planted in its place) is replaced, never
// followed. Folders a day old are swept away now and then. Nothing for
// empty bytes or when the file cannot be written.
std::optional<std::string> assistantImageDragFile(const QByteArray &bytes);
// "png", "jpg" or "gif" from the first bytes; "png" for anything else.
std::string assistantImageFileExtension(const QByteArray &bytes);
// PNG bytes of an image; nothing for a null image.
std::optional<QByteArray> assistantImagePNGData(const QImage &image);
// The payload of an image dragged from an image strip: the drag file's URL
// and the bytes under their image type. Nothing without a drag file.
std::unique_ptr<QMimeData> assistantImageItemProvider(const QByteArray &bytes);
// Removes drag folders last changed before `olderThanSeconds` ago. Returns
// how many went.
std::size_t sweepAssistantImageDragFiles(double olderThanSeconds);

} // namespace tamb
