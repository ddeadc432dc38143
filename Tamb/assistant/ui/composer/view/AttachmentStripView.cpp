/*
 * Shows image attachments as a row of square thumbnails that scrolls sideways under the pill's
 * rounded clip, with a remove badge that fades in on hover and a click that opens a preview of the
 * whole strip. Thumbnails are decoded into one cache keyed by content and shared by the strips,
 * and setAttachments fills the ids, pictures and badge opacities together. Painting, hit tests and
 * the tooltip take their positions from thumbnailLeft, so they agree on pads and scroll. A change
 * of pads or width goes through scrollTo, which keeps the offset inside the content.
 */
#include "assistant/ui/composer/view/AttachmentStripView.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtCore/QEasingCurve>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QToolTip>

#include "assistant/ui/colors/TranscriptColors.h"
#include "foundation/ChangedField.h"
#include "preview/view/ImagePreviewController.h"
#include "look/glyphs/FileGlyphs.h"
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <list>
#include <map>

namespace tamb {

namespace {

constexpr size_t thumbnailCacheLimit = 64;

// `order` holds the same keys as `pixmaps`, each once. The two must change together, or eviction
// would miss entries and the map would outgrow its limit.
struct ThumbnailCache {
    std::map<QByteArray, QPixmap> pixmaps;
    std::list<QByteArray> order; // oldest first
};

// Pixmaps belong to the GUI thread and nothing here locks, so the cache is for that thread alone.
ThumbnailCache &cache()
{
    static ThumbnailCache shared;
    return shared;
}

QPixmap decode(const std::string &bytes)
{
    // The encoded size is checked first, then the size the header declares, so a small file with a
    // huge picture is refused before its pixels are decoded. The product is taken in 64 bits
    // because two int sides can overflow 32.
    if (qint64(bytes.size()) > AttachmentStripView::maxImageBytes) return {};
    // The array borrows the bytes without copying, so they must outlive the buffer and the reader.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > AttachmentStripView::maxDecodedPixels) return {};
    const int side = AttachmentStripView::thumbnailSide * 2;
    // Must be set before the read, since it makes the reader deliver a small image. The shorter
    // edge becomes `side` and the longer one hangs over: for a side of 100, a 400 × 200 picture is
    // read at 200 × 100. The doubled side above keeps it sharp at a pixel ratio of 2.
    reader.setScaledSize(declared.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QColor inkOf(bool dark, double alpha)
{
    QColor colour = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

// The remove badge: "xmark.circle.fill" in two colours, a white cross on
// a disc of black at 0.85, over a soft shadow of black at 0.3 half a point
// below it; filling `box`.
void paintRemoveBadge(QPainter &painter, const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    const double size = box.height();
    // The cross is first drawn in an image of its own, at the device's pixel ratio so that it is
    // not blurred when placed. A size of 16 gives a side of 24, or 48 pixels at a ratio of 2.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double side = std::ceil(size * 1.5);
    // The cross alone: a white disc less the symbol, so white only where
    // the symbol's cross is cut out of its disc.
    QImage cross(QSize(int(std::ceil(side * ratio)), int(std::ceil(side * ratio))), QImage::Format_ARGB32_Premultiplied);
    cross.setDevicePixelRatio(ratio);
    cross.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn below.
        QPainter white(&cross);
        white.setRenderHint(QPainter::Antialiasing);
        white.setPen(Qt::NoPen);
        white.setBrush(Qt::white);
        // One point smaller than the symbol's disc, so that no white rim is left round its edge.
        white.drawEllipse(QPointF(side / 2, side / 2), size * 0.45 - 1, size * 0.45 - 1);
        // This mode removes white by the coverage of what is drawn next, so the black passed for
        // the symbol has no effect on the colour.
        white.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        FileGlyphs::paintSymbol(white, "xmark.circle.fill", QPointF(side / 2, side / 2), size, FileIcon::Weight::Bold, Qt::black);
    }
    painter.setPen(Qt::NoPen);
    const double radius = size * 0.45;
    // Two discs imitate a blur, the wider and fainter one first. 38 and 77 of 255 are about 0.15
    // and 0.3.
    painter.setBrush(QColor(0, 0, 0, 38));
    painter.drawEllipse(centre + QPointF(0, 0.5), radius + 1, radius + 1);
    painter.setBrush(QColor(0, 0, 0, 77));
    painter.drawEllipse(centre + QPointF(0, 0.5), radius + 0.5, radius + 0.5);
    FileGlyphs::paintSymbol(painter, "xmark.circle.fill", centre, size, FileIcon::Weight::Bold, QColor(0, 0, 0, 217));
    painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), cross);
    painter.restore();
}

namespace AttachmentThumb {

// The pad for the badge is added to both width and height. The box stays square and the picture
// fills its lower left, leaving a band above and to the right for the badge.
QSizeF size(bool removable)
{
    const double whole = side + (removable ? badgePad : 0);
    return QSizeF(whole, whole);
}

// `origin` is the corner of the whole thumbnail, not of the picture, which lies badgePad lower
// when there is a badge.
QRectF pictureRect(QPointF origin, bool removable)
{
    return QRectF(origin + QPointF(0, removable ? badgePad : 0), QSizeF(side, side));
}

// Meant for a removable thumbnail: the badge's right edge falls on side + badgePad, the right edge
// of size(true).
QRectF badgeRect(QPointF origin)
{
    // At the thumbnail's top trailing corner, over the picture's corner.
    return QRectF(origin + QPointF(side + badgePad - badgeSide, 0), QSizeF(badgeSide, badgeSide));
}

void paint(QPainter &painter, QPointF origin, const QPixmap &picture, bool removable, double badgeOpacity, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = pictureRect(origin, removable);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, cornerRadius, cornerRadius);
    // A picture that was refused or could not be decoded arrives as null and gets a faint fill, so
    // its slot stays visible and can still be removed.
    if (picture.isNull()) {
        painter.fillPath(rounded, inkOf(dark, 0.06));
    } else {
        // This inner save ends the rounded clip before the badge is drawn, which reaches past the
        // picture and would be cut. Intersecting keeps the strip's own clip in force.
        painter.save();
        painter.setClipPath(rounded, Qt::IntersectClip);
        // Filled, the aspect kept: the overflow is cut by the corners.
        const QSizeF scaled = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture,
                           QRectF(picture.rect()));
        painter.restore();
    }
    // The hairline inside the same corners.
    painter.setPen(QPen(transcriptHairlineColor()->resolve(dark), 1));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width inward, so that the line's outer edge meets the frame; the radius
    // shrinks by the same half to keep the curves parallel.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    if (removable && badgeOpacity > 0) {
        // Multiplied with the opacity already set, so a thumbnail painted faint gets an equally
        // faint badge.
        painter.setOpacity(painter.opacity() * std::clamp(badgeOpacity, 0.0, 1.0));
        paintRemoveBadge(painter, badgeRect(origin));
    }
    painter.restore();
}

} // namespace AttachmentThumb

