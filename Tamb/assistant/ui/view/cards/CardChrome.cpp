/*
 * Draws the common look of the cards and supplies the widgets placed on them: small icon buttons,
 * a prominent button, a backing for plain controls, a click shield and the frame around a card's
 * content. The colour helpers come first, and the painting code below mixes its tones through
 * them, so surface, ink and focus ring agree. CardFrame places its content by hand from margins
 * that depend on its chrome, and measures height from width with the same margins. It also owns an
 * InactiveClickShield that lies above the content and takes clicks while the window is inactive.
 * Whether the window is active is asked afresh through cardWindowIsKey at each use, so activation
 * events only have to trigger a repaint or a new look at the shield.
 */
#include "assistant/ui/view/cards/CardChrome.h"
#include "foundation/view/CursorClaim.h"

#include <QtCore/QEvent>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <utility>

#include "editor/palette/EditorPalette.h"

namespace tamb {

double cardTextSize(double bodySize) { return bodySize + 2; }

// The opacity replaces whatever alpha the label colour had; it does not multiply it.
QColor cardPrimary(bool dark, double opacity)
{
    QColor color = EditorPalette::resolvedLabelColor(dark);
    color.setAlphaF(float(opacity));
    return color;
}

QColor cardSurfaceColor(bool dark)
{
    // The tint lies over the canvas at its opacity.
    const QColor canvas = EditorPalette::background(dark);
    // Dark cards are lifted by 5 % of the label colour, light ones by 50 % white. The blend is
    // worked out into one colour here, so callers fill a shape with it in a single pass.
    const QColor tint = dark ? cardPrimary(true, 1.0) : QColor(Qt::white);
    const double alpha = dark ? 0.05 : 0.5;
    return EditorPalette::mix(tint, canvas, alpha);
}

QColor cardGlyphTint(bool dark)
{
    QColor mixed = EditorPalette::mixPerceptually(EditorPalette::accentColor(dark), EditorPalette::resolvedLabelColor(dark), 0.12);
    // Set after the mix, so the result has an alpha of 0.92 whatever alpha the two mixed colours
    // had.
    mixed.setAlphaF(0.92f);
    return mixed;
}

// A null widget counts as not key, so callers need no check of their own. The answer holds only
// for the moment of the call.
bool cardWindowIsKey(const QWidget *widget)
{
    const QWidget *top = widget ? widget->window() : nullptr;
    return top && top->isActiveWindow();
}

// Draws a symbol by name with strokes in a unit square, where 0 to 1 spans the symbol's side and y
// grows downwards. Exact names are tried first; the last branch builds the rest from an optional
// circle and a glyph chosen by prefix. A name that matches nothing draws at most the circle,
// without an error.
void paintCardSymbol(QPainter &painter, const QRectF &box, const QString &name, const QColor &color, double weight)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol stays square and centred in an oblong box: a box of 20 by 12 gives a side of 12
    // with 4 left free at each end.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // The stroke is centred on its path, so the ring is pulled in by half the pen and another half
    // unit. With a weight of 1.7 that is 1.35 on each side, and the outer edge of the stroke stays
    // 0.5 inside the box.
    const QRectF ring = r.adjusted(weight / 2 + 0.5, weight / 2 + 0.5, -weight / 2 - 0.5, -weight / 2 - 0.5);
    // These flags matter mainly to the last branch. Names with a branch of their own, such as
    // checkmark.circle.fill, never get the generic circle although they match here.
    const bool circled = name.endsWith(QLatin1String(".circle")) || name.endsWith(QLatin1String(".circle.fill")) ||
                         name == QLatin1String("circle");
    const bool filled = name.endsWith(QLatin1String(".fill"));
    if (name == QLatin1String("xmark")) {
        painter.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        painter.drawLine(at(0.75, 0.25), at(0.25, 0.75));
    } else if (name == QLatin1String("chevron.down") || name == QLatin1String("chevron.up")) {
        // For the downward chevron the ends sit at 0.38 and the tip at 0.62, below them as y grows
        // downwards. The upward one swaps the two values.
        const double a = name == QLatin1String("chevron.down") ? 0.38 : 0.62, b = 1 - a;
        painter.drawPolyline(QPolygonF{at(0.22, a), at(0.5, b), at(0.78, a)});
    } else if (name == QLatin1String("chevron.right")) {
        painter.drawPolyline(QPolygonF{at(0.38, 0.22), at(0.62, 0.5), at(0.38, 0.78)});
    } else if (name == QLatin1String("square") || name == QLatin1String("checkmark.square.fill")) {
        const QRectF square = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
        if (name == QLatin1String("square")) {
            painter.drawRoundedRect(square, s * 0.15, s * 0.15);
        } else {
            painter.setBrush(color);
            painter.drawRoundedRect(square, s * 0.15, s * 0.15);
            // The box is already filled with the symbol's colour, so the check mark needs a
            // contrasting pen to be seen on it.
            painter.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF{at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)});
        }
    } else if (name == QLatin1String("hand.raised")) {
        // An open palm: four fingers over the heel of the hand.
        QPainterPath palm;
        palm.moveTo(at(0.3, 0.5));
        palm.lineTo(at(0.3, 0.7));
        palm.cubicTo(at(0.3, 0.86), at(0.42, 0.92), at(0.52, 0.92));
        palm.cubicTo(at(0.66, 0.92), at(0.74, 0.82), at(0.76, 0.68));
        palm.lineTo(at(0.76, 0.4));
        painter.drawPath(palm);
        // Each pair is a finger's x and the height of its tip; all four end at 0.56, inside the
        // palm drawn before.
        for (const auto &[x, top] : {std::pair{0.34, 0.3}, std::pair{0.46, 0.14}, std::pair{0.58, 0.16}, std::pair{0.7, 0.26}})
            painter.drawLine(at(x, top), at(x, 0.56));
        painter.drawLine(at(0.3, 0.56), at(0.16, 0.46));
    } else if (name == QLatin1String("pencil")) {
        // A pencil lying from the lower left to the upper right.
        painter.drawPolygon(QPolygonF{at(0.18, 0.82), at(0.22, 0.64), at(0.66, 0.2), at(0.8, 0.34), at(0.36, 0.78)});
        painter.drawLine(at(0.58, 0.28), at(0.72, 0.42));
    } else if (name == QLatin1String("wand.and.stars")) {
        // A wand with three sparkles over its tip.
        painter.drawLine(at(0.16, 0.84), at(0.6, 0.4));
        painter.drawLine(at(0.56, 0.36), at(0.64, 0.44));
        const auto sparkle = [&](double x, double y, double arm) {
            painter.drawLine(at(x - arm, y), at(x + arm, y));
            painter.drawLine(at(x, y - arm), at(x, y + arm));
        };
        sparkle(0.72, 0.2, 0.1);
        sparkle(0.4, 0.2, 0.06);
        sparkle(0.8, 0.56, 0.06);
    } else if (name == QLatin1String("bolt.fill") || name == QLatin1String("bolt")) {
        // Both bolts share one outline and differ only in whether the brush is set.
        if (filled) painter.setBrush(color);
        painter.drawPolygon(QPolygonF{at(0.58, 0.08), at(0.24, 0.56), at(0.48, 0.56), at(0.4, 0.92), at(0.76, 0.42),
                                      at(0.52, 0.42)});
    } else if (name == QLatin1String("square.and.pencil")) {
        // An open square with a pencil leaning into its upper right corner.
        QPainterPath square;
        square.moveTo(at(0.5, 0.22));
        square.lineTo(at(0.22, 0.22));
        square.quadTo(at(0.14, 0.22), at(0.14, 0.3));
        square.lineTo(at(0.14, 0.78));
        square.quadTo(at(0.14, 0.86), at(0.22, 0.86));
        square.lineTo(at(0.7, 0.86));
        square.quadTo(at(0.78, 0.86), at(0.78, 0.78));
        square.lineTo(at(0.78, 0.5));
        painter.drawPath(square);
        painter.drawPolygon(QPolygonF{at(0.4, 0.6), at(0.43, 0.48), at(0.78, 0.13), at(0.87, 0.22), at(0.52, 0.57)});
    } else if (name == QLatin1String("plus.rectangle.on.rectangle")) {
        // A rectangle in front of another, a plus on the front one.
        QPainterPath back;
        back.moveTo(at(0.3, 0.18));
        back.lineTo(at(0.8, 0.18));
        back.quadTo(at(0.88, 0.18), at(0.88, 0.26));
        back.lineTo(at(0.88, 0.62));
        painter.drawPath(back);
        painter.drawRoundedRect(QRectF(at(0.12, 0.32), at(0.74, 0.84)), s * 0.08, s * 0.08);
        painter.drawLine(at(0.43, 0.46), at(0.43, 0.7));
        painter.drawLine(at(0.31, 0.58), at(0.55, 0.58));
    } else if (name == QLatin1String("list.clipboard")) {
        painter.drawRoundedRect(QRectF(at(0.22, 0.16), at(0.78, 0.9)), s * 0.08, s * 0.08);
        painter.drawRoundedRect(QRectF(at(0.38, 0.1), at(0.62, 0.22)), s * 0.04, s * 0.04);
        for (double y : {0.42, 0.58, 0.74}) {
            // A point drawn with a round-capped pen comes out as a dot as wide as the pen, which
            // makes the bullet.
            painter.drawPoint(at(0.34, y));
            painter.drawLine(at(0.44, y), at(0.66, y));
        }
    } else if (name == QLatin1String("clock.arrow.circlepath")) {
        // A clock whose rim turns back on itself as an arrow.
        const QRectF rim(at(0.14, 0.14), at(0.86, 0.86));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // rim starts at 200 degrees and runs 300 degrees clockwise, which leaves a gap of 60
        // degrees at the lower left.
        painter.drawArc(rim, 200 * 16, -300 * 16);
        // This is where the arc starts: with a radius of 0.36 around the centre, 200 degrees falls
        // at about (0.16, 0.62). Changing the rim or its start angle means moving this point too.
        const QPointF tail = at(0.16, 0.62);
        painter.drawPolyline(QPolygonF{tail + QPointF(-0.1 * s, -0.12 * s), tail, tail + QPointF(0.14 * s, -0.06 * s)});
        painter.drawPolyline(QPolygonF{at(0.5, 0.3), at(0.5, 0.52), at(0.64, 0.62)});
    } else if (name == QLatin1String("circle.inset.filled")) {
        // A ring around a filled centre, a gap between them.
        painter.drawEllipse(ring);
        // Taken off on both sides, so the filled centre is 56 % as wide as the ring.
        const double inset = ring.width() * 0.22;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        // A filled disc with its check mark cut out: what lies behind shows through.
        QPainterPath disc;
        disc.addEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPath check;
        check.moveTo(at(0.29, 0.52));
        check.lineTo(at(0.44, 0.67));
        check.lineTo(at(0.71, 0.36));
        QPainterPathStroker stroke;
        // The cut is never thinner than 13 % of the side, so the mark stays readable on large
        // symbols. At a side of 20 and a weight of 1.7 it is 2.6 wide.
        stroke.setWidth(std::max(weight, s * 0.13));
        stroke.setCapStyle(Qt::RoundCap);
        stroke.setJoinStyle(Qt::RoundJoin);
        // The check is turned into an outline and subtracted as an area, because a line painted in
        // a fixed colour would hide the background instead of showing it.
        painter.fillPath(disc.subtracted(stroke.createStroke(check)), color);
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF{at(0.5, 0.1), at(0.93, 0.88), at(0.07, 0.88)});
        painter.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        painter.drawPoint(at(0.5, 0.74));
    } else {
        if (circled) {
            if (filled) painter.setBrush(color);
            painter.drawEllipse(ring);
            // On a filled disc the glyph must switch to white, since its own colour would vanish
            // into the fill.
            if (filled) painter.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The glyphs below are open strokes; with the disc's brush still set, the closed
            // shapes and paths among them would be filled as well.
            painter.setBrush(Qt::NoBrush);
        }
        // The plain hand has its own branch above, so only longer names reach this one. They get
        // an upright bar with a dot below it, not a palm.
        if (name.startsWith(QLatin1String("hand.raised"))) {
            painter.drawLine(at(0.5, 0.28), at(0.5, 0.56));
            painter.drawPoint(at(0.5, 0.7));
        } else if (name.startsWith(QLatin1String("questionmark"))) {
            QPainterPath path;
            path.moveTo(at(0.36, 0.4));
            path.cubicTo(at(0.36, 0.22), at(0.66, 0.22), at(0.64, 0.4));
            path.cubicTo(at(0.62, 0.5), at(0.5, 0.5), at(0.5, 0.6));
            painter.drawPath(path);
            painter.drawPoint(at(0.5, 0.73));
        } else if (name.startsWith(QLatin1String("list.bullet"))) {
            for (double y : {0.35, 0.5, 0.65}) {
                painter.drawPoint(at(0.33, y));
                painter.drawLine(at(0.44, y), at(0.68, y));
            }
        } else if (name == QLatin1String("arrow.up.right.square")) {
            // This name ends in .square, so no circle has been drawn and the frame is made here.
            painter.drawRoundedRect(QRectF(at(0.16, 0.16), at(0.84, 0.84)), s * 0.14, s * 0.14);
            painter.drawLine(at(0.38, 0.62), at(0.64, 0.36));
            painter.drawPolyline(QPolygonF{at(0.44, 0.36), at(0.64, 0.36), at(0.64, 0.56)});
        } else if (name.startsWith(QLatin1String("arrow.down"))) {
            painter.drawLine(at(0.5, 0.28), at(0.5, 0.7));
            painter.drawPolyline(QPolygonF{at(0.34, 0.54), at(0.5, 0.7), at(0.66, 0.54)});
        } else if (name.startsWith(QLatin1String("person"))) {
            painter.drawEllipse(QRectF(at(0.4, 0.26), at(0.6, 0.46)));
            // Starting at three o'clock and sweeping 180 degrees gives the upper half of the
            // ellipse, which forms the shoulders.
            painter.drawArc(QRectF(at(0.3, 0.54), at(0.7, 0.86)), 0, 180 * 16);
        } else if (name.startsWith(QLatin1String("checkmark"))) {
            painter.drawPolyline(QPolygonF{at(0.3, 0.52), at(0.45, 0.66), at(0.72, 0.36)});
        } else if (name.startsWith(QLatin1String("lightbulb"))) {
            // A bulb over its screw base.
            painter.drawArc(QRectF(at(0.34, 0.22), at(0.66, 0.54)), -30 * 16, 240 * 16);
            painter.drawLine(at(0.42, 0.6), at(0.58, 0.6));
            painter.drawLine(at(0.44, 0.7), at(0.56, 0.7));
        } else if (name == QLatin1String("largecircle.fill.circle")) {
            // The name ends in .circle and not in .fill, so the ring around this dot has already
            // been drawn unfilled.
            painter.setBrush(color);
            painter.drawEllipse(QRectF(at(0.32, 0.32), at(0.68, 0.68)));
        }
    }
    // No branch returns early, so the caller always gets its pen, brush and render hints back.
    painter.restore();
}

