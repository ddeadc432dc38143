/*
 * Builds the model of one workspace window, wires its pieces around one shared core, and holds the
 * model's own setters and the queries over its panes and tabs. make() runs in two steps: the
 * constructor makes the pieces and fills in services, then construct() does what needs a shared
 * pointer to the model. Setters store a value and notify its property, and several then run
 * follow-up work in the sidebar, the watcher or the git pane. Queries about unsaved text ask the
 * pane about its active tab, whose live state the pane holds, and the tab itself otherwise.
 * Delayed work goes through the clock and main queue from the services.
 */
#include "workspace/AppModel.h"
#include "workspace/AppModelWindows.h"

#include "git/RepositoryWindowControl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/ui/side/SideChatState.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/formatting/FormatState.h"
#include "editor/model/NavigationHistory.h"
#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/KernelRandom.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "foundation/PerfLog.h"
#include "git/pane/GitPaneState.h"
#include "run/HeadlessRunner.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/mcp/EditorContext.h"
#include "workspace-tools/mcp/EditorMCPServer.h"
#include "foundation/SettingsDefaults.h"
#include "sidebar/SidebarModeSpringLoad.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

namespace tamb {

// The enum's integer value is the index into this table, so the entries must stand in the enum's
// order. A property put in the middle of the enum without the same insertion here would shift the
// name of each one after it.
const char *rawName(AppModel::Property property)
{
    static const char *const names[] = {"root", "selectedURL", "sidebarMode", "showIgnoredFiles", "compactFolders",
                                        "panes", "activePaneID", "activeDocumentPaneID", "layout", "panesResizing",
                                        "paneDropTarget", "collapsedPanes", "warning", "gitStatusGeneration",
                                        "launchOpenSettled", "sidebarCollapsed", "prompts", "paneWindowFrames",
                                        "renamingURL", "dialog", "clipboard", "sidebarRevealTarget",
                                        "sidebarFocusRequest", "assistantRevealRequest", "assistantRenameTarget"};
    return names[int(property)];
}

namespace {

// Turns 32 random bytes into 64 lowercase hex digits, the high half of a byte first: the byte 0xA7
// becomes "a7".
std::string makeMCPToken()
{
    unsigned char bytes[32];
    // No randomness: a guessable token must never be handed out.
    if (fillFromKernelRandom(bytes, sizeof bytes) < sizeof bytes) std::abort();
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 15]);
    }
    return token;
}

} // namespace

AppModelCore::AppModelCore(AppModelServices services) : services(std::move(services)) {}

AppModelCore::~AppModelCore() = default;

