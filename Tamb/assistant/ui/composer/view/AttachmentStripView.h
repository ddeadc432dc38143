#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/ui/composer/view/ComposerPillClip.h"

class QVariantAnimation;

namespace tamb {

// The row of pictures attached to a draft (or to a queued message): one
// rounded 40-point thumbnail each, in order, with a remove button on its
// corner when the strip can remove. Main thread.
class AttachmentStripView final : public QWidget {
public:
    static constexpr int thumbnailSide = 40;
    static constexpr int spacing = 6;
    // Pictures larger than this, or declaring more pixels than
    // maxDecodedPixels, show the placeholder instead.
    static constexpr qint64 maxImageBytes = 25LL * 1024 * 1024;
    static constexpr qint64 maxDecodedPixels = composer_images::maxDecodedPixels;

    explicit AttachmentStripView(QWidget *parent = nullptr);
    void setAttachments(const std::vector<AssistantAttachment> &attachments);
    // Null hides the remove buttons.
    std::function<void(const std::string &id)> onRemove;
    // Room before the first and after the last thumbnail, inside the strip.
    void setPads(double leading, double trailing);
    // What the strip shows is cut to this shape (the pill's upper part);
    // none rounds nothing.
    void setPillClip(ComposerPillClip clip);
    const ComposerPillClip &pillClip() const { return m_clip; }
    // A thumbnail's place as drawn, after the sideways scroll.
    QRectF thumbnailRect(int index) const;
    // Sideways, within the row; clamped.
    void scrollTo(double offset);
    double scrollOffset() const { return m_scroll; }
    double contentWidth() const;

    // The thumbnail of encoded picture bytes, from a small cache keyed by
    // the bytes' digest; a null pixmap (drawn as the placeholder) for what
    // is too large or cannot be decoded.
    static QPixmap thumbnail(const std::string &bytes);
    static size_t cachedThumbnails();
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
    QRectF removeRect(int index) const;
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
    QVariantAnimation *m_fade = nullptr;
    double m_leadingPad = 0;
    double m_trailingPad = 0;
    double m_scroll = 0;
    ComposerPillClip m_clip{std::nullopt, 19};
};

} // namespace tamb
