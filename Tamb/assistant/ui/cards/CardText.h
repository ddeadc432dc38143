#pragma once

#include "foundation/VisibleEscapes.h"

#include <string>
#include <string_view>

class QFont;
class QString;

namespace tamb {


// The width of `text` set on one line in `font`, rounded up, plus 1;
// +infinity when the text holds a line break of any kind (LF, VT, FF, CR,
// NEL, U+2028, U+2029), so its action takes a row of its own.
double singleLineWidth(const QString &text, const QFont &font);

// The width of one space of `font`'s family at `size`, and the tracking
// that makes it a gap of at least 5 points after a card glyph.
double glyphGapWidth(double size);

} // namespace tamb
