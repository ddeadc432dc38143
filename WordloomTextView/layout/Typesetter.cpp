#include "WordloomTextView/layout/Typesetter.h"

#include "WordloomTextView/layout/DeferredLineText.h"
#include "WordloomTextView/storage/TextBoundaries.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

namespace wordloom {

namespace {

// One piece of a line between attachments.
struct ContentRun {
    TextRange range; // relative to the line's start
    std::variant<AnyTextAttachment, RunTypesetter> content;
};

// Where the line's content runs lie: the text cut into runs of at most
// `runLength(length)` units (never inside a composed character sequence)
// around the attachments. `visit` gets each run's range and, for an
// attachment, the attachment. With a `phase` (the text's offset in its
// line) runs end at whole run lengths from the line's start, so that text
// wrapped from any row's start is cut where the whole line's text is.
template <typename ComposedAt, typename Visit>
void cutContentRuns(TextOffset length, ComposedAt composedAt, TextOffset lineStart, const std::vector<AnyTextAttachment> &attachments,
                    Visit visit, std::optional<TextOffset> phase = std::nullopt)
{
    const TextOffset runLength = Typesetter::runLength(length);
    TextOffset position = 0;
    auto cutText = [&](TextOffset end) {
        end = std::min(end, length);
        while (position < end) {
            const TextOffset boundary = phase ? ((position + *phase) / runLength + 1) * runLength - *phase : position + runLength;
            TextOffset stop = std::min(boundary, end);
            if (boundary < end) {
                // Never end a run inside a composed character sequence.
                const TextRange cluster = composedAt(stop);
                stop = cluster.location > position ? cluster.location : cluster.end();
            }
            visit(TextRange::fromBounds(position, stop), static_cast<const AnyTextAttachment *>(nullptr));
            position = stop;
        }
    };
    for (const AnyTextAttachment &attachment : attachments) {
        const TextOffset start = attachment.range.location - lineStart;
        if (position < start)
            cutText(start);
        visit(TextRange{start, attachment.range.length}, &attachment);
        position = start + attachment.range.length;
    }
    cutText(length);
}

std::vector<ContentRun> makeContentRuns(const AttributedText &text, TextOffset lineStart, const std::vector<AnyTextAttachment> &attachments,
                                        std::optional<TextOffset> phase)
{
    std::vector<ContentRun> runs;
    const auto composedAt = [&](TextOffset index) { return composedCharacterRange(std::u16string_view(text.text), index); };
    cutContentRuns(text.length(), composedAt, lineStart, attachments, [&](TextRange range, const AnyTextAttachment *attachment) {
        if (attachment)
            runs.push_back({range, *attachment});
        else
            runs.push_back({range, RunTypesetter(text.substring(range))});
    }, phase);
    return runs;
}

double computeWrapIndent(const AttributedText &text, const DisplayData &displayData)
{
    if (!(displayData.wrapIndentUnit > 0))
        return 0;
    TextOffset count = 0;
    while (count < text.length() && (text.text[std::size_t(count)] == u' ' || text.text[std::size_t(count)] == u'\t'))
        ++count;
    double width = 0;
    if (count > 0) {
        const RunTypesetter leading(text.substring({0, count}));
        width = leading.makeLine({0, count})->width();
    }
    return std::min(displayData.maxWidth * 0.5, displayData.wrapIndentUnit + width);
}

// The indent of a line's wrapped rows, worked out when the first of them
// is made: measuring it shapes the line's leading blanks, and most lines
// fit in one row.
class WrapIndent {
public:
    WrapIndent(double value) : m_value(value) {}
    WrapIndent(const AttributedText &text, const DisplayData &displayData) : m_text(&text), m_displayData(&displayData) {}

