#include "shell/AppDelegate.h"
#include "git/GitCloneTask.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"
#include "foundation/InfoDictionary.h"
#include "foundation/view/ObjectKinds.h"

#include "git/diff/DiffDocument.h"

#include "agents/ChildProcesses.h"
#include "agents/SupervisorHandover.h"
#include "assistant/claude/ClaudeHandover.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/codex/CodexHandover.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexModelLineups.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/codex/CodexSkills.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/ClaudeAPIModelCatalog.h"
#include "run/view/RunOutputPopover.h"
#include "assistant/accounts/ClaudeUsageProbe.h"
#include "assistant/accounts/CodexUsageRead.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/view/AccountMeters.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "assistant/config/view/PermissionEditor.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/CallStack.h"
#include "foundation/PathComponents.h"
#include "foundation/ChildSearch.h"
#include "foundation/DefaultsStore.h"
#include "git/diff/DiffDocument.h"
#include "foundation/Log.h"
#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"
#include "foundation/SessionBus.h"
#include "editor/completion/CompletionDriver.h"
#include "editor/find/FindBarLayout.h"
#include "foundation/find/FindState.h"
#include "editor/host/EditorWarningPill.h"
#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/PerfLog.h"
#include "shell/AboutPanel.h"
#include "shell/AppcastUpdater.h"
#include "shell/UpdateCoordinator.h"
#include "shell/WindowFormatting.h"
#include "shell/Application.h"
#include "shell/DockBadge.h"
#include "shell/AppIntents.h"
#include "workspace-tools/RecentLists.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/mcp/AgentTaskTools.h"
#include "shell/EditorContent.h"
#include "shell/FilePanels.h"
#include "shell/RepoCloner.h"
#include "shell/StoreNotices.h"
#include "shell/SurfaceAhead.h"

#include <cstdio>
#include <QtCore/QPointer>
#include "shell/SidebarContent.h"
#include "shell/MenuActions.h"
#include "shell/MenuBarView.h"
#include "shell/PaletteCatalog.h"
#include "shell/WorkspaceSearchContent.h"
#include "shell/PerfParseBenchmark.h"
#include "shell/ShellInstall.h"
#include "shell/TerminalReport.h"
#include "shell/WindowChats.h"
#include "assistant/chat/AssistantState.h"
#include "foundation/Clock.h"
#include "foundation/Fnv1a.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/StorageDirectories.h"
#include "settings/AppearancePreference.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/config/AssistantSettings.h"
#include "settings/view/AssistantAccountsPage.h"
#include "settings/view/AssistantSettingsPane.h"
#include "settings/view/CodexAccountsView.h"
#include "settings/appearance/AppearanceLaunch.h"
#include "settings/appearance/AppearanceSync.h"
#include "settings/view/SettingsWindowController.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalScrollbackStore.h"
#include "window/chrome/QuietSwitches.h"
#include "foundation/view/CursorArbiter.h"
#include "window/view/chrome/WindowServices.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "agents/ToolPath.h"
#include "terminal/TerminalModel.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchOptions.h"
#include "shell/WorkspaceWindow.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/titles/DiffFileToggle.h"
#include "window/view/titles/PaneTitleView.h"
#include "window/view/titles/TitleControls.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/NativeEditorView.h"
#include "editor/view/EditorTextView.h"
#include "git/view/BlameGutterView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/RepositoryNode.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "repository/view/RepositoryView.h"
#include "repository/view/RepositoryWindowController.h"
#include <QtWidgets/QToolButton>
#include "workspace-tools/FileNode.h"
#include "shell/WindowWiring.h"
#include "syntax/ColouringRecord.h"
#include "syntax/QueryLoaders.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/LaunchInputs.h"
#include "workspace/WorkspaceStore.h"
#include "workspace-tools/mcp/WorkspaceTools.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include "language/diagnostics/DiagnosticsState.h"
#include "language/formatting/ToolServers.h"
#include "language/view/ProblemsListView.h"
#include "language/view/ProblemsPillView.h"
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QStyle>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace tamb::shell {

namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe in a handler: one byte into the pipe; the main
// thread does the work.
void forwardSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool quietWord(DefaultsStore &defaults, const std::string &word)
{
    return QuietSwitches::parse(defaults.string("tambQuiet").value_or("")).contains(word);
}

// The terminal `receiver` is or lies in; none outside a terminal.
LaunchTrimmedTerminalView *terminalViewAt(QObject *receiver)
{
    for (QWidget *widget = asWidget(receiver); widget; widget = widget->parentWidget())
        if (auto *terminal = dynamic_cast<LaunchTrimmedTerminalView *>(widget)) return terminal;
    return nullptr;
}

} // namespace

AppDelegate::AppDelegate(LaunchOptions launch, Services services)
    : m_launch(std::move(launch)), m_services(std::move(services)),
      m_router(MenuRouter::Services{m_services.defaults, m_services.store, nullptr, nullptr}),
      m_cliWait(m_services.runtimeFolder, [this](const std::vector<std::string> &paths) { m_router.openURLs(paths); })
{
    if (!m_services.defaults) m_services.defaults = &appDefaults();
    if (!m_services.store) m_services.store = &WorkspaceStore::shared();
    if (!m_services.buffers) m_services.buffers = &UnsavedBufferStore::shared();
    // A settings write that fails is told on the store's queue: every
    // window says so at once, on the main thread.
    m_settingsWrites = m_services.defaults->observeWriteFailure(
        [this, alive = std::weak_ptr<bool>(m_alive)](const std::optional<Error> &failure) {
            mainQueue().async([this, alive, failure] {
                if (alive.lock()) showSettingsWriteFailure(failure);
            });
        });
    // Every alert, sheet and file panel takes the keyboard as it shows and
    // gives it back as it closes: without a window manager nothing would.
    handKeyboardToModalWindows();

    m_router.windows.bringToFront = [this](AppModel &model) {
        if (WorkspaceWindow *window = windowOf(model)) window->bringToFront();
    };
    // The event loop ends as after a signal: the windows are not closed one
    // by one (each would end its shells and chats as a user's close does).
    // Outside a running loop there is nothing to end, and an exit would
    // only make the next loop end at once.
    quit = [] {
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    };
    m_router.runOpenPanel = [this] {
        QPointer<QWidget> parent = QApplication::activeWindow();
        showOpenPanel(
            parent,
            [this](const std::vector<std::string> &paths) {
                for (const std::string &path : paths) m_router.openURL(path);
            },
            [this, parent](const std::string &address) {
                RepoCloner::Services services;
                services.defaults = m_services.defaults;
                services.parent = parent;
                services.openFolder = [this](const std::string &folder) { m_router.openFolderURL(folder); };
                RepoCloner::cloneAndReport(address, services);
            });
    };
    m_router.windows.close = [this](AppModel &model) {
        WorkspaceWindow *window = windowOf(model);
        if (!window) return false;
        window->close();
        return true;
    };
    // A chat works while it answers, runs background work or has schedules.
    isChatWorking = [](const AssistantTabChat &chat) {
        std::shared_ptr<AssistantState> state = WindowChat::stateOf(&chat);
        return state && (state->isResponding() || !state->backgroundWork().tasks.empty() || !state->scheduleTasks().empty());
    };
    buildMainMenu();
    m_router.windows.stackPosition = [this](const AppModel &model) -> std::optional<int> {
        const std::vector<WorkspaceWindow *> ordered = windowsFrontFirst();
        for (size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i]->model().get() == &model) return int(i);
        return std::nullopt;
    };
}