// The pieces keep the shared state's address; it is made (as the model's
// first member) before any of them is used.
AppModel::AppModel(Services services)
    : m_core(services), m_documents(m_core, chats, hooks, documentsWindowOf(*this)),
      m_fileOpens(m_core, hooks, fileOpensWindowOf(*this)),
      m_sidebar(m_core, sidebarWindowOf(*this)), m_chatTabs(m_core, chats, hooks, chatsWindowOf(*this)),
      m_watcher(m_core, hooks, watcherWindowOf(*this)), m_tools(m_core, toolsWindowOf(*this)),
      m_git(m_core, hooks, gitWindowOf(*this)), m_persistence(m_core, chats, hooks, persistenceWindowOf(*this)),
      m_panes(m_core, chats, hooks, panesWindowOf(*this)), m_backAndForward(m_core, navigationWindowOf(*this)),
      m_links(m_core), m_diffFiles(m_core, hooks, diffFilesWindowOf(*this)),
      m_diffEdits(m_core, hooks, m_diffFiles, diffEditsWindowOf(*this)),
      m_fileRows(m_core, hooks, m_watcher, m_fileOpens, changed, fileRowsWindowOf(*this)),
      m_fileOutlineFace(m_core, m_watcher, m_tools, m_fileOpens, m_diffFiles, m_sidebar, m_persistence, m_git, m_fileRows, changed,
                        fileOutlineFaceWindowOf(*this)),
      m_quickOpenFace(hooks, quickOpenFaceWindowOf(*this)),
      m_diffPaneFace(m_core, hooks, m_diffFiles, m_diffEdits, m_panes, changed, diffPaneFaceWindowOf(*this)),
      m_assistantPaneFace(m_core, m_chatTabs, m_panes, m_documents, m_persistence, m_sidebar, changed, assistantPaneFaceWindowOf(*this)),
      m_gitPaneFace(hooks, m_git, m_sidebar, changed, gitPaneFaceWindowOf(*this)),
      m_runPaneFace(m_core, m_tools, m_chatTabs, m_fileOpens, changed),
      m_previewFace(m_core, m_fileOpens, m_links, m_panes, m_sidebar, previewFaceWindowOf(*this)),
      m_sideChatFace(m_core, m_panes, sideChatFaceWindowOf(*this)),
      m_modeBarFace(m_sidebar, changed, modeBarFaceWindowOf(*this))
{
    // The list holds plain pointers and owns nothing, so the destructor must take this entry out
    // again.
    liveModels().push_back(this);
    // Only a service left null gets its process-wide default, so a caller can put its own in place
    // one at a time. This body runs after the pieces are constructed, so their constructors must
    // not count on a service being set. The formatter and the subprocess queue get no default
    // here, and construct() does without diagnostics when the formatter is null.
    if (!m_core.services.defaults) m_core.services.defaults = &appDefaults();
    if (!m_core.services.store) m_core.services.store = &WorkspaceStore::shared();
    if (!m_core.services.buffers) m_core.services.buffers = &UnsavedBufferStore::shared();
    if (!m_core.services.clock) m_core.services.clock = &Clock::system();
    if (!m_core.services.mainQueue) m_core.services.mainQueue = &mainQueue();
    if (!m_core.services.backgroundQueue) m_core.services.backgroundQueue = &computeQueue();
    if (!m_core.services.perfLog) m_core.services.perfLog = &PerfLog::shared();
    // The navigator's folds are kept in the window's defaults.
    m_git.attachRepositoryDefaults();
}

std::shared_ptr<AppModel> AppModel::make() { return make(Services{}); }

std::shared_ptr<AppModel> AppModel::make(Services services)
{
    // The constructor is private, which rules out std::make_shared. construct() has to wait until
    // this shared pointer exists, because it calls weak_from_this() and shared_from_this().
    std::shared_ptr<AppModel> model(new AppModel(services));
    model->construct();
    return model;
}

AppModel::~AppModel()
{
    // Out of the list first, so that code walking the live models no longer finds one that is
    // being torn down. The weak pointers have already expired here, so queued work that locks one
    // does nothing.
    std::erase(liveModels(), this);
    // A window that goes while its panes resize (its sidebar's slide still
    // settling, a divider held) gives the process-wide flag back: no end
    // of the resize will come, and every other window's text would keep
    // skipping its forced layout.
    if (m_panesResizing && hooks.panesResizingMirror) hooks.panesResizingMirror(false);
    // This and the two stops below belong in the body: the pieces are still whole here and are
    // destroyed right after it, in reverse order of declaration, with m_core the last of them.
    m_documents.waitForWrites();
    // The per-session MCP files name a server that is going away.
    m_tools.stopMCPServer();
    m_watcher.stopWatchingWorkspace();
}

