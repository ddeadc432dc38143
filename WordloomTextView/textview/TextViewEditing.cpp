/*
 * Implements the editing commands that delete, copy, paste, yank, transpose and undo, for several
 * selections at once. The delete commands all run through deleteSelections, which widens each
 * caret to the text to remove, hands the removed strings to the shared kill ring and then replaces
 * the ranges with nothing. Yanking puts the ring's strings back, pairing them with the current
 * selections. Text changes go through replaceCharacters or insertText rather than straight to the
 * storage.
 */
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/KillRing.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace wordloom {

namespace {

using Direction = TextSelectionManager::Direction;
using Destination = TextSelectionManager::Destination;

// Gives null when the running application is not a GUI application, so callers check before use.
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Overlapping ranges merged, so that deleting them one after another
// removes exactly their union and nothing beside it.
std::vector<TextRange> mergedOverlapping(std::vector<TextRange> ranges)
{
    // Sorting lets each range be compared with the last merged one alone. Ranges at 2 of length 3
    // and at 4 of length 4 overlap and become one at 2 of length 6, while a range starting at 5
    // only touches the first and stays separate.
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (const TextRange range : ranges) {
        if (!merged.empty() && range.location < merged.back().end())
            merged.back() = merged.back().united(range);
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace

// --- Deletion ---

void TextView::deleteSelections(Direction direction, Destination destination)
{
    TextSelectionManager &manager = *m_selectionManager;
    // The selections are noted before the loop below widens the carets, so that the undo manager
    // gets what the user had selected and not the deleted ranges.
    std::vector<TextRange> before = manager.selectedRanges();
    std::sort(before.begin(), before.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    const TextOffset length = m_textStorage->length();

    // Only carets are widened. A non-empty selection is deleted as it stands, whatever direction
    // and destination the command asks for.
    for (const TextSelectionPtr &selection : manager.textSelections()) {
        if (!selection->isCursor())
            continue;
        const TextOffset caret = selection->range.location;
        TextRange piece = manager.rangeOfSelection(caret, direction, destination, false, std::nullopt);
        // A caret already at the end of its line has nothing left to delete up to it, so the next
        // whole character is taken instead, along with any attachment it touches. At the end of
        // the document the piece stays empty.
        if (piece.length == 0 && direction == Direction::forward && destination == Destination::line) {
            piece = caret < length ? composedCharacterRange(*m_textStorage, caret) : TextRange(caret, 0);
            for (const AnyTextAttachment &attachment : m_layoutManager->attachments().getAttachmentsOverlapping(piece))
                piece = piece.united(attachment.range);
        }
        if (piece.location >= 0)
            selection->range = selection->range.united(piece);
    }
    // Widening backward can change where selections start, so they are put back in document order.
    // The killed strings are collected in that order, and insertKilledStrings relies on positions
    // in the list to pair them with selections.
    std::stable_sort(manager.m_textSelections.begin(), manager.m_textSelections.end(),
                     [](const TextSelectionPtr &a, const TextSelectionPtr &b) { return a->range.location < b->range.location; });

    std::vector<std::u16string> killed;
    bool anyNonEmpty = false;
    for (const TextSelectionPtr &selection : manager.textSelections()) {
        const TextRange range = selection->range;
        anyNonEmpty = anyNonEmpty || range.length > 0;
        if (range.location < 0 || range.end() > length)
            continue;
        killed.push_back(m_textStorage->substring(range));
    }
    // The strings are read and stored before replaceCharacters runs, since the text is gone from
    // the storage afterwards.
    KillRing::shared().kill(killed);
    if (anyNonEmpty && m_undoManager)
        m_undoManager->setPendingSelectionBefore(before);

    std::vector<TextRange> ranges = mergedOverlapping(manager.selectedRanges());
    replaceCharacters(ranges, u"");
    unmarkTextIfNeeded();
}

// The commands from here on differ only in the direction and destination they pass, which matter
// for carets alone.
void TextView::deleteBackward()
{
    deleteSelections(Direction::backward, Destination::character);
}

void TextView::deleteBackwardByDecomposingPreviousCharacter()
{
    deleteSelections(Direction::backward, Destination::character);
}

void TextView::deleteForward()
{
    deleteSelections(Direction::forward, Destination::character);
}

void TextView::deleteWordBackward()
{
    deleteSelections(Direction::backward, Destination::word);
}

void TextView::deleteWordForward()
{
    deleteSelections(Direction::forward, Destination::word);
}

void TextView::deleteToBeginningOfLine()
{
    deleteSelections(Direction::backward, Destination::line);
}

void TextView::deleteToBeginningOfParagraph()
{
    deleteSelections(Direction::backward, Destination::line);
}

void TextView::deleteToEndOfLine()
{
    deleteSelections(Direction::forward, Destination::line);
}

void TextView::deleteToEndOfParagraph()
{
    deleteSelections(Direction::forward, Destination::line);
}

void TextView::deleteCommand()
{
    deleteBackward();
}

// --- Clipboard ---

void TextView::copy()
{
    const auto &selections = m_selectionManager->textSelections();
    if (selections.empty())
        return;
    QClipboard *board = clipboard();
    if (!board)
        return;
    // One clipboard holds one text on Linux: the selections' texts go on it
    // one per line.
    QString text;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += qStringOfUnits(m_textStorage->substring(selections[i]->range));
    }
    // The clipboard takes ownership of the data object.
    auto *data = new QMimeData();
    data->setText(text);
    board->setMimeData(data);
}

void TextView::cut()
{
    // The copy comes first, because the deletion takes the selected text out of the storage.
    copy();
    deleteBackward();
}

void TextView::paste()
{
    QClipboard *board = clipboard();
    if (!board)
        return;
    const QMimeData *data = board->mimeData();
    if (!data || !data->hasText())
        return;
    // The empty range tells insertText to replace the current selections, so each of them receives
    // the whole pasted text.
    insertText(data->text().toStdU16String(), TextRange::none());
}

// --- Kill ring ---

void TextView::insertKilledStrings(const std::vector<std::u16string> &strings)
{
    const std::vector<TextRange> ranges = m_selectionManager->selectedRanges();
    const std::size_t count = ranges.size();
    // Going from the last range to the first keeps the offsets of earlier ranges valid while later
    // text changes length.
    for (std::size_t k = count; k >= 1; --k) {
        if (k > strings.size())
            break;
        std::u16string text;
        // When there are more strings than selections, the last selection takes all that remain,
        // joined by line feeds. With two carets and the strings a, b and c, the second caret gets
        // b and c on two lines and the first gets a.
        if (k == count && strings.size() > count) {
            for (std::size_t i = count - 1; i < strings.size(); ++i) {
                if (i > count - 1)
                    text += u'\n';
                text += strings[i];
            }
        } else {
            text = strings[k - 1];
        }
        replaceCharacters(ranges[k - 1], text);
    }
}

void TextView::yank()
{
    insertKilledStrings(KillRing::shared().yank());
}

void TextView::yankAndSelect()
{
    insertKilledStrings(KillRing::shared().yankAndSelect());
}

// --- Transposition ---

void TextView::transpose()
{
    if (!m_isEditable)
        return;
    struct Swap {
        TextRange range;
        std::u16string replacement;
        TextOffset caret;
    };
    TextStorage &storage = *m_textStorage;
    const TextOffset length = storage.length();
    std::vector<Swap> swaps;
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        if (!selection->isCursor())
            continue;
        const TextOffset caret = selection->range.location;
        if (caret < 0 || caret > length)
            continue;
        // Inside a line the character after the caret changes places with the one before it. At a
        // line break or the end of the text the two characters before the caret are exchanged
        // instead. In "abcd" a caret at 1 gives "bacd" and moves to 2; a caret at 4 gives "abdc"
        // and stays at 4.
        const char16_t unit = caret < length ? storage.characterAt(caret) : u'\0';
        const bool atBreak = caret == length || unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029;
        TextOffset end;
        if (atBreak) {
            if (caret < 1)
                continue;
            end = caret;
        } else {
            end = composedCharacterRange(storage, caret).end();
            if (end < 1)
                continue;
        }
        // Stepping back by composed characters keeps a surrogate pair or a combining sequence
        // whole. If the second character starts the document there is nothing before it to
        // exchange, and the caret is skipped.
        const TextOffset second = composedCharacterRange(storage, end - 1).location;
        if (second < 1)
            continue;
        const TextOffset first = composedCharacterRange(storage, second - 1).location;
        const TextRange range = TextRange::fromBounds(first, end);
        const std::u16string text = storage.substring(range);
        // Characters are not exchanged across a line break, as would happen for a caret at the
        // start of a line.
        if (std::any_of(text.begin(), text.end(), isNewlineCharacter))
            continue;
        // Adjacent carets can ask to exchange overlapping text; the first
        // one asked wins, so no character is lost or repeated.
        if (std::any_of(swaps.begin(), swaps.end(), [&](const Swap &swap) { return swap.range.intersects(range); }))
            continue;
        const std::u16string firstPart = text.substr(0, std::size_t(second - first));
        const std::u16string secondPart = text.substr(std::size_t(second - first));
        swaps.push_back({range, secondPart + firstPart, end});
    }
    if (swaps.empty())
        return;
    const bool grouped = swaps.size() >= 2 && m_undoManager;
    if (grouped)
        m_undoManager->beginUndoGrouping();
    std::vector<Swap> ordered = swaps;
    std::sort(ordered.begin(), ordered.end(), [](const Swap &a, const Swap &b) { return a.range.location > b.range.location; });
    for (const Swap &swap : ordered)
        replaceCharacters(swap.range, swap.replacement, true, false);
    if (grouped)
        m_undoManager->endUndoGrouping();
    std::vector<TextRange> carets;
    // A swap keeps the length of the text, so caret offsets noted before the edits still hold
    // after them.
    for (const Swap &swap : swaps)
        carets.push_back(TextRange(swap.caret, 0));
    m_selectionManager->setSelectedRanges(carets);
    unmarkTextIfNeeded();
    scrollSelectionToVisible();
}

// --- Undo ---

void TextView::undo()
{
    // Does nothing while undo is not allowed or the view has no undo manager; redo has the same
    // condition.
    if (allowsUndo && m_undoManager)
        m_undoManager->undo();
}

void TextView::redo()
{
    if (allowsUndo && m_undoManager)
        m_undoManager->redo();
}

} // namespace wordloom
