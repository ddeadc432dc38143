#pragma once

#include "assistant/ui/transcript/ProseFindEngine.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class QFont;
class QPainter;
class QTextLayout;

namespace tamb {

class RichTextLayout;

// A rounded plate drawn behind a match: the current match's in the find
// highlight colour, the others' in the quieter one.
struct FindChip {
    QRectF box;
    bool isCurrent = false;
    friend bool operator==(const FindChip &, const FindChip &) = default;
};

// The chips of the boxes of a text's marked runs, given in text order, each
// on one line: a box that starts at most 0.5 pt after the line's last chip
// of the same kind joins it, so a match split across runs, or two matches
// that touch, show as one plate. Each chip is then widened by 1 pt on both
// sides; chips with no area are dropped.
std::vector<FindChip> mergeFindChips(const std::vector<FindChip> &boxes);
// Fills the chips: corner radius the least of 4 pt, half the height and
// half the width.
void paintFindChips(QPainter &painter, const std::vector<FindChip> &chips);

// Draws a text as `QPainter::drawText(rect, flags, text)` does (word wrap
// and alignment from `flags`), in `font` and `ink`, with chips behind its
// matches and the current match's text in the find chip text colour.
// Without matches it is that very call.
// Lays `layout` out in the lines `QPainter::drawText(rect, flags, text)`
// makes in a rect `width` wide (word wrap and alignment from `flags`), from
// the layout's top-left; the height the lines take.
double layOutAsDrawText(QTextLayout &layout, double width, int flags);
void drawFindableText(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QFont &font, const QColor &ink,
                      const std::vector<FindChipRange> &matches);
// The chips of matches in laid-out rich text whose top-left is at `origin`.
std::vector<FindChip> richTextFindChips(const RichTextLayout &layout, QPointF origin, const std::vector<FindChipRange> &matches);

// The chips of matches in one line of text in `font`'s metrics whose top-left is at `topLeft`.
std::vector<FindChip> lineFindChips(const QFont &font, const QString &text, QPointF topLeft, const std::vector<FindChipRange> &matches);

// A segment's text as find searches it.
std::u16string findUnits(const QString &text);

} // namespace tamb