    double value() const
    {
        if (!m_value)
            m_value = computeWrapIndent(*m_text, *m_displayData);
        return *m_value;
    }

private:
    const AttributedText *m_text = nullptr;
    const DisplayData *m_displayData = nullptr;
    mutable std::optional<double> m_value;
};

struct FragmentInProgress {
    std::vector<FragmentContent> contents;
    // The content run each of `contents` was cut from.
    std::vector<std::size_t> runs;
    TextOffset start = 0;
    double width = 0;
    double height = 0;
    double descent = 0;
};

// Wraps `text`, whose first unit is at `documentStart` (and, in a line
// wrapped block by block, at `phase` in its line), into rows appended to
// `finished`. The line's first row takes the whole width; every other
// row, and every row of a `continuation` (a later block of a line wrapped
// block by block), is indented by `wrapIndent`.
void wrapRows(const AttributedText &text, TextOffset documentStart, const std::vector<AnyTextAttachment> &attachments,
              const DisplayData &displayData, const WrapIndent &wrapIndent, bool continuation, std::vector<FragmentStorage::BuildItem> &finished,
              double &maxHeight, std::optional<TextOffset> phase = std::nullopt, const ShapesBefore &shapesBefore = {})
{
    // The piece made before that started where one starts now, if any.
    auto pieceBefore = [&shapesBefore, nextBefore = std::size_t(0)](TextOffset start) mutable -> std::shared_ptr<ShapedLine> {
        while (nextBefore < shapesBefore.size() && shapesBefore[nextBefore].first < start)
            ++nextBefore;
        if (nextBefore < shapesBefore.size() && shapesBefore[nextBefore].first == start)
            return shapesBefore[nextBefore].second;
        return nullptr;
    };
    std::vector<ContentRun> runs = makeContentRuns(text, documentStart, attachments, phase);
    const double maxWidth = displayData.maxWidth;
    const double multiplier = displayData.lineHeightMultiplier;
    const std::size_t firstOfLine = continuation ? std::size_t(-1) : finished.size();
    FragmentInProgress fragment;
    TextOffset currentPosition = 0;

    auto availableWidth = [&] { return finished.size() == firstOfLine ? maxWidth : maxWidth - wrapIndent.value(); };
    auto closeFragment = [&] {
        auto made = std::make_shared<LineFragment>(std::move(fragment.contents), fragment.width, fragment.height, fragment.descent, multiplier);
        made->indent = finished.size() == firstOfLine ? 0 : wrapIndent.value();
        maxHeight = std::max(maxHeight, made->scaledHeight);
        finished.push_back({made, currentPosition - fragment.start, made->scaledHeight});
        fragment = FragmentInProgress{};
        fragment.start = currentPosition;
    };

    const std::u16string_view lineUnits(text.text);
    // The word the row would break inside may have begun in an earlier run
    // of the same row: runs end every few hundred units, wherever the words
    // fall. Searched back across the row's text pieces (at most 99 units
    // from `breakAt`, never to the row's start, never across an attachment),
    // the last blank or punctuation before it; the row ends after it, its
    // pieces cut there. Searching only the current run would break that
    // word wherever the width ran out, with a blank just before it.
    auto breakInEarlierPiece = [&](TextOffset breakAt) -> std::optional<TextOffset> {
        TextOffset floor = fragment.start;
        for (std::size_t k = fragment.contents.size(); k-- > 0;) {
            if (fragment.contents[k].attachment()) {
                floor = runs[fragment.runs[k]].range.location + fragment.contents[k].runStart + fragment.contents[k].length;
                break;
            }
        }
        for (TextOffset p = breakAt - 1; breakAt - p <= 99 && p > floor; --p) {
            if (isWordBoundaryCluster(lineUnits, p))
                return p + 1;
        }
        return std::nullopt;
    };
    // Cuts the row's pieces back so that they end at `end`, a position
    // inside them: later pieces go, the last one left is shaped again.
    auto cutFragmentAt = [&](TextOffset end) {
        while (!fragment.contents.empty()) {
            FragmentContent &last = fragment.contents.back();
            ContentRun &from = runs[fragment.runs.back()];
            const TextOffset pieceStart = from.range.location + last.runStart;
            if (pieceStart >= end) {
                fragment.width -= last.width;
                fragment.contents.pop_back();
                fragment.runs.pop_back();
                continue;
            }
            if (pieceStart + last.length > end) {
                std::shared_ptr<ShapedLine> shorter =
                    std::get<RunTypesetter>(from.content).makeLine(TextRange::fromBounds(last.runStart, end - from.range.location));
                fragment.width += shorter->width() - last.width;
                last.width = shorter->width();
                last.length = end - pieceStart;
                last.data = std::move(shorter);
            }
            break;
        }
        fragment.height = 0;
        fragment.descent = 0;
        for (const FragmentContent &piece : fragment.contents) {
            if (const ShapedLine *line = piece.textLine()) {
                fragment.height = line->ascent() + line->descent() + line->leading();
                fragment.descent = std::max(fragment.descent, line->descent());
            } else if (fragment.height == 0) {
                fragment.height = maxHeight;
            }
        }
        currentPosition = end;
    };

    for (std::size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
        ContentRun &run = runs[runIndex];
        if (auto *attachment = std::get_if<AnyTextAttachment>(&run.content)) {
            const double width = attachment->attachment ? attachment->attachment->width() : 0;
            if (!fragment.contents.empty() && fragment.width + width > availableWidth())
                closeFragment();
            fragment.contents.push_back({*attachment, width, attachment->range.length, 0});
            fragment.runs.push_back(runIndex);
            fragment.width += width;
            if (fragment.height == 0)
                fragment.height = maxHeight;
            currentPosition += attachment->range.length;
            continue;
        }
        RunTypesetter &typesetter = std::get<RunTypesetter>(run.content);
        const TextOffset runStart = run.range.location;
        const TextOffset runLength = run.range.length;
        const std::u16string_view units = std::u16string_view(text.text).substr(std::size_t(runStart), std::size_t(runLength));
        // The run to go on from after a row was cut back into an earlier run.
        std::optional<std::size_t> resume;
        while (currentPosition < runStart + runLength) {
            const TextOffset start = currentPosition - runStart;
            const TextOffset fitting = start + typesetter.suggestClusterBreak(start, availableWidth() - fragment.width);
            TextOffset breakAt = fitting;
            const bool carriageReturnLineFeed =
                fitting >= 1 && fitting < runLength && units[std::size_t(fitting - 1)] == u'\r' && units[std::size_t(fitting)] == u'\n';
            const bool wordStrategy = displayData.breakStrategy == LineBreakStrategy::word;
            bool foundInRun = false;
            if (!wordStrategy) {
                if (carriageReturnLineFeed)
                    breakAt = fitting + 1;
            } else {
                if (carriageReturnLineFeed && fitting >= 2)
                    breakAt = fitting + 1;
                if (breakAt - 1 >= 1 && fitting < runLength && !isWordBoundaryCluster(units, breakAt - 1)) {
                    for (TextOffset j = breakAt - 1; breakAt - j <= 99 && j > start; --j) {
                        if (isWordBoundaryCluster(units, j)) {
                            breakAt = j + 1;
                            foundInRun = true;
                            break;
                        }
                    }
                }
            }
            // Ends the row before the word it would end inside when that word
            // began before this run: where the run begins (`atRunStart`, the
            // row goes on with this run), or in an earlier piece of the row
            // (`cutBack`, the row's pieces cut there and the run to go on
            // from set).
            enum class RowEnd { none, atRunStart, cutBack };
            auto endRowBeforeWord = [&](TextOffset rowEnd) {
                const std::optional<TextOffset> end = breakInEarlierPiece(rowEnd);
                if (!end || *end > runStart)
                    return RowEnd::none;
                if (*end == runStart) {
                    closeFragment();
                    return RowEnd::atRunStart;
                }
                cutFragmentAt(*end);
                closeFragment();
                std::size_t from = runIndex;
                while (from > 0 && runs[from].range.location > *end)
                    --from;
                if (runs[from].range.end() <= *end)
                    ++from;
                resume = from;
                return RowEnd::cutBack;
            };
            // The row would end inside a word that began before this run, or
            // just after a blank that opens the run (a word that ends where
            // the width runs out fits whole).
            if (wordStrategy && !foundInRun && start == 0 && !fragment.contents.empty() && breakAt < runLength &&
                !isWordBoundaryCluster(units, breakAt - 1) && !isWordBoundaryCluster(units, breakAt)) {
                if (breakAt > 1 && isWordBoundaryCluster(units, 0)) {
                    breakAt = 1;
                } else if (const RowEnd ended = endRowBeforeWord(runStart + breakAt); ended != RowEnd::none) {
                    if (ended == RowEnd::cutBack)
                        break;
                    continue;
                }
            }
            std::shared_ptr<ShapedLine> line = typesetter.makeLine(TextRange::fromBounds(start, breakAt), pieceBefore(runStart + start));
            const double lineWidth = line->width();
            if (breakAt == 1 && !fragment.contents.empty() && fragment.width + lineWidth > availableWidth()) {
                // Not even the run's first unit fits: the row ends where the
                // run begins, or before the word that runs across into it.
                if (wordStrategy && !isWordBoundaryCluster(units, 0) && endRowBeforeWord(runStart) == RowEnd::cutBack)
                    break;
                if (!fragment.contents.empty())
                    closeFragment();
                continue;
            }
            const double ascent = line->ascent();
            const double descent = line->descent();
            const double leading = line->leading();
            fragment.contents.push_back({std::move(line), lineWidth, breakAt - start, start});
            fragment.runs.push_back(runIndex);
            fragment.width += lineWidth;
            fragment.height = ascent + descent + leading;
            fragment.descent = std::max(fragment.descent, descent);
            currentPosition = runStart + breakAt;
            if (currentPosition != runStart + runLength)
                closeFragment();
        }
        if (resume)
            runIndex = *resume - 1; // the loop's step brings it to *resume
    }
    if (!fragment.contents.empty())
        closeFragment();
}


// Puts rows[0..last] into `fragments` from `at` on, a row without a
// height of its own as tall as `maxHeight`; where the rows end.
TextOffset insertRows(FragmentStorage &fragments, std::vector<FragmentStorage::BuildItem> &rows, std::size_t last, TextOffset at,
                      double maxHeight)
{
    for (std::size_t i = 0; i <= last; ++i) {
        const double height = rows[i].height.value_or(maxHeight);
        fragments.insert(std::move(rows[i].data), at, rows[i].length, height);
        at += rows[i].length;
    }
    return at;
}

} // namespace

void Typesetter::typeset(AttributedText text, TextRange documentRange, const DisplayData &displayData,
                         const std::optional<MarkedRanges> &markedRanges, const std::vector<AnyTextAttachment> &attachments,
                         const ShapesBefore &shapesBefore)
{
    if (markedRanges) {
        for (const TextRange range : markedRanges->ranges)
            text.addAttributes(range, markedRanges->attributes);
    }
    lineFragments.removeAll();
    m_deferredText.reset();
    m_blocks.clear();

    const double multiplier = displayData.lineHeightMultiplier;
    if (text.length() == 0 || displayData.maxWidth <= 0) {
        const RunTypesetter empty(text.substring({0, 0}));
        std::vector<FragmentContent> contents{{empty.makeLine({0, 0}), 0, 0, 0}};
        const double height = multiplier != 0 ? displayData.estimatedLineHeight / multiplier : displayData.estimatedLineHeight;
        auto fragment = std::make_shared<LineFragment>(std::move(contents), 0, height, 0, multiplier);
        std::vector<FragmentStorage::BuildItem> items;
        items.push_back({fragment, 0, fragment->scaledHeight});
        lineFragments.build(std::move(items), 0);
        return;
    }

    if (text.length() > deferredShapingLength) {
        auto line = std::make_shared<DeferredLineText>(std::make_shared<const AttributedText>(std::move(text)));
        if (displayData.maxWidth < std::numeric_limits<double>::max())
            typesetWrappedDeferred(std::move(line), documentRange, displayData, attachments);
        else
            typesetUnwrappedDeferred(std::move(line), documentRange, displayData, attachments);
        return;
    }

    const WrapIndent wrapIndent(text, displayData);
    std::vector<FragmentStorage::BuildItem> finished;
    double maxHeight = 0;
    wrapRows(text, documentRange.location, attachments, displayData, wrapIndent, false, finished, maxHeight, std::nullopt, shapesBefore);
    lineFragments.build(std::move(finished), maxHeight);
}

ShapesBefore Typesetter::shapes() const
{
    ShapesBefore shapes;
    if (m_deferredText || !m_blocks.empty())
        return shapes;
    for (auto row = lineFragments.first(); row; row = lineFragments.getLineAtIndex(row->index + 1)) {
        TextOffset start = row->range.location;
        if (row->data) {
            for (const FragmentContent &content : row->data->contents) {
                if (const auto *piece = std::get_if<std::shared_ptr<ShapedLine>>(&content.data); piece && *piece)
                    shapes.emplace_back(start, *piece);
                start += content.length;
            }
        }
        if (row->range.end() >= lineFragments.length())
            break;
    }
    return shapes;
}

bool Typesetter::defersShaping(TextRange documentRange, const DisplayData &displayData)
{
    return displayData.maxWidth > 0 && documentRange.length > deferredShapingLength;
}

void Typesetter::typesetFromStorage(const TextStorage &storage, TextRange documentRange, const DisplayData &displayData,
                                    const std::vector<AnyTextAttachment> &attachments, const std::optional<MarkedRanges> &markedRanges)
{
    lineFragments.removeAll();
    m_deferredText.reset();
    m_blocks.clear();
    auto line = std::make_shared<DeferredLineText>(storage, documentRange);
    if (markedRanges) {
        for (const TextRange range : markedRanges->ranges)
            line->addAttributes(range, markedRanges->attributes);
    }
    if (displayData.maxWidth < std::numeric_limits<double>::max())
        typesetWrappedDeferred(std::move(line), documentRange, displayData, attachments);
    else
        typesetUnwrappedDeferred(std::move(line), documentRange, displayData, attachments);
}

void Typesetter::typesetWrappedDeferred(std::shared_ptr<DeferredLineText> line, TextRange documentRange, const DisplayData &displayData,
                                        const std::vector<AnyTextAttachment> &attachments)
{
    // Wrapped, the rows of a block depend only on the block: each block
    // starts a row of its own. A block ends after a blank where one lies
    // near its nominal end (where word wrapping would break the row anyway),
    // never inside a composed character sequence or an attachment.
    m_deferredText = line;
    m_blockDisplay = displayData;
    m_documentStart = documentRange.location;
    m_blockAttachments = attachments;
    m_wrapIndent = 0;
    if (displayData.wrapIndentUnit > 0) {
        if (const auto head = line->substring({0, std::min(line->length(), wrapBlockLength)}))
            m_wrapIndent = computeWrapIndent(*head, displayData);
    }
    const TextOffset length = line->length();
    const double rowHeight = roundToWholePoints(ShapedLine::rowHeight(line->base()) * displayData.lineHeightMultiplier);
    const double restWidth = std::max(1.0, displayData.maxWidth - m_wrapIndent);
    std::vector<TextRange> ranges;
    for (TextOffset start = 0; start < length;) {
        const TextOffset stop = blockStop(start, length);
        ranges.push_back(TextRange::fromBounds(start, stop));
        start = stop;
    }
    // Word wrapping leaves the end of most rows empty, so a block's rows
    // hold less than its advances fill. A sample from the first block,
    // wrapped as a block is, says by how much; the estimates count it, so
    // that wrapping a block changes the line's height (and the scroll
    // range) by little.
    double waste = 1;
    {
        const TextOffset sampleLength = std::min(length, TextOffset(4096));
        const std::optional<AttributedText> sample = line->substring({0, sampleLength});
        const std::vector<double> sampleWidth = ShapedLine::advanceWidths(*line, {TextRange{0, sampleLength}});
        if (sample && sample->length() == sampleLength && !sampleWidth.empty() && sampleWidth.front() > displayData.maxWidth * 4) {
            std::vector<FragmentStorage::BuildItem> rows;
            double maxHeight = 0;
            wrapRows(*sample, documentRange.location, {}, displayData, m_wrapIndent, false, rows, maxHeight, TextOffset(0));
            // The sample's last row is cut short by the sample's end.
            const double filled = (sampleWidth.front() - displayData.maxWidth) / restWidth + 1;
            if (rows.size() > 2)
                waste = std::clamp((double(rows.size()) - 1) / std::max(filled - 1, 1.0), 1.0, 2.0);
        }
    }
    m_estimateWaste = waste;
    m_estimateRowHeight = rowHeight;
    std::vector<FragmentStorage::BuildItem> items = estimatesFor(ranges);
    m_blocks.reserve(ranges.size());
    for (const TextRange &range : ranges)
        m_blocks.push_back({range.location, range.length, false});
    lineFragments.build(std::move(items), rowHeight);
}

TextOffset Typesetter::blockStop(TextOffset start, TextOffset length) const
{
    const DeferredLineText &line = *m_deferredText;
    constexpr TextOffset kBlankSearch = 512;
    TextOffset stop = start + wrapBlockLength;
    if (stop >= length)
        return length;
    TextOffset blank = -1;
    TextOffset at = stop - kBlankSearch;
    line.forEachPiece({at, kBlankSearch}, [&](std::u16string_view wide, std::string_view narrow) {
        const std::size_t count = narrow.empty() ? wide.size() : narrow.size();
        for (std::size_t i = 0; i < count; ++i) {
            const char16_t unit = narrow.empty() ? wide[i] : char16_t(static_cast<unsigned char>(narrow[i]));
            if (unit == u' ' || unit == u'\t')
                blank = at + TextOffset(i);
        }
        at += TextOffset(count);
    });
    if (blank >= start) {
        stop = blank + 1;
    } else {
        const TextRange cluster = line.composedCharacterRange(stop);
        stop = cluster.location > start ? cluster.location : std::min(cluster.end(), length);
    }
    for (const AnyTextAttachment &attachment : m_blockAttachments) {
        const TextRange inLine = attachment.range.shifted(-m_documentStart);
        if (inLine.location < stop && stop < inLine.end())
            stop = std::min(inLine.end(), length);
    }
    return std::max(stop, start + 1);
}

std::vector<FragmentStorage::BuildItem> Typesetter::estimatesFor(const std::vector<TextRange> &ranges) const
{
    // One estimated row a block, as tall as the rows its characters'
    // advances would fill, less the room word wrapping leaves.
    const double restWidth = std::max(1.0, m_blockDisplay.maxWidth - m_wrapIndent);
    const std::vector<double> widths = ShapedLine::advanceWidths(*m_deferredText, ranges);
    std::vector<FragmentStorage::BuildItem> items;
    items.reserve(ranges.size());
    for (std::size_t index = 0; index < ranges.size() && index < widths.size(); ++index) {
        const TextOffset start = ranges[index].location;
        const TextOffset stop = ranges[index].end();
        double width = widths[index];
        for (const AnyTextAttachment &attachment : m_blockAttachments) {
            const TextRange inLine = attachment.range.shifted(-m_documentStart);
            if (inLine.location >= start && inLine.location < stop && attachment.attachment)
                width += attachment.attachment->width();
        }
        const double firstWidth = start == 0 ? m_blockDisplay.maxWidth : restWidth;
        const double rows = 1 + std::max(0.0, std::ceil((width * m_estimateWaste - firstWidth) / restWidth));
        auto estimate = std::make_shared<LineFragment>(std::vector<FragmentContent>{}, 0, 0, 0, m_blockDisplay.lineHeightMultiplier);
        estimate->estimate = true;
        estimate->scaledHeight = rows * m_estimateRowHeight;
        estimate->height = estimate->scaledHeight;
        estimate->indent = start == 0 ? 0 : m_wrapIndent;
        items.push_back({estimate, stop - start, estimate->scaledHeight});
    }
    return items;
}

bool Typesetter::estimateBlockAnew(std::size_t index)
{
    // The block stands as one estimate (its rows gone); its text is cut
    // into blocks of about wrapBlockLength again, each an estimate.
    const WrapBlock block = m_blocks.at(index);
    const auto only = lineFragments.getLine(block.start);
    if (!only || !only->data->estimate || only->range.location != block.start || only->range.length != block.length)
        return false;
    std::vector<TextRange> ranges;
    const TextOffset end = block.start + block.length;
    for (TextOffset start = block.start; start < end;) {
        const TextOffset stop = std::min(blockStop(start, end), end);
        ranges.push_back(TextRange::fromBounds(start, stop));
        start = stop;
    }
    std::vector<FragmentStorage::BuildItem> items = estimatesFor(ranges);
    if (items.size() != ranges.size())
        return false;
    lineFragments.deleteLine(block.start);
    for (std::size_t i = 0; i < items.size(); ++i)
        lineFragments.insert(std::move(items[i].data), ranges[i].location, ranges[i].length, items[i].height.value_or(m_estimateRowHeight));
    std::vector<WrapBlock> made;
    for (const TextRange &range : ranges)
        made.push_back({range.location, range.length, false, block.lastUse});
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(index));
    m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(index), made.begin(), made.end());
    return true;
}

