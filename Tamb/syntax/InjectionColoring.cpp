// Colours of the embedded languages of the document a highlighter shows.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryPredicates.h"
#include "syntax/BackgroundParser.h"
#include "syntax/Locals.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeChanges.h"

#include <algorithm>
#include <limits>

namespace tamb::syntax {

namespace {

std::vector<ResolvedSpan> embeddedSpans(const Injector &injector, const TreeSitterHighlighter::InjectedTree &entry, TextRange window)
{
    U16TextSource source(entry.text);
    return hostSpans(injector.query, *QueryPredicates::forQuery(injector.query), injector.colorForCapture, entry.tree.get(), source,
                     window, &entry.locals);
}

bool overlaps(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

// Whether `range` shares a unit with one of `regions` (sorted, apart), or
// holds one of no width.
bool meetsAny(const std::vector<TextRange> &regions, TextRange range)
{
    auto first = std::lower_bound(regions.begin(), regions.end(), range.location,
                                  [](const TextRange &region, int64_t start) { return region.end() < start; });
    for (auto it = first; it != regions.end() && it->location <= range.end(); ++it) {
        if (overlaps(range, *it)) return true;
        if (it->length == 0 && range.location <= it->location && it->location < range.end()) return true;
    }
    return false;
}

using ShownSpans = TreeSitterHighlighter::InjectedTree::ShownSpans;

// A group's shown spans moved across one edit of its text, `removed` units
// at `at` replaced by `inserted`: the spans the edit touches go, those after
// it shift, and the stretch they hold for moves with them. `changed` are the
// stretches of the new text (`text`) where the reparse changed the tree or
// the locals changed meaning: the lines holding them and the edit are
// stale, and the spans meeting those go too, to be found again.
void moveShownSpans(ShownSpans &shown, int64_t at, int64_t removed, int64_t inserted, std::vector<TextRange> changed,
                    const TextSource &text)
{
    const int64_t delta = inserted - removed;
    const auto moved = [&](int64_t offset) { return offset <= at ? offset : offset >= at + removed ? offset + delta : at; };
    const int64_t length = text.length();
    std::vector<TextRange> stale = std::move(changed);
    // Stretches left stale by an earlier edit not coloured since move too.
    if (shown.stale) {
        for (const TextRange &region : *shown.stale) {
            const int64_t start = moved(region.location);
            const int64_t end = std::max(start, moved(region.end()));
            stale.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
        }
    }
    // The inserted text and a unit either side: a span ending where the
    // edit starts, or starting where it ends, may have grown over it.
    const int64_t dirtyStart = std::max<int64_t>(at - 1, 0);
    const int64_t dirtyEnd = std::min<int64_t>(at + inserted + 1, length);
    stale.push_back({static_cast<std::ptrdiff_t>(dirtyStart), static_cast<std::ptrdiff_t>(std::max<int64_t>(dirtyEnd - dirtyStart, 0))});
    for (TextRange &region : stale) region = spanningLineRange(region, text);
    stale = mergedRangesBefore(std::move(stale), length);
    size_t kept = 0;
    for (ResolvedSpan span : shown.spans) {
        if (span.range.location <= at + removed && span.range.end() >= at) continue;
        if (span.range.location > at + removed) span.range.location += delta;
        if (span.range.end() > length || meetsAny(stale, span.range)) continue;
        shown.spans[kept++] = span;
    }
    shown.spans.resize(kept);
    const int64_t start = moved(shown.window.location);
    const int64_t end = std::max(start, moved(shown.window.end()));
    shown.window = {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
    // The nested blocks go by the same stretches: those whose matches meet
    // one (or the edit) are found again with the spans there.
    if (shown.nested) {
        const InjectionCarry carry(stale, length, at, removed, inserted);
        std::vector<FoundInjection> &nested = *shown.nested;
        size_t carried = 0;
        for (FoundInjection found : nested) {
            if (carry.carry(found) && found.extent.end() <= length) nested[carried++] = std::move(found);
        }
        nested.resize(carried);
    }
    shown.stale = std::move(stale);
}

// The offsets of `window` (in the new text) whose local status differs
// between `before`, the locals before the edit, and `after`.
std::vector<TextRange> localsChangedWithin(const LocationSet &before, const LocationSet &after, int64_t at, int64_t removed,
                                           int64_t inserted, TextRange window)
{
    std::vector<TextRange> changed;
    const int64_t delta = inserted - removed;
    const auto inWindow = [&](int64_t offset) { return offset >= window.location && offset <= window.end(); };
    for (int64_t offset : before) {
        if (offset >= at && offset < at + removed) continue;
        const int64_t moved = offset < at ? offset : offset + delta;
        if (inWindow(moved) && !after.count(moved)) changed.push_back({static_cast<std::ptrdiff_t>(moved), 0});
    }
    for (int64_t offset : after) {
        // The inserted text is stale already.
        if (offset >= at && offset < at + inserted) continue;
        const int64_t original = offset < at ? offset : offset - delta;
        if (inWindow(offset) && !before.count(original)) changed.push_back({static_cast<std::ptrdiff_t>(offset), 0});
    }
    return changed;
}

} // namespace

const std::map<std::string, CombinedGroup> &TreeSitterHighlighter::ensureCombinedGroups()
{
    static const std::map<std::string, CombinedGroup> none;
    if (m_combinedGroups) return *m_combinedGroups;
    auto view = m_view.lock();
    if (!view) return none;
    const TextSource &text = view->text();
    const int64_t length = text.length();
    // Moving the groups reads only the blocks the carry made again, which
    // are as they are.
    const std::vector<InjectionBlock> &blocks = heldInjectionBlocks();
    // The groups before the edits since, when every edit since was told.
    std::optional<std::map<std::string, CombinedGroup>> before = std::move(m_combinedGroupsBefore);
    m_combinedGroupsBefore.reset();
    const auto [editAt, editRemoved, editInserted] = m_combinedGroupsEdit.value_or(std::make_tuple(int64_t(0), int64_t(0), int64_t(0)));
    if (before && m_combinedGroupsLength - editRemoved + editInserted != length) before.reset();
    // A key's blocks are those the groups before were made from, carried
    // across the key: the groups are moved across it, their text made
    // again only where the carry changed the blocks.
    if (before) {
        if (std::optional<std::map<std::string, CombinedGroup>> moved = combinedGroupsMoved(*before, blocks, text)) {
            m_combinedGroups = std::move(moved);
            m_combinedGroupsBlocksStamp = m_injectionBlocksStamp;
            m_combinedGroupsEdit.reset();
            m_combinedGroupsLength = length;
            return *m_combinedGroups;
        }
    }
    makeBlocksShift();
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
            m_combinedGroupUnitsFromText += static_cast<uint64_t>(segment.length);
            text.copyCharacters({static_cast<std::ptrdiff_t>(segment.docStart), static_cast<std::ptrdiff_t>(segment.length)},
                                group.text.data() + at);
            if (pieceEnd) group.text.push_back(kCombinedPieceEnd);
        }
        flush();
        group.stamp = ++m_combinedGroupStamps;
        if (earlier) {
            group.since = CombinedGroup::Since{earlier->stamp, head, tailFrom == kNoTail ? 0 : group.text.size() - tailFrom};
        }
        groups.emplace(language, std::move(group));
    }
    m_combinedGroups = std::move(groups);
    m_combinedGroupsBlocksStamp = m_injectionBlocksStamp;
    m_combinedGroupsEdit.reset();
    m_combinedGroupsLength = length;
    return *m_combinedGroups;
}

std::optional<std::map<std::string, CombinedGroup>> TreeSitterHighlighter::combinedGroupsMoved(
    std::map<std::string, CombinedGroup> &before, const std::vector<InjectionBlock> &blocks, const TextSource &text)
{
    if (!m_injectionBlocksDelta || !m_combinedGroupsEdit) return std::nullopt;
    const InjectionBlocksDelta &carried = *m_injectionBlocksDelta;
    if (carried.fromStamp != m_combinedGroupsBlocksStamp || carried.toStamp != m_injectionBlocksStamp) return std::nullopt;
    const CarriedListDelta &delta = carried.delta;
    const auto [editAt, editRemoved, editInserted] = *m_combinedGroupsEdit;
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
            m_combinedGroupUnitsFromText += static_cast<uint64_t>(range.length);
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
        m_combinedSegmentsMoved += std::min(pendingAt - tailAt, newCount - pendingAt);
        if (group.shiftFrom >= newCount) group.makeShift();
        group.disjoint = true;
        group.stamp = ++m_combinedGroupStamps;
        if (move.old) group.since = CombinedGroup::Since{oldStamp, headUnits, tailUnits};
        else group.since.reset();
        groups.emplace(language, std::move(group));
    }
    return groups;
}

