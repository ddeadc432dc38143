#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <string_view>

class QPainter;

namespace tamb {

// The few symbols the window's content draws by name ("rectangle.dashed",
// "terminal", "sparkles", "plus.forwardslash.minus", "doc.text", "doc",
// "xmark", "xmark.circle.fill", "plus", "plusminus", "eye",
// "sidebar.left"), painted as line art in `color` inside `rect`. An unknown
// name draws "doc.text".
void paintSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color);

} // namespace tamb
