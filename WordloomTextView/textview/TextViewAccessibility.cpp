/*
 * Exposes a text view to assistive technology through Qt's accessibility framework, both by
 * answering queries and by sending change events. A factory wraps a text view in an adapter, which
 * keeps no text or selection of its own and reads the view's storage, selection manager and layout
 * manager on each call. Qt's integer-offset interface methods mostly delegate to a set of
 * range-based queries, and edits go through the view's own replacement path. Events reach
 * listeners only when the static announce functions are called after a change, and the factory has
 * to be installed before Qt can find the adapter.
 */
#include "WordloomTextView/textview/TextViewAccessibility.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QScrollBar>

#include <algorithm>

namespace wordloom {

namespace {
// Returning null tells Qt that this factory does not handle the object, so the lookup goes on
// elsewhere. A returned interface is owned by Qt's accessibility cache from then on.
QAccessibleInterface *textViewFactory(const QString &className, QObject *object)
{
    // Qt hands a factory every object it asks about, the web engine's
    // render items among them, whose library is built without C++ type
    // information: a dynamic_cast of one crashes, and even a member call on
    // one (isWidgetType()) is undefined. Qt asks once for each class of the
    // object's meta-object chain and names it; only under the name of the
    // view's own meta-object (QAbstractScrollArea's) can the object be a
    // text view, and only then is it looked at.
    if (!object || className != QLatin1String(TextView::staticMetaObject.className()))
        return nullptr;
    // The name test lets through other scroll areas too, as they share that class in their chain,
    // so the cast still has to pick out the real text views.
    if (auto *view = dynamic_cast<TextView *>(object))
        return new TextViewAccessible(view);
    return nullptr;
}
} // namespace

// Accepting only a TextView here is what makes the unchecked cast in textView() valid.
TextViewAccessible::TextViewAccessible(TextView *view) : QAccessibleWidget(view, QAccessible::EditableText, QStringLiteral("Text Editor")) {}

void TextViewAccessible::installFactory()
{
    // A function-local static is initialised once, even with concurrent callers, so repeated calls
    // register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(textViewFactory);
        return true;
    }();
    (void)installed;
}

void TextViewAccessible::announceReplacement(TextView &view, TextRange range, const std::u16string &oldText, const std::u16string &newText)
{
    // With no assistive client listening, this returns before the two string conversions, which
    // would otherwise cost time on each edit.
    if (!QAccessible::isActive())
        return;
    // Only the start of the range is sent; the removed and inserted lengths follow from the two
    // strings. The event can live on the stack because updateAccessibility() handles it before
    // returning.
    QAccessibleTextUpdateEvent event(&view, int(range.location), qStringOfUnits(oldText), qStringOfUnits(newText));
    QAccessible::updateAccessibility(&event);
}

void TextViewAccessible::announceSelection(TextView &view)
{
    if (!QAccessible::isActive())
        return;
    // Only the front selection is announced, even when there are several. Its caret is sent first
    // and its range second, as the caret position comes from the selection itself rather than
    // being taken as the end of the range.
    const auto &selections = view.selectionManager()->textSelections();
    if (selections.empty())
        return;
    QAccessibleTextCursorEvent cursor(&view, int(selections.front()->caretLocation()));
    QAccessible::updateAccessibility(&cursor);
    const TextRange first = selections.front()->range;
    QAccessibleTextSelectionEvent selection(&view, int(first.location), int(first.end()));
    QAccessible::updateAccessibility(&selection);
}

TextView *TextViewAccessible::textView() const
{
    return static_cast<TextView *>(widget());
}

// Grows a range outwards so that it never cuts through a composed character. With a surrogate pair
// at offsets 4 and 5, the range {5, 1} becomes {4, 2}. An empty range stays empty but moves to the
// start of the character it falls in, so {5, 0} becomes {4, 0}.
TextRange TextViewAccessible::widened(TextRange range) const
{
    const TextStorage &storage = *textView()->textStorage();
    const TextOffset length = storage.length();
    // A start outside the text has no character to widen to, so the range goes back unchanged. A
    // start equal to the length is allowed and gives an empty range at the end of the text.
    if (range.location < 0 || range.location > length)
        return range;
    const TextOffset end = std::min(range.end(), length);
    const TextOffset start = range.location < length ? composedCharacterRange(storage, range.location).location : length;
    // The end is exclusive, so the last character covered is looked up at end - 1. Looking up end
    // itself would pull in the following character whenever the range already stops on a boundary.
    const TextOffset widenedEnd = end > range.location ? composedCharacterRange(storage, end - 1).end() : start;
    return TextRange::fromBounds(start, std::max(start, widenedEnd));
}

// --- The engine's queries ---

std::u16string TextViewAccessible::accessibilityValue() const
{
    return textView()->textStorage()->string();
}

void TextViewAccessible::setAccessibilityValue(const QString &value)
{
    // Through the view's replacement path, so the change is recorded for
    // undo and the host hears of it like any other edit.
    TextView *view = textView();
    view->replaceCharacters(view->documentRange(), value.toStdU16String());
}

