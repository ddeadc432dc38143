#include "shell/Application.h"
#include "shell/MainMenu.h"
#include "shell/TerminalKeys.h"

#include <QtGui/QKeyEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

namespace tamb::shell {
namespace {

struct KeysFixture : ::testing::Test {
    std::vector<MenuEntry> menu = buildMainMenu(syntaxColoringLanguages(), {});
    ApplicationKeys keys;
    QWidget target;
    QWidget other;
    std::vector<std::string> ran;
    int abouts = 0, settings = 0, validations = 0;
    bool enabled = true;
    bool rawKeys = false;

    KeysFixture()
    {
        keys.showAbout = [this] { ++abouts; };
        keys.showSettings = [this] { ++settings; };
        keys.menuItemFor = [this](const KeyChord &chord) { return menuItemForKeyEvent(menu, chord); };
        keys.isEnabled = [this](const MenuEntry &) { return enabled; };
        keys.perform = [this](const MenuEntry &entry) { ran.push_back(entry.action); };
        keys.validateMenus = [this] { ++validations; };
        keys.takesRawKeys = [this](QObject *) { return rawKeys; };
    }

    // One turn of the loop that ends in a wait.
    static void idleOnce()
    {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // (consumed, accepted)
    std::pair<bool, bool> send(int key, Qt::KeyboardModifiers modifiers, bool repeat = false,
                               QEvent::Type type = QEvent::KeyPress, QWidget *receiver = nullptr)
    {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        if (type == QEvent::ShortcutOverride) event.ignore();
        const bool consumed = keys.handle(receiver ? receiver : &target, &event);
        return {consumed, event.isAccepted()};
    }
};

TEST_F(KeysFixture, GlobalShortcutsNeedExactlyCtrlAndAlt)
{
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::AltModifier;
    EXPECT_EQ(send(Qt::Key_Period, both, false, QEvent::ShortcutOverride), std::pair(true, true))
        << "the override is claimed so no menu shortcut runs";
    EXPECT_EQ(abouts, 0);
    EXPECT_TRUE(send(Qt::Key_Period, both).first);
    EXPECT_EQ(abouts, 1);
    EXPECT_TRUE(send(Qt::Key_Comma, both).first);
    EXPECT_EQ(settings, 1);

    EXPECT_FALSE(send(Qt::Key_Period, both | Qt::ShiftModifier).first) << "Shift fails the test";
    EXPECT_FALSE(send(Qt::Key_Period, both | Qt::KeypadModifier).first) << "so does the keypad";
    EXPECT_FALSE(send(Qt::Key_Period, Qt::ControlModifier).first);
    EXPECT_FALSE(send(Qt::Key_Slash, both).first);
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(settings, 1);
}

TEST_F(KeysFixture, AHeldMenuKeyRunsItsCommandOncePerTurnOfTheLoop)
{
    const Qt::KeyboardModifiers nextTab = Qt::ControlModifier | Qt::ShiftModifier;
    // A first press goes to the menu's shortcut: its override is left
    // alone, and no key follows it.
    EXPECT_EQ(send(Qt::Key_BracketRight, nextTab, false, QEvent::ShortcutOverride), std::pair(false, false));
    EXPECT_TRUE(ran.empty());

    EXPECT_EQ(send(Qt::Key_BracketRight, nextTab, true, QEvent::ShortcutOverride), std::pair(true, true));
    EXPECT_TRUE(send(Qt::Key_BracketRight, nextTab, true).first);
    EXPECT_EQ(ran, std::vector<std::string>{"selectNextTab"});
    EXPECT_FALSE(keys.replayAllowed());
    EXPECT_TRUE(send(Qt::Key_BracketRight, nextTab, true).first) << "dropped, not queued";
    EXPECT_EQ(ran.size(), 1u);

    // The loop waits once: the next repeat runs again.
    idleOnce();
    EXPECT_TRUE(keys.replayAllowed());
    EXPECT_TRUE(send(Qt::Key_BracketRight, nextTab, true).first);
    EXPECT_EQ(ran.size(), 2u);

    // A disabled command's repeats, and keys no item uses, go through.
    idleOnce();
    enabled = false;
    EXPECT_FALSE(send(Qt::Key_BracketRight, nextTab, true).first);
    enabled = true;
    EXPECT_FALSE(send(Qt::Key_X, Qt::NoModifier, true).first) << "held typing repeats normally";
    EXPECT_FALSE(send(Qt::Key_Down, Qt::NoModifier, true).first);
    EXPECT_EQ(ran.size(), 2u);
}

// A first press a view took as a key (a panel's Ctrl+Return, which closed
// it) is that view's window's to repeat: held on into another window it
// runs no menu command there, until the key is let go.
TEST_F(KeysFixture, AKeyAViewTookRepeatsNoMenuCommandInAnotherWindow)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    EXPECT_FALSE(send(Qt::Key_Return, ctrl).first) << "the first press reaches the panel";
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(send(Qt::Key_Return, ctrl, true, QEvent::ShortcutOverride, &other), std::pair(true, true));
        EXPECT_TRUE(send(Qt::Key_Return, ctrl, true, QEvent::KeyPress, &other).first) << "dropped in the view behind";
        EXPECT_FALSE(send(Qt::Key_Return, ctrl, true, QEvent::KeyRelease, &other).first);
        idleOnce();
    }
    EXPECT_TRUE(ran.empty()) << "no Insert Line Below";
    EXPECT_FALSE(send(Qt::Key_Return, ctrl, true).first) << "the view that took it gets its own repeats";
    QWidget inside(&target);
    EXPECT_FALSE(send(Qt::Key_Return, ctrl, true, QEvent::ShortcutOverride, &inside).first) << "so does its window";
    EXPECT_TRUE(ran.empty());

