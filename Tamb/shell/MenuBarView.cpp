#include "shell/MenuBarView.h"

#include "foundation/view/PlainText.h"

#include "shell/MenuCommands.h"

#include "foundation/ValidatesEditItems.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtGui/QShortcut>

#include "look/glyphs/SymbolImages.h"

#include <cctype>
#include <optional>

namespace tamb::shell {

namespace {

class MenuEntryAction final : public QAction {
public:
    MenuEntryAction(const MenuEntry &entry, QObject *parent) : QAction(parent), entry(entry) {}
    const MenuEntry entry;
    // The palette the icon was drawn in (its cache key): every key with Ctrl
    // or Alt validates the menus, and drawing every icon again each time
    // cost ~10 ms a key; a palette that changed draws it again.
    std::optional<qint64> iconPalette;
    // The chords the item took (its own, then its extra entries'); the one
    // shown is first.
    QKeySequence own;
    QList<QKeySequence> extras;
    void showChords(bool extraFirst)
    {
        if (own.isEmpty() || extras.isEmpty()) return;
        QList<QKeySequence> wanted = extras;
        if (extraFirst) wanted.insert(1, own);
        else wanted.prepend(own);
        if (shortcuts() != wanted) setShortcuts(wanted);
    }
};

Qt::KeyboardModifiers qtModifiers(unsigned modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers & KeyModifier::ctrl) result |= Qt::ControlModifier;
    if (modifiers & KeyModifier::alt) result |= Qt::AltModifier;
    if (modifiers & KeyModifier::meta) result |= Qt::MetaModifier;
    if (modifiers & KeyModifier::shift) result |= Qt::ShiftModifier;
    return result;
}

std::optional<Qt::Key> qtKey(char16_t character)
{
    switch (character) {
    case MenuKey::upArrow: return Qt::Key_Up;
    case MenuKey::downArrow: return Qt::Key_Down;
    case MenuKey::leftArrow: return Qt::Key_Left;
    case MenuKey::rightArrow: return Qt::Key_Right;
    case MenuKey::returnKey: return Qt::Key_Return;
    case MenuKey::deleteKey: return Qt::Key_Backspace;
    case MenuKey::tab: return Qt::Key_Tab;
    case MenuKey::pageUp: return Qt::Key_PageUp;
    case MenuKey::pageDown: return Qt::Key_PageDown;
    default: break;
    }
    // Qt's codes of printable ASCII keys are their upper-case characters.
    if (character > 0x20 && character < 0x7F) return Qt::Key(std::toupper(int(character)));
    if (character == MenuKey::space) return Qt::Key_Space;
    return std::nullopt;
}

// Whether choosing the item hands its key to the focused widget instead of
// taking the key from it.
bool keyGoesToFocus(const MenuEntry &entry)
{
    static const char *const editing[] = {"undo", "redo", "cut", "copy", "paste", "selectAll"};
    if (entry.target != MenuTarget::responderChain) return false;
    for (const char *action : editing)
        if (entry.action == action) return true;
    return false;
}

// Whether the focused view (or one around it) lets an item whose key it
// takes act now; a view that does not say leaves it enabled.
bool focusAllows(const MenuEntry &entry)
{
    for (QWidget *view = QApplication::focusWidget(); view; view = view->parentWidget())
        if (const auto *validating = dynamic_cast<const ValidatesEditItems *>(view))
            if (const std::optional<bool> enabled = validating->editItemEnabled(entry.action)) return *enabled;
    return true;
}

// The title the focused view (or one around it) gives an item whose key it
// takes; its own title when none says.
std::string focusTitle(const MenuEntry &entry)
{
    for (QWidget *view = QApplication::focusWidget(); view; view = view->parentWidget())
        if (const auto *validating = dynamic_cast<const ValidatesEditItems *>(view))
            if (std::optional<std::string> title = validating->editItemTitle(entry.action)) return *title;
    return entry.title;
}

// An item's shown text: its title, and the key the focused widget keeps
// (shown, not taken) after a tab.
QString titleWithKey(const std::string &title, const QKeySequence &shownKey)
{
    QString text = literalTitle(QString::fromStdString(title));
    if (!shownKey.isEmpty()) text += QLatin1Char('\t') + shownKey.toString(QKeySequence::NativeText);
    return text;
}

void sendKeyToFocus(const QKeySequence &sequence)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || sequence.isEmpty()) return;
    const QKeyCombination combination = sequence[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
}

} // namespace