// The second step of make(), run once. The order matters, since later objects take references to
// earlier ones.
void AppModel::construct()
{
    // The index comes first because the quick open state and the mention ranker below are both
    // built on a reference to it.
    m_core.fileIndex = std::make_unique<WorkspaceFileIndex>(*m_core.services.clock, *m_core.services.backgroundQueue, *m_core.services.mainQueue);
    m_sideChatFace.keepState(std::make_unique<SideChatState>());
    // The random part keeps two windows without a folder from sharing one record in the store.
    // storeKey() answers with this key while no workspace root is set.
    m_core.untitledStoreKey = std::string(WorkspaceStore::untitledPrefix) + Uuid::random().toString();
    m_tools.makeTools(makeMCPToken());
    m_quickOpenFace.keepState(
        std::make_unique<QuickOpenState>(*m_core.fileIndex, *m_core.services.clock, *m_core.services.backgroundQueue, *m_core.services.mainQueue));
    m_mentionRanker = std::make_unique<WorkspaceFileIndexRanker>(*m_core.fileIndex, *m_core.services.clock,
                                                                 *m_core.services.backgroundQueue, *m_core.services.mainQueue);
    m_git.makeGitPane();
    registerBoolSettingDefaults(*m_core.services.defaults);
    // Without a formatter m_diagnostics stays null, and diagnostics() returns null, so callers
    // have to check it.
    if (FormatState *format = m_core.services.formatter) {
        // Linting shares the formatting state's registry (one cache of
        // resolved steps) and its tools' environment.
        DiagnosticsState::Options options;
        options.mainQueue = m_core.services.mainQueue;
        options.clock = m_core.services.clock;
        // The plain formatter pointer is captured, and the registry passed below belongs to the
        // same object, so the formatter must outlive the diagnostics state.
        options.environment = [format] { return format->toolEnvironment(); };
        // The linters run where the window's other children run.
        options.lintQueue = m_core.services.subprocessQueue;
        m_diagnostics = std::make_unique<DiagnosticsState>(format->registry(), std::move(options));
    }
    // The first pane is stored directly rather than through the setters, so nothing is notified
    // for the starting state. The pane list, the layout's leaf and the active ID must name the
    // same pane from here on.
    auto first = makePane();
    m_core.panes = {first};
    m_core.layout = PaneLayout::leaf(first->id);
    m_core.activePaneID = first->id;
    // The model owns the quick open state that keeps this function, so a strong pointer in it
    // would form a cycle and the model would never be destroyed.
    std::weak_ptr<AppModel> weak = weak_from_this();
    quickOpen().availableCommands = [weak] {
        auto model = weak.lock();
        return model ? model->quickActionCommands() : std::vector<PaletteCommand>{};
    };
}

// Makes a pane that refers back to the model weakly, as its owner. The caller still has to add it
// to the pane list and the layout. shared_from_this() throws when no shared pointer owns the model
// yet, so this cannot be called from the constructor.
std::shared_ptr<EditorPane> AppModel::makePane()
{
    auto pane = std::make_shared<EditorPane>(std::weak_ptr<PaneOwner>(std::static_pointer_cast<PaneOwner>(shared_from_this())));
    pane->setScheduling(m_core.services.mainQueue, m_core.services.clock);
    return pane;
}

// ---- Observed setters ----

void AppModel::setRoot(std::shared_ptr<FileNode> root)
{
    // The old root is kept alive in a local so that rootChanged() can compare the two after
    // observers have been told.
    auto previous = std::exchange(m_core.root, std::move(root));
    notify(Property::Root); // every store notifies
    rootChanged(previous);
}

void AppModel::rootChanged(const std::shared_ptr<FileNode> &previous)
{
    // Runs the hook only when a folder appears or goes away. Replacing one folder with another
    // leaves both sides true and does nothing here.
    if (bool(previous) != bool(m_core.root) && hooks.syncSidebarPresence) hooks.syncSidebarPresence();
}

void AppModel::setSelectedURL(std::optional<std::string> url)
{
    if (url == m_sidebar.selectedURL()) return;
    m_sidebar.setSelectedURL(std::move(url));
    notify(Property::SelectedURL);
}

// Observers hear of the new mode before the search and git features are switched over. The handler
// is called on each store, but returns at once when the mode is the same.
void AppModel::setSidebarMode(SidebarMode mode)
{
    const SidebarMode previous = m_sidebar.mode();
    m_sidebar.setMode(mode);
    if (previous != mode) notify(Property::SidebarMode);
    applySidebarMode(previous);
}

