#include "assistant/ui/composer/view/QueuedBubblesView.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/ChatListUpkeep.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "workspace-tools/view/FileGlyphs.h"
#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"
#include "assistant/ui/composer/view/AttachmentStripView.h"
#include "editor/palette/EditorPalette.h"
#include "foundation/DefaultsStore.h"

namespace tamb {

namespace {

constexpr double bubbleRadius = 12;
constexpr double removeGlyph = 13;
constexpr double removePad = 4;
constexpr double removeGap = 2;
constexpr int layoutCharacterCap = 4000;
constexpr int slideMilliseconds = 300;

QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Lines the text layout breaks at: every line break the text may hold.
QString forLayout(QString text)
{
    for (QChar &c : text)
        if (isLineBreak(c)) c = QChar::LineSeparator;
    return text;
}

struct Lines {
    std::vector<QTextLine> lines;
    std::unique_ptr<QTextLayout> layout;
};

Lines layoutLines(const QString &text, const QFont &font, double width, int maxLines)
{
    Lines result;
    result.layout = std::make_unique<QTextLayout>(forLayout(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    result.layout->beginLayout();
    double y = 0;
    while (maxLines <= 0 || int(result.lines.size()) < maxLines) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        result.lines.push_back(line);
    }
    result.layout->endLayout();
    return result;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// The round "remove" glyph: "xmark.circle.fill", its cross cut out of
// the disc.
void paintRemoveGlyph(QPainter &painter, const QRectF &box, const QColor &ink)
{
    FileGlyphs::paintSymbol(painter, "xmark.circle.fill", box.center(), box.height(), FileIcon::Weight::Regular, ink);
}

} // namespace

// --- Content ------------------------------------------------------------------

QFont QueuedBubbleContent::font() const { return systemFont(bodySize + 2); }

std::optional<QString> lineLimitedPrefix(const QString &text, std::optional<double> width, int lines, double fontSize)
{
    if (!width || !(*width > 0) || lines <= 0) return std::nullopt;
    const QString head = text.left(layoutCharacterCap);
    // Never more than two lines past the cut are laid out.
    const Lines laid = layoutLines(head, systemFont(fontSize), *width, lines + 2);
    if (int(laid.lines.size()) <= lines) return std::nullopt;
    const QTextLine &last = laid.lines[size_t(lines - 1)];
    const int end = last.textStart() + last.textLength();
    if (end <= 0 || end >= text.size()) return std::nullopt;
    QString cut = text.left(end);
    while (!cut.isEmpty() && (cut.back().isSpace() || isLineBreak(cut.back()))) cut.chop(1);
    if (cut.isEmpty()) return std::nullopt;
    return cut;
}

QString markEmptyLines(const QString &text)
{
    std::vector<QString> pieces;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isLineBreak(c)) {
            piece += c;
            continue;
        }
        if (c.unicode() == 0x0D && i + 1 < text.size() && text[i + 1].unicode() == 0x0A) ++i;
        pieces.push_back(piece);
        piece.clear();
    }
    pieces.push_back(piece);
    if (pieces.size() < 2) return text;
    QString joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += QLatin1Char('\n');
        joined += pieces[i].isEmpty() ? QString(QChar(0x200C)) : pieces[i];
    }
    return joined;
}

QString QueuedBubbleContent::shownText() const
{
    const std::optional<double> width = bubbleWidth ? std::optional<double>(*bubbleWidth - 2 * sidePad) : std::nullopt;
    if (const std::optional<QString> cut = lineLimitedPrefix(text, width, lineLimit(), bodySize + 2))
        return markEmptyLines(*cut) + QChar(0x2026);
    return markEmptyLines(text);
}

QSizeF QueuedBubbleContent::size() const
{
    double width = 0;
    double height = topPad() + bottomPad();
    if (!images.empty()) {
        width = images.size() * thumbnailSide + (images.size() - 1) * spacing;
        height += thumbnailSide;
    }
    if (!text.isEmpty()) {
        const double wrap = bubbleWidth ? *bubbleWidth - 2 * sidePad : 1e6;
        const Lines laid = layoutLines(shownText(), font(), wrap, lineLimit());
        double textWidth = 0;
        double textHeight = 0;
        for (const QTextLine &line : laid.lines) {
            textWidth = std::max(textWidth, line.naturalTextWidth());
            textHeight += line.height();
        }
        width = std::max(width, std::ceil(textWidth));
        height += std::ceil(textHeight) + (images.empty() ? 0 : spacing);
    }
    return QSizeF(width + 2 * sidePad, height);
}

