/*
 * Computes line edits for a single selection as one range to replace, its new text and the
 * selection to set afterwards. Methods widen the selection to whole lines with lineBlock where
 * they need them, and may return nullopt when there is nothing to do. Comment toggling collects
 * splices in offsets of the old text, which applySplices joins into one replacement and mapOffset
 * uses to carry the selection along. The last line needs care throughout, as it may have no break:
 * breaks are placed so that lines do not run together.
 */
#include "editor/commands/LineEdits.h"

#include "editor/commands/TextUnits.h"
#include "editor/commands/CommentSyntax.h"
#include "foundation/LineUtilities.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace tamb::editor {

namespace {

using namespace text_units;

bool endsWithLineBreak(std::u16string_view text)
{
    return !text.empty() && isLineBreak(text.back());
}

// The text without its final line break (CR LF counts as one).
std::u16string_view withoutLineBreak(std::u16string_view text)
{
    // CR LF has to be tested before a single break, or its CR would stay on the line.
    if (text.ends_with(u"\r\n")) return text.substr(0, text.size() - 2);
    if (endsWithLineBreak(text)) return text.substr(0, text.size() - 1);
    return text;
}

// The lines of a block, each without its break, as the platform's
// enumeration by lines gives them (no empty line after a final break).
std::vector<std::u16string_view> linesOf(std::u16string_view block)
{
    // Holds views into block, valid as long as its characters are. "a\n\nb\n" gives "a", "" and
    // "b".
    std::vector<std::u16string_view> lines;
    Offset start = 0;
    const Offset n = length(block);
    while (start < n) {
        const Offset end = lineEndAt(block, start);
        lines.push_back(withoutLineBreak(slice(block, start, end)));
        start = end;
    }
    return lines;
}

} // namespace

// Clamping comes first, so a range beyond the text falls back to its end. In "ab\ncd" a caret at 4
// gives {3, 2}.
TextRange LineEdits::lineBlock(std::u16string_view text, TextRange selection)
{
    return lineRangeOf(text, clampToText(selection, length(text)));
}

// Returns a negative, zero or positive value. Case is ignored, so "A" and "a" are equal and the
// caller decides how to order them.
int LineEdits::compareNaturally(std::u16string_view a, std::u16string_view b)
{
    // A fresh collator per call keeps the transforms free of shared state.
    // Qt's collator compares code points under the C locale and ignores
    // numeric mode there, so "item10" would sort before "item9"; the C
    // locale names no collation of its own, and the neutral English one
    // stands in for it.
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The size is passed because a view need not end in a zero unit, which fromUtf16 would
    // otherwise look for.
    const auto first = QString::fromUtf16(a.data(), static_cast<qsizetype>(a.size()));
    const auto second = QString::fromUtf16(b.data(), static_cast<qsizetype>(b.size()));
    return collator.compare(first, second);
}

std::optional<LineEdits::Result> LineEdits::deleteLine(std::u16string_view text, TextRange selection)
{
    if (text.empty()) return std::nullopt;
    TextRange block = lineBlock(text, selection);
    const Offset n = length(text);
    Offset start = block.location;
    if (start > 0 && block.end() == n && !endsWithLineBreak(slice(text, start, block.end()))) {
        // The last line goes together with the break that led to it.
        const char16_t before = unitAt(text, start - 1);
        // A CR here is a whole break, while a LF may be the second half of CR LF. In "a\r\nb",
        // deleting b moves start from 3 back to 1.
        if (before == u'\r')
            start -= 1;
        else if (before == u'\n')
            start -= (start >= 2 && unitAt(text, start - 2) == u'\r') ? 2 : 1;
    }
    block = {start, block.end() - start};
    return Result{block, {}, {block.location, 0}};
}