void AppModel::applySidebarMode(SidebarMode previous)
{
    if (previous == m_sidebar.mode()) return;
    // Without a folder this is empty, and the search and git features are then given no root.
    const std::optional<std::string> rootURL = m_core.root ? std::optional(m_core.root->url) : std::nullopt;
    // The feature is stored under its general root-following type. The cast gives null when none
    // is attached or it is not a search feature, and present() and dismiss() are then skipped.
    auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch);
    if (m_sidebar.mode() == SidebarMode::Search) {
        if (features.workspaceSearch) features.workspaceSearch->setRoot(rootURL);
        if (search) search->present();
    } else if (search) {
        // Reached on a switch to any mode but Search, so a change from Files to Git calls it too,
        // even though search was not showing.
        search->dismiss();
    }
    if (m_sidebar.mode() == SidebarMode::Git) {
        // The root is set before the sidebar registers as a reader, so the reader starts on the
        // current folder.
        gitPane().setRoot(rootURL);
        gitPane().addChangeReader(GitPaneState::ChangeReader::Sidebar);
    } else {
        // As with dismiss() above, this also runs when the sidebar was not a reader, for instance
        // on a change from Search to Files.
        gitPane().removeChangeReader(GitPaneState::ChangeReader::Sidebar);
    }
    m_watcher.flushDeferredWatcherWork();
    m_sidebar.saveSidebarMode();
}

void AppModel::setShowIgnoredFiles(bool show)
{
    const bool previous = m_sidebar.showsIgnoredFiles();
    m_sidebar.setShowsIgnoredFiles(show);
    if (previous != show) notify(Property::ShowIgnoredFiles);
    showIgnoredFilesChanged(previous);
}

void AppModel::showIgnoredFilesChanged(bool previous)
{
    // Without a root there is no tree to read again, and the choice is only stored.
    if (previous == m_sidebar.showsIgnoredFiles() || !m_core.root) return;
    m_core.root->showIgnored = m_sidebar.showsIgnoredFiles();
    // The Files tree makes its rows again from the folders just read, its
    // folds and selection kept.
    if (m_core.root->reloadLoadedFolders()) m_watcher.outlineReload.emit(std::nullopt);
}

void AppModel::setCompactFolders(bool compact)
{
    const bool previous = m_sidebar.compactsFolders();
    m_sidebar.setCompactsFolders(compact);
    if (previous != compact) notify(Property::CompactFolders);
    // The sidebar's outline observes CompactFolders and reloads its rows.
}

void AppModel::setSidebarCollapsed(bool collapsed)
{
    const bool previous = m_sidebar.collapsed();
    m_sidebar.setCollapsed(collapsed);
    if (previous != collapsed) notify(Property::SidebarCollapsed);
    // Deferred watcher work is let through only as the sidebar opens. Collapsing it, or storing
    // the same value again, flushes nothing.
    if (previous && !collapsed) m_watcher.flushDeferredWatcherWork();
}

void AppModel::setPanes(std::vector<std::shared_ptr<EditorPane>> panes)
{
    // Compares the shared pointers in order, so reordering panes counts as a change, but something
    // altered inside a pane does not and notifies nothing here.
    if (panes == m_core.panes) return;
    m_core.panes = std::move(panes);
    notify(Property::Panes);
}

void AppModel::setActivePaneID(const Uuid &id)
{
    if (id == m_core.activePaneID) return;
    m_core.activePaneID = id;
    notify(Property::ActivePaneID);
}

void AppModel::setActiveDocumentPaneID(std::optional<Uuid> id)
{
    if (id == m_core.activeDocumentPaneID) return;
    m_core.activeDocumentPaneID = id;
    notify(Property::ActiveDocumentPaneID);
}

void AppModel::setLayout(PaneLayout layout)
{
    if (layout == m_core.layout) return;
    m_core.layout = std::move(layout);
    notify(Property::Layout);
}

void AppModel::releaseHooks()
{
    // The flag has to go back before the hooks are cleared, as the mirror is one of them. The
    // destructor then finds no mirror and does not give the flag back a second time.
    if (m_panesResizing && hooks.panesResizingMirror) hooks.panesResizingMirror(false);
    hooks = Hooks();
}

void AppModel::setPanesResizing(bool resizing)
{
    const bool different = resizing != m_panesResizing;
    m_panesResizing = resizing;
    if (different) notify(Property::PanesResizing);
    // Unlike the notification, the mirror is called on each store, also when the value is the
    // same.
    if (hooks.panesResizingMirror) hooks.panesResizingMirror(resizing);
}

void AppModel::setCollapsedPanes(std::set<Uuid> panes)
{
    if (panes == m_core.collapsedPanes) return;
    m_core.collapsedPanes = std::move(panes);
    notify(Property::CollapsedPanes);
}

