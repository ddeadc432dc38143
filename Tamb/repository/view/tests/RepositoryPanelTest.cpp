// The repository panel's keys, pressed on its window with the keyboard in
// a view hosted on its backdrop: Ctrl+Return and Ctrl+Alt+Return open the
// selection before the focused view or any shortcut sees them, with or
// without a callback; the other Return chords are left alone; Escape runs
// the cancel callback only when no view inside took it.

#include "repository/view/RepositoryPanel.h"

#include "foundation/testing/EventLoop.h"
#include "repository/view/RepositoryBackdropView.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {
namespace {

// A focusable view that notes every key it is pressed with (but the
// modifier keys, which the test presses first), and takes the ones `takes`
// says (as the diff's text takes Return with any modifier).
class KeyTaker final : public QWidget {
public:
    explicit KeyTaker(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    std::function<bool(const QKeyEvent &)> takes = [](const QKeyEvent &) { return false; };
    std::vector<QKeyCombination> pressed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            pressed.push_back(event->keyCombination());
        if (takes(*event)) event->accept();
        else event->ignore();
    }
};

// The workspace window with a menu item of the chord under test, and the
// panel over it with the browser's stand-in on the backdrop.
struct PanelOverWindow {
    QWidget workspace;
    QAction menuItem{QStringLiteral("Menu Item"), &workspace};
    RepositoryPanel *panel = new RepositoryPanel(&workspace);
    RepositoryBackdropView *backdrop = new RepositoryBackdropView;
    KeyTaker *focused = nullptr;
    int menuRuns = 0;

    PanelOverWindow()
    {
        workspace.setWindowTitle(QStringLiteral("workspace"));
        workspace.resize(600, 400);
        menuItem.setShortcutContext(Qt::ApplicationShortcut);
        workspace.addAction(&menuItem);
        QObject::connect(&menuItem, &QAction::triggered, [this] { ++menuRuns; });
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(backdrop);
        auto *hosted = new QWidget;
        auto *hostedLayout = new QVBoxLayout(hosted);
        focused = new KeyTaker(hosted);
        hostedLayout->addWidget(focused);
        backdrop->setHosted(hosted);
        backdrop->setTitlebarInset(30);
        panel->resize(400, 300);
    }

    // Both windows on screen, the panel active and the keyboard in the
    // hosted view.
    ::testing::AssertionResult present()
    {
        workspace.show();
        if (!QTest::qWaitForWindowExposed(&workspace)) return ::testing::AssertionFailure() << "the workspace is not shown";
        panel->show();
        panel->activateWindow();
        // A tool window counts as active with its owner; the application's
        // active window is the one the keys go to.
        if (!tamb::testing::runUntil([&] { return QApplication::activeWindow() == panel; }))
            return ::testing::AssertionFailure() << "the panel never became active";
        focused->setFocus(Qt::OtherFocusReason);
        if (QApplication::focusWidget() != focused) return ::testing::AssertionFailure() << "the hosted view has no keyboard";
        return ::testing::AssertionSuccess();
    }

    // A press and release on the panel's window, as the platform delivers
    // them: through the shortcut map, then to the focused view.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(panel->windowHandle(), key, modifiers); }
};

TEST(RepositoryPanel, BothCallbacksAreEmptyWhenMade)
{
    RepositoryPanel panel;
    EXPECT_FALSE(panel.onCancel);
    EXPECT_FALSE(panel.onOpenSelection);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool)) << "a tool window over its owner";
}

TEST(RepositoryPanel, CtrlReturnOpensTheSelectionAndNoOtherReturnChordIsTaken)
{
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<bool> opens; // the Alt flag when taken
    } cases[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false},
        {"Ctrl+Alt+Return", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, std::nullopt},
        {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {"Ctrl+Meta+Return", Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, std::nullopt},
        {"Ctrl+Return on the keypad", Qt::Key_Return, Qt::ControlModifier | Qt::KeypadModifier, std::nullopt},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        for (const bool withCallback : {true, false}) {
            SCOPED_TRACE(withCallback ? "with a callback" : "without a callback");
            PanelOverWindow shown;
            std::vector<bool> opened;
            if (withCallback) shown.panel->onOpenSelection = [&](bool keepOpen) { opened.push_back(keepOpen); };
            // The focused view would take the chord for its own, as the
            // diff's text takes Return with any modifier.
            shown.focused->takes = [](const QKeyEvent &key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; };
            ASSERT_TRUE(shown.present());
            shown.press(each.key, each.modifiers);
            if (each.opens) {
                EXPECT_TRUE(shown.focused->pressed.empty()) << "the panel has the chord before the focused view";
                EXPECT_EQ(opened, withCallback ? std::vector<bool>{*each.opens} : std::vector<bool>{});
            } else {
                ASSERT_EQ(shown.focused->pressed.size(), 1u) << "left to the focused view";
                EXPECT_EQ(shown.focused->pressed.front(), QKeyCombination(each.modifiers, each.key));
                EXPECT_TRUE(opened.empty());
            }
            EXPECT_TRUE(shown.panel->isVisible());
        }
    }
}

// The chord under test as the workspace's menu item: a chord the panel
// leaves alone runs it (the menu has it before the focused view).
TEST(RepositoryPanel, TheChordsThePanelLeavesAloneReachTheMenus)
{
    const struct {
        const char *name;
        QKeySequence sequence;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool reachesMenu;
    } cases[] = {
        {"Ctrl+Return", QKeySequence(Qt::CTRL | Qt::Key_Return), Qt::Key_Return, Qt::ControlModifier, false},
        {"Ctrl+Alt+Return", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return), Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, false},
        {"Return", QKeySequence(Qt::Key_Return), Qt::Key_Return, Qt::NoModifier, true},
        {"Ctrl+Shift+Return", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        for (const bool withCallback : {true, false}) {
            SCOPED_TRACE(withCallback ? "with a callback" : "without a callback");
            PanelOverWindow shown;
            shown.menuItem.setShortcut(each.sequence);
            int opened = 0;
            if (withCallback) shown.panel->onOpenSelection = [&](bool) { ++opened; };
            ASSERT_TRUE(shown.present());
            shown.press(each.key, each.modifiers);
            EXPECT_EQ(shown.menuRuns, each.reachesMenu ? 1 : 0);
            EXPECT_EQ(opened, withCallback && !each.reachesMenu ? 1 : 0);
        }
    }
}

TEST(RepositoryPanel, EscapeCancelsOnlyWhenNoViewInsideTookIt)
{
    PanelOverWindow shown;
    ASSERT_TRUE(shown.present());
    // No callback: nothing at all happens, and the panel stays.
    shown.press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(shown.focused->pressed.size(), 1u) << "the focused view is asked first";
    EXPECT_TRUE(shown.panel->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), shown.panel);

    int cancels = 0;
    shown.panel->onCancel = [&] { ++cancels; };
    shown.press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(cancels, 1);
    // With a modifier it is another key.
    shown.press(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(cancels, 1);
    // A view that takes Escape for its own (a field clearing itself) keeps
    // it from the panel.
    shown.focused->takes = [](const QKeyEvent &key) { return key.key() == Qt::Key_Escape; };
    shown.press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(shown.focused->pressed.size(), 4u);
}

} // namespace
} // namespace tamb