double Typesetter::layOutBlockAt(TextOffset offset)
{
    if (m_blocks.empty() || !m_deferredText)
        return 0;
    std::size_t index = blockIndexAt(offset);
    WrapBlock &block = m_blocks[index];
    block.lastUse = ++m_blockClock;
    if (block.laidOut)
        return 0;
    const auto placeholder = lineFragments.getLine(block.start);
    if (!placeholder || !placeholder->data->estimate || placeholder->range.location != block.start) {
        block.laidOut = true;
        return 0;
    }
    // Rows flow across the seam from a wrapped block before: this block is
    // wrapped from the start of that block's last row (which ended there
    // only because its block did), and the seam moves back to it.
    TextOffset from = block.start;
    if (index > 0 && m_blocks[index - 1].laidOut) {
        const auto last = lineFragments.getLine(block.start - 1);
        if (last && !last->data->estimate && last->range.end() == block.start && last->range.location >= m_blocks[index - 1].start)
            from = last->range.location;
    }
    const TextOffset blockEnd = block.start + block.length;
    // A line whose storage changed under it wraps nothing until it is
    // typeset again.
    const std::optional<AttributedText> text = m_deferredText->substring(TextRange::fromBounds(from, blockEnd));
    if (!text || text->length() != blockEnd - from)
        return 0;
    std::vector<FragmentStorage::BuildItem> rows;
    double maxHeight = 0;
    wrapRows(*text, m_documentStart + from, attachmentsIn(TextRange::fromBounds(from, blockEnd)), m_blockDisplay, m_wrapIndent, from > 0, rows,
             maxHeight, from);
    const double before = lineFragments.height();
    // The rows after one deleted move up to its start.
    if (from < block.start)
        lineFragments.deleteLine(from);
    lineFragments.deleteLine(from);
    TextOffset at = from;
    for (FragmentStorage::BuildItem &row : rows) {
        const double height = row.height.value_or(maxHeight);
        lineFragments.insert(std::move(row.data), at, row.length, height);
        at += row.length;
    }
    if (from < block.start) {
        m_blocks[index - 1].length = from - m_blocks[index - 1].start;
        block.start = from;
        block.length = blockEnd - from;
    }
    block.laidOut = true;
    // A block before of a single row was taken into this one whole.
    if (index > 0 && m_blocks[index - 1].length == 0) {
        m_blocks[index].lastUse = std::max(m_blocks[index].lastUse, m_blocks[index - 1].lastUse);
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(index - 1));
        --index;
    }
    flowAcrossSeam(index + 1);
    const double grown = lineFragments.height() - before;
    if (wrappedBlockCount() > maxWrappedBlocks)
        forgetLeastRecentBlock(index);
    return grown;
}