AttachmentStripView::AttachmentStripView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("attachmentStrip"));
    setCursor(Qt::ArrowCursor);
    // Without tracking, moves arrive only while a button is held and the hover would not follow
    // the pointer.
    setMouseTracking(true);
}

QPixmap AttachmentStripView::thumbnail(const std::string &bytes)
{
    // Keyed by the content's hash, so the same picture under two ids is decoded once.
    const QByteArray key = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    ThumbnailCache &shared = cache();
    if (auto found = shared.pixmaps.find(key); found != shared.pixmaps.end()) return found->second;
    // A failed decode is stored as well, as a null pixmap, so the same bytes are not tried again
    // while the entry lasts.
    QPixmap made = decode(bytes);
    shared.pixmaps.emplace(key, made);
    shared.order.push_back(key);
    // The entry added first goes first; a hit does not renew it. A strip that already holds the
    // pixmap keeps it, since pixmaps share their data by reference count.
    while (shared.order.size() > thumbnailCacheLimit) {
        shared.pixmaps.erase(shared.order.front());
        shared.order.pop_front();
    }
    return made;
}

size_t AttachmentStripView::cachedThumbnails() { return cache().pixmaps.size(); }

// Applies the limits of decode but reads at full size and past the cache. A null image means
// empty, oversized or unreadable bytes.
QImage AttachmentStripView::previewImage(const std::string &bytes)
{
    if (bytes.empty() || qint64(bytes.size()) > maxImageBytes) return {};
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > maxDecodedPixels) return {};
    // Detached from the bytes, which the reader only borrowed.
    return reader.read().copy();
}

