#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/ui/composer/view/ComposerMotion.h"
#include "assistant/ui/composer/view/ComposerPillClip.h"

class QPainter;

namespace tamb {

// One thumbnail of an attachment, as the draft's strip and the queued
// bubbles draw it: the picture filling a 40-point square with rounded
// corners, framed by the transcript's hairline. One that can be removed
// takes 7 more points above and at its trailing side, where its remove
// badge sits over the picture's corner. Main thread.
namespace AttachmentThumb {
inline constexpr double side = 40;
inline constexpr double cornerRadius = 6;
inline constexpr double badgePad = 7;
inline constexpr double badgeSide = 16;
// The whole thumbnail: 40 × 40, or 47 × 47 with the badge.
QSizeF size(bool removable);
// Where the picture and the badge lie in a thumbnail at `origin`.
QRectF pictureRect(QPointF origin, bool removable);
QRectF badgeRect(QPointF origin);
// The picture (a null pixmap draws the quiet placeholder tile) and its
// frame; the badge at `badgeOpacity` when removable.
void paint(QPainter &painter, QPointF origin, const QPixmap &picture, bool removable, double badgeOpacity, bool dark);
} // namespace AttachmentThumb

// The row of pictures attached to a draft: one AttachmentThumb each, in
// order, 6 points apart, with remove badges when the strip can remove;
// a row wider than the strip scrolls sideways. Main thread.
class AttachmentStripView final : public QWidget {
public:
    static constexpr int thumbnailSide = int(AttachmentThumb::side);
    static constexpr int spacing = 6;
    // The strip's height.
    static constexpr int stripHeight = 48;
    // Pictures larger than this, or declaring more pixels than
    // maxDecodedPixels, show the placeholder instead.
    static constexpr qint64 maxImageBytes = 25LL * 1024 * 1024;
    static constexpr qint64 maxDecodedPixels = composer_images::maxDecodedPixels;

    explicit AttachmentStripView(QWidget *parent = nullptr);
    void setAttachments(const std::vector<AssistantAttachment> &attachments);
    // The appearance the hairline follows.
    void setDark(bool dark);
    // The clock the badges fade on (the chat's); null is the system clock.
    void setClock(Clock *clock) { m_fade.setClock(clock); }
    // Null hides the remove buttons.
    std::function<void(const std::string &id)> onRemove;
    // Room before the first and after the last thumbnail, inside the strip.
    void setPads(double leading, double trailing);
    // What the strip shows is cut to this shape (the pill's upper part);
    // none rounds nothing.
    void setPillClip(ComposerPillClip clip);
    const ComposerPillClip &pillClip() const { return m_clip; }
    // A thumbnail's picture as drawn, after the sideways scroll.
    QRectF thumbnailRect(int index) const;
    // Its remove badge, while it can be removed.
    QRectF badgeRect(int index) const;
    // Sideways, within the row; clamped.
    void scrollTo(double offset);
    double scrollOffset() const { return m_scroll; }
    double contentWidth() const;

    // The thumbnail of encoded picture bytes, from a small cache keyed by
    // the bytes' digest; a null pixmap (drawn as the placeholder) for what
    // is too large or cannot be decoded.
    static QPixmap thumbnail(const std::string &bytes);
    static size_t cachedThumbnails();
    // The picture the preview window shows for encoded bytes: the whole
    // picture, not its thumbnail; null for what is too large or cannot be
    // decoded.
    static QImage previewImage(const std::string &bytes);
    // Opens the preview window on the pictures of a strip, at the one with `id`.
    static void openPreview(const std::vector<AssistantAttachment> &strip, const std::string &id);

    // The thumbnail under the pointer, whose remove badge shows (faded in
    // over 0.15 s), and how far that badge has faded in.
    std::optional<int> hoveredThumbnail() const { return m_hovered; }
    double badgeOpacity(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool removable() const { return bool(onRemove); }
    double thumbnailLeft(int index) const;
    std::optional<int> thumbnailAt(QPointF point) const;
    void setHovered(std::optional<int> index);
    std::vector<std::string> m_ids;
    std::vector<AssistantAttachment> m_attachments;
    std::vector<QPixmap> m_pixmaps;
    std::optional<int> m_hovered;
    // Badge opacity by thumbnail, animated towards 1 (hovered) or 0.
    std::vector<double> m_badgeOpacity;
    std::vector<double> m_fadeFrom;
    ComposerMotion m_fade;
    double m_leadingPad = 0;
    double m_trailingPad = 0;
    double m_scroll = 0;
    bool m_dark = false;
    ComposerPillClip m_clip{std::nullopt, 19};
};

} // namespace tamb