std::vector<AnyTextAttachment> Typesetter::attachmentsIn(TextRange range) const
{
    std::vector<AnyTextAttachment> inside;
    for (const AnyTextAttachment &attachment : m_blockAttachments) {
        const TextOffset at = attachment.range.location - m_documentStart;
        if (at >= range.location && at < range.end())
            inside.push_back(attachment);
    }
    return inside;
}

void Typesetter::flowAcrossSeam(std::size_t index)
{
    // Each pass mends one seam; a block wrapped again whole may leave the
    // next seam to mend.
    for (; index > 0 && index < m_blocks.size() && m_deferredText; ++index) {
        if (!m_blocks[index - 1].laidOut || !m_blocks[index].laidOut)
            return;
        const TextOffset seam = m_blocks[index].start;
        const TextOffset blockEnd = seam + m_blocks[index].length;
        const auto last = lineFragments.getLine(seam - 1);
        if (!last || last->data->estimate || last->range.end() != seam)
            return;
        const TextOffset from = last->range.location;
        if (from < m_blocks[index - 1].start)
            return;
        // A block before of a single row is taken into this one whole.
        const bool takesBlockBefore = from == m_blocks[index - 1].start;
        // The rows from the last row before the seam are wrapped on into
        // the block until a row ends where one of the block's rows ends (a
        // few words, mostly); failing that, the block is wrapped again whole
        // from there, and its last row may then spill over the next seam.
        constexpr TextOffset kWindow = 1024;
        bool whole = false;
        for (const TextOffset windowEnd : {std::min(blockEnd, seam + kWindow), blockEnd}) {
            const std::optional<AttributedText> text = m_deferredText->substring(TextRange::fromBounds(from, windowEnd));
            if (!text || text->length() != windowEnd - from)
                return;
            std::vector<FragmentStorage::BuildItem> rows;
            double maxHeight = 0;
            wrapRows(*text, m_documentStart + from, attachmentsIn(TextRange::fromBounds(from, windowEnd)), m_blockDisplay, m_wrapIndent,
                     from > 0, rows, maxHeight, from);
            if (rows.empty() || from + rows.front().length == seam)
                return; // the row ends at the seam with the text after it too
            // A window that stops short of the block's end leaves its last
            // row unsure.
            const std::size_t usable = windowEnd == blockEnd ? rows.size() : rows.size() - 1;
            std::optional<std::size_t> stop;
            TextOffset position = from;
            for (std::size_t i = 0; i < usable; ++i) {
                position += rows[i].length;
                if (position < seam)
                    continue;
                const auto old = lineFragments.getLine(position);
                if (position == blockEnd || (old && old->range.location == position && !old->data->estimate)) {
                    stop = i;
                    break;
                }
            }
            if (!stop)
                continue;
            // The old rows must line up with what goes before any is removed.
            for (TextOffset covered = from; covered < position;) {
                const auto row = lineFragments.getLine(covered);
                if (!row || row->range.location != covered || row->range.length <= 0)
                    return;
                covered += row->range.length;
            }
            for (TextOffset removed = from; removed < position;) {
                removed += lineFragments.getLine(from)->range.length;
                lineFragments.deleteLine(from);
            }
            insertRows(lineFragments, rows, *stop, from, maxHeight);
            m_blocks[index - 1].length = from - m_blocks[index - 1].start;
            m_blocks[index].start = from;
            m_blocks[index].length = blockEnd - from;
            if (takesBlockBefore) {
                m_blocks[index].lastUse = std::max(m_blocks[index].lastUse, m_blocks[index - 1].lastUse);
                m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(index - 1));
                --index;
            }
            whole = position == blockEnd;
            break;
        }
        if (!whole)
            return;
    }
}

