#pragma once

// The open folder's watcher: its batches of changed folders merged and
// applied at most once a second to the file index, the file tree, the open
// documents, diff tabs and web previews, the git baselines and status, and
// the search results. Tree and status work waits while the sidebar or the
// window is hidden. Open files outside the folder get watches of their
// own; a watcher out of watches gives way to a timed check.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Observable.h"
#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class EditorPane;
class EditorTab;
struct EditorWarning;
class FileNode;
class FileSystemWatcher;
class GitPaneState;
class OpenFileWatcher;
enum class SidebarMode;
class WorkItem;
class WorkspaceRootFeature;

class AppModelWatcher {
public:
    // What the watcher asks of its window: the documents it checks against
    // the disk, the git state it refreshes, and what shows the files. The
    // model answers.
    class Window : public AppModelManagerWindow {
    public:
        // Its lifetime is held weakly by the watcher's deferred work: none of
        // it runs once the window is gone.

        virtual void setWarning(EditorWarning warning) = 0;
        virtual SidebarMode sidebarMode() const = 0;
        virtual bool sidebarCollapsed() const = 0;
        virtual void repointTabs(const std::string &oldURL, const std::string &newURL) = 0;
        virtual void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void checkDocumentsOnDisk() = 0;
        virtual void refreshTabsFromDisk(const std::function<bool(const std::string &url)> &filter) = 0;
        virtual void refreshBackgroundTabsFromDisk(const std::function<bool(const std::string &url)> &filter) = 0;
        virtual void noteFolderFilesChanged() = 0;
        virtual std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const = 0;
        virtual GitPaneState &gitPane() const = 0;
        virtual void refreshGitFileStatus() = 0;
        virtual void reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs) = 0;
        virtual void scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab) = 0;
        // Whether the open folder is the top of its git repository (or in
        // none), as last asked.
        virtual bool watchedRootOwnsItsGitDir() const = 0;
        virtual void setWatchedRootOwnsItsGitDir(bool owns) = 0;
    };

    // `hooks` are the window's own, shared with its other pieces.
    AppModelWatcher(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window);
    ~AppModelWatcher();
    AppModelWatcher(const AppModelWatcher &) = delete;
    AppModelWatcher &operator=(const AppModelWatcher &) = delete;

    // Watches the open folder; its batches refresh the loaded folders of the
    // file tree, the open documents, the git status and stale search
    // results, at most once a second.
    void startWatchingWorkspace(const std::string &root);
    void stopWatchingWorkspace();
    const FileSystemWatcher *fileWatcher() const { return m_fileWatcher.get(); }
    void receiveWatcherBatch(const std::set<std::string> &directories, bool needsFullRescan, const std::string &root);
    // Open documents follow their files renamed by another program (both
    // ends of the rename seen by the watcher).
    void followRenamesOnDisk(const std::vector<std::pair<std::string, std::string>> &renames);
    void flushWatcherBatch(const std::string &root);
    void checkOpenDocumentsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan);
    bool isWatcherWorkVisible() const;
    // Runs the tree and status work a hidden sidebar or window put off.
    void flushDeferredWatcherWork();
    int deferredWatcherFlushes() const { return m_deferredWatcherFlushes; }
    bool watcherWorkDeferred() const { return m_watcherWorkDeferred; }
    bool watcherFlushPending() const { return m_watcherFlushTimer != nullptr; }
    // Changes on disk received and not applied yet (a flush waiting out its
    // second, a branch switch under way).
    bool watcherChangesPending() const
    {
        return m_watcherFlushTimer != nullptr || !m_pendingWatcherDirectories.empty() || m_pendingWatcherFullRescan;
    }
    bool baselineRefreshDeferred() const { return m_baselineRefreshDeferred; }
    // The watcher ran out of watches: the window says so once, and from
    // then on reads the expanded folders and checks the open files itself
    // every kUnwatchedCheckInterval.
    static constexpr std::chrono::seconds kUnwatchedCheckInterval{3};
    void watchesRanOut(const std::string &root);
    bool checksUnwatchedFolders() const { return m_unwatchedCheck != nullptr; }
    // Asks, off the main thread, whether the root is the top of its git
    // repository (or in none); the answer lands in watchedRootOwnsItsGitDir
    // while the same root is open.
    void checkWorkspaceOwnsGitDir(const std::string &root);
    // The open files outside the watched folder (every pane's active
    // document when there is no folder watcher) get a watch of their own.
    void syncOpenFileWatches();
    const std::set<std::string> &watchedOpenFiles() const { return m_watchedOpenFiles; }
    const OpenFileWatcher *openFileWatcher() const { return m_openFileWatcher.get(); }
    bool isInsideWatchedRoot(const std::string &url) const;
    void openFilesChanged(const std::set<std::string> &urls);
    // After a git state change: diff tabs under the root reload, and the
    // front tabs' baselines and (0.7 s later) inline blame; put off while
    // the window is hidden.
    void refreshGitBaselines();
    void reloadDiffTabsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan);
    void reloadWebPreviewsAfterBatch(const std::set<std::string> &directories, bool needsFullRescan);
    // After a save of `url` (or a Save with nothing to write): every live
    // web page that uses the file is restamped and reloaded softly.
    void reloadWebPreviewsOfSavedFile(const std::string &url);
    // Reload Preview: the tab's own page restamped and reloaded with the
    // caches cleared.
    void reloadWebPreviewHard(const std::shared_ptr<EditorTab> &tab);
    // A change below ".git" that moves what git shows (not objects, logs
    // or large files alone).
    static bool isGitStateChange(const std::string &path);
    // The file tree's reload request to its outline: the folders whose
    // listing changed, or none for everything.
    Signal<std::optional<std::vector<std::string>>> outlineReload;

    // A file the tree's operations created, moved or removed: the watcher,
    // which runs on the model's clock, knows the change for the window's own.
    void noteOwnFileChange(const std::string &path);

private:
    void scheduleUnwatchedCheck(const std::string &root);
    void resetWatcherFlush();
    void reloadWholeTree();
    void reloadFoldersInSlices(std::vector<std::weak_ptr<FileNode>> folders, bool wholeTree);

    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<FileSystemWatcher> m_fileWatcher;
    std::optional<std::chrono::steady_clock::time_point> m_lastWatcherFlush;
    std::shared_ptr<WorkItem> m_watcherFlushTimer;
    std::set<std::string> m_pendingWatcherDirectories;
    bool m_pendingWatcherFullRescan = false;
    bool m_watcherWorkDeferred = false;
    bool m_baselineRefreshDeferred = false;
    std::shared_ptr<OpenFileWatcher> m_openFileWatcher;
    std::set<std::string> m_watchedOpenFiles;
    std::shared_ptr<WorkItem> m_unwatchedCheck;
    int m_deferredWatcherFlushes = 0;
};

} // namespace tamb
