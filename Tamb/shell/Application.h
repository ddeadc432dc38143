#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QtCore/QPointer>

#include <QtWidgets/QApplication>

class QEvent;
class QObject;

namespace tamb::shell {

struct KeyChord;
struct MenuEntry;

// The application-wide handling of keys, before any window sees them:
// Ctrl+Alt+"." shows the About window and Ctrl+Alt+"," the Settings window
// at its Assistant section, whichever window is in front; a held key whose
// main-menu command is enabled runs that command at most once per turn of
// the event loop (repeats that arrive while the loop is busy are dropped,
// not queued), unless a view took the key's first press (a panel's
// Ctrl+Return that closed it): that key's repeats are its window's, and
// held on into another window they run no menu command there. In a window
// with no menu bar of its own (Settings, About, Acknowledgements) the first
// press of an enabled main-menu command's chord runs it too, so Ctrl+W
// closes that window. A widget that takes raw keys (a terminal) keeps the
// chords the terminal chord table gives it (the shell's control
// characters) instead of losing them to menu shortcuts; the others reach
// the menu as from an editor. Main thread only.
class ApplicationKeys {
public:
    ApplicationKeys() = default;
    ApplicationKeys(const ApplicationKeys &) = delete;
    ApplicationKeys &operator=(const ApplicationKeys &) = delete;
    ~ApplicationKeys();

    std::function<void()> showAbout;
    std::function<void()> showSettings;
    // The main menu as keys meet it; each may be left empty.
    std::function<const MenuEntry *(const KeyChord &)> menuItemFor;
    std::function<bool(const MenuEntry &)> isEnabled;
    std::function<void(const MenuEntry &)> perform;
    // Brings the menus' enabled states up to date before a shortcut runs.
    std::function<void()> validateMenus;
    // Whether `receiver` is (inside) a widget that takes raw keys, and
    // whether that one shows a full-screen program's own screen.
    std::function<bool(QObject *receiver)> takesRawKeys;
    std::function<bool(QObject *receiver)> showsFullScreenProgram;
    // Whether `receiver` is in the active window and that window shows no
    // menu bar of its own (no workspace window owns it).
    std::function<bool(QObject *receiver)> outsideMenuBars;
    // Makes the window `receiver` is in the active one when no window of
    // the application is active; whether it did.
    std::function<bool(QObject *receiver)> activateKeyWindow;

    // True when the event is consumed.
    bool handle(QObject *receiver, QEvent *event);
    bool replayAllowed() const { return m_replayAllowed; }

private:
    void noteReplay();

    bool m_replayAllowed = true;
    // The last first press a view took as a key (not a menu shortcut), and
    // the window it was in, until its key is let go.
    struct ViewPress {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QPointer<QObject> window;
    };
    std::optional<ViewPress> m_viewPress;
    // The loop's about-to-wait observer that re-arms the replay; it lives on
    // the event dispatcher, which outlasts these keys, so it is ended with
    // them.
    QMetaObject::Connection m_observer;
};

// The application object. An exception that escapes an event handler is
// logged (ExceptionLogger) and the event dropped, so one failing handler
// does not take the whole editor down with unsaved work.
class Application final : public QApplication {
public:
    Application(int &argc, char **argv);
    ~Application() override;

    ApplicationKeys keys;

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tamb::shell
