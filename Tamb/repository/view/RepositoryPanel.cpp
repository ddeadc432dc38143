#include "repository/view/RepositoryPanel.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>

namespace tamb {

RepositoryPanel::RepositoryPanel(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("repositoryPanel"));
}

RepositoryPanel::~RepositoryPanel()
{
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
}

bool RepositoryPanel::isOpenSelectionKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's Enter is another key (and a keypad Return carries the
    // keypad flag); Shift or Meta with Ctrl is a different chord.
    return key == Qt::Key_Return && (modifiers & ~Qt::AltModifier) == Qt::ControlModifier;
}

bool RepositoryPanel::isCancelKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_Escape && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void RepositoryPanel::openSelection(const QKeyEvent &key)
{
    if (onOpenSelection) onOpenSelection(key.modifiers().testFlag(Qt::AltModifier));
}

bool RepositoryPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Reached when no view inside wants the chord: claimed here, no
        // menu item or shortcut of the same chord runs; the press follows.
        auto *key = static_cast<QKeyEvent *>(event);
        if (isOpenSelectionKey(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isOpenSelectionKey(key->key(), key->modifiers())) {
            openSelection(*key);
            event->accept();
            return true;
        }
        // Only an Escape that every view inside left alone gets here.
        if (isCancelKey(key->key(), key->modifiers())) {
            if (onCancel) onCancel();
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Show:
    case QEvent::WinIdChange: watchWindowHandle(); break;
    default: break;
    }
    return QWidget::event(event);
}

void RepositoryPanel::watchWindowHandle()
{
    QWindow *handle = windowHandle();
    if (!handle || handle == m_watchedWindow) return;
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = handle;
    handle->installEventFilter(this);
}

bool RepositoryPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The open chord is the window's before it is the focused view's: a
    // press comes to the window first, and goes to the focused view from
    // there, which might take Return with any modifier for its own.
    if (watched == m_watchedWindow && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isOpenSelectionKey(key->key(), key->modifiers())) {
            openSelection(*key);
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamb
