// Keeping the tree in step with edits: each edit told to the tree, the
// incremental reparse after it, and what the passes found in the old tree
// (locals, injections, definitions) carried across to the new one.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/ComposedEdits.h"

#include "syntax/BackgroundParser.h"
#include "syntax/ColouringRecord.h"
#include "syntax/ParseBudget.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeChanges.h"

#include <algorithm>
#include <limits>
#include <set>

namespace tamb::syntax {

namespace {

constexpr int64_t kLocalsPatchLimit = 4096;

// Several edits before one reparse (the edits of one change, or keys typed
// in one turn) are followed as one: the region of the current text that
// they rewrote, and the single replacement of the text before the first of
// them that gives the text after the last.

} // namespace

void TreeSitterHighlighter::installTreeForSameText(SyntaxTree tree)
{
    // Rows belong to the text, not to the tree: the known row of the last
    // edit stays, so the next key counts lines from there rather than from
    // the top of the file.
    const std::optional<std::pair<int64_t, int64_t>> point = m_tree.knownPoint();
    // The tree of the text before the edit is freed off this thread: a
    // key's reparse leaves it the spine down to the edit and the children
    // lists along it, thousands of entries at a long file's top.
    if (m_tree) m_parsers.release(m_tree.take());
    const std::optional<TSRange> window = m_treeWindow.window();
    // What depends on the text alone stays, with the edits it is yet to be
    // carried across.
    ExtraColoringSpans::Kept extraSpans = m_extraSpans.takeForSameText();
    std::map<InjectedTreeKey, InjectedTree> injectedTrees = m_injectedTrees.takeCarried([this](SyntaxTree tree) { m_parsers.release(std::move(tree)); });
    CombinedGroups::Kept groups = m_combinedGroups.keptForEdit();
    installTree(std::move(tree), window);
    m_injectedTrees.restore(std::move(injectedTrees));
    m_combinedGroups.restore(std::move(groups));
    m_extraSpans.restore(std::move(extraSpans));
    m_tree.setKnownPoint(point);
}

void TreeSitterHighlighter::noteTextEdit(TextRange range, std::u16string_view replacement, const TextSource &oldText)
{
    settleEdit();
    m_schedule.noteEdit();
    const int64_t a = range.location;
    const int64_t b = range.length;
    const int64_t n = static_cast<int64_t>(replacement.size());
    m_passes.clearGlideColors();
    noteTreeUse();
    shiftLocalsForEdit(a, b, n);
    m_treeWindow.shiftStartsForEdit(a, b, n);
    m_combinedGroups.noteEdit(a, b, n);
    m_injectedTrees.noteEdit(a, b, n);
    m_extraSpans.noteEdit(a, b, n);
    m_referenceDefinitions.noteEdit(a, b, n, !m_schedule.treeEditPending());
    m_foundInjections.noteEdit(a, b, n, !m_schedule.treeEditPending());
    // With no tree held, a parse of the text before this edit may be under
    // way (the first, or a released tree's coming back): the edit is kept
    // for the tree it brings.
    const bool behindParse = !m_tree && m_language.query() && !m_schedule.editsBehindParseLost();
    if (!m_tree && !behindParse) {
        // No tree follows the text: the row known for an offset may not
        // hold after this edit.
        m_tree.forgetKnownPoint();
        return;
    }
    TSPoint start = m_tree.pointForOffset(a, oldText);
    TSPoint oldEnd = b > 0 ? m_tree.pointForOffset(a + b, oldText) : start;
    TSPoint newEnd = pointAfterInsert(start, replacement);
    TSInputEdit edit{byteOffset(a), byteOffset(a + b), byteOffset(a + n), start, oldEnd, newEnd};
    m_tree.setKnownPoint(std::make_pair(a, static_cast<int64_t>(start.row)));
    if (!m_tree) {
        m_schedule.recordEditBehindParse({a, b, n, edit});
        return;
    }
    m_treeWindow.shiftForEdit(edit);
    ts_tree_edit(m_tree.get(), &edit);
    m_schedule.noteTreeEdited();
}

void TreeSitterHighlighter::shiftLocalsForEdit(int64_t a, int64_t b, int64_t n)
{
    m_locals.noteEdit(a, b, n);
}

void TreeSitterHighlighter::landTreeBehindEdits(SyntaxTree tree, uint64_t missed, bool initial,
                                                std::optional<BackgroundParser::LocalsOutcome> locals)
{
    // What the parse found with the tree is of the text before the keys:
    // but for the locals and the starts taken below, it is freed off this
    // thread whichever way the tree goes.
    struct Release {
        BackgroundParser *parser;
        std::optional<BackgroundParser::LocalsOutcome> &outcome;
        ~Release()
        {
            if (parser && outcome) parser->release(std::move(*outcome));
        }
    } release{m_parsers.background(), locals};
    // A released tree coming back lands here too when keys came meanwhile.
    const bool restoring = m_release.restoring();
    m_release.forgetRestore();
    if (m_tree) {
        // They went to the tree held, which their reparse brings up to the
        // text; the tree that landed lacks them.
        m_parsers.release(std::move(tree));
        return;
    }
    if (m_schedule.editsBehindParseLost() || m_schedule.editsBehindParse().size() != missed) {
        // Not all of them kept: the text is parsed again (a long text's
        // window around what is shown, when it has one).
        m_parsers.release(std::move(tree));
        m_tree.forgetParsedLength();
        const int64_t before = m_schedule.generation();
        reparseInBackground(initial, SyntaxTree(), windowForView());
        if (restoring && m_schedule.generation() != before) m_release.restoreStarted(m_schedule.generation());
        return;
    }
    const bool whole = locals && locals->topLevelStarts;
    if (whole) {
        m_treeWindow.setTopLevelStarts(std::move(*locals->topLevelStarts), false);
    }
    installTree(std::move(tree), locals ? locals->window : std::nullopt);
    if (locals && locals->locations) {
        m_locals.install(std::move(locals->locations), std::move(locals->carry));
    }
    // The injections found with the tree are those of the text before the
    // edits: the reparse below carries them across the edits, as it carries
    // a held tree's, rather than a pass searching the whole document for
    // them again on this thread (a template's take tens of milliseconds).
    std::optional<std::vector<FoundInjection>> landedInjections;
    if (locals && locals->facts && locals->facts->injections) landedInjections = std::move(locals->facts->injections);
    std::optional<std::tuple<int64_t, int64_t, int64_t>> injectionsEdit;
    // Each edit is told to the tree, its window, locals and (from a whole
    // parse) top-level starts, as it would have been had the tree been held.
    for (const ParseSchedule::RecordedEdit &recorded : m_schedule.editsBehindParse()) {
        injectionsEdit = injectionsEdit ? composedEdits(*injectionsEdit, recorded.location, recorded.oldLength, recorded.newLength)
                                        : std::make_tuple(recorded.location, recorded.oldLength, recorded.newLength);
        shiftLocalsForEdit(recorded.location, recorded.oldLength, recorded.newLength);
        if (whole) m_treeWindow.shiftStartsForEdit(recorded.location, recorded.oldLength, recorded.newLength);
        m_treeWindow.shiftForEdit(recorded.edit);
        ts_tree_edit(m_tree.get(), &recorded.edit);
        m_tree.setKnownPoint(std::make_pair(recorded.location, static_cast<int64_t>(recorded.edit.start_point.row)));
    }
    m_schedule.clearEditsBehindParse();
    if (landedInjections && injectionsEdit) {
        // No blocks are made from them until they are carried (stamp 0 is
        // that of no blocks).
        m_foundInjections.widenReach(*landedInjections);
        m_foundInjections.installLanded(std::move(landedInjections), *injectionsEdit);
    }
    // Not yet the tree of the text: the reparse of its edits makes it so,
    // here if it is quick, else in the background. Locals and injections
    // follow from that tree.
    m_tree.forgetParsedLength();
    m_schedule.noteTreeEdited();
    applyPendingIncrementalEdit();
    // The view may have moved on while the window was parsed.
    if (m_treeWindow.window()) scheduleWindowCheck();
    if (restoring && onReleasedTreeRestored) onReleasedTreeRestored();
    if (initial) finishInitialHighlight();
}

std::optional<TextRange> localsPatchWindow(const TSTree *oldTree, const TSTree *newTree, const TextSource &text,
                                          int64_t location, int64_t newLength, const std::vector<TSRange> *knownChanges)
{
    if (newLength > kLocalsPatchLimit) return std::nullopt;
    int64_t start = location;
    int64_t end = location + newLength;
    const int64_t length = text.length();
    for (const TSTree *tree : {oldTree, newTree}) {
        TSNode root = ts_tree_root_node(tree);
        if (ts_node_is_null(root)) continue;
        for (int64_t probe : {std::max<int64_t>(location - 1, 0), location, location + newLength}) {
            if (probe > length) continue;
            TSNode node = ts_node_descendant_for_byte_range(root, byteOffset(probe), byteOffset(probe));
            TextRange r = nodeRange(node);
            // A probe in the space between statements finds their parent,
            // often the whole text. Such an enclosing node has no business
            // in the window: what changed inside it is in the changed ranges
            // below, and its captures touch the window and are checked.
            if (r.length > kLocalsPatchLimit) continue;
            start = std::min<int64_t>(start, r.location);
            end = std::max<int64_t>(end, r.end());
        }
    }
    // The changed ranges hold the tokens lexed again even when the edit stays
    // inside one comment or string, so they do not rule the patch
    // out: they widen the window instead. Outside them the tree, and with it
    // every capture of the locals query, is what it was.
    const std::vector<TSRange> changed = knownChanges ? std::vector<TSRange>() : changedRanges(oldTree, newTree);
    for (const TSRange &range : knownChanges ? *knownChanges : changed) {
        start = std::min<int64_t>(start, range.start_byte / 2);
        end = std::max<int64_t>(end, (range.end_byte + 1) / 2);
    }
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; };
    auto unitAt = [&text](int64_t offset) {
        char16_t unit = 0;
        text.copyCharacters({static_cast<std::ptrdiff_t>(offset), 1}, &unit);
        return unit;
    };
    // Inside an error node, error recovery may nest the same visible nodes
    // differently (a name under a pattern or not), which changed ranges do
    // not see: an error node around the window's edges joins the window.
    for (const TSTree *tree : {oldTree, newTree}) {
        TSNode root = ts_tree_root_node(tree);
        if (ts_node_is_null(root) || !ts_node_has_error(root)) continue;
        // Walked down from the root: asking each node for its parent would
        // search the root's children again at every step.
        const int64_t from = start;
        const int64_t to = end;
        for (int64_t edge : {std::max<int64_t>(from - 1, 0), from, to}) {
            if (edge > length) continue;
            TSTreeCursor cursor = ts_tree_cursor_new(root);
            do {
                TSNode node = ts_tree_cursor_current_node(&cursor);
                if (!ts_node_is_error(node)) continue;
                TextRange r = nodeRange(node);
                start = std::min<int64_t>(start, r.location);
                end = std::max<int64_t>(end, r.end());
            } while (ts_tree_cursor_goto_first_child_for_byte(&cursor, byteOffset(edge)) >= 0);
            ts_tree_cursor_delete(&cursor);
        }
    }
    if (end - start > kLocalsPatchLimit) return std::nullopt;
    // Error recovery puts a missing token, an empty node, at the end of the
    // token before the place it gave up on, and changed ranges never hold
    // an empty range. Reaching over the white space on either side of the
    // lines takes such nodes into the window.
    TextRange lines = spanningLineRange({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)}, text);
    start = lines.location;
    end = lines.end();
    while (start > 0 && end - start <= kLocalsPatchLimit && isSpace(unitAt(start - 1))) --start;
    while (end < length && end - start <= kLocalsPatchLimit && isSpace(unitAt(end))) ++end;
    if (end - start > kLocalsPatchLimit) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

