#include "WordloomTextView/layout/TextLine.h"

#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <atomic>
#include <cmath>

namespace wordloom {

namespace {
// Atomic only so that lines made and marked off the main thread (a text
// measured elsewhere) are no race; the count is compared on the main thread.
std::atomic<std::uint64_t> g_layoutMarks{0};
} // namespace

std::uint64_t TextLine::layoutMarkCount()
{
    return g_layoutMarks.load(std::memory_order_relaxed);
}

void TextLine::setNeedsLayout(bool keepingShapes)
{
    g_layoutMarks.fetch_add(1, std::memory_order_relaxed);
    m_needsLayout = true;
    // Marked again before it was typeset: the pieces kept at the first mark
    // are still what the line was drawn with.
    if (!keepingShapes)
        m_shapesBefore.clear();
    else if (m_typesetter.lineFragments.count() > 0)
        m_shapesBefore = m_typesetter.shapes();
    m_typesetter = Typesetter();
}

bool TextLine::needsLayout(double maxWidth) const
{
    if (m_needsLayout)
        return true;
    if (!std::isfinite(maxWidth))
        return false;
    const double stored = m_maxWidth.value_or(0);
    if (!std::isfinite(stored))
        return false;
    return maxWidth != stored;
}

void TextLine::prepareForDisplay(const DisplayData &displayData, TextRange range, const TextStorage &storage,
                                 const std::optional<MarkedRanges> &markedRanges, const std::vector<AnyTextAttachment> &attachments,
                                 const AttributedText *overrideString)
{
    // A long line is read from the storage as it is shown, not
    // copied whole.
    if (!overrideString && Typesetter::defersShaping(range, displayData))
        m_typesetter.typesetFromStorage(storage, range, displayData, attachments, markedRanges);
    else
        m_typesetter.typeset(overrideString ? *overrideString : AttributedText::fromStorage(storage, range), range, displayData,
                             markedRanges, attachments, m_shapesBefore);
    m_shapesBefore.clear();
    m_maxWidth = displayData.maxWidth;
    m_needsLayout = false;
}

void buildLineStorage(LineStorage &lines, const TextStorage &storage, double estimatedLineHeight)
{
    // Lines share run nodes until they are looked at: a large file costs a
    // few bytes a line on opening. Starts found already on another thread
    // (a large file read there) are not looked for again.
    std::optional<LargeVector<std::uint32_t>> starts = storage.takeOfferedLineStarts();
    if (!starts)
        starts = lineStarts(storage);
    if (starts)
        lines.buildRuns(std::move(*starts), estimatedLineHeight);
    else
        lines.buildUniform(lineLengths(storage), estimatedLineHeight);
}

} // namespace wordloom
