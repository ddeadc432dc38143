/*
 * Runs the application's one image window: it shows a list of images, steps through them, fits
 * them to the window and offers a menu to copy, save or open them. Items come in through show,
 * directly or after decoding on a background queue, and the list and index kept there are what
 * stepping and the menu work on. Zoom changes go from the image view into a state object that the
 * control bar also uses, and the bar's buttons call back into the view and the controller. The
 * window is made on first use and kept after closing, while its images are let go.
 */
#include "preview/view/ImagePreviewController.h"
#include "foundation/view/PlainText.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <cmath>

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "preview/ImageZoom.h"
#include "preview/view/ZoomControlBar.h"
#include "preview/view/ZoomableImageView.h"
#include "richtext/RichImage.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "look/glyphs/SymbolImages.h"

namespace tamb {

// Gives the original bytes, or nothing when the payload is empty, the file cannot be read, or
// there is no source. A file is read afresh on each call, so the result follows what is on disk
// now.
std::optional<QByteArray> ImageBytes::read() const
{
    if (const auto *payload = std::get_if<Payload>(&source)) return payload->data.isEmpty() ? std::nullopt : std::optional(payload->data);
    if (const auto *file = std::get_if<File>(&source)) {
        const Result<std::string> contents = readFile(file->path);
        if (!contents) return std::nullopt;
        return QByteArray::fromStdString(*contents);
    }
    return std::nullopt;
}

namespace {

// The window: the zoomable image under the floating bar, 16 points above
// its foot. Its keys come here when the image view leaves them.
class PreviewWindow final : public QWidget {
public:
    explicit PreviewWindow(ImagePreviewController &owner) : QWidget(nullptr, Qt::Window), m_owner(owner)
    {
        setObjectName(QStringLiteral("imagePreview"));
        // Without this, closing the image window as the last one open could end the application.
        setAttribute(Qt::WA_QuitOnClose, false);
        setMinimumSize(480, 320);
        resize(800, 500);
    }
    // Set by makeWindow after construction, so the key handler checks it before calling.
    std::function<void(int)> onStep;

    // Lays out both children by hand, as the bar floats over the image instead of sharing the
    // space with it. In a window of 800 × 500, a bar of 200 × 40 goes to x = 300 and y = 500 - 16
    // - 40 = 444. Either child may still be missing while the window is being built.
    void place()
    {
        if (auto *zoom = m_owner.zoomView()) zoom->setGeometry(rect());
        if (auto *bar = m_owner.zoomBar()) {
            bar->resize(bar->sizeHint());
            bar->move((width() - bar->width()) / 2, height() - 16 - bar->height());
            bar->raise();
        }
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Shift and the keypad flag are masked out, so Ctrl with plus works on layouts where plus
        // needs Shift, and on the number pad.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (modifiers == Qt::ControlModifier) {
            ZoomableImageView *zoom = m_owner.zoomView();
            switch (event->key()) {
            case Qt::Key_W: close(); return;
            case Qt::Key_Minus:
                if (zoom) zoom->zoomOut();
                return;
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                if (zoom) zoom->zoomIn();
                return;
            case Qt::Key_0:
                if (zoom) zoom->zoomToFit();
                return;
            default: break;
            }
        }
        // Here the modifiers are taken unmasked: an arrow with Shift does not step but goes on to
        // the base class.
        if (event->modifiers() == Qt::NoModifier) {
            switch (event->key()) {
            case Qt::Key_Left:
                if (onStep) onStep(-1);
                return;
            case Qt::Key_Right:
                if (onStep) onStep(1);
                return;
            case Qt::Key_Escape: close(); return;
            default: break;
            }
        }
        QWidget::keyPressEvent(event);
    }
    // The children have to be placed first, because the controller then works out the fit from the
    // image view's new size.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
        m_owner.windowDidResize();
    }
    // Closing only hides the window, so the controller drops the images here; the widgets stay for
    // the next show.
    void closeEvent(QCloseEvent *event) override
    {
        m_owner.windowWillClose();
        QWidget::closeEvent(event);
    }

private:
    ImagePreviewController &m_owner;
};

} // namespace

