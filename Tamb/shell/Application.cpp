#include "shell/Application.h"

#include "foundation/view/ObjectKinds.h"
#include "shell/ExceptionLogger.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace tamb::shell {

namespace {

bool isKeyEvent(QEvent::Type type) { return type == QEvent::KeyPress || type == QEvent::ShortcutOverride; }

bool isKeyOrRelease(QEvent::Type type) { return isKeyEvent(type) || type == QEvent::KeyRelease; }

// The window a key event is in: it reaches the window first, then the
// widget with the keyboard and its parents.
QObject *windowOf(QObject *receiver)
{
    // The web engine's render items take keys too.
    if (QWidget *widget = asWidget(receiver)) {
        QWidget *top = widget->window();
        if (QWindow *handle = top->windowHandle()) return handle;
        return top;
    }
    return receiver;
}

} // namespace

bool ApplicationKeys::handle(QObject *receiver, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto *release = static_cast<QKeyEvent *>(event);
        if (!release->isAutoRepeat() && m_viewPress && m_viewPress->key == release->key()) m_viewPress.reset();
        return false;
    }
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

    // With no window manager, X leaves the keyboard on the screen when the
    // window that had it closes, and gives the keys to the window under the
    // pointer while no window is active: that window's menu shortcuts cannot
    // match, and a command's chord (Ctrl+Shift+F) would reach its focused
    // view, the text after it too. The window is made active first, and the
    // first press of an enabled command's chord runs here.
    if (!overriding && !key->isAutoRepeat() && activateKeyWindow && activateKeyWindow(receiver) && menuItemFor) {
        if (const std::optional<KeyChord> chord = keyChordFor(*key)) {
            if (const MenuEntry *item = menuItemFor(*chord); item && !item->action.empty() && isEnabled && isEnabled(*item)) {
                m_viewPress.reset();
                if (perform) perform(*item);
                return consume();
            }
        }
    }

    // A window without a menu bar of its own has no shortcuts for the main
    // menu's chords: the first press of an enabled command's chord runs it
    // here (a claimed override brings the press), as its repeats would.
    if (!key->isAutoRepeat() && outsideMenuBars && menuItemFor && outsideMenuBars(receiver)) {
        if (const std::optional<KeyChord> chord = keyChordFor(*key)) {
            if (const MenuEntry *item = menuItemFor(*chord); item && !item->action.empty() && isEnabled && isEnabled(*item)) {
                m_viewPress.reset();
                if (!overriding && perform) perform(*item);
                return consume();
            }
        }
    }

    // A first press that arrives as a key went to a view, not to a menu
    // shortcut (which would have taken it); a new first press starts over.
    if (!key->isAutoRepeat()) {
        if (overriding) m_viewPress.reset();
        else m_viewPress = ViewPress{key->key(), key->modifiers(), windowOf(receiver)};
    }

    // Held-key repeat of a main-menu command.
    if (key->isAutoRepeat() && menuItemFor) {
        if (const std::optional<KeyChord> chord = keyChordFor(*key)) {
            if (const MenuEntry *item = menuItemFor(*chord); item && !item->action.empty() && isEnabled && isEnabled(*item)) {
                // A view's key is its own to repeat, in its window; held on
                // past it into another window (a panel it closed) it does
                // nothing there.
                if (m_viewPress && m_viewPress->key == key->key() && m_viewPress->modifiers == key->modifiers()) {
                    if (m_viewPress->window == windowOf(receiver)) return false;
                    return consume();
                }
                if (!overriding && m_replayAllowed) {
                    noteReplay();
                    if (perform) perform(*item);
                }
                return consume();
            }
        }
    }

    if (!overriding) return false;
    // In a terminal the chord table says which chords are the shell's
    // (claimed here, so no menu shortcut takes them and the press reaches
    // the terminal) and which reach the menu as from an editor.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((modifiers != Qt::NoModifier || key->key() == Qt::Key_F10) && takesRawKeys && takesRawKeys(receiver) &&
        terminalTakes(terminalChordOwner(*key), showsFullScreenProgram && showsFullScreenProgram(receiver)))
        return consume();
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
        if (isKeyOrRelease(event->type()) && keys.handle(receiver, event)) return true;
        return QApplication::notify(receiver, event);
    } catch (...) {
        processExceptionLogger().logRaised(describeException(std::current_exception()));
        return false;
    }
}

} // namespace tamb::shell
