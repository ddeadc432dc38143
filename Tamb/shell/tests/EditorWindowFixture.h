#pragma once

// A real window of the application on a temporary project folder, with one
// file open in its editor and the keyboard in the editor: the base of the
// menu tests that act on a document.

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Utf8.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/WindowChats.h"
#include "shell/MenuBarView.h"
#include "shell/WindowWiring.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "settings/view/SettingsWindowController.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/tabs/TabBarView.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TitleControls.h"
#include "workspace/AppModel.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/storage/TextStorage.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QPalette>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tamb::shell {

// What holds the keyboard now, by its class and object name, for a
// failure's message.
inline std::string keyboardHolder()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->metaObject()->className() + std::string(" ") + focus->objectName().toStdString() : std::string("nothing");
}

// The confirmation the window shows now, if any.
inline QMessageBox *shownAlert()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// The button of the confirmation shown now that reads `label`; none
// without one.
inline QAbstractButton *alertButton(const QString &label)
{
    QMessageBox *box = shownAlert();
    if (!box) return nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == label) return button;
    return nullptr;
}

// The action titled `title` of `menu` (a menu pointer of any kind); none
// when the menu has no such action.
template <class Menu>
QAction *actionTitled(const Menu &menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// The application's palette as it was when made, given back at its end.
struct ApplicationPaletteScope {
    const QPalette before = QApplication::palette();
    ~ApplicationPaletteScope() { QApplication::setPalette(before); }

    // The application's palette as a dark appearance sets it at launch.
    void setDark() const
    {
        QPalette palette = before;
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
        palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
        QApplication::setPalette(palette);
    }
};

// The accounts' default permission modes as they were when made, given
// back at its end. They live in the application's settings, which outlast
// a test's window: a chat whose agent reports the mode it runs in stores
// that mode as its account's default, and the next test's new chat would
// begin in it.
struct AccountPermissionModesScope {
    const std::map<std::string, std::string> before = AssistantSettings::shared().accounts().permissionModes();
    ~AccountPermissionModesScope() { AssistantSettings::shared().accounts().setPermissionModes(before); }
};

struct EditorWindowFixture : ::testing::Test, DelegateOnFolder {
    WorkspaceWindow *window = nullptr;
    std::shared_ptr<EditorPane> pane;
    EditorColumn *column = nullptr;
    NativeEditorView *editor = nullptr;
    // Gives the window's model what the application gives it (change bars,
    // diff loads, chats, language servers) before the file opens.
    bool wireModel = false;

    explicit EditorWindowFixture(const std::string &label, const std::string &settings = {}) : DelegateOnFolder(label, settings)
    {
        delegate.quit = [] {};
    }
    // The settings window is the process's one: opened by a test (a card's
    // sign-in button, Assistant Settings…), it goes with that test, so it
    // never lies over the next test's window and takes its pointer.
    ~EditorWindowFixture() override { SettingsWindowController::shared().close(); }

    // The Settings window closed, on its first section, its panes built on
    // the application's store rather than on a store that goes with a test.
    static void restSettingsWindow()
    {
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.defaults = nullptr;
        controller.show(SettingsSection::appearance);
        controller.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The project folder the window opens.
    std::string project() const { return folder + "/project"; }
    // What the file `name` of the project folder holds on disk;
    // "<unreadable>" when it cannot be read.
    std::string projectFileText(const std::string &name) const
    {
        auto read = readFile(project() + "/" + name);
        return read ? *read : std::string("<unreadable>");
    }
    // A window on the project folder, active, with no tab open yet.
    void openProjectWindow()
    {
        delegate.router().enqueueOpen({PendingOpen::Folder{project()}});
        window = delegate.makeMainWindow();
        if (wireModel) wireWindowModel(window->model(), &defaults);
        window->resize(900, 600);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // A window on the project folder whose editor shows `name` with `text`,
    // restored and holding the keyboard.
    void openEditorWindow(const std::string &name, const std::string &text)
    {
        using tamb::testing::runUntil;
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/" + name) << text;
        ASSERT_NO_FATAL_FAILURE(openProjectWindow());
        const std::shared_ptr<AppModel> &model = window->model();
        model->openFile(project + "/" + name);
        ASSERT_TRUE(runUntil([&] { return model->activePane()->hasDocument(); }));
        pane = model->activePane();
        column = activeColumnOf(*window);
        ASSERT_TRUE(column) << "the active pane shows in the window's content";
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && !editor->coordinator().initialRestorePending &&
                   editor->textView()->textStorage()->string() == utf16FromUtf8(text);
        }));
        editor->textView()->setFocus();
        // Unless a question the opening raised holds the keyboard over the
        // window (the workspace trust): the test answers it first.
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus() || QApplication::activeModalWidget(); }));
    }
    // Writes `name` in the project folder (its name as text unless given)
    // and opens it in a new tab of `target`; the tab once it shows.
    std::shared_ptr<EditorTab> openInNewTab(const std::string &name, const std::shared_ptr<EditorPane> &target,
                                            const std::optional<std::string> &text = std::nullopt)
    {
        const std::string path = folder + "/project/" + name;
        std::ofstream(path) << text.value_or(name + "\n");
        AppModel::OpenRequest request;
        request.newTab = true;
        request.pane = target;
        window->model()->openFile(path, request);
        std::shared_ptr<EditorTab> opened;
        EXPECT_TRUE(tamb::testing::runUntil([&] {
            for (const auto &tab : target->tabs())
                if (tab->url && *tab->url == AppModel::canonicalURL(path)) opened = tab;
            return opened != nullptr;
        })) << name;
        return opened;
    }
    PaneTitleView *titleOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        for (PaneTitleView *slot : content->titleBand()->shownSlots())
            if (slot->pane() == of) return slot;
        return nullptr;
    }
    // A click on `mode`'s segment of the File / Diff / Preview toggle in
    // `of`'s title; true once the toggle shows that mode.
    bool clickTitleMode(const std::shared_ptr<EditorPane> &of, DiffFileToggle::Mode mode)
    {
        DiffFileToggleView *toggle = nullptr;
        std::optional<QRectF> segment;
        const bool offered = tamb::testing::runUntil([&] {
            PaneTitleView *title = titleOf(of);
            toggle = title ? title->toggle() : nullptr;
            return toggle && toggle->isVisible() && (segment = toggle->segmentRect(mode));
        });
        EXPECT_TRUE(offered) << "the title offers no such mode";
        if (!offered) return false;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, toggle->mapTo(window, segment->center().toPoint()));
        const bool shown = tamb::testing::runUntil([&] { return toggle->currentMode() == mode; });
        EXPECT_TRUE(shown) << "the click left the toggle as it was";
        return shown;
    }
    // Ctrl+T, `name` typed into Quick Open's field, Return once it ranks first.
    void pickInQuickOpen(const char *name) const
    {
        key(Qt::Key_T, Qt::ControlModifier);
        QWidget *field = nullptr;
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            return (field = window->findChild<QWidget *>(QStringLiteral("quickOpenField"))) && field->hasFocus();
        })) << "Ctrl+T: " << keyboardHolder();
        QTest::keyClicks(field, QString::fromUtf8(name));
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            const auto rows = window->model()->quickOpen().visibleResults();
            return !rows.empty() && rows.front().relativePath == name;
        }));
        key(Qt::Key_Return);
    }
    // What the title band says under `of`'s name ("Edited", "Deleted on
    // disk", …); "<no title>" while no title shows for it.
    QString subtitleOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        for (PaneTitleView *slot : content->titleBand()->shownSlots())
            if (slot->pane() == of) return slot->subtitle();
        return QStringLiteral("<no title>");
    }
    // Turns the event loop until the window's saves came back from their
    // writes (a file on disk can hold the text before its save completed).
    bool savesLanded() const
    {
        return tamb::testing::runUntil([&] { return !window->model()->documents().hasSavesInFlight(); });
    }
    // A key as the user presses it, to whatever holds the keyboard (the
    // window when nothing does); the menus are brought up to date first,
    // as the application does before a shortcut runs.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), key, modifiers);
    }
    // One notch of the wheel down over the middle of `viewport`, sent as the
    // window system delivers it: to what lies under the pointer there.
    static void wheelNotchDown(QWidget *viewport)
    {
        const QPoint middle(viewport->width() / 2, viewport->height() / 2);
        QWidget *under = viewport->childAt(middle);
        if (!under) under = viewport;
        const QPoint local = under->mapFrom(viewport, middle);
        QWheelEvent notch(QPointF(local), QPointF(under->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &notch);
    }
    // A press and release on a tab of the pane's bar, as the pointer gives it.
    void clickTab(const std::shared_ptr<EditorTab> &tab)
    {
        using tamb::testing::runUntil;
        TabBarView *bar = column->tabBar();
        ASSERT_TRUE(bar);
        std::optional<QRectF> capsule;
        ASSERT_TRUE(runUntil([&] { return (capsule = bar->capsuleRect(tab->id)).has_value(); }));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, capsule->center().toPoint()));
        ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == tab->id; }));
    }
    // The menus' item for `action` once they offer it, brought up to date
    // as the application does before a menu shows; none while they do not.
    QAction *offeredItem(const std::string &action) const
    {
        QAction *item = window->menuBarView()->actionFor(action);
        if (!item) return nullptr;
        return tamb::testing::runUntil([&] {
            window->menuBarView()->validateAll();
            return item->isEnabled();
        }) ? item : nullptr;
    }
    // Clicks the menu bar's `title` and waits for its menu to show.
    QMenu *openMenu(const std::string &title) const
    {
        MenuBarView *menus = window->menuBarView();
        QMenu *menu = menus ? menus->menuTitled(title) : nullptr;
        if (!menu) return nullptr;
        QMenuBar *bar = menus->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        return tamb::testing::runUntil([&] { return menu->isVisible(); }) ? menu : nullptr;
    }
    // The line of the caret in the document the window works on, from its
    // editor's snapshot; none while no document pane has a caret.
    std::optional<int64_t> caretLine() const
    {
        auto documentPane = window->model()->activeDocumentPane();
        if (!documentPane || !documentPane->editorTextSnapshot) return std::nullopt;
        const auto snapshot = documentPane->editorTextSnapshot();
        return snapshot && snapshot->cursor ? std::optional<int64_t>(snapshot->cursor->line) : std::nullopt;
    }
    // Queues a press and release of `key` for the widget with the keyboard;
    // nothing runs until the event loop turns.
    void postKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {}) const
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
    }
    // A window on notes.txt holding `text`, its model wired as the
    // application wires it, and a new chat tab in it: its screen and chat.
    void openChatWindow(AssistantChatView *&screen, std::shared_ptr<AssistantState> &chat, const std::string &text)
    {
        openEditorWindow("notes.txt", text);
        wireWindowModel(window->model(), &defaults);
        screen = openChatTab(&chat);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(chat);
    }
    // A new chat tab in the active pane: its screen once the pane's column
    // shows it (none if it never does), its chat in `chat`.
    AssistantChatView *openChatTab(std::shared_ptr<AssistantState> *chat)
    {
        const std::shared_ptr<AppModel> &model = window->model();
        std::shared_ptr<EditorTab> tab = model->panesAndTabs().newAssistantTab(model->activePane());
        if (!tab) return nullptr;
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        AssistantChatView *screen = nullptr;
        tamb::testing::runUntil([&] {
            EditorColumn *chatColumn = content->detail()->column(model->activePaneID());
            screen = chatColumn ? dynamic_cast<AssistantChatView *>(chatColumn->contentView()) : nullptr;
            return screen != nullptr;
        });
        *chat = WindowChat::stateOf(tab->assistantState.get());
        return screen;
    }
};

// A window whose model is wired as the application wires it (chats,
// change bars, language servers, the editor's MCP server); the server stops
// with the test, so that no listener outlives it.
struct WiredWindowFixture : EditorWindowFixture {
    explicit WiredWindowFixture(const std::string &label, const std::string &settings = {}) : EditorWindowFixture(label, settings)
    {
        wireModel = true;
    }
    ~WiredWindowFixture() override
    {
        if (window) window->model()->tools().stopMCPServer();
    }
};

// Keys as the display delivers them: to the window that has the keyboard,
// whichever widget in it holds the focus.
struct KeysToFocusWindow {
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    }
    static void type(const std::string &text)
    {
        for (char c : text) {
            QWindow *keyboard = QGuiApplication::focusWindow();
            ASSERT_TRUE(keyboard) << "no window has the keyboard for " << c;
            QTest::keyClick(keyboard, c);
        }
    }
};

} // namespace tamb::shell
