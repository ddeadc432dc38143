#pragma once

#include <string>
#include <string_view>

class QFont;
class QString;

namespace tamb {

// What a permission card shows of a tool's input: every character that
// would hide or reorder what is approved (controls other than line feed and
// tab, bidirectional marks and overrides, invisible and format characters,
// malformed bytes) as a visible escape such as \u{202E}.
std::string visibleEscapes(std::string_view text);

// The width of `text` set on one line in `font`, rounded up, plus 1;
// +infinity when the text holds a line break of any kind (LF, VT, FF, CR,
// NEL, U+2028, U+2029), so its action takes a row of its own.
double singleLineWidth(const QString &text, const QFont &font);

// The width of one space of `font`'s family at `size`, and the tracking
// that makes it a gap of at least 5 points after a card glyph.
double glyphGapWidth(double size);

} // namespace tamb