void QueuedBubbleContent::paint(QPainter &painter, const QRectF &box, const QColor &ink) const
{
    double y = box.top() + topPad();
    double x = box.left() + sidePad;
    if (!images.empty()) {
        for (const AssistantAttachment &image : images) {
            // No remove badge inside a bubble: the bubble has its own button.
            AttachmentThumb::paint(painter, QPointF(x, y), AttachmentStripView::thumbnail(image.thumbnail.empty() ? image.data : image.thumbnail),
                                   false, 0, dark);
            x += thumbnailSide + spacing;
        }
        y += thumbnailSide + spacing;
    }
    if (text.isEmpty()) return;
    const double wrap = bubbleWidth ? *bubbleWidth - 2 * sidePad : box.width() - 2 * sidePad;
    const Lines laid = layoutLines(shownText(), font(), wrap, lineLimit());
    painter.save();
    painter.setPen(withAlpha(ink, textOpacity));
    for (const QTextLine &line : laid.lines) line.draw(&painter, QPointF(box.left() + sidePad, y));
    painter.restore();
}

// --- Bubbles ------------------------------------------------------------------

double QueuedBubblesView::bubbleWidth(std::optional<double> maxContentWidth, double bodySize)
{
    const double base = std::round((bodySize + 2) * 0.47 * 120) + 22;
    if (!maxContentWidth) return base;
    const double m = *maxContentWidth;
    const double a = (m > 0 && 0.8 * m < base) ? 0.8 * m : base;
    const double width = std::min(m - 23, a);
    // Also when the room is no number at all.
    return !(width >= 120) ? 120 : width;
}

QueuedBubblesView::QueuedBubblesView(std::shared_ptr<AssistantState> state, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_slide(&m_state->hub().clock())
{
    // Before anything that makes Qt build this widget's interface.
    QueuedBubblesAccessible::install();
    setObjectName(QStringLiteral("queuedBubbles"));
    setAccessibleName(QStringLiteral("Queued messages"));
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
        using Field = AssistantState::Field;
        if (field == Field::Queued || field == Field::EditingQueuedID || field == Field::QueueHeld || field == Field::IsResponding)
            reload();
        else if (field == Field::QueuedDrag) {
            const auto &drag = m_state->queuedDrag();
            const std::map<std::string, double> offsets =
                drag ? queuedDragOffsets(drag->id, drag->landing, m_state->queuedSlots()) : std::map<std::string, double>();
            if (!drag) {
                // A committed drag rebuilds the list in its new order: no glide.
                m_slide.stop();
                m_offsets.clear();
                m_shownOffsets.clear();
                update();
                return;
            }
            if (offsets == m_offsets) return;
            m_offsets = offsets;
            m_offsetsFrom = m_shownOffsets;
            // The others glide on a spring of 0.18 s, damped at 0.85, which
            // settles within a hundredth of a point in 0.3 s; on the chat's
            // clock.
            const double duration = slideMilliseconds / 1000.0;
            m_slide.start(duration, [this, duration](double elapsed) {
                const double progress = elapsed >= duration ? 1.0 : ComposerLayout::springTravel(elapsed, 0.18, 0.85);
                std::map<std::string, double> shown;
                for (const Row &row : m_rows) {
                    const auto from = m_offsetsFrom.find(row.id);
                    const auto to = m_offsets.find(row.id);
                    const double a = from == m_offsetsFrom.end() ? 0 : from->second;
                    const double b = to == m_offsets.end() ? 0 : to->second;
                    if (a != 0 || b != 0) shown[row.id] = a + (b - a) * progress;
                }
                m_shownOffsets = std::move(shown);
                update();
            });
        }
    });
    reload();
}

QueuedBubblesView::~QueuedBubblesView()
{
    for (const auto &[item, id] : m_accessibleChildren) QAccessible::deleteAccessibleInterface(id);
}

double QueuedBubblesView::bodySize() const { return appDefaults().number("editorFontSize", 12); }

