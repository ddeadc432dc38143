#include "WordloomTextView/layout/LineFragment.h"

namespace wordloom {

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

TextOffset LineFragment::length() const
{
    TextOffset total = 0;
    for (const FragmentContent &content : contents)
        total += content.length;
    return total;
}

} // namespace wordloom
