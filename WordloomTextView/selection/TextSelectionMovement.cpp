/*
 * Turns a movement command into new selection ranges. For each selection, moveSelections asks
 * rangeOfSelection for the piece of text between the moving end and the place where it lands; that
 * function picks horizontalPiece or verticalPiece and widens the result over attachments. A piece
 * runs from low to high offset whatever the direction, so backward and up read the landing place
 * from its location, forward and down from its end. Once the pieces are applied, selections that
 * meet merge, and the glides, caret views and change notification then work from the settled list.
 */
#include "WordloomTextView/selection/TextSelectionManager.h"

#include "WordloomTextView/layout/GlideTuning.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/LineEnding.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QChar>

#include <algorithm>
#include <unordered_map>

namespace wordloom {

namespace {

using Direction = TextSelectionManager::Direction;
using Destination = TextSelectionManager::Destination;

// Down and forward both move towards higher offsets, so moveSelections treats them alike: the
// moving end is the range's end, and the landing place is the piece's end.
bool isDownLike(Direction direction)
{
    return direction == Direction::down || direction == Direction::forward;
}

// Whitespace that does not break a line.
bool isBlank(char32_t scalar)
{
    // own copy: the text engine links nothing of Tamb's, so foundation's
    // WhiteSpace sets are out of its reach; this is Qt's space less line breaks.
    return !isNewlineCharacter(scalar) && QChar::isSpace(scalar);
}

// scalarAt moves `i` past the scalar it reads, so the loop has no step of its own and a surrogate
// pair is visited once.
template <typename Visit>
void forEachScalar(const std::u16string &units, Visit visit)
{
    for (std::size_t i = 0; i < units.size();)
        visit(scalarAt(units, i));
}

// True for an empty string. A failed scalar does not stop the walk; it only keeps the predicate
// from being called again.
bool allScalars(const std::u16string &units, bool (*predicate)(char32_t))
{
    bool all = true;
    forEachScalar(units, [&](char32_t scalar) { all = all && predicate(scalar); });
    return all;
}

// The units at the end of `line` that belong to its line break, 0 if it has none, as on an
// unterminated last line. The last two units are looked at together so that a two-unit ending is
// seen whole; a one-unit line passes a null unit for the missing one.
TextOffset lineEndingLengthOf(const TextStorage &storage, TextRange line)
{
    if (line.length <= 0)
        return 0;
    const char16_t last = storage.characterAt(line.end() - 1);
    const char16_t beforeLast = line.length >= 2 ? storage.characterAt(line.end() - 2) : u'\0';
    const auto ending = lineEndingOfLastUnits(beforeLast, last);
    return ending ? lineEndingLength(*ending) : 0;
}

// The range between two offsets given in either order, for callers that cannot tell which side of
// the caret the target falls on.
TextRange between(TextOffset a, TextOffset b)
{
    return TextRange::fromBounds(std::min(a, b), std::max(a, b));
}

} // namespace

// Moves the start of a backward piece past its indentation, a whole composed character at a time.
// With a line start at 10, two spaces and the caret at 16, the piece 10 to 16 becomes 12 to 16 and
// the caret lands on the first text. From 12 the piece 10 to 12 is all blank and comes back
// unchanged, so a second move reaches the true line start.
TextRange TextSelectionManager::skipLeadingBlanks(TextRange piece)
{
    TextStorage *storage = m_textStorage.get();
    if (!storage)
        return piece;
    TextOffset start = piece.location;
    while (start < piece.end()) {
        const TextRange cluster = composedCharacterRange(*storage, start);
        // An empty cluster would leave `start` where it is and loop forever.
        if (cluster.length <= 0)
            break;
        if (!allScalars(storage->substring(cluster), isBlank))
            break;
        start = cluster.end();
    }
    if (start >= piece.end())
        return piece;
    return TextRange::fromBounds(start, piece.end());
}

TextRange TextSelectionManager::wordScan(TextOffset offset, bool forward)
{
    TextStorage *storage = m_textStorage.get();
    return storage ? wordPiece(*storage, offset, forward) : TextRange(offset, 0);
}

// The piece for a forward or backward move. Backward by character reads the unit at offset - 1, so
// the offset must be above 0 there; rangeOfSelection answers that case before calling.
TextRange TextSelectionManager::horizontalPiece(TextOffset offset, Direction direction, Destination destination, bool decompose)
{
    TextStorage *storage = m_textStorage.get();
    TextLayoutManager *layout = m_layoutManager.get();
    const bool forward = direction == Direction::forward;
    const TextOffset length = storage ? storage->length() : 0;
    switch (destination) {
    case Destination::character:
        if (!storage)
            return {offset, 0};
        if (forward) {
            if (offset >= length)
                return {offset, 0};
            // Decomposing steps by a single UTF-16 unit, while the other way takes the whole
            // composed character, so the caret does not stop inside a combining sequence.
            return decompose ? TextRange(offset, 1) : composedCharacterRange(*storage, offset);
        }
        return decompose ? TextRange(offset - 1, 1) : composedCharacterRange(*storage, offset - 1);
    case Destination::word:
        return wordScan(offset, forward);
    case Destination::line: {
        if (!layout || !storage || length == 0)
            return {offset, 0};
        const auto line = layout->textLineForOffset(offset);
        if (!line)
            return {offset, 0};
        // The line break is left out, so the caret stops before it rather than at the start of the
        // next line.
        if (forward)
            return between(offset, line->range.end() - lineEndingLengthOf(*storage, line->range));
        return skipLeadingBlanks(TextRange::fromBounds(line->range.location, offset));
    }
    case Destination::visualLine: {
        if (!layout || !storage)
            return {offset, 0};
        auto line = layout->textLineForOffset(offset);
        // An offset at the end of the text may resolve to no line; the unit before it then names
        // the line the caret belongs to.
        if (!line && offset > 0)
            line = layout->textLineForOffset(offset - 1);
        if (!line)
            return {offset, 0};
        const TextOffset lineStart = line->range.location;
        const TextOffset lineLength = line->range.length;
        TextOffset position = offset - lineStart;
        // A caret after the line's last unit lies outside every row, so it is pulled back onto the
        // last unit. In a line at 100 of length 20, offset 120 gives position 20, which becomes 19
        // and finds the last row.
        if (lineLength > 0)
            position = std::min(position, lineLength - 1);
        TextOffset fragmentStart = 0;
        TextOffset fragmentEnd = lineLength;
        // Fragment ranges count from the start of their line, so lineStart is added before they
        // are used as text offsets. Without a fragment the whole line serves as one row.
        if (const auto fragment = line->data->lineFragments().getLine(position)) {
            fragmentStart = fragment->range.location;
            fragmentEnd = fragment->range.end();
        }
        if (forward) {
            const TextOffset end = lineStart + std::min(fragmentEnd, lineLength - lineEndingLengthOf(*storage, line->range));
            return between(offset, end);
        }
        const TextOffset absoluteFragmentStart = lineStart + fragmentStart;
        if (offset != absoluteFragmentStart)
            return skipLeadingBlanks(TextRange::fromBounds(absoluteFragmentStart, offset));
        // Already at the row's start, a backward move goes the other way, to the first non-blank
        // character: with four leading spaces, offset 0 gives an empty piece at 4. A line break is
        // not blank to isBlank, so the scan stops before it on an otherwise blank line.
        TextOffset position2 = offset;
        const TextOffset limit = lineStart + fragmentEnd;
        while (position2 < limit) {
            const TextRange cluster = composedCharacterRange(*storage, position2);
            if (cluster.length <= 0 || !allScalars(storage->substring(cluster), isBlank))
                break;
            position2 = cluster.end();
        }
        return {position2, 0};
    }
    case Destination::page:
        return {offset, 0};
    case Destination::document:
        return forward ? TextRange(offset, length - offset) : TextRange(0, offset);
    }
    return {offset, 0};
}

// The piece for an up or down move. Character and page moves aim at a point and ask the layout
// which offset lies there; word, line and visual line all step by whole text lines, and the first
// and last rows run on to the ends of the text.
TextRange TextSelectionManager::verticalPiece(TextOffset offset, Destination destination, bool up, std::optional<double> suggestedXPos)
{
    TextStorage *storage = m_textStorage.get();
    TextLayoutManager *layout = m_layoutManager.get();
    if (!storage || !layout)
        return {offset, 0};
    const TextOffset length = storage->length();
    const LineStorage &lines = layout->lineStorage();
    // On the first row of the first line, up goes to the start; on the last
    // row of the last line, down goes to the end. A wrapped line's other
    // rows move a row, as anywhere else.
    auto onEdgeRow = [&](bool first) {
        const auto line = layout->textLineForOffset(offset);
        if (!line || !line->data)
            return true;
        const FragmentStorage &rows = line->data->lineFragments();
        if (rows.count() <= 1)
            return true;
        // A caret after the last unit of the line has no row of its own and counts as being on the
        // last one.
        const auto row = offset - line->range.location >= rows.length() ? rows.last() : rows.getLine(offset - line->range.location);
        return !row || (first ? row->index == 0 : row->index == rows.count() - 1);
    };
    if (lines.count() > 0) {
        if (up) {
            const auto first = lines.first();
            if (first && offset >= first->range.location && offset < first->range.end() && onEdgeRow(true))
                return {0, offset};
        } else {
            const auto last = lines.last();
            // The end is included here, unlike in the upward test, because the caret may stand
            // after the last character of the text.
            if (last && offset >= last->range.location && offset <= last->range.end() && onEdgeRow(false))
                return {offset, length - offset};
        }
    }

    auto pieceToPoint = [&](QPointF point) -> TextRange {
        const auto target = layout->textOffsetAtPoint(point);
        if (!target)
            return {offset, 0};
        return between(offset, *target);
    };

    switch (destination) {
    case Destination::character: {
        const auto rect = layout->rectForOffset(offset);
        if (!rect)
            return {offset, 0};
        // Aims half a row beyond the caret's rect, about the middle of the neighbouring row. With
        // a rect from 40 to 56 and an estimated height of 16, up looks at y 32 and down at y 64.
        // The larger of the two heights is used, so a low rect still reaches out of its row.
        const double step = std::max(rect->height(), layout->estimateLineHeight());
        const double y = up ? rect->top() - 0.5 * step : rect->bottom() + 0.5 * step;
        return pieceToPoint(QPointF(suggestedXPos ? *suggestedXPos : rect->left(), y));
    }
    case Destination::word:
    case Destination::line:
    case Destination::visualLine: {
        const auto line = layout->textLineForOffset(offset);
        if (!line)
            return {offset, 0};
        if (up) {
            // The first move goes to the start of this line; from there, offset - 1 lies in the
            // previous line and the move goes to that line's start.
            if (offset != line->range.location)
                return TextRange::fromBounds(line->range.location, offset);
            const auto previous = layout->textLineForOffset(std::max<TextOffset>(offset - 1, 0));
            if (!previous)
                return {offset, 0};
            return TextRange::fromBounds(std::min(previous->range.location, offset), offset);
        }
        // Down stops before the line break, and from there goes on to the end of the next line.
        // With "ab", a one-unit break and "cde", offset 0 moves to 2 and then to 6.
        const TextOffset end = line->range.end() - lineEndingLengthOf(*storage, line->range);
        if (offset != end)
            return between(offset, end);
        const auto next = layout->textLineForOffset(std::min(line->range.end(), length));
        if (!next)
            return {offset, 0};
        const TextOffset nextEnd = next->range.end() - lineEndingLengthOf(*storage, next->range);
        return between(offset, nextEnd);
    }
    case Destination::page: {
        const auto rect = layout->rectForOffset(offset);
        TextView *view = m_textView.data();
        if (!rect || !view)
            return {offset, 0};
        const double height = view->textBand().height();
        // Kept within the view's frame, so a page move near the top or bottom covers a shorter
        // distance.
        const double target = std::clamp(up ? rect->top() - height : rect->top() + height, 0.0, view->frameHeight());
        // The lines at the target must be typeset before a point can be
        // resolved there.
        layout->layoutLines(QRectF(0, std::min(rect->top(), target), layout->maxLineWidth(), height + std::abs(target - rect->top())));
        return pieceToPoint(QPointF(suggestedXPos ? *suggestedXPos : 0, target));
    }
    case Destination::document:
        return up ? TextRange(0, offset) : TextRange(offset, length - offset);
    }
    return {offset, 0};
}

// Takes in the full range of each attachment the piece overlaps, so that a move does not end
// partway through one: a piece from 4 to 6 over an attachment from 5 to 9 becomes 4 to 9.
TextRange TextSelectionManager::widenOverAttachments(TextRange piece)
{
    TextLayoutManager *layout = m_layoutManager.get();
    if (!layout)
        return piece;
    for (const AnyTextAttachment &attachment : layout->attachments().getAttachmentsOverlapping(piece))
        piece = piece.united(attachment.range);
    return piece;
}

TextRange TextSelectionManager::rangeOfSelection(TextOffset offset, Direction direction, Destination destination, bool decomposeCharacters,
                                                 std::optional<double> suggestedXPos)
{
    TextRange piece;
    if (direction == Direction::forward || direction == Direction::backward) {
        // Nothing lies before offset 0, but a visual line move is let through because from a row's
        // start it may go forward over the indentation.
        if (direction == Direction::backward && offset <= 0 && destination != Destination::visualLine)
            return {offset, 0};
        piece = horizontalPiece(offset, direction, destination, decomposeCharacters);
    } else {
        piece = verticalPiece(offset, destination, direction == Direction::up, suggestedXPos);
    }
    return widenOverAttachments(piece);
}

// Moves each selection's caret, or with `modifySelection` its free end while the pivot stays put.
// The selection list is walked by reference, so it is replaced only after that loop, in the merge.
void TextSelectionManager::moveSelections(Direction direction, Destination destination, bool modifySelection, bool animated)
{
    const bool downLike = isDownLike(direction);
    std::unordered_map<const TextSelection *, TextOffset> oldCaretLocations;
    // Taken before any range changes, since startSelectionGlide needs to know where each caret
    // came from.
    if (modifySelection) {
        for (const TextSelectionPtr &selection : m_textSelections)
            oldCaretLocations[selection.get()] = selection->caretLocation();
    }

    for (const TextSelectionPtr &selectionPointer : m_textSelections) {
        TextSelection &selection = *selectionPointer;
        const TextOffset start = selection.range.location;
        const TextOffset end = selection.range.end();
        TextOffset from;
        if (modifySelection) {
            // A pivot counts only while it sits on one of the range's ends. Otherwise a new one is
            // set at the end opposite to the direction of travel, so the move extends the
            // selection.
            if (selection.pivot && (*selection.pivot == start || *selection.pivot == end)) {
                from = selection.caretLocation();
            } else {
                selection.pivot = downLike ? start : end;
                from = downLike ? end : start;
            }
        } else {
            selection.pivot.reset();
            // Left or right on a non-empty selection only collapses it to that side: 3 to 7
            // becomes a caret at 7 going forward, or at 3 going backward, without a further step.
            if (!selection.isCursor() && destination == Destination::character &&
                (direction == Direction::forward || direction == Direction::backward)) {
                selection.range = TextRange(direction == Direction::forward ? end : start, 0);
                continue;
            }
            from = downLike ? end : start;
        }

        const TextRange piece = rangeOfSelection(from, direction, destination, false, selection.suggestedXPos);
        const TextOffset t = piece.location;
        const TextOffset n = piece.length;

        // Horizontal moves record the x they land on, while up and down by character or page keep
        // the one they have, so a run of moves across a short line can return to its column.
        switch (direction) {
        case Direction::forward:
            selection.suggestedXPos = xAt(t + n);
            break;
        case Direction::backward:
            selection.suggestedXPos = xAt(t);
            break;
        case Direction::down:
            if (destination == Destination::line || destination == Destination::document || !selection.suggestedXPos)
                selection.suggestedXPos = xAt(t + n);
            break;
        case Direction::up:
            if (destination == Destination::line)
                selection.suggestedXPos.reset();
            else if (destination == Destination::document || !selection.suggestedXPos)
                selection.suggestedXPos = xAt(t);
            break;
        }

        if (!modifySelection) {
            const TextOffset caret = downLike ? t + n : t;
            selection.range = TextRange(caret, 0);
            // The pivot goes with the caret, so a later extending move finds it valid and grows
            // from here.
            selection.pivot = caret;
            continue;
        }
        const TextOffset pivot = *selection.pivot;
        // The move reached or crossed the pivot, so the selection now lies on its other side. With
        // 5 to 8 selected, pivot 5 and a backward piece from 2 to 8, the result is 2 to 5.
        const bool pivotInPiece = pivot >= t && pivot < t + n;
        if (!downLike) {
            if (pivotInPiece)
                selection.range = TextRange(t, pivot - t);
            else if (pivot >= end)
                selection.range = selection.range.united(piece);
            else
                selection.range = TextRange(start, std::max<TextOffset>(selection.range.length - n, 0));
        } else {
            if (pivotInPiece)
                selection.range = TextRange(pivot, t + n - pivot);
            else if (start < pivot)
                selection.range = TextRange(start + n, std::max<TextOffset>(selection.range.length - n, 0));
            else
                selection.range = selection.range.united(piece);
        }
    }

    // Selections that meet merge.
    if (m_textSelections.size() >= 2) {
        std::vector<TextSelectionPtr> ordered = m_textSelections;
        // In order of location, each selection needs comparing only with the last one kept, whose
        // range grows as it absorbs others.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const TextSelectionPtr &a, const TextSelectionPtr &b) { return a->range.location < b->range.location; });
        std::vector<TextSelectionPtr> merged;
        bool anyMerge = false;
        const TextSelectionPtr primary = m_primarySelection.lock();
        for (const TextSelectionPtr &selection : ordered) {
            if (merged.empty()) {
                merged.push_back(selection);
                continue;
            }
            TextSelection &kept = *merged.back();
            // Two non-empty selections that merely touch, such as 2 to 5 and 5 to 8, stay apart,
            // but a caret at 5 is absorbed by either, and two carets at one offset become one.
            const bool separate = selection->range.location > kept.range.end() ||
                                  (selection->range.location == kept.range.end() && !selection->isCursor() && !kept.isCursor());
            if (separate) {
                merged.push_back(selection);
                continue;
            }
            kept.range = kept.range.united(selection->range);
            // The primary is held weakly and would expire with the dropped selection, so it passes
            // to the one that absorbed it.
            if (primary && primary == selection)
                m_primarySelection = merged.back();
            removeCaretView(*selection);
            anyMerge = true;
        }
        // Without a merge the list keeps its own order; the sorted copy is dropped.
        if (anyMerge)
            m_textSelections = std::move(merged);
    }

    if (modifySelection) {
        for (const TextSelectionPtr &selection : m_textSelections) {
            const auto old = oldCaretLocations.find(selection.get());
            startSelectionGlide(*selection, old == oldCaretLocations.end() ? std::nullopt : std::optional(old->second));
        }
        cancelCaretFloat();
        endRapidHorizontalMoves();
    } else if ((direction == Direction::up || direction == Direction::down) &&
               (destination == Destination::character || destination == Destination::page)) {
        // Only plain up and down moves by character or page count towards the caret float; the
        // other branches cancel it.
        ++consecutiveVerticalMoves;
        caretFloating = consecutiveVerticalMoves >= GlideTuning::caretFloatAfterMoves;
        endRapidHorizontalMoves();
    } else if ((direction == Direction::forward || direction == Direction::backward) && destination == Destination::character) {
        cancelCaretFloat();
        noteHorizontalMove();
    } else {
        cancelCaretFloat();
        endRapidHorizontalMoves();
    }

    // Runs once ranges, merges and float state are settled, because selectionChanged is posted
    // synchronously and its listeners read them at once.
    updateSelectionViews(false, false, animated);
    delegateSetNeedsDisplay();
    postSelectionChanged();
}

} // namespace wordloom
