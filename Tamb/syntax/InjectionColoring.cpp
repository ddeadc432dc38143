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
    if (const std::map<std::string, CombinedGroup> *groups = m_combinedGroups.current()) return *groups;
    auto view = m_view.lock();
    if (!view) return none;
    // Moving the groups reads only the blocks the carry made again, which
    // are as they are.
    const std::vector<InjectionBlock> &blocks = heldInjectionBlocks();
    return m_combinedGroups.make(view->text(), blocks, m_blockList.stamp(), m_blockList.carriedFrom() ? &*m_blockList.carriedFrom() : nullptr,
                                 [this] { makeBlocksShift(); });
}

void TreeSitterHighlighter::keepCombinedTrees()
{
    // The trees they replace are freed off this thread.
    m_injectedTrees.keepCombined([this](SyntaxTree tree) {
        m_parsers.release(std::move(tree));
    });
}

std::optional<TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::combinedTreeOfSameText(const std::string &language,
                                                                                                  const CombinedGroup &group)
{
    const InjectedTree *kept = m_injectedTrees.earlier(language);
    if (!kept) return std::nullopt;
    const InjectedTree &earlier = *kept;
    // The earlier tree's text is the group's text before when the stamps
    // meet; the two agree over `since`'s head and tail, so only what lies
    // between is compared (the pieces the carry made again around a key in
    // the other language, as they were).
    if (!group.since || earlier.groupStamp == 0 || earlier.groupStamp != group.since->stamp) return std::nullopt;
    const size_t size = group.text.size();
    if (earlier.text.size() != size) return std::nullopt;
    const size_t head = std::min(group.since->head, size);
    const size_t end = size - std::min(group.since->tail, size - head);
    m_work.countCombinedGroupUnitsRead(end - head);
    if (std::u16string_view(earlier.text).substr(head, end - head) != std::u16string_view(group.text).substr(head, end - head)) {
        return std::nullopt;
    }
    InjectedTree same = m_injectedTrees.takeEarlier(language);
    same.unchecked = false;
    same.groupStamp = group.stamp;
    return same;
}

std::optional<TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::combinedTreeFromEarlier(const std::string &language,
                                                                                                   const std::u16string &text,
                                                                                                   const Injector &injector,
                                                                                                   const CombinedGroup *group)
{
    if (!m_injectedTrees.earlier(language)) return std::nullopt;
    return treeFromEarlier(m_injectedTrees.takeEarlier(language), text, injector, group, true);
}

std::optional<TreeSitterHighlighter::InjectedTree> TreeSitterHighlighter::treeFromEarlier(InjectedTree earlier, const std::u16string &text,
                                                                                          const Injector &injector, const CombinedGroup *group,
                                                                                          bool combined)
{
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
    if (combined) m_work.countCombinedGroupUnitsRead((head - knownHead) + (tail - tailFrom));
    const size_t removed = before.size() - head - tail;
    const size_t inserted = text.size() - head - tail;
    // More than a few keys' worth (another document, a paste): parsed afresh.
    constexpr size_t kMostChanged = 65536;
    if (removed > kMostChanged || inserted > kMostChanged) {
        m_parsers.release(std::move(earlier.tree));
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
        m_work.countInjectedParses();
        SyntaxTree tree(ts_parser_parse_string_encoding(injector.parser.get(), earlier.tree.get(), reinterpret_cast<const char *>(text.data()),
                                                        static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE));
        if (!tree) {
            m_parsers.release(std::move(earlier.tree));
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
                if (combined) m_work.countCombinedGroupLocalsRuns();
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
        m_parsers.release(std::move(earlier.tree));
        earlier.tree = std::move(tree);
        // The two texts differ in that one stretch alone: the earlier text
        // is made the new one there, not copied whole (a group spans the
        // document).
        if (combined) m_work.countCombinedGroupUnitsRead(inserted);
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
        if (sharesAUnit(span.range, window) && !meetsAny(stale, span.range) && !meetsAny(regions, span.range)) spans.push_back(span);
    }
    const std::vector<ResolvedSpan> found =
        spansOfRegions(regions, [&](const TextRange &region) { return embeddedSpans(injector, entry, region); });
    // The kept spans are in painting order: merged with the new ones, sorted
    // alike (kept first among equals), they are in the order of a search of
    // the whole window.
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
            m_work.countCombinedGroupQueries();
            m_work.countCombinedGroupPatches();
            shownSpans->spans = std::move(*spans);
            shownSpans->window = shownInGroup;
            shownSpans->stale.reset();
        } else {
            shownSpans.reset();
        }
    }
    if (!sameQuery || !shownSpans || shownSpans->window != shownInGroup) {
        m_work.countCombinedGroupQueries();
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
    const auto memo = m_combinedGroups.nestedBlocks().find(language);
    if (memo == m_combinedGroups.nestedBlocks().end()) {
        if (!shownSpans->nested) {
            m_work.countNestedInjectionUnitsSearched(static_cast<uint64_t>(shownInGroup.length));
            shownSpans->nested = nestedInjectionsWithin(injector->id, entry->tree.get(), groupText, injector->language, shownInGroup);
        } else if (!searchedAgain.empty()) {
            std::vector<FoundInjection> &nested = *shownSpans->nested;
            const InjectionCarry carry(searchedAgain, groupLength, 0, 0, 0);
            // A unit past either end of a stretch, as a carry's search
            // reaches: the cursor leaves out a node of no length there.
            for (const TextRange &region : searchedAgain) {
                const int64_t from = std::max<int64_t>(region.location - 1, 0);
                const int64_t to = std::min<int64_t>(region.end() + 1, groupLength);
                m_work.countNestedInjectionUnitsSearched(static_cast<uint64_t>(to - from));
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
    if (memo != m_combinedGroups.nestedBlocks().end()) {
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
