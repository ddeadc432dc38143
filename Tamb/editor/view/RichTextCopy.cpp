/*
 * Turns styled runs into plain text or into an RTF string. The RTF path walks the runs twice:
 * first to fill the colour table, which has to stand in the header ahead of the text, then to
 * write one braced group per run that names its colour by table index. Both passes use the same
 * lookup, so the second finds the indexes the first assigned.
 */
#include "editor/view/RichTextCopy.h"

#include <QFontInfo>

#include <algorithm>
#include <cstdint>

namespace tamb {

std::u16string plainText(const RichText &text)
{
    std::u16string joined;
    for (const RichTextRun &run : text)
        joined += run.text;
    return joined;
}

namespace {

// Font names go into the font table as text: the same escapes as runs, and
// no semicolon (it ends the entry).
void appendEscaped(std::string &out, std::u16string_view text, bool inFontTable)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\r' || c == u'\n') {
            if (inFontTable)
                continue;
            // CR LF is one line break.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += "\\par\n";
        } else if (c == u'\t') {
            out += inFontTable ? " " : "\\tab ";
        } else if (inFontTable && c == u';') {
            continue;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Other control characters have no place in a document.
            continue;
        } else {
            // RTF's \u takes a signed 16-bit number, followed by one
            // replacement character for readers without Unicode.
            out += "\\u";
            // The cast wraps units from 0x8000 up to negative numbers: U+20AC is written as 8364,
            // U+FFFD (65533) as -3.
            out += std::to_string(int(std::int16_t(std::uint16_t(c))));
            out += '?';
        }
    }
}

} // namespace

std::string richTextFormat(const RichText &text, const QFont &font)
{
    // Runs that are all empty count as empty text too, not just an empty list.
    if (plainText(text).empty())
        return {};
    std::vector<QColor> colors;
    // Table indexes start at 1, because the header's colour table opens with a bare semicolon that
    // makes entry 0 the default colour. Comparing by rgb() ignores alpha, so colours that differ
    // only in opacity share an entry.
    auto colorIndex = [&](const QColor &color) -> int {
        if (!color.isValid())
            return 0;
        const QColor rgb = color.toRgb();
        for (std::size_t i = 0; i < colors.size(); ++i) {
            if (colors[i].rgb() == rgb.rgb())
                return int(i) + 1;
        }
        colors.push_back(rgb);
        return int(colors.size());
    };
    for (const RichTextRun &run : text)
        colorIndex(run.color);

    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fmodern ";
    appendEscaped(out, QFontInfo(font).family().toStdU16String(), true);
    out += ";}}\n{\\colortbl;";
    for (const QColor &color : colors)
        out += "\\red" + std::to_string(color.red()) + "\\green" + std::to_string(color.green()) + "\\blue" + std::to_string(color.blue()) + ";";
    out += "}\n";
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    // RTF sizes are in half points: 12.5 points gives 25. A font sized in pixels reports -1 points
    // and falls back to 12, giving 24.
    out += "\\f0\\fs" + std::to_string(std::max(1, int(points * 2 + 0.5))) + " ";
    for (const RichTextRun &run : text) {
        if (run.text.empty())
            continue;
        out += "{\\cf" + std::to_string(colorIndex(run.color));
        if (run.bold)
            out += "\\b";
        if (run.italic)
            out += "\\i";
        // The space ends the last control word; without it, text starting with a digit would be
        // read as part of the colour number.
        out += ' ';
        appendEscaped(out, run.text, false);
        out += '}';
    }
    out += "}";
    return out;
}

} // namespace tamb
