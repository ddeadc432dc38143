#pragma once

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

namespace tamb {

// The panes' pill warning colour: orange 28 % of the way to yellow. The
// corner pills, the problems list and its rows draw warnings in it.
QColor pillWarningColour();
// The error red and the check green of the problems views.
QColor problemErrorColour();
QColor problemCleanColour();

// The problems views' marks: a red octagon with a cross, a warning
// triangle, a green check in a circle. `tint` fills the mark in another
// colour (a selected row's white) and `inner` draws its cross or bar.
enum class ProblemMark { Error, Warning, Clean };
void paintProblemMark(QPainter &painter, ProblemMark mark, const QRectF &box, std::optional<QColor> tint = std::nullopt,
                      QColor inner = Qt::white);

} // namespace tamb
