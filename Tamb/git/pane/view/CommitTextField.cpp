#include "git/pane/view/CommitTextField.h"
#include "foundation/view/ClearField.h"

#include "foundation/view/ObjectKinds.h"
#include "foundation/view/PasteGuard.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

namespace tamb {

namespace {

// One for every commit field: set while a dismissal settles.
bool dismissing = false;

} // namespace

CommitTextField::CommitTextField(const QString &placeholder, QWidget *parent) : QPlainTextEdit(parent)
{
    setPlaceholderText(placeholder);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearFieldGround(this);
    QFont text = font();
    text.setPixelSize(12);
    setFont(text);
    // A commit message holds no tabs: Tab and Shift+Tab move on.
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    // Plain text, with its own undo history apart from the window's and
    // the other field's.
    document()->setUndoRedoEnabled(true);
}

CommitTextField::~CommitTextField() { removeClickMonitor(); }

void CommitTextField::setWantsFocus(bool wanted)
{
    if (wanted && !m_pushedFocus) {
        QPointer<CommitTextField> self(this);
        QTimer::singleShot(0, this, [self] {
            // A wish made while the field has no window is dropped, and so
            // is one the model took back meanwhile (the other field's turn).
            if (self && self->m_pushedFocus && self->window() && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
        });
    }
    m_pushedFocus = wanted;
}

void CommitTextField::setTextFromModel(const QString &text)
{
    if (toPlainText() == text) return;
    setPlainText(text);
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
}

bool CommitTextField::event(QEvent *event)
{
    // The field's own keys win over the window's shortcuts while it has
    // the keyboard (a diff or an editor may bind Ctrl+Return too).
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::AltModifier)) <= Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CommitTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ControlModifier) {
            if (onCommit) onCommit();
            event->accept();
            return;
        }
        if (onReturn) {
            onReturn();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CommitTextField::mousePressEvent(QMouseEvent *event)
{
    const bool wasFocused = hasFocus();
    QPlainTextEdit::mousePressEvent(event);
    // A click on the field that has the keyboard gives the model its focus
    // back, after a dismissal it did not see.
    if (wasFocused && onFocusChange) onFocusChange(true);
}

void CommitTextField::focusInEvent(QFocusEvent *event)
{
    if (dismissing) {
        clearFocus();
        return;
    }
    QPlainTextEdit::focusInEvent(event);
    ++m_focusIns;
    if (onFocusChange) onFocusChange(true);
    installClickMonitor();
}

void CommitTextField::insertFromMimeData(const QMimeData *source)
{
    if (holdsPastableData(source)) QPlainTextEdit::insertFromMimeData(source);
}

void CommitTextField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A window that stops being key, or a menu that opens over it, leaves
    // the field the keyboard's when it comes back.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    removeClickMonitor();
    // A press on a widget that takes the keyboard moves the focus before
    // any filter sees the press: that is a click outside the box too, unless
    // it went to the other field.
    if (event->reason() == Qt::MouseFocusReason && !isCommitFieldHit(QApplication::focusWidget())) dismiss(false);
    QPointer<CommitTextField> self(this);
    QTimer::singleShot(0, this, [self, focusIns = m_focusIns] {
        if (self && self->m_focusIns == focusIns && self->onFocusChange) self->onFocusChange(false);
    });
}

void CommitTextField::dismiss(bool resign)
{
    dismissing = true;
    if (onDismiss) onDismiss();
    if (resign) clearFocus();
    QTimer::singleShot(0, qApp, [] { dismissing = false; });
}

void CommitTextField::installClickMonitor()
{
    if (m_monitoring) return;
    m_monitoring = true;
    qApp->installEventFilter(this);
}

void CommitTextField::removeClickMonitor()
{
    if (!m_monitoring) return;
    m_monitoring = false;
    qApp->removeEventFilter(this);
}

bool CommitTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The monitor only looks: every press goes on to its target.
    // Presses on widgets only: the web engine's render items take presses too.
    if (event->type() == QEvent::MouseButtonPress)
        if (auto *widget = asWidget(watched)) {
            auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)
                handleClickOutside(widget, press->globalPosition());
        }
    return QPlainTextEdit::eventFilter(watched, event);
}

bool CommitTextField::isCommitFieldHit(QWidget *hit)
{
    for (QWidget *each = hit; each; each = each->parentWidget())
        if (dynamic_cast<CommitTextField *>(each)) return true;
    return false;
}

void CommitTextField::handleClickOutside(QWidget *target, const QPointF &globalPosition)
{

    if (!window() || target->window() != window()) return;
    if (isCommitFieldHit(target)) return;
    if (boundsMarker) {
        const QRect bounds(boundsMarker->mapToGlobal(QPoint(0, 0)), boundsMarker->size());
        if (bounds.contains(globalPosition.toPoint())) return;
    }
    dismiss(true);
}

} // namespace tamb
