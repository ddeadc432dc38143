/*
 * Replaces ranges of the view's text and keeps undo history, selection, layout, delegate calls and
 * glide animations in step with the change. The overloads taking ranges build a list of edits and
 * pass it to the one that does the work. For a single edit, glide plans are captured while the old
 * text is still laid out, the storage is changed, lines are laid out again, and the plans then
 * compare new positions with the saved ones. Several edits share one undo group and one storage
 * editing session, and get no glide plans. Ranges are used in the order given, so callers passing
 * edits directly must order them so that earlier ones don't shift later ones.
 */
#include "WordloomTextView/textview/TextView.h"

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextViewAccessibility.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace wordloom {

// Measurements taken before an edit that stays within one line, kept so the text after it can
// slide from its old x position. Offsets ending in InLine count from lineStart, not from the start
// of the text.
struct TextView::HorizontalGlidePlan {
    TextOffset lineStart = 0;
    TextOffset newEndInLine = 0;
    TextOffset insertedLength = 0;
    double removedWidth = 0;
    double caretX = 0;
    bool caretMissing = true;
    bool skippingSelection = false;
};

// State saved before an edit that adds or removes exactly one line break. breakIndex is the
// position of the break inside the inserted string and is set only for insertions.
struct TextView::VerticalGlidePlan {
    bool removal = false;
    TextOffset location = 0;
    TextOffset breakIndex = 0;
    double caretY = 0;
    bool caretMissing = true;
    double highlightY = 0;
};

namespace {

bool containsNewline(const std::u16string &text)
{
    return std::any_of(text.begin(), text.end(), isNewlineCharacter);
}

// CR LF counts once; a lone CR or LF once each.
int lineBreakCount(const std::u16string &text)
{
    // For example, "a\r\nb\rc\n" gives 3: the pair, the lone CR and the final LF.
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            ++count;
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (text[i] == u'\n') {
            ++count;
        }
    }
    return count;
}

bool rectInside(const QRectF &inner, const QRectF &outer)
{
    // Touching edges count as inside, so a caret flush with the viewport border does not cause a
    // scroll.
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top() && inner.bottom() <= outer.bottom();
}

} // namespace

bool TextView::isValidLocation(TextOffset location) const
{
    // A location equal to the length is valid, because text can be appended there.
    return location != kNotFound && location >= 0 && location <= m_textStorage->length();
}

void TextView::applyTypingAttributes(TextRange inserted)
{
    if (inserted.length <= 0)
        return;
    // Inserted text takes exactly the typing attributes, not those of the
    // text it was inserted next to.
    TextRange effective;
    const TextAttributes current = m_textStorage->attributes(inserted.location, &effective);
    // Setting attributes is skipped only when both sides are plain and one attribute run covers
    // the whole insertion; a run that ends earlier could hide styled text further on.
    if (m_typingAttributes.isPlain() && current.isPlain() && effective.contains(inserted))
        return;
    m_textStorage->setAttributes(inserted, m_typingAttributes);
}

// Decides whether the carets can be placed in one step after all edits instead of being adjusted
// after each. This needs the same string everywhere, strictly descending locations and edit ranges
// that match the current selections, so it must be called before the storage changes.
bool TextView::isUniformCaretEdit(const std::vector<Edit> &edits, bool skipUpdateSelection)
{
    if (skipUpdateSelection || edits.size() < 2)
        return false;
    for (std::size_t i = 1; i < edits.size(); ++i) {
        if (edits[i].string != edits[0].string)
            return false;
        // Descending order keeps the remaining ranges correct as edits are applied: a change at 20
        // does not move a range at 5. Equal locations are rejected too.
        if (!(edits[i].range.location < edits[i - 1].range.location))
            return false;
    }
    auto less = [](TextRange a, TextRange b) { return a.location != b.location ? a.location < b.location : a.length < b.length; };
    std::vector<TextRange> editRanges;
    for (const Edit &edit : edits)
        editRanges.push_back(edit.range);
    std::vector<TextRange> selectionRanges = m_selectionManager->selectedRanges();
    std::sort(editRanges.begin(), editRanges.end(), less);
    editRanges.erase(std::unique(editRanges.begin(), editRanges.end()), editRanges.end());
    std::sort(selectionRanges.begin(), selectionRanges.end(), less);
    // Selections that coincide collapse to one, so duplicates do not prevent a match with the
    // edits.
    selectionRanges.erase(std::unique(selectionRanges.begin(), selectionRanges.end()), selectionRanges.end());
    if (editRanges != selectionRanges)
        return false;
    // The edit loop skips an empty insertion at a bare caret, while placing the carets in one step
    // counts on every edit being carried out.
    for (const Edit &edit : edits) {
        if (edit.range.length == 0 && edit.string.empty())
            return false;
    }
    // A single refusal rules out the one-step placement. The edit loop asks the delegate again, so
    // in the uniform case it is asked more than once about the same edit.
    if (TextViewDelegate *delegate = m_delegate.get()) {
        for (const Edit &edit : edits) {
            if (!delegate->textViewShouldReplaceContents(*this, edit.range, edit.string))
                return false;
        }
    }
    return true;
}

