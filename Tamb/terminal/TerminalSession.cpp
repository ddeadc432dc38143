/*
 * Runs the shell of one terminal tab: it starts a new shell or adopts one held from an earlier
 * run, types a first command, follows title and directory, and saves the screen to a file. start()
 * tries reattach() first; otherwise fork() waits for a steady grid size, replays a saved dump and
 * launches the shell. attach() finishes an adoption by feeding the saved and held output before
 * the descriptor is read. Waiting is done by delayed calls through later(), and the started, ended
 * and pending members decide whether a step may still run.
 */
#include "terminal/TerminalSession.h"

#include "agents/AgentCLI.h"
#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/ChangedField.h"
#include "foundation/InfoDictionary.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "foundation/PathComponents.h"
#include "foundation/Spawn.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"
#include "foundation/find/FindState.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalFindEngine.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalScrollbackStore.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace tamb {

namespace {

// One provider serves all sessions. It is built on first use and may be empty, so fork() tests it
// before calling it.
TerminalSession::IntegrationProvider &integrationProvider()
{
    static TerminalSession::IntegrationProvider provider;
    return provider;
}

std::string expandTilde(const std::string &path)
{
    // Only the user's own home is expanded: "~/src" keeps its slash and becomes the home folder
    // plus "/src", while "~other/src" comes back unchanged.
    if (path == "~") return xdg::homeFolder();
    if (path.starts_with("~/")) return xdg::homeFolder() + path.substr(1);
    return path;
}

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

std::shared_ptr<TerminalSession> TerminalSession::create(Uuid id, Clock *clock, TerminalHandover *handover)
{
    // setUp() runs after the shared pointer exists because it uses weak_from_this(), which yields
    // nothing inside the constructor.
    std::shared_ptr<TerminalSession> session(
        new TerminalSession(id, clock ? *clock : Clock::system(), handover ? *handover : TerminalHandover::shared()));
    session->setUp();
    return session;
}

TerminalSession::TerminalSession(Uuid id, Clock &clock, TerminalHandover &handover)
    : m_id(id), m_clock(clock), m_handover(handover), m_terminal(std::make_unique<TerminalModel>())
{
}

TerminalSession::~TerminalSession()
{
    if (m_pendingSnapshot) m_pendingSnapshot->cancel();
    // The terminal's driver must not call back into a half-destroyed session.
    m_terminal->setDelegate({});
}

void TerminalSession::setUp()
{
    // The shell's name stands in until a title arrives. It is assigned directly, so titleChanged()
    // does not run for it.
    m_title = lastPathComponent(shell());
    m_terminal->emulator().setVersionName("Tamb(" + applicationVersion() + ")");
    // The session owns the model and the model gets these callbacks, so a strong pointer in them
    // would form a cycle and the session would never be destroyed.
    std::weak_ptr<TerminalSession> weak = weak_from_this();
    TerminalModel::Delegate delegate;
    delegate.sizeChanged = [weak] {
        if (auto self = weak.lock(); self && self->onSizeChanged) self->onSizeChanged();
    };
    delegate.titleChanged = [weak](const std::string &title) {
        if (auto self = weak.lock()) self->applyTerminalTitle(title);
    };
    delegate.directoryChanged = [weak](const std::string &path) {
        if (auto self = weak.lock(); self && !path.empty()) self->m_currentDirectory = path;
    };
    delegate.bell = [weak] {
        if (auto self = weak.lock(); self && self->onBell) self->onBell();
    };
    delegate.notification = [weak](const std::string &title, const std::string &body) {
        if (auto self = weak.lock(); self && self->onNotification) self->onNotification(title, body);
    };
    delegate.processTerminated = [weak](std::optional<int> code) {
        if (auto self = weak.lock()) self->shellExited(code);
    };
    m_terminal->setDelegate(std::move(delegate));
}

void TerminalSession::setIntegrationProvider(IntegrationProvider provider) { integrationProvider() = std::move(provider); }
std::string TerminalSession::applicationVersion() { return infoDictionaryString("CFBundleShortVersionString").value_or("?"); }

void TerminalSession::setTitle(const std::string &title)
{
    // A program can set a title of any length; the tab, the window and every
    // paint of the pane's title measure what it holds, so it is cut here,
    // where it arrives, to what a title can show.
    std::string kept = leadingGraphemes(title, maximumTitleCharacters);
    // The shortened titles are compared, so two titles that differ only beyond the limit count as
    // equal and titleChanged() is not called.
    if (storeIfChanged(m_title, std::move(kept))) titleChanged();
}

template<class F>
std::shared_ptr<WorkItem> TerminalSession::later(double seconds, F work)
{
    // The weak pointer lets a delayed call lapse with its session instead of prolonging its life.
    // Several callers drop the returned item and so can't cancel it; fork(), attach() and
    // sendPendingCommand() therefore check on entry whether they are still wanted.
    std::weak_ptr<TerminalSession> weak = weak_from_this();
    return m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), mainQueue(),
                            [weak, work] {
                                if (auto self = weak.lock()) work(*self);
                            });
}