std::optional<LineEdits::Result> LineEdits::duplicate(std::u16string_view text, TextRange selection,
                                                      std::u16string_view lineBreak)
{
    selection = clampToText(selection, length(text));
    if (selection.empty()) {
        if (text.empty()) return std::nullopt;
        const TextRange line = lineBlock(text, selection);
        const auto lineText = slice(text, line.location, line.end());
        std::u16string replacement;
        Offset prepended = 0;
        if (!lineText.empty() && endsWithLineBreak(lineText)) {
            replacement = lineText;
        } else {
            replacement = std::u16string(lineBreak) + std::u16string(lineText);
            prepended = length(lineBreak);
        }
        // The caret keeps its column in the copy. In "ab\ncd" a caret at 1 goes to 1 + 3 = 4. For
        // a last line without a break, the break put in front is added too.
        return Result{{line.end(), 0}, replacement, {selection.location + line.length + prepended, 0}};
    }
    const auto copy = slice(text, selection.location, selection.end());
    return Result{{selection.end(), 0}, std::u16string(copy), {selection.end(), selection.length}};
}

std::optional<LineEdits::Result> LineEdits::sortLines(std::u16string_view text, TextRange selection,
                                                      std::u16string_view lineBreak)
{
    if (text.empty()) return std::nullopt;
    TextRange block = lineBlock(text, selection);
    auto lines = linesOf(slice(text, block.location, block.end()));
    bool wholeText = false;
    // A selection within one line sorts the whole text instead, and a text of fewer than two lines
    // gives no result.
    if (lines.size() < 2) {
        block = {0, length(text)};
        lines = linesOf(text);
        wholeText = true;
        if (lines.size() < 2) return std::nullopt;
    }
    auto sorted = lines;
    // A stable sort keeps lines that compare equal in place, so a block already in order comes out
    // identical and the test below can recognise it.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](std::u16string_view a, std::u16string_view b) { return compareNaturally(a, b) < 0; });
    // A second Sort Lines on a sorted block orders it descending.
    if (sorted == lines) std::reverse(sorted.begin(), sorted.end());
    // Reversing changes nothing when the lines are all the same, and then there is no edit.
    if (sorted == lines) return std::nullopt;

    std::u16string replacement;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Breaks are written anew, so a block with mixed breaks comes out uniform. The final one
        // is restored just when the block had it.
        if (i > 0) replacement += lineBreak;
        replacement += sorted[i];
    }
    if (endsWithLineBreak(slice(text, block.location, block.end()))) replacement += lineBreak;
    const TextRange newSelection = wholeText ? TextRange{0, 0} : TextRange{block.location, length(replacement)};
    return Result{block, std::move(replacement), newSelection};
}

// Swaps the block with the neighbouring line. The replaced range covers both, and the selection
// keeps its length and moves by distance.
std::optional<LineEdits::Result> LineEdits::moveLine(bool up, std::u16string_view text, TextRange selection)
{
    if (text.empty()) return std::nullopt;
    selection = clampToText(selection, length(text));
    const TextRange block = lineBlock(text, selection);
    const Offset b = block.location, be = block.end();
    const auto blockText = slice(text, b, be);
    std::u16string replacement;
    TextRange range;
    Offset distance = 0;
    if (up) {
        if (b == 0) return std::nullopt;
        const Offset p = lineStartAt(text, b - 1);
        const auto previous = slice(text, p, b);
        if (!blockText.empty() && endsWithLineBreak(blockText)) {
            replacement = std::u16string(blockText) + std::u16string(previous);
        } else {
            // The block ends the text without a break, so the break of the previous line moves
            // between the two. Moving b up in "a\nb" gives "b\na", again with no break at the end.
            const auto shortened = withoutLineBreak(previous);
            const auto lineBreak = previous.substr(shortened.size());
            replacement = std::u16string(blockText) + std::u16string(lineBreak) + std::u16string(shortened);
        }
        range = {p, be - p};
        distance = p - b;
    } else {
        // No line follows. In "a\n" the first line ends at 2, the length of the text, so it does
        // not move below the empty last line.
        if (be >= length(text)) return std::nullopt;
        const Offset xe = lineEndAt(text, be);
        const auto next = slice(text, be, xe);
        if (!next.empty() && endsWithLineBreak(next)) {
            replacement = std::u16string(next) + std::u16string(blockText);
            distance = length(next);
        } else {
            // The mirror case: the block gives up its break to the line that had none. Moving a
            // down in "a\nb" gives a distance of 1 + 1 = 2.
            const auto shortened = withoutLineBreak(blockText);
            const auto lineBreak = blockText.substr(shortened.size());
            replacement = std::u16string(next) + std::u16string(lineBreak) + std::u16string(shortened);
            distance = length(next) + length(lineBreak);
        }
        range = {b, xe - b};
    }
    return Result{range, std::move(replacement), {selection.location + distance, selection.length}};
}