void TextView::replaceCharacters(const std::vector<Edit> &edits, bool skipUpdateSelection, bool skipScroll)
{
    if (!m_isEditable || edits.empty())
        return;
    // Nothing is posted when no location is usable. Past this check there is no early return, so
    // textWillChange is followed by textDidChange even if every edit is then skipped or refused.
    if (std::none_of(edits.begin(), edits.end(), [&](const Edit &edit) { return isValidLocation(edit.range.location); }))
        return;
    textWillChange.post(*this);

    TextStorage &storage = *m_textStorage;
    WLUndoManager *undo = m_undoManager.get();
    // Views of one text may share a history (a file in two panes); the
    // others take this view's edits a moment later, so what this view
    // records it reads from its own text, not from the view that recorded
    // last (whose text may not have the keys typed just before yet).
    if (undo && !undo->isProvisional() && !undo->isDisabled())
        undo->setTextView(this);
    // This counts the edits passed in, not the valid ones: two edits of which one is invalid still
    // take the grouped path.
    const bool single = edits.size() == 1;
    std::optional<HorizontalGlidePlan> horizontalPlan;
    std::optional<VerticalGlidePlan> verticalPlan;
    if (single) {
        const Edit &edit = edits.front();
        if (isValidLocation(edit.range.location)) {
            // A negative length is treated as zero and the end is cut at the end of the text: with
            // 10 characters, location 8 and length 5 become the range 8 to 10.
            const TextOffset end = std::min(storage.length(), edit.range.location + std::max<TextOffset>(edit.range.length, 0));
            const TextRange clamped = TextRange::fromBounds(edit.range.location, end);
            horizontalPlan = captureHorizontalGlidePlan(clamped, edit.string, skipUpdateSelection);
            verticalPlan = captureVerticalGlidePlan(clamped, edit.string, skipUpdateSelection);
        }
    } else if (undo) {
        // Groups the mutations registered in the loop; the matching end call comes after the
        // storage session closes.
        undo->beginUndoGrouping();
    }
    const bool uniform = isUniformCaretEdit(edits, skipUpdateSelection);
    if (!single)
        storage.beginEditing();

    std::vector<BatchedEdit> batched;
    for (const Edit &edit : edits) {
        if (!isValidLocation(edit.range.location))
            continue;
        const TextOffset end = std::min(storage.length(), edit.range.location + std::max<TextOffset>(edit.range.length, 0));
        const TextRange clamped = TextRange::fromBounds(edit.range.location, end);
        // Edits that change nothing are dropped before the delegate or the undo manager hears of
        // them.
        if (clamped.length == 0 && edit.string.empty())
            continue;
        TextViewDelegate *delegate = m_delegate.get();
        if (delegate && !delegate->textViewShouldReplaceContents(*this, clamped, edit.string))
            continue;
        if (delegate)
            delegate->textViewWillReplaceContents(*this, clamped, edit.string);
        // Registered before the storage changes, so the length passed is the one before this edit
        // and the replaced text is still in place.
        if (undo)
            undo->registerMutation({edit.string, clamped, storage.length()});
        if (single)
            storage.beginEditing();
        const bool announce = QAccessible::isActive();
        // The old text has to be copied now, since it is gone after the next call. The copy is
        // skipped when accessibility is inactive.
        const std::u16string replacedText = announce ? storage.substring(clamped) : std::u16string();
        storage.replaceCharacters(clamped, edit.string);
        // Done inside the same editing session as the replacement, so text and attributes change
        // together.
        applyTypingAttributes(TextRange(clamped.location, TextOffset(edit.string.size())));
        if (single)
            storage.endEditing();
        if (announce)
            TextViewAccessible::announceReplacement(*this, clamped, replacedText, edit.string);
        else
            batched.push_back({clamped, edit.string});
        if (!skipUpdateSelection && !uniform)
            m_selectionManager->didReplaceCharacters(clamped, TextOffset(edit.string.size()));
        // The delegate is fetched again because the calls made since may have replaced or cleared
        // it.
        if (TextViewDelegate *after = m_delegate.get())
            after->textViewDidReplaceContents(*this, clamped, edit.string);
    }

    if (!single) {
        m_layoutManager->setBatchingEdits(true);
        storage.endEditing();
        m_layoutManager->setBatchingEdits(false);
        m_layoutManager->applyBatchedEdits(batched);
        if (undo)
            undo->endUndoGrouping();
    }
    // These ranges are in the coordinates of the text before any edit. One inserted length is
    // enough because all the strings are equal.
    if (uniform) {
        std::vector<TextRange> ranges;
        for (const Edit &edit : edits)
            ranges.push_back(edit.range);
        m_selectionManager->placeCaretsAfterReplacements(ranges, TextOffset(edits.front().string.size()));
    }
    if (!skipUpdateSelection)
        m_selectionManager->notifyAfterEdit(false, !m_isSelectable);
    textDidChange.post(*this);

    // Layout has to be current before the plans are applied, as they measure the new text
    // positions.
    m_layoutManager->layoutLines();
    if (m_isSelectable)
        m_selectionManager->updateSelectionViews(false, false, false);
    if (horizontalPlan)
        applyHorizontalGlidePlan(*horizontalPlan);
    if (verticalPlan)
        applyVerticalGlidePlan(*verticalPlan);
    m_glideDriver->startIfNeeded();

    if (!skipScroll && !m_selectionManager->textSelections().empty()) {
        const TextOffset caret = m_selectionManager->textSelections().front()->caretLocation();
        const auto rect = m_layoutManager->rectForOffset(caret);
        if (rect && !rectInside(*rect, visibleRect()))
            scrollSelectionToVisible();
    }
}

