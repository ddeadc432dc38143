// Typing aids: Return with auto-indent, Tab as spaces, bracket and quote
// pairing, stepping over closers, deleting empty pairs, wrapping selections,
// and the removal of indentation that auto-indent left on blank lines.

#include "editor/view/EditorTextView.h"

#include "foundation/Graphemes.h"
#include "foundation/PasteReindent.h"
#include "foundation/WhiteSpace.h"

#include "editor/view/TypingLatency.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamb {

namespace {

using wordloom::TextOffset;
using wordloom::TextRange;
using wordloom::TextStorage;

// Holds the fragment host's move marks for a scope: rows an edit moves
// and a glide draws back where they were mark nothing.
class HeldMoveMarks {
public:
    // A null host is allowed and makes the whole object a no-op, which is how insertNewline skips
    // the hold when there are several carets or a selection.
    explicit HeldMoveMarks(wordloom::FragmentViewHost *host) : m_host(host)
    {
        if (m_host)
            m_host->holdMoveMarks();
    }
    ~HeldMoveMarks() { release(); }
    HeldMoveMarks(const HeldMoveMarks &) = delete;
    HeldMoveMarks &operator=(const HeldMoveMarks &) = delete;
    // Can be called more than once: the exchange leaves a null host behind, so an early release
    // and the destructor's later one together give back a single hold.
    void release()
    {
        if (auto *host = std::exchange(m_host, nullptr))
            host->releaseMoveMarks();
    }

private:
    wordloom::FragmentViewHost *m_host;
};

bool isIndentBlank(char16_t c)
{
    return isWhiteSpace(c, WhiteSpace::SpacesAndTabs);
}

bool isBreak(char16_t c)
{
    // Both halves of a "\r\n" count as breaks here, so an offset between the two is taken as the
    // start of an empty line of its own.
    return c == u'\n' || c == u'\r';
}

// The start of the line holding `offset` (its terminator belongs to it).
TextOffset lineStartOf(const TextStorage &storage, TextOffset offset)
{
    // Offsets outside the text are clamped rather than rejected. The walk goes back until the unit
    // before start is a break: in "ab\ncd", offset 4 steps back to 3 and stops there, because unit
    // 2 is the break.
    TextOffset start = std::clamp<TextOffset>(offset, 0, storage.length());
    while (start > 0 && !isBreak(storage.characterAt(start - 1)))
        --start;
    return start;
}

// Where the line holding `offset` ends: its line break or the end of text.
TextOffset lineContentEnd(const TextStorage &storage, TextOffset offset)
{
    // Stops in front of the first break at or after the offset, so the result leaves out the
    // terminator. In a "\r\n" line it is the position of the "\r".
    TextOffset end = std::clamp<TextOffset>(offset, 0, storage.length());
    while (end < storage.length() && !isBreak(storage.characterAt(end)))
        ++end;
    return end;
}

// A word character for pairing: `_`, or a letter or digit (surrogate
// units never count).
bool isWordUnit(char16_t c)
{
    if (c == u'_')
        return true;
    // Half of a surrogate pair is not a character that can be classified by itself, so a letter
    // outside the basic plane does not block pairing.
    if (QChar::isSurrogate(c))
        return false;
    return QChar::isLetterOrNumber(c);
}

const std::map<char16_t, char16_t> &indentBrackets()
{
    // Built once on first use and shared. Return adds an indent level after these three openers
    // only; quotes pair while typing but have no part here.
    static const std::map<char16_t, char16_t> brackets = {{u'{', u'}'}, {u'[', u']'}, {u'(', u')'}};
    return brackets;
}

// The comment continuation of a Return, read from a window of the text
// around the caret: the continuation looks at most 65,536 units before the
// caret's line and after the selection's line, so a large document is not
// copied whole for every Return.
std::optional<BlockCommentContinuation> commentContinuationAt(const TextStorage &storage, TextOffset location, TextOffset length)
{
    // Only a line whose text before the caret opens with "/*" or "*" can
    // continue a comment: any other line is told without reading the window.
    const TextOffset lineStart = lineStartOf(storage, location);
    // Finds the first unit that is not a blank between the line's start and the caret. Reaching
    // the caret means there is nothing but indentation before it, so no comment can be continued.
    TextOffset first = lineStart;
    while (first < location && isIndentBlank(storage.characterAt(first)))
        ++first;
    if (first >= location || (storage.characterAt(first) != u'/' && storage.characterAt(first) != u'*'))
        return std::nullopt;
    constexpr TextOffset reach = 65536 + 2;
    // The window is cut around the lines, and the caret is then passed relative to its start. With
    // a line starting at 100,000 and the caret at 100,010, the window begins at 34,462 and the
    // caret is at 65,548 within it.
    const TextOffset start = std::max<TextOffset>(0, lineStart - reach);
    const TextOffset end = std::min(storage.length(), lineContentEnd(storage, location + length) + reach);
    const std::u16string window = storage.substring(TextRange::fromBounds(start, end));
    return blockCommentContinuation(std::ptrdiff_t(location - start), std::ptrdiff_t(length), window);
}

} // namespace

