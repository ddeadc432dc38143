#include "syntax/CombinedGroups.h"

#include <algorithm>
#include <limits>

namespace tamb::syntax {

const std::map<std::string, CombinedGroup> &CombinedGroups::make(const TextSource &text, const std::vector<InjectionBlock> &blocks,
                                                                 uint64_t blocksStamp, const InjectionBlocksDelta *blocksDelta,
                                                                 const std::function<void()> &makeBlocksShift)
{
    const int64_t length = text.length();
    // The groups before the edits since, when every edit since was told.
    std::optional<std::map<std::string, CombinedGroup>> before = std::move(m_before);
    m_before.reset();
    const auto [editAt, editRemoved, editInserted] = m_edit.value_or(std::make_tuple(int64_t(0), int64_t(0), int64_t(0)));
    if (before && m_length - editRemoved + editInserted != length) before.reset();
    // A key's blocks are those the groups before were made from, carried
    // across the key: the groups are moved across it, their text made
    // again only where the carry changed the blocks.
    if (before) {
        if (std::optional<std::map<std::string, CombinedGroup>> moved = movedAcross(*before, blocks, blocksStamp, blocksDelta, text)) {
            m_groups = std::move(moved);
            m_blocksStamp = blocksStamp;
            m_edit.reset();
            m_length = length;
            return *m_groups;
        }
    }
    if (makeBlocksShift) makeBlocksShift();
    // The full build reads the segments of the groups before as they are.
    if (before) {
        for (auto &[language, group] : *before) group.makeShift();
    }
    // A template's blocks alternate between two languages: each block's
    // list is found among the few languages' lists, the short names
    // compared in place (the blocks are tens of thousands, and a map
    // look-up a block compared names through the library several times).
    const auto sameName = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    };
    struct Blocks {
        std::vector<TextRange> ranges;
        std::vector<uint32_t> indices;
    };
    std::vector<std::pair<std::string, Blocks>> lists;
    Blocks *last = nullptr;
    const std::string *lastLanguage = nullptr;
    for (size_t index = 0; index < blocks.size(); ++index) {
        const InjectionBlock &block = blocks[index];
        if (!block.combined || block.range.end() > length) continue;
        if (!lastLanguage || !sameName(*lastLanguage, block.language)) {
            auto found = std::find_if(lists.begin(), lists.end(), [&](const auto &list) { return sameName(list.first, block.language); });
            if (found == lists.end()) {
                found = lists.emplace(lists.end(), block.language, Blocks());
                found->second.ranges.reserve(blocks.size());
                found->second.indices.reserve(blocks.size());
            }
            lastLanguage = &found->first;
            last = &found->second;
        }
        last->ranges.push_back(block.range);
        last->indices.push_back(static_cast<uint32_t>(index));
    }
    std::map<std::string, Blocks> ranges;
    for (auto &[language, list] : lists) ranges.emplace(std::move(language), std::move(list));
    std::map<std::string, CombinedGroup> groups;
    for (auto &[language, listAndIndices] : ranges) {
        std::vector<TextRange> &list = listAndIndices.ranges;
        const auto byLocation = [](const TextRange &a, const TextRange &b) { return a.location < b.location; };
        CombinedGroup group;
        // The blocks come in document order but for a few kinds.
        if (!std::is_sorted(list.begin(), list.end(), byLocation)) std::stable_sort(list.begin(), list.end(), byLocation);
        else group.blockIndex = std::move(listAndIndices.indices);
        group.segments.reserve(list.size());
        group.disjoint = true;
        const int64_t pieceEnd = combinedPiecesEndLines(language) ? 1 : 0;
        int64_t total = 0;
        for (const TextRange &range : list) {
            if (!group.segments.empty() && range.location < group.segments.back().docStart + group.segments.back().length) {
                group.disjoint = false;
            }
            group.segments.push_back({total, range.location, range.length});
            total += range.length + pieceEnd;
        }
        // The text is appended a segment (and its line break) at a time: a
        // group spans the document, and it is made again after every key. A
        // segment the edits since the groups before left whole (outside
        // them, at the same place in the text before them, of the same
        // length as a segment there) is that segment's text in the group
        // before, with the break after it there; runs of such segments are
        // one copy.
        group.text.reserve(static_cast<size_t>(total));
        const CombinedGroup *earlier = nullptr;
        if (before && group.disjoint) {
            if (auto found = before->find(language); found != before->end() && found->second.disjoint) earlier = &found->second;
        }
        size_t runFrom = 0;
        size_t runLength = 0;
        // The start of the text copied from the same place of the text
        // before, and where the copies from its end start (none: the last
        // piece is not one).
        size_t head = 0;
        bool inHead = true;
        constexpr size_t kNoTail = static_cast<size_t>(-1);
        size_t tailFrom = kNoTail;
        const auto flush = [&] {
            if (runLength > 0) {
                const size_t at = group.text.size();
                group.text.append(earlier->text, runFrom, runLength);
                if (inHead && runFrom == at) head = at + runLength;
                else inHead = false;
                // Every copy up to the end keeps its distance from the end.
                if (static_cast<size_t>(total) - at == earlier->text.size() - runFrom) {
                    if (tailFrom == kNoTail) tailFrom = at;
                } else {
                    tailFrom = kNoTail;
                }
            }
            runLength = 0;
        };
        size_t next = 0;
        for (const CombinedSegment &segment : group.segments) {
            const CombinedSegment *same = nullptr;
            if (earlier && segment.length > 0) {
                const int64_t end = segment.docStart + segment.length;
                const bool untouched = end <= editAt || segment.docStart >= editAt + editInserted;
                const int64_t oldStart = segment.docStart < editAt ? segment.docStart : segment.docStart - editInserted + editRemoved;
                const std::vector<CombinedSegment> &old = earlier->segments;
                while (next < old.size() && old[next].docStart < oldStart) ++next;
                if (untouched && next < old.size() && old[next].docStart == oldStart && old[next].length == segment.length) same = &old[next];
            }
            if (same) {
                const size_t from = static_cast<size_t>(same->concatStart);
                if (runLength > 0 && runFrom + runLength != from) flush();
                if (runLength == 0) runFrom = from;
                runLength += static_cast<size_t>(segment.length + pieceEnd);
                continue;
            }
            flush();
            inHead = false;
            tailFrom = kNoTail;
            const size_t at = group.text.size();
            group.text.resize(at + static_cast<size_t>(segment.length));
            m_unitsFromText += static_cast<uint64_t>(segment.length);
            text.copyCharacters({static_cast<std::ptrdiff_t>(segment.docStart), static_cast<std::ptrdiff_t>(segment.length)},
                                group.text.data() + at);
            if (pieceEnd) group.text.push_back(kCombinedPieceEnd);
        }
        flush();
        group.stamp = ++m_stamps;
        if (earlier) {
            group.since = CombinedGroup::Since{earlier->stamp, head, tailFrom == kNoTail ? 0 : group.text.size() - tailFrom};
        }
        groups.emplace(language, std::move(group));
    }
    m_groups = std::move(groups);
    m_blocksStamp = blocksStamp;
    m_edit.reset();
    m_length = length;
    return *m_groups;
}

