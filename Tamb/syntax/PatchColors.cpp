/*
 * Turns unified-diff text into colour spans in two layers: one colour for each line, then tints
 * for the changed words. patchColoring does the work: it widens the requested range to whole
 * lines, colours them by the classifier's kind, then has changeBlock grow the range so that words
 * can be paired across its edges. The patchColorSpans overloads flatten that result into one list
 * with the lines first, so a consumer that applies spans in order lays the words over them. All
 * offsets are units into the text, and ranges end just before their end().
 */
#include "syntax/PatchColors.h"

#include "syntax/TextPositions.h"

#include "foundation/HSBColor.h"
#include "look/palette/SyntaxTheme.h"

#include <algorithm>
#include <cmath>

namespace tamb::syntax {

namespace {

// Context lines and both kinds of header end a change block. A meta line does not, so one standing
// between a removal and its addition leaves the pair in one block.
bool isChange(DiffLineKind kind)
{
    return kind == DiffLineKind::addition || kind == DiffLineKind::removal || kind == DiffLineKind::meta;
}

} // namespace

ChangeBlock changeBlock(const TextSource &text, TextRange wholeLines, const DiffLineClassifier &classifier)
{
    constexpr int kMostLinesEachWay = 400;
    ChangeBlock block{wholeLines, false};
    const int64_t length = text.length();
    // An empty range is not grown: it comes back as given, with no removal.
    if (wholeLines.length <= 0) return block;
    int64_t position = wholeLines.location;
    // The given lines are searched for a removal whatever their kind, and the cap on growth does
    // not apply to them.
    while (position < wholeLines.end()) {
        const TextRange line = lineRangeAt(position, text);
        if (classifier.lineKind(text, line) == DiffLineKind::removal) block.hasRemoval = true;
        // A line that does not reach past `position` would repeat this step forever.
        if (line.end() <= position) break;
        position = line.end();
    }
    int64_t first = wholeLines.location;
    for (int i = 0; i < kMostLinesEachWay && first > 0; ++i) {
        // `first` starts a line, so the unit before it belongs to the line above. If that line
        // covers 4 to 10 and `first` is 10, unit 9 leads back to 4.
        const TextRange line = lineRangeAt(lineStart(first - 1, text), text);
        const DiffLineKind kind = classifier.lineKind(text, line);
        if (!isChange(kind)) break;
        block.hasRemoval = block.hasRemoval || kind == DiffLineKind::removal;
        first = line.location;
    }
    int64_t last = wholeLines.end();
    for (int i = 0; i < kMostLinesEachWay && last < length; ++i) {
        // `last` is an exclusive end and so already the start of the next line.
        const TextRange line = lineRangeAt(last, text);
        const DiffLineKind kind = classifier.lineKind(text, line);
        if (!isChange(kind) || line.end() <= last) break;
        block.hasRemoval = block.hasRemoval || kind == DiffLineKind::removal;
        last = line.end();
    }
    block.lines = {static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last - first)};
    return block;
}

RGBColor resolvedColor(const DynamicColor &color, bool dark)
{
    return dark ? color.dark : color.light;
}

RGBColor tinted(const RGBColor &color, const RGBColor &brightnessSource)
{
    // Hue comes from `color` alone. With a saturation of 0.8 and a source brightness of 0.5, the
    // tint has saturation 0.4 and brightness 0.45.
    HSBColor hsb = toHSB(color);
    hsb.saturation /= 2;
    hsb.brightness = 0.9 * toHSB(brightnessSource).brightness;
    // A tint is opaque, whatever the colour it is made from.
    hsb.alpha = 1;
    return fromHSB(hsb);
}

std::vector<ColorSpan> patchColorSpans(const TextSource &text, bool dark, const PatchPalette &palette,
                                       const DiffLineClassifier &classifier)
{
    return patchColorSpans(text, {0, static_cast<std::ptrdiff_t>(text.length())}, dark, palette, classifier);
}

PatchColoring patchColoring(const TextSource &text, TextRange lines, bool dark, const PatchPalette &palette,
                            const DiffLineClassifier &classifier)
{
    PatchColoring coloring;
    const int64_t textLength = text.length();
    // The end is clamped against the start, so the length cannot turn negative. In a text of 100
    // units, 90 to 120 becomes 90 to 100, and a range starting at 150 becomes empty and gives no
    // colouring.
    const int64_t start = std::clamp<int64_t>(lines.location, 0, textLength);
    const int64_t requestedEnd = std::clamp<int64_t>(lines.end(), start, textLength);
    if (requestedEnd <= start) return coloring;
    // Whole lines: from the start of the first line to the end of the last.
    int64_t position = lineStart(start, text);
    // An end offset, despite its name. Looking up the last unit inside the range, not the one
    // after it, keeps a range that stops exactly at a line break from pulling in the next line.
    const int64_t length = lineRangeAt(requestedEnd - 1, text).end();
    const TextRange whole{static_cast<std::ptrdiff_t>(position), static_cast<std::ptrdiff_t>(length - position)};
    coloring.wholeLines = whole;
    const SyntaxTheme &theme = SyntaxTheme::current(dark);
    const RGBColor plain = rgbFromHex(theme.plain);
    const RGBColor header = rgbFromHex(theme.comment);
    const RGBColor added = tinted(resolvedColor(palette.addedLine, dark), plain);
    const RGBColor removed = tinted(resolvedColor(palette.removedLine, dark), plain);

    bool removalSeen = false;
    while (position < length) {
        TextRange line = lineRangeAt(position, text);
        switch (classifier.lineKind(text, line)) {
        case DiffLineKind::addition: coloring.lines.push_back({line, added}); break;
        case DiffLineKind::removal:
            coloring.lines.push_back({line, removed});
            removalSeen = true;
            break;
        case DiffLineKind::hunkHeader:
        case DiffLineKind::fileHeader:
        case DiffLineKind::meta: coloring.lines.push_back({line, header}); break;
        case DiffLineKind::other: coloring.lines.push_back({line, plain}); break;
        }
        // Each kind above pushes one span, so back() exists here; the span of an empty line is
        // taken off again.
        if (coloring.lines.back().range.length <= 0) coloring.lines.pop_back();
        if (line.end() <= position) break;
        position = line.end();
    }
    // Changed words pair removals with the additions after them, so they
    // are asked of the whole change block around the lines: a range that
    // shows only the added half of a pair still gets its words. Without a
    // removal in the block there is nothing to pair.
    const ChangeBlock block = changeBlock(text, whole, classifier);
    if (!block.hasRemoval && !removalSeen) return coloring;
    const RGBColor addedWord = resolvedColor(palette.addedWord, dark);
    const RGBColor removedWord = resolvedColor(palette.removedWord, dark);
    for (const DiffWordEmphasis &word : classifier.changedWords(text, block.lines)) {
        if (word.range.length <= 0 || word.range.end() <= whole.location || word.range.location >= whole.end()) continue;
        coloring.words.push_back({word.range, word.onRemovedLine ? removedWord : addedWord});
    }
    return coloring;
}

std::vector<ColorSpan> patchColorSpans(const TextSource &text, TextRange lines, bool dark, const PatchPalette &palette,
                                       const DiffLineClassifier &classifier)
{
    PatchColoring coloring = patchColoring(text, lines, dark, palette, classifier);
    std::vector<ColorSpan> spans = std::move(coloring.lines);
    spans.insert(spans.end(), coloring.words.begin(), coloring.words.end());
    return spans;
}

} // namespace tamb::syntax
