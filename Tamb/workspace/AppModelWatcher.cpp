// The open folder's watcher: its batches of changed folders merged and
// applied at most once a second to the file index, the file tree, the open
// documents, diff tabs and web previews, the git baselines, blame and
// status, and the search results. Tree and status work waits while the
// sidebar or the window is hidden, everything but the index while a branch
// switch runs. Open files outside the folder get watches of their own.

#include "workspace/AppModel.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <sys/stat.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/OpenFileWatcher.h"
#include "foundation/PathComponents.h"
#include "git/GitRepository.h"
#include "git/pane/GitPaneState.h"
#include "language/formatting/FormatState.h"
#include "workspace/EditorColumnSettings.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace-tools/FileTreeRefresh.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace/SidebarSplitController.h"

namespace tamb {

namespace {

constexpr auto kMinimumFlushInterval = std::chrono::seconds(1);
// Inline blame waits this long after a git state change, per tab.
constexpr auto kInlineBlameDelay = std::chrono::milliseconds(700);
// More pending folders than this are cheaper to treat as a full rescan.
constexpr size_t kMaximumPendingDirectories = 8192;

bool isGitInternal(const std::string &path)
{
    return path.ends_with("/.git") || path.find("/.git/") != std::string::npos;
}

// A folder path matches the set when it is listed as it is or with its
// links resolved (the watcher names folders by their real paths).
bool matches(const std::string &folder, const std::set<std::string> &set)
{
    return set.contains(folder) || set.contains(AppModel::canonicalURL(folder));
}

// The path with every symbolic link resolved, as far as it exists.
std::string realPath(const std::string &path)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

} // namespace

AppModelWatcher::AppModelWatcher(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelWatcher::~AppModelWatcher() = default;

void AppModelWatcher::startWatchingWorkspace(const std::string &root)
{
    if (m_fileWatcher) m_fileWatcher->stop();
    m_fileWatcher.reset();
    resetWatcherFlush();
    if (m_unwatchedCheck) m_unwatchedCheck->cancel();
    m_unwatchedCheck.reset();
    std::weak_ptr<void> life = m_window->lifetime();
    FileSystemWatcher::Options options;
    options.clock = m_core.services.clock;
    options.delivery = m_core.services.watcherDelivery ? m_core.services.watcherDelivery : m_core.services.mainQueue;
    options.watchBudget = m_core.services.watchBudget;
    // Git's object store, reflogs and large-file store change nothing the
    // window shows, and a stage of 20,000 files touches 20,000 objects:
    // their folders carry no watch.
    options.skipsFolder = [](const std::string &folder) { return !isGitStateChange(folder + "/"); };
    m_fileWatcher = FileSystemWatcher::create(
        root,
        [this, life, root](const FileSystemWatcher::Batch &batch) {
            auto alive = life.lock();
            if (!alive) return;
            if (batch.watchesExhausted) watchesRanOut(root);
            if (!batch.renames.empty()) followRenamesOnDisk(batch.renames);
            if (!batch.directories.empty() || batch.needsFullRescan)
                receiveWatcherBatch(batch.directories, batch.needsFullRescan, root);
        },
        options);
    m_watchedOpenFiles.clear();
    syncOpenFileWatches();
    m_window->setWatchedRootOwnsItsGitDir(false);
    checkWorkspaceOwnsGitDir(root);
}

void AppModelWatcher::followRenamesOnDisk(const std::vector<std::pair<std::string, std::string>> &renames)
{
    for (const auto &[from, to] : renames) {
        // A program that renames the file aside and writes a new one in its
        // place (a backup on save) leaves the tabs on the file's own name.
        struct stat info {};
        if (::lstat(from.c_str(), &info) == 0 || ::stat(to.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::string oldURL = AppModel::canonicalURL(from), newURL = AppModel::canonicalURL(to);
        bool shown = false, taken = false;
        for (const auto &candidate : m_core.panes)
            for (const auto &tab : candidate->tabs()) {
                // A diff tab holding the file's text follows it as its
                // document would.
                const bool buffer = tab->kind == TabKind::Diff && tab->documentBufferLoaded && tab->fileURL();
                if (tab->kind != TabKind::Document && !buffer) continue;
                const std::optional<std::string> url =
                    buffer ? std::optional(AppModel::canonicalURL(*tab->fileURL())) : candidate->urlForTab(*tab);
                shown = shown || url == oldURL;
                taken = taken || url == newURL;
            }
        // Moved over a file open already, whose tabs take it as a change of
        // their file: the moved file's tabs stay where they are, their text
        // now its only copy, so that one path keeps one document.
        if (shown && !taken) m_window->repointTabs(oldURL, newURL);
    }
}

void AppModelWatcher::stopWatchingWorkspace()
{
    if (m_fileWatcher) m_fileWatcher->stop();
    m_fileWatcher.reset();
    resetWatcherFlush();
    if (m_unwatchedCheck) m_unwatchedCheck->cancel();
    m_unwatchedCheck.reset();
    if (m_openFileWatcher) m_openFileWatcher->stopAll();
    m_openFileWatcher.reset();
    m_watchedOpenFiles.clear();
}

void AppModelWatcher::checkWorkspaceOwnsGitDir(const std::string &root)
{
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    m_core.services.backgroundQueue->async([this, life, main, root] {
        // The root owns its git folder when it is the repository's top
        // (symbolic links resolved), or lies in no repository at all.
        const auto repository = enclosingGitRepository(root);
        const bool owns = !repository || repository->relativePath.empty();
        DispatchQueue::asyncIfAlive(main, [this, life, root, owns] {
            auto alive = life.lock();
            if (alive && m_core.root && m_core.root->url == root) m_window->setWatchedRootOwnsItsGitDir(owns);
        });
    });
}

void AppModelWatcher::syncOpenFileWatches()
{
    std::set<std::string> wanted;
    for (const auto &candidate : m_core.panes) {
        const auto active = candidate->activeTab();
        if (const auto &url = candidate->openedURL();
            url && !candidate->isUntitled() && active && active->kind == TabKind::Document && !isInsideWatchedRoot(*url))
            wanted.insert(*url);
        // A tab behind another is watched too: a file deleted or moved
        // away under it leaves its text the only copy, which a quit must
        // keep, and only a watch tells it so before it is shown again.
        for (const auto &tab : candidate->tabs()) {
            if (tab == active || tab->kind != TabKind::Document || tab->isUntitled || tab->isBinary || tab->transient || !tab->url)
                continue;
            if (const std::string url = AppModel::canonicalURL(*tab->url); !isInsideWatchedRoot(url)) wanted.insert(url);
        }
    }
    if (wanted == m_watchedOpenFiles) return;
    m_watchedOpenFiles = wanted;
    if (!wanted.empty() && !m_openFileWatcher) {
        m_openFileWatcher = std::make_shared<OpenFileWatcher>(
            [this, life = m_window->lifetime()](const std::set<std::string> &paths) {
                if (auto alive = life.lock()) openFilesChanged(paths);
            },
            m_core.services.clock);
    }
    if (m_openFileWatcher) m_openFileWatcher->watch(std::move(wanted));
}

bool AppModelWatcher::isInsideWatchedRoot(const std::string &url) const
{
    if (!m_fileWatcher || !m_core.root) return false;
    const std::string root = realPath(m_core.root->url);
    const std::string folder = parentFolder(realPath(url));
    return folder == root || folder.starts_with(root == "/" ? root : root + "/");
}

void AppModelWatcher::openFilesChanged(const std::set<std::string> &urls)
{
    for (const auto &candidate : std::vector(m_core.panes))
        if (candidate->openedURL() && urls.contains(*candidate->openedURL())) m_window->checkActiveDocumentOnDisk(candidate);
    m_window->refreshTabsFromDisk([&](const std::string &url) { return urls.contains(url); });
    m_window->refreshBackgroundTabsFromDisk([&](const std::string &url) { return urls.contains(url); });
}

void AppModelWatcher::watchesRanOut(const std::string &root)
{
    if (!m_core.root || m_core.root->url != root || m_unwatchedCheck) return;
    m_window->setWarning(EditorWarning::make("Couldn\u2019t watch every folder of " + lastPathComponent(root) +
                                   ": the system has no more file watches to give; expanded folders and open files are "
                                   "checked every " + std::to_string(kUnwatchedCheckInterval.count()) +
                                   " seconds instead."));
    scheduleUnwatchedCheck(root);
}

void AppModelWatcher::scheduleUnwatchedCheck(const std::string &root)
{
    m_unwatchedCheck = m_core.services.clock->schedule(kUnwatchedCheckInterval, *m_core.services.mainQueue,
                                                       [this, life = m_window->lifetime(), root] {
        auto alive = life.lock();
        if (!alive || !m_core.root || m_core.root->url != root) return;
        // What the user sees, read again: a hidden window has nothing on
        // screen, and is checked when it comes back.
        if (!m_hooks.windowVisible || m_hooks.windowVisible()) {
            m_window->checkDocumentsOnDisk();
            if (isWatcherWorkVisible() && m_window->sidebarMode() == SidebarMode::Files) reloadWholeTree();
        }
        scheduleUnwatchedCheck(root);
    });
}

void AppModelWatcher::resetWatcherFlush()
{
    if (m_watcherFlushTimer) m_watcherFlushTimer->cancel();
    m_watcherFlushTimer.reset();
    m_lastWatcherFlush.reset();
    m_pendingWatcherDirectories.clear();
    m_pendingWatcherFullRescan = false;
}

void AppModelWatcher::noteOwnFileChange(const std::string &path)
{
    // The model's own clock, so the watcher (on the same clock) matches it.
    FileSystemWatcher::noteOwnChange(path, m_core.services.clock);
}

void AppModelWatcher::receiveWatcherBatch(const std::set<std::string> &directories, bool needsFullRescan,
                                   const std::string &root)
{
    if (!m_core.root || m_core.root->url != root) return;
    if (needsFullRescan) m_pendingWatcherFullRescan = true;
    if (!m_pendingWatcherFullRescan) {
        m_pendingWatcherDirectories.insert(directories.begin(), directories.end());
        if (m_pendingWatcherDirectories.size() > kMaximumPendingDirectories) m_pendingWatcherFullRescan = true;
    }
    if (m_pendingWatcherFullRescan) m_pendingWatcherDirectories.clear();

    if (m_watcherFlushTimer) m_watcherFlushTimer->cancel();
    m_watcherFlushTimer.reset();
    const auto now = m_core.services.clock->now();
    const auto elapsed = m_lastWatcherFlush ? now - *m_lastWatcherFlush : Clock::Duration::max();
    if (elapsed >= kMinimumFlushInterval) {
        flushWatcherBatch(root);
        return;
    }
    // Later batches within the second join one flush at its end; they do
    // not push it back.
    m_watcherFlushTimer = m_core.services.clock->schedule(kMinimumFlushInterval - elapsed, *m_core.services.mainQueue,
                                                          [this, life = m_window->lifetime(), root] {
        if (auto alive = life.lock()) flushWatcherBatch(root);
    });
}

void AppModelWatcher::flushWatcherBatch(const std::string &root)
{
    // Whatever else this flush finds to do, the file index lists the
    // folder again on its next use (at once when someone is waiting).
    m_core.fileIndex->resetLastScan();
    if (m_core.fileIndex->scanObserverCount() > 0) m_core.fileIndex->scanIfNeeded();
    // During a branch switch the batch stays pending; the refresh after the
    // switch, or the next batch, flushes it.
    if (m_window->gitPane().isCheckingOut()) return;

    if (m_watcherFlushTimer) m_watcherFlushTimer->cancel();
    m_watcherFlushTimer.reset();
    const std::set<std::string> directories = std::exchange(m_pendingWatcherDirectories, {});
    const bool fullRescan = std::exchange(m_pendingWatcherFullRescan, false);
    if (!fullRescan && directories.empty()) return;
    m_lastWatcherFlush = m_core.services.clock->now();
    if (!m_core.root || m_core.root->url != root) return;

    if (fullRescan || std::any_of(directories.begin(), directories.end(), [](const std::string &d) {
            return isGitInternal(d) && isGitStateChange(d);
        }))
        refreshGitBaselines();
    checkOpenDocumentsAfterBatch(directories, fullRescan);
    reloadDiffTabsAfterBatch(directories, fullRescan);
    reloadWebPreviewsAfterBatch(directories, fullRescan);
    const bool outsideGit =
        fullRescan || std::any_of(directories.begin(), directories.end(), [](const std::string &d) { return !isGitInternal(d); });
    if (outsideGit)
        if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(m_window->workspaceSearch()))
            search->markResultsStale();
    // File paths in the chats' prose may resolve now: the chats read the
    // epoch again, which judges this change.
    if (outsideGit) {
        m_window->noteFolderFilesChanged();
        m_window->notify(AppModelProperty::AssistantResolveGeneration);
        // Another program may have installed a formatter or linter, or
        // written a configuration, a manifest or a Gemfile: each file's
        // tools are looked up afresh rather than kept from before, or a
        // tool added while the folder is open would never run.
        if (m_core.services.formatter) {
            m_core.services.formatter->registry().clearCache();
            std::set<std::string> outside;
            for (const std::string &directory : directories)
                if (!isGitInternal(directory)) outside.insert(directory);
            m_core.services.formatter->configFilesChangedOnDisk(outside, fullRescan);
        }
    }

    if (!isWatcherWorkVisible()) {
        m_watcherWorkDeferred = true;
        return;
    }
    if (fullRescan) {
        if (m_window->sidebarMode() != SidebarMode::Files) m_watcherWorkDeferred = true;
        else reloadWholeTree();
        m_window->refreshGitFileStatus();
        return;
    }

    bool needsGit = false;
    std::set<std::string> treeFolders;
    for (const auto &directory : directories) {
        if (isGitInternal(directory)) {
            if (isGitStateChange(directory)) needsGit = true;
            continue;
        }
        needsGit = true;
        treeFolders.insert(directory);
    }
    if (m_window->sidebarMode() == SidebarMode::Files)
        reloadFoldersInSlices(foldersToReload(*m_core.root, treeFolders, [](const std::string &path) { return AppModel::canonicalURL(path); }),
                              false);
    else if (!treeFolders.empty())
        m_watcherWorkDeferred = true;
    if (needsGit) m_window->refreshGitFileStatus();
}

void AppModelWatcher::reloadWholeTree()
{
    if (!m_core.root) return;
    reloadFoldersInSlices(loadedFoldersToReload(*m_core.root), true);
}

void AppModelWatcher::reloadFoldersInSlices(std::vector<std::weak_ptr<FileNode>> folders, bool wholeTree)
{
    // A burst can name every loaded folder of a large tree: the folders are
    // read about 20 ms at a time, the rest on later turns of the main
    // queue, so the window keeps answering.
    std::weak_ptr<void> life = m_window->lifetime();
    reloadInSlices(
        m_core.root, std::move(folders), *m_core.services.mainQueue,
        [this, life, wholeTree](const std::vector<std::string> &changed) {
            if (auto alive = life.lock(); alive && !wholeTree) outlineReload.emit(changed);
        },
        [this, life, wholeTree](bool changed) {
            if (auto alive = life.lock(); alive && wholeTree && changed) outlineReload.emit(std::nullopt);
        });
}

void AppModelWatcher::checkOpenDocumentsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan)
{
    if (needsFullRescan) {
        m_window->checkDocumentsOnDisk();
        return;
    }
    if (directories.empty()) return;
    for (const auto &candidate : std::vector(m_core.panes))
        if (candidate->openedURL() && matches(parentFolder(*candidate->openedURL()), directories))
            m_window->checkActiveDocumentOnDisk(candidate);
    m_window->refreshTabsFromDisk([&](const std::string &url) { return matches(parentFolder(url), directories); });
    // A tab behind another learns as soon as the one in front that its
    // file is gone (its text becomes the only copy) or now holds its edits.
    m_window->refreshBackgroundTabsFromDisk([&](const std::string &url) { return matches(parentFolder(url), directories); });
}

void AppModelWatcher::reloadDiffTabsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan)
{
    if (!needsFullRescan && directories.empty()) return;
    if (!m_hooks.loadDiff) return;
    for (const auto &candidate : std::vector(m_core.panes))
        for (const auto &tab : std::vector(candidate->tabs())) {
            if (tab->kind != TabKind::Diff) continue;
            if (!needsFullRescan) {
                const std::optional<std::string> url = tab->url ? tab->url
                                                       : tab->diffSpec ? std::optional(tab->diffSpec->url)
                                                                       : std::nullopt;
                if (!url || !matches(parentFolder(*url), directories)) continue;
            }
            m_hooks.loadDiff(tab);
        }
}

void AppModelWatcher::reloadWebPreviewsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan)
{
    if (!needsFullRescan && directories.empty()) return;
    if (!m_hooks.webPreviewFilesChanged) return;
    const std::set<std::string> *filter = needsFullRescan ? nullptr : &directories;
    for (const auto &candidate : std::vector(m_core.panes))
        for (const auto &tab : std::vector(candidate->tabs())) {
            if (tab->kind != TabKind::Document || !tab->previewing || tab->isBinary) continue;
            const std::optional<std::string> url = candidate->urlForTab(*tab);
            if (!url || previewKind(*url) != 1) continue;
            if (m_hooks.webPreviewFilesChanged(*tab, filter)) tab->requestWebPreviewReload(false);
        }
}

