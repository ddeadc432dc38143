/*
 * Adapts the diff reading in DiffLink to the interface of the syntax highlighter and supplies the
 * colours for it. The classifier copies the needed lines out of the text source, lets DiffLink
 * judge the copy, and translates kinds and positions back. It keeps no state between calls.
 */
#include "git/diff/DiffLineServices.h"

#include "git/diff/DiffLink.h"

#include "syntax/TextPositions.h"

#include <algorithm>

namespace tamb {

namespace {

syntax::DiffLineKind kindFor(DiffLink::LineKind kind)
{
    switch (kind) {
    case DiffLink::LineKind::Addition: return syntax::DiffLineKind::addition;
    case DiffLink::LineKind::Removal: return syntax::DiffLineKind::removal;
    case DiffLink::LineKind::HunkHeader: return syntax::DiffLineKind::hunkHeader;
    case DiffLink::LineKind::FileHeader: return syntax::DiffLineKind::fileHeader;
    case DiffLink::LineKind::Meta: return syntax::DiffLineKind::meta;
    case DiffLink::LineKind::Other: break;
    }
    return syntax::DiffLineKind::other;
}

RGBColor srgb(int red, int green, int blue, double alpha = 1)
{
    // Dividing by 255.0 rather than 255 avoids integer division: 64 becomes about 0.251, not 0.
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

} // namespace

syntax::DiffLineKind DiffLinkLineClassifier::lineKind(const syntax::TextSource &text, TextRange line) const
{
    const std::u16string content = text.clippedSubstring(line);
    // The copy holds just this line, so DiffLink gets offsets within the copy, starting at 0.
    return kindFor(DiffLink::lineKind(content, 0, static_cast<std::ptrdiff_t>(content.size())));
}

std::vector<syntax::DiffWordEmphasis> DiffLinkLineClassifier::changedWords(const syntax::TextSource &text, TextRange wholeLines) const
{
    const int64_t length = text.length();
    const int64_t start = std::clamp<int64_t>(wholeLines.location, 0, length);
    // Clamping the end against the already clamped start keeps a range outside the text from
    // turning negative; it becomes empty and returns below.
    const int64_t end = std::clamp<int64_t>(wholeLines.end(), start, length);
    if (end <= start) return {};
    // Only these lines are copied: pairing never looks past a run of
    // changed lines.
    const int64_t first = syntax::lineStart(start, text);
    // The end is exclusive, so the last touched line is the one holding end - 1. In "ab\ncd\n" the
    // range 0 to 3 touches only the first line, though 3 is where the second starts.
    const int64_t last = syntax::lineRangeAt(end - 1, text).end();
    const std::u16string lines = text.substring({static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last - first)});
    std::vector<syntax::DiffWordEmphasis> words;
    for (const DiffLink::Emphasis &emphasis : DiffLink::classifyLines(lines, 0, static_cast<std::ptrdiff_t>(lines.size()))) {
        // Emphases are relative to the copied lines; adding first makes them positions in the
        // whole text. With first at 100, an emphasis at 5 lands at 105.
        words.push_back({{static_cast<std::ptrdiff_t>(emphasis.range.location + first), emphasis.range.length},
                         emphasis.kind == DiffLink::LineKind::Removal});
    }
    return words;
}

syntax::PatchPalette diffPatchPalette()
{
    return {
        {srgb(64, 184, 88), srgb(78, 182, 96)},
        {srgb(236, 96, 82), srgb(232, 74, 64)},
        {srgb(64, 184, 88, 0.4), srgb(78, 182, 96, 0.4)},
        {srgb(236, 96, 82, 0.4), srgb(232, 74, 64, 0.4)},
    };
}

} // namespace tamb
