#pragma once

#include <chrono>

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <memory>

#include "foundation/Observable.h"
#include "shell/CLIWait.h"
#include "shell/WorkspaceMenu.h"

class QToolButton;

namespace tamb::shell {

class FrameMeterInstaller;
class MenuBarView;
}

namespace tamb {
class AppModel;
class ContentView;
class EditorPane;
class EditorTab;
class TreeDialogPresenter;
}

namespace tamb::shell {

class AppDelegate;

// A workspace window: the frame around the window's content view, which
// owns the window's model. The frame keeps the title, the workspace menu,
// the window's place on screen and the guard against closing working chats.
class WorkspaceWindow final : public QMainWindow {
public:
    // `content` becomes the window's central widget.
    WorkspaceWindow(AppDelegate &delegate, ContentView *content);
    ~WorkspaceWindow() override;

    const std::shared_ptr<AppModel> &model() const { return m_model; }
    ContentView *content() const { return m_content; }
    // When the window last became active; 0 when never.
    int64_t activationStamp() const { return m_activationStamp; }
    void setActivationStamp(int64_t stamp) { m_activationStamp = stamp; }
    void bringToFront();
    // The window's files, as the shell command's waits follow them.
    OpenFilesTracker &openFiles() { return m_openFiles; }
    // The recent-folders dropdown below the title button of the toolbar.
    WorkspaceMenuController &workspaceMenu() { return *m_workspaceMenu; }
    QToolButton *titleButton() const { return m_titleButton; }
    // The window's menu bar (the main menu's commands).
    void installMenuBar(std::unique_ptr<MenuBarView> view);
    MenuBarView *menuBarView() const { return m_menuBarView.get(); }
    // Shows the file tree's name sheet while the model asks for a name.
    TreeDialogPresenter &treeDialogs() { return *m_treeDialogs; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // The window's title and every pane's title, rendered again.
    void refreshTitles();
    // The title names the active pane's active tab, whose changes the
    // window's model does not announce: the window follows that pane and
    // that tab itself.
    void watchActivePane();
    void applyCanvas();
    // The keyboard to the active tab, or on a folder with no tab open to the
    // sidebar's list, when the active window holds it nowhere.
    void giveKeyboardIfNone();
    // The sidebar's list holds the keyboard only because the window had no
    // tab when it came to the front (the launch's file still on its way):
    // the first tab to show takes it, unless a key or click came first.
    void takeParkedKeyboardToTab();
    // `holder` lost the keyboard to nothing.
    void keyboardLeft(QWidget *holder);
    // Tab or Shift+Tab took the keyboard to `holder`: the pane it lies in
    // becomes the active one.
    void keyboardTabbedTo(QWidget *holder);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void noteFrame();

    AppDelegate &m_delegate;
    std::shared_ptr<AppModel> m_model;
    ContentView *m_content = nullptr;
    QToolButton *m_titleButton = nullptr;
    std::unique_ptr<WorkspaceMenuController> m_workspaceMenu;
    // The frame-rate readout in the title band, while the setting is on.
    std::unique_ptr<FrameMeterInstaller> m_frameMeter;
    std::unique_ptr<MenuBarView> m_menuBarView;
    OpenFilesTracker m_openFiles;
    std::unique_ptr<TreeDialogPresenter> m_treeDialogs;
    int64_t m_activationStamp = 0;
    bool m_closed = false;
    // When the window last stopped being the active one.
    std::chrono::steady_clock::time_point m_keysLostAt;
    // The user confirmed closing despite working chats.
    bool m_confirmed = false;
    // The user chose Quit Anyway for a session that could not be written.
    bool m_quitConfirmed = false;
    Connection m_changed;
    QMetaObject::Connection m_focusChanges;
    QPointer<QWidget> m_keyboardParked;
    // A Tab or Shift+Tab of this window's is being delivered.
    bool m_tabKeyPressed = false;
    std::weak_ptr<EditorPane> m_watchedPane;
    std::weak_ptr<EditorTab> m_watchedTab;
    Connection m_paneTabsChanged, m_paneActiveTabChanged, m_paneDocumentChanged, m_tabChanged;
};

} // namespace tamb::shell
