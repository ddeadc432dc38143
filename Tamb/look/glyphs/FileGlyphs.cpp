/*
 * Draws icons for files and named symbols with painter paths and a little text, scaled to a given
 * size or, for the file glyphs, laid out in fixed units. A name is looked up among turned symbols,
 * then in a table of numbered shapes, then in two groups of symbols drawn in a unit square. File
 * icons pick a glyph or a symbol from the path and language and shift it sideways by a measured
 * offset. Those offsets come from drawing the icon once into a small image, and are kept in a
 * cache shared between threads under a lock.
 */
#include "look/glyphs/FileGlyphs.h"

#include "foundation/view/ImageInkBounds.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QGuiApplication>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace tamb::FileGlyphs {

namespace {

using FileIcon::Glyph;
using FileIcon::Weight;

// Stroke widths are set for a size of 14 and grow in proportion: at 28, Semibold gives 1.6 * 2 =
// 3.2. The return after the switch serves a value outside the four weights. Some shapes call this
// with a weight of their own instead of using the width handed down to them.
double strokeWidth(double size, Weight weight)
{
    const double base = size / 14.0;
    switch (weight) {
    case Weight::Regular: return 1.15 * base;
    case Weight::Medium: return 1.35 * base;
    case Weight::Semibold: return 1.6 * base;
    case Weight::Bold: return 1.9 * base;
    }
    return base;
}

// Round caps matter beyond looks: drawPoint with this pen leaves a round dot as wide as the
// stroke, which is how the bullets, the dots of exclamation marks and similar marks are drawn. A
// flat or square cap would turn them into squares.
QPen linePen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A page with a folded corner, `h` high, centred on c.
QPainterPath pagePath(QPointF c, double h)
{
    // Width and fold follow from the height: 12.6 high gives a page about 9.3 wide with a fold of
    // about 3.2. The 1.5 corner rounding is a fixed length and does not scale, so corners look
    // rounder on small icons.
    const double w = h * 0.74;
    const double fold = w * 0.34;
    const QRectF r(c.x() - w / 2, c.y() - h / 2, w, h);
    QPainterPath path;
    path.moveTo(r.left() + 1.5, r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom() - 1.5);
    path.quadTo(r.right(), r.bottom(), r.right() - 1.5, r.bottom());
    path.lineTo(r.left() + 1.5, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 1.5);
    path.lineTo(r.left(), r.top() + 1.5);
    path.quadTo(r.left(), r.top(), r.left() + 1.5, r.top());
    path.moveTo(r.right() - fold, r.top());
    path.lineTo(r.right() - fold, r.top() + fold);
    path.lineTo(r.right(), r.top() + fold);
    return path;
}

QPainterPath folderPath(QPointF c, double s)
{
    const double w = s * 1.05, h = s * 0.78;
    // The body sits 0.04 of the size below the centre. At a size of 20 it is 21 wide and 15.6
    // high, with a tab of about 8 and a lip of about 2.5; the corner rounding of 1 stays the same
    // at any size.
    const QRectF r(c.x() - w / 2, c.y() - h / 2 + s * 0.04, w, h);
    const double tab = w * 0.38, lip = h * 0.16;
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 1);
    path.lineTo(r.left() + tab - 1.5, r.top());
    path.lineTo(r.left() + tab + 1, r.top() + lip);
    path.lineTo(r.right() - 1, r.top() + lip);
    path.quadTo(r.right(), r.top() + lip, r.right(), r.top() + lip + 1);
    path.lineTo(r.right(), r.bottom() - 1);
    path.quadTo(r.right(), r.bottom(), r.right() - 1, r.bottom());
    path.lineTo(r.left() + 1, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 1);
    path.closeSubpath();
    // The line across the front is an open subpath of its own. It encloses no area, so the filled
    // folder, which fills this same path, shows no trace of it.
    path.moveTo(r.left(), r.top() + lip * 1.9);
    path.lineTo(r.right(), r.top() + lip * 1.9);
    return path;
}

// Drawn pointing right about the origin and then turned. Positive angles turn clockwise on a
// painter, whose y grows downward, so 90 points down, -90 up and 180 left. At a size of 10 the tip
// lies 2 right of the centre and the arms end 1.8 left of it, 3.6 above and below.
void chevron(QPainter &p, QPointF c, double s, double angleDegrees, const QPen &pen)
{
    p.save();
    p.translate(c);
    p.rotate(angleDegrees);
    QPainterPath path;
    path.moveTo(-s * 0.18, -s * 0.36);
    path.lineTo(s * 0.2, 0);
    path.lineTo(-s * 0.18, s * 0.36);
    p.strokePath(path, pen);
    p.restore();
}

// Leaves its font and pen on the painter, so callers save and restore around it. The size is
// rounded to a whole pixel and held at 1 or more, since a pixel size of 0 is not valid for a font:
// 12.35 becomes 12, 0.3 becomes 1.
void drawText(QPainter &p, const QRectF &box, const QString &text, double pixelSize, QFont::Weight weight, const QColor &color,
              Qt::Alignment alignment = Qt::AlignCenter, bool serif = false)
{
    QFont font = serif ? QFont(QStringLiteral("serif")) : QGuiApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, int(alignment), text);
}

// Adds one four-pointed star to a path, so several stars can share a single fill. Each side curves
// from tip to tip with its control point 0.12 of the radius off the centre both ways, which pulls
// the sides inward: with a radius of 10 the control points lie at 1.2.
QPointF star(QPainterPath &path, QPointF c, double r)
{
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + r * 0.12, c.y() - r * 0.12, c.x() + r, c.y());
    path.quadTo(c.x() + r * 0.12, c.y() + r * 0.12, c.x(), c.y() + r);
    path.quadTo(c.x() - r * 0.12, c.y() + r * 0.12, c.x() - r, c.y());
    path.quadTo(c.x() - r * 0.12, c.y() - r * 0.12, c.x(), c.y() - r);
    path.closeSubpath();
    return c;
}

QPainterPath disc(QPointF c, double radius)
{
    QPainterPath path;
    path.addEllipse(c, radius, radius);
    return path;
}

// A filled shape with the stroke of `cut` taken out of it: the hole shows
// whatever lies beneath, on any surface, without clearing it.
void fillCutOut(QPainter &p, const QPainterPath &shape, const QPainterPath &cut, double width, const QColor &color)
{
    // The stroker takes its width, caps and joins from the pen; the colour plays no part.
    // createStroke() turns the mark into an outline that can be subtracted, so open lines such as
    // a check mark work as cuts.
    QPainterPathStroker stroker(linePen(color, width));
    p.fillPath(shape.subtracted(stroker.createStroke(cut)), color);
}

// Links names to the cases of paintSymbolShape(); the numbers have no other use. Two names may
// share a number, as both branch names do with 34, and then draw alike. A name given a number
// without a case would still count as known and be reported as drawn, yet leave nothing on the
// painter. The transparent comparator std::less<> lets a string_view be looked up without making a
// string first.
const std::map<std::string, int, std::less<>> &symbolIDs()
{
    static const std::map<std::string, int, std::less<>> ids{
        {"doc", 1}, {"doc.text", 2}, {"folder", 3}, {"folder.fill", 4}, {"chevron.right", 5}, {"chevron.down", 6},
        {"chevron.up.chevron.down", 7}, {"document.badge.gearshape", 8}, {"shippingbox", 9}, {"server.rack", 10},
        {"curlybraces", 11}, {"swift", 12}, {"chevron.left.forwardslash.chevron.right", 13}, {"paintbrush", 14},
        {"list.bullet.indent", 15}, {"terminal", 16}, {"photo", 17}, {"magnifyingglass", 18},
        {"arrow.trianglehead.pull", 19}, {"sparkles", 20}, {"play.fill", 21}, {"xmark", 22}, {"xmark.circle.fill", 23},
        {"line.3.horizontal.decrease.circle", 24}, {"line.3.horizontal.decrease.circle.fill", 25}, {"plus", 26},
        {"ellipsis", 27}, {"arrow.turn.down.right", 28}, {"wrench.and.screwdriver", 29}, {"exclamationmark.triangle", 30},
        {"bubble.left.and.text.bubble.right", 31}, {"arrow.up.circle.fill", 32}, {"exclamationmark.magnifyingglass", 33},
        {"arrow.triangle.branch", 34}, {"arrow.trianglehead.branch", 34}, {"pencil", 35}, {"tag", 36},
        {"bookmark", 37}, {"bookmark.fill", 38}, {"bookmark.slash", 39}, {"trash", 40}, {"rectangle.badge.plus", 41},
        {"arrow.up", 42}, {"arrow.down", 43}, {"arrow.up.arrow.down", 44}, {"arrow.up.right", 45},
        {"exclamationmark.triangle.fill", 46}, {"stop.circle.fill", 47}, {"text.line.first.and.arrowtriangle.forward", 48},
        {"arrow.up.and.down", 49}, {"exclamationmark.circle.fill", 51}, {"stop.circle", 52},
        {"bubble.left.and.bubble.right", 53}, {"alarm", 54}, {"checkmark.circle", 55}, {"circle.dashed", 56},
        {"square.stack.3d.up", 57}, {"doc.on.doc", 58}, {"text.bubble", 59}, {"text.alignleft", 60},
        {"tray.and.arrow.down", 61}, {"arrow.up.forward.square", 62}, {"arrow.turn.down.left", 63},
        {"arrow.clockwise", 64}, {"bolt.fill", 65}, {"info.circle", 66}, {"apple.terminal.fill", 67},
        {"rectangle.compress.vertical", 68}, {"hand.raised", 69}, {"list.clipboard", 70}, {"wand.and.stars", 71},
        {"arrow.down.circle", 72}, {"paintpalette", 73}, {"wand.and.sparkles", 71}, {"arrow.up.forward.app", 62}, {"chevron.left", 74},
        {"chevron.backward", 74}, {"chevron.forward", 5}, {"arrow.counterclockwise", 75},
    };
    return ids;
}

} // namespace

// A tint with its own components looks the same in both schemes; the other kinds choose between a
// light and a dark value, as Plain does with 0.42 and 0.7 grey. The mid grey at the end is reached
// just for a value outside the enum.
QColor tintColor(const FileIcon::Tint &tint, bool dark)
{
    using Kind = FileIcon::Tint::Kind;
    switch (tint.kind) {
    case Kind::SRGB: return QColor::fromRgbF(float(tint.red), float(tint.green), float(tint.blue));
    case Kind::Gray: return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case Kind::Blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Kind::Orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Kind::Teal: return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case Kind::Red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Kind::Plain: return QColor::fromRgbF(dark ? 0.7f : 0.42f, dark ? 0.7f : 0.42f, dark ? 0.7f : 0.42f);
    case Kind::Monochrome: return QColor::fromRgbF(dark ? 0.94f : 0.12f, dark ? 0.94f : 0.12f, dark ? 0.94f : 0.12f);
    }
    return QColor(128, 128, 128);
}


namespace {

// `line` is the width of the symbol's strokes.
void paintSymbolShape(QPainter &p, int id, QPointF c, double size, double line, const QColor &color)
{
    const QPen pen = linePen(color, line);
    // Saved here and restored after the switch, so each case may change pen, brush or transform
    // freely; a return from inside a case would leave the painter changed. The brush starts empty,
    // which keeps the outlined shapes hollow whatever brush the caller had set.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    const double s = size;
    switch (id) {
    case 1: p.drawPath(pagePath(c, s * 0.9)); break;
    case 2: {
        p.drawPath(pagePath(c, s * 0.9));
        // This counter hides the stroke width of the same name; the pen was made from that before.
        // At a size of 10 the three lines lie 0.6 above the centre, then 1 and 2.6 below it.
        for (int line = 0; line < 3; ++line) {
            const double y = c.y() - s * 0.06 + line * s * 0.16;
            p.drawLine(QPointF(c.x() - s * 0.18, y), QPointF(c.x() + s * 0.18, y));
        }
        break;
    }
    case 3: p.drawPath(folderPath(c, s)); break;
    case 4: {
        QPainterPath path = folderPath(c, s);
        p.fillPath(path, color);
        break;
    }
    case 5: chevron(p, c, s, 0, pen); break;
    case 74: chevron(p, c, s, 180, pen); break;
    case 6: chevron(p, c, s, 90, pen); break;
    // Two chevrons at 0.6 of the size, turned away from each other, with the pen at its full
    // width. At a size of 10 their centres lie 2 above and below the middle and their tips 1.2
    // further out, so the pair spans 6.4 in height.
    case 7:
        chevron(p, QPointF(c.x(), c.y() - s * 0.2), s * 0.6, -90, pen);
        chevron(p, QPointF(c.x(), c.y() + s * 0.2), s * 0.6, 90, pen);
        break;
    // The page moves left by 0.08 of the size to make room for the badge, two circles at the lower
    // right. Nothing is cut away, so the page's right edge, at about 0.25 of the size, runs
    // through the badge. The offset measured for this symbol skips most of the badge.
    case 8: {
        p.drawPath(pagePath(QPointF(c.x() - s * 0.08, c.y()), s * 0.9));
        const QPointF gear(c.x() + s * 0.2, c.y() + s * 0.22);
        p.drawEllipse(gear, s * 0.17, s * 0.17);
        p.drawEllipse(gear, s * 0.05, s * 0.05);
        break;
    }
    // A hexagon for the outline, then three edges meeting at the centre, which make it read as a
    // box seen from a corner. All of it is one path, so it is stroked in one go and a translucent
    // colour does not darken where lines cross.
    case 9: {
        const double w = s * 0.82, h = s * 0.82;
        QPainterPath box;
        box.moveTo(c.x(), c.y() - h / 2);
        box.lineTo(c.x() + w / 2, c.y() - h / 4);
        box.lineTo(c.x() + w / 2, c.y() + h / 4);
        box.lineTo(c.x(), c.y() + h / 2);
        box.lineTo(c.x() - w / 2, c.y() + h / 4);
        box.lineTo(c.x() - w / 2, c.y() - h / 4);
        box.closeSubpath();
        box.moveTo(c.x() - w / 2, c.y() - h / 4);
        box.lineTo(c.x(), c.y());
        box.lineTo(c.x() + w / 2, c.y() - h / 4);
        box.moveTo(c.x(), c.y());
        box.lineTo(c.x(), c.y() + h / 2);
        p.drawPath(box);
        break;
    }
    case 10:
        for (int unit = -1; unit <= 1; ++unit) {
            const QRectF r(c.x() - s * 0.42, c.y() + unit * s * 0.28 - s * 0.11, s * 0.84, s * 0.22);
            p.drawRoundedRect(r, 1.5, 1.5);
        }
        break;
    // The text box is twice the size each way and centred on the same point, so text wider than
    // the symbol is not clipped at its box. A font stands in for strokes here, so the stroke width
    // handed in changes nothing.
    case 11: drawText(p, QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), QStringLiteral("{ }"), s * 0.95, QFont::Normal, color); break;
    case 12: {
        QPainterPath bird;
        bird.moveTo(c.x() - s * 0.42, c.y() - s * 0.05);
        bird.cubicTo(c.x() - s * 0.05, c.y() + s * 0.3, c.x() + s * 0.35, c.y() + s * 0.1, c.x() + s * 0.22, c.y() - s * 0.38);
        bird.cubicTo(c.x() + s * 0.45, c.y() - s * 0.02, c.x() + s * 0.4, c.y() + s * 0.25, c.x() + s * 0.46, c.y() + s * 0.38);
        bird.cubicTo(c.x() + s * 0.1, c.y() + s * 0.28, c.x() - s * 0.2, c.y() + s * 0.45, c.x() - s * 0.45, c.y() + s * 0.2);
        p.drawPath(bird);
        break;
    }
    case 13: drawText(p, QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), QStringLiteral("</>"), s * 1.05, QFont::DemiBold, color); break;
    case 14: {
        p.drawLine(QPointF(c.x() + s * 0.38, c.y() - s * 0.38), QPointF(c.x() - s * 0.02, c.y() + s * 0.05));
        QPainterPath tip;
        tip.moveTo(c.x() - s * 0.06, c.y() + s * 0.0);
        tip.cubicTo(c.x() - s * 0.3, c.y() + s * 0.05, c.x() - s * 0.25, c.y() + s * 0.35, c.x() - s * 0.42, c.y() + s * 0.4);
        tip.cubicTo(c.x() - s * 0.1, c.y() + s * 0.45, c.x() + s * 0.08, c.y() + s * 0.3, c.x() + s * 0.05, c.y() + s * 0.1);
        p.drawPath(tip);
        break;
    }
    // Four rows, the middle two moved right by 0.18 of the size, bullet and line start alike,
    // while the lines end at one right edge. At a size of 10 the rows lie at -3, -1, 1 and 3 from
    // the centre.
    case 15:
        for (int line = 0; line < 4; ++line) {
            const double y = c.y() - s * 0.3 + line * s * 0.2;
            const double indent = (line == 1 || line == 2) ? s * 0.18 : 0;
            p.drawPoint(QPointF(c.x() - s * 0.38 + indent, y));
            p.drawLine(QPointF(c.x() - s * 0.2 + indent, y), QPointF(c.x() + s * 0.4, y));
        }
        break;
    case 16: {
        p.drawRoundedRect(QRectF(c.x() - s * 0.46, c.y() - s * 0.36, s * 0.92, s * 0.72), 2, 2);
        QPainterPath prompt;
        prompt.moveTo(c.x() - s * 0.26, c.y() - s * 0.12);
        prompt.lineTo(c.x() - s * 0.1, c.y());
        prompt.lineTo(c.x() - s * 0.26, c.y() + s * 0.12);
        p.drawPath(prompt);
        p.drawLine(QPointF(c.x(), c.y() + s * 0.14), QPointF(c.x() + s * 0.2, c.y() + s * 0.14));
        break;
    }
    case 17: {
        const QRectF r(c.x() - s * 0.46, c.y() - s * 0.36, s * 0.92, s * 0.72);
        p.drawRoundedRect(r, 2, 2);
        QPainterPath hills;
        hills.moveTo(r.left() + s * 0.06, r.bottom() - s * 0.08);
        hills.lineTo(c.x() - s * 0.12, c.y() - s * 0.02);
        hills.lineTo(c.x() + s * 0.06, c.y() + s * 0.16);
        hills.lineTo(c.x() + s * 0.2, c.y() + s * 0.04);
        hills.lineTo(r.right() - s * 0.06, r.bottom() - s * 0.08);
        p.drawPath(hills);
        p.drawEllipse(QPointF(c.x() + s * 0.18, c.y() - s * 0.14), s * 0.06, s * 0.06);
        break;
    }
    // The lens is centred 0.08 up and left with a radius of 0.28, so its rim crosses the diagonal
    // at about 0.12 of the size right of and below the middle. The handle starts at 0.13, just
    // outside the rim, and the widths of the strokes close the gap.
    case 18:
        p.drawEllipse(QPointF(c.x() - s * 0.08, c.y() - s * 0.08), s * 0.28, s * 0.28);
        p.drawLine(QPointF(c.x() + s * 0.13, c.y() + s * 0.13), QPointF(c.x() + s * 0.38, c.y() + s * 0.38));
        break;
    case 19: {
        const double r = s * 0.1;
        const QPointF a(c.x() - s * 0.25, c.y() - s * 0.3), b(c.x() - s * 0.25, c.y() + s * 0.3), d(c.x() + s * 0.25, c.y() + s * 0.3);
        p.drawEllipse(a, r, r);
        p.drawEllipse(b, r, r);
        p.drawEllipse(d, r, r);
        p.drawLine(QPointF(a.x(), a.y() + r), QPointF(b.x(), b.y() - r));
        QPainterPath pull;
        // From the lower right ring up, round a corner to the left, ending in an arrowhead beside
        // the upper left ring. The head is a subpath of the same path, its two arms meeting at the
        // line's end.
        pull.moveTo(d.x(), d.y() - r);
        pull.lineTo(d.x(), c.y() - s * 0.2);
        pull.quadTo(d.x(), c.y() - s * 0.3, d.x() - s * 0.1, c.y() - s * 0.3);
        pull.lineTo(c.x() - s * 0.02, c.y() - s * 0.3);
        pull.moveTo(c.x() + s * 0.06, c.y() - s * 0.38);
        pull.lineTo(c.x() - s * 0.02, c.y() - s * 0.3);
        pull.lineTo(c.x() + s * 0.06, c.y() - s * 0.22);
        p.drawPath(pull);
        break;
    }
    case 20: {
        QPainterPath stars;
        star(stars, QPointF(c.x() - s * 0.08, c.y() + s * 0.06), s * 0.34);
        star(stars, QPointF(c.x() + s * 0.28, c.y() - s * 0.28), s * 0.15);
        star(stars, QPointF(c.x() + s * 0.3, c.y() + s * 0.32), s * 0.1);
        p.fillPath(stars, color);
        break;
    }
    case 21: {
        QPainterPath triangle;
        triangle.moveTo(c.x() - s * 0.28, c.y() - s * 0.38);
        triangle.lineTo(c.x() + s * 0.38, c.y());
        triangle.lineTo(c.x() - s * 0.28, c.y() + s * 0.38);
        triangle.closeSubpath();
        // A fixed 1.2 pen around the filled triangle: its round joins soften the corners and add
        // 0.6 on each side. The width handed in is not used, so weight changes nothing here.
        p.setPen(linePen(color, 1.2));
        p.setBrush(color);
        p.drawPath(triangle);
        break;
    }
    case 22:
        p.drawLine(QPointF(c.x() - s * 0.3, c.y() - s * 0.3), QPointF(c.x() + s * 0.3, c.y() + s * 0.3));
        p.drawLine(QPointF(c.x() + s * 0.3, c.y() - s * 0.3), QPointF(c.x() - s * 0.3, c.y() + s * 0.3));
        break;
    case 23: {
        QPainterPath cross;
        cross.moveTo(c.x() - s * 0.16, c.y() - s * 0.16);
        cross.lineTo(c.x() + s * 0.16, c.y() + s * 0.16);
        cross.moveTo(c.x() + s * 0.16, c.y() - s * 0.16);
        cross.lineTo(c.x() - s * 0.16, c.y() + s * 0.16);
        // The cross is cut with the semibold width for the size, whatever width was handed in: 1.6
        // at a size of 14. In a disc of radius 0.45 the cross reaches 0.16 each way, so it stays
        // well off the rim and the cut does not open the disc's edge.
        fillCutOut(p, disc(c, s * 0.45), cross, strokeWidth(size, Weight::Semibold), color);
        break;
    }
    case 24:
    case 25: {
        // The filled form paints its lines in white over the disc, where other filled symbols cut
        // their marks out; the plain form draws ring and lines in the colour. The pen is set
        // before the loop because the loop's counter takes the name of the stroke width.
        const bool fill = id == 25;
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
        }
        p.drawEllipse(c, s * 0.45, s * 0.45);
        p.setPen(linePen(fill ? QColor(Qt::white) : color, line));
        for (int line = 0; line < 3; ++line) {
            const double half = s * (0.24 - line * 0.07);
            const double y = c.y() - s * 0.14 + line * s * 0.14;
            p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
        }
        break;
    }
    case 26:
        p.drawLine(QPointF(c.x() - s * 0.35, c.y()), QPointF(c.x() + s * 0.35, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - s * 0.35), QPointF(c.x(), c.y() + s * 0.35));
        break;
    case 27:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int dot = -1; dot <= 1; ++dot) p.drawEllipse(QPointF(c.x() + dot * s * 0.3, c.y()), s * 0.08, s * 0.08);
        break;
    case 28: {
        QPainterPath arrow;
        arrow.moveTo(c.x() - s * 0.3, c.y() - s * 0.35);
        arrow.lineTo(c.x() - s * 0.3, c.y() + s * 0.1);
        arrow.lineTo(c.x() + s * 0.3, c.y() + s * 0.1);
        arrow.moveTo(c.x() + s * 0.12, c.y() - s * 0.08);
        arrow.lineTo(c.x() + s * 0.3, c.y() + s * 0.1);
        arrow.lineTo(c.x() + s * 0.12, c.y() + s * 0.28);
        p.drawPath(arrow);
        break;
    }
    case 29: {
        // A screwdriver from the top left, crossed by a wrench from the top right.
        p.drawLine(QPointF(c.x() - s * 0.36, c.y() - s * 0.36), QPointF(c.x() - s * 0.12, c.y() - s * 0.12));
        QPainterPath grip;
        grip.moveTo(c.x() - s * 0.16, c.y() - s * 0.04);
        grip.lineTo(c.x() - s * 0.04, c.y() - s * 0.16);
        grip.lineTo(c.x() + s * 0.38, c.y() + s * 0.26);
        grip.quadTo(c.x() + s * 0.4, c.y() + s * 0.4, c.x() + s * 0.26, c.y() + s * 0.38);
        grip.closeSubpath();
        p.drawPath(grip);
        p.drawLine(QPointF(c.x() + s * 0.12, c.y() - s * 0.12), QPointF(c.x() - s * 0.3, c.y() + s * 0.3));
        QPainterPath jaw;
        // arcTo first draws a straight line from this point to the arc's start. The arc begins at
        // 160 degrees and sweeps 250 counter-clockwise, to 50, which leaves a gap of 110 degrees
        // at the top for the open jaw. Angles are counted counter-clockwise from three o'clock.
        jaw.moveTo(c.x() + s * 0.14, c.y() - s * 0.3);
        jaw.arcTo(QRectF(c.x() + s * 0.04, c.y() - s * 0.44, s * 0.4, s * 0.4), 160, 250);
        p.drawPath(jaw);
        break;
    }
    case 30: {
        QPainterPath triangle;
        triangle.moveTo(c.x(), c.y() - s * 0.4);
        triangle.lineTo(c.x() + s * 0.44, c.y() + s * 0.36);
        triangle.lineTo(c.x() - s * 0.44, c.y() + s * 0.36);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(c.x(), c.y() - s * 0.12), QPointF(c.x(), c.y() + s * 0.1));
        p.drawPoint(QPointF(c.x(), c.y() + s * 0.23));
        break;
    }
    case 31: {
        // Two speech bubbles, the right one with lines of text.
        p.drawRoundedRect(QRectF(c.x() - s * 0.46, c.y() - s * 0.38, s * 0.52, s * 0.36), s * 0.1, s * 0.1);
        p.drawLine(QPointF(c.x() - s * 0.34, c.y() - s * 0.02), QPointF(c.x() - s * 0.4, c.y() + s * 0.1));
        p.drawRoundedRect(QRectF(c.x() - s * 0.06, c.y() - s * 0.1, s * 0.52, s * 0.36), s * 0.1, s * 0.1);
        p.drawLine(QPointF(c.x() + s * 0.34, c.y() + s * 0.26), QPointF(c.x() + s * 0.4, c.y() + s * 0.38));
        p.drawLine(QPointF(c.x() + s * 0.04, c.y() + s * 0.02), QPointF(c.x() + s * 0.36, c.y() + s * 0.02));
        p.drawLine(QPointF(c.x() + s * 0.04, c.y() + s * 0.14), QPointF(c.x() + s * 0.26, c.y() + s * 0.14));
        break;
    }
    case 32: {
        QPainterPath arrow;
        // The head's tip lies on the shaft's end, 0.22 of the size above the centre. The cut is
        // 1.2 times the semibold width, 1.92 at a size of 14, and takes no notice of the width
        // handed in.
        arrow.moveTo(c.x(), c.y() + s * 0.24);
        arrow.lineTo(c.x(), c.y() - s * 0.22);
        arrow.moveTo(c.x() - s * 0.18, c.y() - s * 0.04);
        arrow.lineTo(c.x(), c.y() - s * 0.22);
        arrow.lineTo(c.x() + s * 0.18, c.y() - s * 0.04);
        fillCutOut(p, disc(c, s * 0.46), arrow, strokeWidth(size, Weight::Semibold) * 1.2, color);
        break;
    }
    case 33:
        p.drawEllipse(QPointF(c.x() - s * 0.08, c.y() - s * 0.08), s * 0.3, s * 0.3);
        p.drawLine(QPointF(c.x() + s * 0.14, c.y() + s * 0.14), QPointF(c.x() + s * 0.4, c.y() + s * 0.4));
        p.drawLine(QPointF(c.x() - s * 0.08, c.y() - s * 0.24), QPointF(c.x() - s * 0.08, c.y() - s * 0.04));
        p.drawPoint(QPointF(c.x() - s * 0.08, c.y() + s * 0.07));
        break;
    case 34: {
        // A trunk with a branch leaving it to the upper right.
        const double r = s * 0.1;
        const QPointF top(c.x() - s * 0.22, c.y() - s * 0.32), bottom(c.x() - s * 0.22, c.y() + s * 0.32),
            side(c.x() + s * 0.24, c.y() - s * 0.16);
        p.drawEllipse(top, r, r);
        p.drawEllipse(bottom, r, r);
        p.drawEllipse(side, r, r);
        p.drawLine(QPointF(top.x(), top.y() + r), QPointF(bottom.x(), bottom.y() - r));
        QPainterPath fork;
        fork.moveTo(bottom.x(), c.y() + s * 0.16);
        fork.quadTo(side.x(), c.y() + s * 0.12, side.x(), side.y() + r);
        p.drawPath(fork);
        break;
    }
    case 35: {
        // A pencil pointing to the lower left.
        const QPointF along(std::sqrt(0.5), -std::sqrt(0.5)), across(std::sqrt(0.5), std::sqrt(0.5));
        // `along` points up the shaft and `across` at right angles to it, both one unit long, so
        // the shape can be measured along its own axis. At a size of 10 the tip is 3.6 left of and
        // below the centre and the cone ends 2.2 further up the shaft, with 1.1 to either side of
        // it.
        const QPointF tip(c.x() - s * 0.36, c.y() + s * 0.36), end(c.x() + s * 0.32, c.y() - s * 0.32);
        const QPointF base = tip + along * (s * 0.22);
        const double half = s * 0.11;
        QPainterPath pencil;
        pencil.moveTo(tip);
        pencil.lineTo(base + across * half);
        pencil.lineTo(end + across * half);
        pencil.lineTo(end - across * half);
        pencil.lineTo(base - across * half);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(base + across * half, base - across * half);
        break;
    }
    case 36: {
        // A tag with its point to the left and a hole behind the point.
        QPainterPath tag;
        tag.moveTo(c.x() - s * 0.4, c.y());
        tag.lineTo(c.x() - s * 0.14, c.y() - s * 0.27);
        tag.lineTo(c.x() + s * 0.38, c.y() - s * 0.27);
        tag.lineTo(c.x() + s * 0.38, c.y() + s * 0.27);
        tag.lineTo(c.x() - s * 0.14, c.y() + s * 0.27);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(c.x() - s * 0.12, c.y()), s * 0.06, s * 0.06);
        break;
    }
    case 37:
    case 38:
    case 39: {
        // A ribbon with a notch at its foot; filled, or struck through.
        QPainterPath ribbon;
        ribbon.moveTo(c.x() - s * 0.26, c.y() - s * 0.42);
        ribbon.lineTo(c.x() + s * 0.26, c.y() - s * 0.42);
        ribbon.lineTo(c.x() + s * 0.26, c.y() + s * 0.42);
        ribbon.lineTo(c.x(), c.y() + s * 0.2);
        ribbon.lineTo(c.x() - s * 0.26, c.y() + s * 0.42);
        ribbon.closeSubpath();
        // Just the fill and the slash differ between the three. The slash is drawn over the ribbon
        // from corner to corner and nothing is cut away beneath it.
        if (id == 38) p.setBrush(color);
        p.drawPath(ribbon);
        if (id == 39) p.drawLine(QPointF(c.x() - s * 0.42, c.y() - s * 0.42), QPointF(c.x() + s * 0.42, c.y() + s * 0.42));
        break;
    }
    case 40: {
        // A bin with its lid and handle.
        p.drawLine(QPointF(c.x() - s * 0.38, c.y() - s * 0.28), QPointF(c.x() + s * 0.38, c.y() - s * 0.28));
        p.drawLine(QPointF(c.x() - s * 0.12, c.y() - s * 0.4), QPointF(c.x() + s * 0.12, c.y() - s * 0.4));
        QPainterPath bin;
        bin.moveTo(c.x() - s * 0.28, c.y() - s * 0.28);
        bin.lineTo(c.x() - s * 0.22, c.y() + s * 0.42);
        bin.lineTo(c.x() + s * 0.22, c.y() + s * 0.42);
        bin.lineTo(c.x() + s * 0.28, c.y() - s * 0.28);
        p.drawPath(bin);
        p.drawLine(QPointF(c.x() - s * 0.08, c.y() - s * 0.12), QPointF(c.x() - s * 0.06, c.y() + s * 0.26));
        p.drawLine(QPointF(c.x() + s * 0.08, c.y() - s * 0.12), QPointF(c.x() + s * 0.06, c.y() + s * 0.26));
        break;
    }
    case 41: {
        // A window with a plus at its corner.
        p.drawRoundedRect(QRectF(c.x() - s * 0.44, c.y() - s * 0.32, s * 0.7, s * 0.58), 2, 2);
        p.drawLine(QPointF(c.x() + s * 0.26, c.y() + s * 0.08), QPointF(c.x() + s * 0.26, c.y() + s * 0.44));
        p.drawLine(QPointF(c.x() + s * 0.08, c.y() + s * 0.26), QPointF(c.x() + s * 0.44, c.y() + s * 0.26));
        break;
    }
    case 47: {
        // A disc with a rounded square cut out of it.
        const double side = s * 0.34;
        QPainterPath square;
        square.addRoundedRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), s * 0.06, s * 0.06);
        p.fillPath(disc(c, s * 0.46).subtracted(square), color);
        break;
    }
    case 48: {
        // A triangle pointing into the first of three lines of text.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath triangle;
        triangle.moveTo(c.x() - s * 0.46, c.y() - s * 0.34);
        triangle.lineTo(c.x() - s * 0.16, c.y() - s * 0.19);
        triangle.lineTo(c.x() - s * 0.46, c.y() - s * 0.04);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.setPen(linePen(color, line * 1.1));
        p.drawLine(QPointF(c.x() - s * 0.04, c.y() - s * 0.19), QPointF(c.x() + s * 0.44, c.y() - s * 0.19));
        p.drawLine(QPointF(c.x() - s * 0.44, c.y() + s * 0.1), QPointF(c.x() + s * 0.44, c.y() + s * 0.1));
        p.drawLine(QPointF(c.x() - s * 0.44, c.y() + s * 0.36), QPointF(c.x() + s * 0.12, c.y() + s * 0.36));
        break;
    }
    case 42:
    case 43: {
        // A shaft with its head up, or down.
        const double d = id == 42 ? 1 : -1;
        // `d` is 1 for up and -1 for down and mirrors the heights. At a size of 10 the up arrow
        // runs from 3.8 below the centre to its tip 3.6 above, with the head's arms starting 1
        // above; for down the signs swap.
        p.drawLine(QPointF(c.x(), c.y() + d * s * 0.38), QPointF(c.x(), c.y() - d * s * 0.36));
        QPainterPath head;
        head.moveTo(c.x() - s * 0.26, c.y() - d * s * 0.1);
        head.lineTo(c.x(), c.y() - d * s * 0.36);
        head.lineTo(c.x() + s * 0.26, c.y() - d * s * 0.1);
        p.drawPath(head);
        break;
    }
    case 44: {
        // Up on the left, down on the right.
        for (const double side : {-1.0, 1.0}) {
            // `side` picks the column and `d` the direction: on the left -1 gives `d` = 1, tip up,
            // and on the right 1 gives -1, tip down.
            const double x = c.x() + side * s * 0.2, d = -side;
            p.drawLine(QPointF(x, c.y() + d * s * 0.36), QPointF(x, c.y() - d * s * 0.34));
            QPainterPath head;
            head.moveTo(x - s * 0.16, c.y() - d * s * 0.18);
            head.lineTo(x, c.y() - d * s * 0.34);
            head.lineTo(x + s * 0.16, c.y() - d * s * 0.18);
            p.drawPath(head);
        }
        break;
    }
    case 45: {
        p.drawLine(QPointF(c.x() - s * 0.3, c.y() + s * 0.3), QPointF(c.x() + s * 0.3, c.y() - s * 0.3));
        QPainterPath head;
        head.moveTo(c.x() - s * 0.12, c.y() - s * 0.3);
        head.lineTo(c.x() + s * 0.3, c.y() - s * 0.3);
        head.lineTo(c.x() + s * 0.3, c.y() + s * 0.12);
        p.drawPath(head);
        break;
    }
    case 46: {
        // The warning triangle filled, its mark cut out.
        QPainterPath triangle;
        triangle.moveTo(c.x(), c.y() - s * 0.44);
        triangle.lineTo(c.x() + s * 0.48, c.y() + s * 0.4);
        triangle.lineTo(c.x() - s * 0.48, c.y() + s * 0.4);
        triangle.closeSubpath();
        // Joining the triangle with its own stroke rounds its corners and grows it by half a
        // stroke, so its outer edge is that of a triangle that was stroked as well as filled. With
        // a stroke of 1.6 the mark is cut 1.76 wide and its dot has a radius of 0.88.
        const QPainterPath outlined = triangle.united(QPainterPathStroker(linePen(color, line)).createStroke(triangle));
        const double mark = line * 1.1;
        QPainterPath stroke;
        stroke.moveTo(c.x(), c.y() - s * 0.14);
        stroke.lineTo(c.x(), c.y() + s * 0.1);
        QPainterPath dot;
        dot.addEllipse(QPointF(c.x(), c.y() + s * 0.25), mark / 2, mark / 2);
        p.fillPath(outlined.subtracted(QPainterPathStroker(linePen(color, mark)).createStroke(stroke)).subtracted(dot), color);
        break;
    }
    case 49: {
        // One shaft with a head at each end, as the single arrows draw theirs.
        p.drawLine(QPointF(c.x(), c.y() - s * 0.38), QPointF(c.x(), c.y() + s * 0.38));
        for (const double d : {1.0, -1.0}) {
            QPainterPath head;
            head.moveTo(c.x() - s * 0.26, c.y() - d * s * 0.12);
            head.lineTo(c.x(), c.y() - d * s * 0.38);
            head.lineTo(c.x() + s * 0.26, c.y() - d * s * 0.12);
            p.drawPath(head);
        }
        break;
    }
    case 51: {
        // A disc with its exclamation mark cut out.
        const double r = s * 0.5;
        // The mark is 0.22 of the radius wide but at least 1, so it stays visible in small icons:
        // 1.54 at a size of 14, and 1 instead of 0.88 at 8. The dot is taken out of the disc
        // first, then the bar by its stroke; the width handed in plays no part.
        const double mark = std::max(1.0, r * 0.22);
        QPainterPath stroke;
        stroke.moveTo(c.x(), c.y() - r * 0.5);
        stroke.lineTo(c.x(), c.y() + r * 0.15);
        QPainterPath dot;
        dot.addEllipse(QPointF(c.x(), c.y() + r * 0.5), mark / 2, mark / 2);
        fillCutOut(p, disc(c, r).subtracted(dot), stroke, mark, color);
        break;
    }
    case 52: {
        // A ring with a square in it.
        const double r = s * 0.5;
        // The ring's width comes from the radius, not from the width handed in. At 0.9 of the
        // radius plus half a stroke it ends at 0.975, inside the symbol's square; below a radius
        // of about 6.7 the minimum of 1 takes over and the ring's edge sits a little further out.
        p.setPen(QPen(color, std::max(1.0, r * 0.15)));
        p.drawEllipse(c, r * 0.9, r * 0.9);
        p.fillRect(QRectF(c.x() - r * 0.35, c.y() - r * 0.35, r * 0.7, r * 0.7), color);
        break;
    }
    case 53: {
        // Two speech bubbles, overlapping.
        const double r = s * 0.5;
        p.setPen(QPen(color, std::max(1.0, r * 0.14)));
        p.drawRoundedRect(QRectF(c.x() - r, c.y() - r * 0.8, r * 1.3, r * 0.95), r * 0.3, r * 0.3);
        p.drawRoundedRect(QRectF(c.x() - r * 0.3, c.y() - r * 0.05, r * 1.3, r * 0.95), r * 0.3, r * 0.3);
        break;
    }
    case 54: {
        // A clock face with its two bells.
        const double r = s * 0.5;
        // Heavier weights thicken the lines as they do every stroked symbol's.
        const double heavier = line / strokeWidth(size, Weight::Regular);
        // The ratio is 1 for a regular symbol, which keeps the plain width. In bold at a size of
        // 14 it is 1.9 / 1.15, about 1.65, and turns the base width of 1.05 into about 1.74. The
        // minimum of 1 applies before the ratio, so small icons still thicken with the weight.
        p.setPen(QPen(color, std::max(1.0, r * 0.15) * heavier, Qt::SolidLine, Qt::RoundCap));
        const QPointF face(c.x(), c.y() + r * 0.1);
        p.drawEllipse(face, r * 0.8, r * 0.8);
        p.drawLine(face, QPointF(face.x(), face.y() - r * 0.45));
        p.drawLine(face, QPointF(face.x() + r * 0.35, face.y()));
        p.drawLine(QPointF(c.x() - r, c.y() - r * 0.6), QPointF(c.x() - r * 0.6, c.y() - r));
        p.drawLine(QPointF(c.x() + r, c.y() - r * 0.6), QPointF(c.x() + r * 0.6, c.y() - r));
        break;
    }
    case 55:
    case 56: {
        // A ring, whole with a check in it, or dashed.
        const double r = s * 0.5;
        QPen ring(color, std::max(1.0, r * 0.15));
        // Dash lengths count in pen widths, so the pattern scales with the ring. This pen has Qt's
        // default square caps, which add half a width to either end of a dash: 2.2 on and 1.6 off
        // shows as about 3.2 on and 0.6 off.
        if (id == 56) ring.setDashPattern({2.2, 1.6});
        p.setPen(ring);
        p.drawEllipse(c, r * 0.9, r * 0.9);
        if (id == 55) {
            QPainterPath check;
            check.moveTo(c.x() - r * 0.42, c.y() + r * 0.02);
            check.lineTo(c.x() - r * 0.1, c.y() + r * 0.35);
            check.lineTo(c.x() + r * 0.45, c.y() - r * 0.35);
            p.setPen(QPen(color, std::max(1.0, r * 0.17), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(check);
        }
        break;
    }
    case 57: {
        // Three layers, the top one whole.
        const double r = s * 0.5;
        p.setPen(QPen(color, std::max(1.0, r * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const auto layer = [&](double dy) {
            QPainterPath path;
            path.moveTo(c.x() - r * 0.85, c.y() + dy);
            path.lineTo(c.x(), c.y() + dy + r * 0.4);
            path.lineTo(c.x() + r * 0.85, c.y() + dy);
            return path;
        };
        // `layer` gives the lower front edge of a sheet, an open V. Adding the far corner and
        // closing it turns the first into a whole sheet, while the two below stay as V's 0.4 of
        // the radius apart, as if hidden under it.
        QPainterPath top = layer(-r * 0.45);
        top.lineTo(c.x(), c.y() - r * 0.85);
        top.closeSubpath();
        p.drawPath(top);
        p.drawPath(layer(-r * 0.05));
        p.drawPath(layer(r * 0.35));
        break;
    }
    case 58: {
        // Two sheets, the front one whole, the back one showing above and beside it.
        const double r = s * 0.5;
        // The back sheet is an open path that starts on the front sheet's top edge and ends on its
        // right edge, so the part behind is simply not drawn and nothing has to be erased. With a
        // radius of 10 the front spans -7.5 to 4 across and the back -4 to 7.5.
        const QRectF front(c.x() - r * 0.75, c.y() - r * 0.5, r * 1.15, r * 1.4);
        p.drawRoundedRect(front, r * 0.15, r * 0.15);
        QPainterPath back;
        back.moveTo(front.left() + r * 0.35, front.top());
        back.lineTo(front.left() + r * 0.35, c.y() - r * 0.9);
        back.lineTo(front.right() + r * 0.35, c.y() - r * 0.9);
        back.lineTo(front.right() + r * 0.35, front.bottom() - r * 0.4);
        back.lineTo(front.right(), front.bottom() - r * 0.4);
        p.drawPath(back);
        break;
    }
    case 59: {
        // A speech bubble with three lines of text in it.
        const double r = s * 0.5;
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(c.x() - r * 0.9, c.y() - r * 0.75, r * 1.8, r * 1.25), r * 0.3, r * 0.3);
        QPainterPath tail;
        tail.moveTo(c.x() - r * 0.45, c.y() + r * 0.45);
        tail.lineTo(c.x() - r * 0.55, c.y() + r * 0.9);
        tail.lineTo(c.x() - r * 0.1, c.y() + r * 0.5);
        // The tail begins 0.05 of the radius above the bubble's lower edge, so the two overlap and
        // their union has one outline without a line between them.
        p.drawPath(bubble.united(tail));
        for (int line = 0; line < 2; ++line) {
            const double y = c.y() - r * 0.35 + line * r * 0.4;
            p.drawLine(QPointF(c.x() - r * 0.5, y), QPointF(c.x() + r * (line ? 0.2 : 0.5), y));
        }
        break;
    }
    case 60: {
        // Lines of text flush left, of uneven length.
        const double r = s * 0.5;
        const double lengths[] = {1.6, 1.1, 1.6, 0.9};
        for (int line = 0; line < 4; ++line) {
            const double y = c.y() - r * 0.6 + line * r * 0.4;
            p.drawLine(QPointF(c.x() - r * 0.8, y), QPointF(c.x() - r * 0.8 + r * lengths[line], y));
        }
        break;
    }
    case 61: {
        // An arrow down into an open tray.
        const double r = s * 0.5;
        QPainterPath tray;
        tray.moveTo(c.x() - r * 0.9, c.y() + r * 0.15);
        tray.lineTo(c.x() - r * 0.9, c.y() + r * 0.85);
        tray.lineTo(c.x() + r * 0.9, c.y() + r * 0.85);
        tray.lineTo(c.x() + r * 0.9, c.y() + r * 0.15);
        p.drawPath(tray);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.9), QPointF(c.x(), c.y() + r * 0.35));
        QPainterPath head;
        head.moveTo(c.x() - r * 0.35, c.y());
        head.lineTo(c.x(), c.y() + r * 0.35);
        head.lineTo(c.x() + r * 0.35, c.y());
        p.drawPath(head);
        break;
    }
    case 62: {
        // A rounded square with the up-right arrow leaving it at its corner.
        const double r = s * 0.5;
        p.drawRoundedRect(QRectF(c.x() - r * 0.8, c.y() - r * 0.8, r * 1.6, r * 1.6), r * 0.3, r * 0.3);
        // Draws the plain arrow again inside the square at 0.6 of the size, with the stroke cut by
        // the same factor so the two keep their proportion. The call saves and restores the
        // painter itself; the square keeps the full stroke.
        paintSymbolShape(p, 45, QPointF(c.x() + r * 0.05, c.y() - r * 0.05), s * 0.6, line * 0.6, color);
        break;
    }
    case 63: {
        // The turn-down-right arrow, mirrored: down from the right, back to the left.
        p.translate(c);
        // Between the two translations this mirrors about the vertical line through the centre: a
        // point 3 to the right lands 3 to the left, and heights stay. The restore after the switch
        // undoes it.
        p.scale(-1, 1);
        p.translate(-c);
        paintSymbolShape(p, 28, c, s, line, color);
        break;
    }
    case 64: {
        // An open circle turning clockwise, its arrowhead at the top.
        const double r = s * 0.36;
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        QPainterPath arc;
        // The arc starts at 60 degrees and runs 300 counter-clockwise, leaving a gap between three
        // o'clock and 60 degrees at the upper right. The head sits at the start of the arc, not at
        // its end, which is why the circle reads as turning clockwise. With a radius of 3.6 that
        // start is 1.8 right of and about 3.1 above the centre.
        arc.arcMoveTo(circle, 60);
        arc.arcTo(circle, 60, 300);
        p.drawPath(arc);
        const QPointF tip = arc.pointAtPercent(0);
        QPainterPath head;
        head.moveTo(tip + QPointF(-r * 0.55, -r * 0.1));
        head.lineTo(tip + QPointF(r * 0.05, r * 0.05));
        head.lineTo(tip + QPointF(r * 0.15, -r * 0.6));
        p.drawPath(head);
        break;
    }
    case 75: {
        // The clockwise circle, mirrored: turning the other way.
        p.translate(c);
        p.scale(-1, 1);
        p.translate(-c);
        paintSymbolShape(p, 64, c, s, line, color);
        break;
    }
    case 65: {
        // A filled lightning bolt leaning right.
        const double r = s * 0.5;
        QPainterPath bolt;
        bolt.moveTo(c.x() + r * 0.18, c.y() - r * 0.95);
        bolt.lineTo(c.x() - r * 0.55, c.y() + r * 0.12);
        bolt.lineTo(c.x() - r * 0.02, c.y() + r * 0.12);
        bolt.lineTo(c.x() - r * 0.22, c.y() + r * 0.95);
        bolt.lineTo(c.x() + r * 0.55, c.y() - r * 0.18);
        bolt.lineTo(c.x() + r * 0.02, c.y() - r * 0.18);
        bolt.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(bolt);
        break;
    }
    case 66: {
        // A ring with an "i" in it.
        const double r = s * 0.5;
        p.setPen(QPen(color, std::max(1.0, r * 0.15)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r * 0.9, r * 0.9);
        p.setPen(QPen(color, std::max(1.0, r * 0.18), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), c.y() - r * 0.05), QPointF(c.x(), c.y() + r * 0.45));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(c.x(), c.y() - r * 0.38), r * 0.12, r * 0.12);
        break;
    }
    case 67: {
        // A filled terminal window with a prompt cut out of it.
        const double r = s * 0.5;
        const QRectF frame(c.x() - r * 0.95, c.y() - r * 0.75, r * 1.9, r * 1.5);
        QPainterPath body;
        body.addRoundedRect(frame, r * 0.22, r * 0.22);
        QPainterPath prompt;
        const double w = std::max(1.0, r * 0.16);
        // The prompt is the outline of a thick angle: three points along its outer edge, then
        // three back along the inner edge, moved by `w`. Subtracting it with the cursor bar leaves
        // see-through marks. `w` is 0.16 of the radius but at least 1, so 1.12 at a size of 14.
        prompt.addPolygon(QPolygonF({QPointF(c.x() - r * 0.6, c.y() - r * 0.35), QPointF(c.x() - r * 0.2, c.y()),
                                     QPointF(c.x() - r * 0.6, c.y() + r * 0.35), QPointF(c.x() - r * 0.6, c.y() + r * 0.35 - w),
                                     QPointF(c.x() - r * 0.2 - w, c.y()), QPointF(c.x() - r * 0.6, c.y() - r * 0.35 + w)}));
        prompt.addRect(QRectF(c.x() - r * 0.05, c.y() + r * 0.3, r * 0.55, w));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(body.subtracted(prompt));
        break;
    }
    case 68: {
        // A bar across the middle, an arrow from above and one from below
        // pressing on it.
        const double half = s * 0.46, bar = s * 0.06;
        p.drawRoundedRect(QRectF(c.x() - half, c.y() - bar, 2 * half, 2 * bar), bar, bar);
        for (const double side : {-1.0, 1.0}) {
            // `side` is -1 above and 1 below. At a size of 10 the bar is 0.6 thick to either side
            // of the middle, the tips stop 1.4 away and the shafts begin at 3.6, so 0.8 lies
            // between tip and bar before the strokes are counted. The arms spread away from the
            // bar.
            const QPointF tip(c.x(), c.y() + side * (bar + s * 0.08));
            p.drawLine(QPointF(c.x(), c.y() + side * s * 0.36), tip);
            p.drawLine(tip, tip + QPointF(-s * 0.13, side * s * 0.13));
            p.drawLine(tip, tip + QPointF(s * 0.13, side * s * 0.13));
        }
        break;
    }
    case 69: {
        // An open palm: four fingers and the thumb over the heel of the hand.
        const double r = s * 0.5;
        QPainterPath palm;
        // The outline runs from the left edge round the heel to the right edge and stays open at
        // the top, where the fingers rise. Finger tops and columns are given in radii; their
        // strokes end 0.12 below the centre, inside the palm.
        palm.moveTo(c.x() - r * 0.42, c.y() - r * 0.05);
        palm.lineTo(c.x() - r * 0.42, c.y() + r * 0.35);
        palm.cubicTo(QPointF(c.x() - r * 0.42, c.y() + r * 0.72), QPointF(c.x() - r * 0.18, c.y() + r * 0.86),
                     QPointF(c.x() + r * 0.04, c.y() + r * 0.86));
        palm.cubicTo(QPointF(c.x() + r * 0.32, c.y() + r * 0.86), QPointF(c.x() + r * 0.48, c.y() + r * 0.64),
                     QPointF(c.x() + r * 0.52, c.y() + r * 0.36));
        palm.lineTo(c.x() + r * 0.52, c.y() - r * 0.22);
        p.drawPath(palm);
        for (const auto &[x, top] : {std::pair{-0.32, -0.42}, std::pair{-0.08, -0.74}, std::pair{0.16, -0.7}, std::pair{0.4, -0.5}})
            p.drawLine(QPointF(c.x() + r * x, c.y() + r * top), QPointF(c.x() + r * x, c.y() + r * 0.12));
        p.drawLine(QPointF(c.x() - r * 0.42, c.y() + r * 0.12), QPointF(c.x() - r * 0.7, c.y() - r * 0.1));
        break;
    }
    case 70: {
        // A clipboard: the board, its clip at the top, three bulleted lines.
        const double r = s * 0.5;
        p.drawRoundedRect(QRectF(c.x() - r * 0.6, c.y() - r * 0.72, r * 1.2, r * 1.6), r * 0.16, r * 0.16);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(c.x() - r * 0.26, c.y() - r * 0.86, r * 0.52, r * 0.28), r * 0.08, r * 0.08);
        p.setBrush(Qt::NoBrush);
        for (const double y : {-0.2, 0.16, 0.52}) {
            p.drawPoint(QPointF(c.x() - r * 0.3, c.y() + r * y));
            p.drawLine(QPointF(c.x() - r * 0.1, c.y() + r * y), QPointF(c.x() + r * 0.34, c.y() + r * y));
        }
        break;
    }
    case 71: {
        // A wand from the lower left, three sparkles over its tip.
        const double r = s * 0.5;
        p.drawLine(QPointF(c.x() - r * 0.78, c.y() + r * 0.78), QPointF(c.x() + r * 0.22, c.y() - r * 0.22));
        p.drawLine(QPointF(c.x() + r * 0.1, c.y() - r * 0.34), QPointF(c.x() + r * 0.34, c.y() - r * 0.1));
        const auto sparkle = [&](double x, double y, double arm) {
            p.drawLine(QPointF(c.x() + r * (x - arm), c.y() + r * y), QPointF(c.x() + r * (x + arm), c.y() + r * y));
            p.drawLine(QPointF(c.x() + r * x, c.y() + r * (y - arm)), QPointF(c.x() + r * x, c.y() + r * (y + arm)));
        };
        sparkle(0.5, -0.62, 0.22);
        sparkle(-0.2, -0.62, 0.12);
        sparkle(0.64, 0.16, 0.12);
        break;
    }
    case 72: {
        // A ring with an arrow pointing down in it.
        const double r = s * 0.5;
        p.drawEllipse(c, r * 0.9, r * 0.9);
        p.drawLine(QPointF(c.x(), c.y() - r * 0.48), QPointF(c.x(), c.y() + r * 0.44));
        QPainterPath head;
        head.moveTo(c.x() - r * 0.34, c.y() + r * 0.1);
        head.lineTo(c.x(), c.y() + r * 0.44);
        head.lineTo(c.x() + r * 0.34, c.y() + r * 0.1);
        p.drawPath(head);
        break;
    }
    case 73: {
        // A painter's palette: a round board with a thumb hole on its lower
        // right and three dabs of paint.
        const double r = s * 0.5;
        QPainterPath board;
        board.moveTo(c.x() + r * 0.86, c.y() + r * 0.12);
        // Five curves in units of the radius, each starting where the last one ended. The fourth
        // and fifth bend inward at the lower right for the thumb, and the fifth ends at the
        // starting point, which completes the outline.
        board.cubicTo(c.x() + r * 0.98, c.y() - r * 0.62, c.x() + r * 0.3, c.y() - r * 0.92, c.x() - r * 0.22, c.y() - r * 0.86);
        board.cubicTo(c.x() - r * 0.8, c.y() - r * 0.78, c.x() - r * 0.98, c.y() - r * 0.12, c.x() - r * 0.86, c.y() + r * 0.36);
        board.cubicTo(c.x() - r * 0.72, c.y() + r * 0.9, c.x() - r * 0.04, c.y() + r * 0.98, c.x() + r * 0.24, c.y() + r * 0.78);
        board.cubicTo(c.x() + r * 0.46, c.y() + r * 0.62, c.x() + r * 0.2, c.y() + r * 0.4, c.x() + r * 0.42, c.y() + r * 0.26);
        board.cubicTo(c.x() + r * 0.58, c.y() + r * 0.16, c.x() + r * 0.8, c.y() + r * 0.36, c.x() + r * 0.86, c.y() + r * 0.12);
        p.drawPath(board);
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const QPointF dab : {QPointF(-0.42, -0.3), QPointF(-0.02, -0.5), QPointF(0.4, -0.3)})
            p.drawEllipse(QPointF(c.x() + r * dab.x(), c.y() + r * dab.y()), r * 0.14, r * 0.14);
        p.restore();
        break;
    }
    default: break;
    }
    p.restore();
}

