#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace wordloom {

// A colour as 0xAARRGGBB, the layout of QRgb, so QColor::rgba() and
// QColor::fromRgba() convert without loss.
using Rgba = std::uint32_t;

// A face as the text carries it. Empty family and zero size mean "the
// storage's base font", so a run that only makes text bold does not pin a
// family or size.
struct TextFont {
    std::string family;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    // A weight on the 100-900 scale (500 medium) for faces between regular
    // and bold; 0 leaves the weight to `bold`.
    int weight = 0;

    friend bool operator==(const TextFont &, const TextFont &) = default;
};

// Underline styles the engine draws; marked (input-method) text uses single.
enum class UnderlineStyle : std::uint8_t { none = 0, single = 1 };

// The attributes of one run of text. An absent value falls back to the
// storage's base attributes when the text is typeset.
struct TextAttributes {
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    std::optional<TextFont> font;
    UnderlineStyle underline = UnderlineStyle::none;
    // Extra advance after every character, in points (tracking).
    std::optional<double> kern;

    bool isPlain() const { return !foreground && !background && !font && underline == UnderlineStyle::none && !kern; }

    // `overrides` wins wherever it has a value.
    TextAttributes mergedWith(const TextAttributes &overrides) const
    {
        TextAttributes result = *this;
        if (overrides.foreground)
            result.foreground = overrides.foreground;
        if (overrides.background)
            result.background = overrides.background;
        if (overrides.font)
            result.font = overrides.font;
        if (overrides.underline != UnderlineStyle::none)
            result.underline = overrides.underline;
        if (overrides.kern)
            result.kern = overrides.kern;
        return result;
    }

    friend bool operator==(const TextAttributes &, const TextAttributes &) = default;
};

// What a run's attributes fall back to: the view's font, text colour and
// tab width. Kept in the storage so a plain document stores no runs at all.
struct BaseTextAttributes {
    std::string fontFamily = "DejaVu Sans Mono";
    double pointSize = 12;
    Rgba foreground = 0xff000000;
    // Widths of a space between tab stops; 0 means four.
    int tabColumns = 0;

    friend bool operator==(const BaseTextAttributes &, const BaseTextAttributes &) = default;
};

} // namespace wordloom