// Renders the symbol once into a pixmap at the given pixel ratio. Size 16 at ratio 2 gives 32 by
// 32 pixels, yet the painter still works in 0 to 16 and the pen is 1.6 wide. The icon does not
// follow later changes of colour or ratio: the caller has to make a new one.
QIcon cardSymbolIcon(const QString &name, const QColor &color, int size, double devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, so it must be cleared before anything is drawn over
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCardSymbol(painter, QRectF(0, 0, size, size), name, color, std::max(1.2, size / 10.0));
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

// --- Keyboard ----------------------------------------------------------------

void paintCardFocusRing(QPainter &painter, const QRectF &rect, double radius, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(EditorPalette::accentColor(dark), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on a path 1 inside the rectangle, so the ring's outer edge
    // meets the rectangle's edge and nothing is clipped. The corner radius shrinks by the same 1,
    // from 6 to 5 for instance, and is held at zero for very small radii.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    painter.restore();
}

// Lets Return and Enter press a focused button, and returns true when the event has been dealt
// with. Qt first sends a ShortcutOverride; accepting it makes the key arrive as an ordinary
// KeyPress, and only that second event clicks.
bool cardButtonKey(QAbstractButton &button, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries the keypad modifier, so that one is ignored. With Shift, Control
    // or another modifier held, the key is left to others.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // The key is the focused control's, not the shortcut of the card around it.
    event->accept();
    // A disabled button still swallows the key, so the press does not fall through to the card's
    // shortcut. The click may run code that removes the button, so nothing here touches it
    // afterwards.
    if (event->type() == QEvent::KeyPress && button.isEnabled()) button.click();
    return true;
}

// --- Icon button -----------------------------------------------------------

CardIconButton::CardIconButton(QString symbol, const QString &help, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
{
    setObjectName(QStringLiteral("cardIconButton.") + m_symbol);
    setToolTip(help);
    setAccessibleName(help);
    // Tab reaches it; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(20, 20);
    setAttribute(Qt::WA_Hover);
    // Without an action nothing is connected, and the button can still be used through its clicked
    // signal.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void CardIconButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // The object name carries the symbol, so a lookup by name must use the current symbol, not the
    // one given at construction.
    setObjectName(QStringLiteral("cardIconButton.") + m_symbol);
    update();
}

// The dark flag counts only while the button is on a band. Off it, painting judges light or dark
// from the palette.
void CardIconButton::setOnBand(bool onBand, bool dark)
{
    m_onBand = onBand;
    m_dark = dark;
    update();
}

void CardIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 20, 20);
    // Off a band, a window colour with a lightness below one half is taken as dark.
    const bool dark = m_onBand ? m_dark : palette().color(QPalette::Window).lightnessF() < 0.5;
    painter.setPen(Qt::NoPen);
    if (m_onBand) {
        // On a band the button brings its own patch of card surface, so what runs beneath does not
        // show around the symbol. The hover tint is then laid over it.
        painter.setBrush(cardSurfaceColor(m_dark));
        painter.drawRoundedRect(box, 6, 6);
    }
    painter.setBrush(cardPrimary(dark, m_hovering ? 0.14 : 0.0));
    painter.drawRoundedRect(box, 6, 6);
    QColor ink = EditorPalette::secondaryLabelColor(dark);
    // A symbol of 12 in a button of 20 leaves 4 on each side.
    paintCardSymbol(painter, QRectF(4, 4, 12, 12), m_symbol, ink, 1.7);
    if (hasFocus()) paintCardFocusRing(painter, box, 6, dark);
}

bool CardIconButton::event(QEvent *event)
{
    // The key has to be looked at before the base class sees it, because ShortcutOverride comes
    // through here and not through the key handlers.
    if (cardButtonKey(*this, event)) return true;
    return QAbstractButton::event(event);
}

bool CardIconButton::hitButton(const QPoint &position) const
{
    // The rounded square is the button: its cut corners are not.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 20, 20), 6, 6);
    // The test uses the pixel's centre. The corner pixel (0, 0) becomes (0.5, 0.5), about 7.8 from
    // the corner arc's centre at (6, 6), and so lies outside the radius of 6.
    return shape.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void CardIconButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CardIconButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- Fold and dismiss ------------------------------------------------------

CardChromeButtons::CardChromeButtons(const QString &fold, const QString &foldHelp, std::function<void()> onFold,
                                     const QString &dismissHelp, std::function<void()> onDismiss, bool onBand, double margin,
                                     bool dark, QWidget *parent)
    : QWidget(parent)
    , m_fold(new CardIconButton(fold, foldHelp, std::move(onFold), this))
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(2);
    // A margin of 9 sits flush; more moves the pair inward, less outward
    // (the owner's row takes the outward part off its own margin).
    m_trailingShift = int(std::lround(margin - 9));
    // A margin of 12 gives a shift of 3 and 3 of space at the right. A margin of 7 gives a shift
    // of -2, which a layout margin cannot express here, so it becomes 0 and the owner must apply
    // the remainder.
    row->setContentsMargins(0, 0, std::max(m_trailingShift, 0), 0);
    row->addWidget(m_fold);
    m_fold->setOnBand(onBand, dark);
    // Without a dismiss action there is only the fold button; no disabled cross is shown in its
    // place.
    if (onDismiss) {
        m_dismiss = new CardIconButton(QStringLiteral("xmark"), dismissHelp, std::move(onDismiss), this);
        m_dismiss->setOnBand(onBand, dark);
        row->addWidget(m_dismiss);
    }
}

// --- Prominent button ------------------------------------------------------

CardProminentButton::CardProminentButton(const QString &title, bool dark, QWidget *parent)
    : QPushButton(title, parent)
    , m_dark(dark)
{
    setAutoDefault(false);
    setDefault(true);
}

// Pressing darkens the accent with 18 % black. The disabled state comes last and scales the alpha
// already there, so an opaque accent ends at 0.45.
QColor CardProminentButton::fillColor() const
{
    QColor fill = EditorPalette::accentColor(m_dark);
    if (isDown()) fill = EditorPalette::mix(QColor(Qt::black), fill, 0.18);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
    return fill;
}

void CardProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill keeps the style's button margins, so the button lines up with
    // the plain ones beside it.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
    if (hasFocus()) {
        QColor ring = EditorPalette::accentColor(m_dark);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring's path runs half a unit outside the fill's edge, so its corners take a slightly
        // larger radius to stay parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius + 1, cornerRadius + 1);
    }
    QColor ink(Qt::white);
    if (!isEnabled()) ink.setAlphaF(0.6);
    painter.setPen(ink);
    painter.setFont(font());
    // An ampersand in the title marks the mnemonic and is not drawn as a character.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// --- Surface backing -------------------------------------------------------

CardSurfaceBacking::CardSurfaceBacking(QWidget *control, bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    setObjectName(QStringLiteral("cardSurfaceBacking"));
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The layout makes the control a child of the backing, which from then on owns it. With no
    // margins the two have the same size.
    box->addWidget(control);
    // Copied once, so that the outer layout stretches the backing as it would the bare control. A
    // policy changed later on the control is not followed.
    setSizePolicy(control->sizePolicy());
}

void CardSurfaceBacking::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardSurfaceColor(m_dark));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// --- Click shield ----------------------------------------------------------

