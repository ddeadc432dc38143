#pragma once

// The window model's panes of tabs: which pane and tab have the focus, the
// panes' splits and closes, tabs moved between panes, windows and new
// splits, the drop highlight, new tabs and the tab commands, the panes'
// titles and the tabs' context menus. The panes themselves, their layout
// and the active pane are the window's shared state, which every concern
// reads; the members that answer a face's virtuals stay in the model. It
// sees the window through its own face.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/model/DocMenuEntry.h"
#include "editor/model/EditorTab.h"
#include "editor/model/OpenLanding.h"
#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"
#include "foundation/panes/TabTransfer.h"
#include "git/GitStatusKind.h"
#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"
#include "workspace/PaneDrop.h"
#include "workspace/WindowFrame.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AppModel;
class AssistantTabChat;
struct DiffSpec;
class EditorPane;
class TerminalTabSession;
struct TerminalSessionRequest;
class WorkItem;
class WorkspaceChats;

class AppModelPanes {
public:
    // What the panes ask of their window: the active pane and the shared
    // state's setters, the tabs it makes, loads, mirrors and closes, the
    // documents' previews and diffs, the links and paths the menus act on,
    // the chats it resumes and the store. The model answers.
    class Window : public AppModelManagerWindow {
    public:
        // Its lifetime is held weakly by the panes' deferred work and menu
        // entries: none of it runs once the window is gone.

