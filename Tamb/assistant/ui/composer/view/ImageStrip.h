#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/ui/composer/WrapLayout.h"
#include "preview/view/ImagePreviewController.h"

class QPainter;
class QRectF;

namespace tamb {

// The images of a transcript message, given as base64 text, in a wrapping
// strip: fitted (each scaled into a 200-point box, small ones enlarged) for
// an image item, square 56-point tiles aligned to the right above a user's
// text. An image that cannot be decoded, or is too large to decode,
// shows a quiet "Image" placeholder tile instead. Main thread.
namespace ImageStrip {

enum class Style { Fitted, Square };

inline constexpr double fittedSide = 200;
inline constexpr double squareSide = 56;
// Encoded images larger than this, or declaring more pixels than the
// composer accepts, are not decoded.
inline constexpr qint64 maxEncodedBytes = 25LL * 1024 * 1024;

// The decoded image of a base64 string, from a bounded process-wide cache
// keyed by the string's digest; a null image for what does not decode
// (strict base64, then an image), which is not cached and is tried again.
QImage decode(const std::string &base64);
size_t cachedImages();
// The placeholder tile's size: the "Image" label and its icon with their
// padding, in the 12-point system font. Computed once.
QSizeF placeholderSize();
// One size per string, in order.
std::vector<WrapSize> sizes(const std::vector<std::string> &images, Style style);
// The strip laid out in `maxWidth` (may be infinite).
WrapResult layout(const std::vector<std::string> &images, Style style, double maxWidth);
// Opens the preview window on a strip's images at the clicked one.
void openPreview(const std::vector<std::string> &images, int index);
// The bytes of a base64 string; none when it does not decode.
std::optional<QByteArray> bytesOf(const std::string &base64);

// The placeholder tile's inks: its fill, and its glyph's and label's.
struct PlaceholderInks {
    QColor fill;
    QColor label;
};
// The placeholder tile in `box`: the "photo" glyph, 5 points and "Image",
// centred on a rounded fill.
void paintPlaceholder(QPainter &painter, const QRectF &box, const PlaceholderInks &inks);

// Draws the strip with its top-left at `origin`; `dark` picks the hairline,
// and a tile that does not decode is a placeholder in `placeholder`'s inks.
void paint(QPainter &painter, QPointF origin, const std::vector<std::string> &images, Style style, double maxWidth, bool dark,
           const PlaceholderInks &placeholder);

} // namespace ImageStrip

// The preview window's items for the strings of a strip that decode, in
// order, and the place among them of the string at `index` (0 when it does
// not decode).
std::pair<std::vector<ImagePreviewController::Item>, int> stripPreviewItems(const std::vector<std::string> &images, int index);

} // namespace tamb
