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

// A command or text a card asks about, with every run of two or more
// blank lines (nothing but spaces and tabs) shown as one line that says how
// many there were ("\u22EF 30 blank lines \u22EF"): what follows them is in
// sight, not pushed under the card's cap by lines that show nothing.
std::string collapsedBlankLines(std::string_view text);

} // namespace tamb
