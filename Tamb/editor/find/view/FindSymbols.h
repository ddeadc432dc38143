#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <string_view>

class QPainter;

namespace tamb {

// The symbols of the find bar and its wrap indicator, by their names
// ("chevron.down", "chevron.right", "chevron.up", "xmark",
// "magnifyingglass", "textformat", "arrow.2.squarepath", "arrow.right",
// "arrow.right.to.line", "arrow.triangle.capsulepath"), drawn as line art
// in `color`, centred in `rect`. An unknown name draws nothing.
void paintFindSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color);

} // namespace tamb
