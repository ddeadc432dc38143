#pragma once

// The window model's documents: their saves, reloads and closing, the
// closed-tab stack, and the other pane a link clicked in a text opens in
// (opening files into tabs is AppModelFileOpens.h's, what a diff tab shows
// AppModelDiffFiles.h's, back and forward AppModelNavigation.h's, where a
// link leads AppModelLinks.h's). It sees the window through its own face.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorWarning.h"
#include "editor/model/NavigationHistory.h"
#include "editor/model/OpenLanding.h"
#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"
#include "git/GitStatusKind.h"
#include "language/formatting/FormatCaretMap.h"
#include "workspace/DocumentFiles.h"
#include "workspace/PaneDrop.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AssistantTabChat;
class Clock;
class FileNode;
class WorkItem;
class WorkspaceChats;

class AppModelDocuments {
public:
    // The questions a close may ask first, on the next turn, about the tab
    // being closed: its unsaved edits, a chat's work in hand, a program
    // running in a terminal.
    enum class ClosePrompt { UnsavedEdits, ChatAtWork, RunningProgram };

    // What the documents ask of their window: the panes and tabs they
    // reopen into and close, the selection and the warning, the prompts, what
    // follows a document's opening, saving and closing (git, the language
    // services, mirrors, previews), the tree and the store. The model
    // answers.
    class Window {
    public:
        virtual ~Window() = default;
        // Held weakly by the reads, writes and questions on their way: none
        // of them lands once the window is gone.
        virtual std::weak_ptr<void> lifetime() = 0;
        virtual void setWarning(std::optional<EditorWarning> warning) = 0;
        virtual std::string fileDisplayName(const std::string &url) const = 0;
        virtual void setSelectedURL(std::optional<std::string> url) = 0;
        virtual void setSaveConflictPrompt(bool shown) = 0;
        virtual const std::shared_ptr<EditorTab> &closePrompt() const = 0;
        virtual void clearClosePrompt() = 0;
        virtual void askBeforeClosing(ClosePrompt prompt, std::shared_ptr<EditorTab> tab) = 0;
        // Panes and tabs.
        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> activeDocumentTab() const = 0;
        virtual std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const = 0;
        virtual bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const = 0;
        virtual std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) = 0;
        virtual std::shared_ptr<EditorPane> makePane() = 0;
        virtual void setLayout(PaneLayout layout) = 0;
        virtual void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) = 0;
        virtual std::vector<std::shared_ptr<EditorPane>>
        panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const = 0;
        virtual void pruneEmptyPanes() = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const = 0;
        virtual std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        tabsShowing(const std::string &url) const = 0;
        virtual std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const = 0;
        virtual bool tabIsDirty(const EditorTab &tab) const = 0;
        virtual void loadTabContent(EditorTab &tab, EditorPane &pane) = 0;
        virtual void saveFileViewState(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual bool sidebarHasFocus() const = 0;
        virtual void focusActiveTabSoon() = 0;
        virtual std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                                         std::shared_ptr<EditorPane> target) = 0;
        virtual void syncMirrorsAfterSave(const std::shared_ptr<EditorPane> &source) = 0;
        virtual void syncMirrorsFromTab(const std::shared_ptr<EditorTab> &source, const std::string &url) = 0;
        virtual void reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target) = 0;
        virtual bool canMakeTerminalSession() const = 0;
        virtual std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane,
                                                          const std::optional<std::string> &directory) = 0;
        virtual std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) = 0;
        virtual void forgetMCPSessionFiles(const Uuid &sessionID) = 0;
        virtual void saveActiveDocument() = 0;
        // A closed document read again from its file into a new tab of
        // `pane`, its editor taking the keyboard once it has loaded; then
        // `then`.
        virtual void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane,
                                       std::function<void()> then) = 0;
        virtual void documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url) = 0;
        virtual void documentClosed(const EditorTab &tab, const std::optional<std::string> &url) = 0;
        virtual void noteTextEdited() = 0;
        // A tab's text became its file's only copy: stored at once.
        virtual void noteOnlyCopyMade() = 0;
        virtual void reloadWebPreviewsOfSavedFile(const std::string &url) = 0;
        // Git and the tree.
        virtual std::optional<GitStatusKind> gitStatus(const std::string &url) const = 0;
        virtual void refreshGitFileStatus() = 0;
        virtual void reloadGitBaseline(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void recomputeGitDiffForFile(const std::string &url) = 0;
        virtual void refreshInlineBlame(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void refreshInlineBlameOfFile(const std::string &url) = 0;
        virtual void refreshFileTree() = 0;
        virtual std::shared_ptr<FileNode> expandTreeTo(const std::string &url) = 0;
        // The store.
        virtual void persistTabs() = 0;
        virtual void persistAssistantSessions() = 0;
    };

    // `chats` and `hooks` are the window's own, shared with its other
    // pieces.
    AppModelDocuments(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                      std::unique_ptr<Window> window);
    ~AppModelDocuments();
    AppModelDocuments(const AppModelDocuments &) = delete;
    AppModelDocuments &operator=(const AppModelDocuments &) = delete;

    // A folder opens: the tabs closed in the last one cannot come back.
    void forgetClosedTabs() { m_closedTabs.clear(); }
    // Waits for the writes of saves in flight, without their completions.
    void waitForWrites();

    // ---- Documents ----
    // Reads a file for the editor with this window's queues and clock.
    void loadFileText(const std::string &path, std::function<void(FileLoadResult)> completion);
    // Hands every pane's pending editor edits over to its document. The
    // editor passes a turn's keys on at the end of the turn, and a shortcut
    // can come in the same turn: saving, closing, formatting and the
    // unsaved-edit checks take them first.
    void takeEditorEdits();
    void saveWithoutFormatting();
    void saveDocumentAs();
    void saveDocumentTo(const std::optional<std::string> &path);
    // Writes every document tab with edits (never transient or binary tabs);
    // a tab whose file changed on disk is marked in conflict instead.
    void saveAll();
    // The active pane's active tab when it is a diff tab whose own file
    // buffer has unsaved edits, or is the only copy of a file now gone.
    std::shared_ptr<EditorTab> activeDirtyTabBuffer() const;
    // Saves that buffer; true when one took the command (written or not).
    bool saveTabBuffer(bool force);
    // Re-reads the file buffers of diff tabs whose files changed on disk,
    // and marks those whose files are gone.
    void refreshTabsFromDisk(const std::function<bool(const std::string &url)> &filter = {});
    // Marks a tab not shown in a pane whose file is gone (or back) as
    // holding the file's only copy (or not); true when the file came back,
    // which marks the tab as changed on disk until a read compares them.
    bool followFileGone(EditorTab &tab, const std::string &url);
    // `readDate` is the file's date taken before the read began.
    void finishTabBufferReload(FileLoadResult result, const std::shared_ptr<EditorTab> &tab,
                               const std::string &url, bool force, std::optional<double> readDate);
    // An edited document tab not shown whose file changed on disk: read
    // again and compared with its text off the main thread, and clean from
    // then on when the file now holds exactly that text.
    void refreshBackgroundTabsFromDisk(const std::function<bool(const std::string &url)> &filter = {});
    void formatThenSave(const std::string &url);
    // The active document's pane when its document saves to its own file:
    // none for no document, a binary or a transient one, and none once an
    // untitled one asks for its name.
    std::shared_ptr<EditorPane> paneSavedInPlace();
    // Whether the active document's file changed on disk under its edits:
    // the save asks first, and writes nothing.
    bool saveMeetsConflict(const EditorPane &documentPane);
    // Formats the active document without saving it.
    void formatDocument();
    // Puts a rewritten text into the active document, carrying the carets
    // and selections along by `map` (made from the text the document holds;
    // made here when none is given).
    void applyFormattedText(const std::string &text, std::shared_ptr<const FormatCaretMap::Mapping> map = nullptr);
    // The same for the save rules' rewrite of the text the pane holds, with
    // the map the save queue made of it.
    void applySavedRewrite(EditorPane &documentPane, const std::shared_ptr<const std::string> &content,
                           const FormatCaretMap::Mapping &map);
    void writeActiveDocument(bool skipDiskCheck);
    // What a write came to: the text it was given, the bytes written (the
    // same bytes unless the editorconfig rules changed the text), the
    // file's modification date right after it, or the reason it failed.
    struct WriteOutcome {
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const std::string> content;
        // How the rules moved the text, when asked for and they changed it.
        std::shared_ptr<const FormatCaretMap::Mapping> rewrite;
        std::optional<double> date;
        std::optional<std::string> error;
        bool succeeded() const { return !error; }
    };
    // Atomic write of the text (editorconfig save rules applied) through a
    // symbolic link to its target, on the save queue: `text` gives the
    // bytes there (a snapshot taken now, written out off the main thread),
    // and `done` runs on the main thread once the write is over. A failure
    // shows in the warning pill first.
    // With `mapsRewrite`, a text the rules change also gets the map of how
    // they moved it, made there too.
    void writeText(std::function<std::shared_ptr<const std::string>()> text, const std::string &url,
                   std::function<void(const WriteOutcome &)> done, bool mapsRewrite = false);
    // Saves whose write has not come back to the main thread yet.
    bool hasSavesInFlight() const { return !m_saves.empty(); }
    // Whether a save of the file is on its way to the disk: the checks for
    // changes made by others leave the file alone meanwhile.
    bool isSavingFile(const std::string &url) const;
    // Brings every save in flight to its end: waits for the writes (one
    // already running is never abandoned; one not started yet runs here),
    // then runs their completions. Quitting calls it before anything else.
    void finishSavesInFlight();
    // Every buffer looks at its file now, and one whose file is missing
    // holds the file's only copy at once: quitting calls it before the
    // session is stored, so that a tab whose file went a moment ago (not yet
    // heard of, or not yet taken as gone) keeps its text.
    void confirmFilesGoneNow();
    void reloadEditorConfig();
    void continuePendingClose();
    // External changes.
    void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane);
    void checkDocumentsOnDisk();
    void reloadFromDisk(std::shared_ptr<EditorPane> pane, bool force, std::function<void(bool failed)> completion = {});
    // What a reload found on a worker, for the text of stamp `version`:
    // whether the file's bytes are the live text, and the saved one.
    struct ReloadComparison {
        uint64_t version = 0;
        bool equalsText = false;
        bool equalsSaved = false;
        bool conflictMarkers = false; // the text read holds a merge's conflict markers
    };
    // `disk` holds the file's text when it was read as text; `result` says
    // what else came of the read. `readDate` is the file's date taken before
    // the read began: what was read is at least that new.
    void finishReload(const FileLoadResult &result, const std::shared_ptr<const std::string> &disk,
                      std::optional<ReloadComparison> compared, const std::shared_ptr<EditorPane> &pane,
                      const std::string &url, bool force, std::optional<double> readDate);
    void saveAnyway();
    void discardMyChanges();
    // The name of the file the save-conflict question is about when it is
    // in a merge conflict: git reports it unmerged, or its text on disk, as
    // last read, holds conflict markers. None otherwise.
    std::optional<std::string> saveConflictMergeFile() const;
    // Closing.
    void closeTab(const std::shared_ptr<EditorTab> &tab);
    // Asks to close these tabs in order, stopping at unsaved edits.
    void requestCloseTabs(std::vector<std::shared_ptr<EditorTab>> tabs);
    void drainCloseQueue();
    void saveFromClosePrompt();
    void savePendingClose();
    void discardFromClosePrompt();
    void cancelClosePrompt();
    // The close waiting for a save ends without closing anything, the rest
    // of its queue with it.
    void givePendingCloseUp();
    std::string closePromptTitle() const;
    const std::shared_ptr<EditorTab> &pendingCloseTab() const { return m_pendingCloseTab; }
    const std::vector<std::shared_ptr<EditorTab>> &closeQueue() const { return m_closeQueue; }
    void closeOtherTabs(const std::shared_ptr<EditorTab> &tab);
    void closeSavedTabs(const std::shared_ptr<EditorTab> &tab);
    std::vector<std::shared_ptr<EditorTab>> savedTabs(const std::shared_ptr<EditorTab> &tab) const;
    bool canCloseTabsToTheRight(const std::shared_ptr<EditorTab> &tab) const;
    bool canCloseTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) const;
    void closeTabsToTheRight(const std::shared_ptr<EditorTab> &tab);
    void closeTabsToTheLeft(const std::shared_ptr<EditorTab> &tab);
    void closeWindowIfEmpty();
    // The closed-tab stack (newest last, at most 20; edited tabs held 60 s).
    struct ClosedTab {
        std::shared_ptr<EditorTab> heldTab; // a document with unsaved edits, while held
        std::optional<std::string> url;     // a document's or a diff's file
        TabKind kind = TabKind::Document;
        std::optional<std::string> terminalDirectory;
        std::optional<std::string> conversationID; // a chat's stored conversation
        std::optional<DiffSpec> diffSpec;
        Uuid paneID;
        // Enough to build the pane again beside a neighbour when it is gone.
        struct SplitHint {
            Uuid sibling;
            SplitOrientation axis = SplitOrientation::Horizontal;
            bool before = false; // the pane stood before (left of, above) the sibling
        };
        std::optional<SplitHint> split;
        double closedAt = 0;
    };
    // The pane a closed tab goes back to: its own, else one split off its
    // old neighbour, else the active document pane, else the active pane.
    std::shared_ptr<EditorPane> paneForOrigin(const ClosedTab &entry);
    const std::vector<ClosedTab> &closedTabs() const;
    void recordClosedTab(const std::shared_ptr<EditorTab> &tab, const EditorPane &pane);
    // Whether a tab other than `tab` holds the text of `url`: a document
    // (the copies of a file are kept in step) or a diff whose buffer has
    // loaded. A diff only browsing the file holds none of it.
    bool textHeldElsewhere(const std::string &url, const EditorTab &tab) const;
    void takeKeyboardForReopened(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab);
    bool canReopenClosedTab() const;
    void reopenClosedTab();
    void purgeClosedTabs();
    // Adds `tab` right after the pane's active tab and selects it.
    void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab);

    // ---- Links clicked in a text (where they lead is AppModelLinks.h's) ----
    // The pane for an otherPane landing: the next pane after the active
    // document pane (else the active pane), wrapping round and skipping
    // collapsed panes, unless that is `avoid`; else a new pane split off
    // to its right when the split limits allow; else none.
    std::shared_ptr<EditorPane> otherPane(const std::shared_ptr<EditorPane> &avoid = nullptr);
    // Whether the active document can be shown in another pane: a saved
    // document, and a second pane or room to split one off.
    bool canMirrorActiveDocument() const;
    // The document tab (the active document tab without one) copied into
    // `target`, else the next pane, else a new split, never its own pane;
    // none for an untitled document or when no other pane can be had.
    std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab = nullptr,
                                              std::shared_ptr<EditorPane> target = nullptr);

