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

#include "foundation/AtomicFile.h"
#include "foundation/StorageDirectories.h"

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
        const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Image"), QDir::homePath() + QStringLiteral("/Image.png"));
        if (path.isEmpty()) return;
        QByteArray data = source.read().value_or(QByteArray());
        if (data.isEmpty()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        if (const Result<void> written = writeFileAtomically(path.toStdString(), std::string_view(data.constData(), size_t(data.size())));
            !written)
            QMessageBox::warning(parent, QStringLiteral("Save Image"), QString::fromStdString(written.error().message));
    });
    QObject::connect(menu.addAction(QStringLiteral("Open in Default Viewer")), &QAction::triggered, &menu, [source, picture] {
        // A private copy in the per-user runtime folder, handed to the desktop.
        const Result<std::string> folder = appRuntimeDirectory();
        if (!folder) return;
        QByteArray data = source.read().value_or(QByteArray());
        if (data.isEmpty()) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        const std::string path = *folder + "/Preview Image.png";
        if (writeFileAtomically(path, std::string_view(data.constData(), size_t(data.size()))))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
}

} // namespace tamb