AppDelegate::~AppDelegate()
{
    for (WorkspaceWindow *window : std::vector(m_windows)) delete window;
    if (m_signalNotifier) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

std::shared_ptr<AppModel> AppDelegate::makeModel()
{
    AppModel::Services services;
    services.defaults = m_services.defaults;
    services.store = m_services.store;
    services.buffers = m_services.buffers;
    // Each window formats with its own state, which follows its folder.
    const auto formatting = std::make_shared<WindowFormatting>();
    services.formatter = &formatting->state();
    if (m_services.processWide) services.colouringInterrupted = syntax::colouringWasInterrupted;
    auto model = AppModel::make(services);
    model->features.format = formatting;
    if (model->workspaceRoot()) formatting->setRoot(model->workspaceRoot());
    if (m_services.processWide) wireWindowModel(model, m_services.defaults);
    wireWindowEditing(model);
    installWorkspaceSearch(model, *m_services.defaults);
    // The palette offers the catalog and the window's tasks and skills; its
    // rows show the menu's chords.
    installPalette(model, m_commands);
    // The diff pill's and the tab menu's whitespace toggle is the menu's.
    model->hooks.flipDiffIgnoresWhitespace = [this] { m_router.flipDiffIgnoresWhitespace(); };
    model->hooks.shortcutForAction = [](const std::string &action) -> std::optional<std::string> {
        const std::optional<Shortcut> chord = applicationShortcut(action);
        return chord ? std::optional<std::string>(shortcutText(*chord)) : std::nullopt;
    };
    model->quickOpen().shortcutForAction = model->hooks.shortcutForAction;
    // A Problems command that cannot be carried out.
    model->hooks.beep = [] { QApplication::beep(); };
    return model;
}

// MARK: - Launch

void AppDelegate::applicationDidFinishLaunching()
{
    const double launchStart = PerfLog::now();
    // The parse benchmark takes the whole run: no claims, no menu, no window.
    if (runPerfParseBenchmark(m_launch.perfParseFiles, [this] {
            if (quit) quit();
        })) {
        // Nothing was opened or claimed, so the end has nothing to save,
        // and the stored window list stays for the next real launch.
        m_terminated = true;
        return;
    }
    if (m_services.processWide) {
        // Sessions the previous instance left with the keeper, before any
        // window restores a chat or a terminal.
        const double claimStart = PerfLog::now();
        SupervisorHandover::shared().claimSessions(
            {&TerminalHandover::shared(), &ClaudeHandover::shared(), &CodexHandover::shared()});
        perfLogElapsed("[launch] claimSessions", claimStart);
        // The tool search path is computed once, off the main thread.
        subprocessQueue().async([] { (void)ToolPath::searchPath(); });
        // Stacks name the application's own functions from its symbol
        // table (the frame log, breadcrumbs): read once, off the main thread.
        computeQueue().async([] { loadExecutableSymbolsBlocking(); });
        if (Result<void> swept = TerminalScrollbackStore::sweep(); !swept)
            Log::app().error("terminal scrollback not swept: " + swept.error().message);
        // A first backup of a large document is then written off the main
        // thread too.
        UnsavedBufferStore::shared().checkFolderTakesWrites();
        installMainThreadMonitor();
        // The cursor follows the views' claims from the first window on.
        CursorArbiter::shared().install();
        installWheelMonitor();
        installWindowFrameLog(*m_services.defaults);
        // Writes the shells' integration files (once: each is an atomic,
        // synced write before the first window).
        installTerminalShellIntegration();
        // The chat agents' in-process "tamb" server answers with the task
        // tools from the first session on.
        TambAgentTools::install();
        std::set<Uuid> keep; // no window yet, so no terminal session to keep
        ClaudeTerminalIntegration::sweepStale(keep);
        installSignalHandlers();
        AssistantHub::installEditorToolDefinitions(WorkspaceTools::all());
        // Chat files no window lists any more (no Recent entry, bookmark
        // or tab) go once a day has passed since their last write.
        m_services.store->setTranscriptSweep([](const std::set<std::string> &ids) { chatTranscripts().prune(ids); });
        AssistantHub::installSentLineRecorder([defaults = m_services.defaults](std::string_view line, const std::vector<SlashCommand> &offered) {
            RecentLists::recordRecentSlashCommand(*defaults, line, offered);
        });
        AssistantHub::installCodexProviderMaker(
            [](const std::optional<std::string> &cwd, AssistantPermissionMode mode, const AssistantCredential &credential) {
                return std::make_shared<CodexProvider>(cwd, mode, credential);
            });
        AssistantHub::installCodexLineupFetcher([](const std::optional<std::string> &home, const AssistantCredential &credential,
                                                   const AgentRunner &runner, const std::string &accountID) {
            return codexLineupFetch(CodexServerPool::shared(), home, credential, runner, accountID);
        });
        AssistantHub::installCodexResetRedeemer([](const AssistantAccount &account, const std::optional<std::string> &creditID) {
            codexRedeemReset({&CodexServerPool::shared(), &AccountUsageStore::shared(), &AgentCLIAvailability::shared(), &CodexSignIn::shared()},
                             account, creditID);
        });
        // Chats read their account's plan usage: Claude accounts through a
        // short agent run, Codex accounts through their own server.
        AssistantHub::installUsageProbe([](const AssistantAccount &account, const std::optional<std::string> &configDir,
                                           const AssistantCredential &credential, const AgentRunner &runner) -> AccountUsageStore::Read {
            if (account.providerKind() == ProviderKind::Codex) return codexUsageRead(CodexServerPool::shared(), configDir, "local", account.id);
            return ClaudeUsageProbe::read(credential, configDir, runner);
        });
        CodexSkills::installCatalogSources();
        // The agent is asked for an account's models only while someone can
        // see them: a chat tab in some window, or the settings window.
        AssistantModelCatalog &lineups = AssistantModelCatalog::shared();
        const auto chatOrSettingsShown = [this] {
            for (const auto &model : m_router.models())
                for (const auto &pane : model->panes())
                    for (const auto &tab : pane->tabs())
                        if (tab->kind == TabKind::Assistant) return true;
            return SettingsWindowController::shared().isOpen();
        };
        lineups.hasViewer = chatOrSettingsShown;
        // The agents' releases likewise: the daily check is for someone who
        // sees its notices.
        CLIUpdateCheck::shared().hasViewer = chatOrSettingsShown;
        lineups.agentMissing = [] {
            return AgentCLIAvailability::shared().status(AgentCLI::claude()).kind == AgentCLIAvailability::Status::Kind::Missing;
        };
        CodexSignIn::shared().openInBrowser = [](const std::string &url) {
            QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
        };
    }

    if (perfLogEnabled()) {
        // The highlighter's lines (its queries' compilations, on which
        // thread) go to the same log.
        syntax::setSyntaxPerfLog([](const std::string &line) { PerfLog::shared().log([&] { return line; }); });
        const double start = PerfLog::now();
        const size_t bytes = m_services.defaults->value(WorkspaceStore::key).value_or(JSONValue()).serialize().size();
        (void)m_services.store->load(*m_services.defaults);
        perfLogElapsed(WorkspaceStore::decodeLabel(bytes), start);
    }

    // The stored look from the first window on; the portal's answer, when
    // it comes, never holds up the launch.
    startAppearance(*m_services.defaults);
    AppearanceSync::shared().setLateRepairsQuiet(quietWord(*m_services.defaults, "appearance"));
    qApp->installEventFilter(this);
    if (m_services.keys) installKeys(*m_services.keys);
    if (m_services.processWide) {
        DockBadge::shared().models = [this] { return m_router.models(); };
        // The session bus, when there is one: its first connection is made
        // on a worker, so that the first window never waits for it; the
        // portal and the scripted opens start on the main thread once the
        // connection is there. Without a bus there is nothing to start
        // (and none is started, see SessionBusGuard).
        if (sessionBusExists())
            subprocessQueue().async([self = QPointer<AppDelegate>(this)] {
                (void)QDBusConnection::sessionBus();
                runOnMain([self] {
                    if (self) self->startSessionBusServices();
                });
            });
        SettingsWindowController::shared().installShellCommand = [this] {
            const std::string executable = ownExecutablePath();
            if (executable.empty()) return std::string(shellCommandFailed) + "\nThis program's own path cannot be read.";
            const InstallReport report = installShellCommand(executable, m_services.runtimeFolder, false);
            return report.cancelled ? std::string() : report.text;
        };
        // Open settings count as someone looking: the agents' daily release
        // check runs (at most once a day per agent).
        SettingsWindowController::shared().shown = [] {
            CLIUpdateCheck::shared().checkForUpdates(false);
            ClaudeAPIModelCatalog::shared().refresh();
        };
        AssistantHub::installChatShownHook([] { ClaudeAPIModelCatalog::shared().refresh(); });
        // The assistant's page: the key or the accounts, the transcript
        // view; the lineup probes end with the window unless a chat wants
        // them.
        installAssistantSettingsContent(
            SettingsWindowController::shared(),
            [] {
                AssistantSettingsServices pane;
                pane.settings = &AssistantSettings::shared();
                pane.accounts.claude = [] {
                    AssistantAccountsSection::Environment environment = AssistantAccountsSection::sharedEnvironment();
                    environment.openInBrowser = [](const std::string &url) {
                        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
                    };
                    return environment;
                };
                pane.accounts.codex = [] {
                    CodexAccountsSection::Environment environment = CodexAccountsSection::sharedEnvironment();
                    environment.showSettings = [] { SettingsWindowController::shared().show(SettingsSection::assistant); };
                    return environment;
                };
                pane.accounts.codexMissing = [] {
                    return AgentCLIAvailability::shared().status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing;
                };
                pane.refreshAgents = [] { AgentCLIAvailability::shared().refresh(); };
                pane.refreshAPIModels = [] { ClaudeAPIModelCatalog::shared().refresh(); };
                pane.checkForUpdates = [] { CLIUpdateCheck::shared().checkForUpdates(false); };
                return pane;
            },
            &AssistantModelCatalog::shared());
    }
    // A dialog or child window of a workspace window makes its owner's
    // model the current one (the owner itself reports its activation).
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        QWidget *active = QApplication::activeWindow();
        if (!active || dynamic_cast<WorkspaceWindow *>(active)) return;
        for (QWidget *owner = active->parentWidget(); owner; owner = owner->parentWidget())
            if (auto *window = dynamic_cast<WorkspaceWindow *>(owner->window())) {
                if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end()) m_router.setModel(window->model());
                return;
            }
    });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) becameActive();
    });

    m_sessionSaveTimer = new QTimer(this);
    m_sessionSaveTimer->setInterval(sessionSaveSeconds * 1000);
    QObject::connect(m_sessionSaveTimer, &QTimer::timeout, this, [this] { m_router.persistSession(); });
    m_sessionSaveTimer->start();

    // Untitled records that no saved window names go, with their backups;
    // only a window list that reads as one names them (a value that does
    // not decode is no list, and deletes nothing).
    const std::vector<std::string> saved = m_router.savedOpenWorkspaces();
    // Temporary clones older than a week that no saved window names, and
    // that hold no work of the user's, go, off the main thread. The record
    // is read and written here, while its store is there: a quit (or a
    // store replaced) while git looks at the clones leaves it for the next
    // launch, never written through a store that has gone.
    const std::vector<std::string> expired = GitCloneTask::expiredEphemeral(
        std::set<std::string>(saved.begin(), saved.end()), Date::fromReference(Clock::system().secondsSinceReferenceDate()),
        *m_services.defaults);
    if (!expired.empty())
        computeQueue().asyncAtLowPriority([expired, self = QPointer<AppDelegate>(this)] {
            if (!GitCloneTask::deletePristine(expired, GitCloneTask::clonesFolder())) return;
            runOnMain([expired, self] {
                if (self) GitCloneTask::forgetEphemeral(expired, *self->m_services.defaults);
            });
        });
    if (m_services.defaults->stringArray("openWorkspaces"))
        m_services.store->purgeUntitled(std::set<std::string>(saved.begin(), saved.end()), *m_services.defaults);
    // Whatever this launch opens, the saved untitled windows stay listed
    // until they are open again: only the user's close forgets one.
    m_router.carryUntitledWorkspaces(saved);

    // The updater, when a release feed is configured (the build's, or the
    // "updateFeedURL" setting): pre-releases check every hour.
    if (const std::string feed = configuredFeedURL(m_services.defaults->string("updateFeedURL")); !feed.empty()) {
        if (!isTrustedUpdateURL(feed)) {
            Log::app().error("the update feed is not an https address: no update checks");
        } else {
            const std::string version = infoDictionaryString("CFBundleShortVersionString").value_or("0.0.0");
            m_updater = new AppcastUpdater(feed, version, UpdateCoordinator::shared(), this);
            m_updater->start(UpdateCoordinator::isReleaseVersion(version) ? AppcastUpdater::releaseIntervalSeconds
                                                                                : AppcastUpdater::preReleaseIntervalSeconds);
        }
    }

    m_router.openNewWindow = [this] {
        QTimer::singleShot(0, this, [this] { makeMainWindow(); });
    };

    // With a launch folder (--folder, --root, TAMB_ROOT, --open), the first
    // window shows that folder, and the path opens after it, in the window
    // whose folder holds it: `tamb --folder D D/main.c` is one window.
    std::vector<std::string> launchPaths;
    const bool launchFolder = m_launch.firstWindow.folder.has_value();
    for (const LaunchPath &path : m_launch.paths)
        if (path.role == LaunchPath::Role::Positional) launchPaths.push_back(path.path);
    if (!launchPaths.empty() && !launchFolder) m_router.openURLs(launchPaths);
    openURLs(m_launch.urls);

    QTimer::singleShot(0, this, [this, launchStart, launchPaths, launchFolder] {
        if (m_router.models().empty()) makeMainWindow();
        if (!launchPaths.empty() && launchFolder) m_router.openURLs(launchPaths);
        perfLogElapsed("[launch] first window", launchStart);
        for (int delay : {300, 1000, 2500, 5000}) QTimer::singleShot(delay, this, [this] { repairKeyWindow(); });
    });
}