QKeySequence keySequenceFor(const Shortcut &shortcut)
{
    const std::optional<Qt::Key> key = qtKey(shortcut.key);
    if (!key) return {};
    return QKeySequence(QKeyCombination(qtModifiers(shortcut.modifiers), *key));
}

QKeySequence keySequenceFor(const MenuEntry &entry)
{
    return entry.shortcut ? keySequenceFor(*entry.shortcut) : QKeySequence();
}

namespace {

unsigned keyModifiersOf(Qt::KeyboardModifiers modifiers)
{
    unsigned bits = 0;
    if (modifiers & Qt::ControlModifier) bits |= KeyModifier::ctrl;
    if (modifiers & Qt::AltModifier) bits |= KeyModifier::alt;
    if (modifiers & Qt::MetaModifier) bits |= KeyModifier::meta;
    if (modifiers & Qt::ShiftModifier) bits |= KeyModifier::shift;
    return bits;
}

} // namespace

std::optional<KeyChord> keyChordFor(const QKeyEvent &event)
{
    KeyChord chord;
    chord.modifiers = keyModifiersOf(event.modifiers());
    const int key = event.key();
    switch (key) {
    case Qt::Key_Up: chord.characters = std::u16string(1, MenuKey::upArrow); break;
    case Qt::Key_Down: chord.characters = std::u16string(1, MenuKey::downArrow); break;
    case Qt::Key_Left: chord.characters = std::u16string(1, MenuKey::leftArrow); break;
    case Qt::Key_Right: chord.characters = std::u16string(1, MenuKey::rightArrow); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: chord.characters = std::u16string(1, MenuKey::returnKey); break;
    case Qt::Key_Backspace: chord.characters = std::u16string(1, MenuKey::deleteKey); break;
    // Shift+Tab arrives as Backtab, with Shift held.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: chord.characters = std::u16string(1, MenuKey::tab); break;
    case Qt::Key_PageUp: chord.characters = std::u16string(1, MenuKey::pageUp); break;
    case Qt::Key_PageDown: chord.characters = std::u16string(1, MenuKey::pageDown); break;
    case Qt::Key_F10: chord.characters = std::u16string(1, MenuKey::f10); break;
    default:
        if (key >= 0x20 && key < 0x7F) chord.characters = std::u16string(1, char16_t(std::tolower(key)));
        else return std::nullopt;
    }
    return chord;
}

TerminalChordOwner terminalChordOwner(const QKeyEvent &event)
{
    if (const std::optional<KeyChord> chord = keyChordFor(event)) return terminalChordOwner(chord->characters.front(), chord->modifiers);
    return terminalChordOwner(0, keyModifiersOf(event.modifiers()));
}

const TerminalChordRow *terminalChordRow(const QKeyEvent &event)
{
    const std::optional<KeyChord> chord = keyChordFor(event);
    return chord ? terminalChordRow(chord->characters.front(), chord->modifiers) : nullptr;
}

namespace {

// Titles are plain text (folder and branch names among them).
QString shownTitle(const std::string &title) { return literalTitle(QString::fromStdString(title)); }

} // namespace

const MenuEntry *menuEntryOf(const QAction *action)
{
    const auto *made = dynamic_cast<const MenuEntryAction *>(action);
    return made ? &made->entry : nullptr;
}