// Symbols drawn as strokes on a square of side `side` laid over `box`, of
// their own width unless `line` gives one.
bool paintLineSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color,
                     std::optional<double> line = std::nullopt)
{
    // The keys decide which names are drawn here, and the value picks one of two width rules: 11
    // stands for a pen of side / 11 but at least 1.2, anything else for side / 12 but at least 1.
    // A name needs both a row here and a branch below; with a row alone the call would report
    // success and draw nothing.
    static const std::map<std::string, double, std::less<>> lineWidths{
        {"chevron.up", 11}, {"textformat", 11}, {"arrow.2.squarepath", 11}, {"arrow.right", 11},
        {"arrow.right.to.line", 11}, {"arrow.triangle.capsulepath", 11}, {"rectangle.dashed", 12},
        {"plus.forwardslash.minus", 12}, {"plusminus", 12}, {"eye", 12}, {"sidebar.left", 12},
        {"checkmark", 11}, {"archivebox", 12}, {"cloud", 12}, {"tray.full", 12},
        {"point.topleft.down.to.point.bottomright.curvepath", 12},
    };
    const auto found = lineWidths.find(name);
    if (found == lineWidths.end()) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // A width handed in replaces the rule. Otherwise a side of 22 gives 2 in the first group and
    // about 1.83 in the second, while at 12 the first group is held at 1.2 and the second comes to
    // exactly 1.
    QPen pen(color, line ? *line : found->second == 11 ? std::max(1.2, side / 11) : std::max(1.0, side / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(box.x() + x * side, box.y() + y * side); };
    // `dx` and `dy` give the direction the arrow points in, one unit long. For (1, 0) the strokes
    // go back and down, and back and up, by 0.22 of the side on each axis, so each is about 0.31
    // of the side long.
    const auto arrowHead = [&](QPointF tip, double dx, double dy) {
        // Two strokes back from the tip, at right angles to each other.
        const double length = side * 0.22;
        painter.drawLine(tip, tip + QPointF((-dx - dy) * length, (-dy + dx) * length));
        painter.drawLine(tip, tip + QPointF((-dx + dy) * length, (-dy - dx) * length));
    };
    if (name == "chevron.up") {
        painter.drawPolyline(QPolygonF{at(0.28, 0.6), at(0.5, 0.38), at(0.72, 0.6)});
    } else if (name == "textformat") {
        // Starts from the font already set on the painter, so the letters take the caller's
        // family; the pixel size is 0.62 of the side, cut to a whole number and at least 6.
        QFont font = painter.font();
        font.setPixelSize(std::max(6, int(side * 0.62)));
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Aa"));
    } else if (name == "arrow.2.squarepath") {
        painter.drawPolyline(QPolygonF{at(0.22, 0.5), at(0.22, 0.3), at(0.72, 0.3)});
        arrowHead(at(0.78, 0.3), 1, 0);
        painter.drawPolyline(QPolygonF{at(0.78, 0.5), at(0.78, 0.7), at(0.28, 0.7)});
        arrowHead(at(0.22, 0.7), -1, 0);
    } else if (name == "arrow.right") {
        painter.drawLine(at(0.22, 0.5), at(0.76, 0.5));
        arrowHead(at(0.78, 0.5), 1, 0);
    } else if (name == "arrow.right.to.line") {
        painter.drawLine(at(0.16, 0.5), at(0.64, 0.5));
        arrowHead(at(0.66, 0.5), 1, 0);
        painter.drawLine(at(0.82, 0.26), at(0.82, 0.74));
    } else if (name == "arrow.triangle.capsulepath") {
        // A loop of two half circles joined by straight runs, with an arrow
        // on the upper run pointing right.
        QPainterPath loop;
        loop.moveTo(at(0.36, 0.3));
        loop.lineTo(at(0.64, 0.3));
        // Negative sweeps go clockwise. This half circle starts at the top of its square and
        // passes through the right to the bottom; the one further down starts at the bottom and
        // passes through the left to the top, ending where the loop began. Each start angle fits
        // the end of the straight run before it, otherwise arcTo would add a joining line.
        loop.arcTo(QRectF(at(0.44, 0.3), at(0.84, 0.7)), 90, -180);
        loop.lineTo(at(0.36, 0.7));
        loop.arcTo(QRectF(at(0.16, 0.3), at(0.56, 0.7)), 270, -180);
        painter.drawPath(loop);
        QPainterPath head;
        head.moveTo(at(0.6, 0.3));
        head.lineTo(at(0.48, 0.2));
        head.lineTo(at(0.48, 0.4));
        head.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(head);
    } else if (name == "rectangle.dashed") {
        // The painter holds a copy of the pen, so the dashed style has to be handed to it again.
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(at(0.08, 0.2), at(0.92, 0.8)), side * 0.08, side * 0.08);
    } else if (name == "plus.forwardslash.minus") {
        painter.drawLine(at(0.1, 0.3), at(0.4, 0.3));
        painter.drawLine(at(0.25, 0.15), at(0.25, 0.45));
        painter.drawLine(at(0.35, 0.85), at(0.65, 0.15));
        painter.drawLine(at(0.6, 0.7), at(0.9, 0.7));
    } else if (name == "plusminus") {
        painter.drawLine(at(0.5, 0.14), at(0.5, 0.54));
        painter.drawLine(at(0.3, 0.34), at(0.7, 0.34));
        painter.drawLine(at(0.3, 0.78), at(0.7, 0.78));
    } else if (name == "eye") {
        QPainterPath lid;
        // Each lid is one curve whose control point is at 0.1 or 0.9; a curve reaches half way to
        // it, so the eye is open from 0.3 to 0.7 and the pupil of 0.13 has room.
        lid.moveTo(at(0.06, 0.5));
        lid.quadTo(at(0.5, 0.1), at(0.94, 0.5));
        lid.quadTo(at(0.5, 0.9), at(0.06, 0.5));
        painter.drawPath(lid);
        painter.setBrush(color);
        painter.drawEllipse(at(0.5, 0.5), side * 0.13, side * 0.13);
    } else if (name == "checkmark") {
        painter.drawPolyline(QPolygonF{at(0.18, 0.54), at(0.4, 0.76), at(0.82, 0.26)});
    } else if (name == "archivebox") {
        // A lid over a box with a handle slot.
        painter.drawRoundedRect(QRectF(at(0.08, 0.16), at(0.92, 0.36)), side * 0.04, side * 0.04);
        painter.drawRoundedRect(QRectF(at(0.14, 0.36), at(0.86, 0.86)), side * 0.06, side * 0.06);
        painter.drawLine(at(0.38, 0.54), at(0.62, 0.54));
    } else if (name == "cloud") {
        QPainterPath cloud;
        cloud.moveTo(at(0.28, 0.76));
        // Three clockwise arcs, left, top and right, follow one another; arcTo joins the end of
        // each to the start of the next with a straight line. Closing the path gives the flat base
        // at 0.76.
        cloud.arcTo(QRectF(at(0.06, 0.44), at(0.38, 0.76)), 270, -180);
        cloud.arcTo(QRectF(at(0.24, 0.22), at(0.66, 0.64)), 160, -140);
        cloud.arcTo(QRectF(at(0.56, 0.40), at(0.94, 0.76)), 110, -200);
        cloud.closeSubpath();
        painter.drawPath(cloud);
    } else if (name == "tray.full") {
        // A tray with two lines of contents.
        QPainterPath tray;
        tray.moveTo(at(0.08, 0.58));
        tray.lineTo(at(0.3, 0.58));
        tray.lineTo(at(0.36, 0.68));
        tray.lineTo(at(0.64, 0.68));
        tray.lineTo(at(0.7, 0.58));
        tray.lineTo(at(0.92, 0.58));
        painter.drawPath(tray);
        painter.drawRoundedRect(QRectF(at(0.08, 0.18), at(0.92, 0.84)), side * 0.1, side * 0.1);
        painter.drawLine(at(0.3, 0.32), at(0.7, 0.32));
        painter.drawLine(at(0.3, 0.45), at(0.7, 0.45));
    } else if (name == "point.topleft.down.to.point.bottomright.curvepath") {
        // Two points joined by an S-shaped path.
        QPainterPath curve;
        curve.moveTo(at(0.22, 0.22));
        // The control points lie straight below the first point and straight above the second, so
        // the path leaves and arrives upright and crosses over in the middle.
        curve.cubicTo(at(0.22, 0.7), at(0.78, 0.3), at(0.78, 0.78));
        painter.drawPath(curve);
        painter.setBrush(color);
        painter.drawEllipse(at(0.22, 0.22), side * 0.11, side * 0.11);
        painter.drawEllipse(at(0.78, 0.78), side * 0.11, side * 0.11);
    } else if (name == "sidebar.left") {
        painter.drawRoundedRect(QRectF(at(0.06, 0.18), at(0.94, 0.82)), side * 0.1, side * 0.1);
        painter.drawLine(at(0.38, 0.18), at(0.38, 0.82));
        painter.drawLine(at(0.15, 0.32), at(0.28, 0.32));
        painter.drawLine(at(0.15, 0.44), at(0.28, 0.44));
    }
    painter.restore();
    return true;
}