std::optional<LocalsCarry> TreeSitterHighlighter::updateLocalsAfterEdit(const TSTree *oldTree, const TSTree *newTree,
                                                                        const TextSource &text, const std::vector<TSRange> *knownChanges)
{
    std::optional<std::pair<int64_t, int64_t>> edit = m_locals.takeEdit();
    if (!m_language.localsQuery() || !m_locals.carry() || m_locals.carry()->length != text.length() || !edit) return std::nullopt;
    const auto [location, newLength] = *edit;
    std::optional<TextRange> patch = localsPatchWindow(oldTree, newTree, text, location, newLength, knownChanges);
    if (!patch) return std::nullopt;
    // The carry still holds when the names and scopes of the patched lines
    // are what it already knew; then only the shift was needed.
    // The tree is replaced next, which drops the carry anyway: hand it over
    // rather than copy every name of a large text on each keystroke.
    return carryAcrossWindow(m_language.localsQuery(), newTree, text, std::move(*m_locals.takeCarry()), *patch);
}

namespace {

// The carry across one replacement (`edit`) of what a pass found in the
// tree: the changed places are the trees' changed ranges and the edit
// itself, each widened to whole lines.
// The stretches of the new text, whole lines, where what was found before
// `edit` is searched for again: the tree's changes and the edit itself.
std::vector<TextRange> carryRegions(const std::tuple<int64_t, int64_t, int64_t> &edit, const TextSource &text,
                                    const std::vector<TSRange> &changes)
{
    const auto [location, oldLength, newLength] = edit;
    const int64_t length = text.length();
    std::vector<TextRange> regions;
    for (const TSRange &range : changes) {
        const int64_t start = range.start_byte / 2;
        const int64_t end = (range.end_byte + 1) / 2;
        regions.push_back({static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)});
    }
    // The inserted text and one unit either side: a node that ends where
    // the edit starts, or starts where it ends, may have grown over it
    // without a change reported there.
    const int64_t dirtyStart = std::max<int64_t>(location - 1, 0);
    const int64_t dirtyEnd = std::min<int64_t>(location + newLength + 1, length);
    regions.push_back({static_cast<std::ptrdiff_t>(dirtyStart), static_cast<std::ptrdiff_t>(std::max<int64_t>(dirtyEnd - dirtyStart, 0))});
    for (TextRange &region : regions) region = spanningLineRange(region, text);
    return mergedRangesBefore(std::move(regions), length);
}

