/*
 * Turns reported replacements into undo groups and moves the groups between two stacks as they are
 * undone and redone. A replacement enters through registerMutation before the storage changes, or
 * through registerAppliedMutation after it; both lead to record, which builds the inverse and
 * either extends the newest group or pushes a new one. The break flag, the pending name and
 * selection, and the grouping flags, all set beforehand, steer that choice. undo and redo pass a
 * group to replay with m_isUndoing or m_isRedoing set, so that the replayed edits are not recorded
 * again.
 */
#include "WordloomTextView/undo/WLUndoManager.h"
#include "WordloomTextView/base/MergedRanges.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <algorithm>
#include <set>

namespace wordloom {

namespace {

// With `newlinesToo` false only space and tab count; with it true the newline characters and the
// other spaces listed below count as well.
bool isTrimmedBlank(char16_t unit, bool newlinesToo)
{
    // own copy: the text engine links nothing of Tamb's, so foundation's
    // WhiteSpace sets are out of its reach.
    if (unit == u' ' || unit == u'\t')
        return true;
    if (!newlinesToo)
        return false;
    return isNewlineCharacter(unit) || unit == 0xA0 || unit == 0x3000 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x1680 ||
           unit == 0x202F || unit == 0x205F;
}

// Empty text counts as blank, since all_of over nothing is true.
bool isBlankAfterTrim(const std::u16string &text, bool newlinesToo)
{
    return std::all_of(text.begin(), text.end(), [&](char16_t unit) { return isTrimmedBlank(unit, newlinesToo); });
}

bool endsWithLineEnding(const std::u16string &text)
{
    return lineEndingOfLine(text).has_value();
}

// The inverse covers the inserted text and is measured against the text after the change:
// replacing 3 units at 4 by 5 units in a text of 20 gives the range 4 to 9 and a limit of 22.
StorageMutation inverseOf(const StorageMutation &mutation, const std::u16string &replacedText)
{
    const auto inserted = TextOffset(mutation.string.size());
    return {replacedText, TextRange(mutation.range.location, inserted), mutation.limit - mutation.range.length + inserted};
}

} // namespace

WLUndoManager::WLUndoManager(EngineClock *clock) : m_clock(clock ? clock : &EngineClock::shared()) {}

WLUndoManager::~WLUndoManager() = default;

// The view is held through a QPointer, so once it is destroyed it reads as null and recording,
// undo and redo do nothing. Setting another view leaves both stacks as they are.
void WLUndoManager::setTextView(TextView *view)
{
    m_textView = view;
}

double WLUndoManager::now() const
{
    return m_clock->now();
}

// Without a view the result is empty, which replay takes to mean that no selection was recorded.
std::vector<TextRange> WLUndoManager::currentSelectionRanges() const
{
    std::vector<TextRange> ranges;
    if (TextView *view = m_textView.data()) {
        for (const auto &selection : view->selectionManager()->textSelections())
            ranges.push_back(selection->range);
    }
    return ranges;
}

// --- Recording ---

void WLUndoManager::registerMutation(const StorageMutation &mutation)
{
    TextView *view = m_textView.data();
    if (!view || !view->textStorage())
        return;
    TextStorage &storage = *view->textStorage();
    if (mutation.range.location < 0 || mutation.range.end() > storage.length())
        return;
    if (m_provisionalDepth > 0)
        return;
    // The storage still holds the old text here; once it has changed, the text needed for the
    // inverse is gone.
    const std::u16string replaced = storage.substring(mutation.range);
    if (m_isDisabled) {
        // Not ours to record, but it moves the text under the history.
        if (!rebaseOver(mutation, replaced))
            clearStack();
        return;
    }
    if (isUndoing() || isRedoing())
        return;
    record(mutation, replaced);
}

// The storage already shows the new text, so the caller has to supply what was replaced. Neither
// the bounds check nor the provisional check of registerMutation applies here.
void WLUndoManager::registerAppliedMutation(const StorageMutation &mutation, const std::u16string &replacedText)
{
    if (!m_textView || m_isDisabled || isUndoing() || isRedoing())
        return;
    record(mutation, replacedText);
}

void WLUndoManager::record(const StorageMutation &mutation, const std::u16string &replacedText)
{
    const Mutation entry{mutation, inverseOf(mutation, replacedText)};
    const double time = now();
    // Taken out even when the mutation joins an existing group, so that a selection meant for this
    // mutation never lands on a later group.
    const std::optional<std::vector<TextRange>> selectionBefore = std::exchange(m_pendingSelectionBefore, std::nullopt);

    // Absorbing skips the tests of time, kind and position, and leaves the break flag set for the
    // next mutation that is not absorbed.
    if (m_absorbsNextMutation && !m_undoStack.empty()) {
        appendToLast(entry, time);
        return;
    }
    // A leader (or a mutation outside any grouping) starts a group unless
    // it continues the typing of the last one; a follower inside an
    // explicit grouping joins the last group, unless the history was
    // cleared during the grouping.
    bool startsGroup = m_undoStack.empty();
    if (!m_isGrouping || m_pendingGroupLeader) {
        m_pendingGroupLeader = false;
        // The last group is continued only within the interval: with 2.0, a change 1.9 after the
        // last one may join, one at exactly 2.0 may not. Inside an explicit grouping the leader
        // need not touch the previous edit, hence `!m_isGrouping` for requireSequential.
        const bool continues = !m_undoStack.empty() && !m_undoStack.back().mutations.empty() && !m_shouldBreakNextGroup &&
                               time - m_lastMutationTime < typingGroupingInterval &&
                               shouldContinueGroup(entry, m_undoStack.back().mutations.back(), !m_isGrouping);
        startsGroup = !continues;
    }
    if (!startsGroup) {
        appendToLast(entry, time);
        return;
    }
    UndoGroup group;
    group.mutations.push_back(entry);
    group.selectionBefore = selectionBefore ? *selectionBefore : currentSelectionRanges();
    group.name = m_pendingActionName ? *m_pendingActionName : std::u16string(defaultActionName);
    m_undoStack.push_back(std::move(group));
    m_pendingActionName.reset();
    m_shouldBreakNextGroup = false;
    m_lastMutationTime = time;
    m_redoStack.clear();
}

void WLUndoManager::appendToLast(const Mutation &mutation, double time)
{
    m_undoStack.back().mutations.push_back(mutation);
    consumePendingActionName(m_undoStack.size() - 1);
    m_lastMutationTime = time;
    // The redo groups hold ranges of a text that this change has just replaced, so they can no
    // longer be replayed.
    m_redoStack.clear();
}

void WLUndoManager::consumePendingActionName(std::size_t index)
{
    if (m_pendingActionName && index < m_undoStack.size()) {
        m_undoStack[index].name = *m_pendingActionName;
        m_pendingActionName.reset();
    }
}

// Tells whether two neighbouring changes read as one run of typing or one run of deleting. Time
// and the break flag are left to record.
bool WLUndoManager::shouldContinueGroup(const Mutation &next, const Mutation &last, bool requireSequential) const
{
    const StorageMutation &newChange = next.mutation;
    const StorageMutation &lastChange = last.mutation;
    // A pure insertion never joins a change that replaced or deleted text, nor the other way
    // round.
    if ((newChange.range.length >= 1 && lastChange.range.length == 0) || (newChange.range.length == 0 && lastChange.range.length > 0))
        return false;
    if (!newChange.string.empty()) {
        if (lastChange.string.size() <= 1023 && newChange.string.size() <= 1023) {
            // A blank typed after a word opens a new group, while the next word's letters join
            // that blank: "one two" typed unit by unit becomes "one" and " two".
            if (!isBlankAfterTrim(lastChange.string, true) && isBlankAfterTrim(newChange.string, false))
                return false;
        }
        // After one unit inserted at 5, the next insertion has to be at 6.
        if (requireSequential && newChange.range.location != lastChange.range.location + lastChange.range.length + 1)
            return false;
        return !endsWithLineEnding(newChange.string);
    }
    // Deletions must run backwards: after removing 5 to 6, the next one has to end at 5.
    if (requireSequential && lastChange.range.location != newChange.range.location + newChange.range.length)
        return false;
    // The inverse's string is the text the last deletion removed; a line ending at its end closes
    // the group.
    return !endsWithLineEnding(last.inverse.string);
}

// --- Replay ---

void WLUndoManager::undo()
{
    TextView *view = m_textView.data();
    if (m_isDisabled || !view || m_undoStack.empty())
        return;
    // Told while the group still heads the stack, so that a listener reads
    // the name of the step about to be undone.
    willUndo.post(*this);
    UndoGroup group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    m_isUndoing = true;
    TextSelectionManager *selections = view->selectionManager();
    const std::optional<double> caretX = selections->primaryCaretViewX();
    // Read before the replay changes the selection, so that a later redo can bring it back.
    const std::vector<TextRange> selectionAfter = currentSelectionRanges();
    replay(*view, group, false, caretX);
    didUndo.post(*this);

    // didUndo has been posted by now, so its listeners still saw isUndoing as true and this group
    // in neither stack.
    group.selectionAfter = selectionAfter;
    m_redoStack.push_back(std::move(group));
    m_isUndoing = false;
    m_shouldBreakNextGroup = true;
}

void WLUndoManager::redo()
{
    TextView *view = m_textView.data();
    if (m_isDisabled || !view || m_redoStack.empty())
        return;
    willRedo.post(*this); // the step about to be redone still heads the stack
    UndoGroup group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    m_isRedoing = true;
    TextSelectionManager *selections = view->selectionManager();
    const std::optional<double> caretX = selections->primaryCaretViewX();
    selections->removeCursors();
    replay(*view, group, true, caretX);
    didRedo.post(*this);

    m_undoStack.push_back(std::move(group));
    m_isRedoing = false;
    m_shouldBreakNextGroup = true;
}

void WLUndoManager::replay(TextView &view, const UndoGroup &group, bool forward, std::optional<double> caretX)
{
    std::vector<TextView::Edit> edits;
    if (forward) {
        for (const Mutation &mutation : group.mutations)
            edits.push_back({mutation.mutation.range, mutation.mutation.string});
    } else {
        // Each inverse fits only the text right after its own mutation, so the newest goes first:
        // "a" at 0 then "b" at 1 is undone by removing 1 to 2, then 0 to 1.
        for (auto it = group.mutations.rbegin(); it != group.mutations.rend(); ++it)
            edits.push_back({it->inverse.range, it->inverse.string});
    }
    view.replaceCharacters(edits, true, false);

    TextSelectionManager *selections = view.selectionManager();
    const std::vector<TextRange> &recorded = forward ? group.selectionAfter : group.selectionBefore;
    if (!recorded.empty()) {
        selections->setSelectedRanges(recorded);
    } else {
        std::vector<StorageMutation> moved;
        // Takes the side whose ranges cover the text now present: inserted text after a redo,
        // restored text after an undo.
        for (const Mutation &mutation : group.mutations)
            moved.push_back(forward ? mutation.inverse : mutation.mutation);
        updateSelectionsForMutations(moved);
    }
    selections->followFragmentGlide(caretX);
    view.glideDriver().startIfNeeded();
    view.scrollSelectionToVisible();
}

// Selects the text that came back, or sets a caret when there is none: undoing a deletion of 3
// units at 5 selects 5 to 8, undoing insertions at 5 and 6 puts the caret at 5.
void WLUndoManager::updateSelectionsForMutations(const std::vector<StorageMutation> &mutations)
{
    TextView *view = m_textView.data();
    if (mutations.empty() || !view)
        return;
    TextOffset total = 0;
    for (const StorageMutation &mutation : mutations)
        total += mutation.range.length;
    TextSelectionManager *selections = view->selectionManager();
    if (total > 0) {
        std::vector<TextRange> changed;
        for (const StorageMutation &mutation : mutations) {
            if (mutation.range.length > 0)
                changed.push_back(mutation.range);
        }
        selections->setSelectedRanges(mergedRanges(std::move(changed)));
        return;
    }
    TextOffset smallest = mutations.front().range.location;
    for (const StorageMutation &mutation : mutations)
        smallest = std::min(smallest, mutation.range.location);
    selections->setSelectedRange(TextRange(smallest, 0));
}

// --- Grouping and state ---

void WLUndoManager::beginUndoGrouping()
{
    // Groupings are not counted: an inner begin is ignored, and the first end closes the grouping.
    if (m_isGrouping)
        return;
    m_isGrouping = true;
    m_pendingGroupLeader = true;
}

void WLUndoManager::endUndoGrouping()
{
    if (!m_isGrouping)
        return;
    m_isGrouping = false;
    m_pendingGroupLeader = false;
}

// The flag holds until `body` returns, so each mutation recorded inside joins the last group, not
// just the first. The previous value is put back so that calls can nest.
void WLUndoManager::absorbingNextMutation(const std::function<void()> &body)
{
    const bool previous = m_absorbsNextMutation;
    m_absorbsNextMutation = true;
    body();
    m_absorbsNextMutation = previous;
}

// An open grouping stays open; its next mutation finds the stack empty and starts a group.
void WLUndoManager::clearStack()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_pendingActionName.reset();
}

