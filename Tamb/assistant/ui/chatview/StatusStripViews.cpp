/*
 * Builds the pieces that float above a chat's pane for a turn's status: a lifted copy of the
 * status strip, and a lone glyph on a soft round wash. Neither sets its own width; each works out
 * a natural width and first hands it to `onWidth` from a zero timer, once control is back in the
 * event loop. The lifted strip reports again when its content's line changes width, the sticky one
 * just once. The wash is rendered into an image when its colour, size or pixel ratio changes, and
 * painting only copies that image.
 */
#include "assistant/ui/chatview/StatusStripViews.h"

#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/chatview/TurnStatusStrip.h"
#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// Both strip views sit 20 in from the column's edge, drawn 4 back.
constexpr double stripLeading = 20;
constexpr double stripShift = 4;
// The line starts `topPadding` down; content and glyph are centred in it, and the sticky view
// takes taps over the same band.
constexpr double stripLine = 28;

} // namespace

// --- Lifted strip ---------------------------------------------------------------------------------

LiftedStatusStripView::LiftedStatusStripView(std::shared_ptr<ChatMessage> message, std::shared_ptr<AssistantState> state, double height,
                                             double topPadding, std::optional<double> fadeAt, double bodySize, std::function<void()> onTap,
                                             std::function<void(double)> onWidth, QWidget *parent)
    : QWidget(parent)
    , m_height(height)
    , m_topPadding(topPadding)
    , m_fadeAt(fadeAt)
    , m_onWidth(std::move(onWidth))
{
    // `true` marks the lifted copy: it shows its glyph and stats even while the state counts them
    // as lifted, which is what hides them in the row.
    m_content = new TurnStatusContent(std::move(state), std::move(message), true, bodySize, std::move(onTap), this);
    // No layout manages the content here, so its layout requests must be caught to place it again.
    m_content->installEventFilter(this);
    if (m_fadeAt) {
        // Solid up to the ramp, fading to nothing at `fadeAt`, hidden beyond.
        auto *effect = new QGraphicsOpacityEffect(this);
        // The 0.01 floor keeps the gradient's length, and the divisor below, above zero when
        // `fadeAt` is 0 or less.
        QLinearGradient ramp(0, 0, std::max(*m_fadeAt, 0.01), 0);
        // With `fadeAt` 140 this is 1 - 14/140 = 0.9: solid to 126, gone at 140. With `fadeAt` 10
        // the ramp shrinks to 10 and starts at the left edge.
        const double rampStart = std::clamp(1 - std::clamp(*m_fadeAt, 0.0, fadeRamp) / std::max(*m_fadeAt, 0.01), 0.0, 1.0);
        // Logical coordinates measure the ramp in points from the strip's left edge, so it stays
        // put when the strip is resized.
        ramp.setCoordinateMode(QGradient::LogicalMode);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(rampStart, Qt::black);
        ramp.setColorAt(1, Qt::transparent);
        ramp.setSpread(QGradient::PadSpread);
        effect->setOpacityMask(QBrush(ramp));
        setGraphicsEffect(effect);
    }
    layoutContent();
    // The width goes out once the strip is shown, not while it is being placed.
    QTimer::singleShot(0, this, [this] { reportWidth(); });
}

// The width wished for, whatever the strip has now: the content's hint is measured uncut, so a
// strip that is too narrow still asks for its full line.
double LiftedStatusStripView::naturalWidth() const { return stripLeading + m_content->sizeHint().width(); }

void LiftedStatusStripView::layoutContent()
{
    // A 20-point content with `topPadding` 4 lands at 4 + (28 - 20) / 2 = 8. In a strip 300 wide
    // with a fade, the room is 300 - 15 - 14 = 271.
    const QSize natural = m_content->sizeHint();
    const double contentHeight = std::min(double(natural.height()), stripLine);
    // As wide as its line, or the strip's room when that is less (before
    // the fade where the pills begin): the line then ends in an ellipsis.
    const int room = width() > 0 ? std::max(0, width() - int(statusGlyphLeading) - (m_fadeAt ? int(fadeRamp) : 0)) : natural.width();
    // The glyph at its row's edge, a point left of its place (the content's own left).
    m_content->setGeometry(int(statusGlyphLeading), int(std::round(m_topPadding + (stripLine - contentHeight) / 2)),
                           std::min(natural.width(), room), int(contentHeight));
}

void LiftedStatusStripView::reportWidth()
{
    const double width = naturalWidth();
    // `m_reported` starts at -1, which no natural width equals, so the first report goes out;
    // later ones only when the width differs.
    if (storeIfChanged(m_reported, width)) if (m_onWidth) m_onWidth(width);
}

