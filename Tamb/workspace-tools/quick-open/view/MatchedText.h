#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtCore/QString>

#include <vector>

#include "foundation/TextRange.h"

class QPainter;

namespace tamb {

// The application's font at a size in pixels (the lists' metrics are
// given in pixels) and weight.
QFont listFont(double pixels, QFont::Weight weight = QFont::Normal);

// One line of list text with its matched characters emphasised: the whole
// text in the base font and colour, each matched run bold in the match
// colour. Quick open's rows and the search results draw their titles,
// names, folders and match lines this way.
struct MatchedText {
    QString text;
    std::vector<TextRange> runs; // UTF-16 runs of matched characters
    QFont font;
    QColor plain;
    QColor matched;

    // The text as it is drawn: its bidirectional controls as visible
    // escapes (visibleBidiControls), since a name or a line of a file may
    // hold one that would reorder what follows it, each run moved to cover
    // the same characters.
    MatchedText drawn() const;
    // Runs from character positions (the fuzzy matcher's, counted in
    // grapheme clusters).
    static std::vector<TextRange> runsOfPositions(const QString &text, const std::vector<int> &positions);
    // The width the drawn text takes.
    double width() const;
    // Draws the drawn text in `rect`, vertically centred; when it does not fit it
    // is cut with an ellipsis at its end (`elideStart`: at its start, so the
    // end stays visible). Returns the width drawn.
    double paint(QPainter &painter, const QRectF &rect, bool elideStart = false) const;
};

} // namespace tamb
