#pragma once

#include "richtext/AttrString.h"

#include <QFont>
#include <QRectF>

namespace tamb {

// Small text for the transcript's canvas and the previews' text views:
// captions, secondary labels and faint notes in one style each, and the
// inked area of a short string.

// The system font of `size` in `color`.
AttrString plainAttributedText(const QString &text, const RichColor &color, double size);
// The system font of `size` in "transcriptSecondary".
AttrString secondaryAttributedText(const QString &text, double size);
// `font` in the tertiary label colour.
AttrString tertiaryAttributedText(const QString &text, const QFont &font);

// The union of the glyph boxes of `text` set in `font` (characters it
// lacks in the fallback font that draws them), in the font's coordinates:
// y up, the origin on the baseline. The zero rectangle for no text or
// nothing drawn.
QRectF glyphInkBounds(const QString &text, const QFont &font);

} // namespace tamb