        // `action` runs `delay` from now, unless a later call for the same
        // slot puts it off, and never once the window is gone.
        virtual void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                              std::function<void()> action) = 0;
        // `action` runs after the work of this turn, unless the window went.
        virtual void afterCurrentWork(std::function<void()> action) = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void setActivePaneID(const Uuid &id) = 0;
        virtual void setActiveDocumentPaneID(std::optional<Uuid> id) = 0;
        virtual void setLayout(PaneLayout layout) = 0;
        virtual void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) = 0;
        virtual void setSelectedURL(std::optional<std::string> url) = 0;
        virtual void focusEditor(int retries) = 0;
        virtual bool sidebarHasFocus() const = 0;
        virtual void revealInSidebar(const std::string &path) = 0;
        virtual std::shared_ptr<EditorPane> makePane() = 0;
        virtual std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request) = 0;
        virtual std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void loadTabContent(EditorTab &tab, EditorPane &pane) = 0;
        virtual void closeTab(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void requestCloseTabs(std::vector<std::shared_ptr<EditorTab>> tabs) = 0;
        virtual bool canCloseTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) const = 0;
        virtual bool canCloseTabsToTheRight(const std::shared_ptr<EditorTab> &tab) const = 0;
        virtual std::vector<std::shared_ptr<EditorTab>> savedTabs(const std::shared_ptr<EditorTab> &tab) const = 0;
        virtual void closeOtherTabs(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void closeSavedTabs(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void closeTabsToTheRight(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void closeTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void morphTabToDiff(std::shared_ptr<EditorTab> tab) = 0;
        virtual void saveActiveDocument() = 0;
        virtual void uncollapseSidebar() = 0;
        virtual void beginRename(const std::optional<std::string> &item) = 0;
        virtual void beginMove(const std::optional<std::string> &item) = 0;
        virtual void requestTrash(const std::optional<std::string> &item) = 0;
        virtual bool tabIsDirty(const EditorTab &tab) const = 0;
        virtual bool canShowDiff(const EditorTab &tab) const = 0;
        virtual bool isInWorkspace(const std::string &url) const = 0;
        virtual std::string workspaceRelativePath(const std::string &url) const = 0;
        virtual const std::map<std::string, GitStatusKind> &gitFileStatus() const = 0;
        virtual std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                                         std::shared_ptr<EditorPane> target) = 0;
        virtual std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target) = 0;
        virtual void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                                         std::function<void(const std::shared_ptr<EditorTab> &shown)> done) = 0;
        virtual void showPreview(std::shared_ptr<EditorTab> tab) = 0;
        virtual void showSource(std::shared_ptr<EditorTab> tab, bool remember) = 0;
        virtual std::shared_ptr<EditorTab> openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) = 0;
        virtual void flipDiffIgnoresWhitespace() = 0;
        virtual void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) = 0;
        // The file a link in the pane's text names, when it names one.
        virtual std::optional<std::string> fileLinkPath(const std::string &link, const EditorPane &pane) const = 0;
        virtual void copyPath(const std::string &item) = 0;
        virtual void copyRelativePath(const std::string &item) = 0;
        virtual bool copyModifierHeld() const = 0;
        virtual std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target,
                                                        const std::optional<SplitEdge> &edge,
                                                        const std::optional<Uuid> &outerNode) = 0;
        virtual std::shared_ptr<EditorTab> resumeAssistantSession(const std::string &conversationID,
                                                                  std::shared_ptr<EditorPane> pane, bool focus) = 0;
        virtual void saveFileViewState(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void refreshMirroredPaths() = 0;
        virtual void setLaunchOpenSettled() = 0;
        virtual void persistTabs() = 0;
        virtual void persistAssistantSessions() = 0;
        virtual bool hasUnsavedChanges() const = 0;
        virtual bool unsavedTabsUnder(const std::string &url) const = 0;
    };

    // `chats` and `hooks` are the window's own, shared with its other
    // pieces.
    AppModelPanes(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                  std::unique_ptr<Window> window);
    ~AppModelPanes();
    AppModelPanes(const AppModelPanes &) = delete;
    AppModelPanes &operator=(const AppModelPanes &) = delete;

    // ---- Panes and focus ----
    std::shared_ptr<EditorPane> pane(const Uuid &id) const;
    std::shared_ptr<EditorTab> activeTab() const;
    std::shared_ptr<EditorTab> activeDocumentTab() const;
    std::optional<std::string> activeDocumentURL() const;
    std::optional<std::string> currentFileURL() const;
    std::shared_ptr<EditorTab> tab(const Uuid &id) const;
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const;
    bool activeTabIsNonDocument() const;
    std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const;
    std::vector<std::shared_ptr<EditorPane>> topEdgePanes() const;
    std::vector<std::shared_ptr<EditorPane>> panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra = {}) const;

    // ---- Pane operations ----
    // A window holds at most this many panes, in at most this many split
    // levels; every path that adds a pane checks both.
    static constexpr size_t kMaxPanes = 16;
    static constexpr int kMaxSplitDepth = 3;
    // The title band over the top-edge panes.
    static constexpr double kTitleBandHeight = 40;

    // The file the file tree should select for the pane's active tab.
    std::optional<std::string> activeTabURL(const EditorPane &pane) const;
    // Selects the pane's file and focuses its active tab, one main-queue
    // turn later.
    void focusPaneContent(std::shared_ptr<EditorPane> pane);
    // A new empty pane beside `pane` (before it, or after), the holding
    // split's weights made equal. With a dragged tab the gate is
    // canSplitForTab, so a drag that empties its own pane may split at the
    // limits. Neither activates the new pane nor moves a tab into it; none
    // when refused.
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before,
                                          const std::optional<TabTransfer> &transfer = std::nullopt);
    bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const;
    // Whether each half would keep the pane's minimum size, judged on its
    // last reported frame (always true without one).
    bool paneHasRoomToSplit(const EditorPane &pane, SplitOrientation axis) const;
    // The split-editor commands: the active pane split after itself, the new
    // pane given a new chat, a new terminal or the same document.
    void splitEditor(SplitOrientation axis);
    bool canAddPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) const;
    // A new empty pane taking half of the layout node at that edge.
    std::shared_ptr<EditorPane> addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge);
    // The pane's tabs join the neighbour that takes its place; a pane holds
    // one tab of a file (see twinKept).
    void closePane(std::shared_ptr<EditorPane> pane);
    // Drops panes without tabs (keeping one pane); persists nothing.
    void pruneEmptyPanes();
    // Each pane's frame in window coordinates, as its content column last
    // reported it.
    const std::map<Uuid, WindowRect> &paneWindowFrames() const { return m_paneWindowFrames; }
    void setPaneWindowFrame(const Uuid &paneID, std::optional<WindowRect> frame);

    // ---- Tab moves between panes ----
    // Tabs are taken by value: a caller may hand in an element of a pane's
    // tab list, which these operations replace.
    bool canDuplicateTab(const EditorTab &tab) const;
    // Whether this drop copies the dragged tab.
    bool tabDragCopies(const TabTransfer &transfer, TabCopyDecision decision) const;
    // Moves a tab into another pane (after its active tab, or at `index`),
    // activates that pane and loads the tab; prunes the source when emptied.
    void moveTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target,
                 std::optional<size_t> index = std::nullopt);
    // A copy of the tab in the target (a mirror of a document, a new
    // terminal in the same folder, a fork of a chat, the same diff); none
    // when the tab cannot be copied.
    std::shared_ptr<EditorTab> duplicateTab(std::shared_ptr<EditorTab> tab,
                                            std::shared_ptr<EditorPane> target,
                                            std::optional<size_t> index = std::nullopt);
    void reorderTab(const Uuid &tabID, std::shared_ptr<EditorPane> pane, size_t index);
    // Moves the tab before the tab now at `offset` (the tab count: the end).
    void moveTabWithinPane(std::shared_ptr<EditorTab> tab, size_t offset);
    // A tab dropped on a pane's body; false only when the dragged tab or its
    // pane is gone.
    bool dropTab(const TabTransfer &transfer, std::shared_ptr<EditorPane> target, TabCopyDecision decision);
    void moveTabToOtherPane(std::shared_ptr<EditorTab> tab);
    void moveActiveTabToOtherPane();

    // ---- Tabs between windows ----
    // The model of another window of this process whose panes hold the
    // dragged tab; null when none does (or this window holds it).
    AppModel *otherWindowHolding(const TabTransfer &transfer) const;
    // Whether a tab dragged from another window may land here: chat tabs
    // move between windows (their chat comes along, working or not);
    // documents, terminals and diffs stay in their window's folder.
    bool acceptsTabFromOtherWindow(const TabTransfer &transfer) const;
    // Moves a chat tab dragged from another window into `target` (after its
    // active tab, or at `index`) and wires its chat to this window: its
    // folder, links and file opens are this window's from now on. The
    // other window keeps its next tab; the chat is neither ended nor listed
    // in its Recent chats. False when nothing moved.
    bool receiveTabFromOtherWindow(const TabTransfer &transfer, std::shared_ptr<EditorPane> target,
                                   std::optional<size_t> index = std::nullopt);
    bool canSplitForTab(const EditorPane &pane, SplitOrientation axis, const TabTransfer &transfer) const;
    // Whether dropping the tab at that edge of the target would leave every
    // pane where it is.
    bool edgeChangesNothing(const TabTransfer &transfer, const EditorPane &target, SplitEdge edge,
                            TabCopyDecision decision) const;
    bool outerEdgeChangesNothing(const TabTransfer &transfer, const Uuid &nodeID, SplitEdge edge) const;

    // ---- Drops into new splits ----
    // The dragged tab moved (or copied) into a new pane at the target's edge,
    // or at the outer edge of `outerNode`; false when nothing was placed.
    bool moveTabToNewSplit(const TabTransfer &transfer, std::shared_ptr<EditorPane> target, SplitEdge edge,
                           const std::optional<Uuid> &outerNode, TabCopyDecision decision);
    // A chat dragged from the sidebar: its open tab moved here, or the
    // stored conversation resumed in the target or in a new pane at the
    // edge. Conversation ids outside [A-Za-z0-9_-]{1,64} are refused.
    bool dropSidebarItemInSplit(const std::string &conversationID, std::shared_ptr<EditorPane> target,
                                std::optional<SplitEdge> edge, const std::optional<Uuid> &outerNode);

    // ---- Drop preview ----
    // The highlight shows and clears 0.1 s after it is asked for, so a drag
    // passing over a pane does not flash it; while one shows, another
    // landing replaces it at once. Every change animates (ease-out, 0.12 s).
    static constexpr std::chrono::milliseconds kDropPreviewDelay{100};
    static constexpr double kDropTargetAnimationSeconds = 0.12;
    void setDropPreview(const std::optional<PaneDropTarget> &target);
    void applyDropTarget(const std::optional<PaneDropTarget> &target);
    // Asks for the highlight to go, unless it belongs to another pane.
    void clearDropPreview(const std::optional<Uuid> &paneID = std::nullopt);
    // Cancels everything and removes the highlight now (a drop or a drag end).
    void clearPaneDropTarget();
    // The highlight shown.
    const std::optional<PaneDropTarget> &paneDropTarget() const { return m_paneDropTarget; }
    void setPaneDropTarget(std::optional<PaneDropTarget> target);
    // The pane of the pending landing, else of the shown one.
    std::optional<Uuid> dropPreviewPaneID() const;
    const std::optional<PaneDropTarget> &dropPreviewPending() const { return m_dropPreviewPending; }
    bool dropPreviewScheduled() const { return m_dropPreviewWork != nullptr; }

    // ---- New tabs and tab commands ----
    // Places a new document tab after the pane's active tab and makes the
    // given text its clean live document (no date: no disk checks). Neither
    // selects through the tab switch nor persists.
    void presentDocumentTab(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &pane,
                            const std::optional<std::string> &url, const std::string &text, bool untitled);
    // Shows generated text (run, git or chat output) under a file name in a
    // tab that is never saved. The name never reaches another folder: path
    // separators in it become "-".
    void openTransientDocument(const std::string &name, const std::string &extension, const std::string &text,
                               const std::optional<std::string> &directory = std::nullopt);
    std::shared_ptr<EditorTab> newAssistantTab(std::shared_ptr<EditorPane> pane = nullptr);
    std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane = nullptr,
                                              const std::optional<std::string> &directory = std::nullopt);
    // A terminal tab in the active pane for the shell the session keeper
    // held under `session` (the tab's session takes it back); null without
    // a terminal factory.
    std::shared_ptr<EditorTab> openHeldTerminal(const Uuid &session, const std::optional<std::string> &directory);
    std::shared_ptr<EditorTab> tabOfKind(TabKind kind);
    bool isBlankTab(const EditorTab &tab, const EditorPane &pane) const;
    // A blank tab of the new tab's kind in `pane` that the new tab replaces.
    std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const;
    // Takes `tab` out of `source`; when it was the live tab (`wasActive`),
    // the next one, or none, takes its place.
    void removeTabFrom(const std::shared_ptr<EditorPane> &source, const EditorTab &tab, bool wasActive);
    // Puts a tab that arrives from elsewhere into `target` at `index`
    // (after its active tab when none) as its live tab, in place of
    // `blank` when there is one.
    void takeArrivingTab(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &target,
                         std::optional<size_t> index, const std::shared_ptr<EditorTab> &blank);
    void dropPristineUntitledTab(const std::shared_ptr<EditorTab> &newTab);
    std::vector<std::shared_ptr<EditorTab>> allTabs() const;
    std::shared_ptr<EditorPane> focusedPane() const;
    bool focusedPaneHasSeveralTabs() const;
    void selectTabFromKeyboard(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &pane);
    void selectNextTab();
    void selectPreviousTab();
    void selectTabNumber(int number);
    void revealTab(const std::shared_ptr<EditorTab> &tab);
    std::shared_ptr<TerminalTabSession> activeTerminalSession() const;
    // Closes, without asking, the document tabs of a removed file or folder.
    void closeTabsUnder(const std::string &url, bool keepUnsaved = false);

    // ---- Pane titles ----
    enum class PaneSubtitle { Formatting, FormattingSlow, ModifiedOnDisk, DeletedOnDisk, Edited };
    std::optional<PaneSubtitle> paneSubtitle(const EditorPane &pane) const;
    // "Formatting…", "Formatting… (taking a while)", "Modified on disk",
    // "Deleted on disk", "Edited".
    static std::string_view subtitleText(PaneSubtitle subtitle);
    bool showsTabClose(const EditorPane &pane) const;

    // ---- Context menus ----
    // A document or diff tab, not binary, whose file has a rendered preview
    // (markdown or web).
    bool canPreview(const EditorTab &tab) const;
    // The tab's file is untracked or newly added in git, and git has no
    // version of it in HEAD (its baseline read as untracked).
    bool isNewInGit(const EditorTab &tab) const;
    // 0 plain source (or no tab), 1 a diff tab, 2 the rendered preview.
    int tabPresentation(const EditorTab *tab) const;
    // The document mirrored into another pane (`target`, else the next
    // one, else a new split) and that copy switched to its preview.
    void openPreviewInOtherPane(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target = nullptr);
    // The menu of a tab: the close entries (with `tabStrip`), the moves to
    // other panes, then the block of its kind (document, chat, terminal,
    // diff).
    std::vector<DocMenuEntry> tabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                             const std::shared_ptr<EditorTab> &tab, bool tabStrip);
    std::vector<DocMenuEntry> documentTabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                                     const std::shared_ptr<EditorTab> &tab);
    std::vector<DocMenuEntry> assistantTabMenuEntries(const std::shared_ptr<EditorPane> &pane,
                                                      const std::shared_ptr<EditorTab> &tab);
    // A terminal tab's working folder: its path items and where to show it.
    std::vector<DocMenuEntry> terminalDirectoryMenuEntries(const std::shared_ptr<EditorTab> &tab);
    std::vector<DocMenuEntry> diffTabMenuEntries(const std::shared_ptr<EditorTab> &tab);
    // Copy the name, the path and the path relative to the folder.
    std::vector<DocMenuEntry> pathMenuEntries(const std::optional<std::string> &url, const std::string &nameTitle,
                                              const std::string &pathTitle);
    // Reveal in the sidebar, open a terminal there, show in the file manager.
    std::vector<DocMenuEntry> locationMenuEntries(const std::optional<std::string> &url, bool withTerminal);
    // What a link in rendered prose points at: a web or mail address, or a
    // file of the workspace.
    struct ProseLinkTarget {
        enum class Kind { Web, Mail, File };
        Kind kind = Kind::Web;
        std::string url;
        friend bool operator==(const ProseLinkTarget &, const ProseLinkTarget &) = default;
    };
    std::optional<ProseLinkTarget> proseLinkTarget(const std::string &link, const EditorPane &pane) const;
    std::vector<DocMenuEntry> proseLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane);

