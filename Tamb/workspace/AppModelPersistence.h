#pragma once

// The window model's persistence: what the window keeps in the workspace
// store and brings back from it (its tabs, the unsaved edits' backups, the
// view states, the expanded folders and the window frame), closing the
// window, and the restore at launch. Its bodies are in AppModelPersistence.cpp
// and AppModelRestore.cpp; the members that answer a face's virtuals stay in
// the model. It sees the window through its own face.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/model/EditorPane.h"
#include "foundation/panes/PaneLayout.h"
#include "workspace/PersistedLayout.h"
#include "workspace/WindowFrame.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AssistantTabChat;
class EditorTab;
struct EditorWarning;
class FileNode;
struct TerminalSessionRequest;
class WorkItem;
class WorkspaceChats;

class AppModelPersistence {
public:
    // What the persistence asks of its window: the panes and tabs it
    // rebuilds and loads, the tabs it makes, the opens and the chats that
    // wait for the restore, the window's store and its warning. The model
    // answers.
    class Window {
    public:
        virtual ~Window() = default;
        // Held weakly by the restore's deferred work: none of it runs once
        // the window is gone.
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void setWarning(EditorWarning warning) = 0;
        virtual void saveState() = 0;
        // `action` runs `delay` from now, unless a later call for the same
        // slot puts it off, and never once the window is gone.
        virtual void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                              std::function<void()> action) = 0;
        // `action` runs after the work of this turn, unless the window went.
        virtual void afterCurrentWork(std::function<void()> action) = 0;
        virtual void perfLine(const std::string &line) = 0;
        virtual void refreshMirroredPaths() = 0;
        virtual std::set<std::string> openFilePaths() const = 0;
        virtual void syncOpenFileWatches() = 0;
        virtual std::string fileDisplayName(const std::string &url) const = 0;
        virtual void saveFileViewState(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void takeEditorEdits() = 0;
        virtual bool anyUnsavedText() const = 0;
        virtual bool tabIsDirty(const EditorTab &tab) const = 0;
        // The question before closing a window without a folder whose tabs
        // hold unsaved text, shown or put away.
        virtual void setUntitledClosePrompt(bool shown) = 0;
        virtual void collapseSidebar() = 0;
        virtual void newUntitledTab() = 0;
        virtual void focusEditor(int retries) = 0;
        virtual bool openFolder(const std::string &path) = 0;
        virtual void restoreChatHistory() = 0;
        virtual std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request) = 0;
        virtual std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) = 0;
        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> makePane() = 0;
        virtual bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const = 0;
        virtual void setLayout(PaneLayout layout) = 0;
        virtual void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) = 0;
        virtual std::vector<std::shared_ptr<EditorPane>>
        panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const = 0;
        virtual void setActivePaneID(const Uuid &id) = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> activeDocumentTab() const = 0;
        virtual void loadTabContent(EditorTab &tab, EditorPane &pane) = 0;
        virtual void setLaunchOpenSettled() = 0;
        // The files asked to open while the restore ran, opened now.
        virtual void openFilesAskedDuringRestore() = 0;
    };

    // `chats` and `hooks` are the window's own, shared with its other
    // pieces.
    AppModelPersistence(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                        std::unique_ptr<Window> window);
    ~AppModelPersistence();
    AppModelPersistence(const AppModelPersistence &) = delete;
    AppModelPersistence &operator=(const AppModelPersistence &) = delete;

    // A text edit: the unsaved edits saved once typing pauses for
    // unsavedTextQuiet, and never later than unsavedTextLongestWait after
    // the first edit not yet saved.
    void noteUnsavedTextEdited();
    // A tab that became its file's only copy (the file deleted or moved
    // away by another program): stored on the next turn rather than after
    // the wait typing gets, since finding the file gone took its own time
    // (the watcher's batch and its confirmation) and a crash meanwhile
    // would lose the only copy there is.
    void noteOnlyCopyMade();
    void setKeepUntitledRecord(bool keep) { m_keepUntitledRecord = keep; }
    void setCollapseSidebarOnLoad() { m_collapseSidebarOnLoad = true; }

    // Whether the window collapses its sidebar as it loads (decided while
    // a folder opens or the stored state comes back).
    bool collapseSidebarOnLoad() const { return m_collapseSidebarOnLoad; }

    // ---- Persistence ----
    void persistTabs();
    void persistAssistantSessions();
    // Makes the reveal the pane's staged one, dropping one for the same
    // file staged on any other pane; opens nothing.
    void placeStagedReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal);
    void flushSession();
    void saveWorkspaceState();
    // saveWorkspaceState a second after the last of a run of sidebar
    // changes (its width dragged, its mode switched).
    void saveWorkspaceStateSoon();
    void forgetUntitledState();
    // Tells the user once, in the window's warning, that the stored state
    // of `key` (or every stored state) could not be read whole: what was
    // left out, and the file that keeps the record as it was.
    void reportUnreadableState(const std::string &key);
    PersistedPane persistedPane(const EditorPane &pane);
    PersistedTab persistedTab(EditorTab &tab, const EditorPane &pane);
    // Inline text, a backup reference, or neither (see the inline limit).
    std::pair<std::optional<std::string>, std::optional<std::string>> persistUnsavedBuffer(EditorTab &tab);
    std::optional<std::string> restoredUnsavedText(const PersistedTab &stored, EditorTab &tab);
    static std::string unsavedSignature(const EditorTab &tab);
    void noteUnsavedWriteFailures();
    // Debounced triggers of the events that save. Text edits save once typing
    // has paused for unsavedTextQuiet, and never later than
    // unsavedTextLongestWait after the first edit not yet saved: a typist who
    // never pauses loses no more than that to a crash.
    static constexpr std::chrono::milliseconds unsavedTextQuiet{5000};
    static constexpr std::chrono::milliseconds unsavedTextLongestWait{600};
    void noteSplitWeightsChanged();
    void noteWindowFrameChanged(const WindowRect &frame);
    void noteFolderExpansionChanged();
    // The folders expanded below the root, folders before their contents.
    static std::vector<std::string> expandedFolderPaths(const FileNode &node, int depth = 0);
    void restoreExpandedFolders();
    void expandStoredFolder(const std::string &path, FileNode &root);
    void applyStoredWindowFrame();
    bool suppressWindowFrameSave() const { return m_suppressWindowFrameSave; }

    // ---- Unsaved edits ----
    bool hasUnsavedChanges() const;
    bool unsavedTabsUnder(const std::string &url) const;

    // ---- Closing ----
    // What closing the window needs: true when it may close now. A window
    // without a folder whose tabs hold unsaved text shows the untitled-close
    // prompt instead and keeps everything.
    bool requestClose();
    // The user's answer to that prompt: discarding forgets the untitled
    // record and its backups; keeping closes nothing.
    bool answerUntitledClose(bool discard);

    // ---- Restore ----
    void restoreLastWorkspace(const std::string &key);
    void restoreUntitledWorkspace(const std::string &key);
    void beginRestore();
    struct RestoredFiles {
        // The bytes of each file read, as the tabs will share them.
        std::map<std::string, std::shared_ptr<const std::string>> disk;
        std::set<std::string> binaryPaths;
        // The date each of them had as its read began: a write landing
        // before its tab is made is a change the next check reads.
        std::map<std::string, std::optional<double>> dates;
        std::optional<double> readDate(const std::string &path) const
        {
            const auto found = dates.find(path);
            return found == dates.end() ? std::nullopt : found->second;
        }
    };
    // Reads the files off the main thread (blocking; the background part).
    static RestoredFiles readRestoredFiles(const std::vector<std::string> &paths, uint64_t sizeLimit);
    void finishRestore(const std::vector<PersistedPane> &storedPanes, int64_t activePaneIndex, const RestoredFiles &files);
    std::shared_ptr<EditorTab> makeRestoredTab(const PersistedTab &stored, const RestoredFiles &files,
                                               const std::vector<std::shared_ptr<EditorTab>> &existing);
    std::shared_ptr<EditorPane> migrateLegacyBottomPane(const RestoredFiles &files,
                                                        std::vector<std::shared_ptr<EditorTab>> &built);
    void sizeMigratedBottomPane(const EditorPane &pane);
    void loadActiveTabs();
    int nextUntitledNumber(const std::vector<std::shared_ptr<EditorTab>> &further = {}) const;
    // Document tabs that may go to the language servers after a restore.
    std::vector<std::string> languageServerDocumentURLs() const;
    // Hands every restored background document tab with text to the syntax
    // layer's warm-up; returns how many.
    int prewarmBackgroundTabs();
    void prewarmLanguageServers();
    // The language override of the active document tab; persisted when it
    // changes.
    void setActiveLanguageOverride(std::optional<std::string> language);

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    const std::shared_ptr<WorkspaceChats> &m_chats;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<WorkItem> m_saveSidebarWork;
    // An untitled window opening a folder snapshotted its unsaved text:
    // the next forgetUntitledState keeps its record.
    bool m_keepUntitledRecord = false;
    bool m_collapseSidebarOnLoad = false;

    void showEmptyWindow();

    std::shared_ptr<WorkItem> m_saveFrameWork, m_saveSplitWork, m_persistUnsavedWork;
    // When the first text edit not yet in the store was noted.
    std::optional<std::chrono::steady_clock::time_point> m_unsavedEditsSince;
    bool m_suppressWindowFrameSave = false;
};

} // namespace tamb