void QueuedBubblesView::reload()
{
    m_ids.clear();
    m_rows.clear();
    for (const PendingMessage &message : m_state->visibleQueue()) {
        m_ids.push_back(message.id);
        Row row;
        row.id = message.id;
        row.content.text = QString::fromStdString(message.text);
        row.content.images = message.images;
        m_rows.push_back(std::move(row));
    }
    // A press on a bubble that went is no longer a gesture.
    if (m_press && (m_press->index >= m_ids.size() || m_ids[m_press->index] != m_press->id)) m_press.reset();
    m_hoverBubble.reset();
    m_hoverControls.reset();
    // Interfaces of messages that left the queue go with them, once the
    // current event is over: the action that removed a message may be
    // running on that message's own interface.
    QTimer::singleShot(0, this, [this] {
        for (auto entry = m_accessibleChildren.begin(); entry != m_accessibleChildren.end();) {
            if (!entry->first.id.empty() && std::find(m_ids.begin(), m_ids.end(), entry->first.id) == m_ids.end()) {
                QAccessible::deleteAccessibleInterface(entry->second);
                entry = m_accessibleChildren.erase(entry);
            } else {
                ++entry;
            }
        }
    });
    layoutRows();
    update();
}

void QueuedBubblesView::edit(const std::string &id)
{
    if (m_state->beginQueuedEdit(id)) m_state->focusComposer();
}

void QueuedBubblesView::remove(const std::string &id)
{
    m_state->removeQueued(id);
}

void QueuedBubblesView::moveMessage(const std::string &id, int delta)
{
    if (!m_state->canReorderQueue()) return;
    const auto at = std::find(m_ids.begin(), m_ids.end(), id);
    if (at == m_ids.end()) return;
    const size_t index = size_t(at - m_ids.begin());
    if (delta < 0 && index > 0) {
        m_state->moveQueued(id, m_ids[index - 1]);
    } else if (delta > 0 && index + 1 < m_ids.size()) {
        m_state->moveQueued(id, index + 2 < m_ids.size() ? std::optional<std::string>(m_ids[index + 2]) : std::nullopt);
    }
}

void QueuedBubblesView::resume()
{
    m_state->setQueueHeld(false);
    m_state->sendNextQueued();
}

bool QueuedBubblesView::canReorder() const
{
    return m_state->canReorderQueue();
}

std::optional<QString> QueuedBubblesView::messageText(const std::string &id) const
{
    for (const Row &row : m_rows)
        if (row.id == id) return row.content.text;
    return std::nullopt;
}

std::vector<QueuedBubblesView::AccessibleItem> QueuedBubblesView::accessibleItems() const
{
    std::vector<AccessibleItem> items;
    if (!m_resume.isNull()) items.push_back({AccessibleItem::Kind::Resume, {}});
    for (const std::string &id : m_ids) {
        items.push_back({AccessibleItem::Kind::Bubble, id});
        items.push_back({AccessibleItem::Kind::Remove, id});
    }
    return items;
}

int QueuedBubblesView::accessibleIndex(const AccessibleItem &item) const
{
    const std::vector<AccessibleItem> items = accessibleItems();
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : int(found - items.begin());
}

QRect QueuedBubblesView::accessibleRect(const AccessibleItem &item) const
{
    if (item.kind == AccessibleItem::Kind::Resume) return m_resume;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == item.id) return item.kind == AccessibleItem::Kind::Bubble ? m_rows[i].bubble.toAlignedRect() : removeRect(i);
    return {};
}

QAccessibleInterface *QueuedBubblesView::accessibleChild(const AccessibleItem &item,
                                                         const std::function<QAccessibleInterface *(const AccessibleItem &)> &make)
{
    if (QAccessibleInterface *made = accessibleChildIfMade(item)) return made;
    QAccessibleInterface *made = make(item);
    m_accessibleChildren[item] = QAccessible::registerAccessibleInterface(made);
    return made;
}

QAccessibleInterface *QueuedBubblesView::accessibleChildIfMade(const AccessibleItem &item) const
{
    const auto found = m_accessibleChildren.find(item);
    return found == m_accessibleChildren.end() ? nullptr : QAccessible::accessibleInterface(found->second);
}

QSize QueuedBubblesView::sizeHint() const { return QSize(400, m_height); }

void QueuedBubblesView::resizeEvent(QResizeEvent *)
{
    layoutRows();
}