std::u16string EditorTextView::lineBreak() const
{
    // A configured line ending wins over the one the layout manager detected in the document.
    const wordloom::LineEnding ending = configuredLineEnding.value_or(layoutManager()->detectedLineEnding());
    return std::u16string(wordloom::rawValue(ending));
}

// --- Return ---

void EditorTextView::insertNewline()
{
    wordloom::TextSelectionManager *selections = selectionManager();
    // During input method composition, without a selection or in a read-only view, the base class
    // decides what Return does, and none of the indentation or glide work below runs.
    if (!isEditable() || hasMarkedText() || !selections || selections->textSelections().empty()) {
        wordloom::TextView::insertNewline();
        return;
    }
    TextStorage &storage = *textStorage();
    const std::u16string newline = lineBreak();
    const std::u16string unit = indentUnit.unit();
    // The loop below depends on ascending order, since each range is corrected by the length
    // change of the ranges before it.
    const std::vector<TextRange> ranges = sortedSelectionRanges();
    // Copied before the first edit, because autoIndentTextChanged empties pendingAutoIndent on a
    // text change outside a trim. The offsets therefore belong to the text as it was before this
    // Return.
    std::set<TextOffset> pendingStarts;
    for (const PendingAutoIndent &entry : pendingAutoIndent)
        pendingStarts.insert(entry.lineStart);
    // The glide and the narrow redraw are for one plain caret. Several carets or a selection take
    // the simple route: set the carets, then redraw the whole view.
    const bool singleCaret = ranges.size() == 1 && ranges.front().length == 0;
    const TextOffset lineCountBefore = layoutManager()->lineCount();
    // What is drawn at resting places from the caret's line down (line
    // backgrounds, emphases, the caret line's band): it moves down with
    // its text, not with the glide, so it is drawn again where it was.
    std::vector<QRectF> restingBefore;
    if (singleCaret) {
        const QRectF visible = visibleRect();
        // A caret line below the visible area needs no old rows. One above it is clamped to the
        // visible top, so only what is on screen gets collected.
        if (const auto caretRect = layoutManager()->rectForOffset(ranges.front().location); caretRect && caretRect->top() < visible.bottom()) {
            const double top = std::max(visible.top(), caretRect->top());
            restingBefore = restingDecorationRows(QRectF(0, top, std::max(visible.right(), documentSize().width()), visible.bottom() - top));
        }
    }
    // The rows below the split move down a line and the glide draws them
    // back where they were: held, those moves mark nothing.
    HeldMoveMarks held(singleCaret ? layoutManager()->fragmentView() : nullptr);
    // A Return while the rows below still glide from the last one: the
    // glide reaches only a few lines, so they end up lower than they are
    // drawn. Their pixels are moved there now, before this key draws
    // anything.
    if (singleCaret) {
        wordloom::TextLayoutManager *layout = layoutManager();
        const double h = layout->estimateLineHeight();
        const auto line = layout->textLineForOffset(ranges.front().location);
        // Only when the caret's line is itself at or below the glide's threshold, with half a unit
        // of tolerance for rounding, are the rows to be moved part of the running glide.
        if (const auto glide = layout->verticalGlide(); glide && line && h > 0 && line->yPos >= glide->thresholdY - 0.5) {
            const double drawn = glide->drawnOffset();
            // The rows come to rest h lower but will be drawn at the offset that holds after
            // arming, so the change on screen is the sum of both less the present offset. With h
            // 20, an offset of -30 now and -40 after arming, the move is 20 - 40 + 30 = 10.
            const double move = h + layout->drawnOffsetAfterArming(-h) - drawn;
            // Existing pixels can only be moved by a whole distance without resampling, so a
            // fractional result is left alone.
            if (move != 0 && move == std::round(move))
                moveGlidingPixels(glide->thresholdY, line->yPos + line->height + drawn, move);
        }
    }

    wordloom::WLUndoManager *undo = undoManager();
    // One group around all carets lets a single undo take back the whole Return.
    if (undo)
        undo->beginUndoGrouping();
    std::vector<TextRange> carets;
    TextOffset firstSplit = 0;
    // The running length change of the edits made so far. Two carets at 5 and 10 that each insert
    // 3 units give a shift of 3 for the second, which is then handled at 13.
    TextOffset shift = 0;
    for (const TextRange range : ranges) {
        // Earlier carets' edits moved this one by `shift`; every read below
        // is of the text as it is now.
        const TextOffset location = range.location + shift;
        const TextOffset length = range.length;
        const TextOffset lineStart = lineStartOf(storage, location);
        // Only blanks to the left of the caret count as indentation. With the caret at column 2 of
        // a line indented by 4, the new line gets 2 blanks, and the other 2 follow the caret down.
        TextOffset indentEnd = lineStart;
        while (indentEnd < location && isIndentBlank(storage.characterAt(indentEnd)))
            ++indentEnd;
        const std::u16string indent = storage.substring(TextRange::fromBounds(lineStart, indentEnd));
        const TextOffset column = location - lineStart;

        // The last unit before the caret on this line that is not a blank, so "{" still counts as
        // the opener when spaces stand between it and the caret.
        std::optional<char16_t> before;
        for (TextOffset i = location; i > lineStart; --i) {
            const char16_t c = storage.characterAt(i - 1);
            if (!isIndentBlank(c) && !isBreak(c)) {
                before = c;
                break;
            }
        }

        std::u16string insertion;
        TextOffset caretOffset = 0;
        // How many units after the insertion point are overwritten. It starts as the selection's
        // length and grows when trailing blanks or a blank line's old indentation go too.
        TextOffset replaced = length;
        // Comments are tried before brackets, so a comment line ending in an opener continues the
        // comment and gets no extra indent level.
        if (const auto continuation = commentContinuationAt(storage, location, length)) {
            insertion = newline + continuation->text;
            // Taken before a closing line is appended, which leaves the caret at the end of the
            // continued line and not after the closer.
            caretOffset = TextOffset(insertion.size());
            if (continuation->closingLine) {
                insertion += newline + *continuation->closingLine;
                // Blanks after the selection are swallowed when a closing line is added; otherwise
                // they would stand right behind the inserted closer.
                TextOffset after = location + length;
                while (after < storage.length() && isIndentBlank(storage.characterAt(after)))
                    ++after;
                replaced = after - location;
            }
        } else if (before && indentBrackets().count(*before)) {
            insertion = newline + indent + unit;
            // Fixed before the optional second line is added, so the caret stays on the inner
            // line. Between "{" and "}" with "\n" and a four-space unit, the insertion becomes 6
            // units long and the caret offset stays 5.
            caretOffset = TextOffset(insertion.size());
            std::optional<char16_t> after;
            // Looks past blanks for a closer, but no further than the end of the line. Those
            // blanks are not replaced; they stay in front of the closer on its new line.
            for (TextOffset i = location + length; i < storage.length(); ++i) {
                const char16_t c = storage.characterAt(i);
                if (isBreak(c))
                    break;
                if (!isIndentBlank(c)) {
                    after = c;
                    break;
                }
            }
            // Only the closer that matches the opener gets a line of its own: "{" followed by ")"
            // gets the indented line and nothing more.
            if (after && *after == indentBrackets().at(*before))
                insertion += newline + indent;
        } else {
            insertion = newline + indent;
            caretOffset = TextOffset(insertion.size());
        }

        TextOffset start = location;
        // A second Return on a line that holds nothing but automatic indentation. The recorded
        // starts are offsets from before this Return, hence lineStart - shift; the size check
        // makes sure that only blanks stand before the caret.
        if (length == 0 && pendingStarts.count(lineStart - shift) && lineStart < location && TextOffset(indent.size()) == column) {
            const TextOffset contentEnd = lineContentEnd(storage, location);
            bool allBlank = true;
            for (TextOffset i = lineStart; i < contentEnd && allBlank; ++i)
                allBlank = isIndentBlank(storage.characterAt(i));
            if (allBlank) {
                // The replacement begins at the line's start, so the old indentation goes and the
                // line left behind is empty. With 4 blanks at offset 10 and the caret at 14, 4
                // units give way to a break plus 4 blanks: the caret lands at 15 and the text
                // grows by 1.
                start = lineStart;
                replaced += column;
            }
        }
        replaceCharacters(TextRange(start, replaced), insertion, true, false);
        // An empty list marks the first pass. The redraw below uses this offset to find the line
        // that was split.
        if (carets.empty())
            firstSplit = start;
        carets.push_back(TextRange(start + caretOffset, 0));
        // Can be negative, when a long selection is replaced by a short break. The sum still
        // holds, because it is added to the original location of each later range.
        shift += TextOffset(insertion.size()) - replaced;
    }
    if (undo)
        undo->endUndoGrouping();

    if (singleCaret) {
        wordloom::TextLayoutManager *layout = layoutManager();
        // The glide covers exactly one added line. A Return that also puts a closer on its own
        // line adds two, and one that replaces text may add none, so those show the rows at rest
        // at once.
        if (layout->lineCount() == lineCountBefore + 1) {
            // The negative offset starts the rows from the new caret line down one line height
            // above their resting place.
            if (const auto rect = layout->rectForOffset(carets.front().location))
                layout->armVerticalGlide(rect->top(), -layout->estimateLineHeight());
        }
        selections->setSelectedRanges(carets);
        // Has to come after setSelectedRanges, since it looks for blank lines at the carets it
        // finds in the selection, and after the edits, which make earlier offsets useless.
        recordPendingAutoIndent();
        if (layout->verticalGlide()) {
            selections->slaveCaretToVerticalGlide();
            // The glide was armed here, after the edit started the frames
            // it knew of: without frames of its own, the rows below stay
            // drawn where they were until some other key starts them.
            glideDriver().startIfNeeded();
        }
    } else {
        selections->setSelectedRanges(carets);
        recordPendingAutoIndent();
    }
    scrollSelectionToVisible();
    // The hold lasts through the edits, the selection change and the scroll. The destructor then
    // finds no host and does nothing.
    held.release();
    // One Return redraws its own rows: the line it split and the new line
    // (marked by the layout), the caret, and what stands at resting places
    // below the split where it was and where it is now. The rows below
    // stay where they are drawn until the glide moves their pixels down,
    // and a Return at the bottom edge scrolls what is drawn.
    const std::optional<QRectF> split = singleCaret ? layoutManager()->rectForOffset(firstSplit) : std::nullopt;
    // Without a rectangle for the split there is no telling which rows to redraw, so that case
    // joins several carets and selections in redrawing everything.
    if (split) {
        const QRectF visible = visibleRect();
        const double top = std::max(visible.top(), split->top());
        // Brought up to date before the resting rows are collected below, so they are read from
        // the layout after the edit.
        if (wordloom::EmphasisManager *emphases = emphasisManager())
            emphases->updateLayerBackgrounds();
        // The rows where decorations stood before the edit; the second loop marks where they stand
        // now. Both are needed, or the old band would stay on screen.
        for (const QRectF &row : restingBefore)
            setNeedsDisplayInRect(row);
        if (top < visible.bottom())
            for (const QRectF &row : restingDecorationRows(QRectF(0, top, std::max(visible.right(), documentSize().width()), visible.bottom() - top)))
                setNeedsDisplayInRect(row);
    } else {
        setNeedsDisplay();
    }
}