ImagePreviewController::ImagePreviewController() : m_zoomState(std::make_unique<ZoomBarState>()) {}
ImagePreviewController::~ImagePreviewController() = default;

// Created on first use and deliberately never destroyed, so no destructor of it runs during static
// teardown, when the QApplication may already be gone.
ImagePreviewController &ImagePreviewController::shared()
{
    static ImagePreviewController *controller = new ImagePreviewController;
    return *controller;
}

QString ImagePreviewController::defaultTitle(const QImage &image)
{
    // Counts pixels, not points, and a null image passes 0 × 0, which gives the title without a
    // size.
    return QString::fromStdString(ImageZoom::defaultTitle(image.isNull() ? 0 : image.width(), image.isNull() ? 0 : image.height()));
}

// Builds the window and connects its parts, once, when show finds none. The window has to exist
// first as the parent of the view and the bar, and place runs last, when both members are set.
void ImagePreviewController::makeWindow()
{
    auto *window = new PreviewWindow(*this);
    m_window = window;
    m_zoomView = new ZoomableImageView(window);
    m_zoomView->onZoomChange = [this](double magnification) { m_zoomState->setMagnification(magnification); };
    m_zoomView->contextMenu = [this] { return contextMenu(); };
    // The bar's callbacks hold this plain pointer. View and bar are children of the same window
    // and go together.
    ZoomableImageView *zoom = m_zoomView;
    m_bar = new ZoomControlBar(
        *m_zoomState, [zoom] { zoom->zoomOut(); }, [zoom] { zoom->zoomIn(); }, [zoom] { zoom->toggleActualSize(); }, [this](int delta) { step(delta); },
        window);
    window->onStep = [this](int delta) { step(delta); };
    // Focus given to the window goes on to the image view; keys the view does not take come back
    // up to the window.
    window->setFocusProxy(m_zoomView);
    window->place();
}

// Puts an item on screen without touching the zoom; that is left to the caller. It expects the
// window to exist and m_index to be set already, since the index and count given to the bar are
// read from the members. The final place lets the bar take a new size hint.
void ImagePreviewController::display(const Item &item)
{
    m_zoomView->setImage(item.image);
    m_window->setWindowTitle(item.title.value_or(defaultTitle(item.image)));
    m_zoomState->setImageIndex(m_index);
    m_zoomState->setImageCount(int(m_items.size()));
    static_cast<PreviewWindow *>(m_window)->place();
}

// Sizes and centres the window and returns the zoom to start at. An image of 4000 × 3000 points on
// a screen area of 1440 × 875 gives a window of 1064 × 814 and returns 0.25. Without a screen or a
// usable image the window is left alone and the result is 1.
double ImagePreviewController::sizeWindowToImage(const QImage &image)
{
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen || image.isNull()) return 1;
    // Works in points: 2000 pixels at a ratio of 2 are 1000 wide. The lower bound of 1 keeps the
    // division away from 0.
    const QSizeF points = QSizeF(image.size()) / std::max(1.0, image.devicePixelRatio());
    if (!(points.width() > 0) || !(points.height() > 0)) return 1;
    const QRect visible = screen->availableGeometry();
    const ImageZoom::InitialLayout layout = ImageZoom::initialLayout(points.width(), points.height(), visible.width(), visible.height());
    m_window->resize(int(std::lround(layout.width)), int(std::lround(layout.height)));
    m_window->move(visible.center() - m_window->rect().center());
    return layout.magnification;
}

void ImagePreviewController::show(std::vector<Item> items, int index)
{
    if (items.empty()) return;
    if (!m_window) makeWindow();
    m_items = std::move(items);
    // An index out of range goes to the nearest end: 7 in a list of three shows the last image.
    m_index = std::clamp(index, 0, int(m_items.size()) - 1);
    // Has to be read before the window is shown below. A window already open keeps the size and
    // place the user gave it.
    const bool wasVisible = m_window->isVisible();
    display(m_items[size_t(m_index)]);
    const double start = wasVisible ? 1 : sizeWindowToImage(m_items[size_t(m_index)].image);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_zoomView->setFocus(Qt::OtherFocusReason);
    // After the window took its new size: a shown window refits the new
    // image as its last zoom allows, a new one takes the starting stop.
    QPointer<ZoomableImageView> zoom = m_zoomView;
    // The view is the timer's context, so the call is dropped if the view is destroyed first.
    // Marking the zoom as automatic makes later resizes and steps fit the image again.
    QTimer::singleShot(0, m_zoomView, [zoom, start, wasVisible] {
        if (!zoom) return;
        const double magnification = wasVisible ? zoom->fitMagnification(zoom->fitUpscales) : start;
        zoom->isAutoZoomed = true;
        zoom->setZoom(magnification);
    });
}