// MARK: - Shell and environment

std::string TerminalSession::shell()
{
    // SHELL must be an absolute path to an executable, so a bare "zsh" is passed over. Next comes
    // /bin/zsh, ahead of the account's own login shell, and /bin/bash is returned without a check
    // as the last resort.
    if (const char *value = std::getenv("SHELL"); value && *value && value[0] == '/' && isExecutableFile(value)) return value;
    if (isExecutableFile("/bin/zsh")) return "/bin/zsh";
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_shell && entry->pw_shell[0] == '/' && isExecutableFile(entry->pw_shell))
        return entry->pw_shell;
    return "/bin/bash";
}

bool TerminalSession::inheritsVariable(const std::string &name)
{
    // These describe the process that launched the application or its terminal, not the new shell.
    // environment() sets TERM, COLORTERM and the two TERM_PROGRAM entries afresh.
    static const std::array<std::string_view, 16> dropped = {
        "XPC_SERVICE_NAME", "XPC_FLAGS", "__CFBundleIdentifier", "CFFIXED_USER_HOME", "TERM", "COLORTERM",
        "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID", "SHLVL", "_", "PWD", "OLDPWD", "MallocNanoZone",
        "NSUnbufferedIO", "OS_ACTIVITY_DT_MODE",
    };
    if (std::find(dropped.begin(), dropped.end(), name) != dropped.end()) return false;
    for (std::string_view prefix : {"DYLD_", "LD_", "__XPC_", "__XCODE_"})
        if (name.starts_with(prefix)) return false;
    return !AgentCLI::isSessionVariable(name);
}

std::vector<std::string> TerminalSession::environment(const Environment &sessionEntries)
{
    // Later assignments win: inherited variables first, then the terminal's own, then the
    // session's entries. A session entry can thus replace even TERM, and it does not pass through
    // inheritsVariable().
    Environment variables;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string line = *entry;
        const size_t equals = line.find('=');
        // Entries without a name are skipped. The split is at the first equals sign, so "A=b=c"
        // gives the name "A" and the value "b=c".
        if (equals == std::string::npos || equals == 0) continue;
        const std::string name = line.substr(0, equals);
        if (inheritsVariable(name)) variables[name] = line.substr(equals + 1);
    }
    variables["TERM"] = "xterm-256color";
    variables["COLORTERM"] = "truecolor";
    variables["TERM_PROGRAM"] = "Tamb";
    variables["TERM_PROGRAM_VERSION"] = applicationVersion();
    // LANG is filled in only when neither variable is inherited, so a locale the user chose is
    // kept.
    if (!variables.count("LANG") && !variables.count("LC_ALL")) variables["LANG"] = "en_US.UTF-8";
    for (const auto &[name, value] : sessionEntries) variables[name] = value;
    std::vector<std::string> lines;
    lines.reserve(variables.size());
    for (const auto &[name, value] : variables) lines.push_back(name + "=" + value);
    return lines;
}

// MARK: - Start and fork

void TerminalSession::start(const std::string &workingDirectory, const Environment &environmentEntries)
{
    // A second call on a live session does nothing, but a session whose shell has ended may be
    // started again.
    if (m_started && !m_ended) return;
    m_started = true;
    m_ended = false;
    // A held shell takes precedence. It already has its folder and environment, so both arguments
    // go unused in that case.
    if (reattach()) return;
    m_pendingFork = PendingFork{workingDirectory, environmentEntries};
    // A size given before the start (a restored tab's stored one) is the
    // one asked for: the shell starts at it at once. Only a size a view's
    // layout gives is waited on until it holds.
    if (m_terminal->sizeGiven()) m_forkSizeSeen = std::pair(m_terminal->columns(), m_terminal->rows());
    // The deadline is fixed once and handed from one retry to the next, so retries can't extend
    // the two seconds.
    fork(m_clock.now() + std::chrono::seconds(2));
}