void AppModel::setWarning(std::optional<EditorWarning> warning)
{
    // Raising a warning equal to the one shown leaves its timer running and does not restart the
    // ten seconds.
    if (warning == m_warning.warning) return;
    m_warning.warning = std::move(warning);
    // The old timer goes with the old warning. With one warning raised at 0 s and another at 4 s,
    // the first timer is cancelled and the second warning leaves at 14 s.
    if (m_warning.dismissWork) m_warning.dismissWork->cancel();
    m_warning.dismissWork.reset();
    m_warning.detailShown = false;
    if (m_warning.warning) {
        std::weak_ptr<AppModel> weak = weak_from_this();
        const Uuid id = m_warning.warning->id;
        m_warning.dismissWork = m_core.services.mainQueue->asyncAfter(std::chrono::seconds(10), [weak, id] {
            auto model = weak.lock();
            // The ID check keeps a late timer from clearing a newer warning. With the detail open
            // the timer does nothing and is not started again, so the warning then stays until the
            // detail is closed or the warning is replaced.
            if (model && model->m_warning.warning && model->m_warning.warning->id == id && !model->m_warning.detailShown)
                model->setWarning(std::nullopt);
        }, m_core.services.clock);
    }
    notify(Property::Warning);
}

void AppModel::setWarningDetailShown(bool shown)
{
    // The detail can only be open while there is a warning. Opening it changes this flag and
    // notifies nothing; closing it goes through setWarning(), which notifies when a warning was
    // showing.
    m_warning.detailShown = shown && m_warning.warning;
    if (!shown) setWarning(std::nullopt);
}

void AppModel::setLaunchOpenSettled()
{
    // Goes one way only: there is no way back to unsettled, so the property is notified at most
    // once per model.
    if (m_launchOpenSettled) return;
    m_launchOpenSettled = true;
    notify(Property::LaunchOpenSettled);
}

void AppModel::updatePrompts(const std::function<void(Prompts &)> &change)
{
    // Copies the prompts, lets the caller change several at once, and notifies once if a field
    // differs. Tabs are compared by pointer, not by content. A field added to Prompts must be
    // added to this comparison and to isShowingPrompt(), or its changes go unnoticed.
    Prompts before = m_prompts;
    change(m_prompts);
    const bool same = before.saveConflict == m_prompts.saveConflict && before.close == m_prompts.close &&
                      before.assistantClose == m_prompts.assistantClose && before.terminalClose == m_prompts.terminalClose &&
                      before.trash == m_prompts.trash &&
                      before.discard == m_prompts.discard && before.gitCheckoutError == m_prompts.gitCheckoutError &&
                      before.gitRenameError == m_prompts.gitRenameError &&
                      before.rebase == m_prompts.rebase && before.assistantDelete == m_prompts.assistantDelete &&
                      before.runTaskDelete == m_prompts.runTaskDelete && before.untitledClose == m_prompts.untitledClose;
    if (!same) notify(Property::Prompts);
}

bool AppModel::isShowingPrompt() const
{
    // Optionals count by whether they hold a value, so an error prompt with an empty message still
    // counts as showing.
    const Prompts &p = m_prompts;
    return p.saveConflict || p.close || p.assistantClose || p.terminalClose || p.trash || p.discard || p.gitCheckoutError || p.gitRenameError || p.rebase ||
           p.assistantDelete || p.runTaskDelete || p.untitledClose;
}

std::string AppModel::storeKey() const { return m_core.workspaceRoot ? *m_core.workspaceRoot : m_core.untitledStoreKey; }

// ---- Debounce ----

void AppModel::debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                        std::function<void(AppModel &)> action)
{
    // One slot holds one pending action. With a delay of 700 ms, calls at 0 and 300 ms cancel the
    // first and run the second once, at 1000 ms. The slot is not emptied after the action has run,
    // so a filled slot does not prove that work is pending.
    if (slot) slot->cancel();
    std::weak_ptr<AppModel> weak = weak_from_this();
    slot = m_core.services.clock->schedule(delay, *m_core.services.mainQueue, [weak, action = std::move(action)] {
        if (auto model = weak.lock()) action(*model);
    });
}