void AppDelegate::startSessionBusServices()
{
    if (m_terminated || m_intents) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    startAppearancePortal(bus);
    // Scripted opens on the session bus, for this user's programs.
    m_intents = std::make_unique<AppIntentsService>([this](const std::string &path) { m_router.openURL(path); },
                                                    [this] {
                                                        const auto windows = windowsFrontFirst();
                                                        if (windows.empty()) return;
                                                        windows.front()->raise();
                                                        windows.front()->activateWindow();
                                                    });
    // Clone on the bus is the Open panel's clone, with its panel and its
    // Cancel; a failure is the caller's to report.
    m_intents->setCloner([this](const std::string &source, bool open, std::function<void(AppIntentsService::CloneOutcome)> done) {
        RepoCloner::Services services;
        services.defaults = m_services.defaults;
        services.openFolder = [this](const std::string &folder) { m_router.openFolderURL(folder); };
        RepoCloner::clone(
            source, open,
            [done = std::move(done)](const RepoCloner::Outcome &outcome) {
                done(AppIntentsService::CloneOutcome{outcome.folder, outcome.failure ? outcome.failure->description() : std::string()});
            },
            services);
    });
    if (!m_intents->registerOn(bus)) {
        Log::app().info("the session bus has no room for org.tamb.Tamb: no scripted opens");
        m_intents.reset();
    }
}

void AppDelegate::installSignalHandlers()
{
    if (signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log::app().error("cannot install the signal handlers: " + std::string(std::strerror(errno)));
        return;
    }
    m_signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    QObject::connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) handleSignal(byte);
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // An interrupt from the terminal that started Tamb, or the terminal
    // going away, ends it as SIGTERM does: everything saved, the children
    // left to the keeper.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) ::sigaction(signal, &action, nullptr);
}

void AppDelegate::handleSignal(int signal)
{
    if (m_terminated) return;
    // SIGUSR1 asks for a restart: the keeper holds the children longer.
    if (signal == SIGUSR1) {
        m_restartWasRequested = true;
        UpdateCoordinator::shared().requestRestart();
    }
    terminationWork(signal == SIGUSR1 ? restartHoldSeconds : normalHoldSeconds);
    QCoreApplication::exit(0);
}

// MARK: - Windows

WorkspaceWindow *AppDelegate::makeMainWindow()
{
    ContentView::Services services;
    services.defaults = m_services.defaults;
    services.makeModel = [this] { return makeModel(); };
    services.contentFactories = editingContentFactories();
    installTabFileIcons();
    installTabChatIcons();
    // Appearing registers the model; the start-up then serves the window's
    // queued request, else the launch inputs or the session restore.
    services.registerModel = [this](const std::shared_ptr<AppModel> &model) {
        m_router.setModel(model);
        m_router.addModel(model);
    };
    services.closeRepository = [](AppModel &model) { model.git().tearDownRepositoryWindow(); };
    // The window's file index follows its folder from the start: the tree's
    // filter and the mentions search it before quick open was ever used.
    services.setFileIndexRoot = [](AppModel &model, const std::string &root) { model.fileIndex().setRoot(root); };
    services.serveLaunch = [this](const std::shared_ptr<AppModel> &model) {
        m_router.serveNewWindow(model, m_launch.firstWindow);
        if (!std::exchange(m_servedFirstWindow, true)) tellUnreadSettings(model);
    };
    // Closing the last window quits the application: like a quit, it leaves
    // the shells and agents to the session keeper.
    services.quitting = [this] {
        return m_terminated || m_router.isTerminating() || restartWasRequested() || m_windows.size() <= 1;
    };
    auto *window = new WorkspaceWindow(*this, new ContentView(std::move(services)));
    installSidebar(*window, m_router);
    m_windows.push_back(window);
    window->installMenuBar(std::make_unique<MenuBarView>(
        m_mainMenu, MenuBarView::Services{&m_commands, [this] { return openRecentItems(); }, [this, window] { return openWindowItems(*window); }},
        window));
    if (std::optional<WindowRect> frame = frameForNewWindow())
        window->setGeometry(QRect(int(frame->x), int(frame->y), int(frame->width), int(frame->height)));
    // The surface's pages are faulted in while the show runs what the
    // window restores.
    prepareSurfaceAhead(*window, subprocessQueue());
    window->show();
    window->bringToFront();
    return window;
}

std::optional<WindowRect> AppDelegate::frameForNewWindow()
{
    // The frame queued with the window's request (an empty one asks for
    // the default), else for the first window of the process the saved
    // frame of what it restores, else the default: centred on the screen,
    // a little above its middle, cascaded past a window already there.
    std::optional<WindowRect> queued;
    const bool hadQueued = !m_router.pendingOpens().empty();
    if (hadQueued) queued = m_router.takePendingFrame();
    if (queued) return queued;
    if (!m_placedFirstWindow) {
        m_placedFirstWindow = true;
        if (!hadQueued)
            if (std::optional<WindowRect> saved = m_router.launchWindowFrame(m_launch.firstWindow.restoreDisabled))
                return saved;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        WindowRect frame = defaultWindowFrame(WindowRect{double(visible.x()), double(visible.y()), double(visible.width()), double(visible.height())});
        // On a screen smaller than the frame the window stays on it, as the
        // desktop keeps a window it places: no wider or taller than the
        // screen, its top left corner on it.
        frame.width = std::min(frame.width, double(visible.width()));
        frame.height = std::min(frame.height, double(visible.height()));
        frame.x = std::clamp(frame.x, double(visible.x()), double(visible.x() + visible.width()) - frame.width);
        frame.y = std::clamp(frame.y, double(visible.y()), double(visible.y() + visible.height()) - frame.height);
        // Never exactly over a window already open: it cascades from there.
        std::vector<WindowRect> open;
        for (const WorkspaceWindow *window : m_windows)
            if (window->isVisible()) {
                const QRect at = window->geometry();
                open.push_back(WindowRect{double(at.x()), double(at.y()), double(at.width()), double(at.height())});
            }
        return cascadedWindowFrame(frame, open,
                                   WindowRect{double(visible.x()), double(visible.y()), double(visible.width()), double(visible.height())});
    }
    // No screen at all: the same centring on a 1512 by 900 region at the
    // origin, raised by 5 % of its height.
    return WindowRect{1512.0 / 2 - 520, 900.0 / 2 - 320 - 900 * 0.05, 1040, 640};
}

bool AppDelegate::launchShown() const
{
    for (const auto &model : m_router.models())
        if (!model->launchOpenSettled()) return false;
    return true;
}

std::vector<WorkspaceWindow *> AppDelegate::windowsFrontFirst() const
{
    std::vector<WorkspaceWindow *> ordered = m_windows;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](WorkspaceWindow *a, WorkspaceWindow *b) { return a->activationStamp() > b->activationStamp(); });
    return ordered;
}

WorkspaceWindow *AppDelegate::windowOf(const AppModel &model) const
{
    for (WorkspaceWindow *window : m_windows)
        if (window->model().get() == &model) return window;
    return nullptr;
}

void AppDelegate::windowActivated(WorkspaceWindow &window)
{
    window.setActivationStamp(++m_activationClock);
    m_router.windowBecameKey(window.model());
}

void AppDelegate::windowClosed(WorkspaceWindow &window)
{
    if (!m_terminated && m_windows.size() == 1 && m_windows.front() == &window) {
        // Closing the last window is how the application is quit here: the
        // session keeps that window, as a quit with it open would.
        terminationWork(normalHoldSeconds);
        std::erase(m_windows, &window);
        m_router.removeModel(*window.model());
        if (quit) quit();
        return;
    }
    std::erase(m_windows, &window);
    m_router.removeModel(*window.model());
    if (m_services.processWide) DockBadge::shared().update();
    // The keyboard went with the window: with no window manager to pick the
    // next window, the one in front of the rest takes it, as at launch.
    for (int delay : {100, 500}) QTimer::singleShot(delay, this, [this] { repairKeyWindow(); });
}

