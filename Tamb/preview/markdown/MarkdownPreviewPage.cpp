#include "preview/markdown/MarkdownPreviewPage.h"

#include "assistant/ui/view/AssistantOpenActions.h"
#include "assistant/ui/view/MarkdownProse.h"
#include "editor/palette/EditorPalette.h"
#include "foundation/PathComponents.h"
#include "preview/view/ImagePreviewController.h"
#include "richtext/AttrString.h"
#include "richtext/RichImage.h"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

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

MarkdownPreviewPage::MarkdownPreviewPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("markdownPreviewPage"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
}

MarkdownPreviewPage::~MarkdownPreviewPage() = default;

void MarkdownPreviewPage::setProse(std::unique_ptr<MarkdownProse> prose, std::shared_ptr<const AssistantOpenActions> open)
{
    m_prose = std::move(prose);
    m_open = std::move(open);
    // A selection past the new text's end is let go.
    const int length = m_prose ? int(m_prose->shownText().size()) : 0;
    if (std::max(m_anchor, m_caret) > length) m_anchor = m_caret = 0;
    m_pressedLink.reset();
    m_pressedImage = false;
    update();
}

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
    const double height = m_prose ? m_prose->height(m_columnWidth) : 0;
    resize(width, int(std::ceil(m_topInset + height + m_bottomInset + 32)));
    update();
}

QPointF MarkdownPreviewPage::columnOrigin() const { return QPointF(std::max(24.0, (width() - m_columnWidth) / 2), m_topInset); }

std::optional<std::string> MarkdownPreviewPage::selectedText() const
{
    const auto [from, to] = selection();
    if (!m_prose || to <= from) return std::nullopt;
    return m_prose->shownText().mid(from, to - from).toStdString();
}

void MarkdownPreviewPage::select(int from, int to)
{
    const int length = m_prose ? int(m_prose->shownText().size()) : 0;
    m_anchor = std::clamp(from, 0, length);
    m_caret = std::clamp(to, 0, length);
    update();
}

std::optional<std::string> MarkdownPreviewPage::linkAt(QPointF point) const
{
    const auto hit = m_prose ? m_prose->characterAt(proseLocal(point)) : std::nullopt;
    if (!hit) return std::nullopt;
    return hit->text->attributesAt(hit->offset).link;
}

bool MarkdownPreviewPage::imageAt(QPointF point) const
{
    const auto hit = m_prose ? m_prose->characterAt(proseLocal(point)) : std::nullopt;
    return hit && hit->text->attributesAt(hit->offset).assistantImage;
}

void MarkdownPreviewPage::openImagesAt(QPointF point)
{
    const auto hit = m_prose ? m_prose->characterAt(proseLocal(point)) : std::nullopt;
    if (!hit) return;
    // Every image of that text, in order, each with its file (or its bytes).
    std::vector<ImagePreviewController::Item> items;
    int pressed = 0;
    const RichImage *last = nullptr;
    hit->text->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        const RichImage *image = attributes.assistantImage.get();
        if (!image) {
            last = nullptr;
            return;
        }
        if (image != last) {
            QImage pixels = image->decodeBlocking();
            if (!pixels.isNull()) {
                ImageBytes bytes;
                std::optional<QString> title;
                if (const std::optional<std::string> path = sourcePath(attributes.assistantImageSource)) {
                    bytes.source = ImageBytes::File{*path};
                    title = QString::fromStdString(lastPathComponent(*path));
                } else {
                    bytes.source = ImageBytes::Payload{image->bytes()};
                }
                items.push_back({std::move(pixels), std::move(title), std::move(bytes)});
            }
        }
        last = image;
        if (hit->offset >= range.location && hit->offset < range.location + range.length && !items.empty()) pressed = int(items.size()) - 1;
    });
    if (!items.empty()) ImagePreviewController::shared().show(std::move(items), pressed);
}

void MarkdownPreviewPage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), EditorPalette::background(m_dark));
    if (!m_prose) return;
    const QPointF origin = columnOrigin();
    const auto [from, to] = selection();
    if (to > from) {
        QColor wash = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        wash.setAlpha(hasFocus() ? 110 : 70);
        for (const QRectF &rect : m_prose->rects(from, to)) painter.fillRect(rect.translated(origin), wash);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    m_prose->paint(painter, origin, m_columnWidth, QRectF(event->rect()), false);
}

void MarkdownPreviewPage::mousePressEvent(QMouseEvent *event)
{
    if (onPress) onPress();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !m_prose) return;
    const QPointF point = event->position();
    m_pressAt = point;
    m_pressedLink.reset();
    m_pressedImage = false;
    m_selecting = false;
    if (imageAt(point)) {
        m_pressedImage = true;
        return;
    }
    if (std::optional<std::string> link = linkAt(point)) {
        m_pressedLink = std::move(link);
        return;
    }
    const int offset = m_prose->offsetAt(proseLocal(point));
    if (event->modifiers() & Qt::ShiftModifier) m_caret = offset;
    else m_anchor = m_caret = offset;
    m_selecting = true;
    update();
}

void MarkdownPreviewPage::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(linkAt(point) || imageAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    if (!m_prose || !m_pressAt) return;
    const QPointF moved = point - *m_pressAt;
    const bool beyond = std::abs(moved.x()) > slop || std::abs(moved.y()) > slop;
    // A link or an image dragged past the slop becomes a selection.
    if ((m_pressedLink || m_pressedImage) && beyond) {
        m_pressedLink.reset();
        m_pressedImage = false;
        m_anchor = m_prose->offsetAt(proseLocal(*m_pressAt));
        m_selecting = true;
    }
    if (!m_selecting) return;
    m_caret = m_prose->offsetAt(proseLocal(point));
    update();
}

void MarkdownPreviewPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const std::optional<std::string> link = std::exchange(m_pressedLink, std::nullopt);
    const bool image = std::exchange(m_pressedImage, false);
    const std::optional<QPointF> pressAt = std::exchange(m_pressAt, std::nullopt);
    m_selecting = false;
    if (image && pressAt) return openImagesAt(*pressAt);
    if (link && m_open && m_open->openLink)
        m_open->openLink(*link, event->modifiers() & Qt::ControlModifier ? OpenLanding::otherPane : OpenLanding::here);
}

void MarkdownPreviewPage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_prose) return;
    // The word under the pointer.
    const QString &text = m_prose->shownText();
    const int at = m_prose->offsetAt(proseLocal(event->position()));
    int from = at, to = at;
    while (from > 0 && text[from - 1].isLetterOrNumber()) --from;
    while (to < text.size() && text[to].isLetterOrNumber()) ++to;
    select(from, to);
}

void MarkdownPreviewPage::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (const std::optional<std::string> text = selectedText()) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select(0, m_prose ? int(m_prose->shownText().size()) : 0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MarkdownPreviewPage::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointF point = event->pos();
    if (const std::optional<std::string> link = linkAt(point); link && m_open) {
        for (QAction *action : m_open->linkMenuItems(*link)) {
            action->setParent(menu);
            menu->addAction(action);
        }
    }
    if (selectedText()) {
        if (!menu->isEmpty()) menu->addSeparator();
        if (m_open)
            for (QAction *action : m_open->selectionAskItems()) {
                action->setParent(menu);
                menu->addAction(action);
            }
        menu->addAction(QStringLiteral("Copy"), this, [this] {
            if (const std::optional<std::string> text = selectedText()) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
        });
    }
    menu->addAction(QStringLiteral("Select All"), this, [this] { select(0, m_prose ? int(m_prose->shownText().size()) : 0); });
    menu->popup(event->globalPos());
}

} // namespace tamb