std::size_t Typesetter::blockIndexAt(TextOffset offset) const
{
    auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset, [](TextOffset value, const WrapBlock &block) { return value < block.start; });
    return after == m_blocks.begin() ? 0 : std::size_t(after - m_blocks.begin()) - 1;
}

void Typesetter::noteShown(TextRange range)
{
    if (m_blocks.empty())
        return;
    const std::size_t last = blockIndexAt(range.end());
    for (std::size_t index = blockIndexAt(range.location); index <= last && index < m_blocks.size(); ++index)
        m_blocks[index].lastUse = ++m_blockClock;
}

void Typesetter::forgetLeastRecentBlock(std::size_t keep)
{
    std::size_t oldest = m_blocks.size();
    for (std::size_t index = 0; index < m_blocks.size(); ++index) {
        if (index != keep && m_blocks[index].laidOut && (oldest == m_blocks.size() || m_blocks[index].lastUse < m_blocks[oldest].lastUse))
            oldest = index;
    }
    if (oldest == m_blocks.size())
        return;
    WrapBlock &block = m_blocks[oldest];
    // Its rows' own height stands in for them: what lies below stays put.
    if (standInForRows(block, block.length, true))
        block.laidOut = false;
}

std::optional<double> Typesetter::standInForRows(const WrapBlock &block, TextOffset rowsLength, bool exactRowsOnly)
{
    // The rows must cover the block's old text exactly before any goes, so
    // a refusal leaves the line as it was.
    double height = 0;
    for (TextOffset covered = 0; covered < rowsLength;) {
        const auto row = lineFragments.getLine(block.start + covered);
        if (!row || row->range.location != block.start + covered || row->range.length <= 0 || (exactRowsOnly && row->data->estimate))
            return std::nullopt;
        covered += row->range.length;
        height += row->height;
    }
    for (TextOffset removed = 0; removed < rowsLength;) {
        removed += lineFragments.getLine(block.start)->range.length;
        lineFragments.deleteLine(block.start);
    }
    auto estimate = std::make_shared<LineFragment>(std::vector<FragmentContent>{}, 0, 0, 0, m_blockDisplay.lineHeightMultiplier);
    estimate->estimate = true;
    estimate->scaledHeight = height;
    estimate->height = height;
    estimate->indent = block.start == 0 ? 0 : m_wrapIndent;
    lineFragments.insert(estimate, block.start, block.length, height);
    return height;
}