void AttachmentStripView::openPreview(const std::vector<AssistantAttachment> &strip, const std::string &id)
{
    std::vector<ImagePreviewController::Item> items;
    // Stays 0 when no attachment has the id, so the preview then opens on the first picture.
    int position = 0;
    for (size_t i = 0; i < strip.size(); ++i) {
        if (strip[i].id == id) position = int(i);
        ImageBytes bytes;
        // The payload is a copy of the attachment's own data, even where the picture shown comes
        // from its thumbnail, and does not depend on the strip staying alive.
        bytes.source = ImageBytes::Payload{QByteArray::fromStdString(strip[i].data)};
        // The picture itself: the window shows it at its own size.
        items.push_back({previewImage(strip[i].thumbnail.empty() ? strip[i].data : strip[i].thumbnail), std::nullopt, std::move(bytes)});
    }
    ImagePreviewController::shared().show(std::move(items), position);
}

void AttachmentStripView::setAttachments(const std::vector<AssistantAttachment> &attachments)
{
    std::vector<std::string> ids;
    for (const AssistantAttachment &attachment : attachments) ids.push_back(attachment.id);
    // An attachment is known by its id alone. The same ids in the same order return here and keep
    // the pictures already held, so new bytes need a new id.
    if (!storeIfChanged(m_ids, std::move(ids))) return;
    m_attachments = attachments;
    m_pixmaps.clear();
    // The old index could now point at another attachment. The lists filled here run parallel to
    // m_ids and are read by the same index.
    m_hovered.reset();
    m_badgeOpacity.assign(m_ids.size(), 0);
    for (const AssistantAttachment &attachment : attachments)
        m_pixmaps.push_back(thumbnail(attachment.thumbnail.empty() ? attachment.data : attachment.thumbnail));
    update();
}

void AttachmentStripView::setDark(bool dark)
{
    if (storeIfChanged(m_dark, dark)) update();
}

double AttachmentStripView::thumbnailLeft(int index) const
{
    // With a leading pad of 10, thumbnails 60 wide, a spacing of 8 and a scroll of 20, index 2
    // lies at 10 + 2 × 68 − 20 = 126. The result is negative for thumbnails scrolled out on the
    // left.
    return m_leadingPad + index * (AttachmentThumb::size(removable()).width() + spacing) - m_scroll;
}

namespace {

// The top-left corner of a thumbnail, centred in the strip's height.
QPointF thumbnailOrigin(double left, double stripHeight, bool removable)
{
    return QPointF(left, (stripHeight - AttachmentThumb::size(removable).height()) / 2.0);
}

} // namespace

QRectF AttachmentStripView::thumbnailRect(int index) const
{
    return AttachmentThumb::pictureRect(thumbnailOrigin(thumbnailLeft(index), height(), removable()), removable());
}

QRectF AttachmentStripView::badgeRect(int index) const
{
    // An empty rectangle contains no point, so the badge tests fail by themselves when nothing can
    // be removed.
    if (!removable()) return {};
    return AttachmentThumb::badgeRect(thumbnailOrigin(thumbnailLeft(index), height(), true));
}

double AttachmentStripView::contentWidth() const
{
    const double count = double(m_ids.size());
    // There is one gap fewer than thumbnails; the max keeps an empty strip from counting a gap of
    // minus one.
    return m_leadingPad + count * AttachmentThumb::size(removable()).width() + std::max(0.0, count - 1) * spacing + m_trailingPad;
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
    // Content of 500 in a width of 300 scrolls from 0 to 200. The inner max holds a row that fits
    // at 0, and std::clamp also needs its upper bound not to be below the lower.
    const double clamped = std::clamp(offset, 0.0, std::max(0.0, contentWidth() - width()));
    if (storeIfChanged(m_scroll, clamped)) update();
}

void AttachmentStripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A wider strip has a smaller largest offset, so the old one may now lie beyond it.
    scrollTo(m_scroll);
}

void AttachmentStripView::wheelEvent(QWheelEvent *event)
{
    // A row wider than the pill scrolls sideways, under the pill's corners.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas are used as they come. Otherwise a wheel notch of 120 units becomes 40 points.
    // The horizontal part is preferred and the vertical one fills in when it is zero, so a plain
    // wheel moves the row too.
    double step = !pixels.isNull() ? (pixels.x() ? pixels.x() : pixels.y()) : (angle.x() ? angle.x() : angle.y()) / 120.0 * 40;
    // When the row fits, the event is left to the parent, so scrolling over the strip can still
    // move what surrounds it.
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
    painter.setClipPath(m_clip.path(QRectF(rect())));
    for (size_t i = 0; i < m_pixmaps.size(); ++i)
        AttachmentThumb::paint(painter, thumbnailOrigin(thumbnailLeft(int(i)), height(), removable()), m_pixmaps[i], removable(),
                               badgeOpacity(int(i)), m_dark);
}

std::optional<int> AttachmentStripView::thumbnailAt(QPointF point) const
{
    // Outside the clip nothing shows, so nothing is hit there.
    if (!m_clip.path(QRectF(rect())).contains(point)) return std::nullopt;
    // The whole thumbnail, its badge's corner too.
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (QRectF(thumbnailOrigin(thumbnailLeft(int(i)), height(), removable()), AttachmentThumb::size(removable())).contains(point))
            return int(i);
    // The gaps and pads belong to no thumbnail.
    return std::nullopt;
}

double AttachmentStripView::badgeOpacity(int index) const
{
    return index >= 0 && size_t(index) < m_badgeOpacity.size() ? m_badgeOpacity[size_t(index)] : 0;
}

void AttachmentStripView::setHovered(std::optional<int> index)
{
    // Moves within one thumbnail end here, so they do not restart its fade.
    if (!storeIfChanged(m_hovered, index)) return;
    m_badgeOpacity.resize(m_ids.size(), 0);
    m_fadeFrom = m_badgeOpacity;
    // Each badge eases in or out, from where it was, over 0.15 s.
    constexpr double duration = 0.15;
    m_fade.start(duration, [this](double elapsed) {
        // A tick after the end counts as the end: at 0.2 s the progress is 1, not more.
        const double progress = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::min(elapsed / duration, 1.0));
        // The list can be replaced while a fade runs, so both lengths bound the loop.
        for (size_t i = 0; i < m_badgeOpacity.size() && i < m_fadeFrom.size(); ++i) {
            // Read anew at each tick. An empty m_hovered equals no index, so every badge then
            // heads for 0.
            const double target = m_hovered == int(i) ? 1.0 : 0.0;
            m_badgeOpacity[i] = m_fadeFrom[i] + (target - m_fadeFrom[i]) * progress;
        }
        update();
    });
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
        // Without a remove handler the loop does not run, and the badge offers no tip.
        for (size_t i = 0; i < m_ids.size() && onRemove; ++i)
            if (m_hovered == int(i) && badgeRect(int(i)).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Remove"), this);
                return true;
            }
        // Off the badge, a tip still open is hidden and the event stays ignored; returning here
        // keeps it from the base class.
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
    // The hover was just brought up to date because a press can come without a move before it, for
    // instance after the row scrolled under a resting pointer.
    for (size_t i = 0; i < m_ids.size() && onRemove; ++i)
        if (m_hovered == int(i) && badgeRect(int(i)).contains(event->position())) {
            // A copy, because the handler may set new attachments and replace m_ids while the id
            // is in use. For the same reason nothing of the strip is read after the call.
            const std::string id = m_ids[i];
            onRemove(id);
            return;
        }
    // A click on a picture opens the preview on the whole strip.
    if (const std::optional<int> index = thumbnailAt(event->position()); index && size_t(*index) < m_attachments.size()) {
        // Reached only when the badge did not take the press, so removing a picture does not also
        // open it.
        openPreview(m_attachments, m_attachments[size_t(*index)].id);
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tamb
