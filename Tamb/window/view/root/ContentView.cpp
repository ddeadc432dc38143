/*
 * Puts a window's sidebar, detail area, title band and alerts around one AppModel, and takes that
 * model from launch to closing. The constructor fills in missing services and builds the parts;
 * the first show event runs the launch, which applies the view settings and then restores or
 * serves a workspace. From then on model changes update the last root and the file index, and
 * settings changes are passed on to the model and the detail view. teardown ends the window's work
 * once, sparing sessions and backups when the app is quitting.
 */
#include "window/view/root/ContentView.h"

#include "window/view/chrome/TitleBandView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "workspace/EditorColumnSettings.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorSplit.h"
#include "window/view/root/SidebarView.h"
#include "window/view/root/WorkspaceAlerts.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

namespace tamb {

namespace {

std::optional<std::string> rootPath(const AppModel &model)
{
    return model.root() ? std::optional(model.root()->url) : std::nullopt;
}

// True only when the active document pane exists and holds a document; modelChanged watches this
// for the moment a document first shows.
bool activeDocumentShown(const AppModel &model)
{
    const std::shared_ptr<EditorPane> pane = model.activeDocumentPane();
    return pane && pane->hasDocument();
}

} // namespace

ContentView::ContentView(Services services, QWidget *parent) : QWidget(parent), m_services(std::move(services))
{
    // Filled before build(), which already needs the defaults; later code uses these three
    // pointers without a null check.
    if (!m_services.defaults) m_services.defaults = &appDefaults();
    if (!m_services.clock) m_services.clock = &Clock::system();
    if (!m_services.mainQueue) m_services.mainQueue = &mainQueue();
    build();
}

ContentView::~ContentView()
{
    // The closures behind these connections hold this, so they go before any part is taken down.
    m_settingsChanged = Connection();
    m_changed = Connection();
    if (m_settleWork) m_settleWork->cancel();
    for (const auto &work : m_fileIndexWork) work->cancel();
    // The alerts and the columns watch the model: they go first.
    m_alerts.reset();
    // Deleted by hand, because Qt would delete child widgets only in the QWidget destructor, after
    // m_model and the other members are gone. The band goes before the split, since its width hook
    // reads m_split and it was given the detail view.
    delete m_band;
    m_band = nullptr;
    delete m_split;
    m_split = nullptr;
}

const std::shared_ptr<AppModel> &ContentView::model()
{
    // Made on first use. A factory that is unset or answers null falls back to a plain model on
    // the same defaults. build() calls this, so m_model is set once the constructor is done.
    if (!m_model) {
        if (m_services.makeModel) m_model = m_services.makeModel();
        if (!m_model) {
            AppModel::Services services;
            services.defaults = m_services.defaults;
            m_model = AppModel::make(services);
        }
    }
    return m_model;
}

void ContentView::build()
{
    const std::shared_ptr<AppModel> &model = this->model();
    const PaneContentFactories factories = m_services.contentFactories.value_or(PaneContentFactories::standard());
    m_sidebar = new SidebarView(model);
    m_detail = new DetailView(model, *m_services.defaults, factories);
    m_split = new EditorSplit(model, m_sidebar, m_detail, this);
    m_band = new TitleBandView(model, m_detail, factories.modeDrag, this);
    // The first splitter size is the sidebar's: sizes of 240 and 960 give 240. A collapsed
    // sidebar, or a split without sizes, gives 0.
    m_band->sidebarWidth = [this] { return m_split && !m_split->sidebarCollapsed() ? m_split->sizes().value(0) : 0; };
    connect(m_split, &QSplitter::splitterMoved, m_band, [this] { m_band->relayout(); });
    m_alerts = std::make_unique<WorkspaceAlerts>(model, this);
    // A confirmed discard or rebase runs in the window's model.
    std::weak_ptr<AppModel> weakModel = model;
    // This and the other hooks that need the model hold it weakly, so the alerts do not keep it
    // alive; once it is gone they do nothing or give a neutral answer.
    m_alerts->actions.discardChanges = [weakModel](const std::vector<GitChange> &changes) {
        if (auto live = weakModel.lock()) live->git().discard(changes);
    };
    m_alerts->actions.runRebase = [weakModel] {
        if (auto live = weakModel.lock()) live->git().runGitSync(AppModelGit::GitSyncAction::Rebase);
    };
    // The close-chat question says what closing the chat stops.
    m_alerts->actions.chatCloseWarning = [](const std::shared_ptr<EditorTab> &tab) -> std::optional<std::string> {
        return tab && tab->assistantState ? tab->assistantState->closeWarning() : std::nullopt;
    };
    m_alerts->actions.runTaskName = [weakModel](const Uuid &task) {
        auto live = weakModel.lock();
        return live ? live->tools().runTaskDisplayName(task) : std::string("task");
    };
    m_alerts->actions.deleteRunTask = [weakModel](const Uuid &task) {
        if (auto live = weakModel.lock()) live->tools().deleteRunTask(task);
    };
    // The rebase confirmation counts the branch's commits against its
    // upstream as the branch bar shows them.
    m_alerts->actions.rebaseStatus = [weakModel](const std::string &branch) -> std::optional<WorkspaceAlerts::Actions::RebaseStatus> {
        auto live = weakModel.lock();
        if (!live) return std::nullopt;
        const GitBranchStatus status = GitBranchStatus::of(live->gitPane());
        // The pane may have moved to another branch since the question was raised; no answer is
        // better than another branch's counts.
        if (status.branch != branch) return std::nullopt;
        WorkspaceAlerts::Actions::RebaseStatus known;
        known.ahead = int(status.ahead);
        known.behind = int(status.behind);
        known.upstream = status.upstream;
        // Untracked files do not count: two of them alone leave the flag unset, and one modified
        // file beside them sets it.
        for (const GitChange &change : live->gitPane().changes())
            if (change.status != GitStatusKind::Untracked) known.trackedChanges = true;
        return known;
    };

    // Taken before the connection is made, so modelChanged acts only on differences from what the
    // model already held, such as a root set by the factory.
    m_observedRoot = rootPath(*model);
    m_observedActiveDocument = activeDocumentShown(*model);
    m_changed = model->changed.connect([this](AppModel::Property property) { modelChanged(int(property)); });
}

bool ContentView::quitting() const { return m_services.quitting && m_services.quitting(); }

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget is shown again each time it was hidden; only the first time launches.
    if (!m_launched) runLaunch();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The split covers the whole view, including the strip behind the title band, so the band must
    // be raised above it.
    if (m_split) m_split->setGeometry(rect());
    if (m_band) {
        m_band->setGeometry(0, 0, width(), TitleBandView::height);
        m_band->raise();
    }
}