void AppModelWatcher::reloadWebPreviewsOfSavedFile(const std::string &url)
{
    const std::string canonical = AppModel::canonicalURL(url);
    for (const auto &candidate : std::vector(m_core.panes))
        for (const auto &tab : std::vector(candidate->tabs())) {
            if (tab->kind != TabKind::Document || !tab->previewing || tab->isBinary) continue;
            const std::optional<std::string> shown = candidate->urlForTab(*tab);
            if (!shown || previewKind(*shown) != 1) continue;
            if (m_hooks.webPreviewRestamp && m_hooks.webPreviewRestamp(*tab, canonical)) tab->requestWebPreviewReload(false);
        }
}

void AppModelWatcher::reloadWebPreviewHard(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab) return;
    if (m_hooks.webPreviewRestamp && tab->url) m_hooks.webPreviewRestamp(*tab, AppModel::canonicalURL(*tab->url));
    tab->requestWebPreviewReload(true);
}

bool AppModelWatcher::isGitStateChange(const std::string &path)
{
    // Writes to the object store, the reflogs or the large-file store alone
    // change nothing that the window shows. Only what lies inside ".git" is
    // read: a workspace in a folder called "logs" still sees its HEAD move.
    const size_t inside = path.rfind("/.git/");
    if (inside == std::string::npos) return true;
    const std::string_view below = std::string_view(path).substr(inside + 5);
    return below.find("/objects") == std::string_view::npos && below.find("/logs") == std::string_view::npos &&
           below.find("/lfs") == std::string_view::npos;
}