std::optional<double> Typesetter::carryEditInside(TextOffset at, TextOffset removed, TextOffset inserted)
{
    if (!m_deferredText || lineFragments.isEmpty())
        return std::nullopt;
    const TextOffset delta = inserted - removed;
    if (!m_blocks.empty()) {
        auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), at, [](TextOffset value, const WrapBlock &block) { return value < block.start; });
        const std::size_t index = after == m_blocks.begin() ? 0 : std::size_t(after - m_blocks.begin()) - 1;
        // An edit across seams (a selection typed over) makes the blocks it
        // touches one: wrapped ones keep their rows, and if any of them is
        // an estimate the merged block stands as one estimate of them all.
        if (at + removed > m_blocks[index].start + m_blocks[index].length && !mergeBlocks(index, at + removed))
            return std::nullopt;
        WrapBlock &block = m_blocks[index];
        if (at + removed > block.start + block.length || block.length + delta <= 0)
            return std::nullopt;
        for (const AnyTextAttachment &attachment : m_blockAttachments) {
            const TextRange inLine = attachment.range.shifted(-m_documentStart);
            if (inLine.location < block.start + block.length && block.start < inLine.end())
                return std::nullopt; // attachments keep their place by document offsets: typeset again
        }
        const double before = lineFragments.height();
        const TextOffset oldLength = block.length;
        block.length += delta;
        const TextOffset inBlock = std::clamp(at, block.start, block.start + block.length - 1);
        for (std::size_t i = index + 1; i < m_blocks.size(); ++i)
            m_blocks[i].start += delta;
        // A paste or a cut of many rows stands as estimates of the block's
        // text, cut into blocks again, each wrapped as it comes near the
        // screen (as those of a line just opened are): wrapping all it put
        // in at once would hold the key for as long as the rows take.
        if (inserted > largestEditWrappedAtOnce || removed > largestEditWrappedAtOnce) {
            if (block.laidOut) {
                if (!standInForRows(block, oldLength, false))
                    return std::nullopt;
                block.laidOut = false;
            } else {
                lineFragments.update(block.start, delta, 0);
            }
            if (!estimateBlockAnew(index))
                return std::nullopt;
            return lineFragments.height() - before;
        }
        if (!block.laidOut) {
            lineFragments.update(block.start, delta, 0);
            return 0.0;
        }
        // The rows from the one before the edit's are wrapped again from the
        // edited text until a row ends where an old one ended (the rest then
        // wrap as they did); only a block whose rows never come back into
        // step is wrapped again whole.
        const TextOffset blockStart = block.start;
        const TextOffset blockEnd = block.start + block.length;
        TextRange rewrapped{blockStart, block.length};
        if (!rewrapAround(block, oldLength, at, inserted, delta, rewrapped)) {
            // The block's rows go, an estimate of their height stands in
            // for them, and the block is wrapped again from the edited text.
            if (!standInForRows(block, oldLength, false))
                return std::nullopt;
            block.laidOut = false;
            layOutBlockAt(block.start);
            rewrapped = {blockStart, blockEnd - blockStart};
        }
        // The edit may let text move up over the seam before the block (its
        // first row was wrapped again), or make the block's last row spill
        // over the seam after it (its last row was); rows that came back
        // into step before either leave that seam as it was. A block of a
        // single row is taken into the next, so the block is found again.
        const bool firstRow = rewrapped.location <= blockStart;
        const bool lastRow = rewrapped.end() >= blockEnd;
        if (firstRow)
            flowAcrossSeam(blockIndexAt(inBlock));
        if (lastRow || firstRow)
            flowAcrossSeam(blockIndexAt(inBlock) + 1);
        return lineFragments.height() - before;
    }
    // Unwrapped: one row of pieces side by side.
    const auto only = lineFragments.first();
    if (!only || lineFragments.count() != 1)
        return std::nullopt;
    const LineFragment &row = *only->data;
    std::vector<FragmentContent> contents = row.contents;
    TextOffset position = 0;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        FragmentContent &content = contents[i];
        const TextOffset end = position + content.length;
        const bool last = i + 1 == contents.size();
        if (at < end || (at == end && last)) {
            auto *piece = std::get_if<std::shared_ptr<ShapedLine>>(&content.data);
            if (!piece || !*piece || at + removed > end)
                return std::nullopt;
            const std::optional<double> wider = (*piece)->carryEditInside(at - position, removed, inserted);
            if (!wider)
                return std::nullopt;
            content.width += *wider;
            content.length += delta;
            for (std::size_t j = i + 1; j < contents.size(); ++j) {
                if (auto *later = std::get_if<std::shared_ptr<ShapedLine>>(&contents[j].data); later && *later)
                    (*later)->shiftSource(delta);
            }
            // A new fragment, so its views draw it anew.
            auto made = std::make_shared<LineFragment>(std::move(contents), row.width + *wider, row.height, row.descent, m_blockDisplay.lineHeightMultiplier);
            made->scaledHeight = row.scaledHeight;
            made->indent = row.indent;
            const double height = only->height;
            const TextOffset length = only->range.length + delta;
            lineFragments.removeAll();
            std::vector<FragmentStorage::BuildItem> items;
            items.push_back({made, length, height});
            lineFragments.build(std::move(items), height);
            return 0.0;
        }
        position = end;
    }
    return std::nullopt;
}

