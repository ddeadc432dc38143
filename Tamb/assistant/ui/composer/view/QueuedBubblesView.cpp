/*
 * Shows the messages waiting in a chat's send queue as bubbles that can be edited, removed and
 * dragged into a new order, with a button that resumes a held queue. The views meet through the
 * shared AssistantState: a dragged bubble writes its frame and landing there, and the state's
 * changed signal makes the other bubbles glide apart and the ghost paint its chip. A pointer
 * gesture runs from press through dragTo() to release, which either opens the message for editing
 * or drops the drag. Bubble and chip measure and paint through the same content struct, so their
 * text and pictures are laid out by the same rules.
 */
#include "assistant/ui/composer/view/QueuedBubblesView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/ColourAlpha.h"
#include "foundation/view/PlainText.h"

#include "assistant/ui/cards/CardChrome.h"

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
#include "look/glyphs/FileGlyphs.h"
#include "assistant/ui/composer/view/QueuedBubblesAccessible.h"
#include "assistant/ui/composer/view/AttachmentStripView.h"
#include "look/palette/EditorPalette.h"
#include "foundation/view/AppFont.h"

namespace tamb {

namespace {

// QueuedDragGhost paints its chip with the same radius written out as 12; change both together, or
// the chip's corners stop matching the bubble's.
constexpr double bubbleRadius = 12;
constexpr double removeGlyph = 13;
// Widens the area that takes the click without enlarging the glyph: 13 + 2 * 4 makes a button 21
// points square.
constexpr double removePad = 4;
constexpr double removeGap = 2;
constexpr int layoutCharacterCap = 4000;
constexpr int slideMilliseconds = 300;

QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal)
{
    return appFontInPixels(pixelSize, weight);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Lines the text layout breaks at: every line break the text may hold.
QString forLayout(QString text)
{
    // Each break is replaced one for one, so the length stays the same and a position in the
    // layout is also a position in the original text. lineLimitedPrefix() relies on this when it
    // cuts.
    for (QChar &c : text)
        if (isLineBreak(c)) c = QChar::LineSeparator;
    return text;
}

// A QTextLine is only a handle into its QTextLayout, so the layout has to live as long as the
// lines do. Holding it by pointer keeps its address fixed when the struct is moved.
struct Lines {
    std::vector<QTextLine> lines;
    std::unique_ptr<QTextLayout> layout;
};

// Breaks the text into lines stacked from y = 0 and stops after maxLines; zero or less means no
// limit.
Lines layoutLines(const QString &text, const QFont &font, double width, int maxLines)
{
    Lines result;
    result.layout = std::make_unique<QTextLayout>(forLayout(text), font);
    QTextOption option;
    // A word longer than the line, such as a long path, is broken inside rather than running out
    // of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.layout->setTextOption(option);
    result.layout->beginLayout();
    double y = 0;
    while (maxLines <= 0 || int(result.lines.size()) < maxLines) {
        QTextLine line = result.layout->createLine();
        if (!line.isValid()) break;
        // The width comes first because it is what fills the line; the height read below is only
        // known afterwards. At least 1 point is used, so a bubble narrower than its padding still
        // gets a usable width.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        result.lines.push_back(line);
    }
    result.layout->endLayout();
    return result;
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
    // The head is a prefix of the text, so positions found in it hold for the whole text, and the
    // cap keeps a very long message from being laid out in full.
    const QString head = text.left(layoutCharacterCap);
    // Never more than two lines past the cut are laid out.
    const Lines laid = layoutLines(head, systemFont(fontSize), *width, lines + 2);
    if (int(laid.lines.size()) <= lines) return std::nullopt;
    // The cut falls at the end of the last line that may show. With a limit of 4 and 6 lines laid
    // out, that is the end of lines[3].
    const QTextLine &last = laid.lines[size_t(lines - 1)];
    const int end = last.textStart() + last.textLength();
    if (end <= 0 || end >= text.size()) return std::nullopt;
    QString cut = text.left(end);
    while (!cut.isEmpty() && (cut.back().isSpace() || isLineBreak(cut.back()))) cut.chop(1);
    if (cut.isEmpty()) return std::nullopt;
    return cut;
}

// Splits at every kind of break and joins again with LF. "a", CR LF, LF, "b" gives the pieces "a",
// "" and "b", and the empty one becomes the invisible character. A break at the very end leaves a
// last empty piece, which is marked too.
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
        // CR LF is one break: the LF is skipped here, or it would add an empty line of its own.
        if (c.unicode() == 0x0D && i + 1 < text.size() && text[i + 1].unicode() == 0x0A) ++i;
        pieces.push_back(piece);
        piece.clear();
    }
    pieces.push_back(piece);
    // A text without breaks comes back as it is, so an empty text stays empty and gains no
    // invisible character.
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
    // The text wraps between the side pads: a bubble 480 wide leaves 458 for it. With no bubble
    // width there is nothing to wrap at, and the text is not cut.
    const std::optional<double> width = bubbleWidth ? std::optional<double>(*bubbleWidth - 2 * sidePad) : std::nullopt;
    if (const std::optional<QString> cut = lineLimitedPrefix(text, width, lineLimit(), bodySize + 2))
        return markEmptyLines(*cut) + QChar(0x2026);
    return markEmptyLines(text);
}

