#include "foundation/VisibleEscapes.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Utf8.h"

namespace tamb {

namespace {

bool hidesText(char32_t c)
{
    if (c < 0x20) return c != '\n' && c != '\t';
    if (c >= 0x7F && c <= 0x9F) return true;
    switch (c) {
    case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4: case 0x17B5: case 0x180E:
    case 0x3164: case 0xFEFF: case 0xFFA0:
        return true;
    default:
        break;
    }
    if (c >= 0x200B && c <= 0x200F) return true;  // zero-width, LRM, RLM
    if (c >= 0x2028 && c <= 0x202E) return true;  // separators, embeddings, overrides
    if (c >= 0x2060 && c <= 0x206F) return true;  // word joiner, isolates, deprecated formats
    if (c >= 0xFFF9 && c <= 0xFFFB) return true;  // interlinear annotations
    if (c >= 0xE0000 && c <= 0xE007F) return true; // tags
    return false;
}

void appendEscape(std::string &out, char32_t c)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\\u{%X}", unsigned(c));
    out += buffer;
}

void appendByteEscape(std::string &out, unsigned char byte)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x{%02X}", unsigned(byte));
    out += buffer;
}

// The text with every byte that is not part of UTF-8 as \x{FF}, and every
// character `escapes` picks as \u{202E}.
std::string escapedWhere(std::string_view text, bool (*escapes)(char32_t))
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        if (!sequence.valid) {
            appendByteEscape(out, static_cast<unsigned char>(text[i]));
            i += 1;
            continue;
        }
        size_t length = 0;
        const char32_t c = utf8CodePointAt(text, i, length);
        if (escapes(c)) appendEscape(out, c);
        else out.append(text.substr(i, length));
        i += std::max<size_t>(length, 1);
    }
    return out;
}

} // namespace

bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isHiddenControl(char32_t c)
{
    if (isBidiControl(c)) return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200B: // zero width space
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0xFEFF: // zero width no-break space
        return true;
    default:
        // Word joiner, invisible times, separator, plus.
        return c >= 0x2060 && c <= 0x2064;
    }
}

std::string visibleBidiControls(std::string_view text)
{
    // Every such control is E2 80 8B-8F, E2 80 AA-AE, E2 81 A0-A9, D8 9C or
    // EF BB BF.
    if (text.find_first_of("\xE2\xD8\xEF") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        const size_t length = std::max<size_t>(sequence.length, 1);
        size_t decoded = 0;
        const char32_t c = sequence.valid && length > 1 ? utf8CodePointAt(text, i, decoded) : 0;
        if (isHiddenControl(c)) appendEscape(out, c);
        else out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string visiblePath(std::string_view bytes) { return escapedWhere(bytes, isHiddenControl); }

bool pictureBidiControls(char16_t *units, std::size_t count)
{
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isBidiControl(units[i])) continue;
        units[i] = kBidiControlPicture;
        any = true;
    }
    return any;
}

std::string visibleEscapes(std::string_view text) { return escapedWhere(text, hidesText); }

} // namespace tamb