bool Typesetter::mergeBlocks(std::size_t index, TextOffset end)
{
    std::size_t last = index;
    while (last + 1 < m_blocks.size() && m_blocks[last].start + m_blocks[last].length < end)
        ++last;
    if (last == index)
        return true;
    const bool allWrapped = std::all_of(m_blocks.begin() + std::ptrdiff_t(index), m_blocks.begin() + std::ptrdiff_t(last) + 1,
                                        [](const WrapBlock &block) { return block.laidOut; });
    if (!allWrapped) {
        // Each wrapped one first stands as an estimate of its rows' height,
        // then the estimates become one; a refusal leaves the rows as they
        // are, already whole per block, and the line is typeset again.
        for (std::size_t i = index; i <= last; ++i) {
            if (m_blocks[i].laidOut) {
                if (!standInForRows(m_blocks[i], m_blocks[i].length, false))
                    return false;
                m_blocks[i].laidOut = false;
            }
        }
        double height = 0;
        for (std::size_t i = index; i <= last; ++i) {
            const auto row = lineFragments.getLine(m_blocks[i].start);
            if (!row || !row->data->estimate || row->range.location != m_blocks[i].start || row->range.length != m_blocks[i].length)
                return false;
            height += row->height;
        }
        for (std::size_t i = index; i <= last; ++i)
            lineFragments.deleteLine(m_blocks[index].start);
        auto estimate = std::make_shared<LineFragment>(std::vector<FragmentContent>{}, 0, 0, 0, m_blockDisplay.lineHeightMultiplier);
        estimate->estimate = true;
        estimate->scaledHeight = height;
        estimate->height = height;
        estimate->indent = m_blocks[index].start == 0 ? 0 : m_wrapIndent;
        lineFragments.insert(estimate, m_blocks[index].start, m_blocks[last].start + m_blocks[last].length - m_blocks[index].start, height);
    }
    WrapBlock &merged = m_blocks[index];
    for (std::size_t i = index + 1; i <= last; ++i)
        merged.lastUse = std::max(merged.lastUse, m_blocks[i].lastUse);
    merged.length = m_blocks[last].start + m_blocks[last].length - merged.start;
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(index) + 1, m_blocks.begin() + std::ptrdiff_t(last) + 1);
    return true;
}