// Measures by laying out the same shown text, font and line limit that paint() uses; change the
// two together, or the text no longer fits its bubble. Two pictures without text give 2 * 40 + 6 +
// 22 = 108 wide and 11 + 40 + 11 = 62 high.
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
        // Rounded up, so that a chip as wide as the bubble still has room for the widest line:
        // 157.3 becomes 158, the bubble 180, and 180 less the pads is 158 again.
        width = std::max(width, std::ceil(textWidth));
        height += std::ceil(textHeight) + (images.empty() ? 0 : spacing);
    }
    return QSizeF(width + 2 * sidePad, height);
}

// Draws from the top left of the box, pictures first and the text below them. The background is
// the caller's to paint beforehand.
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
    // Each line carries its own y within the layout, so all of them are drawn from the same
    // origin.
    for (const QTextLine &line : laid.lines) line.draw(&painter, QPointF(box.left() + sidePad, y));
    painter.restore();
}

// --- Bubbles ------------------------------------------------------------------

double QueuedBubbleView::bubbleWidth(std::optional<double> maxContentWidth, double bodySize)
{
    const double base = std::round((bodySize + 2) * 0.47 * 120) + 22;
    if (!maxContentWidth) return base;
    const double m = *maxContentWidth;
    // Four fifths of the room, as long as that is below the base width. At body size 12 the base
    // is round(14 * 0.47 * 120) + 22 = 812, so a room of 600 gives 480, while 1200 gives 812
    // because 960 is more than the base.
    const double a = (m > 0 && 0.8 * m < base) ? 0.8 * m : base;
    // The order of the arguments matters: std::min returns its first one when the comparison
    // fails, so a room that is not a number reaches the check below instead of turning into the
    // base width.
    const double width = std::min(m - 23, a);
    // Also when the room is no number at all.
    return !(width >= 120) ? 120 : width;
}

namespace {

// Both the live bubble and bubbleHeight() get their content here, which keeps a row's computed
// height in step with what is painted in it. The dark flag is left unset, as paintEvent() fills it
// in before drawing.
QueuedBubbleContent bubbleContent(const PendingMessage &message, double width, double bodySize)
{
    QueuedBubbleContent content;
    content.text = QString::fromStdString(message.text);
    content.images = message.images;
    content.bodySize = bodySize;
    content.textOpacity = 0.5;
    content.bubbleWidth = QueuedBubbleView::bubbleWidth(width, bodySize);
    return content;
}

} // namespace

// Needs no view, so a row can be measured before a bubble exists for it. Rounded up to whole
// points so that the last line is not clipped.
double QueuedBubbleView::bubbleHeight(const PendingMessage &message, double width, double bodySize)
{
    return std::ceil(bubbleContent(message, width, bodySize).size().height());
}

