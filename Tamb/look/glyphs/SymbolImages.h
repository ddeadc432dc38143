#pragma once

#include "look/glyphs/FileIcon.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <string_view>

class QPalette;
class QToolButton;

namespace tamb {

// The one entry for a picture of any symbol, the set's or the
// application's own (FileGlyphs::paintSymbol draws them): `name` at
// `pointSize` and `weight` in `colour`, centred in a square a little
// larger than it, at twice the pixels. Made afresh at each call; an
// unknown name gives a null picture.
QPixmap symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour);
// The same picture at `scale` device pixels a point, as an image (a
// spinning symbol's frames).
QImage symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour, double scale);

// `name` fitted to `box` of a transparent picture `canvas` points large,
// its strokes `lineWidth` points wide, at `scale` device pixels a point:
// for rows whose symbol is sized by its box (a menu row that keeps room
// below its symbol passes a canvas taller than the box). Null for an
// unknown name.
QPixmap symbolImage(std::string_view name, const QSizeF &canvas, const QRectF &box, double lineWidth, const QColor &colour,
                    double scale);

// The same symbol as a menu or button icon, in the palette's text colours
// for its normal, disabled and highlighted states; null for an unknown
// name.
QIcon symbolIcon(std::string_view name, const QPalette &palette, double pointSize = 13,
                 FileIcon::Weight weight = FileIcon::Weight::Regular);
// The box-fitted picture above as such an icon.
QIcon symbolIcon(std::string_view name, const QPalette &palette, const QSizeF &canvas, const QRectF &box, double lineWidth,
                 double scale);

// Makes a checkable tool button a disclosure: the set's "chevron.right"
// while it is folded and "chevron.down" while open, beside its text, in the
// button's text colours; the picture follows the checked state and the
// palette from then on, and Qt's own arrow is not drawn.
void makeDisclosure(QToolButton *button, double pointSize = 9);

} // namespace tamb