// A line through `points` whose inner corners are rounded off `radius`
// along each side; `closed` joins the last point to the first straight.
QPainterPath roundedCorners(const std::vector<QPointF> &points, double radius, bool closed)
{
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points.front());
    // Gives the point `radius` along the way from a corner to its neighbour, but at most half way,
    // so the roundings at both ends of a short segment cannot overlap: with a radius of 3 on a
    // segment of 4 it goes 2. Two equal points give the corner itself, which avoids a division by
    // zero.
    const auto toward = [radius](QPointF from, QPointF to) {
        const QPointF d = to - from;
        const double length = std::hypot(d.x(), d.y());
        return length > 0 ? from + d * (std::min(radius, length / 2) / length) : from;
    };
    // Corners need a neighbour on either side, so the first and last points are left out and stay
    // sharp, also when the path is closed. Each corner becomes a line up to where its rounding
    // starts and a curve with the corner as control point. Two points give a plain line.
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        path.lineTo(toward(points[i], points[i - 1]));
        path.quadTo(points[i], toward(points[i], points[i + 1]));
    }
    if (points.size() > 1) path.lineTo(points.back());
    if (closed) path.closeSubpath();
    return path;
}

// Symbols drawn on the square of `rect`'s shorter side, centred in it,
// with strokes `weight` wide: the cards' and the transcript's marks.
const std::set<std::string, std::less<>> &boxSymbols()
{
    // Decides what paintBoxSymbol() accepts. Names without a branch of their own there end in its
    // last part, which draws a ring: plain `circle` relies on that, and another name added here
    // without a branch would come out as an empty ring too. hasSymbol() reads the same set, so the
    // two agree.
    static const std::set<std::string, std::less<>> names{
        "circle", "circle.inset.filled", "checkmark.circle.fill", "largecircle.fill.circle", "square", "checkmark.square.fill",
        "square.and.pencil", "plus.rectangle.on.rectangle", "clock.arrow.circlepath", "arrow.up.right.square",
        "hand.raised.circle", "questionmark.circle", "list.bullet.circle", "person.crop.circle", "lightbulb.circle",
        // The menus' symbols.
        "apple.terminal", "arrow.forward.folder", "arrow.left.to.line", "doc.plaintext", "doc.richtext", "envelope",
        "link", "plus.bubble", "rectangle.badge.checkmark", "rectangle.badge.xmark", "rectangle.on.rectangle.slash",
        "rectangle.righthalf.inset.filled.arrow.right", "rectangle.split.2x1", "safari", "square.and.arrow.down",
        "macwindow.badge.plus", "textformat.size", "character.textbox",
        // The command palette's symbols.
        "arrow.down.to.line", "arrow.up.to.line", "arrow.turn.left.up", "arrow.turn.left.down", "arrow.uturn.backward",
        "arrow.uturn.backward.circle", "clear", "decrease.indent", "increase.indent", "delete.left", "doc.badge.plus", "gearshape",
        "line.horizontal.3", "number", "person.crop.square", "plus.square.on.square", "power", "text.append", "text.badge.minus",
        "text.cursor",
        // The image preview's zoom buttons.
        "plus.magnifyingglass", "minus.magnifyingglass",
    };
    return names;
}