QueuedBubbleView::QueuedBubbleView(std::shared_ptr<AssistantState> state, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_slide(&m_state->hub().clock())
{
    // Before anything that makes Qt build this widget's interface.
    QueuedBubblesAccessible::install();
    setObjectName(QStringLiteral("queuedBubble"));
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
        if (field == AssistantState::Field::QueuedDrag) dragChanged();
    });
}

QueuedBubbleView::~QueuedBubbleView()
{
    // The id is zero until removeAccessible() has registered an interface, and then there is
    // nothing to delete.
    if (m_removeAccessible) QAccessible::deleteAccessibleInterface(m_removeAccessible);
}

void QueuedBubbleView::setMessage(const PendingMessage &message, double bodySize)
{
    // A press on another message is no longer a gesture.
    if (message.id != m_id) m_press.reset();
    m_id = message.id;
    // The width comes from the present home. Before the first setHome() that is an empty
    // rectangle, which gives the minimum of 120, and setHome() then works the width out again, so
    // the two may be called in either order.
    m_content = bubbleContent(message, double(m_home.width()), bodySize);
    update();
}

void QueuedBubbleView::setHome(const QRect &home)
{
    m_home = home;
    m_content.bubbleWidth = bubbleWidth(double(home.width()), m_content.bodySize);
    placeShown();
}

void QueuedBubbleView::placeShown()
{
    // Always starts from the home and never from the present geometry, so the rounding of one
    // frame does not add up over a glide.
    setGeometry(m_home.translated(0, int(std::lround(shownDisplacement()))));
    update();
}

// Follows each change of the drag in the shared state: works out how far this bubble has to move
// to open the gap, and glides there. The dragged bubble keeps the target 0, so it stays at its
// home, and the pointer positions it receives go on measuring the travel since the press.
void QueuedBubbleView::dragChanged()
{
    const auto &drag = m_state->queuedDrag();
    if (!drag) {
        // A committed drag rebuilds the list in its new order: no glide.
        m_slide.stop();
        m_offset = 0;
        m_shownOffset = 0;
        placeShown();
        return;
    }
    double offset = 0;
    if (drag->id != m_id) {
        const std::map<std::string, double> offsets = queuedDragOffsets(drag->id, drag->landing, m_state->queuedSlots());
        if (const auto found = offsets.find(m_id); found != offsets.end()) offset = found->second;
    }
    // The dragged bubble hides its controls, and every other one too.
    update();
    if (!storeIfChanged(m_offset, offset)) return;
    // Each glide starts from where the bubble is drawn now, so a change of landing midway causes
    // no jump. Halfway to 46 the bubble stands at 23; if the target returns to 0, it runs from 23
    // back to 0.
    m_offsetFrom = m_shownOffset;
    // The bubble glides on a spring of 0.18 s, damped at 0.85, which
    // settles within a hundredth of a point in 0.3 s; on the chat's clock.
    const double duration = slideMilliseconds / 1000.0;
    m_slide.start(duration, [this, duration](double elapsed) {
        const double progress = elapsed >= duration ? 1.0 : ComposerLayout::springTravel(elapsed, 0.18, 0.85);
        m_shownOffset = m_offsetFrom + (m_offset - m_offsetFrom) * progress;
        placeShown();
    });
}

void QueuedBubbleView::edit()
{
    // The keyboard moves to the composer only if the edit has begun.
    if (m_state->beginQueuedEdit(m_id)) m_state->focusComposer();
}

void QueuedBubbleView::remove() { m_state->removeQueued(m_id); }

// Works on the visible queue, so a step passes one message the user can see. In A, B, C, D, moving
// B down places it before D (index 1 + 2), giving A, C, B, D; moving C down finds nothing at index
// 4 and passes no message, which stands for the end.
void QueuedBubbleView::moveMessage(int delta)
{
    if (!m_state->canReorderQueue()) return;
    const std::vector<PendingMessage> shown = m_state->visibleQueue();
    const auto at = std::find_if(shown.begin(), shown.end(), [&](const PendingMessage &message) { return message.id == m_id; });
    if (at == shown.end()) return;
    const size_t index = size_t(at - shown.begin());
    if (delta < 0 && index > 0) {
        m_state->moveQueued(m_id, shown[index - 1].id);
    } else if (delta > 0 && index + 1 < shown.size()) {
        m_state->moveQueued(m_id, index + 2 < shown.size() ? std::optional<std::string>(shown[index + 2].id) : std::nullopt);
    }
}