private:
    // Of two tabs of one file meeting in a pane (a tab moved or a pane
    // closed into it), the one that stays: the pane's own when the arriving
    // one holds nothing it lacks (no edits, or the same text: a split file's
    // edits are both copies'), the arriving one when the pane's holds
    // nothing of its own (its file's text, saved), so that no text is lost
    // and the pane shows the file once; both when each holds edits of its
    // own. Each tab is read as its pane holds it (an active tab's text is
    // the pane's live document).
    enum class TwinKept { Resident, Arriving, Both };
    TwinKept twinKept(const EditorPane &from, const EditorTab &arriving, const EditorPane &in, const EditorTab &resident) const;
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    const std::shared_ptr<WorkspaceChats> &m_chats;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::optional<PaneDropTarget> m_paneDropTarget;

    std::optional<PaneDropTarget> m_dropPreviewPending;
    std::shared_ptr<WorkItem> m_dropPreviewWork;
    std::map<Uuid, WindowRect> m_paneWindowFrames;
    // The dragged tab and its pane, when both still exist.
    std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>> draggedTab(const TabTransfer &transfer) const;
    // Takes a chat tab out of this window for another one.
    std::shared_ptr<EditorTab> releaseTabToOtherWindow(const TabTransfer &transfer);
    void focusActivePaneEditorLater();
};

} // namespace tamb