// --- Tab ---

void EditorTextView::insertTab()
{
    if (isEditable() && !hasMarkedText() && !indentUnit.usesTabs) {
        // Inserts a full width whatever the column, so with width 4 a Tab at column 2 ends at
        // column 6 and not at the next stop. A negative width counts as zero.
        insertText(std::u16string(std::size_t(std::max(indentUnit.width, 0)), u' '), TextRange::none());
        return;
    }
    wordloom::TextView::insertTab();
}

// --- Typed text ---

void EditorTextView::insertText(const std::u16string &string, TextRange replacementRange)
{
    // Counted before any typing aid runs, so keys that pair, wrap or step over a closer are
    // measured too, with their typed length only.
    if (TypingLatency &latency = TypingLatency::shared(); latency.isEnabled())
        latency.markInsertion(graphemeCount(QString::fromStdU16String(string).toStdString()));
    // Pasted text and text aimed at an explicit range skip the aids, so a pasted "(" does not gain
    // a closer.
    if (!isPasting && replacementRange.isNotFound() && handleTypedText(string))
        return;
    wordloom::TextView::insertText(string, replacementRange);
}

bool EditorTextView::handleTypedText(const std::u16string &text)
{
    // Wrapping goes first because it needs a selection, while autoClosePair gives up as soon as
    // one range is not empty. True means the text is dealt with and the caller must not insert it
    // again.
    if (wrapSelections(text)) {
        pendingCaseHints.reset();
        return true;
    }
    // Taken out of the member before use, so hints from a deletion serve just the next typed text,
    // even if a pair is inserted instead.
    const std::optional<std::vector<CaseHint>> hints = std::exchange(pendingCaseHints, std::nullopt);
    if (autoClosePair(text))
        return true;
    return typeCasePreserving(text, hints);
}