InjectionCarry editCarry(const std::tuple<int64_t, int64_t, int64_t> &edit, const TextSource &text, const std::vector<TSRange> &changes)
{
    const auto [location, oldLength, newLength] = edit;
    return InjectionCarry(carryRegions(edit, text, changes), text.length(), location, oldLength, newLength);
}

} // namespace

std::vector<FoundInjection> TreeSitterHighlighter::carryFoundInjections(const std::vector<FoundInjection> &found,
                                                                      const std::tuple<int64_t, int64_t, int64_t> &edit,
                                                                      const TSTree *newTree, const TextSource &text,
                                                                      const std::vector<TSRange> &changes, CarriedListDelta *delta)
{
    const InjectionCarry carry = editCarry(edit, text, changes);
    std::vector<FoundInjection> fresh = carry.refound(m_language.injectionQuery(), newTree, text, m_language.id());
    m_foundInjections.widenReach(fresh);
    const int64_t shift = std::get<2>(edit) - std::get<1>(edit);
    // One pass, each kept injection copied once into its place: a page or
    // a template holds thousands of them, and every key carries them. The
    // refound ones (few, around the edit) go in by key, each replacing a
    // kept one of its key, as `InjectionCarry::merged` puts them.
    m_work.countInjectionsReadByCarry(found.size());
    std::vector<FoundInjection> result;
    result.reserve(found.size() + fresh.size());
    auto freshIt = fresh.begin();
    // The leading kept ones in place, and the run of kept ones moved by the
    // shift that follows everything else (a drop or a refound one ends it).
    constexpr size_t kNoRun = static_cast<size_t>(-1);
    bool inPrefix = true;
    size_t prefix = 0;
    size_t runOld = kNoRun;
    size_t runNew = kNoRun;
    for (size_t index = 0; index < found.size(); ++index) {
        const FoundInjection &injection = found[index];
        FoundInjection &kept = result.emplace_back(injection);
        if (!carry.carry(kept)) {
            result.pop_back();
            inPrefix = false;
            runOld = runNew = kNoRun;
            continue;
        }
        if (freshIt != fresh.end() && freshIt->key <= kept.key) {
            FoundInjection moved = std::move(kept);
            result.pop_back();
            while (freshIt != fresh.end() && freshIt->key < moved.key) result.push_back(std::move(*freshIt++));
            inPrefix = false;
            runOld = runNew = kNoRun;
            if (freshIt != fresh.end() && freshIt->key == moved.key) {
                result.push_back(std::move(*freshIt++));
                continue;
            }
            result.push_back(std::move(moved));
        }
        const bool moved = result.back().extent.location != injection.extent.location;
        if (inPrefix && !moved) {
            prefix = result.size();
        } else if (moved || shift == 0) {
            inPrefix = false;
            if (runOld == kNoRun) {
                runOld = index;
                runNew = result.size() - 1;
            }
        } else {
            inPrefix = false;
            runOld = runNew = kNoRun;
        }
    }
    if (freshIt != fresh.end()) runOld = runNew = kNoRun;
    while (freshIt != fresh.end()) result.push_back(std::move(*freshIt++));
    if (delta) {
        delta->prefix = prefix;
        delta->oldSuffix = runOld == kNoRun ? found.size() : runOld;
        delta->newSuffix = runNew == kNoRun ? result.size() : runNew;
        delta->shift = shift;
    }
    return result;
}

namespace {

void moveFoundInjections(std::vector<FoundInjection> &found, size_t from, size_t to, int64_t shift)
{
    if (shift == 0) return;
    for (size_t index = from; index < to; ++index) {
        FoundInjection &injection = found[index];
        injection.key += shift;
        injection.extent.location += shift;
        injection.block.range.location += shift;
    }
}

} // namespace