void TextView::replaceCharacters(std::vector<TextRange> ranges, const std::u16string &string, bool skipUpdateSelection, bool skipScroll)
{
    // Sorting from the end of the text backwards lets each range be used unchanged: with
    // insertions at 3 and 9, the one at 9 goes first and 3 stays correct. Ranges at the same
    // location keep the caller's order.
    if (ranges.size() >= 2)
        std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location > b.location; });
    std::vector<Edit> edits;
    edits.reserve(ranges.size());
    for (const TextRange range : ranges)
        edits.push_back({range, string});
    replaceCharacters(edits, skipUpdateSelection, skipScroll);
}

void TextView::replaceCharacters(TextRange range, const std::u16string &string, bool skipUpdateSelection, bool skipScroll)
{
    replaceCharacters(std::vector<Edit>{{range, string}}, skipUpdateSelection, skipScroll);
}

// --- Glide plans ---

std::optional<TextView::HorizontalGlidePlan> TextView::captureHorizontalGlidePlan(TextRange range, const std::u16string &string,
                                                                                bool skipUpdateSelection)
{
    // Undo and redo may glide even when the caller handles the selection itself; other edits that
    // skip the selection update do not.
    const bool replaying = m_undoManager && (m_undoManager->isUndoing() || m_undoManager->isRedoing());
    if (!replaying && skipUpdateSelection)
        return std::nullopt;
    const auto inserted = TextOffset(string.size());
    // The size limit comes before the newline scan, so a huge range is never copied just to decide
    // on an animation.
    if (inserted > 100000 || range.length > 100000 || (inserted == 0 && range.length == 0))
        return std::nullopt;
    if (containsNewline(string) || containsNewline(m_textStorage->substring(range)))
        return std::nullopt;
    const auto line = m_layoutManager->textLineForOffset(range.location);
    // Wrapped lines are left out: x positions are measured within a single fragment.
    if (!line || line->data->lineFragments().count() != 1)
        return std::nullopt;
    const auto fragment = line->data->lineFragments().first();
    if (!fragment)
        return std::nullopt;
    const TextOffset lineStart = line->range.location;
    const double x1 = m_layoutManager->characterXPosition(*fragment->data, range.location - lineStart);
    const double x2 = m_layoutManager->characterXPosition(*fragment->data, range.end() - lineStart);
    HorizontalGlidePlan plan;
    plan.lineStart = lineStart;
    // Inserting 3 characters at 105 in a line starting at 100 gives 8; the inserted text then
    // spans 5 to 8 in the line.
    plan.newEndInLine = range.location + inserted - lineStart;
    plan.insertedLength = inserted;
    plan.removedWidth = x2 - x1;
    const std::optional<double> caretX = m_selectionManager->primaryCaretViewX();
    plan.caretMissing = !caretX;
    plan.caretX = caretX.value_or(0);
    plan.skippingSelection = skipUpdateSelection;
    return plan;
}

