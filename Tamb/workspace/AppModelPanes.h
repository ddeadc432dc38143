#pragma once

// The window model's panes of tabs: which pane and tab have the focus, the
// panes' splits and closes, tabs moved between panes, windows and new
// splits, the drop highlight, new tabs and the tab commands, the panes'
// titles and the tabs' context menus. The panes themselves, their layout
// and the active pane are the model's state, which every concern reads;
// these bodies reach it through model().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/model/DocMenuEntry.h"
#include "editor/model/EditorTab.h"
#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"
#include "foundation/panes/TabTransfer.h"
#include "workspace/AppModelPart.h"
#include "workspace/PaneDrop.h"
#include "workspace/WindowFrame.h"

namespace tamb {

struct AppModelCore;
class AppModel;
class EditorPane;
class TerminalTabSession;
class WorkItem;

class AppModelPanes : public AppModelPart<AppModelPanes> {
public:
    explicit AppModelPanes(AppModelCore &core) : m_core(core) {}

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
    // The pane's tabs join the neighbour that takes its place; a document
    // the neighbour already shows is not duplicated unless it holds unsaved
    // edits of its own.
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
    // The window's shared state, owned by the model.
    AppModelCore &m_core;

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
