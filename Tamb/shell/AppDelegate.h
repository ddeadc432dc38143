#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "shell/CLIWait.h"
#include "shell/LaunchOptions.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"
#include "shell/MenuCommands.h"
#include "shell/MenuRouter.h"

class QKeyEvent;
class QMessageBox;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace tamb {
class AppModel;
struct Error;
class AssistantTabChat;
class EditorTab;
class DefaultsStore;
class UnsavedBufferStore;
class WorkspaceStore;
} // namespace tamb

namespace tamb::shell {

class AppIntentsService;

// The question asked before closing a window (or quitting) stops chats
// that are still working. `chats`: the working chats by name, as the
// question lists them. `heldSeconds`: how long the session keeper holds
// their work after a quit (0: it stops with the application).
struct WorkingChatsAlert {
    std::string message;
    std::string informative;
    std::string confirm; // the destructive first button; the second is "Cancel"
};
WorkingChatsAlert workingChatsAlert(const std::vector<std::string> &chats, bool quitting, double heldSeconds = 0);
// That question as a box over `parent` (application-modal without one),
// deleted once answered. Return and Escape take Cancel: the answer that
// keeps the work going is the one a key held down for something else
// gives. `confirm` is the button that stops the work.
struct WorkingChatsBox {
    QMessageBox *box = nullptr;
    QPushButton *confirm = nullptr;
};
WorkingChatsBox makeWorkingChatsBox(const WorkingChatsAlert &text, QWidget *parent);

class AppcastUpdater;
class ApplicationKeys;
class InstanceServer;
struct InstanceRequest;
class WorkspaceWindow;

// The application's delegate: the launch sequence, the windows of the
// workspaces, the routing of opened paths and URLs, and the orderly end
// (quit or signal) that flushes every store and hands the children to the
// session keeper. Main thread only.
class AppDelegate final : public QObject {
public:
    struct Services {
        DefaultsStore *defaults = nullptr;    // null: the application's
        WorkspaceStore *store = nullptr;      // null: the shared store
        UnsavedBufferStore *buffers = nullptr; // null: the shared backups
        // The per-user private folder (the instance socket, wait sentinels).
        std::string runtimeFolder;
        // The process-wide parts a test leaves out: session claim and hand
        // over, the terminal integration files, the signal handlers, the
        // launcher badge.
        bool processWide = true;
        // The application-wide keys to set up (the application object's);
        // null: none.
        ApplicationKeys *keys = nullptr;
    };

    static constexpr double normalHoldSeconds = 30;
    static constexpr double restartHoldSeconds = 120;
    static constexpr int sessionSaveSeconds = 600;

    // `launch` is what the command line and the environment asked, read
    // once by the process's entry.
    AppDelegate(LaunchOptions launch, Services services);
    ~AppDelegate() override;

    // The launch sequence; the first window comes on the next turn of the
    // event loop.
    void applicationDidFinishLaunching();
    // Paths, "file:" URIs and "tamb:" URLs handed to the application; how
    // many of them opened something.
    size_t openURLs(const std::vector<std::string> &urls);
    // A second `tamb` (or the desktop) asks again: a window when none is open.
    void reopen();
    // What a later `tamb` asks over the instance socket.
    JSONValue handleInstanceRequest(const InstanceRequest &request);
    // Listens for later instances at `socketPath`.
    bool listenForInstances(const std::string &socketPath);

    // Runs once: marks the end, saves the window list and every window's
    // session, drains the stores, releases waiting shell commands, asks the
    // session keeper to hold the children for `holdSeconds` and ends the
    // rest.
    void terminationWork(double holdSeconds);
    bool terminated() const { return m_terminated; }

    MenuRouter &router() { return m_router; }
    DefaultsStore &defaults() const { return *m_services.defaults; }
    // The main menu every window's menu bar shows, and its commands.
    const std::vector<MenuEntry> &mainMenu() const { return m_mainMenu; }
    const MenuCommands &commands() const { return m_commands; }
    // The Open Recent items as they stand now.
    std::vector<MenuEntry> openRecentItems() const;
    // The Window menu's list of the open windows, as `menuWindow`'s bar
    // shows it.
    std::vector<MenuBarView::Services::OpenWindow> openWindowItems(const WorkspaceWindow &menuWindow) const;
    // Points the application-wide keys at this delegate's menu and windows.
    void installKeys(ApplicationKeys &keys);
    // The application became active: the badge is refreshed and a window
    // gets the focus when none has it.
    void becameActive();
    CLIWait &cliWait() { return m_cliWait; }
    // Open workspace windows, front first.
    std::vector<WorkspaceWindow *> windowsFrontFirst() const;
    // Every window shows what its launch opened or restored (its restored
    // document, or that there is none): what is left of the launch's work
    // waits for this.
    bool launchShown() const;
    WorkspaceWindow *windowOf(const AppModel &model) const;
    WorkspaceWindow *makeMainWindow();
    // Gives the front-most visible window the focus when none has it.
    void repairKeyWindow();