void AppDelegate::repairKeyWindow()
{
    if (quietWord(*m_services.defaults, "keyrepair")) return;
    if (QApplication::activeWindow()) return;
    for (WorkspaceWindow *window : windowsFrontFirst()) {
        if (!window->isVisible() || window->isMinimized()) continue;
        window->bringToFront();
        return;
    }
}

void AppDelegate::reopen()
{
    if (m_router.models().empty()) {
        makeMainWindow();
        return;
    }
    std::vector<WorkspaceWindow *> ordered = windowsFrontFirst();
    if (!ordered.empty()) ordered.front()->bringToFront();
}

// MARK: - Opening

size_t AppDelegate::openURLs(const std::vector<std::string> &urls)
{
    size_t opened = 0;
    for (const auto &url : urls) {
        if (url.starts_with("tamb:")) {
            opened += m_cliWait.handleURL(url).empty() ? 0 : 1;
        } else if (url.starts_with("file:")) {
            // Files and folders the desktop hands over, as file URIs.
            if (std::optional<std::string> path = localPathOfFileURI(url); path && existsOnDisk(*path)) {
                m_router.openURL(*path);
                ++opened;
            } else {
                Log::app().info("not opened: " + url);
            }
        } else if (existsOnDisk(url)) {
            m_router.openURL(url);
            ++opened;
        }
    }
    return opened;
}

// The Problems panel as the window shows it: the pill, the list's state
// and rows (with where each lies on screen, for a driver to click), and
// what the editor of the Problems document selects.
// What a tab holds of a file's text in the window report: its size and its
// FNV-1a hash, not the text, which a driver checks its own record against.
static void reportText(JSONValue &entry, const std::string &text)
{
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv1a64(text)));
    entry["length"] = int64_t(text.size());
    entry["digest"] = std::string(digest);
}

// The File / Diff / Preview toggle of a pane's title, in the pane's own strip
// or in the window's title band: where each mode it offers now is drawn, in
// the window's coordinates, and which one shows; null while none shows.
static JSONValue modeToggleReport(WorkspaceWindow &window, ContentView &content, EditorColumn &column, const Uuid &pane)
{
    PaneTitleView *title = column.titleStrip() && column.titleStrip()->isVisible() ? column.titleStrip() : nullptr;
    if (!title)
        for (PaneTitleView *slot : content.titleBand()->shownSlots())
            if (const auto shown = slot->pane(); shown && shown->id == pane && slot->isVisible()) title = slot;
    DiffFileToggleView *toggle = title ? title->toggle() : nullptr;
    if (!toggle || !toggle->isVisible()) return JSONValue();
    JSONValue modes = JSONValue::object();
    for (const DiffFileToggle::Mode mode : toggle->modes())
        if (const std::optional<QRectF> segment = toggle->segmentRect(mode)) {
            const QPoint centre = toggle->mapTo(&window, segment->center().toPoint());
            modes[std::string(DiffFileToggle::rawValue(mode))] = JSONValue::array({int64_t(centre.x()), int64_t(centre.y())});
        }
    return JSONValue::object({{"modes", std::move(modes)}, {"current", std::string(DiffFileToggle::rawValue(toggle->currentMode()))}});
}

static JSONValue problemsReport(WorkspaceWindow &window, AppModel &model)
{
    JSONValue report = JSONValue::object();
    const DiagnosticsState *state = model.diagnostics();
    report["open"] = state && state->panelOpen();
    report["listFocused"] = state && state->listFocused();
    report["selectedIndex"] = state ? state->selectedIndex() : int64_t(-1);
    const auto tab = model.diagnosticsDocumentTab();
    JSONValue::Array results;
    if (tab && tab->diagnostics()) {
        const DocumentDiagnostics &record = *tab->diagnostics();
        report["outcome"] = record.outcome == DocumentDiagnostics::Outcome::Completed ? "completed"
                            : record.outcome == DocumentDiagnostics::Outcome::NoLinter ? "noLinter"
                                                                                        : "failed";
        for (const Diagnostic &diagnostic : record.results)
            results.push_back(JSONValue::object({{"message", diagnostic.message},
                                                 {"line", diagnostic.line},
                                                 {"column", diagnostic.column},
                                                 {"rule", diagnostic.ruleId ? JSONValue(*diagnostic.ruleId) : JSONValue()},
                                                 {"source", diagnostic.source}}));
    }
    report["results"] = JSONValue::array(std::move(results));
    if (const auto pane = model.activeDocumentPane())
        if (const auto snapshot = pane->activeTextSnapshot()) report["selectedText"] = snapshot->selectedText;
    // (The pill has no meta-object of its own: found by its C++ type.)
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        auto *pill = dynamic_cast<ProblemsPillView *>(button);
        if (!pill || !pill->isVisible()) continue;
        const QPoint centre = pill->mapToGlobal(pill->rect().center());
        report["pill"] = JSONValue::object({{"x", int64_t(centre.x())},
                                            {"y", int64_t(centre.y())},
                                            {"errors", pill->counts().errors},
                                            {"warnings", pill->counts().warnings},
                                            {"check", pill->counts().empty() && pill->panelOpen()},
                                            {"toolTip", pill->toolTip().toStdString()}});
        if (ProblemsListView *list = pill->list(); list && list->isVisible()) {
            JSONValue::Array rows;
            for (int index = 0; index < int(list->results().size()); ++index) {
                const QRect rect = list->rowsArea()->rowRect(index);
                if (rect.isEmpty()) continue;
                const QPoint at = list->rowsArea()->viewport()->mapToGlobal(rect.center());
                rows.push_back(JSONValue::array({int64_t(at.x()), int64_t(at.y())}));
            }
            report["listRows"] = JSONValue::array(std::move(rows));
            report["listMessage"] = list->messageLabel()->isVisible() ? list->messageLabel()->text().toStdString() : std::string();
        }
    }
    return report;
}

// The repository browser over the window, while it is on screen: the
// navigator's rows as shown (by node id; folded and filtered-out ones left
// out, none while the panel is too narrow for the navigator), the log's
// rows (by subject), and the texts of its filter and search.
static JSONValue repositoryReport(AppModel &model)
{
    auto *controller = dynamic_cast<RepositoryWindowController *>(model.git().repositoryWindow());
    if (!controller || !controller->isPanelVisible() || !controller->view()) return JSONValue();
    RepositoryView *view = controller->view();
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    using Item = RepositoryNavigatorOutlineView::Item;
    const std::vector<Item *> items = navigator->isVisible() ? navigator->allItems() : std::vector<Item *>();
    JSONValue::Array rows;
    for (Item *item : items) {
        bool shown = !item->isHidden();
        for (auto *parent = item->parent(); shown && parent; parent = parent->parent()) shown = parent->isExpanded();
        const RepositoryNode *node = shown && navigator->nodeOf ? navigator->nodeOf(item) : nullptr;
        if (node) rows.push_back(node->id);
    }
    JSONValue::Array commits;
    for (const GitCommit &commit : view->list()->commits()) commits.push_back(commit.summary);
    return JSONValue::object({{"title", controller->panel()->windowTitle().toStdString()},
                              {"filter", view->filterField()->text().toStdString()},
                              {"search", controller->searchField()->text().toStdString()},
                              {"navigator", JSONValue::array(std::move(rows))},
                              {"commits", JSONValue::array(std::move(commits))}});
}

