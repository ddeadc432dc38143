#include "shell/KeyboardReturn.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tamb::shell {

void KeyboardReturn::shown(const QWidget &shown)
{
    if (QWidget *active = QApplication::activeWindow(); active && active != &shown) m_returnTo = active;
}

void KeyboardReturn::closed(const QWidget &closed)
{
    if (!m_returnTo) return;
    // After the close has run its course, so that the activation is not
    // lost to the window that is going.
    QTimer::singleShot(0, m_returnTo, [returnTo = m_returnTo, gone = QPointer<const QWidget>(&closed)] {
        if (!returnTo || !returnTo->isVisible() || (gone && gone->isVisible())) return;
        returnTo->activateWindow();
    });
}

} // namespace tamb::shell