bool QueuedBubbleView::canReorder() const { return m_state->canReorderQueue(); }

// Aligned to the right of the cell and no wider than its content: in a cell of 600, content 200
// wide starts at 400. It is computed from the content on every call, so nothing needs refreshing
// when the message or the width changes.
QRect QueuedBubbleView::bubbleRect() const
{
    const QSizeF natural = m_content.size();
    const double maxWidth = m_content.bubbleWidth.value_or(double(width()));
    const double bubbleWidth = std::min(maxWidth, natural.width());
    return QRectF(width() - bubbleWidth, 0, bubbleWidth, natural.height()).toAlignedRect();
}

QRect QueuedBubbleView::removeRect() const
{
    const QRectF bubble = bubbleRect();
    const double side = removeGlyph + 2 * removePad;
    // Hangs outside the bubble, 2 points off its leading edge.
    return QRectF(bubble.left() - removeGap - side, bubble.center().y() - side / 2, side, side).toAlignedRect();
}

// The target of the glide, whereas shownDisplacement() is the point reached so far. Both are 0 as
// soon as no drag is on.
double QueuedBubbleView::displacement() const
{
    const auto &drag = m_state->queuedDrag();
    if (!drag || drag->id == m_id) return 0;
    return m_offset;
}

double QueuedBubbleView::shownDisplacement() const { return m_state->queuedDrag() ? m_shownOffset : 0; }

bool QueuedBubbleView::controlsVisible() const
{
    if (m_state->queuedDrag()) return false;
    return m_hoverBubble || m_hoverControls;
}

QString QueuedBubbleView::bubbleToolTip() const
{
    return m_state->canReorderQueue() ? QStringLiteral("Click to edit, drag to reorder") : QStringLiteral("Edit this queued message");
}

// Tests the rounded shape, so the empty corners outside the arc neither light up the bubble nor
// take a press.
bool QueuedBubbleView::onBubble(QPointF point) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bubbleRect()), bubbleRadius, bubbleRadius);
    return shape.contains(point);
}

bool QueuedBubbleView::onControls(QPointF point) const
{
    // The column of the remove button is as tall as the bubble.
    const QRect remove = removeRect();
    const QRect bubble = bubbleRect();
    // The gap is included so that no dead strip lies between button and bubble, where the controls
    // would vanish on the way across. With the bubble starting at 400 the button starts at 377,
    // and the column runs 21 + 2 points up to 400.
    return QRectF(remove.left(), bubble.top(), remove.width() + removeGap, bubble.height()).contains(point);
}

void QueuedBubbleView::paintEvent(QPaintEvent *)
{
    const auto &drag = m_state->queuedDrag();
    // The dragged message keeps its place, invisible: the chip stands for it.
    if (drag && drag->id == m_id) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    // The appearance, as the chat's palette carries it.
    m_content.dark = palette().color(QPalette::Window).lightness() < 128;
    const QRectF bubble = bubbleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(ink, m_hoverBubble ? 0.07 : 0.04));
    painter.drawRoundedRect(bubble, bubbleRadius, bubbleRadius);
    m_content.paint(painter, bubble, ink);
    if (controlsVisible()) {
        const QRectF remove = QRectF(removeRect()).adjusted(removePad, removePad, -removePad, -removePad);
        // Made in device pixels, so the glyph stays sharp on dense screens: a box of 13 points at
        // a ratio of 2 becomes an image of 26 by 26 pixels, drawn at 13 points. As one image, it
        // also fades as a whole with the opacity set below.
        QImage glyph(remove.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        glyph.setDevicePixelRatio(devicePixelRatioF());
        glyph.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn; an image should not be
            // read while a painter is still active on it.
            QPainter glyphPainter(&glyph);
            paintRemoveGlyph(glyphPainter, QRectF(QPointF(0, 0), remove.size()), withAlpha(ink, 0.55));
        }
        painter.setOpacity(m_hoverRemove ? 1.0 : 0.8);
        painter.drawImage(remove.topLeft(), glyph);
        painter.setOpacity(1);
    }
}

