#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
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

// The process's window of images: shows one image of a list at a time,
// scaled to fit, Left and Right stepping through the list. Main thread.
class ImagePreviewController {
public:
    struct Item {
        QImage image;
        std::optional<QString> title;
        ImageBytes bytes;
    };

    static ImagePreviewController &shared();

    // Nothing for an empty list; otherwise the (clamped) item shows and
    // the window comes to the front with the keyboard.
    void show(std::vector<Item> items, int index);

    QWidget *window() const { return m_window; }
    const std::vector<Item> &items() const { return m_items; }
    int index() const { return m_index; }
    void step(int delta);

private:
    ImagePreviewController() = default;
    std::vector<Item> m_items;
    int m_index = 0;
    QWidget *m_window = nullptr;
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
    // The file "Open in Default Viewer" hands to the desktop: a file itself,
    // else the private drag file of the bytes (of the picture as PNG).
    static std::optional<std::string> viewerFile(const QImage &image, const ImageBytes &bytes);
};

} // namespace tamb