void TerminalSession::fork(std::chrono::steady_clock::time_point deadline)
{
    // terminate() drops the pending fork, which ends a wait already under way at this point.
    if (!m_pendingFork) return;
    // The grid's first 80 columns are nobody's: a shell started at them
    // prints its first prompt on one row, which the view's narrower grid
    // then cuts. It starts once a view (or a restored tab) has given the
    // grid its size, and that size has held for a turn: a pane placed
    // among others that are placed in the same pass (a restored or a new
    // split) passes through wider sizes first.
    const bool unsized = !m_terminal->sizeGiven() || m_terminal->columns() < 3 || m_terminal->rows() < 2;
    const std::pair size(m_terminal->columns(), m_terminal->rows());
    // Without a size from start(), the first pass never counts as settled. If the passes see
    // 120x40, 100x40 and 100x40, the first two wait and the third starts the shell.
    const bool settled = m_forkSizeSeen == size;
    m_forkSizeSeen = size;
    bool timedOut = false;
    if ((unsized || !settled) && m_clock.now() < deadline) {
        later(0.016, [deadline](TerminalSession &self) { self.fork(deadline); });
        return;
    }
    // Only a missing or tiny size is replaced after the deadline. A grid that has a usable size
    // but is still changing starts the shell at its current one.
    if (unsized) {
        m_terminal->resize(80, 24);
        timedOut = true;
    }
    // Taking the request out marks the wait as over: a repeated call returns at the top, and
    // setPendingCommand() and writeExitDump() now see a shell that is no longer pending.
    const PendingFork pending = std::move(*m_pendingFork);
    m_pendingFork.reset();
    m_forkSizeSeen.reset();

    // The old screen goes in before the shell starts, so the first prompt appears below it and not
    // in the middle of it.
    const bool replayed = replayScrollback();

    const std::string shellPath = shell();
    const std::string name = lastPathComponent(shellPath);
    Environment merged = pending.environment;
    ShellIntegration integration;
    if (integrationProvider()) integration = integrationProvider()(name);
    for (const auto &[key, value] : integration.environment) merged.emplace(key, value); // pending entries win

    if (!m_terminal->driver().isRunning()) {
        PseudoTerminal::Launch launch;
        launch.executable = shellPath;
        launch.arguments = integration.arguments;
        // By Unix convention a leading dash, as in "-zsh", tells the shell to act as a login
        // shell.
        launch.argv0 = "-" + name;
        launch.workingDirectory = pending.workingDirectory;
        for (const std::string &line : environment(merged)) {
            const size_t equals = line.find('=');
            launch.environment[line.substr(0, equals)] = line.substr(equals + 1);
        }
        auto started = m_terminal->driver().start(launch, m_terminal->columns(), m_terminal->rows());
        if (!started && launch.workingDirectory != xdg::homeFolder()) {
            // A start folder that is gone must not leave the tab without a shell.
            Log::terminal().info(m_id.toString() + ": couldn't start " + shellPath + " in " + launch.workingDirectory + ": " +
                                 started.error().message + "; starting in the home folder");
            launch.workingDirectory = xdg::homeFolder();
            started = m_terminal->driver().start(launch, m_terminal->columns(), m_terminal->rows());
        }
        if (!started) Log::terminal().info(m_id.toString() + ": couldn't start " + shellPath + ": " + started.error().message);
    }

    Log::terminal().info("forked " + m_id.toString() + " into " + describe() + (replayed ? " — over a replayed screen" : "") +
                         (timedOut ? " — UNSIZED, the wait timed out" : ""));
    // A command set before or during the wait was only stored; typing it begins here.
    if (m_pendingCommand) sendPendingCommand(0);
    registerShell();
    startSnapshots();
}

void TerminalSession::registerShell()
{
    const pid_t pid = m_terminal->driver().shellPid();
    const int descriptor = m_terminal->driver().descriptor();
    if (pid <= 0 || descriptor < 0) return;
    // Without a start time the shell is not registered. m_shellTask then stays empty, and
    // shellExited() has nothing to release.
    if (!ChildProcesses::startTime(pid)) return;
    m_shellTask = std::make_shared<ChildTask>(pid, shell(), std::vector<std::string>{});
    ChildProcesses::shared().registerChild(m_shellTask, "shell", HoldRequest{"terminal:" + m_id.toString(), holdMeta(), 30},
                                           DescriptorMap{{"pty", descriptor}});
}

std::string TerminalSession::holdMeta() const
{
    // The directory is the last one reported, else the starting one, else empty. It is read when
    // the shell is registered; on adoption, reattach() passes on the text that came with the held
    // shell instead.
    return "shell=" + shell() + "|cwd=" + m_currentDirectory.value_or(m_startCWD.value_or(""));
}

// MARK: - Pending command