    // Let go; pressed again where the menu's shortcut takes the first press
    // (so no key arrives), the repeats run the command as before.
    EXPECT_FALSE(send(Qt::Key_Return, ctrl, false, QEvent::KeyRelease, &other).first);
    EXPECT_TRUE(send(Qt::Key_Return, ctrl, true, QEvent::KeyPress, &other).first);
    EXPECT_EQ(ran, std::vector<std::string>{"insertLineBelow"});
}

TEST_F(KeysFixture, ATerminalKeepsItsControlKeys)
{
    EXPECT_EQ(send(Qt::Key_W, Qt::ControlModifier, false, QEvent::ShortcutOverride), std::pair(false, false));
    EXPECT_EQ(validations, 1) << "the menus are brought up to date before a shortcut";
    EXPECT_EQ(send(Qt::Key_W, Qt::NoModifier, false, QEvent::ShortcutOverride), std::pair(false, false));
    EXPECT_EQ(validations, 1) << "but not for plain typing";
    rawKeys = true;
    EXPECT_EQ(send(Qt::Key_W, Qt::ControlModifier, false, QEvent::ShortcutOverride), std::pair(true, true));
    EXPECT_EQ(send(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false, QEvent::ShortcutOverride), std::pair(false, false))
        << "Ctrl+Shift still reaches the menu";
    EXPECT_FALSE(send(Qt::Key_W, Qt::ControlModifier).first) << "the press itself goes to the terminal";
}

// Both halves of the terminal chord table, as a terminal with the keyboard
// meets them: the shell's chords are claimed before any menu shortcut
// (their press goes to the terminal), the application's reach the menu.
TEST_F(KeysFixture, InATerminalTheShellKeepsItsControlKeysAndTheApplicationsChordsReachTheMenu)
{
    rawKeys = true;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool shells;
        const char *what;
    };
    const Case cases[] = {
        {Qt::Key_C, ctrl, true, "Ctrl+C interrupts"},
        {Qt::Key_D, ctrl, true, "Ctrl+D ends the input"},
        {Qt::Key_R, ctrl, true, "Ctrl+R searches the history"},
        {Qt::Key_Z, ctrl, true, "Ctrl+Z suspends"},
        {Qt::Key_W, ctrl, true, "Ctrl+W erases a word"},
        {Qt::Key_S, ctrl, true, "Ctrl+S searches forward"},
        {Qt::Key_P, ctrl, true, "Ctrl+P is the previous line"},
        {Qt::Key_A, ctrl, true, "Ctrl+A goes to the line's start"},
        {Qt::Key_K, ctrl, true, "Ctrl+K kills to the end"},
        {Qt::Key_BracketLeft, ctrl, true, "Ctrl+[ is Escape"},
        {Qt::Key_Backslash, ctrl, true, "Ctrl+\\ quits the program"},
        {Qt::Key_Slash, ctrl, true, "Ctrl+/ undoes"},
        {Qt::Key_Space, ctrl, true, "Ctrl+Space sets the mark"},
        {Qt::Key_Return, ctrl, true, "Ctrl+Return is the terminal's"},
        {Qt::Key_Home, ctrl, true, "a key with no character stays with the terminal"},
        {Qt::Key_C, ctrlShift, true, "Ctrl+Shift+C copies the terminal's selection"},
        {Qt::Key_V, ctrlShift, true, "Ctrl+Shift+V pastes into the terminal"},
        {Qt::Key_Q, ctrl, false, "Ctrl+Q quits"},
        {Qt::Key_N, ctrl, false, "Ctrl+N makes a new file"},
        {Qt::Key_Comma, ctrl, false, "Ctrl+, opens Settings"},
        {Qt::Key_QuoteLeft, ctrl, false, "Ctrl+` shows the next terminal"},
        {Qt::Key_1, ctrl, false, "Ctrl+1 shows the first tab"},
        {Qt::Key_9, ctrl, false, "Ctrl+9 shows the last tab"},
        {Qt::Key_0, ctrl, false, "Ctrl+0 is the actual font size"},
        {Qt::Key_Equal, ctrl, false, "Ctrl+= makes the font larger"},
        {Qt::Key_Minus, ctrl, false, "Ctrl+- makes it smaller"},
        {Qt::Key_BracketRight, ctrlShift, false, "Ctrl+Shift+] shows the next tab"},
        {Qt::Key_W, ctrlShift, false, "Ctrl+Shift+W closes the window"},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false, "Ctrl+Alt+C opens a chat"},
        {Qt::Key_Tab, ctrl, false, "Ctrl+Tab shows the next tab"},
        {Qt::Key_Backtab, ctrlShift, false, "Ctrl+Shift+Tab shows the previous tab"},
        {Qt::Key_PageDown, ctrl, false, "Ctrl+PgDn at the prompt shows the next tab"},
        {Qt::Key_PageUp, ctrl, false, "Ctrl+PgUp at the prompt shows the previous tab"},
    };
    for (const Case &each : cases) {
        const std::pair<bool, bool> override = send(each.key, each.modifiers, false, QEvent::ShortcutOverride);
        EXPECT_EQ(override, std::pair(each.shells, each.shells)) << each.what;
        EXPECT_FALSE(send(each.key, each.modifiers).first) << each.what << ": the press itself goes on to the terminal";
    }
    EXPECT_TRUE(ran.empty());

    // F10 at the prompt is left to the menu bar, which opens its menus.
    EXPECT_EQ(send(Qt::Key_F10, Qt::NoModifier, false, QEvent::ShortcutOverride), std::pair(false, false));

    // A full-screen program (vim, less) keeps Ctrl+PgUp and Ctrl+PgDn, and
    // F10 (mc and htop quit by it); Ctrl+Tab still switches tabs.
    keys.showsFullScreenProgram = [](QObject *) { return true; };
    for (const int page : {Qt::Key_PageUp, Qt::Key_PageDown})
        EXPECT_EQ(send(page, ctrl, false, QEvent::ShortcutOverride), std::pair(true, true)) << page;
    EXPECT_EQ(send(Qt::Key_F10, Qt::NoModifier, false, QEvent::ShortcutOverride), std::pair(true, true));
    EXPECT_EQ(send(Qt::Key_Tab, ctrl, false, QEvent::ShortcutOverride), std::pair(false, false));
}

