// Cut, copy and paste: rich copies, whole-line copy and cut without a
// selection, pastes re-indented to their line, case-preserving pastes,
// typing and deletions, and the Undo and Redo titles and key guard.

#include "editor/view/EditorTextView.h"

#include "foundation/PasteReindent.h"

#include "WordloomTextView/base/MergedRanges.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamb {

namespace {

using wordloom::TextOffset;
using wordloom::TextRange;

// Counts user-perceived characters rather than UTF-16 units, so a base letter with a combining
// accent counts as 1 although it is two units. The finder returns -1 past the end, which stops the
// loop; an empty string gives 0. typeCasePreserving uses it to accept a single typed character.
int graphemeCount(const std::u16string &text)
{
    const QString string = QString::fromStdU16String(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

// --- Copy ---

bool EditorTextView::hasNonEmptySelection() const
{
    // One selected character is enough: carets mixed with a real selection still count as a
    // selection, so copy and cut then take the selected text and not whole lines.
    const auto &selections = selectionManager()->textSelections();
    return std::any_of(selections.begin(), selections.end(), [](const wordloom::TextSelectionPtr &s) { return s->range.length > 0; });
}

// Gives the distinct lines holding the start of a selection, in ascending order. Two carets on one
// line yield that line once, so a whole-line copy does not repeat it.
std::vector<EditorTextView::TextRange> EditorTextView::caretLineRanges()
{
    std::vector<TextRange> lines;
    for (const TextRange range : sortedSelectionRanges()) {
        auto line = layoutManager()->textLineForOffset(range.location);
        // No line may be found at the caret's own offset, for example at the very end of the text,
        // so the offset before it is tried; if that fails too, the caret contributes nothing.
        if (!line && range.location >= 1)
            line = layoutManager()->textLineForOffset(range.location - 1);
        if (!line)
            continue;
        if (std::find(lines.begin(), lines.end(), line->range) == lines.end())
            lines.push_back(line->range);
    }
    return lines;
}

// Joins the text of the ranges, in the order given, into one clipboard entry. With oneLineEach, a
// piece lacking a final line feed gets one: the lines "a\n" and "b" become "a\nb\n". Without it
// the pieces are joined with nothing between them.
void EditorTextView::writeRichText(const std::vector<TextRange> &ranges, bool oneLineEach)
{
    const wordloom::TextStorage &storage = *textStorage();
    RichText result;
    for (const TextRange requested : ranges) {
        // Clipping to the current text keeps the substring and attribute reads below in bounds.
        const TextRange range = requested.intersection(TextRange(0, storage.length()));
        std::optional<RichText> piece;
        if (highlightedAttributedString)
            piece = highlightedAttributedString(range);
        // Without the highlighting hook, or when it has no answer for this range, the runs are
        // built from the attributes in the storage. The choice is made per range, so one copy can
        // mix both sources.
        if (!piece) {
            RichText runs;
            storage.enumerateAttributes(range, [&](TextRange run, const wordloom::TextAttributes &attributes) {
                RichTextRun out;
                out.text = storage.substring(run);
                if (attributes.foreground)
                    out.color = QColor::fromRgba(*attributes.foreground);
                if (attributes.font) {
                    out.bold = attributes.font->bold;
                    out.italic = attributes.font->italic;
                }
                runs.push_back(std::move(out));
            });
            piece = std::move(runs);
        }
        const std::u16string pieceText = plainText(*piece);
        result.insert(result.end(), piece->begin(), piece->end());
        if (oneLineEach && (pieceText.empty() || pieceText.back() != u'\n'))
            result.push_back(RichTextRun{u"\n", QColor(), false, false});
    }
    const std::u16string plain = plainText(result);
    QClipboard *board = pasteboard();
    // Returning here leaves the previous clipboard contents in place when there is nothing to
    // copy, and comes before the mime data is allocated.
    if (plain.empty() || !board)
        return;
    auto *data = new QMimeData;
    const std::string rtf = richTextFormat(result, font());
    // Plain text is set regardless; the rich form is added only when it could be produced.
    if (!rtf.empty())
        data->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(rtf));
    data->setText(QString::fromStdU16String(plain));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    board->setMimeData(data);
}

void EditorTextView::copySelectionOrLines()
{
    if (!hasNonEmptySelection()) {
        writeRichText(caretLineRanges(), true);
        return;
    }
    std::vector<TextRange> ranges;
    // Bare carets beside a real selection are left out; they do not add their lines.
    for (const TextRange range : sortedSelectionRanges()) {
        if (range.length > 0)
            ranges.push_back(range);
    }
    writeRichText(ranges, false);
}

void EditorTextView::copy()
{
    copySelectionOrLines();
}

// --- Cut ---

void EditorTextView::cut()
{
    wordloom::WLUndoManager *undo = undoManager();
    // The breaks here and at the end keep the cut from being joined with typing before or after it
    // in the undo history.
    if (undo) {
        undo->setPendingActionName(u"Cut");
        undo->breakCoalescing();
    }
    if (hasNonEmptySelection()) {
        // The copy has to come before any deletion, while the selected text still exists.
        copySelectionOrLines();
        if (!deleteEmptyPairs()) {
            // The shapes must be read before the deletion and the hints stored after it, once the
            // selections have become carets at their new places. The engine's deleteBackward is
            // called directly, past this class's override, which is why the hints and the follow
            // hook are handled here.
            const auto shapes = captureCaseShapes(true);
            wordloom::TextView::deleteBackward();
            storeCaseHints(shapes);
            if (onDeleteFollow)
                onDeleteFollow();
        }
    } else {
        const std::vector<TextRange> lines = caretLineRanges();
        if (!lines.empty()) {
            copySelectionOrLines();
            const wordloom::TextStorage &storage = *textStorage();
            std::vector<TextRange> widened;
            for (TextRange line : lines) {
                // The length test comes first because an empty line has no last character to read.
                const bool endsInBreak = line.length > 0
                                         && (storage.characterAt(line.end() - 1) == u'\n' || storage.characterAt(line.end() - 1) == u'\r');
                // In "ab\ncd" with the caret in "cd", the line (3, 2) becomes (2, 3), leaving "ab"
                // without an empty line after it. With "\r\n" the step is 2, so the pair is not
                // split. A line at offset 0 has no break before it and stays as it is.
                if (!endsInBreak && line.location > 0) {
                    // The last line goes with the break before it.
                    const bool crlf = line.location >= 2 && storage.characterAt(line.location - 2) == u'\r'
                                      && storage.characterAt(line.location - 1) == u'\n';
                    const TextOffset by = crlf ? 2 : 1;
                    line = TextRange(line.location - by, line.length + by);
                }
                widened.push_back(line);
            }
            // Widened ranges can overlap. In "ab\ncd\nef" with carets on the last two lines, the
            // ranges are 3 to 6 and 5 to 8, sharing the break at 5, so they are merged before the
            // text is replaced.
            replaceCharacters(wordloom::mergedRanges(widened), u"");
        }
    }
    if (undo)
        undo->breakCoalescing();
}

// --- Paste ---

void EditorTextView::paste()
{
    // A true result means the paste is complete, including its undo steps and onPasteFollow; going
    // on would insert the text twice.
    if (pasteCasePreserving())
        return;
    isPasting = true;
    wordloom::WLUndoManager *undo = undoManager();
    if (undo) {
        undo->setPendingActionName(u"Paste");
        undo->breakCoalescing();
    }
    // Taken before the insertion, since the start of the old selection is where the pasted text
    // will begin.
    const std::vector<TextRange> before = selectionManager()->selectedRanges();
    if (QClipboard *board = pasteboard()) {
        const QMimeData *data = board->mimeData();
        if (data && data->hasText())
            insertText(data->text().toStdU16String(), TextRange::none());
    }
    if (undo)
        undo->breakCoalescing();

    const std::vector<TextRange> after = selectionManager()->selectedRanges();
    // Re-indenting needs one selection before and one after, because the pasted span is worked out
    // from that pair: a caret at 10 that ends up at 22 gives the span 10 to 22. Pastes at several
    // carets stay as inserted.
    if (isEditable() && !hasMarkedText() && before.size() == 1 && after.size() == 1) {
        const TextOffset start = before.front().location;
        const TextOffset end = after.front().end();
        if (start < end) {
            const auto reindented = reindentPastedText(std::ptrdiff_t(start), std::ptrdiff_t(end - start), indentUnit.unit(), textStorage()->string());
            if (reindented) {
                const TextRange range(TextOffset(reindented->range.location), TextOffset(reindented->range.length));
                // The re-indent is a second edit, separate from the insertion, so it is given the
                // action name again and a group of its own.
                if (undo) {
                    undo->setPendingActionName(u"Paste");
                    undo->beginUndoGrouping();
                }
                replaceCharacters(range, reindented->replacement, true);
                if (undo) {
                    undo->endUndoGrouping();
                    undo->breakCoalescing();
                }
                // The replacement may differ in length from the pasted text, so the caret is
                // placed from the new length: a range at 10 replaced by 16 units puts it at 26.
                selectionManager()->setSelectedRange(TextRange(range.location + TextOffset(reindented->replacement.size()), 0));
                setNeedsDisplay();
            }
        }
    }
    // The flag is cleared before the hook runs, so onPasteFollow sees the paste as finished. The
    // hook is called even when the clipboard held no text.
    isPasting = false;
    if (onPasteFollow)
        onPasteFollow();
}

// Replaces each selection with the pasted text, recased to the shape of the text it replaces; bare
// carets receive it unchanged. A false result means nothing was edited and paste() takes its
// ordinary path.
bool EditorTextView::pasteCasePreserving()
{
    if (!preserveCaseEnabled() || !isEditable() || hasMarkedText() || !selectionManager())
        return false;
    QClipboard *board = pasteboard();
    const QMimeData *data = board ? board->mimeData() : nullptr;
    if (!data || !data->hasText())
        return false;
    const std::u16string pasted = data->text().toStdU16String();
    if (pasted.empty() || !hasNonEmptySelection())
        return false;
    const wordloom::TextStorage &storage = *textStorage();
    std::vector<Edit> edits;
    bool differs = false;
    for (const TextRange range : selectionManager()->selectedRanges()) {
        std::u16string replacement = pasted;
        if (range.length > 0 && range.end() <= storage.length())
            replacement = CasePreserve::apply(CasePreserve::shape(storage.substring(range)), pasted);
        differs = differs || replacement != pasted;
        edits.push_back({range, std::move(replacement)});
    }
    // When recasing changes nothing, the ordinary paste is left to do the work, so its
    // re-indenting still applies. The path below does not re-indent.
    if (!differs)
        return false;
    isPasting = true;
    wordloom::WLUndoManager *undo = undoManager();
    if (undo) {
        undo->setPendingActionName(u"Paste");
        undo->breakCoalescing();
    }
    applyReplacements(edits);
    if (undo)
        undo->breakCoalescing();
    isPasting = false;
    if (onPasteFollow)
        onPasteFollow();
    return true;
}

// --- Case-preserving typing and deletion ---

bool EditorTextView::typeCasePreserving(const std::u16string &text, const std::optional<std::vector<CaseHint>> &hints)
{
    // As in pasteCasePreserving, the checks come before any edit, so false leaves the text
    // untouched. This applies only to a single character typed at two or more selections.
    if (!preserveCaseEnabled() || !isEditable() || hasMarkedText())
        return false;
    const auto &selections = selectionManager()->textSelections();
    if (selections.size() < 2 || graphemeCount(text) != 1)
        return false;
    const wordloom::TextStorage &storage = *textStorage();
    std::vector<Edit> edits;
    bool differs = false;
    for (const wordloom::TextSelectionPtr &selection : selections) {
        const TextRange range = selection->range;
        std::optional<CasePreserve::Shape> shape;
        if (range.length > 0 && range.end() <= storage.length()) {
            shape = CasePreserve::shape(storage.substring(range));
        } else if (range.length == 0 && hints) {
            // A bare caret has no text to take a shape from, so it uses the hint left by a
            // deletion at exactly its location. With a hint at 5, a caret at 5 uses it, while one
            // at 6 types the text as given.
            for (const CaseHint &hint : *hints) {
                if (hint.location == range.location) {
                    shape = hint.shape;
                    break;
                }
            }
        }
        std::u16string replacement = shape ? CasePreserve::apply(*shape, text) : text;
        differs = differs || replacement != text;
        edits.push_back({range, std::move(replacement)});
    }
    if (!differs)
        return false;
    applyReplacements(edits);
    clearSuggestedXPositions();
    return true;
}

// Reads one character per selection, in location order. A caret at 5 looks at offset 4 when
// deleting backward and 5 when deleting forward; a selection from 5 to 8 looks at 5 either way.
// Call it before the deletion.
std::optional<std::vector<CasePreserve::Shape>> EditorTextView::captureCaseShapes(bool backward) const
{
    if (!preserveCaseEnabled() || !selectionManager() || selectionManager()->textSelections().size() < 2)
        return std::nullopt;
    const wordloom::TextStorage &storage = *textStorage();
    std::vector<CasePreserve::Shape> shapes;
    for (const TextRange range : sortedSelectionRanges()) {
        const TextOffset position = range.length == 0 && backward ? range.location - 1 : range.location;
        // A caret with no character on that side still adds an entry, mixed, because
        // storeCaseHints matches shapes to carets by index.
        if (position < 0 || position >= storage.length())
            shapes.push_back(CasePreserve::Shape::mixed);
        else
            shapes.push_back(CasePreserve::shape(storage.substring(TextRange(position, 1))));
    }
    return shapes;
}

// Call it after the deletion, so the hints carry the new locations. Backspacing "A" and "C" in
// "Ab\nCd" moves the carets from 1 and 4 to 0 and 2, and the hints are filed under 0 and 2.
// Earlier hints are dropped first, even when no new ones follow.
void EditorTextView::storeCaseHints(const std::optional<std::vector<CasePreserve::Shape>> &shapes)
{
    pendingCaseHints.reset();
    if (!shapes || !preserveCaseEnabled() || !selectionManager())
        return;
    const std::vector<TextRange> ranges = sortedSelectionRanges();
    // If carets merged during the deletion, the indexes no longer correspond, so no hints are
    // kept.
    if (ranges.size() != shapes->size())
        return;
    std::vector<CaseHint> hints;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if ((*shapes)[i] != CasePreserve::Shape::mixed && ranges[i].length == 0)
            hints.push_back({ranges[i].location, (*shapes)[i]});
    }
    if (!hints.empty())
        pendingCaseHints = std::move(hints);
}

// With a single caret the capture yields nothing, and storing that still clears hints from an
// earlier deletion.
void EditorTextView::deleteForward()
{
    const auto shapes = captureCaseShapes(false);
    wordloom::TextView::deleteForward();
    storeCaseHints(shapes);
}

// --- Undo and Redo ---

EditorTextView::MenuItemState EditorTextView::validateMenuItem(std::string_view selector) const
{
    // An action named "Paste" gives the title "Undo Paste"; without a name the bare word is used.
    // The title does not depend on enabling: with allowsUndo off the item is disabled but keeps
    // its full title.
    const bool isUndo = selector == undoSelectorName;
    const bool isRedo = selector == redoSelectorName;
    if (!isUndo && !isRedo)
        return {QString(), true};
    const QString base = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    const wordloom::WLUndoManager *undo = undoManager();
    if (!undo)
        return {base, false};
    const std::u16string name = isUndo ? undo->undoActionName() : undo->redoActionName();
    const QString title = name.empty() ? base : base + QLatin1Char(' ') + QString::fromStdU16String(name);
    return {title, allowsUndo && (isUndo ? undo->canUndo() : undo->canRedo())};
}

namespace {

// The selector validateMenuItem knows the Edit menu's action by.
std::string_view menuSelector(std::string_view action)
{
    if (action == "undo") return EditorTextView::undoSelectorName;
    if (action == "redo") return EditorTextView::redoSelectorName;
    // Other actions pass through unchanged and so come out enabled and untitled. The returned view
    // then still refers to the caller's text and must not outlive it.
    return action;
}

} // namespace

std::optional<bool> EditorTextView::editItemEnabled(std::string_view action) const
{
    return validateMenuItem(menuSelector(action)).enabled;
}

std::optional<std::string> EditorTextView::editItemTitle(std::string_view action) const
{
    const QString title = validateMenuItem(menuSelector(action)).title;
    // An empty title is reported as none, which tells an item without a title of its own from Undo
    // and Redo.
    if (title.isEmpty()) return std::nullopt;
    return title.toStdString();
}

bool EditorTextView::performKeyEquivalent(QKeyEvent &event)
{
    if (!isEditable() || !isFirstResponder() || event.key() != Qt::Key_Z)
        return false;
    // The keypad flag is ignored, but any further modifier, such as Alt, makes it a different key
    // that is not guarded.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool redo = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (mods != Qt::ControlModifier && !redo)
        return false;
    const wordloom::WLUndoManager *undo = undoManager();
    // The key is swallowed only when there is nothing to undo or redo, or undo is off. When the
    // step is possible the result is false: this method does not perform the undo itself but
    // leaves the key to further handling.
    if (!allowsUndo || !undo || (redo ? !undo->canRedo() : !undo->canUndo())) {
        event.accept();
        return true;
    }
    return false;
}

} // namespace tamb