void QueuedBubblesView::layoutRows()
{
    const double size = bodySize();
    const double maxWidth = bubbleWidth(double(width()), size);
    int y = 0;
    m_resume = QRect();
    const bool resume = m_state->queueHeld() && !m_rows.empty() && !m_state->isResponding();
    if (resume) {
        const QFontMetricsF metrics(systemFont(12, QFont::Medium));
        const int labelWidth = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Resume")) + 11 + 4));
        const int buttonWidth = labelWidth + 12;
        // The row reaches 4 points past its place's trailing edge.
        m_resume = QRect(width() + 4 - buttonWidth, y, buttonWidth, int(std::ceil(metrics.height())) + 8);
        y += m_resume.height() + rowGap;
    }
    for (Row &row : m_rows) {
        row.content.bodySize = size;
        row.content.textOpacity = 0.5;
        row.content.bubbleWidth = maxWidth;
        const QSizeF natural = row.content.size();
        const double bubbleWidth = std::min(maxWidth, natural.width());
        row.bubble = QRectF(width() - bubbleWidth, y, bubbleWidth, natural.height());
        const int height = int(std::ceil(natural.height())) + rowGap;
        // The drag's landing reads each row's measured height.
        m_state->transcriptRowHeights[AssistantState::queuedRowKey(row.id)] = height;
        y += height;
    }
    if (y != m_height) {
        m_height = y;
        setFixedHeight(m_height);
        updateGeometry();
        if (onHeightChanged) onHeightChanged();
    }
}

std::vector<QRect> QueuedBubblesView::bubbleRects() const
{
    std::vector<QRect> rects;
    for (const Row &row : m_rows) rects.push_back(row.bubble.toAlignedRect());
    return rects;
}

QRect QueuedBubblesView::removeRect(size_t index) const
{
    if (index >= m_rows.size()) return {};
    const QRectF &bubble = m_rows[index].bubble;
    const double side = removeGlyph + 2 * removePad;
    // Hangs outside the bubble, 2 points off its leading edge.
    return QRectF(bubble.left() - removeGap - side, bubble.center().y() - side / 2, side, side).toAlignedRect();
}

double QueuedBubblesView::displacement(size_t index) const
{
    if (index >= m_rows.size()) return 0;
    const auto &drag = m_state->queuedDrag();
    if (!drag || drag->id == m_rows[index].id) return 0;
    const auto found = m_offsets.find(m_rows[index].id);
    return found == m_offsets.end() ? 0 : found->second;
}

double QueuedBubblesView::shownDisplacement(size_t index) const
{
    if (index >= m_rows.size() || !m_state->queuedDrag()) return 0;
    const auto found = m_shownOffsets.find(m_rows[index].id);
    return found == m_shownOffsets.end() ? 0 : found->second;
}

bool QueuedBubblesView::controlsVisible(size_t index) const
{
    if (m_state->queuedDrag()) return false;
    return m_hoverBubble == index || m_hoverControls == index;
}

QString QueuedBubblesView::bubbleToolTip() const
{
    return m_state->canReorderQueue() ? QStringLiteral("Click to edit, drag to reorder") : QStringLiteral("Edit this queued message");
}

std::optional<size_t> QueuedBubblesView::bubbleAt(QPointF point, bool withControls) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        QPainterPath shape;
        shape.addRoundedRect(m_rows[i].bubble, bubbleRadius, bubbleRadius);
        if (shape.contains(point)) return i;
        if (withControls) {
            // The column of the remove button is as tall as the bubble.
            const QRect remove = removeRect(i);
            const QRectF column(remove.left(), m_rows[i].bubble.top(), remove.width() + removeGap, m_rows[i].bubble.height());
            if (column.contains(point)) return i;
        }
    }
    return std::nullopt;
}

void QueuedBubblesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    // The appearance, as the chat's palette carries it.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    if (!m_resume.isNull()) {
        const QColor tint = palette().color(QPalette::Highlight);
        const QRectF area = QRectF(m_resume).adjusted(6, 4, -6, -4);
        // The "play.fill" glyph at 11 points, then the label.
        FileGlyphs::paintSymbol(painter, "play.fill", QPointF(area.left() + 5.5, area.center().y()), 11, FileIcon::Weight::Regular, tint);
        painter.setFont(systemFont(12, QFont::Medium));
        painter.setPen(tint);
        painter.drawText(area.adjusted(11 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Resume"));
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        // The dragged message keeps its place, invisible: the chip stands for it.
        const auto &drag = m_state->queuedDrag();
        if (drag && drag->id == row.id) continue;
        const QRectF bubble = row.bubble.translated(0, shownDisplacement(i));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(ink, m_hoverBubble == i ? 0.07 : 0.04));
        painter.drawRoundedRect(bubble, bubbleRadius, bubbleRadius);
        m_rows[i].content.dark = dark;
        row.content.paint(painter, bubble, ink);
        if (controlsVisible(i)) {
            const QRectF remove = QRectF(removeRect(i)).adjusted(removePad, removePad, -removePad, -removePad);
            QImage glyph(remove.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            glyph.setDevicePixelRatio(devicePixelRatioF());
            glyph.fill(Qt::transparent);
            {
                QPainter glyphPainter(&glyph);
                paintRemoveGlyph(glyphPainter, QRectF(QPointF(0, 0), remove.size()), withAlpha(ink, 0.55));
            }
            painter.setOpacity(m_hoverRemove ? 1.0 : 0.8);
            painter.drawImage(remove.topLeft(), glyph);
            painter.setOpacity(1);
        }
    }
}

void QueuedBubblesView::updateHover(QPointF point)
{
    std::optional<size_t> bubble = bubbleAt(point, false);
    std::optional<size_t> controls;
    for (size_t i = 0; i < m_rows.size() && !controls; ++i) {
        const QRect remove = removeRect(i);
        const QRectF column(remove.left(), m_rows[i].bubble.top(), remove.width() + removeGap, m_rows[i].bubble.height());
        if (column.contains(point)) controls = i;
    }
    const bool onRemove = controls && removeRect(*controls).contains(point.toPoint());
    if (bubble == m_hoverBubble && controls == m_hoverControls && onRemove == m_hoverRemove) return;
    m_hoverBubble = bubble;
    m_hoverControls = controls;
    m_hoverRemove = onRemove;
    update();
}

void QueuedBubblesView::leaveEvent(QEvent *event)
{
    m_hoverBubble.reset();
    m_hoverControls.reset();
    m_hoverRemove = false;
    update();
    QWidget::leaveEvent(event);
}

bool QueuedBubblesView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPointF point = help->pos();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (controlsVisible(i) && removeRect(i).contains(point.toPoint())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Remove from queue"), this);
                return true;
            }
        if (bubbleAt(point, false)) {
            QToolTip::showText(help->globalPos(), bubbleToolTip(), this);
            return true;
        }
        if (m_resume.contains(point.toPoint())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Resume the queued messages"), this);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void QueuedBubblesView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    if (m_resume.contains(point.toPoint())) {
        resume();
        return;
    }
    // The remove column shows whenever the pointer reaches it.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_state->queuedDrag() && removeRect(i).contains(point.toPoint())) {
            m_state->removeQueued(m_rows[i].id);
            return;
        }
    if (const std::optional<size_t> index = bubbleAt(point, false)) {
        // A picture in the bubble opens the preview, not the edit.
        const Row &row = m_rows[*index];
        const QRectF thumbs(row.bubble.left() + QueuedBubbleContent::sidePad, row.bubble.top() + row.content.topPad(), 0,
                            QueuedBubbleContent::thumbnailSide);
        for (size_t i = 0; i < row.content.images.size(); ++i) {
            const QRectF tile = thumbs.adjusted(double(i) * (QueuedBubbleContent::thumbnailSide + QueuedBubbleContent::spacing), 0,
                                                double(i) * (QueuedBubbleContent::thumbnailSide + QueuedBubbleContent::spacing) +
                                                    QueuedBubbleContent::thumbnailSide,
                                                0);
            if (tile.contains(point)) {
                AttachmentStripView::openPreview(row.content.images, row.content.images[i].id);
                return;
            }
        }
        const QRectF bubble = m_rows[*index].bubble;
        const QPoint topLeft = mapTo(window(), bubble.topLeft().toPoint());
        m_press = Press{*index, m_rows[*index].id, point, QRectF(topLeft, bubble.size()), false};
        return;
    }
    event->ignore();
}

