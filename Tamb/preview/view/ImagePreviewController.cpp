#include "preview/view/ImagePreviewController.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <algorithm>

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "foundation/AtomicFile.h"
#include "foundation/PathComponents.h"

namespace tamb {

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

// The preview window: the image scaled to fit on the window's colour.
class PreviewWindow final : public QWidget {
public:
    explicit PreviewWindow(ImagePreviewController &owner) : QWidget(nullptr, Qt::Window), m_owner(owner)
    {
        setObjectName(QStringLiteral("imagePreview"));
        setAttribute(Qt::WA_QuitOnClose, false);
        resize(720, 540);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const auto &items = m_owner.items();
        if (items.empty()) return;
        const QImage &image = items[size_t(m_owner.index())].image;
        if (image.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSizeF size = QSizeF(image.size()) / std::max(1.0, image.devicePixelRatio());
        // Large images shrink to the window; small ones keep their size.
        if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            m_owner.step(event->key() == Qt::Key_Left ? -1 : 1);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    ImagePreviewController &m_owner;
};

QString titleOf(const ImagePreviewController::Item &item, int index, size_t count)
{
    const QString name = item.title.value_or(QStringLiteral("Image"));
    return count > 1 ? QStringLiteral("%1 (%2 of %3)").arg(name).arg(index + 1).arg(count) : name;
}

} // namespace

ImagePreviewController &ImagePreviewController::shared()
{
    static ImagePreviewController *controller = new ImagePreviewController;
    return *controller;
}

void ImagePreviewController::show(std::vector<Item> items, int index)
{
    if (items.empty()) return;
    m_items = std::move(items);
    m_index = std::clamp(index, 0, int(m_items.size()) - 1);
    if (!m_window) m_window = new PreviewWindow(*this);
    m_window->setWindowTitle(titleOf(m_items[size_t(m_index)], m_index, m_items.size()));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->update();
}

void ImagePreviewController::step(int delta)
{
    if (m_items.empty()) return;
    m_index = std::clamp(m_index + delta, 0, int(m_items.size()) - 1);
    if (m_window) {
        m_window->setWindowTitle(titleOf(m_items[size_t(m_index)], m_index, m_items.size()));
        m_window->update();
    }
}

void ImageMenu::addEntries(QMenu &menu, QWidget *parent) const
{
    if (openImage) QObject::connect(menu.addAction(QStringLiteral("Open Image")), &QAction::triggered, &menu, openImage);
    const QImage picture = image;
    QObject::connect(menu.addAction(QStringLiteral("Copy Image")), &QAction::triggered, &menu,
                     [picture] { QGuiApplication::clipboard()->setImage(picture); });
    const ImageBytes source = bytes;
    QObject::connect(menu.addAction(QStringLiteral("Save Image\u2026")), &QAction::triggered, &menu, [source, picture, parent] {
        // What is saved is known before the panel asks where: an unreadable
        // file or a picture that cannot be encoded asks nothing.
        const std::optional<QByteArray> data = saveData(picture, source);
        if (!data) return;
        const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Image"),
                                                          QDir::homePath() + QLatin1Char('/') + QString::fromStdString(proposedSaveName(*data, source)));
        if (path.isEmpty()) return;
        if (const Result<void> written = writeFileAtomically(path.toStdString(), std::string_view(data->constData(), size_t(data->size())));
            !written)
            QMessageBox::warning(parent, QStringLiteral("Save Image"), QString::fromStdString(written.error().message));
    });
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Open in Default Viewer")), &QAction::triggered, &menu, [source, picture] {
        if (const std::optional<std::string> file = viewerFile(picture, source))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(*file)));
    });
}

std::optional<QByteArray> ImageMenu::saveData(const QImage &image, const ImageBytes &bytes)
{
    if (const auto *payload = std::get_if<ImageBytes::Payload>(&bytes.source)) return payload->data;
    if (std::holds_alternative<ImageBytes::File>(bytes.source)) return bytes.read();
    return assistantImagePNGData(image);
}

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
    if (const auto *file = std::get_if<ImageBytes::File>(&bytes.source)) return file->path;
    if (const auto *payload = std::get_if<ImageBytes::Payload>(&bytes.source)) return assistantImageDragFile(payload->data);
    const std::optional<QByteArray> png = assistantImagePNGData(image);
    return png ? assistantImageDragFile(*png) : std::nullopt;
}

} // namespace tamb