void QueuedBubbleView::updateHover(QPointF point)
{
    const bool bubble = onBubble(point);
    const bool controls = onControls(point);
    const bool onRemove = controls && removeRect().contains(point.toPoint());
    // Mouse tracking sends a move for every small step of the pointer, so a repaint is asked for
    // only when one of the three states changes.
    if (bubble == m_hoverBubble && controls == m_hoverControls && onRemove == m_hoverRemove) return;
    m_hoverBubble = bubble;
    m_hoverControls = controls;
    m_hoverRemove = onRemove;
    update();
}

void QueuedBubbleView::leaveEvent(QEvent *event)
{
    m_hoverBubble = false;
    m_hoverControls = false;
    m_hoverRemove = false;
    update();
    QWidget::leaveEvent(event);
}

bool QueuedBubbleView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPointF point = help->pos();
        if (controlsVisible() && removeRect().contains(point.toPoint())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Remove from queue"), this);
            return true;
        }
        if (onBubble(point)) {
            QToolTip::showText(help->globalPos(), plainToolTip(bubbleToolTip()), this);
            return true;
        }
        // Away from the bubble and its button an old tooltip is taken down. The ignored event lets
        // Qt offer the request to the parent widget.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// Tests the remove button first, then the pictures, then the rest of the bubble; only the last
// starts a press that can become a click or a drag. Anything else is ignored and so goes on to the
// parent.
void QueuedBubbleView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    // The remove column shows whenever the pointer reaches it.
    if (!m_state->queuedDrag() && removeRect().contains(point.toPoint())) {
        remove();
        return;
    }
    if (onBubble(point)) {
        // A picture in the bubble opens the preview, not the edit.
        const QRectF bubble = bubbleRect();
        const double step = QueuedBubbleContent::thumbnailSide + QueuedBubbleContent::spacing;
        for (size_t i = 0; i < m_content.images.size(); ++i) {
            // Has to match the places where QueuedBubbleContent::paint() puts the pictures: the
            // second starts 11 + 46 = 57 points from the bubble's left edge. A press in the 6
            // points between two pictures counts as one on the bubble.
            const QRectF tile(bubble.left() + QueuedBubbleContent::sidePad + double(i) * step, bubble.top() + m_content.topPad(),
                              QueuedBubbleContent::thumbnailSide, QueuedBubbleContent::thumbnailSide);
            if (tile.contains(point)) {
                AttachmentStripView::openPreview(m_content.images, m_content.images[i].id);
                return;
            }
        }
        const QPoint topLeft = mapTo(window(), bubble.topLeft().toPoint());
        // The frame is kept in window coordinates because the ghost is a different widget; it
        // subtracts its own origin to find the same place.
        m_press = Press{point, QRectF(topLeft, bubble.size()), false};
        return;
    }
    event->ignore();
}

// Asks the state where the message would land after moving dy from its slot, handing over the
// landing in force as well. A message with no slot stays where it is.
QueuedDrag::Landing QueuedBubbleView::landing(double dy) const
{
    const std::vector<QueuedSlot> slots = m_state->queuedSlots();
    const auto found = std::find_if(slots.begin(), slots.end(), [&](const QueuedSlot &slot) { return slot.id == m_id; });
    if (found == slots.end()) return QueuedDrag::Here{};
    const QueuedDrag::Landing current = m_state->queuedDrag() ? m_state->queuedDrag()->landing : QueuedDrag::Landing(QueuedDrag::Here{});
    return AssistantState::queuedDropLanding(int(found - slots.begin()), slots, current, dy);
}

