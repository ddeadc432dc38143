/*
 * Carries text out of the view by drag and takes dropped text or URLs in. One drop caret is the
 * state the drag events share: entering and moving place it, leaving takes it away, and a drop
 * places it once more before the text goes in. performDrop reads the landing offset back from that
 * caret, so with no caret it takes nothing. A move within the view deletes the selected text and
 * inserts the dropped text inside one undo group, then selects what was inserted.
 */
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/base/Utf16Text.h"

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextDocumentSurface.h"
#include "WordloomTextView/textview/TextViewMouseState.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <algorithm>

namespace wordloom {

namespace {
bool isOptionHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::AltModifier;
}

bool hasReadableText(const QMimeData *data)
{
    return data && (data->hasText() || data->hasUrls());
}
} // namespace

CursorView *TextView::draggingCursorView() const
{
    return m_draggingCursorView.data();
}

// The point is in document coordinates, like the fill rectangles it is tested against. Carets are
// passed over, so only a press on the filled area of a non-empty selection counts.
bool TextView::pressStartsTextDrag(QPointF point) const
{
    if (!m_isSelectable)
        return false;
    const QRectF frame(QPointF(0, 0), m_frameSize);
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        if (selection->isCursor())
            continue;
        for (const QRectF &rect : m_selectionManager->fillRects(frame, *selection)) {
            if (rect.contains(point))
                return true;
        }
    }
    return false;
}

std::u16string TextView::draggedText() const
{
    std::vector<TextRange> ranges = m_selectionManager->selectedRanges();
    // Selections need not be held in document order, so the pieces are sorted first: selections at
    // 20 and 5 are joined as the text at 5, one line ending, then the text at 20.
    std::stable_sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    const std::u16string separator(rawValue(m_layoutManager->detectedLineEnding()));
    std::u16string text;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            text += separator;
        text += m_textStorage->substring(ranges[i]);
    }
    return text;
}

void TextView::beginTextDrag()
{
    const std::optional<TextRange> visible = visibleTextRange();
    auto *data = new QMimeData();
    data->setText(qStringOfUnits(draggedText()));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (visible) {
        // The image: the visible part of the selections as the view shows them.
        QRectF area;
        for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
            if (selection->isCursor() || !selection->range.intersects(*visible))
                continue;
            for (const QRectF &rect : m_layoutManager->rectsFor(selection->range.intersection(*visible)))
                area = area.isNull() ? rect : area.united(rect);
        }
        // With no visible selected text the area stays empty and so does this rectangle, and the
        // drag then starts without an image.
        const QRect source = QRectF(viewportPoint(area.topLeft()), area.size()).toAlignedRect().intersected(viewport()->rect());
        if (!source.isEmpty()) {
            drag->setPixmap(viewport()->grab(source));
            // The hot spot is the press point measured from the image's corner, so the image stays
            // under the pointer where it was gripped.
            drag->setHotSpot(m_mouse->pendingPressViewportPoint.toPoint() - source.topLeft());
        }
    }
    removeDropCaret();
    m_isDragging = true;
    startAutoscrollTimer();
    // exec runs its own event loop until the drag ends, and the view can be destroyed in that
    // time. The pointer tells whether the members may still be touched.
    QPointer<TextView> self(this);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (!self)
        return;
    removeDropCaret();
    m_isDragging = false;
    stopAutoscrollTimer();
    // The drag takes the mouse release for itself, so the button state is cleared here by hand.
    m_mouse->leftButtonDown = false;
}

void TextView::removeDropCaret()
{
    if (CursorView *caret = m_draggingCursorView.data())
        caret->removeFromSuperview();
    m_draggingCursorView = nullptr;
}

void TextView::updateDropCaret(QPointF point)
{
    if (!m_draggingCursorView) {
        auto *caret = new CursorView(m_selectionManager->insertionPointColor(), 2, *m_clock, m_surface);
        caret->showAbove();
        m_draggingCursorView = caret;
    }
    const auto offset = m_layoutManager->textOffsetAtPoint(point);
    if (!offset)
        return;
    const auto rect = m_layoutManager->rectForOffset(*offset);
    if (!rect)
        return;
    // The start of a selection counts as inside it and the end does not: for a selection at 2 of
    // length 3, offsets 2 to 4 remove the caret and 5 keeps it. Removing it is what makes
    // performDrop refuse a drop onto the selected text.
    for (const TextSelectionPtr &selection : m_selectionManager->textSelections()) {
        if (*offset >= selection->range.location && *offset < selection->range.end()) {
            removeDropCaret();
            return;
        }
    }
    m_draggingCursorView->setFrame(QRectF(rect->topLeft(), QSizeF(m_draggingCursorView->frame().width(), rect->height())));
}