bool EditorTextView::autoClosePair(const std::u16string &text)
{
    if (!autoCloseBracketsEnabled() || !isEditable() || hasMarkedText())
        return false;
    // Pairing works for one typed unit at bare carets. A false result leaves the text unchanged,
    // so the next handler can still take the key.
    const auto &selections = selectionManager()->textSelections();
    if (selections.empty() || text.size() != 1)
        return false;
    for (const wordloom::TextSelectionPtr &selection : selections) {
        if (selection->range.length != 0)
            return false;
    }
    const TextStorage &storage = *textStorage();
    const TextOffset length = storage.length();
    const char16_t typed = text.front();
    std::vector<TextOffset> carets;
    for (const TextRange range : sortedSelectionRanges())
        carets.push_back(range.location);
    // The checks below read characters at these offsets, so a caret beyond the end of the text
    // stops the whole attempt.
    if (std::any_of(carets.begin(), carets.end(), [&](TextOffset caret) { return caret > length; }))
        return false;

    // Step over a closer that every caret stands in front of.
    if (closerChars().count(typed)
        && std::all_of(carets.begin(), carets.end(), [&](TextOffset caret) { return caret < length && storage.characterAt(caret) == typed; })) {
        std::vector<TextRange> moved;
        for (const TextOffset caret : carets)
            moved.push_back(TextRange(caret + 1, 0));
        selectionManager()->setSelectedRanges(moved);
        clearSuggestedXPositions();
        return true;
    }

    const auto pair = wrapPairs().find(typed);
    if (pair == wrapPairs().end())
        return false;
    const bool isQuote = quoteChars().count(typed) > 0;
    // One unsuitable caret refuses the pair for all of them, which keeps the carets' texts alike.
    // A word character to the right means the opener is being put in front of existing text.
    for (const TextOffset caret : carets) {
        if (caret < length && isWordUnit(storage.characterAt(caret)))
            return false;
        if (isQuote && caret > 0) {
            const char16_t left = storage.characterAt(caret - 1);
            // A quote after a word character is taken as an apostrophe, as in "don't", and one
            // after the same quote does not open another pair.
            if (isWordUnit(left) || left == typed)
                return false;
        }
    }

    wordloom::WLUndoManager *undo = undoManager();
    // Breaking before and after the edit keeps the pair from merging with the typing around it
    // into one undo step.
    if (undo)
        undo->breakCoalescing();
    std::vector<Edit> edits;
    const std::u16string inserted{typed, pair->second};
    for (const TextOffset caret : carets)
        edits.push_back({TextRange(caret, 0), inserted});
    applyReplacements(edits);
    if (undo)
        undo->breakCoalescing();
    std::vector<TextRange> placed;
    // Each earlier caret added two units, and the extra one puts the caret between opener and
    // closer. Carets at 3 and 8 end at 4 and 8 + 2 + 1 = 11.
    for (std::size_t k = 0; k < carets.size(); ++k)
        placed.push_back(TextRange(carets[k] + 2 * TextOffset(k) + 1, 0));
    selectionManager()->setSelectedRanges(placed);
    clearSuggestedXPositions();
    return true;
}