JSONValue AppDelegate::handleInstanceRequest(const InstanceRequest &request)
{
    if (request.command == "windows") {
        JSONValue::Array windows;
        for (WorkspaceWindow *window : windowsFrontFirst()) {
            const auto &model = window->model();
            JSONValue entry = JSONValue::object();
            entry["title"] = window->windowTitle().toStdString();
            // The display's own name for the window: two windows may share
            // a title (two untitled ones), and a driver that picked by title
            // would click into the other.
            if (QWindow *handle = window->windowHandle()) entry["windowID"] = double(handle->winId());
            entry["root"] = model->root() ? JSONValue(model->root()->url) : JSONValue();
            entry["active"] = window->isActiveWindow();
            // What a key typed now reaches, by its object name and its
            // class (null when nothing in the window has the keyboard): a
            // driver of the real binary waits on it rather than on time.
            QWidget *focused = QApplication::focusWidget();
            const bool here = focused && focused->window() == window;
            entry["focus"] = here ? focused->objectName().toStdString() : std::string();
            entry["focusClass"] = here ? JSONValue(std::string(focused->metaObject()->className())) : JSONValue();
            // Whether it is shown: a key typed into a hidden view is lost.
            entry["focusVisible"] = here && focused->isVisible();
            // What a user or a screen reader calls it (its accessible name,
            // else its tool tip): a control of a class without a name of its
            // own (a title band's +, a chat's pill) is told apart from a bare
            // container by it.
            if (here) entry["focusLabel"] = (focused->accessibleName().isEmpty() ? focused->toolTip() : focused->accessibleName()).toStdString();
            // And what holds it, outward to the window (each by its object
            // name, else its class): which pane's view, which part of it.
            if (here) {
                JSONValue::Array holders;
                for (QWidget *each = focused->parentWidget(); each && each != window; each = each->parentWidget())
                    holders.push_back(each->objectName().isEmpty() ? std::string(each->metaObject()->className()) : each->objectName().toStdString());
                entry["focusHolders"] = JSONValue::array(std::move(holders));
            }
            entry["dark"] = window->palette().color(QPalette::Window).lightness() < 128;
            JSONValue::Array menus;
            if (window->menuBarView())
                for (QAction *menu : window->menuBarView()->menuBar()->actions()) menus.push_back(menu->text().toStdString());
            entry["menus"] = JSONValue::array(std::move(menus));
            JSONValue::Array tabs;
            int64_t paneIndex = -1;
            for (const auto &pane : model->panes()) {
                ++paneIndex;
                for (const auto &tab : pane->tabs()) {
                    JSONValue entry = JSONValue::object({{"title", pane->tabTitle(*tab)},
                                                         {"kind", std::string(rawName(tab->kind))},
                                                         {"modified", model->tabIsDirty(*tab)},
                                                         // Which pane holds it, in the window's order.
                                                         {"pane", paneIndex},
                                                         {"id", tab->id.toString()}});
                    // A chat's draft: a driver checks that keys typed into
                    // one chat reach no other.
                    if (tab->kind == TabKind::Assistant)
                        if (const std::shared_ptr<AssistantState> chat = WindowChat::stateOf(tab->assistantState.get()))
                            entry["draft"] = chat->draft();
                    // The tab shown in the pane that has the keyboard's place.
                    entry["activeInActivePane"] = pane->id == model->activePaneID() && pane->isActive(*tab);
                    // And the tab its own pane shows: a clean tab behind it
                    // reads its file again only once it is shown.
                    entry["shown"] = pane->isActive(*tab);
                    // A pane dragged smaller than its content: it draws a
                    // label only, and Ctrl+` brings no terminal forward there.
                    if (model->collapsedPanes().contains(pane->id)) entry["collapsed"] = true;
                    // A document shown rendered rather than as text.
                    if (tab->previewing) entry["previewing"] = true;
                    // A document's file and what the tab holds of it (its
                    // size and FNV-1a hash, not the text): a driver checks
                    // its own record of the text against them.
                    if (tab->kind == TabKind::Document) {
                        if (const auto url = pane->urlForTab(*tab)) entry["path"] = *url;
                        reportText(entry, pane->textForTab(*tab));
                        // A file shown as an image or as bytes, whose tab
                        // holds none of it as text.
                        if (pane->isActive(*tab) ? pane->isBinary() : tab->isBinary) entry["binary"] = true;
                        // Generated output (a commit's patch, a log) shown
                        // under a name of no file: never read from disk,
                        // never written.
                        if (tab->transient) entry["generated"] = true;
                        // Its file changed on disk under its edits, as the
                        // title's "Modified on disk" says.
                        if (pane->isActive(*tab) ? pane->externalConflict() : tab->externalConflict) entry["conflict"] = true;
                    }
                    // A terminal tab's screen, sizes and folder.
                    if (const auto session = terminalSessionOf(tab->terminalSession.get()))
                        entry["terminal"] = terminalReport(*window, *session);
                    // A diff tab's rows as they stand: what a re-diff changed.
                    if (const auto &diff = tab->diffDocument(); tab->kind == TabKind::Diff && diff) {
                        entry["diff"] = JSONValue::object({{"additions", int64_t(diff->additions)},
                                                           {"deletions", int64_t(diff->deletions)},
                                                           {"rows", int64_t(diff->rows.size())},
                                                           {"editable", diff->editable}});
                        if (diff->side) entry["diff"]["side"] = std::string(rawValue(*diff->side));
                    }
                    // A diff tab's file, and the text of its working side
                    // when the tab holds that text as the file's buffer (a
                    // document turned into its diff, or a diff whose working
                    // side loaded): a driver follows a file's text from its
                    // document tab into its diff tab and back. Without that
                    // buffer the tab holds no text of the file's and says so.
                    if (tab->kind == TabKind::Diff) {
                        if (const auto url = tab->fileURL()) entry["path"] = *url;
                        if (tab->documentBufferLoaded) {
                            reportText(entry, tab->text.str());
                            if (tab->externalConflict) entry["conflict"] = true;
                        }
                        entry["working"] = !tab->documentBufferLoaded ? "not loaded"
                                           : !tab->diffDocument()     ? "loading"
                                           : tab->hasEditableDiff()   ? "editable"
                                                                      : "read-only";
                    }
                    tabs.push_back(std::move(entry));
                }
            }
            entry["tabs"] = JSONValue::array(std::move(tabs));
            // The pane whose column holds the keyboard, in the same order.
            if (auto *content = dynamic_cast<ContentView *>(window->centralWidget()); content && here) {
                int64_t index = 0;
                for (const auto &pane : model->panes()) {
                    EditorColumn *column = content->detail()->column(pane->id);
                    if (column && (column == focused || column->isAncestorOf(focused))) entry["focusPane"] = index;
                    ++index;
                }
            }
            entry["paneCount"] = int64_t(model->panes().size());
            // The active pane's editor as it is drawn (its text size, and its
            // blame column when shown with a blame), or an active diff's
            // staging-side toggle: where it stands, in the window's
            // coordinates, for a driver to click.
            if (auto *content = dynamic_cast<ContentView *>(window->centralWidget()))
                if (EditorColumn *column = content->detail()->column(model->activePaneID())) {
                    if (auto *editor = dynamic_cast<NativeEditorView *>(column->contentView()); editor && editor->textView()) {
                        const BlameGutterView *blame = editor->coordinator().blameGutter();
                        const bool blameShown = blame && blame->isVisible() && blame->width() > 0 && blame->blame();
                        const CompletionDriver *completion = editor->coordinator().existingCompletion();
                        const bool completionShown = completion && completion->completionPopup.isPanelVisible();
                        // Where its text is drawn, in the window's coordinates.
                        const QRect text(editor->textView()->mapTo(window, QPoint(0, 0)), editor->textView()->size());
                        entry["editor"] = JSONValue::object(
                            {{"fontSize", editor->textView()->font().pointSizeF()},
                             {"text", JSONValue::array({int64_t(text.x()), int64_t(text.y()), int64_t(text.width()), int64_t(text.height())})},
                             {"blameColumn", blameShown},
                             {"blameCommits", blameShown ? int64_t(blame->blame()->commits.size()) : int64_t(0)},
                             {"completionShown", completionShown},
                             // Whether a key typed now goes into its text.
                             {"hasKeyboard", QApplication::focusWidget() == editor->textView()},
                             {"completionItems", completionShown ? int64_t(completion->completionPopup.items.size()) : int64_t(0)}});
                    }
                    // A chat's model pill: where to click for its model menu.
                    if (auto *chatView = dynamic_cast<AssistantChatView *>(column->contentView());
                        chatView && chatView->pills() && chatView->pills()->modelPill() && chatView->pills()->modelPill()->isVisible()) {
                        PillMenuButton *pill = chatView->pills()->modelPill();
                        const QPoint centre = pill->mapTo(window, pill->rect().center());
                        entry["modelPill"] = JSONValue::array({int64_t(centre.x()), int64_t(centre.y())});
                        // And what it reads.
                        entry["modelPillText"] = pill->text().toStdString();
                        // The slash menu's rows, while it shows.
                        if (SlashCommandMenuView *slash = chatView->composer() ? chatView->composer()->menuView() : nullptr;
                            slash && slash->isVisible()) {
                            JSONValue::Array names;
                            for (const auto &row : slash->rows()) names.push_back(row.prefix + row.command.name);
                            entry["slashMenu"] = JSONValue::array(std::move(names));
                        }
                    }
                    // A chat's usage gauge, its composer's mode pill, and its
                    // stale-agent card: what it says and where its Update
                    // button is.
                    if (auto *chatView = dynamic_cast<AssistantChatView *>(column->contentView()); chatView && chatView->pills()) {
                        if (QWidget *gauge = chatView->pills()->gauge(); gauge && gauge->isVisible()) {
                            const QPoint centre = gauge->mapTo(window, gauge->rect().center());
                            entry["usageGauge"] = JSONValue::array({int64_t(centre.x()), int64_t(centre.y())});
                        }
                        // Its error line, as the card shows it.
                        if (AssistantErrorCard *card = chatView->cardBand() ? chatView->cardBand()->errorCard() : nullptr;
                            card && card->isVisible())
                            entry["errorCard"] = card->message()->text().toStdString();
                        // Its composer's mode pill, where the mode menu opens.
                        if (QWidget *mode = chatView->composer() ? chatView->composer()->modeButton() : nullptr; mode && mode->isVisible()) {
                            const QPoint centre = mode->mapTo(window, mode->rect().center());
                            entry["modePill"] = JSONValue::array({int64_t(centre.x()), int64_t(centre.y())});
                        }
                        if (AssistantStaleCLICard *card = chatView->cardBand() ? chatView->cardBand()->staleCard() : nullptr;
                            card && card->isVisible()) {
                            QPushButton *update = card->updateRow()->button();
                            const QPoint centre = update->mapTo(window, update->rect().center());
                            entry["staleAgentCard"] = JSONValue::object({{"title", card->header()->title()->text().toStdString()},
                                                                         {"status", card->updateRow()->status()->text().toStdString()},
                                                                         {"update", JSONValue::array({int64_t(centre.x()), int64_t(centre.y())})},
                                                                         {"updateEnabled", update->isEnabled()}});
                        }
                    }
                    if (auto *diff = dynamic_cast<DiffPaneView *>(column->contentView()); diff && diff->sideToggle()->isVisible()) {
                        const QPoint centre = diff->sideToggle()->mapTo(window, diff->sideToggle()->rect().center());
                        entry["diffSideToggle"] = JSONValue::array({int64_t(centre.x()), int64_t(centre.y())});
                    }
                    entry["modeToggle"] = modeToggleReport(*window, *content, *column, model->activePaneID());
                }
            // The active pane's warning pill, while it shows: what it reads,
            // and its whole message.
            if (auto *content = dynamic_cast<ContentView *>(window->centralWidget()))
                if (EditorColumn *column = content->detail()->column(model->activePaneID()))
                    if (auto *pills = dynamic_cast<PaneCornerPills *>(column->cornerPills()))
                        if (EditorWarningPill *pill = pills->warningPill(); pill && pill->isVisible() && pill->shown() && pill->content()) {
                            const QPoint centre = pill->mapTo(window, pill->rect().center());
                            entry["warning"] = JSONValue::object({{"label", pill->content()->shortLabel}, {"message", pill->content()->message},
                                                                  {"x", int64_t(centre.x())}, {"y", int64_t(centre.y())},
                                                                  {"detailShown", pill->isDetailShown()}});
                        }
            // The active pane's find bar: shown, and the count it reads.
            if (const auto pane = model->activePane(); pane && pane->find)
                entry["find"] = JSONValue::object({{"shown", pane->find->isPresented()}, {"count", FindBarLayout::countText(*pane->find)}});
            entry["restoring"] = model->restoring();
            // Quick open's first rows as ranked now: what Return opens.
            if (model->quickOpen().isPresented()) {
                JSONValue::Array rows;
                for (const auto &row : model->quickOpen().visibleResults()) {
                    if (rows.size() == 5) break;
                    rows.push_back(row.relativePath);
                }
                entry["quickOpen"] = JSONValue::array(std::move(rows));
            }
            entry["chatList"] = chatListReport(*window);
            entry["sideChat"] = sideChatReport(*window);
            entry["backgroundWork"] = backgroundWorkReport(*window);
            entry["pointer"] = pointerReport(*window);
            entry["problems"] = problemsReport(*window, *model);
            entry["repository"] = repositoryReport(*model);
            // The front chat's transcript, as its diagnostics report it.
            const auto chat = model->chatTabs().activeAssistantState();
            const std::shared_ptr<AssistantState> state = chat ? WindowChat::stateOf(chat.get()) : nullptr;
            if (state && state->presentation().transcriptDiagnostics()) entry["transcript"] = state->presentation().transcriptDiagnostics()();
            // The pictures waiting in its composer to go with the next line.
            if (state) entry["composerPictures"] = int64_t(state->attachments().size());
            // And its draft: where the keys typed into it went.
            if (state) entry["composerDraft"] = state->draft();
            windows.push_back(std::move(entry));
        }
        // The title of the window, of any kind (a panel, a sheet), that holds
        // the keyboard; null while none of the application's does.
        QWidget *focused = QApplication::focusWidget();
        const JSONValue keyboardWindow = focused ? JSONValue(focused->window()->windowTitle().toStdString()) : JSONValue();
        // And the object name of what holds it there.
        const JSONValue keyboardFocus = focused ? JSONValue(focused->objectName().toStdString()) : JSONValue();
        // The menus open on screen, a submenu beside its menu counting as one
        // more: what a key or a click reaches next.
        int64_t popups = 0;
        // Run outputs shown in a window of their own (a task's, an
        // install's beside the file tree).
        int64_t outputPopovers = 0;
        // The questions on screen, as the user reads them.
        JSONValue::Array alerts;
        // The rows of the menus open on screen, as they read.
        JSONValue::Array menuRows;
        // A permissions sheet on screen: its rows, where its Add… button is
        // (on the screen), and whether its editor is open.
        JSONValue permissionsSheet;
        JSONValue usagePopover;
        JSONValue::Array codexRows;
        JSONValue::Array accountMeters;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *sheet = qobject_cast<QDialog *>(top); sheet && sheet->isVisible())
                if (auto *permissions = dynamic_cast<AssistantPermissionsSheet *>(sheet)) {
                    JSONValue::Array ids;
                    for (const PermissionRow &row : permissions->rows()) ids.push_back(row.id);
                    const QPoint add = permissions->addButton()->mapToGlobal(permissions->addButton()->rect().center());
                    permissionsSheet = JSONValue::object({{"rows", JSONValue::array(std::move(ids))},
                                                          {"add", JSONValue::array({int64_t(add.x()), int64_t(add.y())})},
                                                          {"loading", permissions->model().loading.get()},
                                                          {"editor", permissions->editor() != nullptr && permissions->editor()->isVisible()}});
                }
            if (top->isVisible() && top->windowType() == Qt::Popup) ++popups;
            if (top->isVisible() && dynamic_cast<RunOutputPopover *>(top)) ++outputPopovers;
            // A chat's usage popover: the plan's bars it shows.
            if (auto *popover = dynamic_cast<UsagePopover *>(top); popover && popover->isVisible()) {
                JSONValue::Array bars;
                for (UsageBar *bar : popover->planBars())
                    bars.push_back(JSONValue::object({{"title", bar->inputs().title},
                                                      {"fraction", bar->inputs().fraction},
                                                      {"placeholder", bar->inputs().placeholder}}));
                usagePopover = JSONValue::object({{"bars", JSONValue::array(std::move(bars))}});
            }
            // The settings' Codex accounts: each row by its name, and the
            // title a sign-in or naming step shows.
            if (top->isVisible())
                for (CodexAccountsView *codex : findChildrenOfType<CodexAccountsView>(top)) {
                    if (!codex->isVisible()) continue;
                    for (QWidget *row : codex->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                        const QString name = row->objectName();
                        if (!row->isVisible() || !(name.startsWith(QLatin1String("account:")) || name.startsWith(QLatin1String("signIn:")) ||
                                                   name.startsWith(QLatin1String("naming:"))))
                            continue;
                        JSONValue entry = JSONValue::object({{"row", name.toStdString()}});
                        if (auto *title = row->findChild<QLabel *>(QStringLiteral("title"))) entry["title"] = title->text().toStdString();
                        codexRows.push_back(std::move(entry));
                    }
                }
            // The settings' account rows' meters: the share each line shows.
            if (top->isVisible())
                for (AccountMeters *meters : findChildrenOfType<AccountMeters>(top)) {
                    if (!meters->isVisible()) continue;
                    QWidget *row = meters->parentWidget();
                    while (row && !row->objectName().startsWith(QLatin1String("account:"))) row = row->parentWidget();
                    JSONValue::Array shares;
                    for (const PlanUsage::Bar &bar : meters->bars()) shares.push_back(accountMeterShare(bar));
                    accountMeters.push_back(JSONValue::object({{"row", row ? row->objectName().toStdString() : std::string()},
                                                               {"shares", JSONValue::array(std::move(shares))}}));
                }
            if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible())
                for (QAction *action : menu->actions())
                    if (!action->isSeparator() && !action->text().isEmpty()) menuRows.push_back(action->text().toStdString());
            // And the answer that holds its keyboard: what Return or Space takes.
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                auto *answer = qobject_cast<QAbstractButton *>(box->focusWidget());
                alerts.push_back(JSONValue::object({{"text", box->text().toStdString()},
                                                    {"informative", box->informativeText().toStdString()},
                                                    {"focus", answer ? JSONValue(answer->text().toStdString()) : JSONValue()}}));
            }
        }
        return JSONValue::object({{"ok", true},
                                  {"pid", int64_t(::getpid())},
                                  {"windows", JSONValue::array(std::move(windows))},
                                  {"keyboardWindow", keyboardWindow},
                                  {"keyboardFocus", keyboardFocus},
                                  {"popups", popups},
                                  {"outputPopovers", outputPopovers},
                                  {"menuRows", JSONValue::array(std::move(menuRows))},
                                  {"permissionsSheet", permissionsSheet},
                                  {"usagePopover", usagePopover},
                                  {"codexAccounts", JSONValue::array(std::move(codexRows))},
                                  {"accountMeters", JSONValue::array(std::move(accountMeters))},
                                  {"alerts", JSONValue::array(std::move(alerts))}});
    }
    if (request.command != "open") return JSONValue::object({{"ok", false}});

    // Relative paths are the caller's: they are looked up in its folder.
    Result<LaunchOptions> options = parseLaunchOptions(request.arguments, nullptr, request.workingDirectory);
    if (!options) return JSONValue::object({{"ok", false}, {"error", options.error().message}});
    std::vector<std::string> openable;
    for (const LaunchPath &path : options->paths)
        if (path.opens) openable.push_back(path.path);
    m_router.openURLs(openable);
    size_t opened = openable.size();
    opened += openURLs(options->urls);
    // A bare `tamb` only brings Tamb forward; a request that named things
    // of which none opened is answered as a failure.
    const bool namedSomething = !options->paths.empty() || !options->urls.empty() || !options->skippedPaths.empty();
    if (!namedSomething) {
        reopen();
        return JSONValue::object({{"ok", true}});
    }
    if (opened == 0) return JSONValue::object({{"ok", false}, {"error", "Tamb: nothing to open."}});
    return JSONValue::object({{"ok", true}});
}

bool AppDelegate::listenForInstances(const std::string &socketPath)
{
    m_instanceServer = new InstanceServer([this](const InstanceRequest &request) { return handleInstanceRequest(request); }, this);
    Result<void> listening = m_instanceServer->listen(socketPath);
    if (!listening) Log::app().error("no single-instance socket: " + listening.error().message);
    return bool(listening);
}

// MARK: - Working chats

namespace {

// "“a” is working.", "“a” and “b” are working.", "“a”, “b” and 2 more are
// working.": at most three names, so the question stays short.
std::string workingChatsSentence(const std::vector<std::string> &chats)
{
    if (chats.empty()) return std::string();
    const size_t named = chats.size() > 3 ? 2 : chats.size();
    std::string sentence;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) sentence += i + 1 == named && named == chats.size() ? " and " : ", ";
        sentence += "\u201c" + chats[i] + "\u201d";
    }
    if (named < chats.size()) sentence += " and " + std::to_string(chats.size() - named) + " more";
    return sentence + (chats.size() == 1 ? " is working. " : " are working. ");
}

} // namespace

WorkingChatsAlert workingChatsAlert(const std::vector<std::string> &chats, bool quitting, double heldSeconds)
{
    const size_t count = chats.size();
    WorkingChatsAlert alert;
    alert.message = count == 1 ? "A chat is still working" : std::to_string(count) + " chats are still working";
    std::string effect = quitting ? "Quitting stops that work. " : "Closing this window stops that work. ";
    if (quitting && heldSeconds > 0)
        effect = "Quitting leaves that work running for " + std::to_string(int(heldSeconds)) +
                 " seconds: open Tamb again by then and it carries on; after that it stops, keeping what has arrived. ";
    alert.informative =
        workingChatsSentence(chats) + effect + (count == 1 ? "The conversation stays" : "The conversations stay") + " in Recent.";
    alert.confirm = quitting ? "Quit" : "Close Window";
    return alert;
}

