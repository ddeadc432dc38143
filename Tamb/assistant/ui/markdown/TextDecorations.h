#pragma once

#include "richtext/AttrString.h"

#include <QFont>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;
class QPainterPath;

namespace tamb {

class RichTextLayout;

// What assistant text marks for its drawer instead of inking it itself:
// the plates behind inline code, the bars beside quotes, and the labels
// beside lines (line numbers, then list bullets). Found once from a laid-out
// text, in the layout's coordinates (y down from the text's top), and
// painted under the text.
struct TextDecorations {
    // The plate behind one line's stretch of inline code; its ends are
    // rounded by `leading` and `trailing` (0 where the code goes on to the
    // next line, so a wrapped span shows one plate split square).
    struct Pill {
        QRectF rect;
        double leading = 0;
        double trailing = 0;
    };
    // A label drawn beside the text: its top left (the top of its font's
    // ascent), its text, font and colour.
    struct Marker {
        QPointF at;
        QString text;
        QFont font;
        RichColor color;
    };
    std::vector<Pill> pills;
    std::vector<QRectF> bars;
    std::vector<Marker> markers;

    bool empty() const { return pills.empty() && bars.empty() && markers.empty(); }
};

// The decorations of a laid-out text. Returns at once, without measuring a
// line, for text that marks none.
TextDecorations findTextDecorations(const RichTextLayout &layout);

// Paints them with the text's top left at `origin`: plates, then bars, then
// labels. With a `clip` (in the painter's coordinates), those outside it
// are skipped.
void paintTextDecorations(QPainter &painter, const TextDecorations &decorations, QPointF origin, bool dark, const QRectF &clip = QRectF());

// The path of a plate: a rectangle whose leading (left) corners are rounded
// by min(r, leading) and trailing corners by min(r, trailing), r being half
// its smaller side; a zero radius is a square corner.
QPainterPath pillPath(const QRectF &rect, double leading, double trailing);

} // namespace tamb
