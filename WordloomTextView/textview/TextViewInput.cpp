/*
 * Turns focus changes, key presses and input-method events into edits of the text view, and
 * answers the input method's questions about the text. A key is first looked up as a command and
 * only then taken as text to insert. A composition keeps its provisional text in the document as
 * marked ranges: setMarkedText puts it there or replaces it, unmarkText removes it, and
 * keepMarkedTextAndEndComposition leaves it in and records it for undo. Committed text goes
 * through insertText, which removes any marked text before it inserts. While composed text is
 * being changed the undo manager is held in a provisional scope.
 */
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

namespace wordloom {

namespace {
// One control character is enough to refuse the whole string, and an empty string is refused too.
// Keys such as Return, Tab and Backspace, whose text is a control character, therefore act only
// through a command.
bool isPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7F; });
}

bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}
} // namespace

// --- Focus ---

bool TextView::becomeFirstResponder()
{
    m_isFirstResponder = true;
    m_selectionManager->cursorTimer().resetTimer();
    m_selectionManager->updateSelectionViews(false, false, false);
    setNeedsDisplay();
    return true;
}

bool TextView::resignFirstResponder()
{
    m_isFirstResponder = false;
    m_selectionManager->removeCursors();
    setNeedsDisplay();
    return true;
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A view whose text cannot be selected does not become first responder on focus, and one that
    // already is does not restart its caret timer.
    if (m_isSelectable && !m_isFirstResponder)
        becomeFirstResponder();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (m_isFirstResponder)
        resignFirstResponder();
}

// --- Cursor shape and modifiers ---