// Escape in a menu of the bar closes it and gives the keyboard back to the
// view that had it before the menu (or the bar) took it. Left to itself, a
// menu closed by Escape leaves the bar holding the keyboard with its title
// marked, so that every key (Ctrl+Z, a letter) goes to the bar until a
// second Escape.
class MenuBarView::MenuEscape final : public QObject {
public:
    explicit MenuEscape(QMenuBar *bar) : QObject(bar), m_bar(bar)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now && now != m_bar && now->window() == m_bar->window() && !qobject_cast<QMenu *>(now)) m_holder = now;
            else if (now == m_bar && old && old != m_bar && old->window() == m_bar->window()) m_holder = old;
        });
    }
    void watch(QMenu *menu) { menu->installEventFilter(this); }
    QWidget *holder() const { return m_holder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto *menu = static_cast<QMenu *>(watched);
        QPointer<QWidget> back = m_holder;
        menu->hide();
        if (back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::PopupFocusReason);
        else if (m_bar->hasFocus()) m_bar->clearFocus();
        return true;
    }

private:
    QMenuBar *m_bar;
    QPointer<QWidget> m_holder;
};

MenuBarView::MenuBarView(const std::vector<MenuEntry> &menu, Services services, QWidget *parent)
    : m_services(std::move(services)), m_menuBar(new QMenuBar(parent))
{
    m_escape = new MenuEscape(m_menuBar);
    for (const MenuEntry &top : menu) {
        QMenu *submenu = m_menuBar->addMenu(shownTitle(top.title));
        submenu->setObjectName(QString::fromStdString(top.title));
        m_escape->watch(submenu);
        fill(submenu, top.submenu);
        if (top.title == "Window" && m_services.openWindows) listOpenWindows(submenu);
    }
    // F10 opens the bar's first menu with the keyboard in it, as a Linux
    // desktop opens a window's menus: the arrows go on along the bar and
    // down its menus (the Window menu's list of windows among them), and
    // Escape gives the keyboard back. Without it a keyboard alone never
    // reached the menus, nor, with no window manager, another window.
    if (parent) {
        auto *open = new QShortcut(QKeySequence(Qt::Key_F10), parent, parent, [bar = m_menuBar] {
            const QList<QAction *> menus = bar->actions();
            if (menus.isEmpty() || bar->activeAction()) return;
            bar->setActiveAction(menus.front());
        });
        open->setContext(Qt::WindowShortcut);
    }
}

void MenuBarView::listOpenWindows(QMenu *menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        for (QAction *item : std::exchange(m_windowItems, {})) {
            menu->removeAction(item);
            delete item;
        }
        const std::vector<Services::OpenWindow> windows = m_services.openWindows();
        if (windows.empty()) return;
        m_windowItems.push_back(menu->addSeparator());
        for (const Services::OpenWindow &window : windows) {
            // The title as written: an ampersand in a folder's name is no
            // mnemonic.
            QString title = QString::fromStdString(window.title);
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction *item = menu->addAction(title);
            item->setCheckable(true);
            item->setChecked(window.current);
            QObject::connect(item, &QAction::triggered, item, [bring = window.bringForward] {
                if (bring) bring();
            });
            m_windowItems.push_back(item);
        }
    });
}

MenuBarView::~MenuBarView() = default;

void MenuBarView::fill(QMenu *menu, const std::vector<MenuEntry> &entries)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { validate(menu); });
    // An item's tooltip (a recent folder's whole path, why an item is
    // disabled) shows when the pointer rests on it.
    menu->setToolTipsVisible(true);
    for (const MenuEntry &entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        if (entry.hasSubmenu) {
            QMenu *submenu = menu->addMenu(shownTitle(entry.title));
            submenu->setObjectName(QString::fromStdString(entry.title));
            if (entry.title == "Open Recent" && m_services.openRecent) {
                QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this, submenu] {
                    for (QAction *action : submenu->actions()) {
                        std::erase(m_actions, action);
                        submenu->removeAction(action);
                        delete action;
                    }
                    for (const MenuEntry &recent : m_services.openRecent()) {
                        if (recent.separator) submenu->addSeparator();
                        else makeAction(submenu, recent);
                    }
                });
            }
            fill(submenu, entry.submenu);
            continue;
        }
        if (entry.extraChord) {
            addExtraChord(menu, entry);
            continue;
        }
        makeAction(menu, entry);
    }
}