InactiveClickShield::InactiveClickShield(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inactiveClickShield"));
    // The shield paints nothing itself, so the card below must stay visible through it.
    setAttribute(Qt::WA_NoSystemBackground);
    // The parent is used at once and in every later update, so it must not be null. Its events
    // tell the shield when to adjust.
    parent->installEventFilter(this);
    follow();
}

// Brings mouse transparency, size and stacking up to date together. It can be called at any time
// and as often as needed, since it derives everything from the current state.
void InactiveClickShield::follow()
{
    // Transparent to the mouse while the window is key: every click then
    // reaches the card under the shield.
    setAttribute(Qt::WA_TransparentForMouseEvents, cardWindowIsKey(this));
    setGeometry(parentWidget()->rect());
    // A child added later is stacked on top and would receive clicks the shield should take, which
    // is why ChildAdded leads here too.
    raise();
}

// Only watches: the event is passed on to the parent in every case.
bool InactiveClickShield::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Show:
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InactiveClickShield::forward(QMouseEvent *event)
{
    QWidget *target = m_forwardTarget;
    if (!target) return;
    // The position is recalculated for the target, since the original is relative to the shield;
    // the global position stays the same.
    QMouseEvent copy(event->type(), target->mapFromGlobal(event->globalPosition()), event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    // Delivery is synchronous, so a copy on the stack lives long enough.
    QApplication::sendEvent(target, &copy);
}

// With an inactive window the press is used up: it only activates the window, and the matching
// release finds no target. With an active window, press and release both go to the widget below.
void InactiveClickShield::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (cardWindowIsKey(this)) {
        // The window became key without telling the shield: the press goes
        // on to what lies under it, and the shield steps aside.
        follow();
        // childAt skips widgets that are transparent to the mouse, so this must be set before the
        // search or the shield would find itself.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_forwardTarget = window()->childAt(window()->mapFromGlobal(event->globalPosition().toPoint()));
        // Sending the press to the shield itself would call this handler again without end.
        if (m_forwardTarget == this) m_forwardTarget = nullptr;
        forward(event);
        return;
    }
    m_forwardTarget = nullptr;
    ++m_taken;
    if (QWidget *top = window()) top->activateWindow();
}

