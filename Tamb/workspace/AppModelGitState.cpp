// The window's view of git: the status map of the folder, kept by one
// background scan at a time; the refresh after git changed the repository
// under the window (a commit, a pull, a branch switch, or simply coming
// back to the window); and the inline blame of the documents.

#include "workspace/AppModel.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "git/GitBlame.h"
#include "git/GitChanges.h"
#include "git/GitRepository.h"
#include "git/pane/GitPaneState.h"
#include "workspace/EditorColumnSettings.h"
#include "workspace-tools/FileNode.h"

#include <mutex>

namespace tamb {

// The index a scan of the files reads: set on the scan's thread once no
// git holds the index, read on the main thread.
struct AppModel::GitScanRead {
    mutable std::mutex mutex;
    bool read = false;
    std::optional<FileStamp> index;
};

namespace {

const Logger &gitLog()
{
    static const Logger instance = makeLogger("git");
    return instance;
}

} // namespace

DispatchQueue &AppModel::gitQueue() const
{
    return m_services.subprocessQueue ? *m_services.subprocessQueue : subprocessQueue();
}

void AppModel::refreshGitState()
{
    if (m_restoring) return;
    // A watched folder that holds its own .git reports its files' changes
    // through the watcher, which refreshes them itself.
    const std::optional<std::string> ownedPrefix =
        watchedRootOwnsItsGitDir && m_root ? std::optional(m_root->url + "/") : std::nullopt;
    const auto refreshedByWatcher = [&](const std::optional<std::string> &url) {
        return ownedPrefix && url && url->starts_with(*ownedPrefix);
    };

    std::vector<std::shared_ptr<EditorTab>> front;
    for (const auto &pane : m_panes) {
        auto tab = pane->activeTab();
        if (!tab) continue;
        if (refreshedByWatcher(pane->urlForTab(*tab))) continue;
        front.push_back(std::move(tab));
    }
    reloadGitBaselines(front);
    for (const auto &tab : front) refreshInlineBlame(tab);
    if (hooks.loadDiff)
        for (const auto &pane : std::vector(m_panes))
            for (const auto &tab : std::vector(pane->tabs())) {
                if (tab->kind != TabKind::Diff) continue;
                if (refreshedByWatcher(tab->fileURL())) continue;
                hooks.loadDiff(tab);
            }
    refreshGitFileStatus();
}

// ---- The status map ----

void AppModel::refreshGitFileStatus()
{
    if (!m_root || !m_services.scanGitStatus) return;
    // The refresh that follows the branch operation scans again.
    if (m_gitPane->isCheckingOut()) return;
    if (m_gitStatusScanRunning) {
        m_gitStatusScanStale = true;
        return;
    }
    m_gitStatusScanRunning = true;
    m_gitStatusScanStale = false;
    m_gitStatusScanBegan = std::chrono::steady_clock::now();
    auto read = std::make_shared<GitScanRead>();
    m_gitStatusScanRead = read;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_services.mainQueue->handle();
    const std::string folder = m_root->url;
    const int64_t epoch = m_gitPane->checkoutEpoch();
    const int64_t paneScansAsked = m_gitPane->changeScansAsked();
    gitQueue().async([weak, main, folder, epoch, paneScansAsked, read] {
        GitFileStatusScan scan = scanFileStatus(folder, [&read](const std::optional<FileStamp> &index) {
            const std::lock_guard lock(read->mutex);
            read->read = true;
            read->index = index;
        });
        // Sorted here, so that the main thread only compares and swaps.
        GitStatusScanResult result{scan.kind, {scan.map.begin(), scan.map.end()}, scan.failure};
        DispatchQueue::asyncIfAlive(main, [weak, folder, epoch, paneScansAsked, result = std::move(result)]() mutable {
            if (auto model = weak.lock()) model->afterGitStatusScan(folder, epoch, paneScansAsked, std::move(result));
        });
    });
}

bool AppModel::gitStatusScanReads(const std::optional<FileStamp> &index) const
{
    if (!index || !m_gitStatusScanRead) return false;
    const std::lock_guard lock(m_gitStatusScanRead->mutex);
    return !m_gitStatusScanRead->read || m_gitStatusScanRead->index == index;
}

void AppModel::refreshGitFileStatusAndChanges(std::chrono::steady_clock::time_point changed, const std::optional<FileStamp> &index)
{
    if (m_gitStatusScanRunning && !m_gitStatusScanStale && (m_gitStatusScanBegan >= changed || gitStatusScanReads(index))) {
        m_gitPane->refresh();
        return;
    }
    if (!m_root || !m_services.scanGitStatus || m_gitPane->isCheckingOut() || m_gitStatusScanRunning) {
        refreshGitFileStatus();
        m_gitPane->refresh();
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_services.mainQueue->handle();
    const std::string folder = m_root->url;
    const int64_t epoch = m_gitPane->checkoutEpoch();
    // Asked before the pane's scan below: the files' result does not ask
    // the pane for another.
    const int64_t paneScansAsked = m_gitPane->changeScansAsked();
    const bool shared = m_gitPane->refreshThrough([weak, main, folder, epoch, paneScansAsked](const std::string &root) {
        GitChanges::ScanWithFileStatus both;
        if (root == folder) {
            both = GitChanges::scanWithFileStatus(folder);
        } else {
            both.files = scanFileStatus(folder);
            both.changes = GitChanges::scan(root);
        }
        GitStatusScanResult files{both.files.kind, {both.files.map.begin(), both.files.map.end()}, both.files.failure};
        DispatchQueue::asyncIfAlive(main, [weak, folder, epoch, paneScansAsked, files = std::move(files)]() mutable {
            if (auto model = weak.lock()) model->afterGitStatusScan(folder, epoch, paneScansAsked, std::move(files));
        });
        return std::move(both.changes);
    });
    if (!shared) {
        refreshGitFileStatus();
        return;
    }
    m_gitStatusScanRead.reset();
    m_gitStatusScanRunning = true;
    m_gitStatusScanStale = false;
    m_gitStatusScanBegan = std::chrono::steady_clock::now();
}

void AppModel::afterGitStatusScan(const std::string &folder, int64_t epoch, int64_t paneScansAsked,
                                  GitStatusScanResult scan)
{
    m_gitStatusScanRunning = false;
    if (!m_root || m_root->url != folder) {
        // Another folder opened while this one was scanned: its own scan
        // was only marked stale, so it runs now.
        m_gitStatusScanStale = false;
        refreshGitFileStatus();
        return;
    }
    // A branch operation that began meanwhile makes the result stale.
    if (m_gitPane->checkoutEpoch() == epoch) {
        // The pane follows the files, unless a scan of its own was asked
        // for since this one began: that one reads the disk later still.
        if (m_gitPane->changeScansAsked() == paneScansAsked) m_gitPane->refresh();
        switch (scan.kind) {
        case GitFileStatusScan::Kind::Map:
            setGitFileStatus(std::move(scan.map));
            break;
        case GitFileStatusScan::Kind::NotRepository:
            setGitFileStatus({});
            break;
        case GitFileStatusScan::Kind::Failed:
            // A failed scan tells nothing about the files: the decorations
            // shown stay until a scan succeeds.
            gitLog().info("status scan of " + folder + " failed: " + scan.failure.message());
            break;
        }
        // A shown comparison with the working copy follows the files.
        m_repository->reloadCompareIfShown();
    }
    if (m_gitStatusScanStale) refreshGitFileStatus();
}

std::optional<GitStatusKind> AppModel::gitStatus(const std::string &url) const
{
    if (m_gitFileStatus.empty() || !m_root) return std::nullopt;
    const std::string &root = m_root->url;
    if (url.size() <= root.size() + 1 || !url.starts_with(root) || url[root.size()] != '/') return std::nullopt;
    const auto found = m_gitFileStatus.find(url.substr(root.size() + 1));
    if (found == m_gitFileStatus.end()) return std::nullopt;
    return found->second;
}

// ---- Inline blame ----

bool AppModel::inlineBlameOn() const
{
    return forceBlameFlag() || m_services.defaults->boolean("showInlineBlame", false);
}

void AppModel::refreshInlineBlame(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || !inlineBlameOn()) return;
    auto holder = paneContaining(*tab);
    const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
    const bool binary = holder && holder->isActive(*tab) ? holder->isBinary() : tab->isBinary;
    if (tab->kind != TabKind::Document || !url || binary || tab->transient) {
        applyBlame(std::nullopt, *tab);
        return;
    }
    // Loads may overlap (a save, then typing); only the newest lands, so an
    // older blame never replaces a newer one that arrived first.
    const int64_t load = ++m_blameLoads[tab->id];
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_services.mainQueue->handle();
    // The live text is read on the git queue: a large one the editor holds
    // is written out there, from a snapshot taken now.
    std::function<std::shared_ptr<const std::string>()> read = holder ? holder->textForWorkerOfTab(*tab) : tab->text.forWorker();
    gitQueue().async([weak, weakTab, main, path = *url, read = std::move(read), load] {
        const std::shared_ptr<const std::string> text = read();
        std::optional<BlameData> data = GitBlame::load(path, text ? *text : std::string());
        DispatchQueue::asyncIfAlive(main, [weak, weakTab, path, load, data = std::move(data)] {
            auto model = weak.lock();
            auto blamed = weakTab.lock();
            if (!model || !blamed) return;
            if (model->m_blameLoads[blamed->id] != load) return;
            auto holder = model->paneContaining(*blamed);
            const std::optional<std::string> now = holder ? holder->urlForTab(*blamed) : blamed->fileURL();
            if (now != path) return;
            applyBlame(data, *blamed);
        });
    });
}

void AppModel::applyBlame(const std::optional<BlameData> &data, EditorTab &tab)
{
    const std::shared_ptr<const DocumentBlame> &old = tab.blame();
    if (!data) {
        if (old) tab.setBlame(nullptr);
        return;
    }
    if (old && old->data == *data) return;
    tab.setBlame(std::make_shared<DocumentBlame>(DocumentBlame{old ? old->token + 1 : 1, *data}));
}

} // namespace tamb