WorkingChatsBox makeWorkingChatsBox(const WorkingChatsAlert &text, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Warning, visibleBidiControls(QString::fromStdString(text.message)), QString(),
                                QMessageBox::NoButton, parent);
    setPlainAlertText(box, QString::fromStdString(text.message), QString::fromStdString(text.informative));
    QPushButton *confirm = box->addButton(QString::fromStdString(text.confirm), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return {box, confirm};
}

std::vector<std::shared_ptr<EditorTab>> AppDelegate::workingChats(const AppModel &model) const
{
    std::vector<std::shared_ptr<EditorTab>> working;
    if (!isChatWorking) return working;
    for (const auto &pane : model.panes())
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Assistant && tab->assistantState && isChatWorking(*tab->assistantState)) working.push_back(tab);
    return working;
}

std::vector<std::shared_ptr<EditorTab>> AppDelegate::workingChatsAcrossWindows() const
{
    std::vector<std::shared_ptr<EditorTab>> working;
    for (const auto &model : m_router.models()) {
        auto more = workingChats(*model);
        working.insert(working.end(), more.begin(), more.end());
    }
    return working;
}

std::vector<std::string> AppDelegate::workingChatNames(const std::vector<std::shared_ptr<EditorTab>> &chats) const
{
    struct Found {
        std::string title;
        const AppModel *window = nullptr;
    };
    std::vector<Found> found;
    for (const auto &tab : chats)
        for (const auto &model : m_router.models())
            if (const auto pane = model->panesAndTabs().paneContaining(*tab)) {
                found.push_back({pane->tabTitle(*tab), model.get()});
                break;
            }
    const bool severalWindows = std::any_of(found.begin(), found.end(), [&](const Found &each) { return each.window != found.front().window; });
    std::vector<std::string> names;
    for (const Found &each : found) {
        std::string name = each.title;
        if (severalWindows && each.window->root()) name += " in " + lastPathComponent(each.window->root()->url);
        names.push_back(std::move(name));
    }
    return names;
}

double AppDelegate::heldSecondsOnQuit() const
{
    if (!m_services.processWide) return 0;
    const ChildProcesses &children = ChildProcesses::shared();
    if (children.supervisorFailed() || children.supervisorProcessId() <= 0) return 0;
    // The agents of running turns are held; terminals' shells are held too,
    // but they are no chat's work.
    for (const auto &child : children.descriptions())
        if (child.held && child.label != "shell") return restartWasRequested() ? restartHoldSeconds : normalHoldSeconds;
    return 0;
}

void AppDelegate::requestQuit()
{
    if (m_quitAlert && m_quitAlert->isVisible()) {
        // Already asking: the question comes forward, it is not asked twice.
        m_quitAlert->raise();
        m_quitAlert->activateWindow();
        return;
    }
    const std::vector<std::shared_ptr<EditorTab>> working =
        restartWasRequested() ? std::vector<std::shared_ptr<EditorTab>>() : workingChatsAcrossWindows();
    if (working.empty()) {
        quitOnceSaved(nullptr);
        return;
    }
    WorkspaceWindow *askOn = nullptr;
    for (const auto &model : m_router.models()) {
        if (workingChats(*model).empty()) continue;
        askOn = windowOf(*model);
        break;
    }
    if (askOn) askOn->bringToFront();
    const WorkingChatsAlert text = workingChatsAlert(workingChatNames(working), true, heldSecondsOnQuit());
    const WorkingChatsBox asked = makeWorkingChatsBox(text, askOn && askOn->isVisible() ? askOn : nullptr);
    QMessageBox *alert = asked.box;
    QPushButton *confirm = asked.confirm;
    QObject::connect(alert, &QMessageBox::finished, this, [this, alert, confirm, window = QPointer<WorkspaceWindow>(askOn)] {
        if (alert->clickedButton() == confirm) quitOnceSaved(window);
    });
    m_quitAlert = alert;
    alert->open();
}

std::optional<std::string> AppDelegate::saveSessionForQuit()
{
    m_router.persistSession();
    for (const auto &model : m_router.models()) model->persistence().flushSession();
    // A failure is logged by the settings store, and asked about below.
    (void)m_services.store->flushPendingWrites();
    (void)m_services.defaults->synchronize();
    return unwrittenSettings(*m_services.defaults);
}

void AppDelegate::quitOnceSaved(QWidget *askOn)
{
    const std::optional<std::string> unsaved = restartWasRequested() ? std::nullopt : saveSessionForQuit();
    if (!unsaved) {
        endApplication();
        return;
    }
    auto *window = dynamic_cast<WorkspaceWindow *>(askOn);
    if (!window && !windowsFrontFirst().empty()) window = windowsFrontFirst().front();
    if (window) window->bringToFront();
    const UnsavedSessionAlert alert = makeUnsavedSessionAlert(*unsaved, window && window->isVisible() ? window : nullptr);
    QObject::connect(alert.box, &QMessageBox::finished, this, [this, box = alert.box, quitAnyway = alert.quitAnyway] {
        if (box->clickedButton() == quitAnyway) endApplication();
    });
    m_quitAlert = alert.box;
    alert.box->open();
}

void AppDelegate::showSettingsWriteFailure(const std::optional<Error> &failure)
{
    if (m_terminated) return;
    if (failure) {
        const EditorWarning warning = EditorWarning::make(settingsWriteNotice(*failure));
        m_settingsWarning = warning.id;
        for (const auto &model : m_router.models()) model->setWarning(warning);
        return;
    }
    // Saved again: the notice goes from the windows that still show it.
    for (const auto &model : m_router.models())
        if (m_settingsWarning && model->warning() && model->warning()->id == *m_settingsWarning) model->setWarning(std::nullopt);
    m_settingsWarning.reset();
}

void AppDelegate::tellUnreadSettings(const std::shared_ptr<AppModel> &window)
{
    std::optional<std::string> notice = settingsReadNotice(*m_services.defaults);
    if (!notice || m_toldUnreadSettings) return;
    if (!window->launchOpenSettled()) {
        // The launch's open (a folder, its restore) replaces the window's
        // panes once it has read its files: what comes back goes in after.
        std::weak_ptr<AppModel> weak = window;
        m_untilSettled = window->changed.connect([this, weak](AppModel::Property property) {
            if (property != AppModel::Property::LaunchOpenSettled) return;
            QTimer::singleShot(0, this, [this, weak] {
                m_untilSettled = {};
                if (auto settled = weak.lock()) tellUnreadSettings(settled);
            });
        });
        return;
    }
    m_toldUnreadSettings = true;
    AppModel &model = *window;
    // The window list went with the file, so no window restores the
    // shells and chats the keeper held for the last session: they come
    // back here, rather than hung up unseen.
    size_t terminals = 0, chats = 0;
    for (const TerminalHandover::Parked &shell : TerminalHandover::shared().parked())
        if (model.panesAndTabs().openHeldTerminal(shell.session, shell.directory)) ++terminals;
    for (const std::string &conversation : ClaudeHandover::shared().heldConversationIDs())
        if (model.chatTabs().resumeAssistantSession(conversation, nullptr, false)) ++chats;
    const auto count = [](size_t number, const char *one) {
        return std::to_string(number) + " " + one + (number == 1 ? "" : "s");
    };
    std::string back;
    if (terminals) back = count(terminals, "terminal");
    if (chats) back += (back.empty() ? "" : " and ") + count(chats, "chat");
    if (!back.empty()) *notice += " What was still running is open again in this window: " + back + ".";
    model.setWarning(EditorWarning::make(*notice));
}

void AppDelegate::endApplication()
{
    // Every window at once: the list of open windows, their sessions and
    // their children go to the next launch, then the event loop ends.
    terminationWork(restartWasRequested() ? restartHoldSeconds : normalHoldSeconds);
    if (quit) quit();
}

// MARK: - Keys