QueuedDrag::Landing QueuedBubblesView::landing(const std::string &id, double dy) const
{
    const std::vector<QueuedSlot> slots = m_state->queuedSlots();
    const auto found = std::find_if(slots.begin(), slots.end(), [&](const QueuedSlot &slot) { return slot.id == id; });
    if (found == slots.end()) return QueuedDrag::Here{};
    const QueuedDrag::Landing current = m_state->queuedDrag() ? m_state->queuedDrag()->landing : QueuedDrag::Landing(QueuedDrag::Here{});
    return AssistantState::queuedDropLanding(int(found - slots.begin()), slots, current, dy);
}

void QueuedBubblesView::dragTo(QPointF position)
{
    const double dx = position.x() - m_press->origin.x();
    const double dy = position.y() - m_press->origin.y();
    // Until the press has moved past the threshold it may still be a click.
    if (!m_press->dragging && std::max(std::abs(dx), std::abs(dy)) <= dragThreshold) return;
    m_press->dragging = true;
    if (!m_state->canReorderQueue()) return;
    const QRectF frame = m_press->frame.translated(dx, dy);
    m_state->setQueuedDragFrame(ChatRect{frame.x(), frame.y(), frame.width(), frame.height()});
    m_state->setQueuedDrag(QueuedDrag{m_press->id, landing(m_press->id, dy)});
}

void QueuedBubblesView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_press && (event->buttons() & Qt::LeftButton)) {
        dragTo(event->position());
        return;
    }
    updateHover(event->position());
}

void QueuedBubblesView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragTo(event->position());
    const Press press = *m_press;
    m_press.reset();
    if (!press.dragging) {
        // A press that stayed put is a click: the message opens for editing.
        edit(press.id);
        return;
    }
    if (!m_state->canReorderQueue()) return;
    const double dy = event->position().y() - press.origin.y();
    m_state->setQueuedDrag(QueuedDrag{press.id, landing(press.id, dy)});
    m_state->dropQueuedDrag();
}

// --- Ghost --------------------------------------------------------------------

QueuedDragGhost::QueuedDragGhost(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_dark(dark)
{
    setObjectName(QStringLiteral("queuedDragGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
        using Field = AssistantState::Field;
        if (field == Field::QueuedDrag || field == Field::QueuedDragFrame || field == Field::Queued) update();
    });
}

QueuedDragGhost::~QueuedDragGhost() = default;

void QueuedDragGhost::setDark(bool dark)
{
    if (dark == m_dark) return;
    m_dark = dark;
    update();
}

std::optional<QRectF> QueuedDragGhost::chipRect() const
{
    const auto &drag = m_state->queuedDrag();
    if (!drag) return std::nullopt;
    const ChatRect &frame = m_state->queuedDragFrame();
    if (!(frame.width > 1)) return std::nullopt;
    const auto &queued = m_state->queued();
    if (std::none_of(queued.begin(), queued.end(), [&](const PendingMessage &message) { return message.id == drag->id; }))
        return std::nullopt;
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    return QRectF(frame.x - origin.x(), frame.y - origin.y(), frame.width, frame.height);
}

void QueuedDragGhost::paintEvent(QPaintEvent *)
{
    const std::optional<QRectF> chip = chipRect();
    if (!chip) return;
    const auto &queued = m_state->queued();
    const auto message = std::find_if(queued.begin(), queued.end(), [&](const PendingMessage &m) { return m.id == m_state->queuedDrag()->id; });
    QueuedBubbleContent content;
    content.text = QString::fromStdString(message->text);
    content.images = message->images;
    content.textOpacity = 0.7;
    content.bubbleWidth = chip->width();
    content.bodySize = appDefaults().number("editorFontSize", 12);
    content.dark = m_dark;
    const QColor ink = palette().color(QPalette::WindowText);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.95);
    // The shadow under the chip: black at 0.35, 8 points soft, 3 down.
    for (int step = 8; step >= 1; --step) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(0.35 / 8 * (9 - step) / 4.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(chip->translated(0, 3).adjusted(-step / 2.0, -step / 2.0, step / 2.0, step / 2.0), 12 + step / 2.0,
                                12 + step / 2.0);
    }
    painter.setBrush(EditorPalette::background(m_dark));
    painter.drawRoundedRect(*chip, 12, 12);
    painter.setBrush(withAlpha(ink, 0.1));
    painter.drawRoundedRect(*chip, 12, 12);
    content.paint(painter, *chip, ink);
}

} // namespace tamb