void TerminalSession::setPendingCommand(std::optional<std::string> command)
{
    m_pendingCommand = std::move(command);
    // While a fork or a replay is pending the command is only stored. The observer marks a wait
    // already under way: that wait sends whatever is stored when it ends, so replacing the command
    // must not start a second one.
    const bool running = m_started && !m_ended && !m_pendingFork && !m_pendingReplay;
    if (m_pendingCommand && running && !m_terminal->hasOutputObserver("pendingCommand")) sendPendingCommand(0);
}

void TerminalSession::sendPendingCommand(double elapsed)
{
    if (!m_pendingCommand || m_ended) return;
    // Zero marks the first turn, the only one that installs the observer; later turns just read
    // the time it records.
    if (elapsed == 0) {
        std::weak_ptr<TerminalSession> weak = weak_from_this();
        m_terminal->setOutputObserver("pendingCommand", [weak] {
            if (auto self = weak.lock()) self->m_lastOutputAt = self->m_clock.now();
        });
    }
    const ShellIntegrationState &integration = m_terminal->emulator().shellIntegration();
    const bool promptMarked = integration.promptMarkRow.has_value();
    const auto now = m_clock.now();
    // Quiet needs some output followed by 0.12 s of silence. Without a prompt mark at least 0.3 s
    // must also have passed, since a pause in the shell's startup files looks the same. With the
    // last output at 0.10 s, a marked prompt is accepted at about 0.24 s, an unmarked one at about
    // 0.32 s.
    const bool quiet = m_lastOutputAt && secondsBetween(*m_lastOutputAt, now) >= 0.12 && (promptMarked || elapsed >= 0.3);
    // The shell starts before its view is placed, at the grid's first
    // size: a command typed then would be echoed at that width and cut
    // when the view gives the grid its own. It waits for that size.
    const bool sized = m_terminal->sizeGiven();
    // After 5 s the command goes out whatever the size or the prompt, so a shell that never
    // reports being ready still gets it. The time is the sum of the 0.04 s steps, not a clock
    // reading.
    if (elapsed >= 5 || (sized && (integration.inputReadyCount > 0 || quiet))) {
        // The command is copied and all waiting state cleared before it is sent, so nothing can
        // send it twice and the session no longer counts as having one pending.
        const std::string command = *m_pendingCommand;
        m_pendingCommand.reset();
        m_terminal->removeOutputObserver("pendingCommand");
        m_lastOutputAt.reset();
        m_terminal->send(command + "\n");
        return;
    }
    later(0.04, [elapsed](TerminalSession &self) { self.sendPendingCommand(elapsed + 0.04); });
}

// MARK: - Titles

bool TerminalSession::titleNamesWorkspace(const std::string &path) const
{
    if (!m_workspaceRootPath) return false;
    const std::string expanded = expandTilde(path);
    // A matching last component is enough, because a prompt may shorten the path. With the root
    // "/src/app", a title naming "~/app" matches too.
    return expanded == *m_workspaceRootPath || lastPathComponent(path) == lastPathComponent(*m_workspaceRootPath);
}

void TerminalSession::applyTerminalTitle(const std::string &text)
{
    const std::string trimmed(tamb::trimmed(text, WhiteSpace::Ascii));
    if (trimmed.empty()) return;
    std::string directory;
    // A title is read as "directory: command" or as a bare directory. "~/src/app: make" becomes
    // "app: make", or just "make" when the directory names the workspace, and "~/src/app" alone
    // becomes "app".
    const size_t separator = trimmed.find(": ");
    if (separator != std::string::npos) {
        directory = trimmed.substr(0, separator);
        const std::string command = trimmed.substr(separator + 2);
        setTitle(titleNamesWorkspace(directory) ? command : lastPathComponent(directory) + ": " + command);
    } else {
        setTitle(lastPathComponent(trimmed));
        directory = trimmed;
    }
    const std::string expanded = expandTilde(directory);
    // Titles that programs set freely must not change the directory: for "vim: notes" the part
    // before the colon is "vim", which is not an absolute path, so the old directory stays.
    if (expanded.starts_with("/")) m_currentDirectory = expanded;
}

// MARK: - Exit, terminate, idle, clear

void TerminalSession::shellExited(std::optional<int> exitCode)
{
    Log::terminal().info("shell exited for " + m_id.toString() + " (code " + std::to_string(exitCode.value_or(-1)) +
                         ", adopted " + (m_adoptedShell ? "1" : "0") + ")");
    // Set before the clean-up, so that a waiting command or a late snapshot finds the session
    // ended and does nothing.
    m_ended = true;
    if (m_shellTask) {
        ChildProcesses::shared().release(m_shellTask->pid());
        m_shellTask.reset();
    }
    stopSnapshots();
    (void)TerminalScrollbackStore::remove(m_id);
    // The handler runs in a later turn because this method is called from the model's own
    // callback, and the handler may drop the session that owns the model.
    later(0, [](TerminalSession &self) {
        if (self.onEnded) self.onEnded();
    });
}