bool AppDelegate::foreignWindowIsActive() const
{
    QWidget *active = QApplication::activeWindow();
    for (QWidget *window = active; window; window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        if (dynamic_cast<WorkspaceWindow *>(window)) return false;
    return active != nullptr;
}

std::shared_ptr<AppModel> AppDelegate::shortcutModel() const
{
    if (foreignWindowIsActive()) return nullptr;
    auto model = m_router.model();
    if (model && model->quickOpen().isPresented()) return nullptr;
    return model;
}

bool AppDelegate::selectTabByNumber(int number)
{
    auto model = m_router.model();
    if (!model) return false;
    auto pane = model->panesAndTabs().focusedPane();
    if (!pane) return true;
    // 1 to 8 pick that tab of the pane, 9 its last; the keyboard goes with it.
    if (number != 9) model->panesAndTabs().selectTabNumber(number);
    else if (!pane->tabs().empty()) model->panesAndTabs().selectTabFromKeyboard(pane->tabs().back(), pane);
    return true;
}

std::function<void()> AppDelegate::keyMonitorAction(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (modifiers == Qt::ControlModifier && key.key() >= Qt::Key_1 && key.key() <= Qt::Key_9) {
        if (!shortcutModel()) return {};
        const int number = key.key() - Qt::Key_0;
        return [this, number] { selectTabByNumber(number); };
    }
    if (modifiers == Qt::ControlModifier && key.key() == Qt::Key_Equal) {
        if (foreignWindowIsActive()) return {};
        return [this] { m_services.defaults->setDouble("editorFontSize", steppedEditorFontSize(editorFontSize(*m_services.defaults), 1)); };
    }
    // Quick open: Ctrl+P and Ctrl+Shift+O show the files (a folder open).
    // The commands are Ctrl+Shift+P here, the menu's key: Ctrl+Shift+K is
    // the editor's Delete Line, as Linux editors bind it.
    const Qt::KeyboardModifiers exact = modifiers & ~Qt::KeypadModifier;
    const bool quickOpenKey = (exact == Qt::ControlModifier && key.key() == Qt::Key_P) ||
                              (exact == (Qt::ControlModifier | Qt::ShiftModifier) && key.key() == Qt::Key_O);
    if (quickOpenKey && !foreignWindowIsActive()) {
        auto model = m_router.model();
        if (model && model->root()) {
            std::weak_ptr<AppModel> weak = model;
            return [weak] {
                if (auto strong = weak.lock()) strong->toggleQuickOpen();
            };
        }
    }
    static const std::optional<Shortcut> terminalWindow = applicationShortcut("newTerminalWindow");
    if (const std::optional<KeyChord> chord = keyChordFor(key);
        chord && terminalWindow && chord->characters == std::u16string(1, terminalWindow->key) &&
        chord->modifiers == terminalWindow->modifiers) {
        return [this] {
            recordAction("newTerminalWindow");
            m_router.enqueueOpen({PendingOpen::UtilityTab{true}});
            if (m_router.openNewWindow) m_router.openNewWindow();
        };
    }
    return {};
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const bool overriding = event->type() == QEvent::ShortcutOverride;
    if (event->type() != QEvent::KeyPress && !overriding) return false;
    // Keys that reach widgets only: the web engine's render items take keys too.
    QWidget *receiver = asWidget(watched);
    if (!receiver) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // In a terminal the shell's chords (Ctrl+P, its previous line) are not
    // the application's; the terminal chord table says which.
    if (LaunchTrimmedTerminalView *terminal = terminalViewAt(receiver);
        terminal && terminalTakes(terminalChordOwner(*key), terminal->model().emulator().alternateScreen()))
        return false;
    std::function<void()> action = keyMonitorAction(*key);
    if (!action) {
        // A chord the table names as the application's that no command took
        // (Show Next Tab with no other tab to show) ends here: passed on to
        // the terminal, its shell would read the key's sequence as typing.
        const TerminalChordRow *row = terminalViewAt(receiver) && !overriding ? terminalChordRow(*key) : nullptr;
        return row && row->owner == TerminalChordOwner::application;
    }
    // These keys come before the menu's shortcuts: claiming the override
    // delivers the press here.
    if (overriding) {
        event->accept();
        return true;
    }
    action();
    return true;
}

// MARK: - Menu

void AppDelegate::buildMainMenu()
{
    m_mainMenu = applicationMainMenu();
    addMenuActions(m_commands, *this);
}

std::vector<MenuBarView::Services::OpenWindow> AppDelegate::openWindowItems(const WorkspaceWindow &menuWindow) const
{
    std::vector<MenuBarView::Services::OpenWindow> items;
    for (WorkspaceWindow *each : m_windows) {
        if (!each->isVisible()) continue;
        QPointer<WorkspaceWindow> window = each;
        // Brought forward as the desktop would: with the keyboard where it
        // was in that window.
        items.push_back({each->windowTitle().toStdString(), each == &menuWindow, [window] {
                             if (window) window->bringToFront();
                         }});
    }
    return items;
}

std::vector<MenuEntry> AppDelegate::openRecentItems() const
{
    return openRecentEntries(m_services.defaults->stringArray("recentFolders").value_or(std::vector<std::string>{}),
                             [](const std::string &path) {
                                 std::error_code error;
                                 return std::filesystem::is_directory(path, error);
                             });
}

void AppDelegate::installKeys(ApplicationKeys &keys)
{
    keys.showAbout = [] { AboutPanel::show(); };
    keys.showSettings = [] { SettingsWindowController::shared().show(SettingsSection::assistant); };
    keys.menuItemFor = [this](const KeyChord &chord) { return menuItemForKeyEvent(m_mainMenu, chord); };
    keys.isEnabled = [this](const MenuEntry &entry) { return m_commands.validate(entry).enabled; };
    keys.perform = [this](const MenuEntry &entry) { m_commands.perform(entry); };
    keys.validateMenus = [] {
        // The active window's menus, or its owner's: a tool window over a
        // workspace window (the repository panel) keeps that window's
        // shortcuts live.
        for (QWidget *window = QApplication::activeWindow(); window;
             window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
            if (auto *workspace = dynamic_cast<WorkspaceWindow *>(window)) {
                if (workspace->menuBarView()) workspace->menuBarView()->validateAll();
                return;
            }
    };
    keys.takesRawKeys = [](QObject *receiver) { return terminalViewAt(receiver) != nullptr; };
    keys.showsFullScreenProgram = [](QObject *receiver) {
        LaunchTrimmedTerminalView *terminal = terminalViewAt(receiver);
        return terminal && terminal->model().emulator().alternateScreen();
    };
    keys.activateKeyWindow = [](QObject *receiver) {
        if (QApplication::activeWindow()) return false;
        QWidget *top = nullptr;
        if (QWidget *widget = asWidget(receiver)) top = widget->window();
        else if (auto *handle = qobject_cast<QWindow *>(receiver))
            for (QWidget *each : QApplication::topLevelWidgets())
                if (each->windowHandle() == handle) top = each;
        if (!top || !top->isVisible() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip) return false;
        // Qt's active window at once, for this key; X's keyboard follows.
        QApplication::setActiveWindow(top);
        top->activateWindow();
        return QApplication::activeWindow() == top;
    };
    keys.outsideMenuBars = [this](QObject *receiver) {
        // The key reaches the active window first, then its focused widget;
        // a menu or popup over that window is a window of its own.
        QWidget *active = QApplication::activeWindow();
        if (!active || !foreignWindowIsActive()) return false;
        if (auto *widget = asWidget(receiver)) return widget->window() == active;
        return receiver == active->windowHandle();
    };
}

void AppDelegate::becameActive()
{
    QTimer::singleShot(0, this, [this] { repairKeyWindow(); });
    if (m_services.processWide) DockBadge::shared().update();
    // An update found while the user was busy is shown now.
    if (m_updater && UpdateCoordinator::shared().pendingUpdate()) m_updater->checkForUpdates();
}

bool AppDelegate::restartWasRequested() const { return m_restartWasRequested || UpdateCoordinator::shared().restarting(); }

// MARK: - Termination

void AppDelegate::terminationWork(double holdSeconds)
{
    if (m_terminated) return;
    m_terminated = true;
    // An update or a requested restart comes back at once: the keeper
    // holds the children for the longer window.
    if (restartWasRequested()) holdSeconds = std::max(holdSeconds, restartHoldSeconds);
    m_router.setTerminating();
    // Saves on their way to the disk land first, and the windows record
    // them as saved before the session is stored.
    for (const auto &model : m_router.models()) model->documents().finishSavesInFlight();
    // So do files that went a moment ago: their tabs keep their texts.
    for (const auto &model : m_router.models()) model->documents().confirmFilesGoneNow();
    m_router.persistSession();
    for (const auto &model : m_router.models()) model->persistence().flushSession();
    m_services.buffers->drainBlocking();
    if (Result<void> flushed = m_services.store->flushPendingWrites(); !flushed)
        Log::app().error("workspace states not written: " + flushed.error().message);
    m_cliWait.releaseAll();
    // The shells' screens are kept for the next launch to replay. Each
    // terminal reads its shell for the last time before the keeper takes
    // the shells: what a shell writes after its dump is the keeper's alone,
    // so nothing is lost between the two or read out of order.
    for (const auto &model : m_router.models())
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs())
                if (auto session = terminalSessionOf(tab->terminalSession.get())) session->writeExitDump();
    if (m_services.processWide) {
        // The chats saved by the windows' last snapshots are still queued;
        // they reach the disk before the process goes.
        chatTranscripts().flush();
        ChildProcesses::shared().detach(holdSeconds);
    }
    // No window's tool server or headless run outlives the application. A
    // run's group gets the terminate request now (or got it when its
    // window closed) and, for what ignores it, the kill two seconds on: the
    // application waits for those kills (nothing to wait for when every
    // group honoured the request). The wait runs well past the two seconds:
    // on a busy machine the kill lands late, and a group left unkilled
    // would outlive the application; only a process the kernel cannot end
    // holds the quit to the limit.
    for (const auto &model : m_router.models()) {
        model->tools().stopMCPServer();
        model->tools().headlessRunner().stopAll();
    }
    ProcessHandle::settleEnds(std::chrono::milliseconds(6000));
    if (m_services.processWide) {
        ChildProcesses::shared().terminateUnheld();
        // Nor a server that a formatter's or linter's runs left running for
        // the next run (rubocop's): once no run is still starting one, each
        // is told to stop, all at once.
        ToolServers::shared().stopAllBlocking(std::chrono::milliseconds(5000));
    }
    if (Result<void> synced = m_services.defaults->synchronize(); !synced)
        Log::app().error("settings not written: " + synced.error().message);
    if (m_instanceServer) m_instanceServer->close();
}

} // namespace tamb::shell
