// Key routing, held arrow keys, Escape, focus reports, and pane drags over
// the editor.

#include "editor/view/EditorTextView.h"
#include "editor/view/TypingLatency.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

namespace tamb {

namespace {

constexpr Qt::KeyboardModifiers kModifierKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A key that types: printable text and no command modifier. Only these are
// marked for the typing-latency measurement, so that a caret move or a
// shortcut (which inserts nothing) never leaves a key-down waiting that
// the next typed character would be paired with.
bool typesText(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.front().isPrint();
}

} // namespace

bool hasPaneDropPayloadFormats(const QMimeData &data)
{
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        if (std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }))
            return true;
    }
    // Payloads travel under their type identifier, or under it as a MIME
    // type of the "application/x-" kind.
    for (const char *format : {"org.tamb.editor-tab", "org.tamb.assistant-session", "org.tamb.run-task", "org.tamb.skill"}) {
        const QString identifier = QString::fromLatin1(format);
        if (data.hasFormat(identifier) || data.hasFormat(QStringLiteral("application/x-") + identifier))
            return true;
    }
    return false;
}

// --- Keys ---

void EditorTextView::keyDown(QKeyEvent *event)
{
    if (onUserInput)
        onUserInput();
    if (TypingLatency &latency = TypingLatency::shared(); latency.isEnabled() && isEditable() && typesText(*event))
        latency.markKeyDown();
    if (performKeyEquivalent(*event))
        return;
    if (isEditable() && completionKeyDown && completionKeyDown(*event)) {
        event->accept();
        return;
    }
    if (isEditable() && commandKeyDown && commandKeyDown(*event)) {
        // A command ends any held-key motion, as any other key does.
        if (m_heldRepeat)
            m_heldRepeat->stop();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & kModifierKeys;
    const int key = event->key();
    if (isEditable() && (key == Qt::Key_Home || key == Qt::Key_End) && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const bool extend = mods & Qt::ShiftModifier;
        if (key == Qt::Key_Home)
            extend ? moveToLeftEndOfLineAndModifySelection() : moveToLeftEndOfLine();
        else
            extend ? moveToRightEndOfLineAndModifySelection() : moveToRightEndOfLine();
        event->accept();
        return;
    }
    if (isEditable() && arrowKeyCodes().count(key) && !(mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        HeldKeyRepeat *repeat = heldRepeat();
        if (event->isAutoRepeat() && repeat && repeat->heldKey() == key) {
            // The repeater drives the motion; the system's repeat is dropped.
            event->accept();
            return;
        }
        wordloom::TextView::keyDown(event);
        if (repeat)
            repeat->start(*event);
        event->accept();
        return;
    }
    if (m_heldRepeat)
        m_heldRepeat->stop();
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        cancelOperation();
        event->accept();
        return;
    }
    wordloom::TextView::keyDown(event);
}

void EditorTextView::keyUp(QKeyEvent *event)
{
    // X11 reports a held key as release and press pairs marked auto-repeat;
    // only the real release ends the repeat.
    if (m_heldRepeat && !event->isAutoRepeat()) {
        const std::optional<int> held = m_heldRepeat->heldKey();
        if (held && *held == event->key())
            m_heldRepeat->stop();
    }
    wordloom::TextView::keyUp(event);
}

void EditorTextView::dispatchHeldKey(QKeyEvent &event)
{
    wordloom::TextView::keyDown(&event);
}

// --- Escape ---

void EditorTextView::cancelOperation()
{
    if (onCancel && onCancel())
        return;
    collapseSelections();
}

void EditorTextView::collapseSelections()
{
    const auto &selections = selectionManager()->textSelections();
    if (selections.empty())
        return;
    if (selections.size() < 2 && selections.front()->range.length == 0)
        return;
    TextOffset start = 0;
    if (const wordloom::TextSelection *primary = selectionManager()->primarySelection()) {
        start = primary->range.location;
    } else {
        start = selections.front()->range.location;
        for (const wordloom::TextSelectionPtr &selection : selections)
            start = std::min(start, selection->range.location);
    }
    selectionManager()->setSelectedRange(TextRange(start, 0));
    setNeedsDisplay();
}

// --- Focus ---

bool EditorTextView::becomeFirstResponder()
{
    const bool accepted = wordloom::TextView::becomeFirstResponder();
    if (accepted) {
        if (!selectionManager()->textSelections().empty())
            selectionManager()->removeCursors();
        if (onFocusChange)
            onFocusChange(true);
    }
    return accepted;
}

bool EditorTextView::resignFirstResponder()
{
    if (m_heldRepeat)
        m_heldRepeat->stop();
    trimPendingAutoIndent(false);
    if (onFocusChange)
        onFocusChange(false);
    return wordloom::TextView::resignFirstResponder();
}

void EditorTextView::selectAll()
{
    isSelectingAll = true;
    wordloom::TextView::selectAll();
    isSelectingAll = false;
}

// --- Scrolling during pane drags ---

bool EditorTextView::autoscroll(QPointF documentPoint)
{
    if (suppressDragAutoscroll)
        return false;
    return wordloom::TextView::autoscroll(documentPoint);
}

void EditorTextView::wheelEvent(QWheelEvent *event)
{
    if (suppressDragAutoscroll) {
        event->accept();
        return;
    }
    wordloom::TextView::wheelEvent(event);
}

// --- Drops ---

std::optional<PaneDropArea> EditorTextView::dropLanding() const
{
    return PaneDropArea{QRectF(viewport()->rect()), contentInsets().top};
}

PaneDrag EditorTextView::paneDrag(const QDropEvent &event) const
{
    return PaneDrag{event.mimeData(), event.position(), event.possibleActions(), event.proposedAction(), event.source()};
}

bool EditorTextView::paneDragEntered(QDragMoveEvent *event)
{
    if (!event->mimeData() || !paneDropPayload || !paneDropPayload(*event->mimeData()))
        return false;
    suppressDragAutoscroll = true;
    m_paneDragActive = true;
    const Qt::DropAction action = splitDrop ? splitDrop->draggingUpdated(paneDrag(*event), dropLanding()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
    } else {
        event->setDropAction(action);
        event->accept();
    }
    return true;
}

void EditorTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (paneDragEntered(event)) {
        // Entered once, the drag keeps reporting its moves even where no
        // zone takes it.
        event->accept();
        return;
    }
    wordloom::TextView::dragEnterEvent(event);
}

void EditorTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (paneDragEntered(event))
        return;
    wordloom::TextView::dragMoveEvent(event);
}

void EditorTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    suppressDragAutoscroll = false;
    if (m_paneDragActive && splitDrop)
        splitDrop->endDrag(false);
    m_paneDragActive = false;
    wordloom::TextView::dragLeaveEvent(event);
}

void EditorTextView::dropEvent(QDropEvent *event)
{
    const std::optional<PaneDropArea> landing = dropLanding();
    suppressDragAutoscroll = false;
    const bool paneDrag = m_paneDragActive || (event->mimeData() && paneDropPayload && paneDropPayload(*event->mimeData()));
    m_paneDragActive = false;
    // A tab dropped here can replace this view in its pane: the drop
    // deletes it, and only what is held here outlives it.
    const std::shared_ptr<PaneDropZones> zones = splitDrop;
    const QPointer<EditorTextView> alive(this);
    bool taken = false;
    if (paneDrag && zones)
        taken = zones->performDrop(this->paneDrag(*event), landing);
    if (zones)
        zones->endDrag(true);
    if (taken || !alive) {
        event->acceptProposedAction();
        return;
    }
    wordloom::TextView::dropEvent(event);
}

} // namespace tamb