void AppModel::afterCurrentWork(std::function<void(AppModel &)> action)
{
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Posting to the queue, rather than calling the action here, lets the code now running on the
    // main thread finish first.
    m_core.services.mainQueue->async([weak, action = std::move(action)] {
        if (auto model = weak.lock()) action(*model);
    });
}

// ---- Queries ----

namespace {

// Strips components off the end until realpath succeeds, then puts them back. If /tmp links to
// /private/tmp and nothing named a exists in it, /tmp/a/b fails, then /tmp/a fails, /tmp resolves,
// and the result is /private/tmp/a/b.
std::string resolvingLinksInPath(const std::string &path)
{
    // The longest existing prefix resolved, the rest appended as written.
    std::string prefix = path;
    std::string rest;
    while (!prefix.empty() && prefix != "/") {
        if (char *resolved = ::realpath(prefix.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            // A prefix that links to the root resolves to "/", which already ends in the
            // separator.
            if (!rest.empty()) result += (result == "/" ? "" : "/") + rest;
            return result;
        }
        const size_t slash = prefix.find_last_of('/');
        // A relative path whose first component does not exch resolve has nothing left to strip,
        // and is returned as written.
        if (slash == std::string::npos) break;
        const std::string component = prefix.substr(slash + 1);
        rest = rest.empty() ? component : component + "/" + rest;
        prefix = slash == 0 ? "/" : prefix.substr(0, slash);
    }
    return path;
}

} // namespace

// The trailing slash decides what happens to a final link. If /w/link points to the folder /data,
// then "/w/link" stays "/w/link", while "/w/link/" becomes "/data". A file that does not exist
// still gets its existing folders resolved.
std::string AppModel::canonicalURL(const std::string &path)
{
    // A path with a trailing slash names a folder: like a folder URL it is
    // resolved through a final link (lstat follows it too).
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return resolvingLinksInPath(trimmed);
    if (S_ISLNK(info.st_mode)) {
        const size_t slash = trimmed.find_last_of('/');
        if (slash == std::string::npos) return trimmed;
        const std::string parent = canonicalURL(slash == 0 ? "/" : trimmed.substr(0, slash));
        // A parent of "/" is written as nothing, so that a link in the root gives "/name" and not
        // "//name".
        return (parent == "/" ? "" : parent) + "/" + trimmed.substr(slash + 1);
    }
    if (char *resolved = ::realpath(trimmed.c_str(), nullptr)) {
        std::string result(resolved);
        std::free(resolved);
        return result;
    }
    return resolvingLinksInPath(trimmed);
}

bool AppModel::isInWorkspace(const std::string &url) const
{
    if (!m_core.root) return false;
    const std::string path = canonicalURL(url);
    const std::string &rootPath = m_core.root->url;
    // The added slash keeps siblings out: with the root /w/app, the path /w/application/x does not
    // match. The root is compared as stored, so it must already be in canonical form.
    return path == rootPath || path.starts_with(rootPath + "/");
}

// Gives index files their folder's name, since many tabs could otherwise read the same:
// /w/src/button/index.ts shows as "button/index.ts". Only the last extension is cut off, so
// index.test.ts keeps its plain name, as does an index file directly in the workspace root.
std::string AppModel::fileDisplayName(const std::string &url) const
{
    const std::string name = lastPathComponent(url);
    const size_t dot = name.find_last_of('.');
    // A dot in first place starts a hidden file's name and is not an extension, so ".index" stays
    // whole and does not count as an index file.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    for (char &c : stem)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (stem != "index") return name;
    const size_t slash = url.find_last_of('/');
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : url.substr(0, slash);
    if (folder == "/" || lastPathComponent(folder).empty()) return name;
    if (m_core.root && folder == m_core.root->url) return name;
    return lastPathComponent(folder) + "/" + name;
}

bool AppModel::tabIsDirty(const EditorTab &tab) const
{
    auto holder = m_panes.paneContaining(tab);
    // A tab that is in no pane still needs a pane to ask below, so the active one stands in.
    if (!holder) holder = activePane();
    // A document whose file is gone from disk holds its only copy: closing
    // it asks as for unsaved edits.
    if (holder->isActive(tab) && tab.kind == TabKind::Document) return holder->isDirty() || holder->fileGone();
    // So does a diff tab's own buffer of it.
    return tab.isDirty() || ((tab.kind == TabKind::Document || (tab.kind == TabKind::Diff && tab.documentBufferLoaded)) && tab.fileGone);
}

// True for a diff tab, and also for a document whose name ends in .diff or .patch in either case,
// such as FIX.PATCH.
bool AppModel::isShowingDiff() const
{
    auto active = m_panes.activeTab();
    if (active && active->kind == TabKind::Diff) return true;
    auto documentPane = activeDocumentPane();
    if (!documentPane || !documentPane->hasDocument() || !documentPane->openedURL()) return false;
    const std::string name = lastPathComponent(*documentPane->openedURL());
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return extension == "diff" || extension == "patch";
}

bool AppModel::hasActiveDocument() const
{
    auto documentPane = activeDocumentPane();
    return documentPane && documentPane->hasDocument();
}

// One tab with a file, one that is not untitled, or one with text makes the answer false. A window
// with no tabs at all counts as empty.
bool AppModel::isEmptyWindow() const
{
    if (m_core.root) return false;
    for (const auto &candidate : m_core.panes) {
        for (const auto &t : candidate->tabs()) {
            if (candidate->urlForTab(*t)) return false;
            // For the active tab the pane has the current text and untitled state, so the tab's
            // own fields are read only for the others.
            const bool active = candidate->isActive(*t);
            if (!(active ? candidate->isUntitled() : t->isUntitled)) return false;
            if (active ? !candidate->text().empty() : !t->text.empty()) return false;
        }
    }
    return true;
}

std::string AppModel::windowTitle() const
{
    std::string part;
    auto active = activePane();
    if (auto t = active->activeTab()) {
        part = active->tabTitle(*t);
        const int kind = active->contentKind(*t);
        if (kind == 1) part += " (diff)";
        else if (kind == 2) part += " (preview)";
    }
    if (m_core.root) {
        const std::string folder = lastPathComponent(m_core.root->url);
        return part.empty() ? folder : folder + " \u2013 " + part;
    }
    return part.empty() ? "Tamb" : part;
}

// Paths are compared as plain strings, so the caller must pass the same canonical form the tabs
// hold. Tabs without a file never match.
std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> AppModel::tabsShowing(const std::string &url) const
{
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> result;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            std::optional<std::string> shown =
                t->kind == TabKind::Diff ? t->fileURL() : candidate->urlForTab(*t);
            if (shown == url) result.emplace_back(candidate, t);
        }
    return result;
}