bool paintBoxSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color, double weight)
{
    if (boxSymbols().find(name) == boxSymbols().end()) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(rect.width(), rect.height());
    const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    painter.setPen(linePen(color, weight));
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    // The ring lies half a stroke and another 0.5 inside the square, so the stroke does not touch
    // the edge: a square of 16 with a stroke of 2 gives a ring 13 across.
    const QRectF ring = r.adjusted(weight / 2 + 0.5, weight / 2 + 0.5, -weight / 2 - 0.5, -weight / 2 - 0.5);
    // A ring around a mark; the mark is what the name begins with.
    const auto ringAround = [&] { painter.drawEllipse(ring); };
    // Keeps what follows off a badge's disc at `centre`.
    const auto clipAwayBadge = [&](QPointF centre) {
        // The allowed area is the square grown by a stroke, since strokes on its border reach
        // outside, less a disc of 0.22 of the size. It stays in force until the painter is
        // restored, so callers put it between their own save and restore and draw the badge's mark
        // after that; drawn earlier the mark would be clipped away.
        QPainterPath everything;
        everything.addRect(r.adjusted(-weight, -weight, weight, weight));
        QPainterPath badge;
        badge.addEllipse(centre, s * 0.22, s * 0.22);
        painter.setClipPath(everything.subtracted(badge));
    };
    if (name == "square" || name == "checkmark.square.fill") {
        const QRectF square = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
        if (name == "square") {
            painter.drawRoundedRect(square, s * 0.15, s * 0.15);
        } else {
            // The check is cut out of the filled square: what lies behind shows through.
            QPainterPath filled;
            // The plain form's stroke reaches half its width beyond the square. Growing the filled
            // one by the same amount, corner radius included, gives both the same outer edge, so a
            // box does not change size when it is checked.
            filled.addRoundedRect(square.adjusted(-weight / 2, -weight / 2, weight / 2, weight / 2), s * 0.15 + weight / 2,
                                  s * 0.15 + weight / 2);
            QPainterPath check;
            check.moveTo(at(0.3, 0.52));
            check.lineTo(at(0.45, 0.66));
            check.lineTo(at(0.72, 0.36));
            fillCutOut(painter, filled, check, weight, color);
        }
    } else if (name == "square.and.pencil") {
        // An open square with a pencil leaning into its upper right corner.
        painter.drawPath(roundedCorners({at(0.5, 0.22), at(0.14, 0.22), at(0.14, 0.86), at(0.78, 0.86), at(0.78, 0.5)}, s * 0.08, false));
        painter.drawPolygon(QPolygonF{at(0.4, 0.6), at(0.43, 0.48), at(0.78, 0.13), at(0.87, 0.22), at(0.52, 0.57)});
    } else if (name == "plus.rectangle.on.rectangle" || name == "plus.square.on.square") {
        // A rectangle in front of another, a plus on the front one.
        painter.drawPath(roundedCorners({at(0.3, 0.18), at(0.88, 0.18), at(0.88, 0.62)}, s * 0.08, false));
        painter.drawRoundedRect(QRectF(at(0.12, 0.32), at(0.74, 0.84)), s * 0.08, s * 0.08);
        painter.drawLine(at(0.43, 0.46), at(0.43, 0.7));
        painter.drawLine(at(0.31, 0.58), at(0.55, 0.58));
    } else if (name == "clock.arrow.circlepath") {
        // A clock whose rim turns back on itself as an arrow.
        const QRectF rim(at(0.14, 0.14), at(0.86, 0.86));
        // drawArc counts in sixteenths of a degree, and the negative sweep goes clockwise: from
        // 200 degrees, left and a little low, over the top to 260, leaving a gap of 60. The point
        // at 200 degrees is about (0.16, 0.62) in the square, which is where `tail` puts the
        // arrowhead.
        painter.drawArc(rim, 200 * 16, -300 * 16);
        const QPointF tail = at(0.16, 0.62);
        painter.drawPolyline(QPolygonF{tail + QPointF(-0.1 * s, -0.12 * s), tail, tail + QPointF(0.14 * s, -0.06 * s)});
        painter.drawPolyline(QPolygonF{at(0.5, 0.3), at(0.5, 0.52), at(0.64, 0.62)});
    } else if (name == "circle.inset.filled") {
        // A ring around a filled centre, a gap between them.
        ringAround();
        const double inset = ring.width() * 0.22;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    } else if (name == "checkmark.circle.fill") {
        // A filled disc with its check mark cut out: what lies behind shows through.
        QPainterPath check;
        check.moveTo(at(0.29, 0.52));
        check.lineTo(at(0.44, 0.67));
        check.lineTo(at(0.71, 0.36));
        QPainterPath whole;
        whole.addEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        QPainterPathStroker stroke;
        // The check is cut at least 0.13 of the size wide, so it stays readable when the stroke is
        // thin: at a size of 16 a weight of 1.3 gives a cut of 2.08.
        stroke.setWidth(std::max(weight, s * 0.13));
        stroke.setCapStyle(Qt::RoundCap);
        stroke.setJoinStyle(Qt::RoundJoin);
        painter.fillPath(whole.subtracted(stroke.createStroke(check)), color);
    } else if (name == "arrow.up.right.square") {
        painter.drawRoundedRect(QRectF(at(0.16, 0.16), at(0.84, 0.84)), s * 0.14, s * 0.14);
        painter.drawLine(at(0.38, 0.62), at(0.64, 0.36));
        painter.drawPolyline(QPolygonF{at(0.44, 0.36), at(0.64, 0.36), at(0.64, 0.56)});
    } else if (name == "apple.terminal") {
        // A window with a prompt and a cursor.
        painter.drawRoundedRect(QRectF(at(0.08, 0.16), at(0.92, 0.84)), s * 0.12, s * 0.12);
        painter.drawPolyline(QPolygonF{at(0.26, 0.38), at(0.4, 0.5), at(0.26, 0.62)});
        painter.drawLine(at(0.48, 0.64), at(0.68, 0.64));
    } else if (name == "arrow.forward.folder") {
        // A folder with an arrow pointing right across it.
        painter.drawPolyline(QPolygonF{at(0.08, 0.36), at(0.08, 0.22), at(0.36, 0.22), at(0.44, 0.3)});
        painter.drawRoundedRect(QRectF(at(0.08, 0.3), at(0.92, 0.82)), s * 0.08, s * 0.08);
        painter.drawLine(at(0.32, 0.56), at(0.66, 0.56));
        painter.drawPolyline(QPolygonF{at(0.56, 0.46), at(0.66, 0.56), at(0.56, 0.66)});
    } else if (name == "arrow.left.to.line") {
        painter.drawLine(at(0.18, 0.26), at(0.18, 0.74));
        painter.drawLine(at(0.34, 0.5), at(0.84, 0.5));
        painter.drawPolyline(QPolygonF{at(0.5, 0.34), at(0.34, 0.5), at(0.5, 0.66)});
    } else if (name == "doc.plaintext" || name == "doc.richtext") {
        // A page with its corner folded, lines of text on it, and for rich
        // text a picture above them.
        painter.drawPath(roundedCorners({at(0.58, 0.08), at(0.18, 0.08), at(0.18, 0.92), at(0.82, 0.92), at(0.82, 0.32)}, s * 0.08, true));
        painter.drawPolyline(QPolygonF{at(0.58, 0.1), at(0.58, 0.32), at(0.8, 0.32)});
        const bool rich = name == "doc.richtext";
        if (rich) painter.drawRect(QRectF(at(0.32, 0.42), at(0.5, 0.56)));
        // In rich text the first line starts at 0.58 to clear the picture, which ends at 0.5; the
        // other two, below it, start at the left margin again. The last line is cut short at 0.56
        // in both forms.
        for (const double y : {0.48, 0.62, 0.76})
            painter.drawLine(at(rich && y < 0.6 ? 0.58 : 0.32, y), at(y == 0.76 ? 0.56 : 0.68, y));
    } else if (name == "envelope") {
        painter.drawRoundedRect(QRectF(at(0.1, 0.24), at(0.9, 0.76)), s * 0.08, s * 0.08);
        painter.drawPolyline(QPolygonF{at(0.14, 0.3), at(0.5, 0.54), at(0.86, 0.3)});
    } else if (name == "link") {
        // Two links of a chain, across the square.
        painter.translate(r.center());
        painter.rotate(-45);
        painter.translate(-r.center());
        painter.drawRoundedRect(QRectF(at(0.08, 0.38), at(0.56, 0.62)), s * 0.12, s * 0.12);
        painter.drawRoundedRect(QRectF(at(0.44, 0.38), at(0.92, 0.62)), s * 0.12, s * 0.12);
    } else if (name == "plus.bubble") {
        // A speech bubble with a plus in it.
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.1, 0.14), at(0.9, 0.7)), s * 0.16, s * 0.16);
        QPainterPath tail;
        tail.moveTo(at(0.26, 0.66));
        tail.lineTo(at(0.22, 0.88));
        tail.lineTo(at(0.44, 0.7));
        painter.drawPath(bubble.united(tail));
        painter.drawLine(at(0.5, 0.28), at(0.5, 0.56));
        painter.drawLine(at(0.36, 0.42), at(0.64, 0.42));
    } else if (name == "rectangle.badge.checkmark" || name == "rectangle.badge.xmark" || name == "macwindow.badge.plus") {
        // A window whose lower right corner gives way to the badge; a
        // window of the desktop has its title bar.
        painter.save();
        clipAwayBadge(at(0.76, 0.74));
        painter.drawRoundedRect(QRectF(at(0.06, 0.16), at(0.86, 0.74)), s * 0.1, s * 0.1);
        if (name == "macwindow.badge.plus") painter.drawLine(at(0.06, 0.32), at(0.86, 0.32));
        painter.restore();
        if (name == "macwindow.badge.plus") {
            painter.drawLine(at(0.76, 0.64), at(0.76, 0.84));
            painter.drawLine(at(0.66, 0.74), at(0.86, 0.74));
        } else if (name == "rectangle.badge.checkmark") {
            painter.drawPolyline(QPolygonF{at(0.64, 0.74), at(0.72, 0.82), at(0.88, 0.64)});
        } else {
            painter.drawLine(at(0.68, 0.66), at(0.84, 0.82));
            painter.drawLine(at(0.84, 0.66), at(0.68, 0.82));
        }
    } else if (name == "rectangle.on.rectangle.slash") {
        // A window in front of another, struck through.
        painter.drawPolyline(QPolygonF{at(0.3, 0.2), at(0.88, 0.2), at(0.88, 0.62)});
        painter.drawRoundedRect(QRectF(at(0.12, 0.34), at(0.74, 0.82)), s * 0.08, s * 0.08);
        painter.drawLine(at(0.1, 0.1), at(0.9, 0.9));
    } else if (name == "rectangle.righthalf.inset.filled.arrow.right") {
        // A window with its right half filled, and an arrow leaving it to the right.
        painter.drawRoundedRect(QRectF(at(0.04, 0.2), at(0.66, 0.8)), s * 0.08, s * 0.08);
        painter.fillRect(QRectF(at(0.38, 0.3), at(0.56, 0.7)), color);
        painter.drawLine(at(0.74, 0.5), at(0.96, 0.5));
        painter.drawPolyline(QPolygonF{at(0.86, 0.4), at(0.96, 0.5), at(0.86, 0.6)});
    } else if (name == "arrow.down.to.line" || name == "arrow.up.to.line") {
        // An arrow onto a bar, downward or upward.
        const bool down = name == "arrow.down.to.line";
        // Heights are given for the downward arrow and mirrored for the upward one: the tip at
        // 0.66 goes to 0.34 and the bar at 0.84 to 0.16. The same idea serves the turning arrows
        // below.
        const auto y = [down](double v) { return down ? v : 1 - v; };
        painter.drawLine(at(0.5, y(0.14)), at(0.5, y(0.66)));
        painter.drawPolyline(QPolygonF{at(0.32, y(0.48)), at(0.5, y(0.66)), at(0.68, y(0.48))});
        painter.drawLine(at(0.22, y(0.84)), at(0.78, y(0.84)));
    } else if (name == "arrow.turn.left.up" || name == "arrow.turn.left.down") {
        // A line from the right that turns at the left, up or down.
        const bool up = name == "arrow.turn.left.up";
        const auto y = [up](double v) { return up ? v : 1 - v; };
        painter.drawPath(roundedCorners({at(0.84, y(0.72)), at(0.3, y(0.72)), at(0.3, y(0.2))}, s * 0.14, false));
        painter.drawPolyline(QPolygonF{at(0.14, y(0.36)), at(0.3, y(0.2)), at(0.46, y(0.36))});
    } else if (name == "arrow.uturn.backward" || name == "arrow.uturn.backward.circle") {
        // An arrow back to the left over a turn on the right; in a ring for
        // the circled form.
        const bool circled = name == "arrow.uturn.backward.circle";
        if (circled) ringAround();
        // In a ring the arrow shrinks to 0.62 about the centre while the stroke stays as it is:
        // the tip at (0.2, 0.34) moves to about (0.31, 0.40).
        const double k = circled ? 0.62 : 1.0;
        const auto in = [&](double x, double y) { return at(0.5 + (x - 0.5) * k, 0.5 + (y - 0.5) * k); };
        QPainterPath turn;
        turn.moveTo(in(0.2, 0.34));
        turn.lineTo(in(0.58, 0.34));
        turn.cubicTo(in(0.9, 0.34), in(0.9, 0.8), in(0.58, 0.8));
        turn.lineTo(in(0.36, 0.8));
        painter.drawPath(turn);
        painter.drawPolyline(QPolygonF{in(0.34, 0.2), in(0.2, 0.34), in(0.34, 0.48)});
    } else if (name == "plus.magnifyingglass" || name == "minus.magnifyingglass") {
        // The magnifying glass with a plus or a minus in its lens.
        const QPointF lens = at(0.42, 0.42);
        painter.drawEllipse(lens, s * 0.32, s * 0.32);
        painter.drawLine(at(0.66, 0.66), at(0.9, 0.9));
        painter.drawLine(lens - QPointF(s * 0.15, 0), lens + QPointF(s * 0.15, 0));
        if (name == "plus.magnifyingglass") painter.drawLine(lens - QPointF(0, s * 0.15), lens + QPointF(0, s * 0.15));
    } else if (name == "clear") {
        painter.drawRoundedRect(QRectF(at(0.12, 0.12), at(0.88, 0.88)), s * 0.16, s * 0.16);
        painter.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        painter.drawLine(at(0.64, 0.36), at(0.36, 0.64));
    } else if (name == "decrease.indent" || name == "increase.indent") {
        // Lines of text, the upper three indented, with a wedge pointing in
        // or out beside them.
        for (const double y : {0.24, 0.42, 0.6}) painter.drawLine(at(0.46, y), at(0.88, y));
        painter.drawLine(at(0.12, 0.78), at(0.88, 0.78));
        if (name == "increase.indent") painter.drawPolyline(QPolygonF{at(0.16, 0.3), at(0.32, 0.42), at(0.16, 0.54)});
        else painter.drawPolyline(QPolygonF{at(0.32, 0.3), at(0.16, 0.42), at(0.32, 0.54)});
    } else if (name == "delete.left") {
        // The delete key: a tag pointing left with a cross in it.
        painter.drawPath(roundedCorners({at(0.3, 0.22), at(0.88, 0.22), at(0.88, 0.78), at(0.3, 0.78), at(0.08, 0.5)}, s * 0.06, true));
        painter.drawLine(at(0.48, 0.4), at(0.68, 0.6));
        painter.drawLine(at(0.68, 0.4), at(0.48, 0.6));
    } else if (name == "doc.badge.plus") {
        // A page whose lower right corner gives way to a plus.
        painter.save();
        clipAwayBadge(at(0.74, 0.76));
        painter.drawPath(roundedCorners({at(0.52, 0.08), at(0.16, 0.08), at(0.16, 0.86), at(0.72, 0.86), at(0.72, 0.28)}, s * 0.07, true));
        painter.drawPolyline(QPolygonF{at(0.52, 0.1), at(0.52, 0.28), at(0.7, 0.28)});
        painter.restore();
        painter.drawLine(at(0.74, 0.64), at(0.74, 0.88));
        painter.drawLine(at(0.62, 0.76), at(0.86, 0.76));
    } else if (name == "gearshape") {
        // A wheel with eight teeth round a hole.
        const QPointF c = r.center();
        painter.drawEllipse(c, s * 0.28, s * 0.28);
        painter.drawEllipse(c, s * 0.1, s * 0.1);
        // The teeth are strokes from 0.3 to 0.4 of the size, one every 45 degrees, 1.8 times as
        // wide as the rest. They start just outside the wheel's line at 0.28 and their round caps
        // run into it.
        painter.setPen(linePen(color, weight * 1.8));
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double angle = tooth * std::numbers::pi / 4;
            const QPointF out(std::cos(angle), std::sin(angle));
            painter.drawLine(c + out * (s * 0.3), c + out * (s * 0.4));
        }
    } else if (name == "line.horizontal.3") {
        for (const double y : {0.3, 0.5, 0.7}) painter.drawLine(at(0.14, y), at(0.86, y));
    } else if (name == "number") {
        painter.drawLine(at(0.42, 0.16), at(0.34, 0.84));
        painter.drawLine(at(0.66, 0.16), at(0.58, 0.84));
        painter.drawLine(at(0.18, 0.38), at(0.84, 0.38));
        painter.drawLine(at(0.16, 0.62), at(0.82, 0.62));
    } else if (name == "person.crop.square") {
        painter.drawRoundedRect(QRectF(at(0.12, 0.12), at(0.88, 0.88)), s * 0.14, s * 0.14);
        painter.drawEllipse(QRectF(at(0.4, 0.26), at(0.6, 0.46)));
        painter.drawArc(QRectF(at(0.3, 0.54), at(0.7, 0.86)), 0, 180 * 16);
    } else if (name == "power") {
        // A ring open at the top with a stroke down into it.
        painter.drawArc(QRectF(at(0.16, 0.18), at(0.84, 0.86)), 60 * 16, -300 * 16);
        painter.drawLine(at(0.5, 0.1), at(0.5, 0.46));
    } else if (name == "text.append" || name == "text.badge.minus") {
        // Lines of text, the last one short, and a plus or a minus after it.
        painter.drawLine(at(0.12, 0.26), at(0.88, 0.26));
        painter.drawLine(at(0.12, 0.44), at(0.88, 0.44));
        painter.drawLine(at(0.12, 0.62), at(0.5, 0.62));
        painter.drawLine(at(0.6, 0.76), at(0.88, 0.76));
        if (name == "text.append") painter.drawLine(at(0.74, 0.62), at(0.74, 0.9));
    } else if (name == "text.cursor") {
        // The text cursor: an upright with a bar at either end.
        painter.drawLine(at(0.5, 0.16), at(0.5, 0.84));
        painter.drawLine(at(0.36, 0.16), at(0.64, 0.16));
        painter.drawLine(at(0.36, 0.84), at(0.64, 0.84));
    } else if (name == "textformat.size") {
        // A small capital A beside a large one.
        painter.drawPolyline(QPolygonF{at(0.08, 0.82), at(0.23, 0.46), at(0.38, 0.82)});
        painter.drawLine(at(0.14, 0.68), at(0.32, 0.68));
        painter.drawPolyline(QPolygonF{at(0.4, 0.82), at(0.64, 0.18), at(0.88, 0.82)});
        painter.drawLine(at(0.49, 0.6), at(0.79, 0.6));
    } else if (name == "character.textbox") {
        // A small letter a in a box.
        painter.drawRoundedRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)), s * 0.14, s * 0.14);
        painter.drawEllipse(QRectF(at(0.34, 0.44), at(0.6, 0.72)));
        painter.drawLine(at(0.62, 0.36), at(0.62, 0.72));
    } else if (name == "rectangle.split.2x1") {
        painter.drawRoundedRect(QRectF(at(0.08, 0.2), at(0.92, 0.8)), s * 0.1, s * 0.1);
        painter.drawLine(at(0.5, 0.2), at(0.5, 0.8));
    } else if (name == "safari") {
        // A compass: its ring, and a needle whose north half is filled.
        painter.drawEllipse(ring);
        const QPolygonF north{at(0.68, 0.32), at(0.44, 0.44), at(0.56, 0.56)};
        const QPolygonF south{at(0.32, 0.68), at(0.44, 0.44), at(0.56, 0.56)};
        painter.setBrush(color);
        painter.drawPolygon(north);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(south);
    } else if (name == "square.and.arrow.down") {
        // An open box with an arrow down into it.
        painter.drawPolyline(QPolygonF{at(0.34, 0.4), at(0.2, 0.4), at(0.2, 0.88), at(0.8, 0.88), at(0.8, 0.4), at(0.66, 0.4)});
        painter.drawLine(at(0.5, 0.1), at(0.5, 0.62));
        painter.drawPolyline(QPolygonF{at(0.36, 0.48), at(0.5, 0.62), at(0.64, 0.48)});
    } else {
        ringAround();
        if (name == "hand.raised.circle") {
            painter.drawLine(at(0.5, 0.28), at(0.5, 0.56));
            painter.drawPoint(at(0.5, 0.7));
        } else if (name == "questionmark.circle") {
            QPainterPath path;
            path.moveTo(at(0.36, 0.4));
            path.cubicTo(at(0.36, 0.22), at(0.66, 0.22), at(0.64, 0.4));
            path.cubicTo(at(0.62, 0.5), at(0.5, 0.5), at(0.5, 0.6));
            painter.drawPath(path);
            painter.drawPoint(at(0.5, 0.73));
        } else if (name == "list.bullet.circle") {
            for (double y : {0.35, 0.5, 0.65}) {
                painter.drawPoint(at(0.33, y));
                painter.drawLine(at(0.44, y), at(0.68, y));
            }
        } else if (name == "person.crop.circle") {
            painter.drawEllipse(QRectF(at(0.4, 0.26), at(0.6, 0.46)));
            painter.drawArc(QRectF(at(0.3, 0.54), at(0.7, 0.86)), 0, 180 * 16);
        } else if (name == "lightbulb.circle") {
            // A bulb over its screw base.
            painter.drawArc(QRectF(at(0.34, 0.22), at(0.66, 0.54)), -30 * 16, 240 * 16);
            painter.drawLine(at(0.42, 0.6), at(0.58, 0.6));
            painter.drawLine(at(0.44, 0.7), at(0.56, 0.7));
        } else if (name == "largecircle.fill.circle") {
            painter.setBrush(color);
            painter.drawEllipse(QRectF(at(0.32, 0.32), at(0.68, 0.68)));
        }
    }
    painter.restore();
    return true;
}