// The table decides each chord once, and every chord it gives the
// application does something there: a main-menu item, a tab by number or
// the larger font.
TEST(TerminalChordTable, DecidesEachChordOnceAndGivesTheApplicationOnlyChordsItUses)
{
    const std::vector<MenuEntry> menu = buildMainMenu(syntaxColoringLanguages(), {});
    std::set<std::pair<char16_t, unsigned>> seen;
    for (const TerminalChordRow &row : terminalChordTable())
        for (char16_t key : row.keys) {
            EXPECT_TRUE(seen.insert({key, row.modifiers}).second) << "key " << int(key) << " is in two rows: " << row.why;
            EXPECT_EQ(terminalChordOwner(key, row.modifiers), row.owner) << int(key) << ": " << row.why;
            if (row.owner == TerminalChordOwner::terminal) continue;
            // Tabs by number and the larger font are key monitors; F10
            // opens the menu bar itself.
            const bool keyMonitor = (row.modifiers == KeyModifier::ctrl && ((key >= u'1' && key <= u'9') || key == u'=')) ||
                                    (row.modifiers == 0 && key == MenuKey::f10);
            EXPECT_TRUE(keyMonitor || menuItemForKeyEvent(menu, KeyChord{std::u16string(1, key), row.modifiers}))
                << "key " << char(key) << " runs nothing, though the table gives it for " << row.why;
        }
    EXPECT_EQ(terminalChordOwner(u'.', KeyModifier::ctrl), TerminalChordOwner::terminal) << "the terminal types what no row names";
    EXPECT_EQ(terminalChordOwner(u'k', KeyModifier::ctrl | KeyModifier::shift), TerminalChordOwner::application);
}

