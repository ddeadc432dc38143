#include "shell/Application.h"
#include "shell/MainMenu.h"

#include <QtGui/QKeyEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>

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