bool EditorTextView::wrapSelections(const std::u16string &text)
{
    // Does not ask autoCloseBracketsEnabled, so wrapping a selection works with automatic closing
    // turned off.
    if (!isEditable() || hasMarkedText() || text.size() != 1)
        return false;
    const auto pair = wrapPairs().find(text.front());
    if (pair == wrapPairs().end())
        return false;
    const std::vector<TextRange> ranges = sortedSelectionRanges();
    // One selection that is not empty is enough. Bare carets among the ranges simply receive the
    // typed character, without a closer.
    if (std::none_of(ranges.begin(), ranges.end(), [](TextRange range) { return range.length > 0; }))
        return false;
    const TextStorage &storage = *textStorage();
    if (std::any_of(ranges.begin(), ranges.end(), [&](TextRange range) { return range.end() > storage.length(); }))
        return false;

    wordloom::WLUndoManager *undo = undoManager();
    if (undo)
        undo->breakCoalescing();
    // All strings are built from the unchanged text before the first replacement, so the offsets
    // in ranges still fit it.
    std::vector<Edit> edits;
    for (const TextRange range : ranges) {
        if (range.length > 0)
            edits.push_back({range, text + storage.substring(range) + std::u16string(1, pair->second)});
        else
            edits.push_back({range, text});
    }
    applyReplacements(edits);
    if (undo)
        undo->breakCoalescing();
    std::vector<TextRange> selected;
    TextOffset shift = 0;
    for (const TextRange range : ranges) {
        // Selects the inner text again, so another opener can wrap it once more. A range at 2 of
        // length 3 moves to 3 and adds 2 to the shift; a caret at 8 then goes to 8 + 2 + 1 = 11,
        // as a caret adds only its one typed unit.
        selected.push_back(TextRange(range.location + shift + 1, range.length));
        shift += range.length > 0 ? 2 : 1;
    }
    selectionManager()->setSelectedRanges(selected);
    clearSuggestedXPositions();
    return true;
}