void TreeSitterHighlighter::makeFoundShift(std::vector<FoundInjection> &found, std::optional<PendingShift> &shift)
{
    if (shift) moveFoundInjections(found, std::min(shift->from, found.size()), found.size(), shift->shift);
    shift.reset();
}

bool TreeSitterHighlighter::carryFoundInjectionsInPlace(std::vector<FoundInjection> &found, std::optional<PendingShift> &pending,
                                                       const std::tuple<int64_t, int64_t, int64_t> &edit, const TSTree *newTree,
                                                       const TextSource &text, CarriedListDelta &delta,
                                                       std::vector<FoundInjection> &window)
{
    const InjectionCarry carry = editCarry(edit, text, {});
    std::vector<FoundInjection> fresh = carry.refound(m_language.injectionQuery(), newTree, text, m_language.id());
    m_foundInjections.widenReach(fresh);
    const auto [location, oldLength, newLength] = edit;
    const int64_t shift = newLength - oldLength;
    // Only the injections whose keys lie within the reach of what the edit
    // and the regions changed can be dropped, refound or told apart from a
    // plain move: those before are kept in place, those after moved by the
    // shift, and every refound key falls between the two (a template holds
    // tens of thousands, and every key carries them).
    const std::optional<TextRange> span = carry.regionSpan();
    const int64_t touchedStart = std::min<int64_t>(location, span ? span->location : location) - 2;
    const int64_t touchedEnd = std::max<int64_t>(location + oldLength, span ? span->end() - shift : location + oldLength) + 2;
    if (pending && pending->shift == 0) pending.reset();
    // The keys as they are, with the move not yet made.
    const auto keyAt = [&](size_t index) { return found[index].key + (pending && index >= pending->from ? pending->shift : 0); };
    const auto firstWhere = [&](const auto &passes) {
        size_t low = 0;
        size_t high = found.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (passes(keyAt(middle))) high = middle;
            else low = middle + 1;
        }
        return low;
    };
    const size_t readFrom = firstWhere([&](int64_t key) { return key >= touchedStart - m_foundInjections.reach(); });
    // The first injection past the stretch is read as well: it takes up any
    // refound ones left.
    const size_t readTo = std::min<size_t>(firstWhere([&](int64_t key) { return key > touchedEnd + m_foundInjections.reach(); }) + 1, found.size());
    // Those read are made as they are: the move not yet made starts after
    // them, from wherever it started (typing in one place, the same few).
    if (pending) {
        m_work.countInjectionsMovedByCarry(
            pending->startAt(readTo, [&](size_t low, size_t high, int64_t by) { moveFoundInjections(found, low, high, by); }));
    }
    // First where the carried list differs from this one, read alone, as
    // `carryFoundInjections` would make it: the leading kept ones in place,
    // the trailing run of kept ones moved by the shift, and between them
    // the stretch it drops, keeps or refinds injections in.
    constexpr size_t kNoRun = static_cast<size_t>(-1);
    bool inPrefix = true;
    size_t prefix = readFrom;
    size_t runOld = kNoRun;
    size_t runNew = kNoRun;
    size_t carriedSize = readFrom;
    size_t nextFresh = 0;
    for (size_t index = readFrom; index < readTo; ++index) {
        TextRange extent = found[index].extent;
        if (!carry.carry(extent)) {
            inPrefix = false;
            runOld = runNew = kNoRun;
            continue;
        }
        const bool moved = extent.location != found[index].extent.location;
        const int64_t key = moved ? found[index].key + shift : found[index].key;
        if (nextFresh < fresh.size() && fresh[nextFresh].key <= key) {
            while (nextFresh < fresh.size() && fresh[nextFresh].key < key) {
                ++nextFresh;
                ++carriedSize;
            }
            inPrefix = false;
            runOld = runNew = kNoRun;
            if (nextFresh < fresh.size() && fresh[nextFresh].key == key) {
                ++nextFresh;
                ++carriedSize;
                continue;
            }
        }
        ++carriedSize;
        if (inPrefix && !moved) {
            prefix = carriedSize;
        } else if (moved || shift == 0) {
            inPrefix = false;
            if (runOld == kNoRun) {
                runOld = index;
                runNew = carriedSize - 1;
            }
        } else {
            inPrefix = false;
            runOld = runNew = kNoRun;
        }
    }
    // The rest are each kept and moved by the shift (kept in place when
    // there is none), with no refound one among them.
    if (readTo < found.size()) {
        const size_t rest = found.size() - readTo;
        if (inPrefix && shift == 0) {
            prefix = carriedSize + rest;
        } else if (runOld == kNoRun) {
            runOld = readTo;
            runNew = carriedSize;
        }
        carriedSize += rest;
    }
    if (nextFresh < fresh.size()) runOld = runNew = kNoRun;
    carriedSize += fresh.size() - nextFresh;
    delta.prefix = prefix;
    delta.oldSuffix = runOld == kNoRun ? found.size() : runOld;
    delta.newSuffix = runNew == kNoRun ? carriedSize : runNew;
    delta.shift = shift;
    // A stretch that reaches past those read reads them as they are.
    if (pending && delta.oldSuffix > pending->from) {
        m_work.countInjectionsMovedByCarry(found.size() - pending->from);
        makeFoundShift(found, pending);
    }
    // The stretch between, carried and merged with the refound ones; the
    // injections before it stay, those after it move.
    std::vector<FoundInjection> middle;
    middle.reserve(delta.oldSuffix - delta.prefix + fresh.size());
    auto freshIt = fresh.begin();
    for (size_t index = delta.prefix; index < delta.oldSuffix; ++index) {
        FoundInjection &kept = middle.emplace_back(found[index]);
        if (!carry.carry(kept)) {
            middle.pop_back();
            continue;
        }
        if (freshIt == fresh.end() || freshIt->key > kept.key) continue;
        FoundInjection moved = std::move(kept);
        middle.pop_back();
        while (freshIt != fresh.end() && freshIt->key < moved.key) middle.push_back(std::move(*freshIt++));
        if (freshIt != fresh.end() && freshIt->key == moved.key) middle.push_back(std::move(*freshIt++));
        else middle.push_back(std::move(moved));
    }
    while (freshIt != fresh.end()) middle.push_back(std::move(*freshIt++));
    m_work.countInjectionsReadByCarry(readTo - readFrom);
    if (middle.size() != delta.newSuffix - delta.prefix) return false;
    const auto from = found.begin() + static_cast<std::ptrdiff_t>(delta.prefix);
    const auto to = found.begin() + static_cast<std::ptrdiff_t>(delta.oldSuffix);
    window.assign(std::make_move_iterator(from), std::make_move_iterator(to));
    if (middle.size() == window.size()) {
        std::move(middle.begin(), middle.end(), from);
    } else {
        found.insert(found.erase(from, to), std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    }
    // Those after the stretch move by the shift: the few up to where the
    // move not yet made starts now, the rest by adding to it.
    const size_t lazyFrom = pending ? pending->from + delta.newSuffix - delta.oldSuffix : found.size();
    if (pending) {
        moveFoundInjections(found, delta.newSuffix, lazyFrom, shift);
        if (shift != 0) m_work.countInjectionsMovedByCarry(lazyFrom - delta.newSuffix);
        pending->from = lazyFrom;
        pending->shift += shift;
    } else if (shift != 0) {
        pending = PendingShift{delta.newSuffix, shift};
    }
    if (pending && pending->shift == 0) pending.reset();
    return true;
}