// The application's own symbols: each drawn from one of the set's,
// turned. One row today.
struct AppSymbol {
    std::string_view source;
    double degrees; // clockwise turns are negative
};
// The source must be a name paintNamed() knows by another route: it is looked up again from the
// start, so a row that led back to itself would never end.
const std::map<std::string, AppSymbol, std::less<>> &appSymbols()
{
    static const std::map<std::string, AppSymbol, std::less<>> table{
        {"tamb.hideWhitespace", {"rectangle.compress.vertical", -90}},
    };
    return table;
}

} // namespace

bool isAppSymbol(std::string_view name) { return appSymbols().find(name) != appSymbols().end(); }

// The first three groups have tables to ask. The names of the line symbols are kept inside their
// paint function, so that one is run on a transparent one-pixel image and its answer used. No row
// or branch has to be repeated here for a new symbol.
bool hasSymbol(std::string_view name)
{
    if (symbolIDs().find(name) != symbolIDs().end() || isAppSymbol(name) || boxSymbols().find(name) != boxSymbols().end()) return true;
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&probe);
    return paintLineSymbol(painter, name, QRectF(0, 0, 1, 1), Qt::transparent);
}

namespace {

// Strokes of `line` width when given, else of the weight's width at `size`
// (the line symbols keep their own width then).
bool paintNamed(QPainter &p, std::string_view name, QPointF c, double size, Weight weight, std::optional<double> line,
                const QColor &color)
{
    // A size of zero or less becomes 13, so an empty box still gets a symbol of that size.
    if (size <= 0) size = 13;
    if (const auto own = appSymbols().find(name); own != appSymbols().end()) {
        // Turned about its centre: a quarter turn clockwise fills the
        // source's box with its width and height swapped.
        p.save();
        // With the centre moved to the origin, the source is drawn at (0, 0) and turns about its
        // own middle. The table counts counter-clockwise turns as positive while the painter turns
        // clockwise, hence the sign: -90 in the table becomes a clockwise quarter turn.
        p.translate(c);
        p.rotate(-own->second.degrees);
        const bool drawn = paintNamed(p, own->second.source, QPointF(0, 0), size, weight, line, color);
        p.restore();
        return drawn;
    }
    const double stroke = line.value_or(strokeWidth(size, weight));
    const QRectF square(c.x() - size / 2, c.y() - size / 2, size, size);
    if (const auto found = symbolIDs().find(name); found != symbolIDs().end()) {
        // The symbols whose marks are cut out of their fill subtract the marks
        // from the fill's outline, so the marks show what lies under them.
        paintSymbolShape(p, found->second, c, size, stroke, color);
        return true;
    }
    // The box symbols get the width worked out above. The line symbols get `line` itself, empty
    // when no width was asked for, so that they fall back to their own. The second call runs when
    // the first does not know the name, and false from both means nothing was drawn.
    return paintBoxSymbol(p, name, square, color, stroke) || paintLineSymbol(p, name, square, color, line);
}

} // namespace

