#pragma once

#include "foundation/Observable.h"
#include "foundation/Uuid.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tamb {

class ChildTask;
class Clock;
class FindState;
class TerminalFindEngine;
class TerminalHandover;
class TerminalModel;
class WorkItem;

// One shell of one terminal tab: when it starts (once the terminal has a
// usable size), which shell with which environment, how the tab's title and
// working folder follow the shell, when a queued command is typed, whether
// the tab is still blank, snapshots and the exit dump of its screen, and
// the hold registration that lets the shell survive a restart (and its
// adoption afterwards). Created with std::make_shared (deferred steps hold
// it weakly). Main thread only.
class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
public:
    using Environment = std::map<std::string, std::string>;
    // What the shell integration adds to a shell's start: arguments after
    // its name, and environment entries.
    struct ShellIntegration {
        std::vector<std::string> arguments;
        Environment environment;
    };
    using IntegrationProvider = std::function<ShellIntegration(const std::string &shellName)>;

    static std::shared_ptr<TerminalSession> create(Uuid id = Uuid::random(), Clock *clock = nullptr,
                                                   TerminalHandover *handover = nullptr);
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // Process-wide configuration, set once at launch.
    static void setIntegrationProvider(IntegrationProvider provider);
    // The build's version, for $TERM_PROGRAM_VERSION; "?" when unknown.
    static std::string applicationVersion();

    const Uuid &id() const { return m_id; }
    TerminalModel &terminal() { return *m_terminal; }
    const TerminalModel &terminal() const { return *m_terminal; }

    // The most characters a title keeps: more than a tab or a window title
    // can show.
    static constexpr int64_t maximumTitleCharacters = 256;
    const std::string &title() const { return m_title; }
    void setTitle(const std::string &title);
    Signal<> titleChanged;

    bool started() const { return m_started; }
    bool ended() const { return m_ended; }
    bool adoptedShell() const { return m_adoptedShell; }
    bool replayedScreen() const { return m_replayedScreen; }
    const std::optional<std::string> &startCWD() const { return m_startCWD; }
    void setStartCWD(std::optional<std::string> path) { m_startCWD = std::move(path); }
    const std::optional<std::string> &currentDirectory() const { return m_currentDirectory; }
    const std::optional<std::string> &workspaceRootPath() const { return m_workspaceRootPath; }
    void setWorkspaceRootPath(std::optional<std::string> path) { m_workspaceRootPath = std::move(path); }
    const std::optional<std::string> &pendingCommand() const { return m_pendingCommand; }
    // A command to type once the shell reads its first line, at the size
    // its view gives the terminal. A shell that is already running (its
    // view started it before the command came) is waited for from now;
    // otherwise the fork starts the wait.
    void setPendingCommand(std::optional<std::string> command);

    std::function<void()> onEnded;
    std::function<void()> onSizeChanged;
    // The program rang the bell / asked for a desktop notification.
    std::function<void()> onBell;
    std::function<void(const std::string &title, const std::string &body)> onNotification;
    // Makes the view first responder; false while the view has no window.
    std::function<bool()> focusView;

    void start(const std::string &workingDirectory, const Environment &environment);
    void terminate();
    bool isIdle() const;
    bool foregroundBusy() const;
    // While foregroundBusy: the name of the program in front (its command's
    // last path component, as the process table gives it), or the shell's
    // own name while the shell runs the command itself; none otherwise.
    std::optional<std::string> foregroundProgram() const;
    // Whether a command typed now reaches the shell itself: started, not
    // ended, nothing queued, no command running by the shell integration,
    // the shell is the foreground process group of its pseudo-terminal, and
    // its command line is empty (TerminalEmulator::commandLineEmpty).
    // Anything unknown (no descriptor, pid or group, no input mark) counts
    // as busy.
    bool shellIdleInForeground() const;
    // Whether the tab is free for Show Terminal to bring forward: a shell
    // not started yet, or one waiting at its prompt (what is half typed
    // there stays the user's), never one that ended, is reserved for a
    // queued command or runs a program in front.
    bool freeToShow() const;
    // Types bytes into the shell, as the keyboard would.
    void type(std::string_view bytes);
    void clear();
    // The emulator back to its initial state (modes, colours, mouse reports
    // a program left on), then clear.
    void reset();
    // Puts the keyboard in the view, retrying every 20 ms while it has no
    // window. A later request, or the view taking the keyboard, ends the
    // retries: a retry that landed after the user moved on would take the
    // keyboard back from wherever it went.
    void focus(int attempts);
    void focusTaken() { ++m_focusRequest; }
    // The terminal's find engine: created by the first call with these
    // delays; later calls only point it at `find`.
    TerminalFindEngine &findEngine(const std::shared_ptr<FindState> &find, double countDelay, double recountDelay);
    TerminalFindEngine *existingFindEngine() const { return m_findEngine.get(); }
    Signal<> findEngineChanged;

    // Scrollback files and snapshots. The exit dump is the session's last
    // read of its shell: it ends the reading, at quit, before the shells
    // are handed to the keeper.
    void writeExitDump();
    void startSnapshots();
    void stopSnapshots();
    void snapshot();
    void scheduleSnapshot();
    bool replayScrollback();

    // Adoption of a shell held across a restart.
    bool reattachIfHeld(std::optional<int> columns, std::optional<int> rows);
    void restoreTitle(const std::optional<std::string> &stored, bool reattached);
    bool reattach();

    // The size of the shell's screen: the pseudo-terminal's, which is what
    // the shell draws for (the grid can lag behind it while a program
    // redraws), else the grid's. The tab stores it, and the exit dump is
    // taken at it.
    std::pair<int, int> screenSize() const;

    // "80x24, 24 buffer line(s), cursor row 0, mark -1".
    std::string describe() const;

    // The user's shell: SHELL, else /bin/zsh, else the passwd entry's
    // shell, else /bin/bash (each only when it is an executable file).
    static std::string shell();
    static bool inheritsVariable(const std::string &name);
    // The shell's environment lines ("NAME=value").
    static std::vector<std::string> environment(const Environment &sessionEntries);
    bool titleNamesWorkspace(const std::string &path) const;
    void applyTerminalTitle(const std::string &text);
    std::string holdMeta() const;