// Decodes away from the main thread, then shows what could be decoded. Images that fail are left
// out, and if none is left no window appears. The queue is serial, so requests are decoded in the
// order they came.
void ImagePreviewController::showOnceDecoded(std::vector<Pending> pending, std::optional<size_t> pressed, const QObject *context)
{
    if (pending.empty()) return;
    static SerialQueue *queue = new SerialQueue("org.tamb.preview-images"); // never destroyed
    queue->async([context = QPointer<const QObject>(context), pending = std::move(pending), pressed]() mutable {
        std::vector<Item> items;
        int shown = 0;
        for (size_t index = 0; index < pending.size(); ++index) {
            QImage pixels = pending[index].image->decodeBlocking();
            if (pixels.isNull()) continue;
            items.push_back({std::move(pixels), std::move(pending[index].title), std::move(pending[index].bytes)});
            // Moves the pressed position into the shorter list. With A, B and C where B fails,
            // pressing C gives 1, while pressing B gives 0, the last good image before it. With
            // none before it, the first one is shown.
            if (pressed && index <= *pressed) shown = int(items.size()) - 1;
        }
        if (items.empty()) return;
        runOnMain([context, items = std::move(items), shown]() mutable {
            // Whoever asked may have gone during decoding, and then nothing is shown. The check is
            // made on the main thread, where that object lives and is destroyed.
            if (context) shared().show(std::move(items), shown);
        });
    });
}

// Goes round at both ends: from index 0 of 5, a step of -1 gives (-1 + 5) % 5 = 4. The inner
// addition is needed because % keeps the sign in C++. Only an automatic zoom is fitted to the new
// image here.
void ImagePreviewController::step(int delta)
{
    const int count = int(m_items.size());
    if (count < 2 || !m_zoomView) return;
    m_index = ((m_index + delta) % count + count) % count;
    display(m_items[size_t(m_index)]);
    if (m_zoomView->isAutoZoomed) m_zoomView->setZoom(m_zoomView->fitMagnification(m_zoomView->fitUpscales));
}

// Makes a new menu on each call, as a child of the window, or none when no image is held, as after
// closing. The null callback leaves out the entry for opening the image, which is already open
// here.
QMenu *ImagePreviewController::contextMenu() const
{
    if (m_index < 0 || size_t(m_index) >= m_items.size()) return nullptr;
    const Item &item = m_items[size_t(m_index)];
    auto *menu = new QMenu(m_window);
    ImageMenu{item.image, item.bytes, nullptr}.addEntries(*menu, m_window);
    return menu;
}

// A zoom the user chose is kept through a resize; only an automatic one follows the window. The
// list is empty after closing, and then there is nothing to fit.
void ImagePreviewController::windowDidResize()
{
    if (m_zoomView && m_zoomView->isAutoZoomed && !m_items.empty()) m_zoomView->setZoom(m_zoomView->fitMagnification(m_zoomView->fitUpscales));
}

// Puts the state back to that of an empty window. The window stays allocated, and the next show
// fills the list again.
void ImagePreviewController::windowWillClose()
{
    // No image stays in memory through the view once the window closes.
    if (m_zoomView) m_zoomView->setImage(QImage());
    m_items.clear();
    m_index = 0;
    m_zoomState->setImageCount(0);
    m_zoomState->setImageIndex(0);
}