std::optional<std::map<std::string, CombinedGroup>> CombinedGroups::movedAcross(std::map<std::string, CombinedGroup> &before,
                                                                                const std::vector<InjectionBlock> &blocks,
                                                                                uint64_t blocksStamp,
                                                                                const InjectionBlocksDelta *blocksDelta,
                                                                                const TextSource &text)
{
    if (!blocksDelta || !m_edit) return std::nullopt;
    const InjectionBlocksDelta &carried = *blocksDelta;
    if (carried.fromStamp != m_blocksStamp || carried.toStamp != blocksStamp) return std::nullopt;
    const CarriedListDelta &delta = carried.delta;
    const auto [editAt, editRemoved, editInserted] = *m_edit;
    if (delta.prefix > delta.newSuffix || delta.newSuffix > blocks.size() || delta.prefix > delta.oldSuffix ||
        delta.shift != editInserted - editRemoved) {
        return std::nullopt;
    }
    const int64_t length = text.length();
    // The blocks the carry made again (a few, around the edit), by language.
    std::map<std::string, std::vector<uint32_t>> remade;
    for (size_t index = delta.prefix; index < delta.newSuffix; ++index) {
        const InjectionBlock &block = blocks[index];
        if (block.combined && block.range.end() <= length) remade[block.language].push_back(static_cast<uint32_t>(index));
    }
    const std::vector<uint32_t> none;
    // Each group's segments before the edit stay as they were, those the
    // carry made again replace the ones of the blocks it dropped, and those
    // after the edit move by it; the text changes only between them.
    // Checked first, then changed in place (a group spans the document).
    struct Move {
        CombinedGroup *old = nullptr;
        const std::vector<uint32_t> *made = nullptr;
        size_t kept = 0;
        size_t tailFirst = 0;
    };
    std::vector<std::pair<std::string, Move>> moves;
    const auto check = [&](const std::string &language, CombinedGroup *old, const std::vector<uint32_t> &made) {
        Move move{old, &made, 0, 0};
        int64_t previousStart = std::numeric_limits<int64_t>::min();
        int64_t previousEnd = std::numeric_limits<int64_t>::min();
        const auto follows = [&](int64_t start, int64_t end) {
            if (start < previousStart || start < previousEnd) return false;
            previousStart = start;
            previousEnd = end;
            return true;
        };
        if (old) {
            // Only groups in the blocks' order, each segment ending before
            // the next starts, are moved; any other is made again.
            if (!old->disjoint || old->blockIndex.size() != old->segments.size()) return false;
            // Read through the group's pending move.
            const auto from = [&](size_t index) {
                size_t lo = 0;
                size_t hi = old->blockIndex.size();
                while (lo < hi) {
                    const size_t mid = lo + (hi - lo) / 2;
                    if (old->blockAt(mid) < index) lo = mid + 1;
                    else hi = mid;
                }
                return lo;
            };
            move.kept = from(delta.prefix);
            move.tailFirst = std::max(move.kept, from(delta.oldSuffix));
            if (move.kept > 0) {
                const CombinedSegment last = old->segment(move.kept - 1);
                if (last.docStart + last.length > editAt) return false;
                follows(last.docStart, last.docStart + last.length);
            }
        }
        for (uint32_t index : made) {
            if (!follows(blocks[index].range.location, blocks[index].range.end())) return false;
        }
        if (old && move.tailFirst < old->segments.size()) {
            const CombinedSegment first = old->segment(move.tailFirst);
            const int64_t start = first.docStart + delta.shift;
            if (start < editAt + editInserted || !follows(start, start + first.length)) return false;
        }
        moves.emplace_back(language, move);
        return true;
    };
    for (auto &[language, old] : before) {
        const auto made = remade.find(language);
        if (!check(language, &old, made != remade.end() ? made->second : none)) return std::nullopt;
    }
    for (const auto &[language, made] : remade) {
        if (!before.count(language) && !check(language, nullptr, made)) return std::nullopt;
    }
    std::map<std::string, CombinedGroup> groups;
    for (auto &[language, move] : moves) {
        const int64_t pieceEnd = combinedPiecesEndLines(language) ? 1 : 0;
        CombinedGroup group;
        if (move.old) group = std::move(*move.old);
        const uint64_t oldStamp = group.stamp;
        const size_t count = group.segments.size();
        // The segments before the tail are made exact: those from the
        // pending start up to it (typing in one place, a few).
        if (group.shiftFrom < move.tailFirst) {
            group.makeShiftWithin(group.shiftFrom, move.tailFirst);
            group.shiftFrom = move.tailFirst;
        }
        const size_t headUnits = move.kept < count ? static_cast<size_t>(group.segment(move.kept).concatStart) : group.text.size();
        const size_t tailStart = move.tailFirst < count ? static_cast<size_t>(group.segment(move.tailFirst).concatStart) : group.text.size();
        const size_t tailUnits = group.text.size() - tailStart;
        // The made again ones, from the document.
        std::u16string middle;
        std::vector<CombinedSegment> madeSegments;
        for (uint32_t index : *move.made) {
            const TextRange range = blocks[index].range;
            const size_t at = middle.size();
            madeSegments.push_back({static_cast<int64_t>(headUnits + at), range.location, range.length});
            middle.resize(at + static_cast<size_t>(range.length));
            m_unitsFromText += static_cast<uint64_t>(range.length);
            text.copyCharacters(range, middle.data() + at);
            if (pieceEnd) middle.push_back(kCombinedPieceEnd);
        }
        if (move.kept + madeSegments.size() + (count - move.tailFirst) == 0) continue;
        group.text.replace(headUnits, tailStart - headUnits, middle);
        const auto from = group.segments.begin() + static_cast<std::ptrdiff_t>(move.kept);
        const auto to = group.segments.begin() + static_cast<std::ptrdiff_t>(move.tailFirst);
        const size_t tailAt = move.kept + madeSegments.size();
        if (madeSegments.size() == move.tailFirst - move.kept) {
            std::copy(madeSegments.begin(), madeSegments.end(), from);
        } else {
            group.segments.insert(group.segments.erase(from, to), madeSegments.begin(), madeSegments.end());
        }
        const auto indexFrom = group.blockIndex.begin() + static_cast<std::ptrdiff_t>(move.kept);
        const auto indexTo = group.blockIndex.begin() + static_cast<std::ptrdiff_t>(move.tailFirst);
        group.blockIndex.insert(group.blockIndex.erase(indexFrom, indexTo), move.made->begin(), move.made->end());
        const int64_t concatShift = static_cast<int64_t>(middle.size()) - static_cast<int64_t>(tailStart - headUnits);
        const int64_t indexShift = static_cast<int64_t>(delta.newSuffix) - static_cast<int64_t>(delta.oldSuffix);
        // The tail moves by this key's shift. Its segments before the
        // pending start are exact and those from it on are not: whichever
        // stretch is shorter is made exact, and the rest moves by adding
        // to the pending shift.
        const size_t newCount = group.segments.size();
        const size_t pendingAt = std::min(group.shiftFrom, count) - move.tailFirst + tailAt;
        const int64_t pendingConcat = group.concatShift;
        const int64_t pendingDoc = group.docShift;
        const int64_t pendingIndex = group.indexShift;
        if (pendingAt - tailAt <= newCount - pendingAt) {
            group.concatShift = concatShift;
            group.docShift = delta.shift;
            group.indexShift = indexShift;
            group.makeShiftWithin(tailAt, pendingAt);
            group.concatShift = pendingConcat + concatShift;
            group.docShift = pendingDoc + delta.shift;
            group.indexShift = pendingIndex + indexShift;
            group.shiftFrom = pendingAt;
        } else {
            group.makeShiftWithin(pendingAt, newCount);
            group.concatShift = concatShift;
            group.docShift = delta.shift;
            group.indexShift = indexShift;
            group.shiftFrom = tailAt;
        }
        m_segmentsMoved += std::min(pendingAt - tailAt, newCount - pendingAt);
        if (group.shiftFrom >= newCount) group.makeShift();
        group.disjoint = true;
        group.stamp = ++m_stamps;
        if (move.old) group.since = CombinedGroup::Since{oldStamp, headUnits, tailUnits};
        else group.since.reset();
        groups.emplace(language, std::move(group));
    }
    return groups;
}

void CombinedGroups::noteEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_groups || m_before) m_edit = m_edit ? composedEdits(*m_edit, a, b, n) : std::make_tuple(a, b, n);
}

void CombinedGroups::keepForEdit()
{
    if (m_groups) m_before = std::move(m_groups);
    m_groups.reset();
    m_nestedBlocks.clear();
}

void CombinedGroups::reset()
{
    m_groups.reset();
    m_before.reset();
    m_edit.reset();
    m_nestedBlocks.clear();
}

CombinedGroups::Kept CombinedGroups::keptForEdit()
{
    keepForEdit();
    Kept kept{std::move(m_before), m_edit, m_length};
    m_before.reset();
    return kept;
}

void CombinedGroups::restore(Kept kept)
{
    m_before = std::move(kept.before);
    m_edit = kept.edit;
    m_length = kept.length;
}

} // namespace tamb::syntax