void WLUndoManager::restoreState(const UndoState &state)
{
    m_undoStack = state.undoStack;
    m_redoStack = state.redoStack;
    // Keeps the next edit from joining a group that came with the restored history.
    m_shouldBreakNextGroup = true;
    m_isGrouping = false;
    m_pendingGroupLeader = false;
    m_lastMutationTime = 0;
    m_pendingActionName.reset();
}

WLUndoManager::ProvisionalScope::ProvisionalScope(WLUndoManager *manager) : m_manager(manager)
{
    if (manager)
        ++manager->m_provisionalDepth;
}

WLUndoManager::ProvisionalScope::~ProvisionalScope()
{
    // The weak reference covers a manager destroyed while the scope is still open.
    if (WLUndoManager *manager = m_manager.get())
        --manager->m_provisionalDepth;
}

// --- Following changes that are not recorded ---

bool WLUndoManager::rebaseOver(const StorageMutation &change, const std::u16string &)
{
    // With nothing to walk back through, the redo groups cannot be carried over the change and are
    // dropped.
    if (m_undoStack.empty()) {
        m_redoStack.clear();
        return true;
    }
    const TextOffset delta = TextOffset(change.string.size()) - change.range.length;
    const TextOffset changedLength = change.range.length;
    // The change as it would stand in the text of each older state.
    TextOffset location = change.range.location;
    auto shiftSelections = [&](std::vector<TextRange> &ranges) {
        const TextOffset changeEnd = location + changedLength;
        for (TextRange &range : ranges) {
            if (range.location >= changeEnd)
                range.location += delta;
            else if (range.end() > location)
                range = TextRange(location + TextOffset(change.string.size()), 0);
        }
    };
    // Works on a copy, so a failure halfway leaves no group half shifted.
    std::vector<UndoGroup> rebased = m_undoStack;
    for (auto group = rebased.rbegin(); group != rebased.rend(); ++group) {
        shiftSelections(group->selectionAfter);
        for (auto entry = group->mutations.rbegin(); entry != group->mutations.rend(); ++entry) {
            StorageMutation &forward = entry->mutation;
            StorageMutation &inverse = entry->inverse;
            const TextOffset changeEnd = location + changedLength;
            // The change lies before the recorded text, which moves by delta: 3 units inserted at
            // 2 push an entry at 10 to 13.
            if (changeEnd <= inverse.range.location) {
                forward.range.location += delta;
                inverse.range.location += delta;
            } else if (location >= inverse.range.end()) {
                // The change lies after this entry, so its own place is carried back to the text
                // before the entry: behind an insertion of 2 units, location 20 becomes 18.
                location -= TextOffset(forward.string.size()) - forward.range.length;
            } else {
                return false;
            }
            forward.limit += delta;
            inverse.limit += delta;
        }
        // By now `location` refers to the text before the group, the one selectionBefore belongs
        // to; selectionAfter had to be shifted before the walk.
        shiftSelections(group->selectionBefore);
    }
    m_undoStack = std::move(rebased);
    m_redoStack.clear();
    return true;
}

} // namespace wordloom