bool TextView::performDrop(const QMimeData &data, bool fromThisView, bool copy)
{
    std::vector<std::u16string> strings;
    // Dropped URLs come with a plain-text form of their own; the URLs win,
    // so that they are joined with the document's line ending.
    if (data.hasUrls()) {
        for (const QUrl &url : data.urls())
            strings.push_back(url.toString(QUrl::FullyEncoded).toStdU16String());
    } else if (data.hasText()) {
        strings.push_back(data.text().toStdU16String());
    }
    if (strings.empty())
        return false;
    const std::u16string separator(rawValue(m_layoutManager->detectedLineEnding()));
    std::u16string text;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0)
            text += separator;
        text += strings[i];
    }
    // The text lands where the caret is shown, not at a point passed in, so updateDropCaret has to
    // run before this.
    CursorView *caret = m_draggingCursorView.data();
    if (!caret)
        return false;
    const auto found = m_layoutManager->textOffsetAtPoint(caret->frame().topLeft());
    if (!found)
        return false;
    // A view that refuses edits takes nothing and selects nothing.
    if (!m_isEditable)
        return false;
    TextOffset drop = *found;
    WLUndoManager *undo = m_undoManager.get();
    // The group makes the removal and the insertion one undo step, and breaking coalescing before
    // and after keeps that step apart from neighbouring typing. There is no return between opening
    // and closing the group.
    if (undo) {
        undo->setPendingActionName(u"Drag");
        undo->breakCoalescing();
        undo->beginUndoGrouping();
    }
    if (!copy && fromThisView) {
        // The drop offset is worked out for the text as it will be once the selections are gone.
        // With 3 units selected at 2 and a drop at 10, the insertion goes to 7; selections
        // starting at or after the drop change nothing.
        TextOffset position = drop;
        const auto &selections = m_selectionManager->textSelections();
        for (auto it = selections.rbegin(); it != selections.rend(); ++it) {
            const TextRange range = (*it)->range;
            if (range.location >= drop)
                continue;
            if (drop < range.end())
                position += range.location - drop;
            else
                position -= range.length;
        }
        // Inserting an empty string with no explicit range deletes every selection, so the new
        // position has to be computed before this call.
        insertText(u"");
        drop = position;
    }
    replaceCharacters(std::vector<Edit>{{TextRange(drop, 0), text}});
    if (undo) {
        undo->endUndoGrouping();
        undo->breakCoalescing();
    }
    m_selectionManager->setSelectedRange(TextRange(drop, TextOffset(text.size())));
    return true;
}

void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!hasReadableText(event->mimeData())) {
        event->ignore();
        return;
    }
    // Qt gives a null source when the drag comes from another application. Inside the application
    // a drag moves text unless Alt asks for a copy; from outside, the proposed action is followed.
    const bool fromThisApplication = event->source() != nullptr;
    Qt::DropAction action = Qt::MoveAction;
    if (isOptionHeld(event->modifiers()))
        action = Qt::CopyAction;
    else if (!fromThisApplication)
        action = event->proposedAction();
    // A source may not offer the chosen action, for example one that only allows copying, and then
    // its own proposal is used.
    if (!(event->possibleActions() & action))
        action = event->proposedAction();
    event->setDropAction(action);
    event->accept();
    // Every drag over the text shows where it would land.
    updateDropCaret(documentPoint(event->position()));
}

void TextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    removeDropCaret();
    event->accept();
}

void TextView::dropEvent(QDropEvent *event)
{
    // The caret is brought to the release point first, because performDrop takes its offset from
    // the caret.
    updateDropCaret(documentPoint(event->position()));
    const bool fromThisView = event->source() == this || event->source() == viewport();
    const bool copy = isOptionHeld(event->modifiers()) || event->dropAction() == Qt::CopyAction;
    const bool dropped = event->mimeData() && performDrop(*event->mimeData(), fromThisView, copy);
    removeDropCaret();
    if (dropped) {
        // A move within the view already removed the source text.
        event->setDropAction(fromThisView && !copy ? Qt::CopyAction : event->dropAction());
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace wordloom
