#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tamb::preview {

// A font as text attributes carry it: family, size in points, weight on
// the 100-900 scale (400 regular, 500 medium, 700 bold), slant.
struct TextFont {
    std::string family;
    double pointSize = 0;
    int weight = 400;
    bool italic = false;
    friend bool operator==(const TextFont &, const TextFont &) = default;
};

// Markdown emphasis as font traits: a set of flags over 8 bits.
using MarkdownEmphasis = uint8_t;
inline constexpr MarkdownEmphasis kEmphasisItalic = 1;
inline constexpr MarkdownEmphasis kEmphasisBold = 2;

// The font manager: the face of `family` at `pointSize` that really has
// the traits (italic for flag 1, bold for flag 2), or none when the family
// has no such face. Never a slanted or emboldened stand-in.
using FaceLookup = std::function<std::optional<TextFont>(const std::string &family, double pointSize, MarkdownEmphasis traits)>;

// The face of `font` for emphasis flags 1, 2 or 3: the family's face with
// those traits at the font's size, when it differs from the font and
// really has them; none otherwise.
std::optional<TextFont> emphasisFace(const TextFont &font, MarkdownEmphasis flags, const FaceLookup &lookup);

// A font's faces for markdown emphasis, keyed by flags (1 italic, 2 bold,
// 3 both), and which of the single flags the family can really show.
struct EmphasisFaces {
    TextFont base;
    std::map<MarkdownEmphasis, TextFont> faces;
    MarkdownEmphasis expresses = 0;
    bool expressesItalic() const { return expresses & kEmphasisItalic; }
    bool expressesBold() const { return expresses & kEmphasisBold; }
};

EmphasisFaces makeEmphasisFaces(const TextFont &base, const FaceLookup &lookup);

// The face a run of emphasis flags is shown in: the face of its exact
// flags, else the bold face when it is bold, else the italic face when it
// is italic; none when the font has none of these.
std::optional<TextFont> faceForRun(const EmphasisFaces &faces, MarkdownEmphasis flags);

} // namespace tamb::preview
