// The window's view of git: the status map of the folder, kept by one
// background scan at a time; the refresh after git changed the repository
// under the window (a commit, a pull, a branch switch, or simply coming
// back to the window); the git baseline and change marks of the document
// tabs; and the inline blame of the documents.

#include "workspace/AppModel.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "git/GitBlame.h"
#include "git/GitBlobBatch.h"
#include "git/GitChanges.h"
#include "git/GitCommand.h"
#include "git/GitFolderTools.h"
#include "git/GitRepository.h"
#include "git/pane/GitPaneState.h"
#include "workspace/EditorColumnSettings.h"
#include "workspace-tools/FileNode.h"

#include <algorithm>
#include <future>
#include <mutex>

namespace tamb {

// The index a scan of the files reads: set on the scan's thread once no
// git holds the index, read on the main thread. A scan that reads it while
// a whole-tree stage is in flight, or that the main thread asked while it
// waited, lists the pane's changes from the same `git status` too
// (`sharing`), and answers them through `changes`.
struct AppModelGit::GitScanRead {
    mutable std::mutex mutex;
    // Running, and not yet reading.
    bool open = false;
    bool read = false;
    bool asked = false;
    // Someone reads the pane's changes, which refresh after the files.
    bool paneReads = false;
    bool sharing = false;
    std::optional<FileStamp> index;
    std::promise<GitChanges::ScanResult> answer;
    std::shared_future<GitChanges::ScanResult> changes = answer.get_future().share();
};

namespace {

// The pane's scanner that reads the changes a scan of the files listed
// (the pane's own scan for another root, or when they never came).
template <typename Read>
GitPaneState::ChangeScanner sharedChanges(std::shared_ptr<Read> read, std::string folder)
{
    return [read = std::move(read), folder = std::move(folder)](const std::string &root) {
        if (root != folder) return GitChanges::scan(root);
        try {
            return read->changes.get();
        } catch (const std::future_error &) {
            return GitChanges::scan(root);
        }
    };
}

const Logger &gitLog()
{
    static const Logger instance = makeLogger("git");
    return instance;
}

} // namespace

DispatchQueue &AppModelGit::gitQueue() const
{
    return m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
}

void AppModelGit::refreshGitState()
{
    if (m_core.restoring) return;
    // A watched folder that holds its own .git reports its files' changes
    // through the watcher, which refreshes them itself.
    const std::optional<std::string> ownedPrefix =
        watchedRootOwnsItsGitDir && m_core.root ? std::optional(m_core.root->url + "/") : std::nullopt;
    const auto refreshedByWatcher = [&](const std::optional<std::string> &url) {
        return ownedPrefix && url && url->starts_with(*ownedPrefix);
    };

    std::vector<std::shared_ptr<EditorTab>> front;
    for (const auto &pane : m_core.panes) {
        auto tab = pane->activeTab();
        if (!tab) continue;
        if (refreshedByWatcher(pane->urlForTab(*tab))) continue;
        front.push_back(std::move(tab));
    }
    reloadGitBaselines(front);
    for (const auto &tab : front) refreshInlineBlame(tab);
    if (m_hooks.loadDiff)
        for (const auto &pane : std::vector(m_core.panes))
            for (const auto &tab : std::vector(pane->tabs())) {
                if (tab->kind != TabKind::Diff) continue;
                if (refreshedByWatcher(tab->fileURL())) continue;
                m_hooks.loadDiff(tab);
            }
    refreshGitFileStatus();
}

// ---- The status map ----

void AppModelGit::refreshGitFileStatus()
{
    if (!m_core.root || !m_core.services.scanGitStatus) return;
    // The refresh that follows the branch operation scans again.
    if (gitPane().isCheckingOut()) return;
    if (m_gitStatusScanRunning) {
        m_gitStatusScanStale = true;
        return;
    }
    m_gitStatusScanRunning = true;
    m_gitStatusScanStale = false;
    m_gitStatusScanBegan = std::chrono::steady_clock::now();
    auto read = std::make_shared<GitScanRead>();
    read->paneReads = !gitPane().changeReaders().empty();
    m_gitStatusScanRead = read;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    const std::string folder = m_core.root->url;
    const int64_t epoch = gitPane().checkoutEpoch();
    const int64_t paneScansAsked = gitPane().changeScansAsked();
    gitQueue().async([this, life, main, folder, epoch, paneScansAsked, read, stages = m_wholeTreeStagesInFlight] {
        {
            const std::lock_guard lock(read->mutex);
            read->open = true;
        }
        bool sharing = false;
        GitFileStatusScan scan = scanFileStatus(folder, [&](const std::optional<FileStamp> &index) {
            const std::lock_guard lock(read->mutex);
            read->read = true;
            read->index = index;
            read->open = false;
            read->sharing = sharing = read->asked || stages->load() > 0 || read->paneReads;
            return !sharing;
        });
        if (sharing) {
            // One `git status` lists the files and the pane's changes.
            GitChanges::ScanWithFileStatus both = GitChanges::scanWithFileStatus(folder);
            scan = std::move(both.files);
            read->answer.set_value(std::move(both.changes));
        } else {
            // A scan that ended before reading (no repository) still
            // answers a pane that asked.
            bool asked = false;
            {
                const std::lock_guard lock(read->mutex);
                asked = read->asked && !read->read;
                read->open = false;
            }
            if (asked) read->answer.set_value(GitChanges::scan(folder));
        }
        // Sorted here, so that the main thread only compares and swaps.
        GitStatusScanResult result{scan.kind, {scan.map.begin(), scan.map.end()}, scan.failure, sharing ? read : nullptr};
        const bool folderHasPrograms = GitFolderTools::of(folder, GitCommand::runner()).any();
        DispatchQueue::asyncIfAlive(main, [this, life, folder, epoch, paneScansAsked, folderHasPrograms, result = std::move(result)]() mutable {
            auto alive = life.lock();
            if (!alive) return;
            if (folderHasPrograms && m_hooks.gitFolderHasPrograms) m_hooks.gitFolderHasPrograms(folder);
            afterGitStatusScan(folder, epoch, paneScansAsked, std::move(result));
        });
    });
}

bool AppModelGit::gitStatusScanReads(const std::optional<FileStamp> &index) const
{
    if (!index || !m_gitStatusScanRead) return false;
    const std::lock_guard lock(m_gitStatusScanRead->mutex);
    return !m_gitStatusScanRead->read || m_gitStatusScanRead->index == index;
}

bool AppModelGit::shareRunningGitStatusScan()
{
    if (!m_gitStatusScanRead || !m_core.root) return false;
    const std::shared_ptr<GitScanRead> read = m_gitStatusScanRead;
    {
        // Only a scan that runs already: its thread, not a queue that may
        // never reach it, answers the pane's wait.
        const std::lock_guard lock(read->mutex);
        if (!read->sharing && !read->open) return false;
        read->asked = true;
    }
    gitPane().refreshThrough(sharedChanges(read, m_core.root->url));
    // Not asked now (a pane scan running already is asked again later and
    // reads its own): nothing to share.
    return true;
}

void AppModelGit::refreshGitFileStatusAndChanges(std::chrono::steady_clock::time_point changed, const std::optional<FileStamp> &index)
{
    if (m_gitStatusScanRunning && !m_gitStatusScanStale && (m_gitStatusScanBegan >= changed || gitStatusScanReads(index))) {
        if (!shareRunningGitStatusScan()) gitPane().refresh();
        return;
    }
    if (!m_core.root || !m_core.services.scanGitStatus || gitPane().isCheckingOut() || m_gitStatusScanRunning) {
        refreshGitFileStatus();
        gitPane().refresh();
        return;
    }
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    const std::string folder = m_core.root->url;
    const int64_t epoch = gitPane().checkoutEpoch();
    // Asked before the pane's scan below: the files' result does not ask
    // the pane for another.
    const int64_t paneScansAsked = gitPane().changeScansAsked();
    const bool shared = gitPane().refreshThrough([this, life, main, folder, epoch, paneScansAsked](const std::string &root) {
        GitChanges::ScanWithFileStatus both;
        if (root == folder) {
            both = GitChanges::scanWithFileStatus(folder);
        } else {
            both.files = scanFileStatus(folder);
            both.changes = GitChanges::scan(root);
        }
        GitStatusScanResult files{both.files.kind, {both.files.map.begin(), both.files.map.end()}, both.files.failure};
        DispatchQueue::asyncIfAlive(main, [this, life, folder, epoch, paneScansAsked, files = std::move(files)]() mutable {
            if (auto alive = life.lock()) afterGitStatusScan(folder, epoch, paneScansAsked, std::move(files));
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

void AppModelGit::afterGitStatusScan(const std::string &folder, int64_t epoch, int64_t paneScansAsked,
                                  GitStatusScanResult scan)
{
    m_gitStatusScanRunning = false;
    if (!m_core.root || m_core.root->url != folder) {
        // Another folder opened while this one was scanned: its own scan
        // was only marked stale, so it runs now.
        m_gitStatusScanStale = false;
        refreshGitFileStatus();
        return;
    }
    // A branch operation that began meanwhile makes the result stale.
    if (gitPane().checkoutEpoch() == epoch) {
        // The pane follows the files, unless a scan of its own was asked
        // for since this one began: that one reads the disk later still.
        // A `git status` that listed the pane's changes as well serves it.
        if (gitPane().changeScansAsked() == paneScansAsked) {
            if (scan.changes) gitPane().refreshThrough(sharedChanges(scan.changes, folder));
            else gitPane().refresh();
        }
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

std::optional<GitStatusKind> AppModelGit::gitStatus(const std::string &url) const
{
    if (m_gitFileStatus.empty() || !m_core.root) return std::nullopt;
    const std::string &root = m_core.root->url;
    if (url.size() <= root.size() + 1 || !url.starts_with(root) || url[root.size()] != '/') return std::nullopt;
    const auto found = m_gitFileStatus.find(url.substr(root.size() + 1));
    if (found == m_gitFileStatus.end()) return std::nullopt;
    return found->second;
}

// ---- Inline blame ----

const std::string &AppModelGit::liveSavedText(const EditorTab &tab) const
{
    for (const auto &pane : m_core.panes)
        if (pane->isActive(tab)) return pane->savedText();
    return tab.savedText;
}

void AppModelGit::applyGitHunks(std::vector<GitHunk> hunks, EditorTab &tab)
{
    // The copies of a file open in other panes hold the one text it has,
    // whichever of them was compared: they show the same marks.
    if (tab.kind == TabKind::Document) {
        const std::shared_ptr<EditorPane> holder = m_window->paneContaining(tab);
        const std::optional<std::string> url = holder ? holder->urlForTab(tab) : std::nullopt;
        if (url && m_window->mirroredPaths().contains(*url))
            for (const auto &[pane, copy] : m_window->bufferTabsShowing(*url))
                if (copy.get() != &tab && copy->kind == TabKind::Document)
                    copy->setGitDiff(DocumentGitDiff::withHunks(copy->gitDiff() ? &*copy->gitDiff() : nullptr, hunks));
    }
    tab.setGitDiff(DocumentGitDiff::withHunks(tab.gitDiff() ? &*tab.gitDiff() : nullptr, std::move(hunks)));
}

void AppModelGit::reloadGitBaseline(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Document) return;
    reloadGitBaselines({tab});
}

void AppModelGit::reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs)
{
    std::vector<std::pair<Uuid, std::string>> work;
    std::vector<std::string> paths;
    for (const auto &tab : tabs) {
        if (!tab || tab->kind != TabKind::Document) continue;
        auto holder = m_window->paneContaining(*tab);
        const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
        const bool binary = holder && holder->isActive(*tab) ? holder->isBinary() : tab->isBinary;
        if (!url || binary) {
            // Nothing to compare a binary or unnamed document with: no git
            // run, no marks.
            tab->gitBaseline = GitBaseline::notRepo();
            if (!tab->gitDiff() || !tab->gitDiff()->hunks.empty()) applyGitHunks({}, *tab);
            tab->setGitDiffOnDisk(false);
            continue;
        }
        work.emplace_back(tab->id, *url);
        paths.push_back(*url);
    }
    if (work.empty()) return;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    // The old baselines and marks stay until the answer arrives.
    gitQueue().async([this, life, main, work = std::move(work), paths = std::move(paths)] {
        std::map<std::string, GitBaseline> baselines = GitBlobBatch::headBlobs(paths);
        DispatchQueue::asyncIfAlive(main, [this, life, work, baselines = std::move(baselines)] {
            auto alive = life.lock();
            if (!alive) return;
            for (const auto &[id, path] : work) {
                auto tab = m_window->tab(id);
                if (!tab) continue;
                auto holder = m_window->paneContaining(*tab);
                // The tab moved on to another file while git was read.
                const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
                if (url != path) continue;
                const auto found = baselines.find(path);
                tab->gitBaseline = found != baselines.end() ? found->second : GitBaseline::notRepo();
                recomputeGitDiff(tab);
            }
        });
    });
}

bool AppModelGit::recomputeGitDiff(const std::shared_ptr<EditorTab> &tab, const std::string &text)
{
    return compareWithGitBaseline(tab, &text, {});
}

bool AppModelGit::recomputeGitDiff(const std::shared_ptr<EditorTab> &tab)
{
    // Without a baseline there is nothing to compare, and no text to read.
    if (!tab || !tab->gitBaseline || tab->gitBaseline->kind != GitBaseline::Kind::Blob || !m_hooks.lineChangeRuns)
        return compareWithGitBaseline(tab, nullptr, {});
    for (const auto &pane : m_core.panes) {
        if (!pane->isActive(*tab)) continue;
        // UTF-8 takes at least a byte a unit, so a text this long is compared
        // off the main thread anyway: it is written out there as well.
        const std::optional<std::size_t> units = pane->unwrittenUnits();
        if ((units && *units > kGitDiffInlineBytes) || pane->heldText())
            return compareWithGitBaseline(tab, nullptr, pane->textForWorker());
        const std::string &text = pane->text();
        if (text.size() > kGitDiffInlineBytes) return compareWithGitBaseline(tab, nullptr, pane->textForWorker());
        return recomputeGitDiff(tab, text);
    }
    // A background tab's text: a held one is written out on the worker from
    // its snapshot, a large one read there from its shared bytes.
    if (tab->text.isHeld() || tab->text.size() > kGitDiffInlineBytes)
        return compareWithGitBaseline(tab, nullptr, tab->text.forWorker());
    return recomputeGitDiff(tab, tab->text.str());
}

bool AppModelGit::compareWithGitBaseline(const std::shared_ptr<EditorTab> &tab, const std::string *text,
                                      std::function<std::shared_ptr<const std::string>()> readLater)
{
    if (!tab) return true;
    if (!tab->gitBaseline || tab->gitBaseline->kind != GitBaseline::Kind::Blob) {
        applyGitHunks({}, *tab);
        tab->setGitDiffOnDisk(false);
        return true;
    }
    const std::string &base = tab->gitBaseline->text;
    tab->setGitDiffOnDisk(base != liveSavedText(*tab));
    // The newest comparison of each tab wins; another tab's comparison never
    // stops this one's from landing.
    const int64_t token = ++m_gitDiffGen;
    m_gitDiffTokens[tab->id] = token;
    if (!m_hooks.lineChangeRuns) {
        applyGitHunks({}, *tab);
        return true;
    }
    if (text && std::max(base.size(), text->size()) <= kGitDiffInlineBytes) {
        applyGitHunks(m_hooks.lineChangeRuns(base, *text), *tab);
        return true;
    }
    if (!text && !readLater) {
        applyGitHunks({}, *tab);
        return true;
    }
    if (text) readLater = [copy = std::make_shared<const std::string>(*text)] { return copy; };
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.computeQueue ? *m_core.services.computeQueue : computeQueue();
    queue.async([this, life, weakTab, main, token, runs = m_hooks.lineChangeRuns, base, readLater = std::move(readLater)] {
        const std::shared_ptr<const std::string> live = readLater();
        std::vector<GitHunk> hunks = runs(base, live ? *live : std::string());
        DispatchQueue::asyncIfAlive(main, [this, life, weakTab, token, hunks = std::move(hunks)]() mutable {
            auto alive = life.lock();
            auto marked = weakTab.lock();
            if (!alive || !marked) return;
            const auto newest = m_gitDiffTokens.find(marked->id);
            if (newest == m_gitDiffTokens.end() || newest->second != token) return;
            applyGitHunks(std::move(hunks), *marked);
        });
    });
    return false;
}

void AppModelGit::recomputeGitDiffForFile(const std::string &url)
{
    const std::string wanted = AppModel::canonicalURL(url);
    for (const auto &pane : std::vector(m_core.panes)) {
        auto tab = pane->activeTab();
        if (!tab || tab->kind != TabKind::Document || pane->isBinary()) continue;
        const auto shown = pane->openedURL();
        if (!shown || AppModel::canonicalURL(*shown) != wanted) continue;
        recomputeGitDiff(tab);
    }
}

bool AppModel::scheduleGitDiff() { return m_git.scheduleActiveGitDiff(); }

bool AppModelGit::scheduleActiveGitDiff()
{
    if (m_core.restoring) return true;
    auto tab = m_window->activeDocumentTab();
    if (!tab) return true;
    auto pane = m_window->activeDocumentPane();
    if (m_gitDiffDebounce) m_gitDiffDebounce->cancel();
    m_gitDiffDebounce.reset();
    // A clean document's text is its saved text: compared from there, the
    // editor is never asked to write its text out.
    if (!pane) return recomputeGitDiff(tab);
    if (!pane->isDirty()) return recomputeGitDiff(tab, liveSavedText(*tab));
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    m_gitDiffDebounce = m_core.services.clock->schedule(kGitDiffDelay, *m_core.services.mainQueue, [this, life, weakTab] {
        auto alive = life.lock();
        auto marked = weakTab.lock();
        if (!alive) return;
        m_gitDiffDebounce.reset();
        if (marked) recomputeGitDiff(marked);
    });
    return false;
}

bool AppModelGit::inlineBlameOn() const
{
    return forceBlameFlag() || boolDefault(*m_core.services.defaults, "showInlineBlame", false);
}

void AppModelGit::refreshInlineBlame(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || !inlineBlameOn()) return;
    auto holder = m_window->paneContaining(*tab);
    const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
    const bool binary = holder && holder->isActive(*tab) ? holder->isBinary() : tab->isBinary;
    if (tab->kind != TabKind::Document || !url || binary || tab->transient) {
        applyBlame(std::nullopt, *tab);
        return;
    }
    // Loads may overlap (a save, then typing, or Inline Blame's menu item
    // and its editor asking both). An answer lands when it is newer than
    // the one shown and is of the text the tab holds now: the newest always
    // does, an older one that finds the text unchanged need not wait for
    // it. So an older blame never replaces a newer one that arrived first.
    const int64_t load = ++m_blameLoads[tab->id];
    const std::pair<uint64_t, uint64_t> mark = blamedTextMark(holder.get(), *tab);
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_core.services.mainQueue->handle();
    // The live text is read on the git queue: a large one the editor holds
    // is written out there, from a snapshot taken now.
    std::function<std::shared_ptr<const std::string>()> read = holder ? holder->textForWorkerOfTab(*tab) : tab->text.forWorker();
    // `whole`: with the message bodies, which only the column's further
    // rows and the card show; the lines alone land first.
    const auto land = [this, life, weakTab, path = *url, load, mark](const std::optional<BlameData> &data, bool whole) {
        auto alive = life.lock();
        auto blamed = weakTab.lock();
        if (!alive || !blamed) return;
        const int64_t shown = m_blameShown[blamed->id];
        if (load < shown || (load == shown && !whole)) return;
        auto holder = m_window->paneContaining(*blamed);
        const std::optional<std::string> now = holder ? holder->urlForTab(*blamed) : blamed->fileURL();
        if (now != path) return;
        // Keys of this turn not yet handed to the pane are part of its text.
        if (holder && holder->isActive(*blamed)) holder->takeEditorEdits();
        if (m_blameLoads[blamed->id] != load && blamedTextMark(holder.get(), *blamed) != mark) return;
        m_blameShown[blamed->id] = load;
        if (whole || !data || !blamed->blame()) {
            applyBlame(data, *blamed);
            return;
        }
        // The lines alone keep the bodies already shown of the commits they
        // name (a commit's message never changes), so the column's further
        // rows do not empty until the bodies are read again.
        BlameData lines = *data;
        for (auto &[hash, commit] : lines.commits)
            if (const auto known = blamed->blame()->data.commits.find(hash); known != blamed->blame()->data.commits.end())
                commit.body = known->second.body;
        applyBlame(lines, *blamed);
    };
    gitQueue().async([main, path = *url, read = std::move(read), land] {
        const std::shared_ptr<const std::string> text = read();
        std::optional<BlameData> data = GitBlame::load(path, text ? *text : std::string(), [&](const BlameData &lines) {
            DispatchQueue::asyncIfAlive(main, [land, lines] { land(lines, false); });
        });
        DispatchQueue::asyncIfAlive(main, [land, data = std::move(data)] { land(data, true); });
    });
}

void AppModelGit::refreshInlineBlameOfFile(const std::string &url)
{
    if (!inlineBlameOn()) return;
    for (const auto &pane : std::vector(m_core.panes))
        if (const auto tab = pane->activeTab(); tab && tab->kind == TabKind::Document && pane->urlForTab(*tab) == url)
            refreshInlineBlame(tab);
}

std::pair<uint64_t, uint64_t> AppModelGit::blamedTextMark(const EditorPane *holder, const EditorTab &tab)
{
    if (!holder || !holder->isActive(tab)) return {tab.textVersion, 0};
    return {holder->textVersion(), holder->textEdits()};
}

void AppModelGit::applyBlame(const std::optional<BlameData> &data, EditorTab &tab)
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
