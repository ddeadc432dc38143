#pragma once

#include "richtext/AttrString.h"

#include <QFont>
#include <QPointF>
#include <QRectF>

#include <cstdint>

#include <functional>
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

    // Where they were found: the layout's count of layouts then, and the
    // characters each decoration stands for (a code span's for each of its
    // plates, a quote's, a line number's, a bullet's); the markers hold the
    // line numbers first, `numberMarkers` of them.
    std::uint64_t layoutCount = 0;
    std::vector<AttrString::Range> pillSpans;
    std::vector<AttrString::Range> barSpans;
    std::vector<AttrString::Range> markerSpans;
    std::size_t numberMarkers = 0;
    // Per plate, what it was measured from: its line (its place in the
    // line fragments, its characters and caret stamp), the carets of its
    // ends from the line's left edge, the kerning left off its end and its
    // font's cap height. A plate whose line only moved (a table cell whose
    // column moved) is placed again from them without measuring the line.
    struct PlateCarets {
        std::uint64_t stamp = 0;
        std::size_t line = 0;
        AttrString::Range lineRange;
        double start = 0;
        double end = 0;
        double trail = 0;
        double cap = 0;
    };
    std::vector<PlateCarets> pillCarets;
};

// The decorations of a laid-out text. Returns at once, without measuring a
// line, for text that marks none. Given those found on the same layout
// before its last layout (taken: they are moved out), keeps the ones
// wholly on the lines that layout left standing (and clear of the last of
// them, whose neighbour below may have moved) and finds only the rest: the
// same decorations as found afresh.
TextDecorations findTextDecorations(const RichTextLayout &layout, TextDecorations *before = nullptr);

// The smaller distance from a line's baseline to its neighbours', of
// `count` lines whose baselines `baseline` gives; infinite for a lone line.
double baselineGap(std::size_t line, std::size_t count, const std::function<double(std::size_t)> &baseline);

// A box hugging a font's capitals on one line, from `startX` to `endX`:
// from the cap height above the baseline down to the baseline, with a
// padding above and below of half what the line's `gap` (the distance to
// its nearer neighbour's baseline, infinite for a lone line) leaves beside
// the capitals and a point, at least 0 and at most 4.
QRectF capHeightBox(double startX, double endX, double baseline, double capHeight, double gap);

// Such boxes over the lines a range of a laid-out text meets, one per line
// with the part of the range on it: across from the caret before that
// part to the caret after it, less the kerning after its last character
// when the line goes on past it.
struct CapHeightBox {
    AttrString::Range range;
    QRectF rect;
};
std::vector<CapHeightBox> capHeightBoxes(const RichTextLayout &layout, AttrString::Range range, const QFont &font);

// Paints them with the text's top left at `origin`: plates, then bars, then
// labels. With a `clip` (in the painter's coordinates), those outside it
// are skipped.
void paintTextDecorations(QPainter &painter, const TextDecorations &decorations, QPointF origin, bool dark, const QRectF &clip = QRectF());

// The path of a plate: a rectangle whose leading (left) corners are rounded
// by min(r, leading) and trailing corners by min(r, trailing), r being half
// its smaller side; a zero radius is a square corner.
QPainterPath pillPath(const QRectF &rect, double leading, double trailing);

} // namespace tamb