void TextView::updateCursorShape(QPointF point)
{
    if (!m_isSelectable) {
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    // Pointing left of the text shows an arrow. With a layout inset of 60, a selection inset of 5
    // and a clearance of 4, the arrow covers the first 51 units from the visible left edge; the
    // lower bound of 0 keeps the strip from having a negative width.
    const double inset = std::max(m_layoutManager->edgeInsets().left - m_selectionManager->edgeInsets().left - m_iBeamLeftClearance, 0.0);
    const QPointF document = documentPoint(point);
    if (document.x() < visibleRect().left() + inset)
        viewport()->setCursor(Qt::ArrowCursor);
    else
        viewport()->setCursor(m_isOptionPressed ? Qt::CrossCursor : Qt::IBeamCursor);
}

void TextView::updateModifierState(Qt::KeyboardModifiers modifiers)
{
    // The keypad flag only says where a key sits, so it is dropped before the comparison. The
    // match is exact: Alt with Shift does not count as Alt alone.
    const Qt::KeyboardModifiers masked = modifiers & ~Qt::KeypadModifier;
    const bool optionOnly = masked == Qt::AltModifier;
    const bool commandOnly = masked == Qt::ControlModifier;
    if (optionOnly == m_isOptionPressed && commandOnly == m_isCommandPressed)
        return;
    m_isOptionPressed = optionOnly;
    m_isCommandPressed = commandOnly;
    // This also brings back a pointer that typing had hidden, because updateCursorShape sets a
    // visible shape.
    updateCursorShape(viewport()->mapFromGlobal(QCursor::pos()));
}

// --- Keys ---

namespace {

// A key that only changes which modifiers are held.
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

} // namespace

void TextView::keyPressEvent(QKeyEvent *event)
{
    if (isModifierKey(event->key())) {
        updateModifierState(event->modifiers());
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const SurfaceHold hold(*this);
    keyDown(event);
}

void TextView::keyReleaseEvent(QKeyEvent *event)
{
    if (isModifierKey(event->key())) updateModifierState(event->modifiers());
    keyUp(event);
}

void TextView::keyDown(QKeyEvent *event)
{
    // A view that refuses edits runs no commands from here either; the base class handles its
    // keys.
    if (!m_isEditable) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The pointer hides while the user types. Set once: every setting is
    // sent on to the window system (and to whoever follows the cursor).
    if (viewport()->cursor().shape() != Qt::BlankCursor) viewport()->setCursor(Qt::BlankCursor);
    // Commands are looked up before text, so a key bound to a command never types its character.
    const std::string_view command = commandForKey(event->key(), event->modifiers());
    if (!command.empty()) {
        doCommandBySelector(command);
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // With Control, Meta or Alt held, a key that has no command is ignored rather than typed,
    // which leaves it to the parent widget.
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) && isPrintable(event->text())) {
        insertText(event->text().toStdU16String());
        event->accept();
        return;
    }
    event->ignore();
}

void TextView::keyUp(QKeyEvent *event)
{
    // A key held down produces repeated releases as well as presses, so only the real release
    // counts here.
    if (!event->isAutoRepeat())
        m_selectionManager->reconcileCaretFloat();
    QAbstractScrollArea::keyReleaseEvent(event);
}

// --- Insertion commands ---

std::vector<AnyTextAttachment> TextView::attachmentsSelectedExactly()
{
    std::vector<AnyTextAttachment> found;
    const LineStorage &lines = m_layoutManager->lineStorage();
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        std::optional<TextLinePosition> line;
        // No line begins at the very end of the text, so a selection there is looked up in the
        // last line. An empty document has no lines and is skipped.
        if (selection->range.location == lines.length()) {
            if (lines.count() == 0)
                continue;
            line = lines.getLineAtIndex(lines.count() - 1);
        } else {
            const auto visible = m_layoutManager->determineVisiblePosition(lines.getLine(selection->range.location));
            if (visible)
                line = visible->position;
        }
        if (!line)
            continue;
        // The offset is narrowed from document to line to fragment, and then the fragment's
        // contents are walked. With a line at 100, a fragment at 10 within it and a selection at
        // 112, the offset in the fragment is 2; if the contents have lengths 2 and 1, the second
        // is the match.
        const TextOffset inLine = selection->range.location - line->range.location;
        const auto fragment = line->data->lineFragments().getLine(inLine);
        if (!fragment)
            continue;
        const TextOffset inFragment = inLine - fragment->range.location;
        TextOffset position = 0;
        for (const FragmentContent &content : fragment->data->contents) {
            if (inFragment >= position && inFragment < position + content.length) {
                // The attachment has to cover the same range as the selection. A selection that is
                // longer or shorter, or a bare caret beside it, does not count.
                if (const AnyTextAttachment *attachment = content.attachment(); attachment && attachment->range == selection->range)
                    found.push_back(*attachment);
                break;
            }
            position += content.length;
        }
    }
    return found;
}

void TextView::insertNewline()
{
    std::vector<AnyTextAttachment> attachments = attachmentsSelectedExactly();
    if (!attachments.empty()) {
        // Actions run from the last attachment to the first, so that one which changes the text
        // does not shift the ranges still waiting.
        std::sort(attachments.begin(), attachments.end(),
                  [](const AnyTextAttachment &a, const AnyTextAttachment &b) { return a.range.location > b.range.location; });
        for (const AnyTextAttachment &attachment : attachments)
            applyAttachmentAction(attachment);
        return;
    }
    insertText(std::u16string(rawValue(m_layoutManager->detectedLineEnding())));
}

void TextView::insertNewlineIgnoringFieldEditor()
{
    // Unlike insertNewline, this inserts a line ending even when an attachment is selected.
    insertText(std::u16string(rawValue(m_layoutManager->detectedLineEnding())));
}

void TextView::insertTab()
{
    insertText(u"\t");
}

// --- Text input ---

void TextView::insertText(const std::u16string &string)
{
    insertText(string, TextRange::none());
}