void TerminalSession::terminate()
{
    Log::terminal().info("terminating " + m_id.toString() + " (adopted " + (m_adoptedShell ? "1" : "0") + ")");
    // Dropping the request keeps a session that is still waiting for its size from launching a
    // shell after it was terminated.
    m_pendingFork.reset();
    const pid_t pid = m_terminal->driver().shellPid();
    if (pid > 0) ChildProcesses::shared().release(pid);
    m_shellTask.reset();
    // Snapshots stop before the file is removed; a pending one would otherwise write it again.
    // m_ended is not set here, only in shellExited(), so snapshot()'s own check would not hold it
    // back.
    stopSnapshots();
    (void)TerminalScrollbackStore::remove(m_id);
    m_terminal->driver().terminate();
}

bool TerminalSession::foregroundBusy() const
{
    if (!m_started || m_ended) return false;
    if (m_terminal->emulator().shellIntegration().commandRunning) return true;
    const PseudoTerminal &driver = m_terminal->driver();
    // A shell with job control puts each foreground job in a process group of its own. With shell
    // 500, a foreground group of 612 means a job is running, and 500 means the shell itself is in
    // front.
    if (driver.descriptor() >= 0 && driver.shellPid() > 0) {
        const pid_t group = driver.foregroundProcessGroup();
        return group > 0 && group != driver.shellPid();
    }
    return false;
}

std::optional<std::string> TerminalSession::foregroundProgram() const
{
    if (!foregroundBusy()) return std::nullopt;
    const PseudoTerminal &driver = m_terminal->driver();
    const pid_t group = driver.descriptor() >= 0 ? driver.foregroundProcessGroup() : -1;
    if (group > 0 && group != driver.shellPid()) {
        // The group's leader is the job the shell started: its first
        // argument names it as the user typed it ("make", "./build.sh").
        if (const Result<std::string> arguments = readFile("/proc/" + std::to_string(group) + "/cmdline"); arguments && !arguments->empty()) {
            // The arguments in this file are separated by NUL bytes, so "make\0-j8\0" yields
            // "make".
            const std::string first = arguments->substr(0, arguments->find('\0'));
            if (!first.empty()) return lastPathComponent(first);
        }
        // The kernel's short name covers a process with an empty argument list. It ends in a
        // newline, hence the trimming.
        if (const Result<std::string> name = readFile("/proc/" + std::to_string(group) + "/comm"); name && !name->empty())
            return std::string(trimmed(*name, WhiteSpace::Ascii));
    }
    // Reached when the shell reports a running command but no other group is in front, as with a
    // builtin, or when neither file gave a name.
    return lastPathComponent(shell());
}

bool TerminalSession::shellIdleInForeground() const
{
    // Here every doubt counts as no, because the answer concerns typing into the shell: no
    // descriptor, no process or an unknown foreground group all give false. freeToShow() answers
    // yes in those same cases.
    if (!m_started || m_ended || m_pendingCommand) return false;
    if (m_terminal->emulator().shellIntegration().commandRunning) return false;
    const PseudoTerminal &driver = m_terminal->driver();
    if (driver.descriptor() < 0 || driver.shellPid() <= 0) return false;
    const pid_t group = driver.foregroundProcessGroup();
    if (group <= 0 || group != driver.shellPid()) return false;
    // Whatever is half typed at the prompt would run with what is typed
    // after it.
    return m_terminal->emulator().commandLineEmpty();
}

bool TerminalSession::freeToShow() const
{
    if (m_ended || m_pendingCommand) return false;
    // A session that has not started has nothing to disturb, so it is free, unlike in
    // shellIdleInForeground().
    if (!m_started) return true;
    if (m_terminal->emulator().shellIntegration().commandRunning) return false;
    // Without a shell to ask, nothing runs in front of it.
    const PseudoTerminal &driver = m_terminal->driver();
    if (driver.descriptor() < 0 || driver.shellPid() <= 0) return true;
    const pid_t group = driver.foregroundProcessGroup();
    return group <= 0 || group == driver.shellPid();
}

void TerminalSession::type(std::string_view bytes)
{
    m_terminal->send(bytes);
}

