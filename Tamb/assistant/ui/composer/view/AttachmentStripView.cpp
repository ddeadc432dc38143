#include "assistant/ui/composer/view/AttachmentStripView.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtGui/QImageReader>
#include <QtCore/QVariantAnimation>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolTip>

#include "preview/view/ImagePreviewController.h"
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <list>
#include <map>

namespace tamb {

namespace {

constexpr size_t thumbnailCacheLimit = 64;

struct ThumbnailCache {
    std::map<QByteArray, QPixmap> pixmaps;
    std::list<QByteArray> order; // oldest first
};

ThumbnailCache &cache()
{
    static ThumbnailCache shared;
    return shared;
}

QPixmap decode(const std::string &bytes)
{
    if (qint64(bytes.size()) > AttachmentStripView::maxImageBytes) return {};
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > AttachmentStripView::maxDecodedPixels) return {};
    const int side = AttachmentStripView::thumbnailSide * 2;
    reader.setScaledSize(declared.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace

AttachmentStripView::AttachmentStripView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentStrip"));
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
}

QPixmap AttachmentStripView::thumbnail(const std::string &bytes)
{
    const QByteArray key = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    ThumbnailCache &shared = cache();
    if (auto found = shared.pixmaps.find(key); found != shared.pixmaps.end()) return found->second;
    QPixmap made = decode(bytes);
    shared.pixmaps.emplace(key, made);
    shared.order.push_back(key);
    while (shared.order.size() > thumbnailCacheLimit) {
        shared.pixmaps.erase(shared.order.front());
        shared.order.pop_front();
    }
    return made;
}

size_t AttachmentStripView::cachedThumbnails() { return cache().pixmaps.size(); }

void AttachmentStripView::openPreview(const std::vector<AssistantAttachment> &strip, const std::string &id)
{
    std::vector<ImagePreviewController::Item> items;
    int position = 0;
    for (size_t i = 0; i < strip.size(); ++i) {
        if (strip[i].id == id) position = int(i);
        ImageBytes bytes;
        bytes.source = ImageBytes::Payload{QByteArray::fromStdString(strip[i].data)};
        items.push_back({thumbnail(strip[i].thumbnail.empty() ? strip[i].data : strip[i].thumbnail).toImage(), std::nullopt, std::move(bytes)});
    }
    ImagePreviewController::shared().show(std::move(items), position);
}

void AttachmentStripView::setAttachments(const std::vector<AssistantAttachment> &attachments)
{
    std::vector<std::string> ids;
    for (const AssistantAttachment &attachment : attachments) ids.push_back(attachment.id);
    if (ids == m_ids) return;
    m_ids = std::move(ids);
    m_attachments = attachments;
    m_pixmaps.clear();
    m_hovered.reset();
    m_badgeOpacity.assign(m_ids.size(), 0);
    for (const AssistantAttachment &attachment : attachments)
        m_pixmaps.push_back(thumbnail(attachment.thumbnail.empty() ? attachment.data : attachment.thumbnail));
    update();
}

QRectF AttachmentStripView::removeRect(int index) const
{
    const double x = thumbnailLeft(index) + thumbnailSide - 14;
    return QRectF(x, 2, 14, 14);
}

double AttachmentStripView::thumbnailLeft(int index) const
{
    return m_leadingPad + index * (thumbnailSide + spacing) - m_scroll;
}

QRectF AttachmentStripView::thumbnailRect(int index) const
{
    return QRectF(thumbnailLeft(index), (height() - thumbnailSide) / 2.0, thumbnailSide, thumbnailSide);
}

double AttachmentStripView::contentWidth() const
{
    const double count = double(m_ids.size());
    return m_leadingPad + count * thumbnailSide + std::max(0.0, count - 1) * spacing + m_trailingPad;
}

void AttachmentStripView::setPads(double leading, double trailing)
{
    if (leading == m_leadingPad && trailing == m_trailingPad) return;
    m_leadingPad = leading;
    m_trailingPad = trailing;
    scrollTo(m_scroll);
}

void AttachmentStripView::setPillClip(ComposerPillClip clip)
{
    if (clip.top == m_clip.top && clip.radius == m_clip.radius) return;
    m_clip = clip;
    update();
}

void AttachmentStripView::scrollTo(double offset)
{
    const double clamped = std::clamp(offset, 0.0, std::max(0.0, contentWidth() - width()));
    if (clamped == m_scroll) return;
    m_scroll = clamped;
    update();
}

void AttachmentStripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scrollTo(m_scroll);
}

void AttachmentStripView::wheelEvent(QWheelEvent *event)
{
    // A row wider than the pill scrolls sideways, under the pill's corners.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double step = !pixels.isNull() ? (pixels.x() ? pixels.x() : pixels.y()) : (angle.x() ? angle.x() : angle.y()) / 120.0 * 40;
    if (contentWidth() <= width() || step == 0) {
        event->ignore();
        return;
    }
    scrollTo(m_scroll - step);
    event->accept();
}

void AttachmentStripView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(m_clip.path(QRectF(rect())));
    const double top = (height() - thumbnailSide) / 2.0;
    for (size_t i = 0; i < m_pixmaps.size(); ++i) {
        const QRectF frame = thumbnailRect(int(i));
        QPainterPath clip;
        clip.addRoundedRect(frame, 6, 6);
        painter.save();
        painter.setClipPath(clip, Qt::IntersectClip);
        if (m_pixmaps[i].isNull()) {
            // The placeholder: a plain tile.
            QColor tile = palette().color(QPalette::WindowText);
            tile.setAlphaF(0.12f);
            painter.fillRect(frame, tile);
        } else {
            const QPixmap &pixmap = m_pixmaps[i];
            const QSizeF size = QSizeF(pixmap.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawPixmap(QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                                      size.height()),
                               pixmap, QRectF(pixmap.rect()));
        }
        painter.restore();
        if (onRemove && badgeOpacity(int(i)) > 0) {
            painter.setOpacity(badgeOpacity(int(i)));
            const QRectF button = removeRect(int(i)).translated(0, top - 2 + 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 150));
            painter.drawEllipse(button);
            painter.setPen(QPen(Qt::white, 1.4));
            const QRectF cross = button.adjusted(4.5, 4.5, -4.5, -4.5);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.topRight(), cross.bottomLeft());
            painter.setOpacity(1);
        }
    }
}