void TreeSitterHighlighter::uncarryFoundInjections(std::vector<FoundInjection> &carried, const CarriedListDelta &delta,
                                                   std::vector<FoundInjection> window)
{
    if (delta.shift != 0) {
        for (size_t index = delta.newSuffix; index < carried.size(); ++index) {
            FoundInjection &injection = carried[index];
            injection.key -= delta.shift;
            injection.extent.location -= delta.shift;
            injection.block.range.location -= delta.shift;
        }
    }
    const auto from = carried.begin() + static_cast<std::ptrdiff_t>(delta.prefix);
    const auto to = carried.begin() + static_cast<std::ptrdiff_t>(delta.newSuffix);
    if (window.size() == delta.newSuffix - delta.prefix) {
        std::move(window.begin(), window.end(), from);
    } else {
        carried.insert(carried.erase(from, to), std::make_move_iterator(window.begin()), std::make_move_iterator(window.end()));
    }
}

std::optional<std::vector<ReferenceDefinition>> TreeSitterHighlighter::carriedReferenceDefinitions(
    std::optional<std::vector<ReferenceDefinition>> definitions, const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit,
    const TSTree *newTree, const TextSource &text, const std::vector<TSRange> &changes) const
{
    if (!definitions || !edit) return std::nullopt;
    return carryReferenceDefinitions(std::move(*definitions), editCarry(*edit, text, changes), newTree, text, m_language.grammar());
}

