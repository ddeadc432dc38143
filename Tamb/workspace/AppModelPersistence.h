#pragma once

// The window model's persistence: what the window keeps in the workspace
// store and brings back from it (its tabs, the unsaved edits' backups, the
// view states, the expanded folders and the window frame), closing the
// window, and the restore at launch. Its bodies are in AppModelPersistence.cpp
// and AppModelRestore.cpp.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/model/EditorPane.h"
#include "workspace/AppModelPart.h"
#include "workspace/PersistedLayout.h"
#include "workspace/WindowFrame.h"

namespace tamb {

struct AppModelCore;
class AppModel;
class EditorTab;
class FileNode;
class WorkItem;

class AppModelPersistence : public AppModelPart<AppModelPersistence> {
public:
    explicit AppModelPersistence(AppModelCore &core) : m_core(core) {}

    // A text edit: the unsaved edits saved once typing pauses for
    // unsavedTextQuiet, and never later than unsavedTextLongestWait after
    // the first edit not yet saved.
    void noteUnsavedTextEdited();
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
        std::map<std::string, std::string> disk;
        std::set<std::string> binaryPaths;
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