std::vector<std::string> AppModel::unsavedBufferURLs() const
{
    // Documents first, then diff tabs' own buffers; one entry per file.
    std::vector<std::string> urls;
    std::set<std::string> seen;
    for (TabKind kind : {TabKind::Document, TabKind::Diff})
        for (const auto &candidate : m_core.panes)
            for (const auto &t : candidate->tabs()) {
                // Generated output (a commit's patch, a log) stands under a
                // name of no file: no search of the workspace's files looks
                // at it, though its tab is typed into.
                if (t->kind != kind || t->transient || !tabIsDirty(*t)) continue;
                std::optional<std::string> url;
                if (kind == TabKind::Diff) {
                    // Made canonical so that a diff tab and a document of the same file give the
                    // same string and the set below drops the second.
                    if (auto file = t->fileURL()) url = canonicalURL(*file);
                } else {
                    url = candidate->urlForTab(*t);
                    if (!url) url = t->fileURL();
                }
                if (url && seen.insert(*url).second) urls.push_back(*url);
            }
    return urls;
}

std::optional<std::string> AppModel::unsavedBufferText(const std::string &url, const EditorTab *except) const
{
    // The reader is called at once on this thread, and its text is copied into the answer.
    if (const auto read = unsavedBufferReader(url, except)) return *read();
    return std::nullopt;
}

std::function<std::shared_ptr<const std::string>()> AppModel::unsavedBufferReader(const std::string &url, const EditorTab *except) const
{
    // With several unsaved tabs of one file the first in pane and tab order wins. An empty
    // function means no unsaved edits, so callers test it before calling it.
    for (const auto &[holder, t] : tabsShowing(url))
        if (t.get() != except && tabIsDirty(*t)) return holder->textForWorkerOfTab(*t);
    return {};
}

