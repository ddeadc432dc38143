/*
 * Applies planned edits to a string and does the offset arithmetic that goes with them. Ranges can
 * be clamped or merged, and the two position maps carry an offset of the old text into the text
 * after a batch of insertions or removals. Unlike the edits, which apply one after another, the
 * maps take all their positions in the old text.
 */
#include "editor/commands/TextEdit.h"

#include <algorithm>

namespace tamb::editor {

std::u16string applyTextEdits(std::u16string text, const std::vector<TextEdit> &edits)
{
    for (const auto &edit : edits) {
        const auto length = static_cast<std::ptrdiff_t>(text.size());
        // The length is read anew for each edit. If the first edit cuts "abc" to "ac", a second
        // one on {2, 1} ends at 3, past the new length 2, and is skipped.
        if (edit.range.location < 0 || edit.range.length < 0 || edit.range.end() > length) continue;
        text.replace(static_cast<size_t>(edit.range.location), static_cast<size_t>(edit.range.length), edit.string);
    }
    return text;
}

TextRange clampToText(TextRange range, std::ptrdiff_t textLength)
{
    const auto start = std::clamp<std::ptrdiff_t>(range.location, 0, textLength);
    // Only the room after the start limits the length: in a text of 10, {8, 5} becomes {8, 2},
    // while {-3, 5} becomes {0, 5}.
    const auto length = std::clamp<std::ptrdiff_t>(range.length, 0, textLength - start);
    return {start, length};
}

TextRange unionOfSelections(const std::vector<TextRange> &selections)
{
    if (selections.empty()) return {};
    std::ptrdiff_t start = selections.front().location, end = selections.front().end();
    for (const auto &selection : selections) {
        start = std::min(start, selection.location);
        end = std::max(end, selection.end());
    }
    return {start, end - start};
}

std::ptrdiff_t mapThroughInsertions(std::ptrdiff_t offset, const std::vector<TextInsertion> &insertions)
{
    std::vector<const TextInsertion *> sorted;
    for (const auto &insertion : insertions) sorted.push_back(&insertion);
    // The stable sort keeps insertions at the same place in their given order, which decides whose
    // sticky flag counts below.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->at < b->at; });
    std::ptrdiff_t shift = 0;
    bool firstAtOffset = true;
    for (const auto *insertion : sorted) {
        if (insertion->at < offset) {
            shift += static_cast<std::ptrdiff_t>(insertion->text.size());
        } else if (insertion->at == offset) {
            // Only the first insertion at the offset may carry it along.
            if (firstAtOffset && insertion->sticky) shift += static_cast<std::ptrdiff_t>(insertion->text.size());
            firstAtOffset = false;
        } else {
            break;
        }
    }
    // With two units inserted at 3 and four at 5, offset 5 becomes 11 if the second insertion is
    // sticky, otherwise 7.
    return offset + shift;
}

// The removals must not overlap, or shared units would be subtracted twice. With {2, 3} and {8, 5}
// removed, offset 10 loses 3 and 2 units and becomes 5.
std::ptrdiff_t mapThroughRemovals(std::ptrdiff_t offset, const std::vector<TextRange> &removals)
{
    std::vector<TextRange> sorted = removals;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.location < b.location; });
    std::ptrdiff_t removed = 0;
    for (const auto &removal : sorted) {
        if (removal.location >= offset) break;
        // Inside a removal: only its part before the offset counts, so the
        // offset lands on the removal's start.
        removed += std::min(removal.end(), offset) - removal.location;
    }
    return offset - removed;
}

} // namespace tamb::editor