bool TerminalSession::isIdle() const
{
    if (m_ended || m_pendingCommand || m_adoptedShell || m_replayedScreen) return false;
    if (!m_started) return true;
    const ShellIntegrationState &integration = m_terminal->emulator().shellIntegration();
    // Idle means untouched, not merely waiting at a prompt: no command has finished and the cursor
    // is still where input began. One typed character moves the cursor and ends it. Without a
    // recorded input start this can't be known, so the answer is no.
    if (integration.finishedCount != 0 || foregroundBusy() || !integration.inputStart) return false;
    return m_terminal->emulator().cursorPosition() == *integration.inputStart;
}

void TerminalSession::clear()
{
    // With a program in front the visible screen is that program's, so only the lines above it are
    // cleared. Erasing the rest would leave blanks the program does not know it must redraw.
    if (foregroundBusy() || m_terminal->emulator().alternateScreen()) {
        m_terminal->feed("\x1b[3J");
        m_terminal->emulator().clearScrollback();
    } else {
        m_terminal->feed("\x1b[H\x1b[2J\x1b[3J");
        m_terminal->emulator().clearScrollback();
        // The prompt was erased with the screen. A form feed is what Ctrl-L sends, on which line
        // editors draw the prompt again at the top.
        if (m_started && !m_ended) m_terminal->send("\f");
    }
    // The offset and the selection may refer to lines that are now gone.
    m_terminal->setScrollOffset(0);
    m_terminal->clearSelection();
}

void TerminalSession::reset()
{
    m_terminal->emulator().reset();
    clear();
}

void TerminalSession::focus(int attempts)
{
    // Each call takes a new number, and a retry goes ahead only if its number is still the latest,
    // so a newer request replaces the older one's retries. With 3 attempts there is one try at
    // once and up to three more, 0.02 s apart.
    const int request = ++m_focusRequest;
    if (focusView && focusView()) return;
    if (attempts > 0)
        later(0.02, [attempts, request](TerminalSession &self) {
            if (self.m_focusRequest == request) self.focus(attempts - 1);
        });
}

TerminalFindEngine &TerminalSession::findEngine(const std::shared_ptr<FindState> &find, double countDelay, double recountDelay)
{
    // The engine is made once and kept. The two delays count only on the call that creates it;
    // later calls just change the find state.
    if (!m_findEngine) {
        m_findEngine = std::make_unique<TerminalFindEngine>(weak_from_this(), find, countDelay, recountDelay, &m_clock);
        findEngineChanged();
    } else {
        m_findEngine->setFindState(find);
    }
    return *m_findEngine;
}

std::pair<int, int> TerminalSession::screenSize() const
{
    // The pseudo-terminal's size comes first because it is the one the shell draws for; the grid's
    // is used when there is none or it is empty.
    if (const auto size = m_terminal->driver().windowSize(); size && size->first >= 1 && size->second >= 1) return *size;
    return {m_terminal->columns(), m_terminal->rows()};
}

std::string TerminalSession::describe() const
{
    const TerminalEmulator &emulator = m_terminal->emulator();
    const auto mark = emulator.shellIntegration().promptMarkRow;
    return std::to_string(emulator.columns()) + "x" + std::to_string(emulator.rows()) + ", " +
           std::to_string(emulator.bufferLineCount()) + " buffer line(s), cursor row " + std::to_string(emulator.cursorRow()) +
           ", mark " + std::to_string(mark.value_or(-1));
}

// MARK: - Scrollback files and snapshots

void TerminalSession::startSnapshots()
{
    std::weak_ptr<TerminalSession> weak = weak_from_this();
    m_terminal->setOutputObserver("scrollback", [weak] {
        if (auto self = weak.lock()) self->scheduleSnapshot();
    });
}

void TerminalSession::stopSnapshots()
{
    if (m_pendingSnapshot) m_pendingSnapshot->cancel();
    m_pendingSnapshot.reset();
    m_terminal->removeOutputObserver("scrollback");
}

void TerminalSession::scheduleSnapshot()
{
    m_outputSinceSnapshot = true;
    // The first output, or output 30 s or more after the last snapshot, is saved without the
    // longer delay, which bounds how stale the file gets during steady output.
    if (!m_lastSnapshotAt || secondsBetween(*m_lastSnapshotAt, m_clock.now()) >= 30) {
        // The output of this chunk reaches the emulator after the
        // observers ran: take the snapshot right after it.
        if (m_pendingSnapshot) m_pendingSnapshot->cancel();
        m_pendingSnapshot = later(0, [](TerminalSession &self) { self.snapshot(); });
        m_lastSnapshotAt = m_clock.now();
        return;
    }
    if (m_pendingSnapshot) m_pendingSnapshot->cancel();
    // Each further output restarts the two seconds, so a burst is written once. After a snapshot
    // at 0 s, output at 1, 2 and 3 s leads to a single write at 5 s.
    m_pendingSnapshot = later(2, [](TerminalSession &self) { self.snapshot(); });
}