void TextView::insertText(const std::u16string &input, TextRange replacementRange)
{
    if (!m_isEditable)
        return;
    // Marked text goes first, so the string takes the place of an unfinished composition instead
    // of landing beside it.
    unmarkText();
    std::u16string string = input;
    // Only a string that is exactly one carriage return is changed. Longer strings keep the line
    // endings they came with.
    if (string == u"\r" && m_layoutManager->detectedLineEnding() == LineEnding::carriageReturnLineFeed)
        string = u"\r\n";
    if (replacementRange.isNotFound()) {
        replaceCharacters(m_selectionManager->selectedRanges(), string);
    } else {
        replaceCharacters(std::vector<Edit>{{replacementRange, string}});
    }
    // The remembered horizontal positions belong to where the carets were before the edit.
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections())
        selection->suggestedXPos.reset();
}

void TextView::setMarkedText(const std::u16string &string, TextRange, TextRange replacementRange)
{
    if (!m_isEditable)
        return;
    MarkedTextManager &marked = m_layoutManager->markedTextManager();
    // Read once, before any edit, because the choices below depend on whether a composition was
    // already under way when the call began.
    const bool composing = marked.hasMarkedText();
    if (!composing) {
        // Text the composition replaces leaves the document as a recorded
        // edit of its own; the composition itself then only inserts, and
        // takes nothing out of the history's view of the text.
        if (!replacementRange.isNotFound() && replacementRange.length > 0) {
            replaceCharacters(std::vector<Edit>{{replacementRange, u""}});
            // The text is already gone, so the composition is inserted at the same place without
            // replacing more: a range at 5 of length 3 becomes an empty one at 5.
            replacementRange.length = 0;
        } else if (replacementRange.isNotFound()) {
            std::vector<TextRange> selected;
            for (const TextRange range : m_selectionManager->selectedRanges()) {
                if (range.length > 0)
                    selected.push_back(range);
            }
            if (!selected.empty())
                replaceCharacters(selected, u"");
        }
    }

    // The scope opens only after the deletions above, since those have to be recorded, and it
    // lasts to the end of the method.
    WLUndoManager::ProvisionalScope provisional(m_undoManager.get());
    const std::vector<TextRange> remembered = m_selectionManager->selectedRanges();
    if (composing) {
        std::vector<TextRange> ranges = marked.markedRanges;
        // A running composition sends its whole text again each time, so the new string replaces
        // the old one at every marked range.
        replaceCharacters(ranges, string);
    } else {
        if (replacementRange.isNotFound())
            replaceCharacters(m_selectionManager->selectedRanges(), string);
        else
            replaceCharacters(std::vector<Edit>{{replacementRange, string}});
        for (const TextSelectionPtr &selection : m_selectionManager->textSelections())
            selection->suggestedXPos.reset();
    }
    // The marked ranges are laid out from where the string went in: the explicit range if one
    // starts this composition, otherwise the selections as they were before the insertion.
    const std::vector<TextRange> base = !replacementRange.isNotFound() && !composing ? std::vector<TextRange>{replacementRange} : remembered;
    marked.updateMarkedRanges(TextOffset(string.size()), base);
    std::vector<TextRange> carets;
    for (const TextRange range : marked.markedRanges)
        carets.push_back(TextRange(range.end(), 0));
    m_selectionManager->setSelectedRanges(carets);
    // The marked text is typeset with its underline.
    for (const TextRange range : marked.markedRanges)
        m_layoutManager->invalidateLayoutForRange(range);
    m_layoutManager->layoutLines();
}

// Removes the composed text from the document rather than accepting it. To keep the text, use
// keepMarkedTextAndEndComposition.
void TextView::unmarkText()
{
    MarkedTextManager &marked = m_layoutManager->markedTextManager();
    if (!marked.hasMarkedText())
        return;
    {
        // The history holds no record of the composed text, so its removal must not be recorded
        // either.
        WLUndoManager::ProvisionalScope provisional(m_undoManager.get());
        std::vector<TextRange> ranges = marked.markedRanges;
        replaceCharacters(ranges, u"");
    }
    marked.markedRanges.clear();
    m_layoutManager->setNeedsLayout();
    setNeedsLayout();
    discardInputMethodComposition();
}