void TextView::applyHorizontalGlidePlan(const HorizontalGlidePlan &plan)
{
    const auto line = m_layoutManager->textLineForOffset(plan.lineStart);
    // If the saved offset no longer begins a line, the saved in-line offsets mean nothing and the
    // glide is dropped.
    if (!line || line->range.location != plan.lineStart)
        return;
    const auto fragment = line->data->lineFragments().first();
    if (!fragment)
        return;
    const double xEnd = m_layoutManager->characterXPosition(*fragment->data, plan.newEndInLine);
    const double xStart = m_layoutManager->characterXPosition(*fragment->data, plan.newEndInLine - plan.insertedLength);
    // The net shift of the text after the edit: replacing 20 units of width with 35 gives 15, and
    // a pure deletion gives a negative value.
    const double delta = (xEnd - xStart) - plan.removedWidth;
    const double limit = plan.skippingSelection ? 8 * spaceWidth() : visibleRect().width() / 2;
    double offset = 0;
    // Larger shifts happen at once. The offset then stays 0, which also keeps the caret from
    // gliding below.
    if (std::abs(delta) <= limit)
        offset = m_layoutManager->startFragmentGlide(plan.lineStart, plan.newEndInLine, delta);
    if (plan.skippingSelection || offset == 0 || plan.caretMissing)
        return;
    const auto rect = m_layoutManager->rectForOffset(plan.lineStart + plan.newEndInLine);
    if (rect && std::abs(plan.caretX - rect->left()) > 0.5)
        m_selectionManager->glideCaret(offset);
}

std::optional<TextView::VerticalGlidePlan> TextView::captureVerticalGlidePlan(TextRange range, const std::u16string &string,
                                                                            bool skipUpdateSelection)
{
    if (skipUpdateSelection)
        return std::nullopt;
    const int inserted = lineBreakCount(string);
    // A range too long to scan is given the count 2, which matches neither accepted case and so
    // yields no plan.
    const int removed = range.length > 0 && range.length <= 100000 ? lineBreakCount(m_textStorage->substring(range)) : (range.length > 0 ? 2 : 0);
    VerticalGlidePlan plan;
    plan.location = range.location;
    if (inserted == 1 && removed == 0) {
        plan.removal = false;
        const auto found = std::find_if(string.begin(), string.end(), isNewlineCharacter);
        plan.breakIndex = TextOffset(found - string.begin());
    } else if (inserted == 0 && removed == 1) {
        plan.removal = true;
    } else {
        return std::nullopt;
    }
    const std::optional<double> caretY = m_selectionManager->primaryCaretViewY();
    plan.caretMissing = !caretY;
    plan.caretY = caretY.value_or(0);
    plan.highlightY = m_selectionManager->lineHighlightDisplayedY;
    return plan;
}

void TextView::applyVerticalGlidePlan(const VerticalGlidePlan &plan)
{
    const double h = m_layoutManager->estimateLineHeight();
    if (h <= 0)
        return;
    double threshold = 0;
    double offset = 0;
    if (plan.removal) {
        const auto rect = m_layoutManager->rectForOffset(plan.location);
        if (!rect)
            return;
        const auto line = m_layoutManager->textLineForOffset(plan.location);
        // If the location now begins a line, that line itself moved up and the glide starts at its
        // top. Otherwise its line stayed put and only those below moved: with a top of 90 and a
        // height of 18, the threshold is 108.
        threshold = line && line->range.location == plan.location ? rect->top() : rect->top() + h;
        offset = h;
    } else {
        // The first offset after the break: "ab\n" inserted at 10 has breakIndex 2, giving 13, the
        // start of the new line.
        const auto rect = m_layoutManager->rectForOffset(plan.location + plan.breakIndex + 1);
        if (!rect)
            return;
        threshold = rect->top();
        // The sign is opposite to removal because the following lines moved down by one height, so
        // their old place is above the new one.
        offset = -h;
    }
    m_layoutManager->armVerticalGlide(threshold, offset);
    if (plan.removal) {
        if (!plan.caretMissing)
            m_selectionManager->glideCaretFromY(plan.caretY);
        m_selectionManager->glideLineHighlight(plan.highlightY);
    } else {
        m_selectionManager->slaveCaretToVerticalGlide();
    }
}

} // namespace wordloom