void AppModelWatcher::refreshGitBaselines()
{
    if (m_hooks.windowVisible && !m_hooks.windowVisible()) {
        m_baselineRefreshDeferred = true;
        return;
    }
    m_baselineRefreshDeferred = false;
    const std::optional<std::string> prefix =
        m_window->watchedRootOwnsItsGitDir() && m_core.root ? std::optional(m_core.root->url + "/") : std::nullopt;
    const auto underRoot = [&](const std::optional<std::string> &url) { return prefix && url && url->starts_with(*prefix); };
    if (prefix && m_hooks.loadDiff)
        for (const auto &candidate : std::vector(m_core.panes))
            for (const auto &tab : std::vector(candidate->tabs()))
                if (tab->kind == TabKind::Diff && underRoot(tab->url)) m_hooks.loadDiff(tab);

    std::vector<std::shared_ptr<EditorTab>> front;
    for (const auto &candidate : m_core.panes)
        if (auto active = candidate->activeTab(); active && underRoot(active->url)) front.push_back(std::move(active));
    if (front.empty()) return;
    m_window->reloadGitBaselines(front);
    for (const auto &tab : front) m_window->scheduleInlineBlame(tab);
}

void AppModel::scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab) return;
    if (!m_git.inlineBlameOn() || m_core.restoring) return;
    const Uuid id = tab->id;
    if (auto pending = m_blameDebounce.find(id); pending != m_blameDebounce.end()) pending->second->cancel();
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    m_blameDebounce[id] = m_core.services.clock->schedule(kInlineBlameDelay, *m_core.services.mainQueue, [weak, weakTab, id] {
        auto model = weak.lock();
        if (!model) return;
        model->m_blameDebounce.erase(id);
        if (auto blamed = weakTab.lock()) model->git().refreshInlineBlame(blamed);
    });
}

bool AppModelWatcher::isWatcherWorkVisible() const
{
    if (!m_core.root) return false;
    if (m_hooks.repositoryWindowVisible && m_hooks.repositoryWindowVisible()) return true;
    if (m_window->sidebarCollapsed()) return false;
    if (m_window->sidebarMode() != SidebarMode::Files && m_window->sidebarMode() != SidebarMode::Git) return false;
    return !m_hooks.windowVisible || m_hooks.windowVisible();
}

void AppModelWatcher::flushDeferredWatcherWork()
{
    ++m_deferredWatcherFlushes;
    if (m_baselineRefreshDeferred) refreshGitBaselines();
    if (!m_watcherWorkDeferred || !isWatcherWorkVisible()) return;
    if (m_window->sidebarMode() == SidebarMode::Files) {
        m_watcherWorkDeferred = false;
        reloadWholeTree();
    }
    m_window->refreshGitFileStatus();
}

} // namespace tamb
