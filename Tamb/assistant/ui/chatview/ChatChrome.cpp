/*
 * Draws the shared look of the chat's small controls, builds coloured code strings and tells when
 * a window's resize begins and settles. The hover fill and the focus mark both take their shape
 * from one function, so they line up when given the same insets. The hover fade keeps no timer:
 * its value is worked out from the time passed in. Pill chrome and the resize reporter both work
 * as event filters that let events go on to the widget they watch.
 */
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/cards/CardChrome.h"

#include "assistant/ui/transcript/view/StepMotion.h"

#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "look/palette/EditorPalette.h"
#include "foundation/Dispatch.h"
#include "look/glass/TambGlass.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/SyntaxTheme.h"
#include "syntax/SpanCollection.h"
#include "syntax/TreeSitterHighlighter.h"

#include <QEvent>
#include <QRegion>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>

namespace tamb {

QColor assistantControlTint(bool dark)
{
    // The label's own alpha is scaled, not replaced: a label at alpha 0.5 comes out at 0.41.
    QColor label = EditorPalette::resolvedLabelColor(dark);
    label.setAlphaF(label.alphaF() * 0.82f);
    return label;
}

QColor codeTint(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.07f) : QColor::fromRgbF(0, 0, 0, 0.035f); }

QColor assistantUserBubbleTint(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.045f); }

// `vertical` comes off the top and the bottom alike. A 100 by 28 rect with vertical 4, leading 6
// and trailing 10 gives an 84 by 20 capsule of radius 10. Insets that use up the rect give an
// empty path, which paints nothing.
QPainterPath hoverFillShape(const QRectF &rect, double vertical, double leading, double trailing)
{
    const QRectF shape(rect.left() + leading, rect.top() + vertical, rect.width() - leading - trailing, rect.height() - 2 * vertical);
    QPainterPath path;
    if (shape.width() <= 0 || shape.height() <= 0) return path;
    const double radius = std::min(shape.width(), shape.height()) / 2;
    path.addRoundedRect(shape, radius, radius);
    return path;
}

void paintHeaderHoverBackground(QPainter &painter, const QRectF &rect, double vertical, double leading, double trailing, double presence,
                                bool dark)
{
    if (presence <= 0) return;
    QColor fill = EditorPalette::resolvedLabelColor(dark);
    fill.setAlphaF(float(0.08 * std::min(presence, 1.0)));
    painter.fillPath(hoverFillShape(rect, vertical, leading, trailing), fill);
}

void paintHeaderFocusMark(QPainter &painter, const QRectF &rect, double vertical, double leading, double trailing, bool dark)
{
    // The bounds of the capsule are its inset rect, so the ring's radius comes out equal to the
    // fill's; an empty path gives empty bounds and no ring.
    const QRectF shape = hoverFillShape(rect, vertical, leading, trailing).boundingRect();
    if (shape.isEmpty()) return;
    paintCardFocusRing(painter, shape, std::min(shape.width(), shape.height()) / 2, dark);
}

// Returns whether a new fade began. Repeating the current target changes nothing, so a fade under
// way isn't restarted.
bool HeaderHoverFade::setHovering(bool hovering, double now)
{
    const double to = hovering ? 1 : 0;
    if (to == m_to) return false;
    // Must be read before the target and start time are overwritten, as `presence` computes from
    // both. Leaving at presence 0.5 then fades from 0.5 to 0 without a jump, over the full
    // duration.
    m_from = presence(now);
    m_to = to;
    m_since = now;
    return true;
}

double HeaderHoverFade::presence(double now) const
{
    // A time before the start counts as 0, and from the full duration on the target is returned
    // exactly.
    const double t = (now - m_since) / seconds;
    if (t >= 1) return m_to;
    return m_from + (m_to - m_from) * easeInOut(std::max(t, 0.0));
}

bool HeaderHoverFade::moving(double now) const { return now - m_since < seconds; }

// Gives each UTF-16 unit a colour, then joins equal neighbours into runs. For "let x" with a red
// span at 0 of length 3, the runs are "let" in red and " x" in the plain colour. Where spans
// overlap, the later one wins.
AttrString spanColouredCode(const QString &text, const QColor &plain, const std::vector<SnippetColourSpan> &spans, double size)
{
    TextAttributes attributes;
    const QFont font = monospacedSystemFont(size);
    attributes.font = font;
    attributes.foreground = plain;
    if (spans.empty() || text.isEmpty()) {
        AttrString out(text, attributes);
        applyGridFallbackFonts(out, font);
        return out;
    }
    std::vector<QRgb> colours(size_t(text.size()), plain.rgba());
    for (const SnippetColourSpan &span : spans) {
        // A span reaching past the text is dropped whole, not clipped. Comparing the length with
        // what remains avoids adding location and length, which could overflow.
        if (span.location < 0 || span.length <= 0 || span.length > text.size() - span.location) continue;
        std::fill(colours.begin() + span.location, colours.begin() + span.location + span.length, span.colour);
    }
    AttrString out;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start + 1;
        while (end < text.size() && colours[size_t(end)] == colours[size_t(start)]) ++end;
        TextAttributes run = attributes;
        run.foreground = QColor::fromRgba(colours[size_t(start)]);
        out.append(text.mid(start, end - start), run);
        start = end;
    }
    applyGridFallbackFonts(out, font);
    return out;
}