void TreeSitterHighlighter::installCarriedInjections(std::vector<FoundInjection> carried, std::optional<PendingShift> carriedShift,
                                                    std::vector<InjectionBlock> blocks, std::optional<PendingShift> blocksShift,
                                                    const CarriedListDelta &delta, std::optional<InjectionBlockIndex> index,
                                                    std::optional<size_t> uncombined)
{
    if (blocks.size() != delta.oldSuffix + carried.size() - delta.newSuffix) {
        makeFoundShift(carried, carriedShift);
        installFoundInjections(std::move(carried));
        return;
    }
    // An index that does not move with the blocks is built again.
    if (index && (!index->byStart.empty() || index->maxEnd.size() != blocks.size())) index.reset();
    // The blocks and their index made as they are up to the stretch's end,
    // the move not yet made starting there (typing in one place, the same
    // few are made each key).
    int64_t shiftBefore = 0;
    if (blocksShift && blocksShift->shift != 0) {
        m_work.countInjectionsMovedByCarry(blocksShift->startAt(delta.oldSuffix, [&](size_t low, size_t high, int64_t by) {
            for (size_t i = low; i < high; ++i) blocks[i].range.location += by;
            if (index) {
                for (size_t i = low; i < high; ++i) index->maxEnd[i] += by;
            }
        }));
        shiftBefore = blocksShift->shift;
    }
    const auto from = blocks.begin() + static_cast<std::ptrdiff_t>(delta.prefix);
    const auto to = blocks.begin() + static_cast<std::ptrdiff_t>(delta.oldSuffix);
    const auto isUncombined = [](const InjectionBlock &block) { return !block.combined; };
    // Those the stretch held go, those made again in it come.
    if (uncombined) {
        *uncombined -= static_cast<size_t>(std::count_if(from, to, isUncombined));
        for (size_t index = delta.prefix; index < delta.newSuffix; ++index) *uncombined += isUncombined(carried[index].block);
    }
    if (delta.newSuffix - delta.prefix == delta.oldSuffix - delta.prefix) {
        for (size_t index = delta.prefix; index < delta.newSuffix; ++index) blocks[index] = carried[index].block;
    } else {
        std::vector<InjectionBlock> middle;
        middle.reserve(delta.newSuffix - delta.prefix);
        for (size_t index = delta.prefix; index < delta.newSuffix; ++index) middle.push_back(carried[index].block);
        blocks.insert(blocks.erase(from, to), std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    }
    // Those after the stretch move by adding the shift to the move not yet
    // made.
    std::optional<PendingShift> shiftAfter;
    if (shiftBefore + delta.shift != 0) shiftAfter = PendingShift{delta.newSuffix, shiftBefore + delta.shift};
    if (index) index = carriedBlockIndex(std::move(*index), blocks, delta, shiftBefore, shiftAfter);
    m_blockList.installCarried(std::move(blocks), shiftAfter, std::move(index));
    if (uncombined) m_prewarm.setUncombinedBlocks(m_blockList.stamp(), *uncombined);
    m_foundInjections.install(std::move(carried), carriedShift, m_blockList.stamp());
}

std::optional<InjectionBlockIndex> TreeSitterHighlighter::carriedBlockIndex(InjectionBlockIndex index,
                                                                            const std::vector<InjectionBlock> &blocks,
                                                                            const CarriedListDelta &delta, int64_t before,
                                                                            const std::optional<PendingShift> &after)
{
    const size_t suffix = blocks.size() - delta.newSuffix;
    if (!index.byStart.empty() || delta.prefix > delta.oldSuffix || delta.prefix > delta.newSuffix || delta.newSuffix > blocks.size() ||
        index.maxEnd.size() != delta.oldSuffix + suffix) {
        return std::nullopt;
    }
    const auto locationAt = [&](size_t i) {
        return static_cast<int64_t>(blocks[i].range.location) + (after && i >= after->from ? after->shift : 0);
    };
    // Still in start order: those the carry made again are, and with their
    // neighbours (those before stay, those after move together).
    for (size_t i = std::max<size_t>(delta.prefix, 1); i < std::min(delta.newSuffix + 1, blocks.size()); ++i) {
        if (locationAt(i) < locationAt(i - 1)) return std::nullopt;
    }
    // A running maximum after the stretch is a moved block's own end where
    // it passes every end up to the stretch's end: it moves with it. Where
    // it does not, an end before the edit may be the maximum, or may not:
    // the index is built again.
    // The running maxima are made up to the stretch's end; those after it
    // are `before` short of what they were, and are left `after` short of
    // what they become. They never fall: the first after the stretch passes
    // the end before it or none does, and those the stretch's end passes
    // are the first few.
    const int64_t endBefore = delta.oldSuffix > 0 ? index.maxEnd[delta.oldSuffix - 1] : std::numeric_limits<int64_t>::min();
    std::vector<int64_t> made;
    made.reserve(delta.newSuffix - delta.prefix);
    int64_t maxEnd = delta.prefix > 0 ? index.maxEnd[delta.prefix - 1] : std::numeric_limits<int64_t>::min();
    for (size_t i = delta.prefix; i < delta.newSuffix; ++i) {
        maxEnd = std::max<int64_t>(maxEnd, blocks[i].range.end());
        made.push_back(maxEnd);
    }
    if (delta.oldSuffix < index.maxEnd.size() && index.maxEnd[delta.oldSuffix] + before <= endBefore) return std::nullopt;
    const int64_t held = after ? after->shift : 0;
    for (size_t i = delta.oldSuffix; i < index.maxEnd.size(); ++i) {
        int64_t &end = index.maxEnd[i];
        // What it becomes: the greater of the stretch's end and its own
        // moved by the shift, held `held` short.
        if (end + before + delta.shift >= maxEnd) break;
        end = maxEnd - held;
    }
    const auto from = index.maxEnd.begin() + static_cast<std::ptrdiff_t>(delta.prefix);
    const auto to = index.maxEnd.begin() + static_cast<std::ptrdiff_t>(delta.oldSuffix);
    if (made.size() == delta.oldSuffix - delta.prefix) std::copy(made.begin(), made.end(), from);
    else index.maxEnd.insert(index.maxEnd.erase(from, to), made.begin(), made.end());
    return index;
}

void TreeSitterHighlighter::installFoundInjections(std::vector<FoundInjection> found)
{
    m_foundInjections.widenReach(found);
    std::vector<InjectionBlock> blocks;
    blocks.reserve(found.size());
    for (const FoundInjection &injection : found) blocks.push_back(injection.block);
    m_blockList.install(std::move(blocks));
    m_blockList.dropIndex();
    m_foundInjections.install(std::move(found), std::nullopt, m_blockList.stamp());
}

DocumentFactsQuery TreeSitterHighlighter::documentFactsQuery() const
{
    return {m_language.injectionQuery(), m_language.id(), m_language.grammar()};
}

void TreeSitterHighlighter::installDocumentFacts(DocumentFacts facts)
{
    if (facts.injections) installFoundInjections(std::move(*facts.injections));
    else if (facts.injectionBlocks) {
        m_blockList.install(std::move(*facts.injectionBlocks));
    }
    m_extraSpans.install(facts);
    if (facts.referenceDefinitions) m_referenceDefinitions.install(std::move(facts.referenceDefinitions));
    // Taken up by the first pass that colours a group whose text is this
    // one (as a group's tree from before an edit is).
    for (DocumentFacts::CombinedGroupTree &group : facts.combinedGroupTrees) {
        if (!group.tree || !*group.tree) continue;
        InjectedTree &kept = m_injectedTrees.earlierSlot(group.language);
        if (kept.tree) m_parsers.release(std::move(kept.tree));
        kept.tree = std::move(*group.tree);
        kept.text = std::move(group.text);
        kept.locals = std::move(group.locals);
        kept.localsCarry = std::move(group.localsCarry);
        kept.unchecked = false;
        kept.groupStamp = 0;
        kept.knownRow.reset();
        kept.shown.reset();
    }
}

SyntaxTree TreeSitterHighlighter::reparseEditedTree(const TextSource &text)
{
    if (!m_schedule.takeTreeEdit()) return SyntaxTree();
    if (!m_language.grammar() || !m_tree) return SyntaxTree();
    m_schedule.raiseGeneration();
    // A reparse that ran past its budget on a line runs past it again for
    // the next key on that line (the same broken statement is recovered
    // again): the key does not try, until a reparse elsewhere finishes.
    const std::optional<int64_t> editRow = m_tree.knownPoint() ? std::optional<int64_t>(m_tree.knownPoint()->second) : std::nullopt;
    if (m_schedule.tryEditReparseHere(editRow)) {
        ChunkReader reader{&text, text.length(), 2048, {}};
        const ColouringScope recorded(m_document);
        if (TSTree *tree = parseWithinBudget(m_parsers.sync(m_treeWindow.window() ? &*m_treeWindow.window() : nullptr), m_tree.get(), reader.input(), editReparseBudget)) {
            m_schedule.editReparseFinished();
            return SyntaxTree(tree);
        }
        m_schedule.editReparseOverran(editRow);
    }
    // Too slow for a key to wait on (an unclosed bracket near the top of a
    // long file makes every reparse recover the rest of it, a word typed
    // into a broken line is recovered again at every letter): the text is
    // parsed in the background, each later edit's parse overtaking the
    // last, and the text keeps the colours it has until a tree lands. That
    // parse starts from the edited tree, as this one did, so it costs what
    // this reparse would have, not a whole parse.
    m_schedule.handEditReparseOff();
    reparseInBackground(false, m_tree.copy(), treeSpan());
    return SyntaxTree();
}

std::shared_ptr<HighlightView> TreeSitterHighlighter::viewForPendingEdit()
{
    settleEdit();
    auto view = m_view.lock();
    if (!view) m_schedule.dropTreeEdit();
    return view;
}

bool TreeSitterHighlighter::applyPendingIncrementalEdit()
{
    const std::shared_ptr<HighlightView> view = viewForPendingEdit();
    if (!view) return false;
    const TextSource &text = view->text();
    SyntaxTree newTree = reparseEditedTree(text);
    if (!newTree) return false;
    std::optional<std::vector<FoundInjection>> found = m_foundInjections.take();
    std::optional<PendingShift> foundShift = m_foundInjections.takeShift();
    if (found) makeFoundShift(*found, foundShift);
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> injectionsEdit = m_foundInjections.edit();
    std::optional<std::vector<ReferenceDefinition>> definitions = m_referenceDefinitions.take();
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> definitionsEdit = m_referenceDefinitions.edit();
    // Asked once, for the locals, the injections and the definitions.
    const bool needsChanges =
        (found && injectionsEdit) || (definitions && definitionsEdit) || (m_language.localsQuery() && m_locals.carry() && m_locals.edit());
    const std::vector<TSRange> changes = needsChanges ? changedRanges(m_tree.get(), newTree.get()) : std::vector<TSRange>();
    std::optional<LocalsCarry> locals = updateLocalsAfterEdit(m_tree.get(), newTree.get(), text, needsChanges ? &changes : nullptr);
    if (found && injectionsEdit) found = carryFoundInjections(*found, *injectionsEdit, newTree.get(), text, changes);
    else found.reset();
    definitions = carriedReferenceDefinitions(std::move(definitions), definitionsEdit, newTree.get(), text, changes);
    installTreeForSameText(std::move(newTree));
    m_referenceDefinitions.moveAcross(std::move(definitions));
    if (locals) {
        m_locals.installCarried(std::move(*locals));
        m_work.countLocalsKeptAcrossEdits();
    }
    if (found) installFoundInjections(std::move(*found));
    m_tree.setParsedLength(text.length());
    highlightVisible(false);
    didReparseInline = true;
    return true;
}

bool TreeSitterHighlighter::applyPendingEditVisibleFirst()
{
    const std::shared_ptr<HighlightView> view = viewForPendingEdit();
    if (!view) return false;
    const TextSource &text = view->text();
    SyntaxTree newTree = reparseEditedTree(text);
    if (!newTree) return false;
    UnsettledEdit::Before unsettled;
    unsettled.oldTree = m_tree.take();
    std::optional<std::vector<FoundInjection>> found = m_foundInjections.take();
    std::optional<PendingShift> foundShift = m_foundInjections.takeShift();
    unsettled.injectionsEdit = m_foundInjections.edit();
    unsettled.referenceDefinitions = m_referenceDefinitions.take();
    unsettled.referenceDefinitionsEdit = m_referenceDefinitions.edit();
    unsettled.localsCarry = m_locals.takeCarry();
    unsettled.localsEdit = m_locals.edit();
    // The old blocks moved across the edit and searched again around it
    // alone, for the visible lines until the edit settles.
    // They are moved in place: settling makes the ones before the edit
    // again from them and the few the move replaced, kept aside, when it
    // must carry them itself (a page or a template holds thousands).
    std::optional<std::vector<FoundInjection>> moved;
    CarriedListDelta movedDelta;
    const uint64_t carriedFromStamp = m_foundInjections.stamp();
    if (found && unsettled.injectionsEdit) {
        std::vector<FoundInjection> window;
        if (carryFoundInjectionsInPlace(*found, foundShift, *unsettled.injectionsEdit, newTree.get(), text, movedDelta, window)) {
            moved = std::move(found);
            unsettled.movedWindow = std::move(window);
            unsettled.movedDelta = movedDelta;
        } else {
            makeFoundShift(*found, foundShift);
            moved = carryFoundInjections(*found, *unsettled.injectionsEdit, newTree.get(), text, {}, &movedDelta);
            unsettled.foundInjections = std::move(found);
        }
    }
    // The blocks of the injections before, when they are those, are moved
    // in place as the injections were.
    std::optional<std::vector<InjectionBlock>> carriedBlocks;
    std::optional<InjectionBlockIndex> carriedIndex;
    std::optional<size_t> carriedUncombined;
    std::optional<PendingShift> carriedBlocksShift;
    // And their index and count, moved with them.
    if (moved && m_blockList.takeForCarry(carriedFromStamp, carriedBlocks, carriedBlocksShift, carriedIndex)) {
        if (std::optional<size_t> count = m_prewarm.uncombinedBlocks(carriedFromStamp)) carriedUncombined = *count;
    }
    // The same of the definitions, which settling carries again.
    std::optional<std::vector<ReferenceDefinition>> movedDefinitions =
        carriedReferenceDefinitions(unsettled.referenceDefinitions, unsettled.referenceDefinitionsEdit, newTree.get(), text, {});
    installTreeForSameText(std::move(newTree));
    m_referenceDefinitions.moveAcross(std::move(movedDefinitions));
    m_tree.setParsedLength(text.length());
    if (moved) {
        if (carriedBlocks) {
            installCarriedInjections(std::move(*moved), foundShift, std::move(*carriedBlocks), carriedBlocksShift, movedDelta,
                                     std::move(carriedIndex), carriedUncombined);
        } else {
            makeFoundShift(*moved, foundShift);
            installFoundInjections(std::move(*moved));
        }
        // Only settling may carry them on.
        unsettled.movedInjections = m_foundInjections.take();
        unsettled.movedShift = m_foundInjections.takeShift();
        unsettled.movedBlocksStamp = m_blockList.stamp();
        m_blockList.noteCarriedFrom(carriedFromStamp, movedDelta);
    }
    m_unsettled.hold(std::move(unsettled));
    m_unsettled.colorVisible([this] { highlightVisible(false); });
    didReparseInline = true;
    return true;
}

void TreeSitterHighlighter::settleEdit()
{
    std::optional<UnsettledEdit::Before> waiting = m_unsettled.takeToSettle();
    if (!waiting) return;
    UnsettledEdit::Before unsettled = std::move(*waiting);
    // The tree from before the edit, once read here, is freed off this thread.
    struct Release {
        BackgroundParser *parser;
        SyntaxTree &tree;
        ~Release()
        {
            if (parser && tree) parser->release(std::move(tree));
        }
    } release{m_parsers.background(), unsettled.oldTree};
    // The definitions moved for the visible lines alone go: they are
    // carried again here, or searched for again.
    std::optional<std::set<std::string>> shownLabels;
    if (unsettled.referenceDefinitions) {
        if (m_referenceDefinitions.definitions()) shownLabels = definedLabels(*m_referenceDefinitions.definitions());
        m_referenceDefinitions.reset();
    }
    auto view = m_view.lock();
    if (!view || !m_tree) return;
    const TextSource &text = view->text();
    // Nothing else can have changed the text: every edit settles first.
    if (text.length() != m_tree.parsedLength()) return;
    const bool carriesInjections = (unsettled.foundInjections || (unsettled.movedInjections && unsettled.movedDelta)) && unsettled.injectionsEdit;
    const bool carriesDefinitions = unsettled.referenceDefinitions && unsettled.referenceDefinitionsEdit;
    // Locals solved for the new tree already (there was no carry to move)
    // are its own.
    const bool carriesLocals = m_language.localsQuery() && unsettled.localsCarry && unsettled.localsEdit && !m_locals.locations();
    if (!carriesInjections && !carriesLocals && !carriesDefinitions) return;
    const std::vector<TSRange> changes = changedRanges(unsettled.oldTree.get(), m_tree.get());
    bool recolor = false;
    if (carriesDefinitions) {
        m_referenceDefinitions.install(carriedReferenceDefinitions(std::move(unsettled.referenceDefinitions), unsettled.referenceDefinitionsEdit,
                                                                   m_tree.get(), text, changes));
        // The visible lines were coloured from the moved ones.
        if (!shownLabels || definedLabels(*m_referenceDefinitions.definitions()) != *shownLabels) recolor = true;
    }
    if (carriesLocals) {
        // The visible lines took their colours from the carry moved across
        // the edit; they are coloured again only when the locals among
        // them turn out otherwise.
        std::optional<LocationSet> shown;
        if (m_passes.lastFullPassRange()) shown = locationsInRange(unsettled.localsCarry->locals, *m_passes.lastFullPassRange());
        m_locals.restore(std::move(unsettled.localsCarry), unsettled.localsEdit);
        std::optional<LocalsCarry> locals = updateLocalsAfterEdit(unsettled.oldTree.get(), m_tree.get(), text, &changes);
        m_locals.dropEdit();
        if (locals) {
            m_locals.installCarried(std::move(*locals));
            m_work.countLocalsKeptAcrossEdits();
        } else {
            // Solved again over the whole text when a pass needs them.
            m_locals.dropCarry();
        }
        recolor = !shown || !m_locals.locations() || locationsInRange(*m_locals.locations(), *m_passes.lastFullPassRange()) != *shown;
    }
    // The reparse changed nothing beyond the lines the move above searched
    // again: carrying them now gives what was moved, which the visible
    // lines already show. A template or a page holds thousands of them.
    const auto movedStillHold = [&] {
        std::optional<std::vector<FoundInjection>> &moved = unsettled.movedInjections;
        if (!moved || m_foundInjections.found() || !m_blockList.blocks() || m_blockList.blocks()->size() != moved->size()) return false;
        if (carryRegions(*unsettled.injectionsEdit, text, changes) != carryRegions(*unsettled.injectionsEdit, text, {})) return false;
        // The blocks installed from the moved ones are still the blocks.
        if (m_blockList.stamp() == unsettled.movedBlocksStamp) return true;
        makeFoundShift(*moved, unsettled.movedShift);
        makeBlocksShift();
        for (size_t i = 0; i < moved->size(); ++i) {
            if (!((*m_blockList.blocks())[i] == (*moved)[i].block)) return false;
        }
        return true;
    };
    if (carriesInjections && movedStillHold()) {
        m_foundInjections.install(std::move(unsettled.movedInjections), unsettled.movedShift, m_blockList.stamp());
    } else if (carriesInjections) {
        m_work.countInjectionsCarriedAtSettling();
        // The injections before the edit, made again from the moved ones
        // when those were moved in place.
        if (!unsettled.foundInjections) {
            makeFoundShift(*unsettled.movedInjections, unsettled.movedShift);
            uncarryFoundInjections(*unsettled.movedInjections, *unsettled.movedDelta, std::move(unsettled.movedWindow));
            unsettled.foundInjections = std::move(unsettled.movedInjections);
        }
        std::vector<FoundInjection> found =
            carryFoundInjections(*unsettled.foundInjections, *unsettled.injectionsEdit, m_tree.get(), text, changes);
        // Blocks the same as the moved ones stay, with their index: only
        // the injections they come from are new.
        makeBlocksShift();
        const bool sameBlocks = m_blockList.blocks() && m_blockList.blocks()->size() == found.size() &&
                                std::equal(found.begin(), found.end(), m_blockList.blocks()->begin(),
                                           [](const FoundInjection &injection, const InjectionBlock &block) { return injection.block == block; });
        if (sameBlocks) {
            m_foundInjections.install(std::move(found), std::nullopt, m_blockList.stamp());
        } else {
            // What was made from the moved blocks goes with them; the
            // groups' texts are taken up by the next ones.
            m_combinedGroups.keepForEdit();
            m_embeddedBlocks.clear();
            keepCombinedTrees();
            m_injectedTrees.clear();
            m_prewarm.forgetFailures();
            recolor = true;
            installFoundInjections(std::move(found));
        }
    }
    if (recolor) highlightVisible(false);
}

} // namespace tamb::syntax