void ImageMenu::addEntries(QMenu &menu, QWidget *parent) const
{
    // Each entry with its symbol, in the palette of the view it is for.
    const QPalette palette = parent ? parent->palette() : QGuiApplication::palette();
    const auto entry = [&](const QString &title, std::string_view symbol) {
        QAction *action = menu.addAction(title);
        action->setIcon(symbolIcon(symbol, palette));
        return action;
    };
    // The menu is the context of each connection, so the connections end with it.
    if (openImage) QObject::connect(entry(QStringLiteral("Open Image"), "photo"), &QAction::triggered, &menu, openImage);
    // The entries run after this ImageMenu may be gone, as with the temporary in contextMenu, so
    // they capture copies and not members. QImage shares its pixels, which keeps the copy cheap.
    const QImage picture = image;
    QObject::connect(entry(QStringLiteral("Copy Image"), "doc.on.doc"), &QAction::triggered, &menu,
                     [picture] { QGuiApplication::clipboard()->setImage(picture); });
    const ImageBytes source = bytes;
    QObject::connect(entry(QStringLiteral("Save Image\u2026"), "square.and.arrow.down"), &QAction::triggered, &menu, [source, picture, parent] {
        // What is saved is known before the panel asks where: an unreadable
        // file or a picture that cannot be encoded asks nothing.
        const std::optional<QByteArray> data = saveData(picture, source);
        if (!data) return;
        const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Image"),
                                                          QDir::homePath() + QLatin1Char('/') + QString::fromStdString(proposedSaveName(*data, source)));
        // The path is empty when the user cancels.
        if (path.isEmpty()) return;
        if (const Result<void> written = writeFileAtomically(path.toStdString(), std::string_view(data->constData(), size_t(data->size())));
            !written) {
            // The message names the file: shown as typed.
            QMessageBox failed(QMessageBox::Warning, QStringLiteral("Save Image"), QString(), QMessageBox::Ok, parent);
            setPlainAlertText(&failed, QString::fromStdString(written.error().message));
            failed.exec();
        }
    });
    menu.addSeparator();
    QObject::connect(entry(QStringLiteral("Open in Default Viewer"), "arrow.up.forward.app"), &QAction::triggered, &menu, [source, picture] {
        if (const std::optional<std::string> file = viewerFile(picture, source))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*file)));
    });
}

// Prefers the bytes the image came from, so a saved JPEG is not encoded again. Only an image with
// no source is turned into PNG.
std::optional<QByteArray> ImageMenu::saveData(const QImage &image, const ImageBytes &bytes)
{
    if (const auto *payload = std::get_if<ImageBytes::Payload>(&bytes.source)) return payload->data;
    if (std::holds_alternative<ImageBytes::File>(bytes.source)) return bytes.read();
    return assistantImagePNGData(image);
}

// Has to agree with saveData: an image with no source was encoded there as PNG, so its name ends
// in .png. For a payload the extension comes from the bytes, and a file keeps its own name.
std::string ImageMenu::proposedSaveName(const QByteArray &data, const ImageBytes &bytes)
{
    if (const auto *file = std::get_if<ImageBytes::File>(&bytes.source)) return lastPathComponent(file->path);
    if (std::holds_alternative<ImageBytes::Payload>(bytes.source)) return "image." + assistantImageFileExtension(data);
    return "image.png";
}

std::optional<std::string> ImageMenu::viewerFile(const QImage &image, const ImageBytes &bytes)
{
    // A file opens as itself; bytes open as their drag file, named by what
    // they are, so equal bytes open one file and a viewer picks by its name.
    if (const auto *file = std::get_if<ImageBytes::File>(&bytes.source)) {
        // Judged by the name alone, without opening the file, as a viewer would be picked by it.
        // An image stored under a name such as "shot.txt" would go to a text editor, so a PNG of
        // the decoded picture is opened instead.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file->path), QMimeDatabase::MatchExtension);
        if (type.name().startsWith(QLatin1String("image/"))) return file->path;
        const std::optional<QByteArray> png = assistantImagePNGData(image);
        return png ? assistantImageDragFile(*png) : std::nullopt;
    }
    if (const auto *payload = std::get_if<ImageBytes::Payload>(&bytes.source)) return assistantImageDragFile(payload->data);
    const std::optional<QByteArray> png = assistantImagePNGData(image);
    return png ? assistantImageDragFile(*png) : std::nullopt;
}

} // namespace tamb
