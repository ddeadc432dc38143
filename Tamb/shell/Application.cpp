#include "shell/Application.h"

#include "shell/ExceptionLogger.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtGui/QKeyEvent>

namespace tamb::shell {

namespace {

bool isKeyEvent(QEvent::Type type) { return type == QEvent::KeyPress || type == QEvent::ShortcutOverride; }

} // namespace

bool ApplicationKeys::handle(QObject *receiver, QEvent *event)
{
    if (!isKeyEvent(event->type())) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool overriding = event->type() == QEvent::ShortcutOverride;
    // A consumed override still has to be accepted, or the shortcut map
    // would go on to run a menu shortcut for the same key.
    const auto consume = [&] {
        event->accept();
        return true;
    };

    // Global shortcuts: exactly Ctrl and Alt (a keypad key fails the test).
    if (key->modifiers() == (Qt::ControlModifier | Qt::AltModifier) &&
        (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma)) {
        if (!overriding) {
            const auto &show = key->key() == Qt::Key_Period ? showAbout : showSettings;
            if (show) show();
        }
        return consume();
    }

    // Held-key repeat of a main-menu command.
    if (key->isAutoRepeat() && menuItemFor) {
        if (const std::optional<KeyChord> chord = keyChordFor(*key)) {
            if (const MenuEntry *item = menuItemFor(*chord); item && !item->action.empty() && isEnabled && isEnabled(*item)) {
                if (!overriding && m_replayAllowed) {
                    noteReplay();
                    if (perform) perform(*item);
                }
                return consume();
            }
        }
    }

    if (!overriding) return false;
    // A terminal's Ctrl+key is a control character, not a menu command;
    // Ctrl+Shift and the other modifiers still reach the menu.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && takesRawKeys && takesRawKeys(receiver)) return consume();
    // Only a key with Ctrl, Alt or Meta can be a menu shortcut; plain typing
    // costs nothing here.
    if (validateMenus && (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) validateMenus();
    return false;
}

ApplicationKeys::~ApplicationKeys() { QObject::disconnect(m_observer); }

void ApplicationKeys::noteReplay()
{
    m_replayAllowed = false;
    if (m_observer) return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    // Re-armed each time the loop is about to wait: one replay per turn.
    m_observer = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { m_replayAllowed = true; });
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

Application::~Application() = default;

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        if (isKeyEvent(event->type()) && keys.handle(receiver, event)) return true;
        return QApplication::notify(receiver, event);
    } catch (...) {
        processExceptionLogger().logRaised(describeException(std::current_exception()));
        return false;
    }
}

} // namespace tamb::shell