std::optional<int> AttachmentStripView::thumbnailAt(QPointF point) const
{
    // Outside the clip nothing shows, so nothing is hit there.
    if (!m_clip.path(QRectF(rect())).contains(point)) return std::nullopt;
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (thumbnailRect(int(i)).adjusted(0, -3, 3, 0).contains(point)) return int(i);
    return std::nullopt;
}

double AttachmentStripView::badgeOpacity(int index) const
{
    return index >= 0 && size_t(index) < m_badgeOpacity.size() ? m_badgeOpacity[size_t(index)] : 0;
}

void AttachmentStripView::setHovered(std::optional<int> index)
{
    if (index == m_hovered) return;
    m_hovered = index;
    m_badgeOpacity.resize(m_ids.size(), 0);
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(150);
        m_fade->setEasingCurve(QEasingCurve::InOutQuad);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            // Each badge eases from where it was towards its target.
            const double progress = value.toDouble();
            for (size_t i = 0; i < m_badgeOpacity.size() && i < m_fadeFrom.size(); ++i) {
                const double target = m_hovered == int(i) ? 1.0 : 0.0;
                m_badgeOpacity[i] = m_fadeFrom[i] + (target - m_fadeFrom[i]) * progress;
            }
            update();
        });
    }
    m_fadeFrom = m_badgeOpacity;
    m_fade->stop();
    m_fade->start();
}

void AttachmentStripView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(thumbnailAt(event->position()));
    QWidget::mouseMoveEvent(event);
}

void AttachmentStripView::leaveEvent(QEvent *event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

bool AttachmentStripView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const double top = (height() - thumbnailSide) / 2.0;
        for (size_t i = 0; i < m_ids.size() && onRemove; ++i)
            if (m_hovered == int(i) && removeRect(int(i)).translated(0, top).adjusted(-3, -3, 3, 3).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Remove"), this);
                return true;
            }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void AttachmentStripView::mousePressEvent(QMouseEvent *event)
{
    // The badge takes clicks only on the thumbnail under the pointer.
    setHovered(thumbnailAt(event->position()));
    const double top = (height() - thumbnailSide) / 2.0;
    for (size_t i = 0; i < m_ids.size() && onRemove; ++i)
        if (m_hovered == int(i) && removeRect(int(i)).translated(0, top).adjusted(-3, -3, 3, 3).contains(event->position())) {
            const std::string id = m_ids[i];
            onRemove(id);
            return;
        }
    // A click on a picture opens the preview on the whole strip.
    if (const std::optional<int> index = thumbnailAt(event->position()); index && size_t(*index) < m_attachments.size()) {
        openPreview(m_attachments, m_attachments[size_t(*index)].id);
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tamb