    // Whether a chat still works (responding, background work or
    // schedules); the chat engine answers. Unset: no chat counts as working.
    std::function<bool(const AssistantTabChat &)> isChatWorking;
    std::vector<std::shared_ptr<EditorTab>> workingChats(const AppModel &model) const;
    std::vector<std::shared_ptr<EditorTab>> workingChatsAcrossWindows() const;
    // The names the working-chats question gives `chats`: each tab's title,
    // with its window's folder when they lie in more than one window.
    std::vector<std::string> workingChatNames(const std::vector<std::shared_ptr<EditorTab>> &chats) const;
    // How long the session keeper will hold the children kept for the next
    // launch (the working chats' agents among them) once the application
    // quits: 0 when it holds none, or there is no keeper.
    double heldSecondsOnQuit() const;
    // A quit request: at once when no chat works, else after the user
    // confirms in the quit alert (on the first window with a working chat).
    // When the session then cannot be written, the user is asked once more
    // (Keep Window Open or Quit Anyway). Either way the termination work
    // runs once for every window, and then the application ends: no window
    // is closed on its own, so none asks.
    void requestQuit();
    // Saves the window list and every window's session now, as a quit
    // does, and writes the settings file; why not all of it reached the
    // disk, or nothing when it did.
    std::optional<std::string> saveSessionForQuit();
    // How the application ends its event loop once the termination work
    // ran (a test watches it).
    std::function<void()> quit;
    // Set by SIGUSR1: windows close and the application ends without asking.
    // (or the updater is restarting the application).
    bool restartWasRequested() const;
    // The release-feed updater; null when no feed is configured.
    AppcastUpdater *updater() const { return m_updater; }

    // The application-wide keys: Ctrl+1…9 select a tab of the current
    // window's active pane, Ctrl+= enlarges the editor font, Ctrl+Alt+`
    // opens a new window with a terminal tab.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The action of the application-wide key that `key` presses, which
    // then swallows the key; empty when the key goes through.
    std::function<void()> keyMonitorAction(const QKeyEvent &key);
    bool selectTabByNumber(int number);
    // The model the shortcuts act on: none while a window that no workspace
    // owns is active.
    std::shared_ptr<AppModel> shortcutModel() const;
    bool foreignWindowIsActive() const;

    // The pieces of the window's life the windows report.
    void windowActivated(WorkspaceWindow &window);
    void windowClosed(WorkspaceWindow &window);
    // Closing the last window ends the application (its session kept, as a
    // quit would), so that close asks as a quit does.
    bool closingQuits(const WorkspaceWindow &window) const
    {
        return m_windows.size() == 1 && m_windows.front() == &window;
    }
    std::shared_ptr<AppModel> makeModel();
    std::optional<WindowRect> frameForNewWindow();

private:
    void endApplication();
    // Ends the application once the session is on disk, or after the user
    // chose Quit Anyway in the question of why it is not (on `askOn`).
    void quitOnceSaved(QWidget *askOn);
    // Every window's notice of a settings write that failed, or its end
    // once a write succeeds again.
    void showSettingsWriteFailure(const std::optional<Error> &failure);
    // The first window says when the settings could not be read, and then
    // shows the terminals and chats the keeper still held, which no
    // restored window would otherwise take back.
    void tellUnreadSettings(const std::shared_ptr<AppModel> &window);
    void installSignalHandlers();
    // The portal and the scripted opens, once the session bus is connected.
    void startSessionBusServices();
    void handleSignal(int signal);
    void persistTimerFired();

    void buildMainMenu();

    LaunchOptions m_launch;
    Services m_services;
    MenuRouter m_router;
    CLIWait m_cliWait;
    MenuCommands m_commands;
    std::vector<MenuEntry> m_mainMenu;
    std::vector<WorkspaceWindow *> m_windows;
    int64_t m_activationClock = 0;
    bool m_placedFirstWindow = false;
    bool m_terminated = false;
    bool m_restartWasRequested = false;
    QTimer *m_sessionSaveTimer = nullptr;
    QSocketNotifier *m_signalNotifier = nullptr;
    InstanceServer *m_instanceServer = nullptr;
    QPointer<QMessageBox> m_quitAlert;
    bool m_servedFirstWindow = false;
    bool m_toldUnreadSettings = false;
    Connection m_untilSettled;
    // The settings store's write failures, told on the main thread while
    // this delegate lives; the notice they raised.
    Connection m_settingsWrites;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<Uuid> m_settingsWarning;
    AppcastUpdater *m_updater = nullptr;
    std::unique_ptr<AppIntentsService> m_intents;
};

} // namespace tamb::shell