void TerminalSession::snapshot()
{
    // attach() also calls this directly, so a snapshot still scheduled is cancelled to avoid a
    // second one.
    if (m_pendingSnapshot) m_pendingSnapshot->cancel();
    m_pendingSnapshot.reset();
    if (!m_started || m_ended || !m_outputSinceSnapshot) return;
    m_outputSinceSnapshot = false;
    m_lastSnapshotAt = m_clock.now();
    TerminalScrollbackStore::write(m_terminal->emulator().dump(1000, 524288), m_id);
}

void TerminalSession::writeExitDump()
{
    // While a fork is pending the saved dump has not been replayed yet, so a dump of the still
    // unused grid would overwrite the old screen.
    if (m_started && !m_ended && !m_pendingFork) {
        // The screen holds everything read from the shell, and nothing is
        // read after it: what the shell writes next is the keeper's to hold
        // and replay, so no output is lost or shown twice.
        // The grid takes the shell's own size first: the shell goes on
        // drawing for that size while it is held, the tab stores it, and
        // the next launch replays the dump at it.
        const auto [columns, rows] = screenSize();
        m_terminal->resize(columns, rows);
        m_terminal->driver().finishReading();
        const TerminalEmulator &emulator = m_terminal->emulator();
        const std::string dump = emulator.dump(2000, 524288);
        Log::terminal().info("exit dump for " + m_id.toString() + ": " + std::to_string(dump.size()) + " byte(s) of " +
                             std::to_string(emulator.bufferLineCount()) + " buffer line(s), prompt mark " +
                             std::to_string(emulator.shellIntegration().promptMarkRow.value_or(-1)));
        TerminalScrollbackStore::write(dump, m_id);
        return;
    }
    Log::terminal().info("no exit dump for " + m_id.toString() + " (started " + (m_started ? "1" : "0") + ", ended " +
                         (m_ended ? "1" : "0") + ")");
}

bool TerminalSession::replayScrollback()
{
    // Taking the dump deletes its file, so it is replayed once; the snapshots that follow write a
    // new one.
    const auto text = TerminalScrollbackStore::take(m_id);
    if (!text || text->empty()) return false;
    m_replayedScreen = true;
    m_terminal->setTrimming(false);
    m_terminal->feed(*text);
    // The line break puts the new shell's prompt on a row of its own below the old screen.
    m_terminal->feed("\r\n");
    return true;
}

// MARK: - Adoption of a held shell

bool TerminalSession::reattachIfHeld(std::optional<int> columns, std::optional<int> rows)
{
    if (m_started) return false;
    if (!m_handover.hasParked(m_id)) return false;
    int wantedColumns = columns.value_or(0), wantedRows = rows.value_or(0);
    // One missing or too small dimension discards both: 120 columns without a row count gives
    // 80x24, not 120x24.
    if (wantedColumns < 3 || wantedRows < 2) {
        wantedColumns = 80;
        wantedRows = 24;
    }
    m_terminal->resize(wantedColumns, wantedRows);
    // The caller has chosen the size, so attach() will skip the extra redraw once.
    m_skipSizeResync = true;
    // Set before reattach(), which may run attach() straight away: its snapshot() call returns
    // without writing unless the session counts as started. On failure it is taken back below, so
    // that start() can still launch a new shell.
    m_started = true;
    m_ended = false;
    if (reattach()) return true;
    m_started = false;
    return false;
}

void TerminalSession::restoreTitle(const std::optional<std::string> &stored, bool reattached)
{
    const std::string trimmed(tamb::trimmed(stored.value_or(""), WhiteSpace::Ascii));
    // The stored title describes what the shell was running, which holds only if that same shell
    // is still there. A new shell is named after its folder, and with no folder known the title
    // stays as it is.
    if (reattached && !trimmed.empty()) {
        setTitle(trimmed);
        return;
    }
    if (m_currentDirectory) setTitle(lastPathComponent(*m_currentDirectory));
    else if (m_startCWD) setTitle(lastPathComponent(*m_startCWD));
}

