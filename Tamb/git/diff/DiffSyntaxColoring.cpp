/*
 * Holds the parts of diff colouring that need no grammar. One group decides whether a stored
 * colouring still applies, by appearance, theme token and a tag taken from the document. Another
 * measures how light a colour is and shifts it until it reads on emphasis backgrounds. The last
 * cuts rows into runs and text into lines, the units that colours are made for and mapped onto.
 */
#include "git/diff/DiffSyntaxColoring.h"

#include "foundation/DefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace tamb::DiffSyntaxColoring {

Precomputed::Tag Precomputed::tagFor(const DiffDocument &document)
{
    if (document.sides) return document.sides->fingerprint;
    return document;
}

bool Precomputed::fits(const DiffDocument &document, bool forDark, const std::string &forToken) const
{
    if (dark != forDark || themeToken != forToken) return false;
    // A fingerprint tag does not fit a document without sides. The full document comparison below
    // is reached just for tags that hold a document.
    if (const auto *fingerprint = std::get_if<uint64_t>(&tag)) return document.sides && document.sides->fingerprint == *fingerprint;
    return std::get<DiffDocument>(tag) == document;
}

std::string themeToken(const DefaultsStore &defaults, bool dark)
{
    std::string id = defaults.string(dark ? "darkSyntaxTheme" : "lightSyntaxTheme")
                         .value_or(dark ? "bluloco-dark" : "catppuccin-latte");
    // With the accent in the token, colourings stored under one accent stop fitting when another
    // is chosen.
    if (id == "system-accent") id += "\u00b7" + defaults.string("accentColorToken").value_or("");
    return id;
}

std::string themeToken(bool dark)
{
    return themeToken(appDefaults(), dark);
}

namespace {

// Our colours are sRGB already; components outside the gamut are brought
// into it, as a conversion to sRGB would.
RGBColor inSRGB(const RGBColor &color)
{
    // std::clamp does not catch NaN, so non-finite values are sorted out first; infinity becomes 0
    // as well, not 1.
    const auto clamp = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    return {clamp(color.red), clamp(color.green), clamp(color.blue), clamp(color.alpha)};
}

RGBColor blended(const RGBColor &color, const RGBColor &target, double fraction)
{
    const auto mix = [fraction](double a, double b) { return a * (1 - fraction) + b * fraction; };
    return {mix(color.red, target.red), mix(color.green, target.green), mix(color.blue, target.blue),
            mix(color.alpha, target.alpha)};
}

} // namespace

double lightness(const RGBColor &color)
{
    const RGBColor srgb = inSRGB(color);
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double y = 0.2126 * linear(srgb.red) + 0.7152 * linear(srgb.green) + 0.0722 * linear(srgb.blue);
    const double f = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116.0;
    return 116 * f - 16;
}

RGBColor legibleOnEmphasis(const RGBColor &color, bool dark)
{
    const RGBColor srgb = inSRGB(color);
    const double limit = dark ? 64 : 50;
    const auto readable = [&](const RGBColor &candidate) {
        const double value = lightness(candidate);
        return dark ? value >= limit : value <= limit;
    };
    if (readable(srgb)) return color;
    const RGBColor target = dark ? RGBColor{1, 1, 1, 1} : RGBColor{0, 0, 0, 1};
    // Bisects the share of white or black to mix in. high is a share that reads throughout: it
    // starts at 1, the pure target, and moves just to shares that passed the test, so high is what
    // gets returned. Twelve steps narrow the gap to 1/4096. In the dark appearance, black ends up
    // as a grey of about 0.61.
    double low = 0, high = 1;
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        if (readable(blended(srgb, target, middle))) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return blended(srgb, target, high);
}

std::vector<RowRange> segments(const std::vector<DiffDocument::Row> &rows)
{
    std::vector<RowRange> result;
    size_t start = 0;
    // Runs one past the last row so that the end of the list closes the final run. Hunk, context,
    // addition, hunk, removal gives {1, 3} and {4, 5}.
    for (size_t index = 0; index <= rows.size(); ++index) {
        if (index < rows.size() && rows[index].kind != DiffDocument::Row::Kind::Hunk) continue;
        if (index > start) result.push_back({start, index});
        start = index + 1;
    }
    return result;
}

std::vector<TextRange> lineRanges(std::u16string_view text)
{
    std::vector<TextRange> lines;
    const size_t length = text.size();
    size_t position = 0;
    while (position < length) {
        size_t contentsEnd = position;
        while (contentsEnd < length) {
            const char16_t unit = text[contentsEnd];
            if (unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029') break;
            ++contentsEnd;
        }
        size_t end = contentsEnd;
        if (end < length) {
            // CR LF has to count as one terminator, or an extra empty line would shift the number
            // of each later line. "a\r\nb" gives (0, 1) and (3, 1).
            end += text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n' ? 2 : 1;
        }
        lines.push_back({static_cast<std::ptrdiff_t>(position), static_cast<std::ptrdiff_t>(contentsEnd - position)});
        position = std::max(end, position + 1);
    }
    return lines;
}

} // namespace tamb::DiffSyntaxColoring
