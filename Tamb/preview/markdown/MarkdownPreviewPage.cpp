#include "preview/markdown/MarkdownPreviewPage.h"

#include "assistant/ui/markdown/AssistantImageDragSource.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "look/palette/EditorPalette.h"
#include "foundation/PathComponents.h"
#include "preview/view/ImagePreviewController.h"
#include "richtext/AttrString.h"
#include "richtext/RichImage.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// A file URL or path of an image's source, as a path.
std::optional<std::string> sourcePath(const std::optional<std::string> &source)
{
    if (!source || source->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*source));
    if (url.isLocalFile()) return url.toLocalFile().toStdString();
    if (url.scheme().isEmpty()) return *source;
    return std::nullopt;
}

} // namespace

MarkdownPreviewPage::MarkdownPreviewPage(QWidget *parent) : LinkTextView(parent)
{
    setObjectName(QStringLiteral("markdownPreviewPage"));
}

MarkdownPreviewPage::~MarkdownPreviewPage() = default;

void MarkdownPreviewPage::setMetrics(double columnLimit, double topInset, double bottomInset, bool dark)
{
    m_columnLimit = columnLimit;
    m_topInset = topInset;
    m_bottomInset = bottomInset;
    m_dark = dark;
}

void MarkdownPreviewPage::layOut(int width)
{
    // The column at most its limit, with the side margins beside it, centred.
    m_columnWidth = std::max(1.0, std::min(m_columnLimit, width - 48.0));
    const double height = prose() ? prose()->height(m_columnWidth) : 0;
    resize(width, int(std::ceil(m_topInset + height + m_bottomInset + 32)));
    update();
}

QPointF MarkdownPreviewPage::columnOrigin() const { return QPointF(std::max(24.0, (width() - m_columnWidth) / 2), m_topInset); }

void MarkdownPreviewPage::openImagesAt(QPointF point)
{
    const auto hit = prose() ? prose()->characterAt(point - columnOrigin()) : std::nullopt;
    if (!hit) return;
    // Every image of that text, in order, each with its file (or its bytes).
    std::vector<ImagePreviewController::Pending> found;
    std::optional<size_t> pressed;
    const RichImage *last = nullptr;
    hit->text->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        const RichImage *image = attributes.assistantImage.get();
        if (!image) {
            last = nullptr;
            return;
        }
        if (image != last) {
            ImagePreviewController::Pending item{attributes.assistantImage, std::nullopt, {}};
            if (const std::optional<std::string> path = sourcePath(attributes.assistantImageSource)) {
                item.bytes.source = ImageBytes::File{*path};
                item.title = QString::fromStdString(lastPathComponent(*path));
            } else {
                item.bytes.source = ImageBytes::Payload{image->bytes()};
            }
            found.push_back(std::move(item));
        }
        last = image;
        if (hit->offset >= range.location && hit->offset < range.location + range.length) pressed = found.size() - 1;
    });
    ImagePreviewController::shared().showOnceDecoded(std::move(found), pressed, this);
}

std::optional<LinkTextView::ImageDrag> MarkdownPreviewPage::imageDrag(QPointF point)
{
    const QPointF local = point - columnOrigin();
    const auto hit = prose() ? prose()->characterAt(local) : std::nullopt;
    if (!hit) return std::nullopt;
    const TextAttributes attributes = hit->text->attributesAt(hit->offset);
    if (!attributes.assistantImage) return std::nullopt;
    ImageDrag drag;
    // The image's own file, or its bytes written to a file of their own.
    if (const std::optional<std::string> path = sourcePath(attributes.assistantImageSource)) {
        drag.data = std::make_unique<QMimeData>();
        drag.data->setUrls({QUrl::fromLocalFile(QString::fromStdString(*path))});
    } else {
        drag.data = assistantImageItemProvider(attributes.assistantImage->bytes());
    }
    if (!drag.data) return std::nullopt;
    // The picture is the image at the size it is drawn here, so it lifts
    // off where it lay: the copy the page draws, else the pixels scaled to
    // it. A picture still being decoded leaves without one; the main thread
    // never decodes it or waits for it.
    QRectF frame;
    const int offset = prose()->offsetAt(local);
    for (const int at : {offset - 1, offset})
        for (const QRectF &rect : prose()->rects(at, at + 1))
            if (rect.contains(local)) frame = rect;
    const double scale = devicePixelRatioF();
    if (const QImage drawn = frame.isEmpty() ? QImage() : attributes.assistantImage->scaledPixels((frame.size() * scale).toSize(), scale); !drawn.isNull()) {
        drag.picture = QPixmap::fromImage(drawn);
    } else if (const QImage pixels = attributes.assistantImage->pixels(); !pixels.isNull()) {
        QPixmap picture = QPixmap::fromImage(pixels);
        if (!frame.isEmpty()) picture = picture.scaled((frame.size() * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(frame.isEmpty() ? pixels.devicePixelRatio() : scale);
        drag.picture = picture;
    }
    return drag;
}

void MarkdownPreviewPage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), EditorPalette::background(m_dark));
    if (!prose()) return;
    paintSelection(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    prose()->paint(painter, columnOrigin(), m_columnWidth, QRectF(event->rect()), false);
}

} // namespace tamb