// Qt keeps sending the mouse to the widget that took the press, so the release arrives here even
// after the shield has become transparent. It goes to the remembered target, not to whatever lies
// under the pointer now, so that widget sees a complete click.
void InactiveClickShield::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    forward(event);
    m_forwardTarget = nullptr;
    follow();
}

// Qt sends a double click in place of the second press, and the previous release has cleared the
// target. It is therefore looked up again, and the release that follows will use it.
void InactiveClickShield::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (cardWindowIsKey(this)) {
        m_forwardTarget = window()->childAt(window()->mapFromGlobal(event->globalPosition().toPoint()));
        if (m_forwardTarget == this) m_forwardTarget = nullptr;
        forward(event);
    }
}

bool InactiveClickShield::event(QEvent *event)
{
    // A window's activation reaches its child widgets as these two events.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const bool handled = QWidget::event(event);
        follow();
        return handled;
    }
    return QWidget::event(event);
}

// --- Chrome and frame ------------------------------------------------------

void paintCardChrome(QPainter &painter, const QRectF &rect, double radius, bool stroked, bool dark, bool key)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An inactive window's card is flat: it has neither shadow nor outline, only its surface.
    if (key) {
        // A soft shadow, radius 6, 2 down, 12 % black at its core.
        painter.setPen(Qt::NoPen);
        // The blur is imitated by six stacked rectangles of faint black, 0.024 each, which add up
        // towards the middle. The largest reaches 4 beyond the card and the smallest lies 1 inside
        // it, all moved 2 down; the corner radius grows and shrinks with them.
        const int steps = 6;
        for (int i = steps; i >= 1; --i) {
            const double spread = i;
            QColor shade(0, 0, 0);
            shade.setAlphaF(float(0.12 / steps * 1.2));
            painter.setBrush(shade);
            painter.drawRoundedRect(rect.translated(0, 2).adjusted(-spread + 2, -spread + 2, spread - 2, spread - 2),
                                    radius + spread - 2, radius + spread - 2);
        }
    }
    painter.setPen(Qt::NoPen);
    // Painted after the shadow, so the darkest part lies under the card and only the rim shows
    // around it.
    painter.setBrush(cardSurfaceColor(dark));
    painter.drawRoundedRect(rect, radius, radius);
    if (stroked && key) {
        // A pen of 1 on a path half a unit inside keeps the outline within the card and sharp on
        // whole pixels.
        painter.setPen(QPen(cardPrimary(dark, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    painter.restore();
}

// The height-for-width policy is what makes a surrounding layout ask heightForWidth at all. The
// shield is created last but must exist before setContent, which raises it without a check.
CardFrame::CardFrame(bool narrow, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_shield(nullptr)
    , m_narrow(narrow)
    , m_dark(dark)
{
    // The arrow over the whole card; presses on its empty parts stop here.
    CursorClaim{Qt::ArrowCursor, true, {}}.apply(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_shield = new InactiveClickShield(this);
}

// The space between the frame's edge and the content. With inner padding 8 and leading outset 3, a
// wide card gets 16 left, 14 top, 19 right and 10 bottom; with the chrome hidden it gets 11, 6, 11
// and 2. Placement and measuring both rely on it, so they cannot drift apart.
QMargins CardFrame::outer() const
{
    const int side = m_narrow ? 10 : 11;
    const int inner = m_chromeShown ? m_chrome.innerPadding : 0;
    const int outset = m_chromeShown ? m_chrome.leadingOutset : 0;
    return QMargins(side + inner - outset, 6 + inner, side + inner, 2 + inner);
}

void CardFrame::setChrome(Chrome chrome)
{
    m_chrome = chrome;
    updateGeometry();
    // New margins move the content even if the frame's size stays the same, and then Qt sends no
    // resize event. The null event asks only for the placing part.
    resizeEvent(nullptr);
    update();
}

void CardFrame::setChromeShown(bool shown)
{
    m_chromeShown = shown;
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

// Takes over the new content as a child and discards the old one; null leaves the frame empty. Do
// not pass the widget that is already set, as it would be scheduled for deletion first.
void CardFrame::setContent(QWidget *content)
{
    if (m_content) {
        // Gone at once, though deleted later: its own click may be running.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        content->show();
    }
    resizeEvent(nullptr);
    m_shield->raise();
    updateGeometry();
}

// Uses the same 10 or 11, 6 and 2 as outer(), without padding or outset. Change these numbers in
// both places, or the content will no longer sit evenly in the chrome.
QRectF CardFrame::chromeRect() const
{
    const int side = m_narrow ? 10 : 11;
    return QRectF(rect()).adjusted(side, 6, -side, -2);
}

// At width 300 with the chrome hidden, a wide card leaves 278 for the content; if that needs 40,
// the answer is 48. A width smaller than the margins counts as zero for the content, and without
// content only the margins remain.
int CardFrame::heightForWidth(int width) const
{
    const QMargins m = outer();
    if (!m_content) return m.top() + m.bottom();
    const int inner = std::max(width - m.left() - m.right(), 0);
    const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : m_content->sizeHint().height();
    return h + m.top() + m.bottom();
}

QSize CardFrame::sizeHint() const
{
    const QMargins m = outer();
    const QSize content = m_content ? m_content->sizeHint() : QSize();
    const int width = content.width() + m.left() + m.right();
    // The height is the one at the width the card is drawn at (its band's
    // before it is laid out): narrower than the content's one line, a
    // message wraps and an action moves under it.
    const int drawn = this->width() > 0 ? this->width() : parentWidget() ? parentWidget()->width() : 0;
    // The content's own width serves only when neither the frame nor its parent has a width yet.
    return {width, heightForWidth(drawn > 0 ? drawn : width)};
}

// Keeps 40 for the content's width and nothing for its height, so a layout may squeeze the card
// well below its preferred size.
QSize CardFrame::minimumSizeHint() const
{
    const QMargins m = outer();
    return {m.left() + m.right() + 40, m.top() + m.bottom()};
}

void CardFrame::paintEvent(QPaintEvent *)
{
    if (!m_chromeShown) return;
    QPainter painter(this);
    paintCardChrome(painter, chromeRect(), m_chrome.cornerRadius, m_chrome.stroked, m_dark, cardWindowIsKey(this));
}

void CardFrame::resizeEvent(QResizeEvent *event)
{
    // The frame has no layout of its own; this line alone places the content.
    if (m_content) m_content->setGeometry(rect().marginsRemoved(outer()));
    // The setters call this with null, and then there is no event for the base class. A change of
    // height alone does not ask for a new measurement, because the height depends only on the
    // width.
    if (event) {
        QWidget::resizeEvent(event);
        // Another width is another height: the band measures again.
        if (event->oldSize().width() != width()) updateGeometry();
    }
}

void CardFrame::mousePressEvent(QMouseEvent *event)
{
    // The card claims its empty parts: a click there goes no further.
    event->accept();
}

void CardFrame::changeEvent(QEvent *event)
{
    // Outline and shadow follow whether the window is key.
    if (event->type() == QEvent::ActivationChange) update();
    QWidget::changeEvent(event);
}

bool CardFrame::event(QEvent *event)
{
    // A child whose size hint changes posts this request to its parent. As no layout here answers
    // it, the frame passes it on to the layout around it.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    // The chrome is painted differently for an active and an inactive window, so either change
    // calls for a repaint.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    return QWidget::event(event);
}

} // namespace tamb