// --- Backspace ---

void EditorTextView::deleteBackward()
{
    if (deleteEmptyPairs())
        return;
    // Captured before the base class deletes, while the text is still there to read, and stored as
    // hints for the next typed text only afterwards.
    const auto shapes = captureCaseShapes(true);
    wordloom::TextView::deleteBackward();
    storeCaseHints(shapes);
    if (onDeleteFollow)
        onDeleteFollow();
}

bool EditorTextView::deleteEmptyPairs()
{
    if (!autoCloseBracketsEnabled() || !isEditable() || hasMarkedText() || !selectionManager())
        return false;
    const std::vector<TextRange> ranges = sortedSelectionRanges();
    if (ranges.empty())
        return false;
    const TextStorage &storage = *textStorage();
    const TextOffset length = storage.length();
    // All carets must stand between an opener and its closer, or nothing is deleted here and the
    // ordinary backspace runs for all of them. A caret at either end of the text lacks a neighbour
    // and fails as well.
    for (const TextRange range : ranges) {
        const TextOffset offset = range.location;
        if (range.length != 0 || offset < 1 || offset >= length)
            return false;
        const auto pair = wrapPairs().find(storage.characterAt(offset - 1));
        if (pair == wrapPairs().end() || storage.characterAt(offset) != pair->second)
            return false;
    }
    wordloom::WLUndoManager *undo = undoManager();
    if (undo)
        undo->breakCoalescing();
    std::vector<Edit> edits;
    for (const TextRange range : ranges)
        edits.push_back({TextRange(range.location - 1, 2), u""});
    applyReplacements(edits);
    if (undo)
        undo->breakCoalescing();
    std::vector<TextRange> carets;
    // Each caret moves back over its own opener and over the two units removed at each earlier
    // caret: 4 and 11 become 3 and 11 - 1 - 2 = 8, undoing the arithmetic of autoClosePair.
    for (std::size_t k = 0; k < ranges.size(); ++k)
        carets.push_back(TextRange(ranges[k].location - 1 - 2 * TextOffset(k), 0));
    selectionManager()->setSelectedRanges(carets);
    clearSuggestedXPositions();
    // The ordinary backspace path, which would store fresh hints, is skipped, so old ones are
    // dropped here; the follow-up callback is run here for the same reason.
    pendingCaseHints.reset();
    if (onDeleteFollow)
        onDeleteFollow();
    return true;
}

// --- Replacements ---

void EditorTextView::applyReplacements(std::vector<Edit> replacements)
{
    // Callers give ranges in offsets of the unchanged text, and these must not overlap. Working
    // from the last to the first keeps the remaining offsets valid without any shifting.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Edit &a, const Edit &b) { return a.range.location > b.range.location; });
    wordloom::WLUndoManager *undo = undoManager();
    // A single edit needs no group, and without an undo manager the edits are simply applied.
    const bool grouped = replacements.size() > 1 && undo;
    if (grouped)
        undo->beginUndoGrouping();
    for (const Edit &edit : replacements)
        replaceCharacters(edit.range, edit.string);
    if (grouped)
        undo->endUndoGrouping();
}

