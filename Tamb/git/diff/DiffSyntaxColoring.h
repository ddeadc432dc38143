#pragma once

#include "foundation/RGBColor.h"
#include "foundation/TextRange.h"
#include "git/diff/DiffDocument.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamb {

class DefaultsStore;

// The syntax colours of a diff's two sides, and a colouring kept together
// with what it is valid for. The colouring itself (it needs the grammars)
// is in DiffSyntaxHighlighting.h; this header stays cheap for the stores
// that only keep records.
namespace DiffSyntaxColoring {

struct Span {
    TextRange range; // UTF-16 units from the start of the line, never empty
    RGBColor color;
    friend bool operator==(const Span &, const Span &) = default;
};

// A 1-based line number of one side to its coloured ranges, in the order
// the highlighter reported them. Lines without colour have no entry.
using LineSpans = std::map<int, std::vector<Span>>;

struct SideSpans {
    LineSpans oldSide;
    LineSpans newSide;
    friend bool operator==(const SideSpans &, const SideSpans &) = default;
};

struct Precomputed {
    // What the colouring is valid for: every document over the same side
    // texts (the sides' fingerprint), or exactly one document without
    // sides.
    using Tag = std::variant<uint64_t, DiffDocument>;
    // The first colouring of a landed diff, or the result of the
    // whole-file step (also when that step fell back to rows).
    enum class Quality { Rows, WholeFile };

    Tag tag;
    Quality quality = Quality::Rows;
    bool dark = false;
    std::string themeToken;
    SideSpans spans;

    // The tag a colouring of `document` carries.
    static Tag tagFor(const DiffDocument &document);
    // Whether the record was made for this appearance and theme and its
    // tag fits the document.
    bool fits(const DiffDocument &document, bool dark, const std::string &themeToken) const;

    friend bool operator==(const Precomputed &, const Precomputed &) = default;
};

// The colour scheme in force for an appearance, as stored colourings are
// compared against it: the chosen theme id ("bluloco-dark" or
// "catppuccin-latte" when none is chosen), and for "system-accent" a "·"
// and the accent colour token. The id is taken as stored, known or not.
std::string themeToken(const DefaultsStore &defaults, bool dark);
// The same from the application's defaults.
std::string themeToken(bool dark);

// CIE L* (0…100) of an sRGB colour.
double lightness(const RGBColor &color);
// A foreground colour moved just far enough towards white (dark
// appearance, L* ≥ 64) or black (light, L* ≤ 50) to read on the diff's
// emphasis backgrounds; colours already there come back unchanged.
RGBColor legibleOnEmphasis(const RGBColor &color, bool dark);

// A half-open range of row indexes.
struct RowRange {
    size_t begin = 0;
    size_t end = 0;
    friend bool operator==(const RowRange &, const RowRange &) = default;
};
// The maximal runs of rows without a hunk row, in row order; never empty.
std::vector<RowRange> segments(const std::vector<DiffDocument::Row> &rows);

// The lines of a text as (start, length without terminator). Terminators
// are those of a paragraph: LF, CR, CR LF, NEL, LS and PS. A final
// terminator adds no empty line; an empty text has no lines.
std::vector<TextRange> lineRanges(std::u16string_view text);

} // namespace DiffSyntaxColoring

} // namespace tamb