bool paintSymbol(QPainter &painter, std::string_view name, const QRectF &box, const QColor &color, Weight weight)
{
    return paintSymbol(painter, name, box.center(), std::min(box.width(), box.height()), weight, color);
}

bool paintSymbol(QPainter &painter, std::string_view name, const QRectF &box, const QColor &color, double lineWidth)
{
    return paintNamed(painter, name, box.center(), std::min(box.width(), box.height()), Weight::Regular, lineWidth, color);
}

bool paintSymbol(QPainter &p, std::string_view name, QPointF c, double size, Weight weight, const QColor &color)
{
    return paintNamed(p, name, c, size, weight, std::nullopt, color);
}

namespace {

void paintRuby(QPainter &p, const QRectF &box, const QColor &color)
{
    const QRectF inset = box.adjusted(box.width() * 0.035, box.height() * 0.035, -box.width() * 0.035, -box.height() * 0.035);
    // The outline is given in a space of its own, about 454.3 wide and 406.11 high. The smaller of
    // the two ratios keeps it whole inside the inset box: in a box of 16 the inset is 14.88 and
    // the scale 14.88 / 454.3, about 0.033. The shift puts the middle of that space, (230,
    // 205.695), on the box's centre.
    const double s = std::min(inset.height() / 406.11, inset.width() / 454.3);
    const QPointF shift(inset.center().x() - 230 * s, inset.center().y() - 205.695 * s);
    auto at = [&](double x, double y) { return QPointF(x * s, y * s) + shift; };
    QPainterPath outline;
    outline.moveTo(at(131.12, 2.64));
    outline.lineTo(at(328.01, 2.64));
    outline.cubicTo(at(343.41, 2.64), at(357.78, 10.33), at(366.33, 23.14));
    outline.lineTo(at(448.54, 146.34));
    outline.cubicTo(at(460.47, 164.22), at(458.45, 187.98), at(443.67, 203.59));
    outline.lineTo(at(263.02, 394.36));
    outline.cubicTo(at(244.85, 413.55), at(214.29, 413.55), at(196.12, 394.36));
    outline.lineTo(at(15.47, 203.58));
    outline.cubicTo(at(0.69, 187.97), at(-1.33, 164.22), at(10.6, 146.33));
    outline.lineTo(at(92.8, 23.14));
    // The tangent arc into the top edge, as a curve through the corner.
    outline.quadTo(at(106.48, 2.64), at(131.12, 2.64));
    outline.closeSubpath();
    QPen pen = linePen(color, 1.1);
    pen.setMiterLimit(10);
    p.strokePath(outline, pen);
    QPainterPath facets;
    // Each row is a line from one point to another in the outline's space: the belt across, two
    // edges above it and three below that meet in the bottom point.
    const double lines[6][4] = {{18, 171.85, 442, 171.85}, {140, 20, 127, 171.85}, {320, 20, 333, 171.85},
                                {127, 171.85, 230, 350.75}, {333, 171.85, 230, 350.75}, {230, 171.85, 230, 350.75}};
    for (const auto &line : lines) {
        facets.moveTo(at(line[0], line[1]));
        facets.lineTo(at(line[2], line[3]));
    }
    p.strokePath(facets, linePen(color, 0.9));
}

void paintRust(QPainter &p, QPointF c, const QColor &color)
{
    p.save();
    p.translate(c);
    // Everything below is in sevenths of a unit, pens included: the ring's outer radius of 47.5
    // comes to about 6.8 and the tooth pen of 3 to about 0.43.
    p.scale(1.0 / 7.0, 1.0 / 7.0);
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), 47.5, 47.5);
    ring.addEllipse(QPointF(0, 0), 38.5, 38.5);
    // Two circles in one path under the odd-even rule leave the band between them, 38.5 to 47.5;
    // filling both by winding would give a full disc.
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, color);
    // Repeats a small shape `count` times round the origin, turned by 360 / count degrees each
    // time, as closed subpaths of one path. The 32 teeth are 11.25 degrees apart and point
    // outward; the 5 notches are 72 apart and point inward.
    auto teeth = [](const std::vector<QPointF> &points, int count) {
        QPainterPath path;
        for (int i = 0; i < count; ++i) {
            const double angle = i * 2 * std::numbers::pi / count;
            const double cs = std::cos(angle), sn = std::sin(angle);
            for (size_t k = 0; k < points.size(); ++k) {
                const QPointF q(points[k].x() * cs - points[k].y() * sn, points[k].x() * sn + points[k].y() * cs);
                if (k == 0) path.moveTo(q);
                else path.lineTo(q);
            }
            path.closeSubpath();
        }
        return path;
    };
    const QPainterPath outer = teeth({{46, 3}, {51, 0}, {46, -3}}, 32);
    p.fillPath(outer, color);
    QPen toothPen(color, 3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.strokePath(outer, toothPen);
    const QPainterPath notches = teeth({{-7, -42}, {0, -35}, {7, -42}}, 5);
    p.fillPath(notches, color);
    p.strokePath(notches, QPen(color, 6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    QPainterPath letter;
    // The letter's hole depends on direction: the first subpath runs clockwise and the second, the
    // outer shape round it, counter-clockwise, so under the winding rule they cancel inside the
    // hole and it stays open. Turning one of them round would fill it.
    letter.setFillRule(Qt::WindingFill);
    letter.moveTo(-8.5, -14.5);
    letter.lineTo(4.5, -14.5);
    letter.cubicTo(12.5, -14.5, 12.5, -6.5, 4.5, -6.5);
    letter.lineTo(-8.5, -6.5);
    letter.closeSubpath();
    letter.moveTo(-39.5, 22.5);
    for (QPointF point : {QPointF(0.5, 22.5), QPointF(0.5, 11.5), QPointF(-8.5, 11.5), QPointF(-8.5, 3.5), QPointF(1.5, 3.5)})
        letter.lineTo(point);
    letter.cubicTo(12.5, 3.5, 6.5, 22.5, 15.5, 22.5);
    for (QPointF point : {QPointF(40.5, 22.5), QPointF(40.5, 3.5), QPointF(34.5, 3.5), QPointF(34.5, 5.5)}) letter.lineTo(point);
    letter.cubicTo(34.5, 13.5, 25.5, 12.5, 24.5, 7.5);
    letter.cubicTo(23.5, 2.5, 19.5, -1.5, 18.5, -1.5);
    letter.cubicTo(33.5, -9.5, 24.5, -25.5, 12.5, -25.5);
    for (QPointF point : {QPointF(-34.5, -25.5), QPointF(-34.5, -14.5), QPointF(-24.5, -14.5), QPointF(-24.5, 11.5), QPointF(-39.5, 11.5)})
        letter.lineTo(point);
    letter.closeSubpath();
    p.fillPath(letter, color);
    p.strokePath(letter, QPen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.restore();
}

void paintBadge(QPainter &p, QPointF c, const QString &letters, const QColor &color)
{
    // The border is drawn 0.7 inside the 15 unit square, half its pen of 1.4, so its outer edge
    // falls on the square. The letters sit in the lower right corner, 1.5 off both sides.
    const QRectF box(c.x() - 7.5, c.y() - 7.5, 15, 15);
    p.setPen(QPen(color, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.7, 0.7, -0.7, -0.7), 3.5, 3.5);
    drawText(p, box.adjusted(0, 0, -1.5, -1.5), letters, 7, QFont::Black, color, Qt::AlignRight | Qt::AlignBottom);
}

} // namespace

void paintGlyph(QPainter &p, Glyph glyph, QPointF c, const std::optional<QColor> &color, bool dark)
{
    // A given colour wins over the glyph's own. Glyph shapes below are laid out in fixed units
    // about the centre, with no size to pass, unlike the named symbols.
    const QColor tint = color.value_or(tintColor(FileIcon::glyphTint(glyph), dark));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    switch (glyph) {
    case Glyph::Ruby: paintRuby(p, QRectF(c.x() - 8, c.y() - 8, 16, 16), tint); break;
    case Glyph::Python: {
        // Two interlocking rounded halves, as the language's mark.
        QPen pen = linePen(tint, 1.3);
        p.setPen(pen);
        QPainterPath upper;
        upper.moveTo(c.x() + 1.5, c.y() - 1);
        upper.lineTo(c.x() - 3.5, c.y() - 1);
        upper.quadTo(c.x() - 6, c.y() - 1, c.x() - 6, c.y() + 2);
        upper.moveTo(c.x() - 3.5, c.y() - 1);
        upper.lineTo(c.x() - 3.5, c.y() - 4.5);
        upper.quadTo(c.x() - 3.5, c.y() - 7, c.x() - 1, c.y() - 7);
        upper.lineTo(c.x() + 1.5, c.y() - 7);
        upper.quadTo(c.x() + 4, c.y() - 7, c.x() + 4, c.y() - 4.5);
        upper.lineTo(c.x() + 4, c.y() - 1);
        p.drawPath(upper);
        // The lower half is the upper one turned half way round the centre: a point 3.5 left and
        // 4.5 up lands 3.5 right and 4.5 down. The two dots are placed by the same rule.
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(180);
        turn.translate(-c.x(), -c.y());
        p.drawPath(turn.map(upper));
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QPointF(c.x() - 1, c.y() - 5), 0.8, 0.8);
        p.drawEllipse(QPointF(c.x() + 1, c.y() + 5), 0.8, 0.8);
        break;
    }
    case Glyph::JS: paintBadge(p, c, QStringLiteral("JS"), tint); break;
    case Glyph::TS: paintBadge(p, c, QStringLiteral("TS"), tint); break;
    case Glyph::GJS:
    case Glyph::GTS: {
        // A flame-like mark for Glimmer templates.
        QPainterPath flame;
        flame.moveTo(c.x(), c.y() - 7);
        flame.cubicTo(c.x() + 6, c.y() - 2, c.x() + 6, c.y() + 6, c.x(), c.y() + 7);
        flame.cubicTo(c.x() - 6, c.y() + 6, c.x() - 5, c.y() - 1, c.x() - 1, c.y() - 2);
        flame.cubicTo(c.x() - 1, c.y() + 1, c.x() + 1, c.y() + 2, c.x() + 1, c.y() + 2);
        flame.cubicTo(c.x() + 2, c.y() - 2, c.x(), c.y() - 4, c.x(), c.y() - 7);
        p.fillPath(flame, tint);
        break;
    }
    case Glyph::Rust: paintRust(p, c, tint); break;
    case Glyph::Ignore:
        // Built from two named symbols: a page and, inside its lower part, a small bold cross.
        // glyphHorizontalOffset() relies on this by using the page's offset.
        paintSymbol(p, "doc", c, 14.65, Weight::Regular, tint);
        paintSymbol(p, "xmark", QPointF(c.x() - 0.5, c.y() + 2.5), 5.5, Weight::Bold, tint);
        break;
    case Glyph::License:
        drawText(p, QRectF(c.x() - 7.5, c.y() - 7.5, 15, 15), QString(QChar(0x00A7)), 14, QFont::Medium, tint, Qt::AlignCenter, true);
        break;
    }
    p.restore();
}

void paintFileIcon(QPainter &p, std::string_view path, const std::optional<std::string> &language, QPointF c,
                   const std::optional<QColor> &color, bool dark)
{
    // A glyph, when the path or language has one, goes before the symbols. Either way the drawing
    // moves sideways by its measured offset rounded to half a unit, and the height stays at the
    // centre given. The first call for an icon pays for measuring it, unless it was measured
    // ahead.
    if (auto glyph = FileIcon::glyph(path, language)) {
        paintGlyph(p, *glyph, QPointF(c.x() + halfPointRounded(glyphHorizontalOffset(*glyph)), c.y()), color, dark);
        return;
    }
    const FileIcon::SymbolAndTint symbol = FileIcon::symbolAndTint(path, language);
    paintSymbol(p, symbol.symbol, QPointF(c.x() + halfPointRounded(symbolHorizontalOffset(symbol.symbol)), c.y()),
                FileIcon::symbolPointSize(symbol.symbol), FileIcon::symbolWeight(symbol.symbol),
                color.value_or(tintColor(symbol.tint, dark)));
}

std::optional<QRectF> inkBounds(const QImage &image) { return imageInkBounds(image); }

// Finds how far to move a drawing so that it looks centred. The optical centre is the average of
// the middle of the ink's extent and its centre of mass. In an image 64 pixels wide at ratio 4,
// ink from column 20 to 39 has its middle at 7.5 and, with its mass at 8, an optical centre of
// 7.75; the image's own middle is 8, so the result is 0.25 to the right.
double opticalOffset(const QImage &image, double fraction)
{
    if (image.isNull()) return 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // Rows are counted from the top and rounded up: 0.55 of 64 gives 36. Rows beneath do not count
    // towards extent or mass.
    const int rows = int(std::ceil(argb.height() * std::clamp(fraction, 0.0, 1.0)));
    double total = 0, weighted = 0;
    int left = argb.width(), right = -1;
    for (int y = 0; y < rows; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const double a = qAlpha(line[x]) / 255.0;
            total += a;
            weighted += (x + 0.5) * a;
            // Faint pixels, up to 0.09 of full alpha, still add to the mass but do not widen the
            // extent, so the soft fringe of a stroke cannot shift its edges.
            if (a > 0.09) left = std::min(left, x), right = std::max(right, x);
        }
    }
    // No ink in the rows looked at: nothing to centre, and the division below would have no mass
    // to divide by.
    if (right < 0 || total <= 0) return 0;
    const double box = (left + right + 1) / 2.0 / ratio;
    const double mass = weighted / total / ratio;
    const double optical = box + (mass - box) * 0.5;
    return argb.width() / ratio / 2 - optical;
}