bool TerminalSession::reattach()
{
    std::optional<AdoptedChild> child = m_handover.take(m_id);
    if (!child) return false;
    const auto pty = child->handles.find("pty");
    // A held shell is of no use without its open terminal. The handles are closed and false sends
    // the caller on to a new shell.
    if (pty == child->handles.end() || !pty->second || !pty->second->isOpen()) {
        child->closeHandles();
        return false;
    }
    // closeHandles() closes the original, so a duplicate keeps the pseudo-terminal open. A
    // duplicate does not inherit the close-on-exec flag, which is why it is set again; programs
    // started later would otherwise keep the terminal open.
    const int duplicate = ::dup(pty->second->descriptor());
    child->closeHandles();
    if (duplicate < 0) return false;
    ::fcntl(duplicate, F_SETFD, FD_CLOEXEC);
    m_terminal->setTrimming(false);
    m_adoptedShell = true;

    if (ChildProcesses::startTime(child->pid)) {
        m_shellTask = std::make_shared<ChildTask>(child->pid, shell(), std::vector<std::string>{});
        ChildProcesses::shared().registerChild(m_shellTask, "shell", HoldRequest{"terminal:" + m_id.toString(), child->meta, 30},
                                               DescriptorMap{{"pty", duplicate}});
    }
    // The descriptor is only parked here. Were it read at once, new output could land on the
    // screen before the older output is replayed. Both pending values must be set before attach(),
    // which may use them immediately.
    m_pendingAttach = std::pair(duplicate, child->pid);
    const auto held = child->buffered.find("pty");
    m_pendingReplay = PendingReplay{TerminalScrollbackStore::take(m_id).value_or(""),
                                    held == child->buffered.end() ? std::string() : held->second};
    attach(m_clock.now() + std::chrono::seconds(2));
    startSnapshots();
    return true;
}

void TerminalSession::attach(std::chrono::steady_clock::time_point deadline)
{
    if (!m_pendingReplay) return;
    // Unlike fork() this does not wait for the size to settle, and after the deadline it replays
    // at whatever size the grid has.
    const bool unsized = m_terminal->columns() < 3 || m_terminal->rows() < 2;
    bool timedOut = false;
    if (unsized && m_clock.now() < deadline) {
        later(0.016, [deadline](TerminalSession &self) { self.attach(deadline); });
        return;
    }
    timedOut = unsized;
    const PendingReplay replay = std::move(*m_pendingReplay);
    m_pendingReplay.reset();
    // The order is that of the output itself: the dump is the screen at exit, and the held bytes
    // are what the shell wrote afterwards.
    if (!replay.dump.empty()) m_terminal->feed(replay.dump);
    if (!replay.held.empty()) m_terminal->feed(replay.held);
    // Taking the scrollback file consumed it, and the next snapshot waits for
    // new output, which a shell running a quiet program may never print:
    // the screen just replayed is written back now, so a crash before that
    // output leaves it for the next launch, however many crashes follow.
    if (!replay.dump.empty() || !replay.held.empty()) {
        m_outputSinceSnapshot = true;
        snapshot();
    }
    if (m_pendingAttach) {
        const auto [descriptor, pid] = *m_pendingAttach;
        m_pendingAttach.reset();
        // Until the driver accepts the descriptor it belongs to this session, so a refusal must
        // close it here.
        if (!m_terminal->driver().attach(descriptor, pid)) ::close(descriptor);
        // The held pseudo-terminal may have another size than the screen
        // replayed here (a tab stored by an older version, a program that
        // set the size while the shell was held): the shell learns the
        // size it is shown at, or its lines would wrap where the terminal's
        // do not.
        else m_terminal->setPTYSize(m_terminal->columns(), m_terminal->rows());
    }
    Log::terminal().info("reattached " + m_id.toString() + ": replayed " + std::to_string(replay.dump.size()) +
                         " dump byte(s) + " + std::to_string(replay.held.size()) + " held byte(s) into " + describe() +
                         (timedOut ? " — UNSIZED, the wait timed out" : ""));
    // The nudge waits a turn, so it runs after the attachment is complete.
    if (!m_skipSizeResync) later(0, [](TerminalSession &self) { self.nudgeRedraw(); });
    m_skipSizeResync = false;
    later(1.5, [](TerminalSession &self) { Log::terminal().info("settled " + self.m_id.toString() + ": " + self.describe()); });
}

void TerminalSession::nudgeRedraw()
{
    // The shell may have exited in the turn since this was scheduled.
    if (!m_adoptedShell || m_ended || m_terminal->driver().descriptor() < 0) return;
    if (m_terminal->setPTYSize(m_terminal->columns(), m_terminal->rows())) return;
    const int descriptor = m_terminal->driver().descriptor();
    winsize size{};
    // The kernel signals a size change only when the size differs, so the height goes down by one
    // row and back, for example 24, 23, 24, which makes a full-screen program redraw. A single row
    // is left alone because it would drop to 0.
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 1) {
        size.ws_row -= 1;
        ::ioctl(descriptor, TIOCSWINSZ, &size);
        m_terminal->setPTYSize(m_terminal->columns(), m_terminal->rows());
    }
}

} // namespace tamb
