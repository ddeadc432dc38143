/*
 * Keeps a piece of text with its styling as a sparse list: spans exist only where attributes are
 * not plain, and count from the start of the piece. Restyling and slicing both expand that list
 * into gapless coverage through spansCovering, work on the result, then drop the plain spans
 * again.
 */
#include "WordloomTextView/layout/AttributedText.h"

#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>

namespace wordloom {

AttributedText AttributedText::fromStorage(const TextStorage &storage, TextRange range)
{
    AttributedText result;
    result.text = storage.substring(range);
    result.base = storage.baseAttributes();
    storage.enumerateAttributes(range, [&](TextRange run, const TextAttributes &attributes) {
        // Runs arrive in storage offsets: for a range starting at 100, a run at 105 is kept at 5.
        if (!attributes.isPlain())
            result.spans.push_back({run.shifted(-range.location), attributes});
    });
    return result;
}

// Plain spans fill the gaps: with one span over 2 to 5 in a text of length 10, asking for 0 to 8
// gives plain 0 to 2, the span, then plain 5 to 8.
std::vector<AttributeSpan> AttributedText::spansCovering(TextRange range) const
{
    std::vector<AttributeSpan> result;
    TextOffset position = range.location;
    const TextOffset end = std::min(range.end(), length());
    for (const AttributeSpan &span : spans) {
        if (span.range.end() <= position)
            continue;
        // Stopping here relies on the spans being in ascending order.
        if (span.range.location >= end)
            break;
        if (span.range.location > position)
            result.push_back({TextRange::fromBounds(position, span.range.location), {}});
        const TextRange part = span.range.intersection(TextRange::fromBounds(position, end));
        if (part.length > 0)
            result.push_back({part, span.attributes});
        position = std::max(position, part.end());
    }
    if (position < end)
        result.push_back({TextRange::fromBounds(position, end), {}});
    return result;
}

void AttributedText::addAttributes(TextRange range, const TextAttributes &overrides)
{
    range = range.intersection({0, length()});
    if (range.length <= 0)
        return;
    std::vector<AttributeSpan> rebuilt;
    // Spans are split at the edges of the range: a span over 2 to 5 restyled over 4 to 8 keeps 2
    // to 4, merges the overrides into 4 to 5, and 5 to 8 gets them on plain text.
    for (const AttributeSpan &span : spansCovering({0, length()})) {
        if (!span.range.intersects(range)) {
            rebuilt.push_back(span);
            continue;
        }
        const TextRange inside = span.range.intersection(range);
        if (span.range.location < inside.location)
            rebuilt.push_back({TextRange::fromBounds(span.range.location, inside.location), span.attributes});
        rebuilt.push_back({inside, span.attributes.mergedWith(overrides)});
        if (inside.end() < span.range.end())
            rebuilt.push_back({TextRange::fromBounds(inside.end(), span.range.end()), span.attributes});
    }
    spans.clear();
    for (AttributeSpan &span : rebuilt) {
        if (span.attributes.isPlain())
            continue;
        // Equal neighbours are joined only when they touch, since a dropped plain span may lie
        // between them.
        if (!spans.empty() && spans.back().range.end() == span.range.location && spans.back().attributes == span.attributes)
            spans.back().range.length += span.range.length;
        else
            spans.push_back(std::move(span));
    }
}

AttributedText AttributedText::substring(TextRange range) const
{
    // Clipped first, because the text and the span offsets below both use this location.
    range = range.intersection({0, length()});
    AttributedText result;
    result.base = base;
    result.text = text.substr(std::size_t(range.location), std::size_t(range.length));
    for (const AttributeSpan &span : spansCovering(range)) {
        if (!span.attributes.isPlain())
            result.spans.push_back({span.range.shifted(-range.location), span.attributes});
    }
    return result;
}

} // namespace wordloom
