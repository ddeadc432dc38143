#include "shell/AppIcon.h"

#include "foundation/view/ObjectKinds.h"
#include "shell/AppIconData.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QEvent>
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

// Waits for a window on screen and the launch shown, then sets the icon
// once the events already posted (the frames asked for, which are posted
// at low priority too) have run.
class IconAfterLaunchShows final : public QObject {
public:
    IconAfterLaunchShows(std::vector<QImage> images, std::function<bool()> launchShown)
        : QObject(qApp), m_images(std::move(images)), m_launchShown(std::move(launchShown))
    {
        for (QWindow *window : QGuiApplication::topLevelWindows()) m_exposed |= window->isExposed();
    }

    // True once the icon's setting is posted.
    bool check()
    {
        if (m_posted || !m_exposed || (m_launchShown && !m_launchShown())) return m_posted;
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && asWindow(watched)) m_exposed = true;
        check();
        return false;
    }

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != QEvent::User) return;
        qApp->removeEventFilter(this);
        QApplication::setWindowIcon(appIcon(m_images));
        deleteLater();
    }

private:
    std::vector<QImage> m_images;
    std::function<bool()> m_launchShown;
    bool m_exposed = false;
    bool m_posted = false;
};

} // namespace

void setAppIconOnceAWindowShows(std::vector<QImage> images, std::function<bool()> launchShown)
{
    auto *waiting = new IconAfterLaunchShows(std::move(images), std::move(launchShown));
    if (!waiting->check()) qApp->installEventFilter(waiting);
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
