#pragma once

#include "syntax/TextSource.h"

#include "foundation/RGBColor.h"

#include <vector>

namespace tamb::syntax {

// A colour that follows the light or dark appearance.
struct DynamicColor {
    RGBColor light;
    RGBColor dark;
};

// The colour as the light or the dark appearance shows it.
RGBColor resolvedColor(const DynamicColor &color, bool dark);
// c's hue, half its saturation, 0.9 × the brightness of `brightnessSource`
// (HSB), alpha 1: a diff tint at the brightness of the theme's text.
RGBColor tinted(const RGBColor &color, const RGBColor &brightnessSource);

struct ColorSpan {
    TextRange range;
    RGBColor color;
    friend bool operator==(const ColorSpan &, const ColorSpan &) = default;
};

enum class DiffLineKind { addition, removal, hunkHeader, fileHeader, meta, other };

struct DiffWordEmphasis {
    TextRange range;
    bool onRemovedLine = false;
};

// What patch colouring needs of the diff documents: the kind of a
// unified-diff line and the changed words of paired lines.
class DiffLineClassifier {
public:
    virtual ~DiffLineClassifier() = default;
    virtual DiffLineKind lineKind(const TextSource &text, TextRange line) const = 0;
    virtual std::vector<DiffWordEmphasis> changedWords(const TextSource &text, TextRange wholeLines) const = 0;
};

// The whole lines given, grown up and down over adjacent added, removed
// and meta lines (at most 400 each way), and whether any of them, or of
// the lines given, is a removal.
struct ChangeBlock {
    TextRange lines;
    bool hasRemoval = false;
};
ChangeBlock changeBlock(const TextSource &text, TextRange wholeLines, const DiffLineClassifier &classifier);

// The diff palette's line and word tints.
struct PatchPalette {
    DynamicColor addedLine;
    DynamicColor removedLine;
    DynamicColor addedWord;
    DynamicColor removedWord;
};

// The colouring of the whole lines of `lines`: one colour per line
// (tints for added and removed lines, the comment colour for headers and
// meta lines, plain for the rest; nothing for an empty last line), then,
// when their change block holds a removal, the changed words of the block
// that reach into the lines (whole, even past them).
struct PatchColoring {
    TextRange wholeLines;
    std::vector<ColorSpan> lines;
    std::vector<ColorSpan> words;
};
PatchColoring patchColoring(const TextSource &text, TextRange lines, bool dark, const PatchPalette &palette,
                            const DiffLineClassifier &classifier);

// Colours of unified-diff text, line by line: added and removed lines in
// tints at the theme's text brightness, headers in the comment colour,
// other lines plain; then, when their change block holds a removal, the changed words of the
// block that reach into the lines (whole, even past them).
std::vector<ColorSpan> patchColorSpans(const TextSource &text, bool dark, const PatchPalette &palette,
                                       const DiffLineClassifier &classifier);
// The same over the whole lines of `lines` only.
std::vector<ColorSpan> patchColorSpans(const TextSource &text, TextRange lines, bool dark, const PatchPalette &palette,
                                       const DiffLineClassifier &classifier);

} // namespace tamb::syntax
