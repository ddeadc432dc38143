#include "foundation/view/KeyboardReturn.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace tamb {

namespace {

class KeyboardReturn final : public QObject {
public:
    KeyboardReturn(QWidget *popup, QWidget *returnTo)
        : QObject(popup)
        , m_popup(popup)
        , m_window(returnTo ? returnTo->window() : nullptr)
        , m_focus(returnTo)
        , m_shown(popup->isVisible())
    {
        popup->installEventFilter(this);
    }
    // A popup deleted while it shows goes without a hide of its own.
    ~KeyboardReturn() override
    {
        if (m_shown) giveBack();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_popup) {
            if (event->type() == QEvent::Show) m_shown = true;
            if (event->type() == QEvent::Hide && m_shown) {
                m_shown = false;
                giveBack();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void giveBack() const
    {
        if (!m_window) return;
        QTimer::singleShot(0, m_window, [window = m_window, focus = m_focus] {
            if (!window || !window->isVisible()) return;
            QWidget *active = QApplication::activeWindow();
            if (active && active != window && active->isVisible()) return;
            window->activateWindow();
            if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled())
                focus->setFocus(Qt::ActiveWindowFocusReason);
        });
    }

    QWidget *m_popup;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    bool m_shown;
};

} // namespace

void giveKeyboardBackOnClose(QWidget *popup, QWidget *returnTo)
{
    if (!popup) return;
    if (!returnTo) returnTo = QApplication::focusWidget();
    // What lies in the popup itself is no place to come back to.
    if (returnTo && returnTo->window() == popup) returnTo = nullptr;
    if (!returnTo && popup->parentWidget()) returnTo = popup->parentWidget()->window();
    new KeyboardReturn(popup, returnTo);
}

} // namespace tamb