void TreeSitterHighlighter::keepCombinedGroupsForEdit()
{
    if (m_combinedGroups) m_combinedGroupsBefore = std::move(m_combinedGroups);
    m_combinedGroups.reset();
}

void TreeSitterHighlighter::keepCombinedTrees()
{
    for (auto found = m_injectedTreeCache.begin(); found != m_injectedTreeCache.end();) {
        const auto &[kind, start, language, nested] = found->first;
        if (kind != "combined") {
            ++found;
            continue;
        }
        auto &kept = m_combinedTreesBefore[language];
        // The tree it replaces is freed off this thread.
        if (kept.tree && m_parser) m_parser->release(std::move(kept.tree));
        kept = std::move(found->second);
        found = m_injectedTreeCache.erase(found);
    }
}

std::optional<TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::combinedTreeOfSameText(const std::string &language,
                                                                                                  const CombinedGroup &group)
{
    const auto kept = m_combinedTreesBefore.find(language);
    if (kept == m_combinedTreesBefore.end() || !kept->second.tree) return std::nullopt;
    const InjectedTree &earlier = kept->second;
    // The earlier tree's text is the group's text before when the stamps
    // meet; the two agree over `since`'s head and tail, so only what lies
    // between is compared (the pieces the carry made again around a key in
    // the other language, as they were).
    if (!group.since || earlier.groupStamp == 0 || earlier.groupStamp != group.since->stamp) return std::nullopt;
    const size_t size = group.text.size();
    if (earlier.text.size() != size) return std::nullopt;
    const size_t head = std::min(group.since->head, size);
    const size_t end = size - std::min(group.since->tail, size - head);
    m_combinedGroupUnitsRead += end - head;
    if (std::u16string_view(earlier.text).substr(head, end - head) != std::u16string_view(group.text).substr(head, end - head)) {
        return std::nullopt;
    }
    InjectedTree same = std::move(kept->second);
    m_combinedTreesBefore.erase(kept);
    same.unchecked = false;
    same.groupStamp = group.stamp;
    return same;
}

std::optional<TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::combinedTreeFromEarlier(const std::string &language,
                                                                                                   const std::u16string &text,
                                                                                                   const Injector &injector,
                                                                                                   const CombinedGroup *group)
{
    auto kept = m_combinedTreesBefore.find(language);
    if (kept == m_combinedTreesBefore.end() || !kept->second.tree) return std::nullopt;
    InjectedTree earlier = std::move(kept->second);
    m_combinedTreesBefore.erase(kept);
    const std::u16string &before = earlier.text;
    // The one stretch where the texts differ: what lies before it and
    // after it is the same in both.
    // When the earlier text is the group's text before, the group tells
    // how far from either end the two are known to agree (a key changes a
    // piece of a group that spans the document), and only what lies
    // between is compared.
    const size_t shorter = std::min(before.size(), text.size());
    size_t head = 0;
    size_t knownTail = 0;
    if (group && group->since && earlier.groupStamp != 0 && earlier.groupStamp == group->since->stamp) {
        head = std::min(group->since->head, shorter);
        knownTail = group->since->tail;
    }
    const size_t knownHead = head;
    while (head < shorter && before[head] == text[head]) ++head;
    size_t tail = std::min(knownTail, shorter - head);
    const size_t tailFrom = tail;
    while (tail < shorter - head && before[before.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
    m_combinedGroupUnitsRead += (head - knownHead) + (tail - tailFrom);
    const size_t removed = before.size() - head - tail;
    const size_t inserted = text.size() - head - tail;
    // More than a few keys' worth (another document, a paste): parsed afresh.
    constexpr size_t kMostChanged = 65536;
    if (removed > kMostChanged || inserted > kMostChanged) {
        if (m_parser) m_parser->release(std::move(earlier.tree));
        return std::nullopt;
    }
    if (removed > 0 || inserted > 0) {
        U16TextSource source(before);
        TSPoint start;
        if (earlier.knownRow && earlier.knownRow->first <= before.size()) {
            const auto [known, row] = *earlier.knownRow;
            const int64_t at = static_cast<int64_t>(head);
            const int64_t from = static_cast<int64_t>(std::min(known, head));
            const int64_t to = static_cast<int64_t>(std::max(known, head));
            const int64_t between = countNewlines(source, {static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to - from)});
            start.row = static_cast<uint32_t>(known <= head ? row + between : row - between);
            start.column = static_cast<uint32_t>(2 * (at - lineStart(at, source)));
        } else {
            start = treePoint(static_cast<int64_t>(head), source);
        }
        // The text before the edit stays: the row there holds for the new text.
        earlier.knownRow = std::make_pair(head, start.row);
        const std::u16string_view gone = std::u16string_view(before).substr(head, removed);
        const std::u16string_view added = std::u16string_view(text).substr(head, inserted);
        const TSInputEdit edit{byteOffset(static_cast<int64_t>(head)),         byteOffset(static_cast<int64_t>(head + removed)),
                               byteOffset(static_cast<int64_t>(head + inserted)), start,
                               pointAfterInsert(start, gone),                  pointAfterInsert(start, added)};
        ts_tree_edit(earlier.tree.get(), &edit);
        ++m_injectedParses;
        SyntaxTree tree(ts_parser_parse_string_encoding(injector.parser.get(), earlier.tree.get(), reinterpret_cast<const char *>(text.data()),
                                                        static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
        if (!tree) {
            if (m_parser) m_parser->release(std::move(earlier.tree));
            return std::nullopt;
        }
        const int64_t at = static_cast<int64_t>(head);
        U16TextSource newSource(text);
        // What the reparse changed, for the shown spans to be moved across
        // the edit rather than found again over the whole stretch shown.
        std::vector<TextRange> changed;
        if (earlier.shown) {
            for (const TSRange &range : changedRanges(earlier.tree.get(), tree.get())) {
                const int64_t start = range.start_byte / 2;
                const int64_t end = (range.end_byte + 1) / 2;
                changed.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
            }
        }
        LocationSet localsBefore;
        if (injector.localsQuery) {
            localsBefore = std::move(earlier.locals);
            // The carry moved over the edit and solved again in the lines the
            // reparse changed; the whole group is run only without one.
            const U16TextSource &source = newSource;
            std::optional<LocalsCarry> carry = std::move(earlier.localsCarry);
            earlier.localsCarry.reset();
            if (carry && carry->length == static_cast<int64_t>(before.size())) {
                if (!shiftLocalsCarry(*carry, at, static_cast<int64_t>(removed), static_cast<int64_t>(inserted))) {
                    shiftLocalsCarryDroppingTouched(*carry, at, static_cast<int64_t>(removed), static_cast<int64_t>(inserted));
                }
                if (std::optional<TextRange> window =
                        localsPatchWindow(earlier.tree.get(), tree.get(), source, at, static_cast<int64_t>(inserted), nullptr)) {
                    earlier.localsCarry = carryAcrossWindow(injector.localsQuery, tree.get(), source, std::move(*carry), *window);
                }
            }
            if (earlier.localsCarry) {
                earlier.locals = earlier.localsCarry->locals;
            } else {
                ++m_combinedGroupLocalsRuns;
                LocalsResult locals = computeLocals(injector.localsQuery, tree.get(), source);
                earlier.locals = std::move(locals.locations);
                earlier.localsCarry = std::move(locals.carry);
            }
        }
        if (earlier.shown) {
            if (injector.localsQuery) {
                const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(removed);
                const TextRange window = earlier.shown->window;
                const int64_t start = window.location <= at ? window.location : std::max<int64_t>(at, window.location + delta);
                const int64_t end = window.end() <= at ? window.end() : std::max<int64_t>(at, window.end() + delta);
                const TextRange moved{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(std::max(start, end) - start)};
                for (const TextRange &offset : localsChangedWithin(localsBefore, earlier.locals, at, static_cast<int64_t>(removed),
                                                                   static_cast<int64_t>(inserted), moved)) {
                    changed.push_back(offset);
                }
            }
            moveShownSpans(*earlier.shown, at, static_cast<int64_t>(removed), static_cast<int64_t>(inserted), std::move(changed), newSource);
        }
        if (m_parser) m_parser->release(std::move(earlier.tree));
        earlier.tree = std::move(tree);
        // The two texts differ in that one stretch alone: the earlier text
        // is made the new one there, not copied whole (a group spans the
        // document).
        m_combinedGroupUnitsRead += inserted;
        earlier.text.replace(head, removed, text, head, inserted);
    }
    earlier.unchecked = false;
    earlier.groupStamp = group ? group->stamp : 0;
    return earlier;
}

void TreeSitterHighlighter::colorInjections(TextRange range, ColorTarget &target, int64_t maxSyncLength)
{
    auto view = m_view.lock();
    if (!view) return;
    const int64_t length = view->text().length();
    for (const InjectionBlock &block : injectionBlocksMeeting(range)) {
        if (block.combined) continue;
        const TextRange visible = intersection(block.range, range);
        if (visible.length == 0 || block.range.end() > length) continue;
        const Injector *injector = injectorFor(block.language);
        if (!injector) continue;
        const InjectedTree *entry = injectedTree(block, *injector, maxSyncLength);
        if (!entry) continue;
        const TextRange window{visible.location - block.range.location, visible.length};
        for (ResolvedSpan span : embeddedSpans(*injector, *entry, window)) {
            span.range.location += block.range.location;
            const TextRange part = intersection(span.range, visible);
            if (part.length > 0) target.addForegroundColor(part, span.color);
        }
    }
    // Colouring a group never changes the groups, which only a new tree
    // drops.
    for (const auto &[language, group] : ensureCombinedGroups()) colorCombinedGroup(language, group, range, target, maxSyncLength);
}

std::optional<std::vector<ResolvedSpan>> TreeSitterHighlighter::shownSpansAfterEdit(const Injector &injector, const InjectedTree &entry,
                                                                                   TextRange window, std::vector<TextRange> &searched)
{
    const InjectedTree::ShownSpans &shown = *entry.shown;
    const std::vector<TextRange> &stale = *shown.stale;
    const int64_t windowEnd = window.end();
    // The stretches searched again: the stale ones within the window, what
    // the window holds beyond the stretch the spans were moved from, and,
    // when a stale stretch reaches out of the window, the window's unit at
    // that end (a span from there into the window holds that unit).
    std::vector<TextRange> regions;
    for (const TextRange &region : stale) {
        const int64_t start = std::max<int64_t>(region.location, window.location);
        const int64_t end = std::min<int64_t>(region.end(), windowEnd);
        if (start < end) regions.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
    }
    if (window.length > 0 && !stale.empty()) {
        if (stale.front().location < window.location) regions.push_back({window.location, 1});
        if (stale.back().end() > windowEnd) regions.push_back({static_cast<std::ptrdiff_t>(windowEnd - 1), 1});
    }
    if (window.location < shown.window.location) {
        const int64_t end = std::min<int64_t>(windowEnd, shown.window.location);
        regions.push_back({window.location, static_cast<std::ptrdiff_t>(end - window.location)});
    }
    if (windowEnd > shown.window.end()) {
        const int64_t start = std::max<int64_t>(window.location, shown.window.end());
        regions.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(windowEnd - start)});
    }
    regions = mergedRangesBefore(std::move(regions), windowEnd);
    int64_t units = 0;
    for (const TextRange &region : regions) units += region.length;
    // As much to search as the window itself: searched whole.
    if (units >= window.length) return std::nullopt;
    searched = regions;
    std::vector<ResolvedSpan> spans;
    spans.reserve(shown.spans.size());
    for (const ResolvedSpan &span : shown.spans) {
        if (overlaps(span.range, window) && !meetsAny(stale, span.range) && !meetsAny(regions, span.range)) spans.push_back(span);
    }
    std::vector<ResolvedSpan> found;
    for (size_t r = 0; r < regions.size(); ++r) {
        const TextRange &region = regions[r];
        for (const ResolvedSpan &span : embeddedSpans(injector, entry, region)) {
            if (!overlaps(span.range, region)) continue;
            // A node reaching over several stretches is found from each;
            // the first it meets keeps it.
            bool earlier = false;
            for (size_t e = r; e-- > 0 && regions[e].end() > span.range.location;) earlier = earlier || overlaps(span.range, regions[e]);
            if (!earlier) found.push_back(span);
        }
    }
    // The kept spans are in painting order: merged with the new ones, sorted
    // alike (kept first among equals), they are in the order of a search of
    // the whole window.
    sortForPainting(found);
    auto paintsBefore = [](const ResolvedSpan &x, const ResolvedSpan &y) {
        return x.range.length != y.range.length ? x.range.length > y.range.length : x.pattern > y.pattern;
    };
    std::vector<ResolvedSpan> merged;
    merged.reserve(spans.size() + found.size());
    std::merge(spans.begin(), spans.end(), found.begin(), found.end(), std::back_inserter(merged), paintsBefore);
    return merged;
}

void TreeSitterHighlighter::colorCombinedGroup(const std::string &language, const CombinedGroup &group, TextRange range,
                                               ColorTarget &target, int64_t maxSyncLength)
{
    // A group spans the document: its thousands of segments are searched
    // for the few meeting the range.
    // The segments are read through the group's pending move.
    size_t from = 0;
    size_t to = group.segments.size();
    const auto firstWhere = [&](size_t lo, size_t hi, const auto &after) {
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (after(group.segment(mid))) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    if (group.disjoint) {
        from = firstWhere(from, to, [&](const CombinedSegment &segment) { return segment.docStart + segment.length > range.location; });
        to = firstWhere(from, to, [&](const CombinedSegment &segment) { return segment.docStart >= range.end(); });
    }
    std::vector<CombinedSegment> visible;
    for (size_t index = from; index != to; ++index) {
        const CombinedSegment segment = group.segment(index);
        if (intersection({static_cast<std::ptrdiff_t>(segment.docStart), static_cast<std::ptrdiff_t>(segment.length)}, range).length > 0) {
            visible.push_back(segment);
        }
    }
    if (visible.empty()) return;
    const Injector *injector = injectorFor(language);
    if (!injector) return;
    const int64_t groupLength = static_cast<int64_t>(group.text.size());
    InjectedTree *entry = injectedTree({"combined", 0, language, std::string()}, [&] { return group.text; }, groupLength, *injector,
                                       maxSyncLength, &group);
    if (!entry) return;
    int64_t first = visible.front().concatStart;
    int64_t last = 0;
    for (const CombinedSegment &segment : visible) {
        first = std::min(first, segment.concatStart);
        last = std::max(last, segment.concatStart + segment.length);
    }
    const TextRange shownInGroup{static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last - first)};
    std::optional<InjectedTree::ShownSpans> &shownSpans = entry->shown;
    const bool sameQuery = shownSpans && shownSpans->query == injector->query && shownSpans->colors == injector->colorForCapture;
    // The stretches searched again after an edit, when the shown spans were
    // moved across it.
    std::vector<TextRange> searchedAgain;
    if (sameQuery && shownSpans->stale) {
        // Moved across an edit: only the stale stretches and what the shown
        // stretch gained are searched.
        if (std::optional<std::vector<ResolvedSpan>> spans = shownSpansAfterEdit(*injector, *entry, shownInGroup, searchedAgain)) {
            ++m_combinedGroupQueries;
            ++m_combinedGroupPatches;
            shownSpans->spans = std::move(*spans);
            shownSpans->window = shownInGroup;
            shownSpans->stale.reset();
        } else {
            shownSpans.reset();
        }
    }
    if (!sameQuery || !shownSpans || shownSpans->window != shownInGroup) {
        ++m_combinedGroupQueries;
        shownSpans = InjectedTree::ShownSpans{shownInGroup, injector->query, injector->colorForCapture,
                                              embeddedSpans(*injector, *entry, shownInGroup), std::nullopt, std::nullopt};
    }
    // The shown segments follow one another in the group's text: each span
    // meets the few from the first that ends after its start.
    for (const ResolvedSpan &span : shownSpans->spans) {
        auto meeting = std::partition_point(visible.begin(), visible.end(), [&](const CombinedSegment &segment) {
            return segment.concatStart + segment.length <= span.range.location;
        });
        for (; meeting != visible.end() && meeting->concatStart < span.range.end(); ++meeting) {
            const CombinedSegment &segment = *meeting;
            const TextRange part = intersection(span.range, {static_cast<std::ptrdiff_t>(segment.concatStart), static_cast<std::ptrdiff_t>(segment.length)});
            if (part.length == 0) continue;
            const TextRange inDocument{static_cast<std::ptrdiff_t>(segment.docStart + part.location - segment.concatStart), part.length};
            const TextRange shown = intersection(inDocument, range);
            if (shown.length > 0) target.addForegroundColor(shown, span.color);
        }
    }
    // Blocks nested in the group, found by the embedded language's own
    // injections query and each parsed alone: those meeting the shown
    // segments, searched for there (the group spans the document, and the
    // whole group is searched only when the document's list is asked for).
    // After an edit those carried across it are kept, and those of the
    // stretches searched again for spans are added.
    const std::u16string &groupText = entry->text;
    const auto memo = m_nestedInjectionBlocksByGroup.find(language);
    if (memo == m_nestedInjectionBlocksByGroup.end()) {
        if (!shownSpans->nested) {
            m_nestedInjectionUnitsSearched += static_cast<uint64_t>(shownInGroup.length);
            shownSpans->nested = nestedInjectionsWithin(injector->id, entry->tree.get(), groupText, injector->language, shownInGroup);
        } else if (!searchedAgain.empty()) {
            std::vector<FoundInjection> &nested = *shownSpans->nested;
            const InjectionCarry carry(searchedAgain, groupLength, 0, 0, 0);
            // A unit past either end of a stretch, as a carry's search
            // reaches: the cursor leaves out a node of no length there.
            for (const TextRange &region : searchedAgain) {
                const int64_t from = std::max<int64_t>(region.location - 1, 0);
                const int64_t to = std::min<int64_t>(region.end() + 1, groupLength);
                m_nestedInjectionUnitsSearched += static_cast<uint64_t>(to - from);
                for (FoundInjection &found : nestedInjectionsWithin(injector->id, entry->tree.get(), groupText, injector->language,
                                                                    {static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to - from)})) {
                    if (carry.meetsRegion(found.extent)) nested.push_back(std::move(found));
                }
            }
            std::sort(nested.begin(), nested.end(), nestedInjectionPrecedes);
            nested.erase(std::unique(nested.begin(), nested.end(), sameNestedInjection), nested.end());
        }
    } else if (!searchedAgain.empty()) {
        // Those carried lack the stretches searched again: found afresh
        // once the group's own list is gone.
        shownSpans->nested.reset();
    }
    std::vector<InjectionBlock> nested;
    if (memo != m_nestedInjectionBlocksByGroup.end()) {
        nested = memo->second;
    } else {
        nested.reserve(shownSpans->nested->size());
        for (const FoundInjection &found : *shownSpans->nested) nested.push_back(found.block);
    }
    for (const InjectionBlock &block : nested) {
        std::vector<TextRange> places = documentRanges(block.range, group);
        if (std::none_of(places.begin(), places.end(), [&](const TextRange &place) { return intersection(place, range).length > 0; })) continue;
        const Injector *inner = injectorFor(block.language);
        if (!inner) continue;
        const InjectedTree *innerEntry =
            injectedTree({"nested", block.range.location, language, block.language},
                         [&] { return groupText.substr(static_cast<size_t>(block.range.location), static_cast<size_t>(block.range.length)); },
                         block.range.length, *inner, maxSyncLength);
        if (!innerEntry) continue;
        for (ResolvedSpan span : embeddedSpans(*inner, *innerEntry, {0, static_cast<std::ptrdiff_t>(innerEntry->text.size())})) {
            span.range.location += block.range.location;
            for (const TextRange &place : documentRanges(span.range, group)) {
                const TextRange shown = intersection(place, range);
                if (shown.length > 0) target.addForegroundColor(shown, span.color);
            }
        }
    }
}

} // namespace tamb::syntax