void MenuBarView::addExtraChord(QMenu *menu, const MenuEntry &entry)
{
    auto *item = menu->actions().isEmpty() ? nullptr : dynamic_cast<MenuEntryAction *>(menu->actions().back());
    const QKeySequence sequence = keySequenceFor(entry);
    if (!item || item->entry.action != entry.action || item->own.isEmpty() || sequence.isEmpty() ||
        !m_boundSequences.insert(sequence.toString().toStdString()).second)
        return;
    item->extras.push_back(sequence);
    item->showChords(false);
}

QAction *MenuBarView::makeAction(QMenu *menu, const MenuEntry &entry)
{
    auto *action = new MenuEntryAction(entry, menu);
    const QKeySequence sequence = keySequenceFor(entry);
    // Items of one action may share a chord (Find in Workspace is in two
    // menus): the first takes it, so that the key is never ambiguous.
    const bool chordTaken = !sequence.isEmpty() && !m_boundSequences.insert(sequence.toString().toStdString()).second;
    if (keyGoesToFocus(entry) || chordTaken) {
        // Shown, not taken: the focused widget keeps its own key.
        action->setText(titleWithKey(entry.title, sequence));
    } else {
        action->setShortcut(sequence);
        action->own = sequence;
        action->setText(shownTitle(entry.title));
    }
    // A held key repeats a command at most once per turn of the event
    // loop; the application object does that, not the shortcut.
    action->setAutoRepeat(false);
    if (!entry.toolTip.empty()) action->setToolTip(plainToolTip(QString::fromStdString(entry.toolTip)));
    menu->addAction(action);
    m_actions.push_back(action);
    const MenuCommands *commands = m_services.commands;
    QObject::connect(action, &QAction::triggered, action, [action, sequence, commands] {
        if (keyGoesToFocus(action->entry)) {
            sendKeyToFocus(sequence);
            return;
        }
        if (commands) commands->perform(action->entry);
    });
    const MenuItemState state = commands && !keyGoesToFocus(entry) ? commands->validate(entry) : MenuItemState{true, {}, {}};
    action->setEnabled(state.enabled);
    if (state.toolTip) action->setToolTip(QString::fromStdString(*state.toolTip));
    return action;
}

void MenuBarView::validate(QMenu *menu)
{
    for (QAction *each : menu->actions()) {
        auto *action = dynamic_cast<MenuEntryAction *>(each);
        if (!action) continue;
        if (keyGoesToFocus(action->entry)) {
            action->setEnabled(focusAllows(action->entry));
            action->setText(titleWithKey(focusTitle(action->entry), keySequenceFor(action->entry)));
            continue;
        }
        const MenuItemState state = m_services.commands ? m_services.commands->validate(action->entry) : MenuItemState{};
        action->setEnabled(state.enabled);
        action->setCheckable(state.checked.has_value());
        if (state.checked) action->setChecked(*state.checked);
        action->setText(shownTitle(state.title.value_or(action->entry.title)));
        action->setToolTip(QString::fromStdString(state.toolTip.value_or(action->entry.toolTip)));
        action->showChords(state.showsExtraChord);
        // Drawn in the colours of the look in force when the menu opens.
        if (!action->entry.image.empty() && action->iconPalette != menu->palette().cacheKey()) {
            action->setIcon(symbolIcon(action->entry.image, menu->palette()));
            action->iconPalette = menu->palette().cacheKey();
        }
    }
}

QWidget *MenuBarView::keyboardHolder() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == m_menuBar || qobject_cast<QMenu *>(focus))) {
        QWidget *before = m_escape ? m_escape->holder() : nullptr;
        return before && before->isVisible() ? before : nullptr;
    }
    return focus;
}

void MenuBarView::validateAll()
{
    for (QMenu *menu : m_menuBar->findChildren<QMenu *>()) validate(menu);
}

QAction *MenuBarView::actionFor(const std::string &name) const
{
    for (QAction *each : m_actions)
        if (const MenuEntry *entry = menuEntryOf(each); entry && entry->action == name) return each;
    return nullptr;
}

QMenu *MenuBarView::menuTitled(const std::string &title) const
{
    return m_menuBar->findChild<QMenu *>(QString::fromStdString(title));
}

} // namespace tamb::shell
