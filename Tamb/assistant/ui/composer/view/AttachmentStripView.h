#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/ComposerImages.h"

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

    // The thumbnail of encoded picture bytes, from a small cache keyed by
    // the bytes' digest; a null pixmap (drawn as the placeholder) for what
    // is too large or cannot be decoded.
    static QPixmap thumbnail(const std::string &bytes);
    static size_t cachedThumbnails();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRectF removeRect(int index) const;
    std::vector<std::string> m_ids;
    std::vector<QPixmap> m_pixmaps;
};

} // namespace tamb