void QueuedBubbleView::dragTo(QPointF position)
{
    const double dx = position.x() - m_press->origin.x();
    // Either direction counts, and exactly 4 is still a click: a move of (3, -4) is one, (0, 5) is
    // a drag. Once dragging is set it stays set, so coming back to the start does not turn the
    // gesture into a click again.
    const double dy = position.y() - m_press->origin.y();
    // Until the press has moved past the threshold it may still be a click.
    if (!m_press->dragging && std::max(std::abs(dx), std::abs(dy)) <= dragThreshold) return;
    m_press->dragging = true;
    // Checked after dragging is set: where the queue cannot be reordered, a press that moved away
    // does nothing on release, rather than opening the message.
    if (!m_state->canReorderQueue()) return;
    const QRectF frame = m_press->frame.translated(dx, dy);
    // The frame is written before the drag, so that the ghost, which reacts to the drag, already
    // finds where to paint. A bubble at (400, 300) with the pointer moved by (5, 40) gives a frame
    // at (405, 340).
    m_state->setQueuedDragFrame(ChatRect{frame.x(), frame.y(), frame.width(), frame.height()});
    m_state->setQueuedDrag(QueuedDrag{m_id, landing(dy)});
}

void QueuedBubbleView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_press && (event->buttons() & Qt::LeftButton)) {
        dragTo(event->position());
        return;
    }
    updateHover(event->position());
}

void QueuedBubbleView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The release position counts too, so a quick gesture that sent no move event on its way is
    // still seen as a drag.
    dragTo(event->position());
    const Press press = *m_press;
    // The press is copied and cleared before the edit or the drop, so whatever they set off finds
    // no gesture in progress.
    m_press.reset();
    if (!press.dragging) {
        // A press that stayed put is a click: the message opens for editing.
        edit();
        return;
    }
    if (!m_state->canReorderQueue()) return;
    const double dy = event->position().y() - press.origin.y();
    m_state->setQueuedDrag(QueuedDrag{m_id, landing(dy)});
    m_state->dropQueuedDrag();
}

// Keeps the id and not the pointer, because Qt owns a registered interface and may delete it. If
// the id no longer leads to one, a new interface is made and registered.
QAccessibleInterface *QueuedBubbleView::removeAccessible()
{
    if (m_removeAccessible)
        if (QAccessibleInterface *made = QAccessible::accessibleInterface(m_removeAccessible)) return made;
    QAccessibleInterface *made = QueuedBubblesAccessible::makeRemoveButton(this);
    m_removeAccessible = QAccessible::registerAccessibleInterface(made);
    return made;
}

// --- Resume -------------------------------------------------------------------

QueuedResumeRowView::QueuedResumeRowView(std::shared_ptr<AssistantState> state, QWidget *parent)
    : QAbstractButton(parent), m_state(std::move(state))
{
    setObjectName(QStringLiteral("queuedResume"));
    setText(QStringLiteral("Resume"));
    setToolTip(QStringLiteral("Resume the queued messages"));
    setAccessibleDescription(QStringLiteral("Resume the queued messages"));
    setCursor(Qt::ArrowCursor);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    // Clicks by mouse and by keyboard both end in resume().
    connect(this, &QAbstractButton::clicked, this, [this] { resume(); });
}

QSize QueuedResumeRowView::buttonSize()
{
    const QFontMetricsF metrics(systemFont(12, QFont::Medium));
    // The glyph, 4 points, the label, padded 6 either side and 4 above and below.
    const int labelWidth = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Resume")) + 11 + 4));
    // The 12 and the 8 are the insets that paintEvent() takes off again, so change them together.
    // A label 44.3 wide gives ceil(44.3 + 15) + 12 = 72.
    return QSize(labelWidth + 12, int(std::ceil(metrics.height())) + 8);
}

void QueuedResumeRowView::resume()
{
    // The row goes with the hold, perhaps at once: what it needs is copied.
    const std::shared_ptr<AssistantState> state = m_state;
    // Has to be read before the hold is released, as the row may lose the focus or be gone
    // afterwards. A mouse click does not give the button the focus, so a click alone leaves the
    // keyboard where it is.
    const bool keyboard = hasFocus();
    state->setQueueHeld(false);
    state->sendNextQueued();
    // Resumed from the keyboard, the keyboard goes back to the composer.
    if (keyboard) state->focusComposer();
}

void QueuedResumeRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = palette().color(QPalette::Highlight);
    const QRectF area = QRectF(rect()).adjusted(6, 4, -6, -4);
    // The "play.fill" glyph at 11 points, then the label.
    FileGlyphs::paintSymbol(painter, "play.fill", QPointF(area.left() + 5.5, area.center().y()), 11, FileIcon::Weight::Regular, tint);
    painter.setFont(systemFont(12, QFont::Medium));
    painter.setPen(tint);
    painter.drawText(area.adjusted(11 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) paintCardFocusRing(painter, area.adjusted(-2, -2, 2, 2), 6, palette().color(QPalette::Window).lightnessF() < 0.5);
}

bool QueuedResumeRowView::event(QEvent *event)
{
    // Offered to the shared key handling of the cards first; what that does not take goes on to
    // the ordinary button.
    if (cardButtonKey(*this, event)) return true;
    return QAbstractButton::event(event);
}

// --- Ghost --------------------------------------------------------------------

QueuedDragGhost::QueuedDragGhost(std::shared_ptr<AssistantState> state, bool dark, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_dark(dark)
{
    setObjectName(QStringLiteral("queuedDragGhost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Shown only while it draws a chip: hidden, it takes no part in the
    // frames of what moves beneath it (a turning glyph, a caret).
    setVisible(false);
    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) {
        using Field = AssistantState::Field;
        // The queue itself matters as well: if the dragged message leaves it, chipRect() returns
        // nothing and the ghost hides.
        if (field != Field::QueuedDrag && field != Field::QueuedDragFrame && field != Field::Queued) return;
        setVisible(chipRect().has_value());
        update();
    });
}

QueuedDragGhost::~QueuedDragGhost() = default;

void QueuedDragGhost::setDark(bool dark)
{
    if (storeIfChanged(m_dark, dark)) update();
}

void QueuedDragGhost::setBodySize(double bodySize)
{
    if (storeIfChanged(m_bodySize, bodySize)) update();
}

// There is a chip only while a drag is on, its frame has a real width and the dragged message is
// still queued. The frame is in window coordinates: with this view at (0, 50) in the window, a
// frame at (405, 340) becomes (405, 290).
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
    // chipRect() has just found this id in the queue, so the search cannot come back empty. Keep
    // the two conditions in step, as the result is used without another check.
    const auto message = std::find_if(queued.begin(), queued.end(), [&](const PendingMessage &m) { return m.id == m_state->queuedDrag()->id; });
    QueuedBubbleContent content;
    content.text = QString::fromStdString(message->text);
    content.images = message->images;
    content.textOpacity = 0.7;
    content.bubbleWidth = chip->width();
    content.bodySize = m_bodySize;
    content.dark = m_dark;
    const QColor ink = palette().color(QPalette::WindowText);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.95);
    // The shadow under the chip: black at 0.35, 8 points soft, 3 down.
    for (int step = 8; step >= 1; --step) {
        QColor shade(0, 0, 0);
        // The weights 9 - step run from 1 for the widest ring to 8 for the narrowest and add up to
        // 36. Since 36 / 4.5 = 8, the eight alphas add up to 0.35, and the shadow is darkest close
        // to the chip.
        shade.setAlphaF(float(0.35 / 8 * (9 - step) / 4.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(chip->translated(0, 3).adjusted(-step / 2.0, -step / 2.0, step / 2.0, step / 2.0), 12 + step / 2.0,
                                12 + step / 2.0);
    }
    // The background goes down before the faint tint of ink; the tint alone would let the shadow
    // and the rows beneath show through. The pen switched off in the loop stays off for both
    // fills.
    painter.setBrush(EditorPalette::background(m_dark));
    painter.drawRoundedRect(*chip, 12, 12);
    painter.setBrush(withAlpha(ink, 0.1));
    painter.drawRoundedRect(*chip, 12, 12);
    content.paint(painter, *chip, ink);
}

} // namespace tamb
