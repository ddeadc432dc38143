#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QtGui/QKeySequence>

#include "shell/MainMenu.h"
#include "shell/TerminalKeys.h"

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace tamb::shell {

class MenuCommands;

// The key sequence of a chord, and of an item's shortcut (empty without one).
QKeySequence keySequenceFor(const Shortcut &shortcut);
QKeySequence keySequenceFor(const MenuEntry &entry);
// A key press as the menu compares it; none for a key the menu has no
// character for.
std::optional<KeyChord> keyChordFor(const QKeyEvent &event);
// Who a key press in a terminal goes to, by the terminal chord table.
TerminalChordOwner terminalChordOwner(const QKeyEvent &event);
// The terminal chord table's row that names the key; none when no row does.
const TerminalChordRow *terminalChordRow(const QKeyEvent &event);

// One window's menu bar, built from the main menu's entries. Its actions
// run the commands by name; each menu validates its items as it opens
// (enabled, check mark, title), and `validateAll` does so for every item
// before a shortcut may run. The standard editing items do not take their
// keys from the focused widget: their shortcut is shown only, and choosing
// them sends that key to the focused widget. Main thread only.
class MenuBarView {
public:
    struct Services {
        const MenuCommands *commands = nullptr;
        // The current Open Recent items, asked each time that menu opens.
        std::function<std::vector<MenuEntry>()> openRecent;
        // The application's open windows, listed at the foot of the Window
        // menu each time it opens: each by its title, the one the bar is
        // in checked, and what brings it forward.
        struct OpenWindow {
            std::string title;
            bool current = false;
            std::function<void()> bringForward;
        };
        std::function<std::vector<OpenWindow>()> openWindows;
    };

    MenuBarView(const std::vector<MenuEntry> &menu, Services services, QWidget *parent);
    ~MenuBarView();
    MenuBarView(const MenuBarView &) = delete;
    MenuBarView &operator=(const MenuBarView &) = delete;

    // Owned by the parent widget (a window's setMenuBar takes it).
    QMenuBar *menuBar() const { return m_menuBar; }
    void validateAll();
    // The action made for the first entry with `action`; null when none.
    QAction *actionFor(const std::string &action) const;
    QMenu *menuTitled(const std::string &title) const;
    // The widget with the keyboard; while the bar or one of its menus has
    // it (opened from the keyboard), the view of the window that had it
    // before, which the menu's commands act for. Null when none.
    QWidget *keyboardHolder() const;

private:
    void fill(QMenu *menu, const std::vector<MenuEntry> &entries);
    QAction *makeAction(QMenu *menu, const MenuEntry &entry);
    // An entry marked extraChord: its chord goes to the item before it.
    void addExtraChord(QMenu *menu, const MenuEntry &entry);
    void validate(QMenu *menu);
    void listOpenWindows(QMenu *menu);

    Services m_services;
    QMenuBar *m_menuBar = nullptr;
    // Gives the keyboard back from the bar's menus, knowing who had it
    // (owned by the bar).
    class MenuEscape;
    MenuEscape *m_escape = nullptr;
    std::vector<QAction *> m_actions;
    // The Window menu's items for the open windows, made anew as it opens.
    std::vector<QAction *> m_windowItems;
    std::set<std::string> m_boundSequences;
};

// The entry an action was made for (its copy); null for other actions.
const MenuEntry *menuEntryOf(const QAction *action);

} // namespace tamb::shell