void ContentView::runLaunch()
{
    if (m_launched) return;
    // Set before the steps below, so that a settings change they cause is no longer ignored by
    // reloadSettings and a second call returns early.
    m_launched = true;
    const std::shared_ptr<AppModel> model = this->model();
    if (m_services.registerModel) m_services.registerModel(model);

    // Applied before a workspace is restored, so its tree is loaded with the right settings. A
    // missing key counts as true.
    model->setShowIgnoredFiles(boolDefault(*m_services.defaults, "showIgnoredFiles", true));
    model->setCompactFolders(boolDefault(*m_services.defaults, "compactFolders", true));
    // A view setting changed (a menu item, a key, the settings window, or
    // another window) shows in this window's panes and tree at once, not
    // only when the window is next activated.
    m_settingsChanged = m_services.defaults->observeChanges([this, alive = std::weak_ptr<bool>(m_alive)](const std::string &key) {
        // Other keys change nothing shown here and cost no reload.
        if (key != "showIgnoredFiles" && key != "compactFolders" && !EditorColumnSettings::readsKey(key)) return;
        // The observer can be called from any thread, while the reload touches widgets and must
        // run on the main one.
        if (isMainThread()) {
            reloadSettings();
            return;
        }
        runOnMain([this, alive] {
            // The view may have gone while this waited. The token is tested on the main thread,
            // where the view is also destroyed, so it cannot expire during the reload.
            if (!alive.expired()) reloadSettings();
        });
    });
    std::weak_ptr<AppModel> weak = model;
    // The fallback for a launch in which no document appears; modelChanged settles it earlier as
    // soon as one shows.
    m_settleWork = m_services.clock->schedule(launchSettleDelay, *m_services.mainQueue, [weak] {
        if (auto strong = weak.lock()) strong->settleLaunchOpen();
    });
    // A hook that serves the launch takes the place of restoring the last workspace; the two never
    // both run.
    if (m_services.serveLaunch) m_services.serveLaunch(model);
    else model->persistence().restoreLastWorkspace("");
}

