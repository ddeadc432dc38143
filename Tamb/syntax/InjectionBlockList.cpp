/*
 * Finds the injection blocks that meet a range of the text by binary search. After an edit the
 * blocks may keep their old offsets with a pending shift beside them, which `makeShift` writes in
 * or `meeting` adds as it reads. The index holds running maximum ends in start order; `meeting`
 * builds it when needed, and it counts only while its stamp equals the list's. `takeForCarry`
 * hands out blocks, shift and index, and `installCarried` takes such a set in under a new stamp.
 */
#include "syntax/InjectionBlockList.h"

#include <algorithm>
#include <limits>

namespace tamb::syntax {

void InjectionBlockList::install(std::vector<InjectionBlock> blocks)
{
    m_blocks = std::move(blocks);
    m_shift.reset();
    // The new stamp alone retires an index of the former blocks.
    ++m_stamp;
}

void InjectionBlockList::installCarried(std::vector<InjectionBlock> blocks, std::optional<PendingShift> shift,
                                        std::optional<InjectionBlockIndex> index)
{
    m_blocks = std::move(blocks);
    m_shift = shift;
    ++m_stamp;
    m_index = std::move(index);
    // The carried index is given the new stamp, or `meeting` would take it for stale and build
    // another.
    if (m_index) m_index->blocksStamp = m_stamp;
}

bool InjectionBlockList::takeForCarry(uint64_t stamp, std::optional<std::vector<InjectionBlock>> &blocks,
                                      std::optional<PendingShift> &shift, std::optional<InjectionBlockIndex> &index)
{
    // Another stamp means the list was replaced or cleared in between; the outputs are then left
    // untouched.
    if (!m_blocks || m_stamp != stamp) return false;
    blocks = std::move(m_blocks);
    shift = m_shift;
    m_shift.reset();
    if (m_index && m_index->blocksStamp == stamp) index = std::move(m_index);
    return true;
}

void InjectionBlockList::clear()
{
    m_blocks.reset();
    m_shift.reset();
    ++m_stamp;
    m_index.reset();
}

void InjectionBlockList::makeShift()
{
    if (!m_shift) return;
    const auto [from, shift] = *m_shift;
    m_shift.reset();
    if (!m_blocks) return;
    std::vector<InjectionBlock> &blocks = *m_blocks;
    for (size_t i = from; i < blocks.size(); ++i) blocks[i].range.location += shift;
    if (m_index && m_index->blocksStamp == m_stamp) {
        // The shift counts from a position in the list, but with `byStart` the entries of `maxEnd`
        // follow start order, so the index goes and the next `meeting` builds it anew.
        if (!m_index->byStart.empty()) {
            m_index.reset();
            return;
        }
        std::vector<int64_t> &maxEnd = m_index->maxEnd;
        for (size_t i = from; i < maxEnd.size(); ++i) maxEnd[i] += shift;
    }
}

std::vector<InjectionBlock> InjectionBlockList::meeting(TextRange range, bool &indexBuilt)
{
    std::vector<InjectionBlock> meeting;
    static const std::vector<InjectionBlock> none;
    const std::vector<InjectionBlock> &blocks = m_blocks ? *m_blocks : none;
    if (range.length <= 0 || blocks.empty()) return meeting;
    const auto indexHolds = [&] {
        return m_index && m_index->blocksStamp == m_stamp &&
               m_index->maxEnd.size() == blocks.size();
    };
    // The move not yet made is read through only by an index in the
    // blocks' order that moves with them.
    if (m_shift && !(indexHolds() && m_index->byStart.empty())) makeShift();
    if (!indexHolds()) {
        indexBuilt = true;
        InjectionBlockIndex index;
        index.blocksStamp = m_stamp;
        // Found in document order but for a few kinds: blocks in order
        // need no list of positions (a template has tens of thousands).
        const bool inOrder = std::is_sorted(blocks.begin(), blocks.end(), [](const InjectionBlock &a, const InjectionBlock &b) {
            return a.range.location < b.range.location;
        });
        if (!inOrder) {
            index.byStart.resize(blocks.size());
            for (size_t i = 0; i < blocks.size(); ++i) index.byStart[i] = i;
            std::stable_sort(index.byStart.begin(), index.byStart.end(),
                             [&](size_t a, size_t b) { return blocks[a].range.location < blocks[b].range.location; });
        }
        index.maxEnd.reserve(blocks.size());
        // Ends alone need not rise: blocks 0 to 100 and 10 to 20 end at 100 and 20. Their running
        // maxima, 100 and 100, never fall, as the binary search needs.
        int64_t maxEnd = std::numeric_limits<int64_t>::min();
        for (size_t i = 0; i < blocks.size(); ++i) {
            maxEnd = std::max<int64_t>(maxEnd, blocks[inOrder ? i : index.byStart[i]].range.end());
            index.maxEnd.push_back(maxEnd);
        }
        m_index = std::move(index);
    }
    const InjectionBlockIndex &index = *m_index;
    const auto position = [&](size_t i) { return index.byStart.empty() ? i : index.byStart[i]; };
    const auto shiftAt = [&](size_t i) -> int64_t { return m_shift && i >= m_shift->from ? m_shift->shift : 0; };
    // The first block in start order whose running maximum end passes the
    // range's start: none before it can reach into the range.
    size_t first = 0;
    // For blocks 0 to 10, 20 to 30 and 40 to 50 and a range of 25 to 45, the maxima 10, 30 and 50
    // give `first` = 1, and the second and third blocks are found.
    for (size_t high = index.maxEnd.size(); first < high;) {
        const size_t middle = first + (high - first) / 2;
        if (index.maxEnd[middle] + shiftAt(middle) > static_cast<int64_t>(range.location)) high = middle;
        else first = middle + 1;
    }
    std::vector<size_t> found;
    for (size_t i = first; i < index.maxEnd.size(); ++i) {
        const InjectionBlock &block = blocks[position(i)];
        const int64_t start = block.range.location + shiftAt(position(i));
        if (start >= range.end()) break;
        // The maximum may stem from an earlier, longer block, so each block's own end is tested
        // too.
        if (start + block.range.length > range.location && block.range.length > 0) found.push_back(position(i));
    }
    // Back to the list's order, which differs from start order when `byStart` is used.
    std::sort(found.begin(), found.end());
    meeting.reserve(found.size());
    for (size_t position : found) {
        meeting.push_back(blocks[position]);
        meeting.back().range.location += shiftAt(position);
    }
    return meeting;
}

} // namespace tamb::syntax