// Doubles, rounds, halves: 0.3 gives 0.5 and 0.2 gives 0. std::round takes ties away from zero, so
// 0.25 gives 0.5 and -0.25 gives -0.5.
double halfPointRounded(double value) { return std::round(2 * value) / 2; }

namespace {

struct OffsetCache {
    std::mutex lock;
    std::map<std::string, double, std::less<>> values; // under lock
};

OffsetCache &offsetCache()
{
    static OffsetCache cache;
    return cache;
}

// Measured outside the lock: a thread asking for an offset another is
// measuring measures it too, to the same value, and never waits.
template <typename Paint> double measured(const std::string &key, double fraction, Paint paint)
{
    OffsetCache &cache = offsetCache();
    {
        std::lock_guard guard(cache.lock);
        if (auto found = cache.values.find(key); found != cache.values.end()) return found->second;
    }
    // At a ratio of 4 the 64 pixels make a 16 by 16 space, whose middle is the (8, 8) handed to
    // the painting function.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    image.fill(Qt::transparent);
    {
        // The painter ends with this block, before the image is read.
        QPainter painter(&image);
        paint(painter, QPointF(8, 8));
    }
    const double value = opticalOffset(image, fraction);
    std::lock_guard guard(cache.lock);
    // If another thread stored the key in the meantime, emplace keeps that entry and its value is
    // returned.
    return cache.values.emplace(key, value).first->second;
}

} // namespace

// These are the glyphs that go through drawText(). The answer sorts icons for measuring ahead, so
// a glyph that starts or stops using a font has to be changed here too; the same goes for the
// symbols below.
bool drawsText(Glyph glyph) { return glyph == Glyph::JS || glyph == Glyph::TS || glyph == Glyph::License; }

bool drawsText(std::string_view symbol) { return symbol == "curlybraces" || symbol == "chevron.left.forwardslash.chevron.right"; }

double symbolHorizontalOffset(std::string_view symbol)
{
    const std::string name(symbol);
    // The symbol is measured at the size and weight file icons use, in black since alpha alone
    // counts. For the page with a gear just the upper 0.55 of the rows count, which keeps most of
    // the badge at the lower right from pulling the page aside. The name is the cache key; size
    // and weight follow from it.
    return measured(name, symbol == "document.badge.gearshape" ? 0.55 : 1.0, [&](QPainter &painter, QPointF centre) {
        paintSymbol(painter, name, centre, FileIcon::symbolPointSize(name), FileIcon::symbolWeight(name), Qt::black);
    });
}

double glyphHorizontalOffset(Glyph glyph)
{
    // Uses the page's offset alone, so the small cross has no say in it.
    if (glyph == Glyph::Ignore) return symbolHorizontalOffset("doc");
    // The prefix keeps glyph names apart from symbol names, which share the cache.
    return measured("glyph:" + std::string(FileIcon::glyphName(glyph)), 1.0,
                    [&](QPainter &painter, QPointF centre) { paintGlyph(painter, glyph, centre, QColor(Qt::black), false); });
}

void measureFileIconsAhead(IconInk ink)
{
    // Calls the offset functions for their side effect of filling the cache. One call covers the
    // icons that need a font or those that do not, so both values of `ink` are needed to cover the
    // lot.
    const bool text = ink == IconInk::withText;
    for (Glyph glyph : FileIcon::allGlyphs)
        if (drawsText(glyph) == text) (void)glyphHorizontalOffset(glyph);
    for (std::string_view symbol : FileIcon::fileSymbols())
        if (drawsText(symbol) == text) (void)symbolHorizontalOffset(symbol);
}

} // namespace tamb::FileGlyphs
