/*
 * Finds places in a visual row by walking its pieces from the left, adding up lengths and widths
 * as it goes, since pieces store no position of their own. characterXPosition builds on
 * findContent and then asks the shaped piece. sameDrawingWidth walks two rows in step to find how
 * much of the drawing can stay.
 */
#include "WordloomTextView/layout/LineFragment.h"

namespace wordloom {

// Only scaledHeight is rounded: a height of 17 with a multiplier of 1.2 gives 20.4, kept as 20.
LineFragment::LineFragment(std::vector<FragmentContent> contents, double width, double height, double descent,
                           double lineHeightMultiplier)
    : contents(std::move(contents)), width(width), height(height), descent(descent),
      scaledHeight(roundToWholePoints(height * lineHeightMultiplier))
{
}

std::optional<std::pair<const FragmentContent *, ContentPosition>> LineFragment::findContent(TextOffset offset) const
{
    TextOffset start = 0;
    double x = 0;
    for (const FragmentContent &content : contents) {
        // The end is exclusive, so an offset between two pieces belongs to the right one, and the
        // row's total length finds nothing.
        if (offset >= start && offset < start + content.length)
            return std::pair{&content, ContentPosition{x, start}};
        start += content.length;
        x += content.width;
    }
    return std::nullopt;
}

std::optional<std::pair<const FragmentContent *, ContentPosition>> LineFragment::findContentAtX(double x) const
{
    TextOffset start = 0;
    double xPos = 0;
    for (const FragmentContent &content : contents) {
        if (x >= xPos && x < xPos + content.width)
            return std::pair{&content, ContentPosition{xPos, start}};
        start += content.length;
        xPos += content.width;
    }
    return std::nullopt;
}

double LineFragment::characterXPosition(TextOffset offset) const
{
    const auto found = findContent(offset);
    if (!found)
        return width;
    const auto &[content, position] = *found;
    if (const ShapedLine *line = content->textLine())
        return position.xPos + line->offsetForStringIndex(offset - position.offset + content->runStart);
    return position.xPos;
}

double sameDrawingWidth(const LineFragment &now, const LineFragment &before)
{
    if (now.estimate || before.estimate || now.height != before.height || now.descent != before.descent ||
        now.scaledHeight != before.scaledHeight || now.indent != before.indent)
        return 0;
    double x = 0;
    for (std::size_t i = 0; i < now.contents.size() && i < before.contents.size(); ++i) {
        const FragmentContent &a = now.contents[i];
        const FragmentContent &b = before.contents[i];
        const ShapedLine *aText = a.textLine();
        const ShapedLine *bText = b.textLine();
        // Where the two part at a piece's edge, a glyph of the new piece may
        // reach back over the one before: nothing is taken as matching.
        if (!aText || !bText)
            return 0;
        const double same = aText == bText ? a.width : aText->sameDrawingWidth(*bText);
        if (same <= 0)
            return 0;
        // Past a partial match, or a piece of another size, nothing further is compared. If a
        // 30-point piece matches fully and the next for 25 of its 40 points, the answer is 55.
        if (same < a.width || a.width != b.width || a.length != b.length)
            return x + std::min(same, a.width);
        x += a.width;
    }
    return now.contents.size() == before.contents.size() ? x : 0;
}

} // namespace wordloom