private:
    // The window's shared state, chats and hooks, owned by the model.
    AppModelCore &m_core;
    const std::shared_ptr<WorkspaceChats> &m_chats;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::vector<ClosedTab> m_closedTabs;

    std::shared_ptr<EditorTab> m_pendingCloseTab;
    // The pending close came from Ctrl+W while the tab's own save was on its
    // way (not from the close prompt's Save): once the save lands, keys
    // typed since still get the question.
    bool m_pendingCloseAsksIfDirty = false;
    std::vector<std::shared_ptr<EditorTab>> m_closeQueue;
    // Saves in flight, in the order they started.
    struct FileSave;
    std::vector<std::shared_ptr<FileSave>> m_saves;
    // Per file, the count of saves started when one last started or ended:
    // a read of the file begun before that may have seen our own write.
    std::map<std::string, uint64_t> m_saveMarks;
    uint64_t m_savesStarted = 0;
    uint64_t saveMark(const std::string &url) const;
    // The live text a save wrote: its stamp, and the pane's count of
    // changes then (a new stamp alone changes no character).
    struct TextMark {
        uint64_t version = 0;
        uint64_t edits = 0;
    };
    // What a save of the active document does once its write succeeded.
    void finishDocumentWrite(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab,
                             const std::string &url, TextMark mark, const WriteOutcome &outcome);
    void finishSaveAs(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab,
                      const std::string &path, TextMark mark, const WriteOutcome &outcome);
    // The same for a tab that holds its own text (Save All's background
    // tabs, a diff tab's file buffer).
    void finishTabWrite(const std::shared_ptr<EditorTab> &tab, bool document, bool buffer, uint64_t version,
                        const TabText &sent, const std::string &url, const WriteOutcome &outcome);
    void completeSave(const std::shared_ptr<FileSave> &save);

    std::shared_ptr<WorkItem> m_closedTabPurgeWork;
    // A file found missing is taken as gone only if it still is a moment
    // later: a program that replaces a file by deleting it and making it
    // anew (git checking out another version) leaves no file for as long as
    // it takes to read the new bytes, and a tab that took that for a
    // deletion would keep its text over the new one, marked changed on
    // disk, where a clean tab takes the new text.
    void confirmFilesGoneSoon();
    std::shared_ptr<WorkItem> m_goneConfirmWork;
    bool m_confirmingGone = false;
    // Reads of a pane's file again, numbered as they begin; per pane, the
    // number of the last that landed. Each read runs on a thread of its
    // own, so one begun earlier can land after one begun later: it holds
    // what the file held before, and lands no more.
    uint64_t m_panesReadsBegun = 0;
    std::map<Uuid, uint64_t> m_panesReadsLanded;
    bool paneReadLands(const EditorPane &pane, uint64_t read);
    // Open files whose text on disk, as last read again, holds a merge's
    // conflict markers.
    std::set<std::string> m_conflictMarkedFiles;
    void scheduleClosedTabPurge();
    bool reopenClosedEntry(const ClosedTab &entry);
};

} // namespace tamb