void ContentView::modelChanged(int raw)
{
    const auto property = AppModel::Property(raw);
    AppModel &model = *m_model;
    if (property == AppModel::Property::Root) {
        const std::optional<std::string> root = rootPath(model);
        // A Root notice with an unchanged path, as after a reload of the same folder, stops here.
        if (root != m_observedRoot) {
            m_observedRoot = root;
            // Closing the folder stores an empty string in place of the old path.
            m_services.defaults->setString("lastRootPath", root.value_or(""));
            if (m_services.rootChanged) m_services.rootChanged(model);
            if (root) {
                std::weak_ptr<AppModel> weak = m_model;
                auto setRoot = m_services.setFileIndexRoot;
                // Earlier updates are kept, not cancelled: opening A and then B within the delay
                // runs two updates, and both set B. The hook is copied, so the closure does not
                // need this view.
                m_fileIndexWork.push_back(m_services.clock->schedule(fileIndexDelay, *m_services.mainQueue, [weak, setRoot] {
                    auto strong = weak.lock();
                    // The root current when the update fires, not the one
                    // that scheduled it.
                    if (!strong || !strong->root() || !setRoot) return;
                    setRoot(*strong, strong->root()->url);
                }));
            }
        }
    }
    // Tested after every property change, not only Root, and only the step from hidden to shown
    // settles the launch.
    const bool shown = activeDocumentShown(model);
    if (shown != m_observedActiveDocument) {
        m_observedActiveDocument = shown;
        if (shown) model.settleLaunchOpen();
    }
}

void ContentView::reloadSettings()
{
    // Before the launch there is nothing to refresh: runLaunch reads the same settings itself.
    if (!m_launched) return;
    m_model->setShowIgnoredFiles(boolDefault(*m_services.defaults, "showIgnoredFiles", true));
    m_model->setCompactFolders(boolDefault(*m_services.defaults, "compactFolders", true));
    m_detail->reloadSettings();
}

void ContentView::windowRevealed()
{
    if (m_model) m_model->watcher().flushDeferredWatcherWork();
}

void ContentView::teardown()
{
    // Runs once; a second call finds the flag and leaves the model alone.
    if (m_tornDown || !m_model) return;
    m_tornDown = true;
    m_settingsChanged = Connection();
    AppModel &model = *m_model;
    // Asked once, so that the sessions below and the untitled record at the end follow the same
    // answer.
    const bool keeperHolds = quitting();
    if (m_settleWork) m_settleWork->cancel();
    for (const auto &work : m_fileIndexWork) work->cancel();
    // Cancelled before the services are stopped, so no delayed update sets an index root for a
    // window that is closing.
    m_fileIndexWork.clear();

    if (m_services.stopWatchingWorkspace) m_services.stopWatchingWorkspace(model);
    if (!keeperHolds) {
        // Closing a window ends its shells and agent sessions; quitting
        // leaves them to the session keeper, which hands them to the next
        // launch.
        for (const auto &pane : model.panes())
            for (const auto &tab : pane->tabs())
                if (tab->terminalSession) tab->terminalSession->terminate();
        // Goes through all chat states the model knows, not just those of the tabs in the panes.
        for (const auto &chat : model.chatTabs().allAssistantStates()) chat->endForWorkspaceSwitch();
    }
    if (m_services.stopFormatting) m_services.stopFormatting(model);
    model.tools().stopMCPServer();
    if (m_services.closeRepository) m_services.closeRepository(model);
    // An untitled workspace's record goes only when it holds no unsaved
    // text, and never at quit: the backups are the next launch's.
    if (!keeperHolds) model.persistence().forgetUntitledState();
}

} // namespace tamb
