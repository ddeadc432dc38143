#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QMenu;

namespace tamb {

// Where an image's bytes come from: a file, bytes in memory, or nowhere.
struct ImageBytes {
    struct None {};
    struct File {
        std::string path;
    };
    struct Payload {
        QByteArray data;
    };
    std::variant<None, File, Payload> source = None{};

    // The bytes themselves; none when there are none or the file cannot be read.
    std::optional<QByteArray> read() const;
};

class RichImage;
class ZoomableImageView;
class ZoomBarState;
class ZoomControlBar;

// The process's one window of images: one image of a list at a time in a
// zoomable view, with a floating bar of zoom buttons (and, for a list,
// previous and next), Left and Right stepping round the list, Escape and
// Ctrl+W closing, Ctrl+-, Ctrl+= and Ctrl+0 zooming. Made by the first
// show and kept; closing it empties it. Main thread.
class ImagePreviewController {
public:
    struct Item {
        QImage image;
        std::optional<QString> title;
        ImageBytes bytes;
    };

    static ImagePreviewController &shared();

    // Nothing for an empty list; otherwise the (clamped) item shows and
    // the window comes to the front with the keyboard. A hidden window is
    // sized and centred for the image; a shown one keeps its frame.
    void show(std::vector<Item> items, int index);

    // A picture of text for the window, perhaps not decoded yet.
    struct Pending {
        std::shared_ptr<const RichImage> image;
        std::optional<QString> title;
        ImageBytes bytes;
    };
    // Shows `pending` once its pictures are decoded: those not yet decoded
    // (off screen, say) are decoded off the main thread, one that does not
    // decode is left out, and the window opens at the one `pressed` names
    // (or the nearest kept before it), unless `context` has gone by then.
    // The wait for a picture already being decoded is on a queue of its
    // own, never holding a compute thread that decoding may need.
    void showOnceDecoded(std::vector<Pending> pending, std::optional<size_t> pressed, const QObject *context);

    QWidget *window() const { return m_window; }
    ZoomableImageView *zoomView() const { return m_zoomView; }
    ZoomControlBar *zoomBar() const { return m_bar; }
    const ZoomBarState &zoomState() const { return *m_zoomState; }
    const std::vector<Item> &items() const { return m_items; }
    int index() const { return m_index; }
    // Moves round the list by `delta` (wrapping); nothing for one image.
    void step(int delta);
    // The menu of the image on show, without "Open Image"; none without one.
    QMenu *contextMenu() const;

    // "Image — W × H" of the image's pixels, or "Image".
    static QString defaultTitle(const QImage &image);

    // The window's notices: a resize refits an auto-zoomed image; a close
    // lets the image go and empties the list.
    void windowDidResize();
    void windowWillClose();

private:
    ImagePreviewController();
    ~ImagePreviewController();
    void makeWindow();
    void display(const Item &item);
    double sizeWindowToImage(const QImage &image);

    std::vector<Item> m_items;
    int m_index = 0;
    QWidget *m_window = nullptr;
    ZoomableImageView *m_zoomView = nullptr;
    ZoomControlBar *m_bar = nullptr;
    std::unique_ptr<ZoomBarState> m_zoomState;
};

// The context menu of one image.
struct ImageMenu {
    QImage image;
    ImageBytes bytes;
    std::function<void()> openImage;

    // "Open Image" (with an open action), "Copy Image", "Save Image…", a
    // separator and "Open in Default Viewer", in that order.
    void addEntries(QMenu &menu, QWidget *parent) const;

    // What "Save Image…" writes: the payload, the file's bytes, or the
    // picture as PNG; nothing when those cannot be had.
    static std::optional<QByteArray> saveData(const QImage &image, const ImageBytes &bytes);
    // The name it proposes: a file's own, "image." and the extension of
    // the bytes, or "image.png".
    static std::string proposedSaveName(const QByteArray &data, const ImageBytes &bytes);
    // The file "Open in Default Viewer" hands to the desktop: a file whose
    // name says it is an image, itself; else the private drag file of the
    // bytes, or of the picture as PNG (a file named otherwise could open
    // in whatever its name says, so the desktop gets a PNG copy).
    static std::optional<std::string> viewerFile(const QImage &image, const ImageBytes &bytes);
};

} // namespace tamb