std::optional<double> Typesetter::rewrapAround(const WrapBlock &block, TextOffset oldLength, TextOffset at, TextOffset inserted,
                                               TextOffset delta, TextRange &rewrapped)
{
    constexpr TextOffset kWindow = 1024;
    const TextOffset oldEnd = block.start + oldLength;
    const auto editRow = lineFragments.getLine(std::clamp<TextOffset>(at, block.start, oldEnd - 1));
    if (!editRow || editRow->data->estimate)
        return std::nullopt;
    TextOffset start = editRow->range.location;
    if (editRow->index > 0) {
        // An edit at the start of a row can let its first word move up.
        const auto previous = lineFragments.getLineAtIndex(editRow->index - 1);
        if (previous && previous->range.location >= block.start)
            start = previous->range.location;
    }
    const TextOffset newEnd = block.start + block.length;
    // The rows mostly come back into step a row or two after the edit's;
    // where they do not (text of words all alike, where each row passes a
    // word on to the next), the rows are wrapped on to the block's end, and
    // the rows before the edit's stay as they are, drawn as they were.
    std::vector<FragmentStorage::BuildItem> rows;
    double maxHeight = 0;
    std::optional<std::size_t> last;
    TextOffset position = start;
    // A key mostly brings the rows back into step on its own row or the
    // next: a few rows' worth is wrapped first, then more.
    constexpr TextOffset kFirstWindow = 256;
    TextOffset wrappedTo = -1;
    for (const TextOffset windowEnd : {std::min(newEnd, at + inserted + kFirstWindow), std::min(newEnd, at + inserted + kWindow), newEnd}) {
        if (windowEnd == wrappedTo)
            continue; // the block ends inside the window before
        wrappedTo = windowEnd;
        const std::optional<AttributedText> text = m_deferredText->substring(TextRange::fromBounds(start, windowEnd));
        if (!text || text->length() != windowEnd - start)
            return std::nullopt;
        rows.clear();
        maxHeight = 0;
        wrapRows(*text, m_documentStart + start, {}, m_blockDisplay, m_wrapIndent, start > 0, rows, maxHeight, start);
        // The first new row that ends past the edit where an old row ended;
        // a window that stops short of the block's end leaves its last row
        // unsure.
        const std::size_t usable = windowEnd == newEnd ? rows.size() : rows.size() - std::min<std::size_t>(rows.size(), 1);
        position = start;
        for (std::size_t i = 0; i < usable; ++i) {
            position += rows[i].length;
            if (position <= at + inserted)
                continue;
            const TextOffset oldPosition = position - delta;
            if (oldPosition == oldEnd) {
                last = i;
                break;
            }
            const auto old = lineFragments.getLine(oldPosition);
            if (old && old->range.location == oldPosition && !old->data->estimate) {
                last = i;
                break;
            }
        }
        if (last || windowEnd == newEnd)
            break;
    }
    if (!last)
        return std::nullopt;
    const double before = lineFragments.height();
    const TextOffset oldStop = position - delta;
    for (TextOffset removed = start; removed < oldStop;) {
        const auto row = lineFragments.getLine(start);
        if (!row || row->range.location != start)
            return std::nullopt;
        removed += row->range.length;
        lineFragments.deleteLine(start);
    }
    rewrapped = TextRange::fromBounds(start, insertRows(lineFragments, rows, *last, start, maxHeight));
    return lineFragments.height() - before;
}

bool Typesetter::usesEstimatedWidths() const
{
    // Wrapped rows are shaped; only their blocks' heights are estimates.
    if (!m_deferredText || !m_blocks.empty())
        return false;
    const auto only = lineFragments.first();
    if (!only)
        return false;
    return std::any_of(only->data->contents.begin(), only->data->contents.end(), [](const FragmentContent &content) {
        const auto *piece = std::get_if<std::shared_ptr<ShapedLine>>(&content.data);
        return piece && *piece && (*piece)->hasEstimatedWidth();
    });
}

std::size_t Typesetter::wrappedBlockCount() const
{
    return std::size_t(std::count_if(m_blocks.begin(), m_blocks.end(), [](const WrapBlock &block) { return block.laidOut; }));
}

void Typesetter::typesetUnwrappedDeferred(std::shared_ptr<DeferredLineText> line, TextRange documentRange, const DisplayData &displayData,
                                          const std::vector<AnyTextAttachment> &attachments)
{
    // Unwrapped, every run fits on the line's one row whole: each becomes one
    // piece, as the fragment loop would make it, whose width comes from its
    // characters' advances and whose shaping waits until it is on screen.
    m_deferredText = line;
    m_blockDisplay = displayData;
    // The runs are cut first and their pieces made together, so that a
    // very long line's are measured on several threads at once.
    struct Cut {
        TextRange range;
        const AnyTextAttachment *attachment;
    };
    std::vector<Cut> cuts;
    std::vector<TextRange> runRanges;
    const auto composedAt = [&](TextOffset index) { return line->composedCharacterRange(index); };
    cutContentRuns(line->length(), composedAt, documentRange.location, attachments, [&](TextRange range, const AnyTextAttachment *attachment) {
        cuts.push_back({range, attachment});
        if (!attachment)
            runRanges.push_back(range);
    });
    std::vector<std::shared_ptr<ShapedLine>> pieces = ShapedLine::makeDeferredPieces(line, runRanges);
    FragmentInProgress fragment;
    std::size_t nextPiece = 0;
    for (const Cut &cut : cuts) {
        if (const AnyTextAttachment *attachment = cut.attachment) {
            const double width = attachment->attachment ? attachment->attachment->width() : 0;
            fragment.contents.push_back({*attachment, width, attachment->range.length, 0});
            fragment.width += width;
            continue;
        }
        std::shared_ptr<ShapedLine> piece = std::move(pieces[nextPiece++]);
        const double width = piece->width();
        fragment.height = piece->ascent() + piece->descent() + piece->leading();
        fragment.descent = std::max(fragment.descent, piece->descent());
        fragment.contents.push_back({std::move(piece), width, cut.range.length, 0});
        fragment.width += width;
    }
    auto made = std::make_shared<LineFragment>(std::move(fragment.contents), fragment.width, fragment.height, fragment.descent,
                                               displayData.lineHeightMultiplier);
    std::vector<FragmentStorage::BuildItem> items;
    items.push_back({made, line->length(), made->scaledHeight});
    lineFragments.build(std::move(items), made->scaledHeight);
}

} // namespace wordloom