// --- Indentation left on blank lines ---

void EditorTextView::recordPendingAutoIndent()
{
    pendingAutoIndent.clear();
    if (!selectionManager())
        return;
    const TextStorage &storage = *textStorage();
    for (const TextRange range : selectionManager()->selectedRanges()) {
        if (range.length != 0)
            continue;
        const TextOffset lineStart = lineStartOf(storage, range.location);
        // A caret at the line's start has no indentation before it, so there would be nothing to
        // remove later.
        if (range.location == lineStart)
            continue;
        bool blanksBefore = true;
        for (TextOffset i = lineStart; i < range.location && blanksBefore; ++i)
            blanksBefore = isIndentBlank(storage.characterAt(i));
        if (!blanksBefore)
            continue;
        const TextOffset contentEnd = lineContentEnd(storage, range.location);
        bool blanksAfter = true;
        for (TextOffset i = range.location; i < contentEnd && blanksAfter; ++i)
            blanksAfter = isIndentBlank(storage.characterAt(i));
        if (!blanksAfter)
            continue;
        // Holds the blanks up to the caret and not those behind it. A caret at 14 on a line
        // starting at 10 gives start 10 and 4 blanks.
        pendingAutoIndent.push_back({lineStart, storage.substring(TextRange::fromBounds(lineStart, range.location))});
    }
}

void EditorTextView::trimPendingAutoIndent(bool keepCaretLines)
{
    if (pendingAutoIndent.empty())
        return;
    // Taken out of the member before any edit, so a nested call finds an empty list.
    std::vector<PendingAutoIndent> entries = std::exchange(pendingAutoIndent, {});
    wordloom::WLUndoManager *undo = undoManager();
    if (!isEditable() || hasMarkedText() || !selectionManager() || !undo)
        return;
    // Last line first, so a removal does not move the lines still to be handled.
    std::sort(entries.begin(), entries.end(), [](const PendingAutoIndent &a, const PendingAutoIndent &b) { return a.lineStart > b.lineStart; });
    for (const PendingAutoIndent &entry : entries) {
        const TextStorage &storage = *textStorage();
        const TextOffset start = entry.lineStart;
        const TextOffset count = TextOffset(entry.indent.size());
        // The entry is only a record of earlier text, so it is checked against the present one:
        // within bounds, still at a line start, the same blanks, and nothing but a break or the
        // end of the text behind them. Any mismatch leaves the line as it is.
        if (start < 0 || start + count > storage.length())
            continue;
        if (lineStartOf(storage, start) != start)
            continue;
        if (storage.substring(TextRange(start, count)) != entry.indent)
            continue;
        if (!std::all_of(entry.indent.begin(), entry.indent.end(), isIndentBlank))
            continue;
        if (start + count < storage.length() && !isBreak(storage.characterAt(start + count)))
            continue;
        if (keepCaretLines) {
            bool touched = false;
            for (const TextRange range : selectionManager()->selectedRanges()) {
                // Both ends count as touching. For 4 blanks at offset 10, a caret at 10 or 14
                // keeps the line, while one at 15 is past it.
                if (range.end() >= start && start + count >= range.location) {
                    touched = true;
                    break;
                }
            }
            if (touched)
                continue;
        }
        // While this is set, autoIndentSelectionChanged and autoIndentTextChanged do nothing, so
        // the removal does not set off another trim or clear the list.
        trimmingAutoIndent = true;
        undo->absorbingNextMutation([&] { replaceCharacters(TextRange(start, count), u"", false, true); });
        trimmingAutoIndent = false;
    }
}

void EditorTextView::autoIndentSelectionChanged()
{
    // Trims the lines that the selection has left; a line the selection still touches keeps its
    // blanks.
    if (!trimmingAutoIndent)
        trimPendingAutoIndent(true);
}

void EditorTextView::autoIndentTextChanged()
{
    // The recorded starts are plain offsets, and a text change may move them, so they are
    // forgotten. insertNewline records its new ones after its edits.
    if (!trimmingAutoIndent)
        pendingAutoIndent.clear();
}

} // namespace tamb