TextRange TextViewAccessible::accessibilitySelectedTextRange() const
{
    std::vector<TextRange> ranges = textView()->selectionManager()->selectedRanges();
    if (ranges.empty())
        return TextRange::none();
    // The selection manager's order is not relied on: the range with the lowest start wins, so
    // {20, 5} and {3, 2} give {3, 2}.
    const TextRange first = *std::min_element(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    // A bare caret is returned as it is, since widening would shift one that stands inside a
    // composed character to that character's start.
    return first.length == 0 ? first : widened(first);
}

std::optional<std::u16string> TextViewAccessible::accessibilitySelectedText() const
{
    const TextRange range = accessibilitySelectedTextRange();
    if (range.isNotFound())
        return std::nullopt;
    // A caret gives an empty string, while the absence of any selection gives nullopt, so callers
    // can tell the two apart.
    if (range.length == 0)
        return std::u16string();
    return textView()->textStorage()->substring(widened(range));
}

std::vector<TextRange> TextViewAccessible::accessibilitySelectedTextRanges() const
{
    std::vector<TextRange> result;
    for (const TextRange range : textView()->selectionManager()->selectedRanges())
        result.push_back(widened(range));
    return result;
}

void TextViewAccessible::setAccessibilitySelectedTextRange(TextRange range)
{
    textView()->selectionManager()->setSelectedRange(range);
}

void TextViewAccessible::setAccessibilitySelectedTextRanges(const std::vector<TextRange> &ranges)
{
    textView()->selectionManager()->setSelectedRanges(ranges);
}

TextOffset TextViewAccessible::accessibilityInsertionPointLineNumber() const
{
    // With several selections the line reported is that of the one starting earliest in the text,
    // and -1 means there is no selection or no line for it.
    const TextRange range = accessibilitySelectedTextRange();
    if (range.isNotFound())
        return -1;
    const auto line = textView()->layoutManager()->textLineForOffset(range.location);
    return line ? line->index : -1;
}

std::optional<std::u16string> TextViewAccessible::accessibilityString(TextRange range) const
{
    const TextOffset length = textView()->textStorage()->length();
    // A range that leaves the text is refused with nullopt, not clamped as in text(int, int). An
    // accepted range may return more units than asked for, because it is widened to whole
    // characters.
    if (range.location < 0 || range.length < 0 || range.end() > length)
        return std::nullopt;
    return textView()->textStorage()->substring(widened(range));
}

TextOffset TextViewAccessible::accessibilityLine(TextOffset index) const
{
    // An index equal to the length is valid here, because the caret can stand after the last
    // character and still be on a line.
    if (index > textView()->textStorage()->length() || index < 0)
        return -1;
    const auto line = textView()->layoutManager()->textLineForOffset(index);
    return line ? line->index : -1;
}

TextRange TextViewAccessible::accessibilityRangeForLine(TextOffset line) const
{
    TextLayoutManager &layout = *textView()->layoutManager();
    if (line < 0 || line >= layout.lineStorage().count())
        return {0, 0};
    const auto position = layout.textLineForIndex(line);
    return position ? position->range : TextRange(0, 0);
}

TextRange TextViewAccessible::accessibilityRangeForPoint(QPoint globalPoint) const
{
    TextView *view = textView();
    // The point passes from screen to viewport to document coordinates, the last step being needed
    // because layout works in document space. A miss gives {0, 0}, the same result as a hit at
    // offset 0.
    const QPointF local = view->viewport()->mapFromGlobal(QPointF(globalPoint));
    const auto offset = view->layoutManager()->textOffsetAtPoint(view->documentPoint(local));
    return offset ? TextRange(*offset, 0) : TextRange(0, 0);
}

TextRange TextViewAccessible::accessibilityRangeForIndex(TextOffset index) const
{
    const TextStorage &storage = *textView()->textStorage();
    // Unlike the line query, this excludes the length itself, as no character starts there.
    if (index < 0 || index >= storage.length())
        return TextRange::none();
    return composedCharacterRange(storage, index);
}

QRect TextViewAccessible::accessibilityFrame(TextRange range) const
{
    TextView *view = textView();
    if (range.length <= 0 || range.location < 0 || range.end() > view->textStorage()->length())
        return QRect();
    QRectF united;
    // A range can cover several rectangles, for instance when it spans lines, so the result is the
    // box around them all. The first rectangle replaces the null starting value.
    for (const QRectF &rect : view->layoutManager()->rectsFor(range))
        united = united.isNull() ? rect : united.united(rect);
    if (united.isNull())
        return QRect();
    const QPointF topLeft = view->viewport()->mapToGlobal(view->viewportPoint(united.topLeft()));
    // Rounding goes outwards to whole pixels so that no part of the text is cut off: a span from
    // 10.4 to 20.2 becomes 10 to 21.
    return QRectF(topLeft, united.size()).toAlignedRect();
}

void TextViewAccessible::setAccessibilityFocused(bool)
{
    // Asked to move focus either way, the view takes it.
    TextView *view = textView();
    if (!view->isFirstResponder()) {
        view->setFocus(Qt::OtherFocusReason);
        // Setting Qt focus may not take effect at once, for example in an inactive window, so the
        // view is then made first responder directly.
        if (!view->isFirstResponder())
            view->becomeFirstResponder();
    }
}

// --- QAccessibleInterface ---

QAccessible::Role TextViewAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State TextViewAccessible::state() const
{
    // The base class supplies the general widget flags; those below are overwritten from the view,
    // whose focus is judged by first responder status.
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = textView()->isEditable();
    state.readOnly = !textView()->isEditable();
    state.multiLine = true;
    state.focusable = textView()->isSelectable();
    state.focused = textView()->isFirstResponder();
    state.selectableText = textView()->isSelectable();
    return state;
}

QString TextViewAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name:
        return QStringLiteral("Text Editor");
    case QAccessible::Value:
        return qStringOfUnits(accessibilityValue());
    default:
        return QAccessibleWidget::text(type);
    }
}

void TextViewAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (type == QAccessible::Value)
        setAccessibilityValue(text);
    else
        QAccessibleWidget::setText(type, text);
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    // The caller reads the returned void pointer as the interface it asked for, so each cast must
    // select that base subobject. Returning plain this could give a wrong address under multiple
    // inheritance.
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// --- QAccessibleTextInterface ---

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const std::vector<TextRange> ranges = accessibilitySelectedTextRanges();
    *startOffset = *endOffset = 0;
    // Both outputs are already zero here, so a bad index leaves the caller with an empty range at
    // 0.
    if (selectionIndex < 0 || std::size_t(selectionIndex) >= ranges.size())
        return;
    *startOffset = int(ranges[std::size_t(selectionIndex)].location);
    *endOffset = int(ranges[std::size_t(selectionIndex)].end());
}

int TextViewAccessible::selectionCount() const
{
    int count = 0;
    // Carets are zero-length ranges and are not counted, so a view with only a caret reports 0.
    for (const TextRange range : textView()->selectionManager()->selectedRanges())
        count += range.length > 0 ? 1 : 0;
    return count;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    textView()->selectionManager()->addSelectedRange(TextRange::fromBounds(std::min(startOffset, endOffset), std::max(startOffset, endOffset)));
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    std::vector<TextRange> ranges = textView()->selectionManager()->selectedRanges();
    if (selectionIndex < 0 || std::size_t(selectionIndex) >= ranges.size())
        return;
    const TextRange removed = ranges[std::size_t(selectionIndex)];
    ranges.erase(ranges.begin() + selectionIndex);
    // Removing the last range leaves a caret at its start, so the view keeps an insertion point:
    // dropping {5, 3} leaves {5, 0}.
    if (ranges.empty())
        ranges.push_back(TextRange(removed.location, 0));
    setAccessibilitySelectedTextRanges(ranges);
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    std::vector<TextRange> ranges = textView()->selectionManager()->selectedRanges();
    const TextRange range = TextRange::fromBounds(std::min(startOffset, endOffset), std::max(startOffset, endOffset));
    // An index that matches no existing range replaces the whole selection with the new one; a
    // valid index changes just that entry and keeps the others.
    if (selectionIndex < 0 || std::size_t(selectionIndex) >= ranges.size()) {
        setAccessibilitySelectedTextRange(range);
        return;
    }
    ranges[std::size_t(selectionIndex)] = range;
    setAccessibilitySelectedTextRanges(ranges);
}

int TextViewAccessible::cursorPosition() const
{
    const auto &selections = textView()->selectionManager()->textSelections();
    return selections.empty() ? 0 : int(selections.front()->caretLocation());
}

void TextViewAccessible::setCursorPosition(int position)
{
    setAccessibilitySelectedTextRange(TextRange(position, 0));
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const TextOffset length = textView()->textStorage()->length();
    const TextOffset start = std::clamp<TextOffset>(startOffset, 0, length);
    // Using start as the lower bound keeps the range from running backwards. With a length of 10,
    // offsets 2 and 50 give 2 to 10, while 8 and 3 give an empty string. The text is not widened,
    // so the units match the offsets exactly.
    const TextOffset end = std::clamp<TextOffset>(endOffset, start, length);
    return qStringOfUnits(textView()->textStorage()->substring(TextRange::fromBounds(start, end)));
}

int TextViewAccessible::characterCount() const
{
    return int(textView()->textStorage()->length());
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const TextRange range = accessibilityRangeForIndex(offset);
    return range.isNotFound() ? QRect() : accessibilityFrame(range);
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const TextRange range = accessibilityRangeForPoint(point);
    return int(range.location);
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    textView()->scrollToRange(TextRange::fromBounds(startIndex, std::max(startIndex, endIndex)));
}

QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

// --- QAccessibleEditableTextInterface ---

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Offsets may come in either order. Insertion arrives here as an empty range and deletion as
    // an empty text, so all three edits share the view's replacement path with
    // setAccessibilityValue().
    const TextRange range = TextRange::fromBounds(std::min(startOffset, endOffset), std::max(startOffset, endOffset));
    textView()->replaceCharacters(range, text.toStdU16String());
}

} // namespace wordloom
