/*
 * Writes numbers and fonts as short text for dumps: fontDescription joins family, size, weight and
 * slant, its size going through shortestNumber. Normal weight and an upright slant add no word.
 */
#include "richtext/TextDump.h"

#include "richtext/RichTextFonts.h"

#include <QFont>
#include <QFontDatabase>

#include <charconv>
#include <cmath>

namespace tamb {

std::string shortestNumber(double value)
{
    // Negative zero compares equal to 0 as well, and to_chars would write it as "-0".
    if (value == 0) return "0";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string fontDescription(const QFont &font)
{
    std::string out;
    const QString family = font.family();
    if (family == QFontDatabase::systemFont(QFontDatabase::FixedFont).family()) out = "mono";
    else if (family == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()) out = "system";
    else out = family.toStdString();
    // Rounding to thousandths keeps floating-point residue out of the text: 13.00004 becomes 13
    // and 4.1604 becomes 4.16.
    out += ' ' + shortestNumber(std::round(textSize(font) * 1000) / 1000);
    switch (font.weight()) {
    case QFont::Thin: out += " thin"; break;
    case QFont::ExtraLight: out += " extralight"; break;
    case QFont::Light: out += " light"; break;
    case QFont::Normal: break;
    case QFont::Medium: out += " medium"; break;
    case QFont::DemiBold: out += " semibold"; break;
    case QFont::Bold: out += " bold"; break;
    case QFont::ExtraBold: out += " extrabold"; break;
    case QFont::Black: out += " black"; break;
    default: out += " w" + std::to_string(int(font.weight())); break;
    }
    if (font.italic()) out += " italic";
    return out;
}

} // namespace tamb