void TextView::discardInputMethodComposition()
{
    // While an input-method event is being handled the input method is not reset, as it is the one
    // driving the change. Without focus the current composition is not this view's.
    if (!m_inInputMethodEvent && hasFocus() && hasGuiApplication())
        QGuiApplication::inputMethod()->reset();
}

void TextView::keepMarkedTextAndEndComposition()
{
    MarkedTextManager &marked = m_layoutManager->markedTextManager();
    if (!marked.hasMarkedText())
        return;
    std::vector<TextRange> ranges = marked.markedRanges;
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    // The composition's text stays: record it as the insertions it amounts
    // to, so the history matches the text.
    if (WLUndoManager *undo = m_undoManager.get(); undo && !undo->isProvisional()) {
        // Recorded as this view's edits (see replaceCharacters).
        if (!undo->isDisabled())
            undo->setTextView(this);
        TextOffset total = 0;
        for (const TextRange range : ranges)
            total += range.length;
        const TextOffset before = m_textStorage->length() - total;
        std::vector<StorageMutation> mutations;
        TextOffset preceding = total;
        // The insertions are recorded from last to first, each with its position and the text
        // length at that moment. Take a text of 8 units with marked ranges at 2 and 6, both of
        // length 2: without them it has 4 units, so the first record inserts at 4 into length 4
        // and the next inserts at 2 into length 6. Replaying them in that order rebuilds the
        // present text.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
            preceding -= it->length;
            const TextOffset position = it->location - preceding;
            const TextOffset limit = before + (total - preceding - it->length);
            mutations.push_back({m_textStorage->substring(*it), TextRange(position, 0), limit});
        }
        undo->beginUndoGrouping();
        for (const StorageMutation &mutation : mutations) {
            if (!mutation.string.empty())
                undo->registerAppliedMutation(mutation, u"");
        }
        undo->endUndoGrouping();
    }
    marked.markedRanges.clear();
    m_layoutManager->setNeedsLayout();
    setNeedsLayout();
    discardInputMethodComposition();
}

TextRange TextView::selectedRange() const
{
    const auto &selections = m_selectionManager->textSelections();
    // With several selections, the input method is told of the first one in the list only.
    return selections.empty() ? TextRange::none() : selections.front()->range;
}

TextRange TextView::markedRange() const
{
    const auto &ranges = m_layoutManager->markedTextManager().markedRanges;
    return ranges.empty() ? TextRange::none() : ranges.front();
}

bool TextView::hasMarkedText() const
{
    return m_layoutManager->markedTextManager().hasMarkedText();
}

std::optional<std::u16string> TextView::attributedSubstring(TextRange proposed, TextRange *actualRange) const
{
    const TextOffset length = m_textStorage->length();
    // A location equal to the length is allowed and gives an empty string at the end; anything
    // beyond gives no answer.
    if (proposed.isNotFound() || proposed.location < 0 || proposed.location > length)
        return std::nullopt;
    const TextOffset end = std::min(proposed.end(), length);
    // Both ends are moved outward to whole composed characters. If a surrogate pair occupies 4 and
    // 5, asking for one unit at 5 returns both units and reports a range at 4 of length 2.
    const TextOffset start = proposed.location < length ? composedCharacterRange(*m_textStorage, proposed.location).location : length;
    const TextOffset widenedEnd = end > start ? composedCharacterRange(*m_textStorage, end - 1).end() : start;
    const TextRange widened = TextRange::fromBounds(start, std::max(start, widenedEnd));
    if (actualRange)
        *actualRange = widened;
    return m_textStorage->substring(widened);
}

