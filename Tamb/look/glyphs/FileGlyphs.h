#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>

#include <optional>
#include <string_view>

#include "look/glyphs/FileIcon.h"

class QImage;
class QPainter;

namespace tamb::FileGlyphs {

// The desktop colour of a file icon tint in the light or dark appearance.
QColor tintColor(const FileIcon::Tint &tint, bool dark);

// The application's one set of symbols: our own line-art forms of the
// symbols every view and menu names ("doc", "folder", "chevron.right",
// "magnifyingglass", "arrow.up", "eye", "sidebar.left"…), and the
// application's own names, each drawn from one of those turned
// ("tamb.hideWhitespace": "rectangle.compress.vertical" a quarter turn
// clockwise). Drawn centred on `centre` at about `pointSize` in `color`,
// or fitted to `box`. An unknown name draws nothing and answers false.
// Pictures of them come from symbolImage (SymbolImages.h).
bool paintSymbol(QPainter &painter, std::string_view name, QPointF centre, double pointSize, FileIcon::Weight weight,
                 const QColor &color);
bool paintSymbol(QPainter &painter, std::string_view name, const QRectF &box, const QColor &color,
                 FileIcon::Weight weight = FileIcon::Weight::Regular);
// Fitted to `box` with strokes `lineWidth` points wide, for marks sized by
// their box (cards, transcript rows, a pill's bolt).
bool paintSymbol(QPainter &painter, std::string_view name, const QRectF &box, const QColor &color, double lineWidth);
bool hasSymbol(std::string_view name);
bool isAppSymbol(std::string_view name);

// A custom file glyph in a 16 × 16 box centred on `centre`: in `color`
// when given (a selected row passes white), else in its own tint.
void paintGlyph(QPainter &painter, FileIcon::Glyph glyph, QPointF centre, const std::optional<QColor> &color, bool dark);

// A file's icon as every list composes it: the glyph when there is one,
// else the symbol in its tint, shifted by its optical offset.
void paintFileIcon(QPainter &painter, std::string_view path, const std::optional<std::string> &language, QPointF centre,
                   const std::optional<QColor> &color, bool dark);

// The ink of an image (alpha ≥ 25 of 255), in its own points (pixels over
// the device pixel ratio), top-down; none without ink.
std::optional<QRectF> inkBounds(const QImage &image);
// How far an image should move right to look centred: half its width minus
// the middle of its ink pulled halfway towards the ink's alpha centroid,
// over the top `fraction` of its height; 0 without ink.
double opticalOffset(const QImage &image, double fraction);
// Measured once per symbol or glyph, by rendering it. Any thread.
double symbolHorizontalOffset(std::string_view symbol);
double glyphHorizontalOffset(FileIcon::Glyph glyph);
// Whether a glyph or symbol is drawn with text (letters of a font) as well
// as shapes: its drawing needs the font database.
bool drawsText(FileIcon::Glyph glyph);
bool drawsText(std::string_view symbol);
enum class IconInk { shapesOnly, withText };
// Measures the offsets of the file glyphs and file symbols drawn with
// `ink` (a few milliseconds for all), for a worker to run while the first
// window is built: a list drawing its first rows of files then measures
// none of them on the main thread (about 2 ms of a launch's first frame
// otherwise). Those with text are best measured once the font database is
// filled, or they hold it while the window's own first texts wait. Any
// thread, once the application is made.
void measureFileIconsAhead(IconInk ink);
// Rounded to half points, halves away from zero.
double halfPointRounded(double value);

} // namespace tamb::FileGlyphs
