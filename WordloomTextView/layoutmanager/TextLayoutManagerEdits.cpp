/*
 * Keeps the stored lines in step with the text as it is edited, one edit at a time or as a batch.
 * Each edit first goes to the long lines that read their text from the storage, then through
 * applyEdit, which removes, inserts and marks lines. The line breaks at the edit's seams are then
 * checked against the final text, and a length that still disagrees has the lines rebuilt. Marking
 * also records what the lines showed, as long as the edits since the last pass moved no other line
 * except by offset.
 */
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

#include "WordloomTextView/base/EngineLog.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>
#include <string>

namespace wordloom {

void TextLayoutManager::textStorageDidProcessEditing(TextStorage &storage, const TextStorageEditing &editing)
{
    // A storage this manager no longer lays out (the view swapped documents
    // while the old one's listeners still hold the manager): its edits say
    // nothing about these lines.
    if (&storage != m_textStorage.get())
        return;
    if (editing.hasCharacterEdits()) {
        // The batch's edits are applied by applyBatchedEdits; taking them here too would count
        // them twice.
        if (m_isBatchingEdits)
            return;
        // `editedRange` covers the new text, so the removed length is worked back from the change:
        // 3 units replaced by 5 at 10 give the range {10, 5}, a change of 2 and 5 - 2 = 3 removed.
        const TextRange edited = editing.editedRange;
        const TextOffset length = storage.length();
        const bool inside = edited.location >= 0 && edited.end() <= length;
        const std::u16string inserted = inside ? storage.substring(edited) : std::u16string();
        const TextOffset removed = edited.length - editing.changeInLength;
        // An edit inside one line's text that leaves the line breaks be
        // moves no line: the next pass may lay out that line alone.
        const auto editedLine = m_lineStorage.getLine(edited.location);
        // `editedLine` still has its range from before the edit. A removal must stop two units
        // short of the line's end, so that even a CR LF ending stays whole: in a line {0, 10},
        // removing 3 at 5 passes (5 + 3 + 2 = 10), removing 4 does not.
        const bool insideALine = editedLine && std::none_of(inserted.begin(), inserted.end(), isLineBreakUnit) &&
                                 (removed == 0 || edited.location + removed + 2 <= editedLine->range.end());
        // Taken before carryDeferredLines, which can already change a line's height. Count and
        // height are compared after the edit to tell whether other lines moved.
        const std::uint64_t changesBefore = m_lineStorage.changes();
        const TextOffset countBefore = m_lineStorage.count();
        const double heightBefore = m_lineStorage.height();
        // Must run before applyEdit: it looks lines up at their offsets from before the edit, and
        // fills `m_carriedLines`, which invalidateLayoutForRange reads to leave those lines
        // unmarked.
        carryDeferredLines({edited.location, removed}, edited.length, true);
        const bool carried = !m_carriedLines.empty();
        acceptDeferredRevision(editing.revision);
        applyEdit(edited.location, removed, inserted, length);
        // The set holds raw line pointers that count for this one edit; left in place, they would
        // keep the next edit from marking those lines.
        m_carriedLines.clear();
        normalizeLineBreak(edited.end());
        normalizeLineBreak(edited.location);
        normalizeLineBreak(m_lineStorage.length());
        rebuildIfOutOfStep();
        if (insideALine && !carried && m_lineStorage.count() == countBefore && m_lineStorage.height() == heightBefore)
            noteEditInsideLine(editedLine->range.location, edited.location, editing.changeInLength, m_lineStorage.changes() - changesBefore);
        else
            m_markedSincePass.valid = false;
    } else if (editing.hasAttributeEdits() && editing.changeInLength == 0) {
        // The text is as it was: long lines read on from the storage (a
        // line whose attributes changed is typeset again, keeping the
        // glyphs of its pieces whose fonts did not change).
        acceptDeferredRevision(editing.revision);
        invalidateLayoutForRange(editing.editedRange, std::nullopt, true);
    }
}

// Registers a line whose typeset text still reads from the storage, so that later edits can reach
// it. Both references are weak: the list keeps neither line nor text alive, and entries whose text
// is gone are dropped on the way.
void TextLayoutManager::rememberDeferredLine(const std::shared_ptr<TextLine> &line)
{
    const std::shared_ptr<DeferredLineText> &text = line->typesetter().deferredText();
    if (!text || !text->readsStorage())
        return;
    std::erase_if(m_deferredLines, [](const auto &entry) { return entry.second.expired(); });
    m_deferredLines.emplace_back(line, text);
}

// Tells each registered text of an edit, with `removed` in offsets from before it. With `final`, a
// line whose layout is current may follow the edit and keep that layout; otherwise just its text
// is carried over, and a line whose text cannot follow is marked for layout.
void TextLayoutManager::carryDeferredLines(TextRange removed, TextOffset insertedLength, bool final)
{
    for (const auto &[weakLine, weakText] : m_deferredLines) {
        const std::shared_ptr<DeferredLineText> text = weakText.lock();
        if (!text)
            continue;
        const std::shared_ptr<TextLine> line = weakLine.lock();
        // The line may have been typeset again since it was registered; its layout can be carried
        // on only if it still uses this very text.
        if (final && line && !line->needsLayoutFlag() && line->typesetter().deferredText() == text) {
            // A key inside a long line: the line follows the edit where it
            // lies and keeps the rest of its layout.
            const TextOffset lineStart = text->lineStart();
            bool carried = false;
            if (const std::optional<TextOffset> at = text->carryEditInside(removed, insertedLength, carried)) {
                const std::optional<double> grown = line->typesetter().carryEditInside(*at, removed.length, insertedLength);
                if (grown) {
                    // `grown` is a difference in height. The length change is 0 here because
                    // applyEdit adds it later; adding it here as well would count it twice.
                    if (*grown != 0)
                        m_lineStorage.update(lineStart, 0, *grown);
                    m_carriedLines.insert(line.get());
                    if (line->typesetter().usesEstimatedWidths())
                        settleEstimatedWidthsLater();
                    continue;
                }
                // The text took the edit but the typesetter could not. Clearing `carried` makes
                // the check below mark the line for a new layout.
                text->lose();
                carried = false;
            }
            if (!carried)
                line->setNeedsLayout();
            continue;
        }
        if (!text->carryOverEdit(removed, insertedLength)) {
            if (line)
                line->setNeedsLayout();
        }
    }
}

// For a character edit this comes after carryDeferredLines, so the texts have met the edit before
// they take its revision. An attribute edit shifts no offsets and needs no carrying.
void TextLayoutManager::acceptDeferredRevision(std::uint64_t revision)
{
    std::erase_if(m_deferredLines, [](const auto &entry) { return entry.second.expired(); });
    for (const auto &entry : m_deferredLines) {
        if (const std::shared_ptr<DeferredLineText> text = entry.second.lock())
            text->acceptRevision(revision);
    }
}

// Replays the edits in order, each range being in the offsets left by the edits before it. The
// storage may already hold the final text, so the inserted strings come from the edits themselves
// and `documentLength` tracks the length between steps.
void TextLayoutManager::applyBatchedEdits(const std::vector<BatchedEdit> &edits)
{
    if (edits.empty())
        return;
    m_markedSincePass.valid = false;
    TextOffset documentLength = m_lineStorage.length();
    // The seams of every replacement, carried through the later ones, are
    // checked once the whole batch is in (the text is only final then).
    std::vector<TextOffset> seams;
    for (const BatchedEdit &edit : edits)
        carryDeferredLines(edit.range, TextOffset(edit.string.size()));
    if (TextStorage *storage = m_textStorage.get())
        acceptDeferredRevision(storage->revision());
    for (const BatchedEdit &edit : edits) {
        const auto insertedLength = TextOffset(edit.string.size());
        const TextOffset newLength = documentLength + insertedLength - edit.range.length;
        applyEdit(edit.range.location, edit.range.length, edit.string, newLength);
        // Moves earlier seams with this edit. If {5, 3} is replaced by 1 unit, a seam at 20 goes
        // to 18, one at 7 lies in the replaced text and goes to 6, and one at 5 stays.
        for (TextOffset &seam : seams) {
            if (seam >= edit.range.end())
                seam += insertedLength - edit.range.length;
            else if (seam > edit.range.location)
                seam = edit.range.location + insertedLength;
        }
        seams.push_back(edit.range.location);
        seams.push_back(edit.range.location + insertedLength);
        documentLength = newLength;
    }
    // A seam listed twice does no harm: once the line break there agrees with the text,
    // normalizeLineBreak returns early.
    for (const TextOffset seam : seams)
        normalizeLineBreak(seam);
    normalizeLineBreak(m_lineStorage.length());
    rebuildIfOutOfStep();
}

// Removal comes first, so the insertion finds `location` in the shortened lines. `documentLength`
// is the length after this edit, which within a batch can differ from the storage's.
void TextLayoutManager::applyEdit(TextOffset location, TextOffset removedLength, const std::u16string &inserted, TextOffset documentLength)
{
    removeLayoutLines({location, removedLength});
    insertNewLines(inserted, location);
    m_attachments.textUpdated(location, TextOffset(inserted.size()) - removedLength);
    invalidateLayoutForRange({location, removedLength}, documentLength);
}

// Takes the range out of the lines, joining those whose line break goes. With lines {0, 5}, {5,
// 5}, {10, 5} and {3, 9} removed, the last shrinks to 3, the middle one is deleted, and the first
// loses 2 and takes in those 3, leaving one line of 6.
void TextLayoutManager::removeLayoutLines(TextRange range)
{
    const TextOffset a = range.location;
    const TextOffset b = range.length;
    if (b <= 0)
        return;
    struct Gathered {
        TextOffset start;
        TextOffset end;
    };
    // The positions are copied before anything changes, then walked from last to first, so that a
    // change to a later line leaves the starts still to be handled valid.
    std::vector<Gathered> gathered;
    for (const TextLinePosition &line : m_lineStorage.linesInRange(range))
        gathered.push_back({line.range.location, line.range.end()});

    for (auto it = gathered.rbegin(); it != gathered.rend(); ++it) {
        const TextOffset d = it->start;
        const TextOffset f = it->end;
        TextOffset overlapStart;
        if (a <= d && d < a + b)
            overlapStart = d;
        else if (d < a && a < f)
            overlapStart = a;
        else
            continue;
        const TextOffset overlapEnd = std::min(f, a + b);
        if (overlapEnd <= overlapStart)
            continue;
        // A line that reaches the end of the storage is emptied instead of deleted, so that a line
        // remains when all the text is removed.
        if (overlapStart == d && overlapEnd == f && f != m_lineStorage.length()) {
            m_lineStorage.deleteLine(d);
            continue;
        }
        const TextOffset removed = overlapEnd - overlapStart;
        const auto next = overlapEnd == f ? m_lineStorage.getLine(f) : std::nullopt;
        if (next && next->range.location == f) {
            // The line's ending went with the removed text: the next line
            // joins this one.
            const TextOffset nextLength = next->range.length;
            m_lineStorage.deleteLine(f);
            if (nextLength != removed)
                m_lineStorage.update(d, nextLength - removed, 0);
        } else {
            m_lineStorage.update(d, -removed, 0);
        }
    }
}

// Cuts the text after each line break and inserts the pieces in order: "ab\ncd" at 10 becomes
// "ab\n" at 10 and "cd" at 13. A last piece without a break just lengthens the line it lands in.
void TextLayoutManager::insertNewLines(std::u16string_view text, TextOffset offset)
{
    if (text.empty())
        return;
    TextOffset position = 0;
    const auto length = TextOffset(text.size());
    while (position < length) {
        const LineBounds bounds = lineBoundsFrom(text, position);
        if (bounds.end == kNotFound || bounds.contentsEnd == kNotFound || bounds.end == bounds.contentsEnd)
            break;
        insertNewLine(text.substr(std::size_t(position), std::size_t(bounds.end - position)), offset + position);
        position = bounds.end;
    }
    if (position < length)
        insertNewLine(text.substr(std::size_t(position)), offset + position);
}

void TextLayoutManager::insertNewLine(std::u16string_view piece, TextOffset offset)
{
    const auto length = TextOffset(piece.size());
    const std::optional<LineEnding> ending = lineEndingOfLine(piece);
    if (!ending) {
        m_lineStorage.update(offset, length, 0);
        return;
    }
    // At the end of the text, the last line takes the piece with its break, and an empty line
    // follows it.
    if (offset == m_lineStorage.length()) {
        m_lineStorage.update(offset, length, 0);
        m_lineStorage.insert(std::make_shared<TextLine>(), offset + length, 0, estimateLineHeight());
        return;
    }
    const auto line = m_lineStorage.getLine(offset);
    if (!line)
        return;
    // The line is split after the piece. Inserting "X\n" at 4 in a line {0, 10} leaves a remainder
    // of 6: the line changes by 2 - 6 to a length of 6, and a new line of 6 starts at 6.
    const TextOffset remainder = line->range.end() - offset;
    if (length != remainder)
        m_lineStorage.update(offset, length - remainder, 0);
    m_lineStorage.insert(std::make_shared<TextLine>(), offset + length, remainder, estimateLineHeight());
}

// A replacement can join a CR to a following LF, or part them, and the
// line walk above only sees the inserted text. The line breaks at the seams
// of an edit (and at the end of the text) are therefore brought in line
// with the text afterwards, so an edited layout always equals a fresh one.
void TextLayoutManager::normalizeLineBreak(TextOffset position)
{
    TextStorage *storage = m_textStorage.get();
    if (!storage || position <= 0 || position > storage->length() || m_lineStorage.length() != storage->length())
        return;
    const TextOffset length = storage->length();
    const char16_t before = storage->characterAt(position - 1);
    // Whether a line must start at `position`. In "a\r\nb" none starts at 2, between CR and LF,
    // but one does at 3. At the end of the text, a break there calls for an empty last line.
    const bool wanted = position == length ? isLineBreakUnit(before)
                                           : before == u'\n' || (before == u'\r' && storage->characterAt(position) != u'\n');
    const auto atPosition = m_lineStorage.getLine(position);
    const bool present = atPosition && atPosition->range.location == position;
    if (wanted == present)
        return;
    const auto previous = m_lineStorage.getLine(position - 1);
    if (!previous)
        return;
    if (present) {
        // A CR now followed by LF: the two are one line break.
        const TextOffset joinedLength = atPosition->range.length;
        m_lineStorage.deleteLine(position);
        m_lineStorage.update(previous->range.location, joinedLength, 0);
    } else {
        // A line break that no longer joins its neighbour starts a line.
        const TextOffset remainder = previous->range.end() - position;
        // The remainder is 0 when the missing line is the empty one at the end of the text; the
        // previous line then keeps its length.
        if (remainder > 0)
            m_lineStorage.update(previous->range.location, -remainder, 0);
        m_lineStorage.insert(std::make_shared<TextLine>(), position, remainder, estimateLineHeight());
    }
    previous->data->setNeedsLayout();
}

// Compares lengths alone, so it runs last, once the edit is fully applied. normalizeLineBreak does
// nothing while the lengths differ, which leaves that case to this rebuild.
void TextLayoutManager::rebuildIfOutOfStep()
{
    TextStorage *storage = m_textStorage.get();
    if (!storage || m_lineStorage.length() == storage->length())
        return;
    reportSelfRepair("Line storage out of step with the text storage (" + std::to_string(m_lineStorage.length()) + " vs "
                     + std::to_string(storage->length()) + "), rebuilding the lines.");
    m_lineStorage.removeAll();
    prepareTextLines();
    setNeedsLayout();
}

// Marks the lines from the one holding the range's start to the first that reaches its end, so an
// empty range still marks one line. Without a `documentLength` the storage's length is used.
void TextLayoutManager::invalidateLayoutForRange(TextRange range, std::optional<TextOffset> documentLength, bool keepingShapes)
{
    const TextOffset a = range.location;
    auto line = m_lineStorage.getLine(a);
    while (line) {
        if (!m_carriedLines.contains(line->data.get()))
            markLineForLayout(*line, keepingShapes);
        if (line->range.end() >= a + range.length)
            break;
        line = m_lineStorage.getLineAtIndex(line->index + 1);
    }
    std::optional<TextOffset> total = documentLength;
    if (!total && m_textStorage)
        total = m_textStorage->length();
    // An edit that leaves its location at the very end, such as deleting the tail of the text,
    // also marks the last line.
    if (total && a == *total) {
        if (const auto last = m_lineStorage.last())
            markLineForLayout(*last, keepingShapes);
    }
    if (TextLayoutView *view = m_layoutView.get())
        view->setNeedsLayout();
}

void TextLayoutManager::markLineForLayout(const TextLinePosition &line, bool keepingShapes)
{
    // A screen's worth is kept: more marked lines than that are laid out
    // by a whole pass anyway.
    constexpr std::size_t kKeptLines = 64;
    constexpr std::size_t kKeptFragments = 256;
    MarkedSincePass &marked = m_markedSincePass;
    // The record is made before the line is marked, while its fragments are still those of its
    // last layout. A 65th line sets `overflow`, and from then on no more is recorded, though
    // `marksMade` goes on counting.
    if (marked.valid && !marked.overflow) {
        if (marked.lines.size() < kKeptLines)
            marked.lines.emplace_back(line.range.location, line.data.get());
        else
            marked.overflow = true;
        if (line.data->lineFragments().count() == 1)
            if (const auto row = line.data->lineFragments().first(); row && row->data)
                marked.droppedRows.emplace_back(line.data.get(), row->data);
        line.data->lineFragments().forEachData([&](const std::shared_ptr<LineFragment> &fragment) {
            if (marked.droppedFragments.size() >= kKeptFragments)
                marked.overflow = true;
            else if (fragment)
                marked.droppedFragments.push_back(fragment->id);
        });
    }
    ++marked.marksMade;
    line.data->setNeedsLayout(keepingShapes);
}

// Keeps the record usable after an edit that changed no line's height or number. With lines marked
// at 100 and 300, typing one unit at 200 moves the second to 301. `shiftedAfter` keeps the
// earliest line edited so far.
void TextLayoutManager::noteEditInsideLine(TextOffset lineStart, TextOffset location, TextOffset delta, std::uint64_t lineChanges)
{
    MarkedSincePass &marked = m_markedSincePass;
    if (!marked.valid)
        return;
    // The lines after it start further on (or back): the ones marked
    // before are found where they are now, and those shown have their
    // rows' offsets told again.
    for (auto &[offset, line] : marked.lines) {
        if (offset > location)
            offset += delta;
    }
    marked.shiftedAfter = marked.shiftedAfter ? std::min(*marked.shiftedAfter, lineStart) : lineStart;
    marked.lineChanges += lineChanges;
}

// Asks for a whole new layout, unlike invalidateLayoutForRange, which marks single lines. The
// cached line height estimate is dropped too, so it is worked out afresh when next needed.
void TextLayoutManager::setNeedsLayout()
{
    m_needsLayout = true;
    m_visibleLineIds.clear();
    if (TextLayoutView *view = m_layoutView.get())
        view->setNeedsLayout();
    m_estimatedLineHeight.reset();
}

// Forces a pass over the visible rectangle. Since setNeedsLayout empties `m_visibleLineIds`,
// finding it still empty afterwards means that no line was laid out, and the lines are reset and
// laid out once more. An empty rectangle or an open transaction is skipped, as neither would show
// a fault.
void TextLayoutManager::repairLayoutIfBroken()
{
    if (m_lineStorage.isEmpty() || transactionCounter > 0)
        return;
    TextLayoutManagerDelegate *delegate = m_delegate.get();
    if (!delegate || delegate->visibleRect().isEmpty())
        return;
    setNeedsLayout();
    layoutLines(delegate->visibleRect());
    if (m_visibleLineIds.empty()) {
        reportSelfRepair("A layout pass over the visible rectangle laid out no line of " + std::to_string(m_lineStorage.count())
                         + ", rebuilding the lines.");
        reset();
        // The delegate is held weakly and may have gone during the pass or the reset, so it is
        // fetched again.
        if (TextLayoutManagerDelegate *stillThere = m_delegate.get())
            layoutLines(stillThere->visibleRect());
    }
}

} // namespace wordloom