private:
    TerminalSession(Uuid id, Clock &clock, TerminalHandover &handover);
    void setUp();
    void fork(std::chrono::steady_clock::time_point deadline);
    void registerShell();
    void sendPendingCommand(double elapsed);
    void shellExited(std::optional<int> exitCode);
    void attach(std::chrono::steady_clock::time_point deadline);
    void nudgeRedraw();
    template<class F>
    std::shared_ptr<WorkItem> later(double seconds, F work);

    Uuid m_id;
    Clock &m_clock;
    TerminalHandover &m_handover;
    std::unique_ptr<TerminalModel> m_terminal;
    std::string m_title;
    bool m_started = false;
    bool m_ended = false;
    bool m_adoptedShell = false;
    int m_focusRequest = 0;
    bool m_replayedScreen = false;
    std::optional<std::string> m_startCWD;
    std::optional<std::string> m_currentDirectory;
    std::optional<std::string> m_workspaceRootPath;
    std::optional<std::string> m_pendingCommand;
    std::optional<std::chrono::steady_clock::time_point> m_lastOutputAt;
    struct PendingFork {
        std::string workingDirectory;
        Environment environment;
    };
    std::optional<PendingFork> m_pendingFork;
    // The grid's size at the fork's last look: the shell starts once its
    // view's layout has settled on a size.
    std::optional<std::pair<int, int>> m_forkSizeSeen;
    struct PendingReplay {
        std::string dump;
        std::string held;
    };
    std::optional<PendingReplay> m_pendingReplay;
    bool m_skipSizeResync = false;
    std::optional<std::pair<int, pid_t>> m_pendingAttach;
    std::shared_ptr<WorkItem> m_pendingSnapshot;
    std::optional<std::chrono::steady_clock::time_point> m_lastSnapshotAt;
    bool m_outputSinceSnapshot = false;
    std::shared_ptr<ChildTask> m_shellTask;
    std::unique_ptr<TerminalFindEngine> m_findEngine;
    std::vector<std::shared_ptr<WorkItem>> m_deferred;
};

} // namespace tamb
