#pragma once

#include <QColor>
#include <QFont>

#include <string>
#include <vector>

namespace tamb {

// A run of copied text with its look: what the editor puts on the
// clipboard as rich text. An invalid colour is the default text colour.
struct RichTextRun {
    std::u16string text;
    QColor color;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const RichTextRun &, const RichTextRun &) = default;
};

using RichText = std::vector<RichTextRun>;

// The plain text of the runs, joined.
std::u16string plainText(const RichText &text);

// The runs as an RTF document in `font`: a colour table of the runs'
// colours, and every character either plain ASCII, an escaped RTF control
// character (backslash and braces), a paragraph mark for a line break, or
// a \uN? escape (signed 16-bit, one per UTF-16 unit), so no text can break
// out of the document's syntax. Empty text gives an empty string.
std::string richTextFormat(const RichText &text, const QFont &font);

} // namespace tamb