bool LiftedStatusStripView::eventFilter(QObject *watched, QEvent *event)
{
    // Sent after the stats' text changed its size hint. The event still goes on to the content,
    // whose own layout needs it.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        layoutContent();
        reportWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void LiftedStatusStripView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// --- Wash -----------------------------------------------------------------------------------------

StatusWashView::StatusWashView(QColor canvas, QWidget *parent)
    : QWidget(parent)
    , m_canvas(canvas)
{
    // Presses on the wash fall through to the view it lies in, whose tap band covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void StatusWashView::setCanvasColour(QColor canvas)
{
    if (storeIfChanged(m_canvas, canvas)) redrawWash();
}

void StatusWashView::redrawWash()
{
    // Before there is a native window the ratio is taken as 2; `showEvent` draws again if the real
    // one differs.
    const double scale = window() && window()->windowHandle() ? devicePixelRatioF() : 2.0;
    if (width() <= 1 || height() <= 1) return;
    // Show, resize and screen changes all end up here, so an unchanged wash must cost nothing.
    if (m_drawn && m_drawn->colour == m_canvas && m_drawn->size == size() && m_drawn->scale == scale) return;
    const QSize pixels(int(std::lround(scale * width())), int(std::lround(scale * height())));
    if (pixels.isEmpty()) return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is given its pixel ratio and moved away.
        // Until then the image's coordinates are plain pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(pixels.width() / 2.0, pixels.height() / 2.0);
        // The radius is half the shorter side, so the fade reaches zero at the nearest edges and
        // the corners stay clear.
        QRadialGradient gradient(centre, std::min(pixels.width(), pixels.height()) / 2.0);
        QColor colour = m_canvas.toRgb();
        colour.setAlphaF(0.92f);
        gradient.setColorAt(0, colour);
        colour.setAlphaF(0.75f);
        gradient.setColorAt(0.5, colour);
        colour.setAlphaF(0);
        gradient.setColorAt(1, colour);
        // Nothing beyond the outer radius.
        gradient.setSpread(QGradient::PadSpread);
        painter.fillRect(image.rect(), gradient);
    }
    image.setDevicePixelRatio(scale);
    m_image = std::move(image);
    m_drawn = Drawn{m_canvas, size(), scale};
    ++m_drawCount;
    update();
}

void StatusWashView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(rect(), m_image);
}

void StatusWashView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    redrawWash();
}

void StatusWashView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The status layer above drives the wash's opacity.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (auto *layer = dynamic_cast<StatusGlyphLayerView *>(up)) {
            // Looked up at each show, as the parents may have changed since; the nearest layer
            // wins, and without one the opacity is left alone.
            layer->setWash(this);
            break;
        }
    redrawWash();
}

void StatusWashView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Another screen may have another pixel ratio.
    if (event->type() == QEvent::ScreenChangeInternal) redrawWash();
}

// --- Sticky glyph ---------------------------------------------------------------------------------

StickyStatusView::StickyStatusView(double height, double topPadding, bool dark, double bodySize, std::function<void()> onTap,
                                   std::function<void(double)> onWidth, QWidget *parent)
    : QWidget(parent)
    , m_topPadding(topPadding)
    , m_onTap(std::move(onTap))
    , m_onWidth(std::move(onWidth))
{
    m_side = bodySize + 8;
    // How far the wash reaches past the glyph on each side. A body size of 14 gives side 22 and
    // extent 22 * 0.5 * 0.4 = 4.4; with `topPadding` 4 the glyph's top is 4 + 14 - 11 = 7.
    const double extent = m_side * 0.5 * (washScale - 1);
    const double left = stripLeading - stripShift;
    const double glyphTop = topPadding + stripLine / 2 - m_side / 2;
    // Made before the glyph, since later siblings are stacked on top.
    m_wash = new StatusWashView(EditorPalette::background(dark), this);
    m_wash->setGeometry(QRectF(left - extent, glyphTop - extent, m_side + 2 * extent, m_side + 2 * extent).toRect());
    m_glyph = new CommandGlyphView(m_side - 4, true, this);
    m_glyph->setGeometry(QRectF(left, glyphTop, m_side, m_side).toRect());
    setToolTip(QStringLiteral("Scroll to bottom"));
    setFixedHeight(int(std::ceil(height)));
}

double StickyStatusView::naturalWidth() const
{
    // For side 22 this gives 20 + 22 + 4.4 + 3 = 49.4, while the wash ends at 16 + 22 + 4.4 =
    // 42.4, so it is not clipped at the right.
    const double extent = m_side * 0.5 * (washScale - 1);
    return stripLeading + m_side + extent + 3;
}

void StickyStatusView::mousePressEvent(QMouseEvent *event)
{
    // The 28-point line around the glyph takes the tap.
    const double lineTop = m_topPadding;
    if (event->button() == Qt::LeftButton && event->position().y() >= lineTop - 0.5 && event->position().y() <= lineTop + stripLine + 0.5) {
        if (m_onTap) m_onTap();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StickyStatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The side is fixed at construction, so the width can't change and one report is enough,
    // however often the view is shown.
    if (m_reported) return;
    m_reported = true;
    if (m_onWidth) QTimer::singleShot(0, this, [this] { m_onWidth(naturalWidth()); });
}

} // namespace tamb