std::shared_ptr<const std::string> AppModel::cleanBufferText(const std::string &url) const
{
    for (const auto &[holder, t] : tabsShowing(url)) {
        if (t->kind != TabKind::Document || tabIsDirty(*t)) continue;
        // The active tab's saved text is taken from its pane. A background tab whose text is held
        // is passed over, and the search goes on to the next tab.
        if (holder->isActive(*t)) return holder->sharedSavedText();
        if (!t->savedText.isHeld()) return t->savedText.shared();
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> AppModel::openDocuments() const
{
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            const auto url = t->fileURL();
            // For the active tab either the tab's flag or the pane's is enough to mark it binary.
            const bool binary = t->isBinary || (t->id == candidate->activeTabID() && candidate->isBinary());
            if (t->kind != TabKind::Document || !url || binary) continue;
            documents.emplace_back(*url, candidate->textCopyForTab(*t)); // an active tab's text is the pane's
        }
    return documents;
}

// Counts the tabs for each path afresh and keeps those shown more than once; a document and a diff
// of one file count as two, even in the same pane. mirroredPaths() returns this stored set, so it
// has to be refreshed after tabs open, close or change file.
void AppModel::refreshMirroredPaths()
{
    std::map<std::string, int> shown;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            auto url = t->kind == TabKind::Diff ? t->fileURL() : candidate->urlForTab(*t);
            if (url) ++shown[*url];
        }
    std::set<std::string> mirrored;
    for (const auto &[path, count] : shown)
        if (count > 1) mirrored.insert(path);
    m_mirroredPaths = std::move(mirrored);
}

std::set<std::string> AppModel::openFilePaths() const
{
    std::set<std::string> paths;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            auto url = t->kind == TabKind::Diff ? t->fileURL() : candidate->urlForTab(*t);
            if (url) paths.insert(*url);
        }
    return paths;
}

bool AppModel::canFind() const
{
    if (m_panes.activeTabIsNonDocument()) return true;
    auto documentPane = activeDocumentPane();
    if (!documentPane) return false;
    if (auto active = documentPane->activeTab(); active && active->previewing) {
        auto url = documentPane->urlForTab(*active);
        // Must come before the last line, because a tab previewing such a file still has a
        // document and would otherwise answer true.
        if (url && previewKind(*url) == 1) return false;
    }
    return documentPane->hasDocument();
}

std::optional<std::string> AppModel::activeLanguageOverride() const
{
    auto t = m_panes.activeDocumentTab();
    return t ? t->languageOverride : std::nullopt;
}

// ---- Window ----

void AppModel::windowBecameKey()
{
    // Walks a copy of the list, so a check that changes the window's panes cannot invalidate the
    // loop, and the copied pointers keep each pane alive through it.
    for (const auto &pane : std::vector(m_core.panes)) m_documents.checkActiveDocumentOnDisk(pane);
    // The filter accepts each path, so no tab is left out by name.
    m_documents.refreshTabsFromDisk([](const std::string &) { return true; });
    m_git.refreshGitState();
    m_watcher.flushDeferredWatcherWork();
    // Each window with a folder writes the same key, so the stored path is that of the one that
    // became key last.
    if (m_core.root) m_core.services.defaults->setString("lastRootPath", m_core.root->url);
}

void AppModel::focusEditor(int retries)
{
    auto documentPane = activeDocumentPane();
    // This is a function held by the pane, and it is empty while no editor has set it. With the
    // default of 8 retries there are nine attempts, the last about 400 ms after the first.
    if (documentPane && documentPane->focusEditor) {
        documentPane->focusEditor();
        return;
    }
    if (retries < 1) return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_focusRetryWork = m_core.services.clock->schedule(std::chrono::milliseconds(50), *m_core.services.mainQueue, [weak, retries] {
        if (auto model = weak.lock()) model->focusEditor(retries - 1);
    });
}

void AppModel::perfLine(const std::string &line)
{
    // The closure borrows the line by reference, so it is valid only during this call and must not
    // be kept.
    m_core.services.perfLog->log([&] { return line; });
}

} // namespace tamb