std::optional<LineEdits::Result> LineEdits::applySplices(TextRange block, std::u16string_view text,
                                                         std::vector<Splice> splices, TextRange selection)
{
    if (splices.empty()) return std::nullopt;
    block = clampToText(block, length(text));
    // The loop below moves a cursor forward and needs ascending starts. The stable sort keeps
    // insertions at one offset in the order given.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice &a, const Splice &b) { return a.range.location < b.range.location; });
    std::u16string replacement;
    Offset cursor = block.location;
    for (const auto &splice : splices) {
        // Leaves out a splice that starts in text already passed or reaches beyond the block.
        if (splice.range.location < cursor || splice.range.end() > block.end()) continue;
        replacement += slice(text, cursor, splice.range.location);
        replacement += splice.text;
        cursor = splice.range.end();
    }
    replacement += slice(text, cursor, block.end());
    if (replacement == slice(text, block.location, block.end())) return std::nullopt;

    selection = clampToText(selection, length(text));
    // An offset inside a removed range can map to before the block: with {0, 3} removed, 1 becomes
    // -2 and is raised to the block's start. The end is likewise held at or after the start.
    const Offset start = std::max(block.location, mapOffset(selection.location, splices));
    const Offset end = std::max(start, mapOffset(selection.end(), splices));
    return Result{block, std::move(replacement), {start, end - start}};
}

// Adds the length change of the splices that start before offset, so inserting three units at 0
// takes 5 to 8. A splice right at offset counts when sticky, which puts the position behind the
// inserted text.
std::ptrdiff_t LineEdits::mapOffset(std::ptrdiff_t offset, const std::vector<Splice> &splices)
{
    Offset mapped = offset;
    for (const auto &splice : splices) {
        if (splice.range.location < offset || (splice.range.location == offset && splice.sticky))
            mapped += length(splice.text) - splice.range.length;
    }
    return mapped;
}

std::optional<LineEdits::Result> LineEdits::toggleComment(std::u16string_view text, TextRange selection,
                                                          const CommentSyntax &syntax)
{
    const TextRange block = lineBlock(text, selection);
    std::vector<CommentedLine> lines;
    for (Offset start = block.location; start < block.end();) {
        if (auto line = CommentedLine::make(start, text, syntax)) lines.push_back(*line);
        const Offset next = lineEndAt(text, start);
        // Guards against an endless loop should the line end not advance.
        if (next <= start) break;
        start = next;
    }
    // One uncommented line with content is enough to comment the block. Blank lines do not count,
    // and a block of nothing but blank lines takes the commenting branch.
    bool anyNonBlank = false, allCommented = true;
    for (const auto &line : lines) {
        if (!line.hasContent()) continue;
        anyNonBlank = true;
        allCommented = allCommented && line.isCommented(text);
    }
    std::vector<Splice> splices;
    if (anyNonBlank && allCommented) {
        for (const auto &line : lines) {
            if (!line.hasContent()) continue;
            for (const auto &removal : line.removals(text)) splices.push_back({removal, {}, false});
        }
    } else {
        for (const auto &line : lines)
            for (const auto &insertion : line.insertions())
                splices.push_back({{insertion.at, 0}, insertion.text, insertion.sticky});
    }
    // A caret on the empty last line yields no splices, so the result is nullopt.
    return applySplices(block, text, std::move(splices), selection);
}

std::ostream &operator<<(std::ostream &out, const LineEdits::Result &result)
{
    out << "{range " << result.range << ", replacement \"";
    // Units from 0x80 up print as a question mark, as they do not fit plain ASCII output.
    for (char16_t unit : result.replacement) out << (unit < 0x80 ? static_cast<char>(unit) : '?');
    return out << "\", selection " << result.selection << "}";
}

} // namespace tamb::editor