QRectF TextView::firstRect(TextRange range, TextRange *actualRange)
{
    TextRange widened;
    attributedSubstring(range, &widened);
    if (actualRange && widened != range)
        *actualRange = widened;
    if (range.isNotFound())
        return QRectF();
    const QRectF rect = m_layoutManager->rectForOffset(range.location).value_or(QRectF());
    if (rect.isNull())
        return QRectF();
    // The result is the rectangle at the start of the range, not around all of it, carried from
    // document to viewport to screen coordinates.
    const QPointF topLeft = viewport()->mapToGlobal(viewportPoint(rect.topLeft()));
    return QRectF(topLeft, rect.size());
}

TextOffset TextView::characterIndex(QPointF globalPoint)
{
    const QPointF local = viewport()->mapFromGlobal(globalPoint);
    // Goes the opposite way to firstRect: from the screen to the viewport and then to the
    // document, where the layout can look up the offset.
    const auto offset = m_layoutManager->textOffsetAtPoint(documentPoint(local));
    return offset ? *offset : kNotFound;
}

// --- Input-method events ---

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_isEditable) {
        event->ignore();
        return;
    }
    const SurfaceHold hold(*this);
    // Marks the time during which discardInputMethodComposition must leave the input method alone,
    // so it has to be cleared again before the method ends.
    m_inInputMethodEvent = true;
    TextRange replacement = TextRange::none();
    if (event->replacementStart() != 0 || event->replacementLength() != 0) {
        // The input method counts from the start of the marked text, or from the selection when
        // nothing is marked. With a caret at 10, a start of -3 and a length of 3 mean the range at
        // 7 of length 3; a start that would fall before the document is raised to 0.
        const TextOffset base = hasMarkedText() ? markedRange().location : selectedRange().location;
        if (base != kNotFound)
            replacement = TextRange(std::max<TextOffset>(base + event->replacementStart(), 0), event->replacementLength());
    }
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    // One event can both commit text and begin a new composition, so the commit goes in first and
    // the preedit follows at the resulting caret. The replacement range is used up by the commit,
    // or the preedit would replace text a second time. An event with neither string cancels the
    // composition.
    if (!commit.isEmpty()) {
        insertText(commit.toStdU16String(), replacement);
        replacement = TextRange::none();
    } else if (preedit.isEmpty() && hasMarkedText()) {
        unmarkText();
    }
    if (!preedit.isEmpty())
        setMarkedText(preedit.toStdU16String(), TextRange(preedit.size(), 0), replacement);
    m_inInputMethodEvent = false;
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<TextView *>(this);
    const TextRange selected = selectedRange();
    const TextOffset caret = selected.isNotFound() ? 0 : selected.location;
    switch (query) {
    case Qt::ImEnabled:
        return m_isEditable;
    case Qt::ImCursorRectangle: {
        const QRectF rect = m_layoutManager->rectForOffset(selected.isNotFound() ? 0 : selected.end()).value_or(QRectF());
        const QPointF topLeft = viewport()->mapTo(self, viewportPoint(rect.topLeft()));
        // The width is kept at 1 or more so that the input method gets a caret rectangle with some
        // area to place its window by.
        return QRectF(topLeft, QSizeF(std::max(rect.width(), 1.0), rect.height()));
    }
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        // The surrounding text is just the line that holds the start of the selection, and both
        // positions are counted from that line's start.
        const auto line = m_layoutManager->textLineForOffset(caret);
        const TextRange lineRange = line ? line->range : TextRange(0, 0);
        if (query == Qt::ImSurroundingText)
            return qStringOfUnits(m_textStorage->substring(lineRange));
        const TextOffset position = query == Qt::ImCursorPosition ? (selected.isNotFound() ? 0 : selected.end()) : caret;
        // A selection can run past its first line. For a line at 100 of length 20 and a selection
        // from 110 to 150, the anchor is 10 and the cursor, 50 before clamping, becomes 20.
        return int(std::clamp<TextOffset>(position - lineRange.location, 0, lineRange.length));
    }
    case Qt::ImCurrentSelection:
        return selected.isNotFound() ? QString() : qStringOfUnits(m_textStorage->substring(selected));
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

} // namespace wordloom