// A window with no menu bar of its own (Settings, About, Acknowledgements)
// has no menu shortcuts: the first press of an enabled command's chord
// runs it there, once; a disabled one, and typing, go to the window.
TEST_F(KeysFixture, AWindowWithoutAMenuBarRunsAMenuCommandOnItsFirstPress)
{
    bool outside = false;
    keys.outsideMenuBars = [&](QObject *) { return outside; };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    EXPECT_EQ(send(Qt::Key_W, ctrl, false, QEvent::ShortcutOverride), std::pair(false, false))
        << "a workspace window's menu bar takes its own shortcut";
    EXPECT_FALSE(send(Qt::Key_W, ctrl).first);
    EXPECT_TRUE(ran.empty());

    outside = true;
    EXPECT_EQ(send(Qt::Key_W, ctrl, false, QEvent::ShortcutOverride), std::pair(true, true)) << "claimed, so the press comes";
    EXPECT_TRUE(ran.empty()) << "the override runs nothing";
    EXPECT_TRUE(send(Qt::Key_W, ctrl).first);
    EXPECT_EQ(ran, std::vector<std::string>{"closeFile"});
    EXPECT_TRUE(send(Qt::Key_W, ctrl | Qt::ShiftModifier).first);
    EXPECT_EQ(ran.back(), "performClose");

    EXPECT_FALSE(send(Qt::Key_A, Qt::NoModifier).first) << "typing goes to the window";
    enabled = false;
    EXPECT_EQ(send(Qt::Key_N, ctrl, false, QEvent::ShortcutOverride), std::pair(false, false));
    EXPECT_FALSE(send(Qt::Key_N, ctrl).first) << "a disabled command leaves the key to the window";
    EXPECT_EQ(ran.size(), 2u);
}

TEST(ApplicationKeysLifetime, KeysThatGoLeaveNothingBehindOnTheLoop)
{
    // Keys whose held-key replay armed the loop's observer, then destroyed:
    // the loop's next wait must not write into the memory they held.
    const std::vector<MenuEntry> menu = buildMainMenu(syntaxColoringLanguages(), {});
    alignas(ApplicationKeys) unsigned char storage[sizeof(ApplicationKeys)];
    auto *keys = new (storage) ApplicationKeys;
    keys->menuItemFor = [&](const KeyChord &chord) { return menuItemForKeyEvent(menu, chord); };
    keys->isEnabled = [](const MenuEntry &) { return true; };
    keys->perform = [](const MenuEntry &) {};
    QWidget target;
    QKeyEvent held(QEvent::KeyPress, Qt::Key_BracketRight, Qt::ControlModifier | Qt::ShiftModifier, QString(), true);
    ASSERT_TRUE(keys->handle(&target, &held));
    ASSERT_FALSE(keys->replayAllowed()) << "the replay waits for the loop";
    keys->~ApplicationKeys();

    std::memset(storage, 0xAB, sizeof storage);
    KeysFixture::idleOnce();
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char byte) { return byte == 0xAB; }));
}

} // namespace
} // namespace tamb::shell
