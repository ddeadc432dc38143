#include "shell/AppIcon.h"

#include "foundation/view/ObjectKinds.h"
#include "shell/AppIconData.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

namespace tamb::shell {

QImage appIconImage(int side)
{
    if (side <= 0) return {};
    QByteArray data(appIconSVG);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QImage> appIconImages()
{
    std::vector<QImage> images;
    for (int side : {16, 24, 32, 48, 64, 96, 128, 192, 256}) {
        QImage image = appIconImage(side);
        if (!image.isNull()) images.push_back(std::move(image));
    }
    return images;
}

QIcon appIcon(const std::vector<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

namespace {

// Waits for the first window on screen, then sets the icon a turn later.
class IconAfterFirstExpose final : public QObject {
public:
    explicit IconAfterFirstExpose(std::vector<QImage> images) : QObject(qApp), m_images(std::move(images)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && asWindow(watched) && !m_posted) {
            m_posted = true;
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(appIcon(m_images));
                deleteLater();
            });
        }
        return false;
    }

private:
    std::vector<QImage> m_images;
    bool m_posted = false;
};

} // namespace

void setAppIconOnceAWindowShows(std::vector<QImage> images)
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isExposed()) return QApplication::setWindowIcon(appIcon(images));
    qApp->installEventFilter(new IconAfterFirstExpose(std::move(images)));
}


int leftInset(const QImage &image)
{
    if (image.isNull()) return 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < argb.width(); ++x)
        for (int y = 0; y < argb.height(); ++y)
            if (qAlpha(argb.pixel(x, y)) > 127) return x;
    return 0;
}

int appIconLeftInset(int side) { return leftInset(appIconImage(side)); }

} // namespace tamb::shell