AttrString highlightedCodeString(const QString &text, const std::optional<std::filesystem::path> &url, const SyntaxTheme &theme, double size)
{
    const QColor plain = QColor::fromRgb(QRgb(theme.plain & 0xFFFFFF));
    std::vector<SnippetColourSpan> spans;
    // Without a path, or above the ceiling, no spans are made and the text comes out in the plain
    // colour.
    if (url && text.size() <= highlightedCodeCeiling) {
        // QString holds UTF-16, so the highlighter sees the same units and its ranges index `text`
        // without conversion.
        const std::u16string units(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
        for (const syntax::ResolvedSpan &span : syntax::TreeSitterHighlighter::highlightSnippet(units, *url, theme)) {
            const QRgb colour =
                QColor::fromRgbF(float(span.color.red), float(span.color.green), float(span.color.blue), float(span.color.alpha)).rgba();
            spans.push_back({qsizetype(span.range.location), qsizetype(span.range.length), colour});
        }
    }
    return spanColouredCode(text, plain, spans, size);
}

AssistantPillChrome::AssistantPillChrome(QWidget *pill, const QColor &tint, bool squareLeft)
    : QObject(pill)
    , m_pill(pill)
    , m_mask(new AppearanceMask(pill, GlassShape::capsule()))
    , m_glass(new TambGlass(pill, Glass::tinted(tint), GlassShape::capsule(), "assistantPill", false))
    , m_squareLeft(squareLeft)
{
    pill->setFixedHeight(int(assistantPillHeight));
    pill->installEventFilter(this);
}

// With a square left side only the right end is round. For a 60 by 20 rect the top edge runs to x
// = 50, the arc turns clockwise from there down to (50, 20), and the bottom edge returns to x = 0.
QPainterPath AssistantPillChrome::hitShape(const QRectF &rect, bool squareLeft)
{
    QPainterPath shape;
    const double radius = rect.height() / 2;
    if (!squareLeft) {
        shape.addRoundedRect(rect, radius, radius);
        return shape;
    }
    shape.moveTo(rect.topLeft());
    shape.lineTo(rect.right() - radius, rect.top());
    shape.arcTo(QRectF(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius), 90, -180);
    shape.lineTo(rect.bottomLeft());
    shape.closeSubpath();
    return shape;
}

bool AssistantPillChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_pill) return false;
    switch (event->type()) {
    case QEvent::Paint: {
        // The underlay of a change of look, the glass over it, and the
        // pill's own painting over both.
        QPainter painter(m_pill);
        // This painter ends with the case's scope, before the pill's own paint handler opens
        // another; a widget takes only one painter at a time.
        m_mask->paint(painter);
        m_glass->paint(painter);
        return false;
    }
    case QEvent::Resize: {
        // Clicks outside the shape go to what lies beneath; the mask keeps
        // a pixel more than the shape so the glass's soft rim still shows.
        QPainterPathStroker rim;
        // The stroke is centred on the outline, so a width of 2 adds one pixel outside it.
        rim.setWidth(2);
        const QPainterPath shape = hitShape(QRectF(m_pill->rect()), m_squareLeft);
        m_pill->setMask(QRegion(shape.united(rim.createStroke(shape)).toFillPolygon().toPolygon()));
        return false;
    }
    default: return false;
    }
}

LiveResizeReporter::LiveResizeReporter(QWidget *anchor, std::function<void(bool)> onChange, Clock &clock)
    : QObject(anchor)
    , m_anchor(anchor)
    , m_onChange(std::move(onChange))
    , m_clock(clock)
{
    // The anchor says when it moves to another window.
    anchor->installEventFilter(this);
    watchWindow();
}

LiveResizeReporter::~LiveResizeReporter()
{
    if (m_settle) m_settle->cancel();
}

// When the anchor is itself the window, its filter from the constructor is left alone: removing it
// would also end the watch for the anchor's moves.
void LiveResizeReporter::watchWindow()
{
    QWidget *window = m_anchor ? m_anchor->window() : nullptr;
    if (window == m_window) return;
    if (m_window && m_window != m_anchor) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_anchor) m_window->installEventFilter(this);
}

bool LiveResizeReporter::eventFilter(QObject *watched, QEvent *event)
{
    // The anchor's window is looked for again whenever the anchor moves,
    // shows or resizes: a pane carried to another window carries it along.
    const QEvent::Type type = event->type();
    if (watched == m_anchor && (type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::Resize)) watchWindow();
    // Checked after the lookup above, so an anchor that is its own window is handled by the same
    // event. Resizes of a hidden window don't count.
    if (watched == m_window && type == QEvent::Resize && m_window->isVisible()) resized();
    return false;
}

// Every resize restarts the settle timer, but only the first reports true. Three quick resizes
// give one true at the first and one false once `settle` has passed after the third.
void LiveResizeReporter::resized()
{
    if (m_settle) m_settle->cancel();
    QPointer<LiveResizeReporter> self(this);
    m_settle = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(settle), mainQueue(), [self] {
        if (!self || !self->m_resizing) return;
        self->m_resizing = false;
        if (self->m_onChange) self->m_onChange(false);
    });
    if (m_resizing) return;
    // Set before the callback, so a resize the callback itself causes only restarts the timer and
    // doesn't report true again.
    m_resizing = true;
    if (m_onChange) m_onChange(true);
}

} // namespace tamb
