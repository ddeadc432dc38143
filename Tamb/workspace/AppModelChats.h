#pragma once

// The chats of the window as the model keeps them: the chat tabs'
// bookkeeping, skills run in new chats, the editor context a turn carries,
// asking about a selection, and the chat list's opens, forks and deletes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/config/SkillDrag.h"
#include "foundation/Uuid.h"
#include "foundation/ask/SelectionAskMenu.h"
#include "foundation/panes/PaneLayout.h"
#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AssistantTabChat;
struct Diagnostic;
struct DropZone;
struct EditorContext;
class EditorPane;
class EditorTab;
struct PersistedAssistantSession;
enum class TabKind;
class WorkspaceChats;

class AppModelChats {
public:
    // What the chats ask of their window: its panes and tabs, the editor's
    // context, and the storing of the tabs and conversations. The model
    // answers.
    class Window : public AppModelManagerWindow {
    public:
        // Its lifetime is held weakly by deferred work: none of it runs once
        // the window is gone.

        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> activeTab() const = 0;
        virtual std::shared_ptr<EditorTab> activeDocumentTab() const = 0;
        virtual std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const = 0;
        virtual std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const = 0;
        virtual std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) = 0;
        virtual std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target,
                                                        const std::optional<SplitEdge> &edge,
                                                        const std::optional<Uuid> &outerNode) = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual void revealTab(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void closeTab(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void dropPristineUntitledTab(const std::shared_ptr<EditorTab> &newTab) = 0;
        virtual std::shared_ptr<EditorTab> newAssistantTab(std::shared_ptr<EditorPane> pane) = 0;
        virtual std::shared_ptr<EditorTab> tabOfKind(TabKind kind) = 0;
        virtual std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) = 0;
        virtual bool isInWorkspace(const std::string &url) const = 0;
        virtual EditorContext editorContext() const = 0;
        virtual void persistTabs() = 0;
        virtual void persistAssistantSessions() = 0;
    };

    // `chats` and `hooks` are the window's own, shared with its other
    // pieces; the chats are attached by the assistant subsystem later.
    AppModelChats(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                  std::unique_ptr<Window> window);
    ~AppModelChats();
    AppModelChats(const AppModelChats &) = delete;
    AppModelChats &operator=(const AppModelChats &) = delete;

    // ---- Prompts ----
    // A chat the user asked to delete, waiting for the answer: an open
    // chat's tab or a stored conversation's id, with the title it showed.
    struct AssistantDeletePrompt {
        std::variant<std::shared_ptr<EditorTab>, std::string> target;
        std::string title;
        friend bool operator==(const AssistantDeletePrompt &, const AssistantDeletePrompt &) = default;
    };

    // ---- Skills ----
    // The skills the catalog knows for the window's folder (or for no
    // folder), as known now.
    std::vector<Skill> knownSkills() const;
    // A new chat tab in `pane` (the active pane when none), made active,
    // seeded with the skill's invocation: the chat switches to the skill's
    // account first; the invocation goes into the composer followed by a
    // space with `asDraft`, or when the skill's own provider is not the
    // chat's; otherwise it is sent at once. The tabs are saved.
    std::shared_ptr<EditorTab> openNewAssistantTab(const Skill &skill, std::shared_ptr<EditorPane> pane, bool asDraft);
    // Whether a skill of `provider` runs elsewhere than in the chat's
    // provider (its session's, else its account's); true without a chat.
    static bool skillProviderDiffers(ProviderKind provider, const AssistantTabChat *chat);
    // A skill dropped on a pane: the first skill of this window's folder
    // the drag names opens in a new chat where the drop lands (the pane, a
    // split at an edge, a new pane at an outer edge). False, and nothing
    // changed, for a skill not known here or a refused split.
    bool runDroppedSkill(const SkillDrag &drag, const std::shared_ptr<EditorPane> &target, const DropZone &zone,
                         const std::optional<Uuid> &outerNode);

    // ---- Editor context for prompts ----
    // The block a chat's fresh turn carries above the user's text: a header
    // with the time, the editor part and the git part; none when neither
    // has anything to say. Main thread; git runs on the background queue
    // and `done` runs on the main thread, once, even after the window went
    // (then with the editor part alone).
    void editorContextBlock(std::function<void(std::optional<std::string>)> done);
    // The editor part: the active file with caret or selection, unsaved
    // mark, selected text and problems; or the preview or diff line.
    std::optional<std::string> editorContextSummary() const;
    std::optional<std::string> previewContextSummary() const;
    std::optional<std::string> problemsSummary() const;
    // The git part of the root folder ("Git: ..."); blocking, any thread.
    static std::optional<std::string> gitContextSummary(const std::string &rootFolder);
    // The active document's file below the root; none without both.
    std::optional<std::string> activeFilePath() const;
    // One problem on one line, for the prompt.
    static std::string promptLine(const Diagnostic &diagnostic);
    // The header line of the block at `secondsSince1970` (local time).
    static std::string editorContextHeader(double secondsSince1970);

    // ---- Chats ----
    // The active tab's chat when it is a chat tab, else the window's own.
    std::shared_ptr<AssistantTabChat> activeAssistantState() const;
    // The chat window-level reports act on: the active tab's chat when it is
    // a chat tab, else the first chat tab's of any pane (a chat beside the
    // editor), else the window's own. A chat tab without a chat yet gets one.
    std::shared_ptr<AssistantTabChat> currentAssistantState();
    // The window's own chat first, then each chat tab's, without repeats.
    std::vector<std::shared_ptr<AssistantTabChat>> allAssistantStates() const;

    // ---- Asking the assistant about a selection ----
    // Quotes the selection into a chat's composer (the current chat, or a
    // new one beside the pane) and gives that composer the focus.
    void askAboutSelection(const SelectionAskContext &context, SelectionAskTarget target,
                           const std::shared_ptr<EditorPane> &pane);
    // The assistant tab "Ask Assistant" goes to when the pane does not show one.
    std::shared_ptr<EditorTab> preferredAssistantTab() const;
    // The chat tab selected last, which that is while a pane holds it.
    const std::optional<Uuid> &lastFocusedAssistantTabID() const { return m_lastFocusedAssistantTabID; }
    void noteAssistantTabFocused(const Uuid &tabID) { m_lastFocusedAssistantTabID = tabID; }
    // The first other pane that is not collapsed and holds a chat tab, else
    // the next pane, else a new split, else the pane itself.
    std::shared_ptr<EditorPane> assistantPaneBeside(const std::shared_ptr<EditorPane> &pane);

    // ---- The chat list ----
    // A stored conversation in the pane: the tab that shows it selected,
    // else its chat restored into a new tab there. None when it cannot be
    // read.
    std::shared_ptr<EditorTab> resumeAssistantSession(const std::string &conversationID, std::shared_ptr<EditorPane> pane,
                                                      bool focus);
    // A chat in a new tab of the pane (after its active tab), selected.
    std::shared_ptr<EditorTab> openAssistantChat(std::shared_ptr<AssistantTabChat> chat, std::shared_ptr<EditorPane> pane,
                                                 bool focus);
    // A conversation read from another agent's own store: the tab that
    // shows it revealed, else its Recent entry resumed, else the record
    // restored into a new chat in a new tab of the active pane. None when
    // the window has no chats.
    std::shared_ptr<EditorTab> openImportedAssistantSession(const PersistedAssistantSession &record, bool focus);
    // A fork of an open chat or of a stored conversation in a new tab of
    // the pane; the list then renames it. None when there is nothing to fork.
    std::shared_ptr<EditorTab> forkAssistantSession(const std::variant<std::shared_ptr<EditorTab>, std::string> &source,
                                                    std::shared_ptr<EditorPane> pane);
    // The chat's tab selected and revealed; `focus` moves the keyboard into it.
    void revealAssistantTab(const std::shared_ptr<EditorTab> &tab, bool focus);
    // The tab showing the conversation, if any.
    std::shared_ptr<EditorTab> assistantTabShowing(const std::string &conversationID) const;
    // Deletes a stored conversation; one that a tab shows goes as that tab.
    void deleteAssistantSession(const std::string &conversationID);
    // Closes the chat's tab (its turn and agent end), then forgets its
    // conversation on a later turn of the main queue.
    void deleteAssistantTab(std::shared_ptr<EditorTab> tab);
    void deleteAssistantTarget(const AssistantDeletePrompt &prompt);
    // Retitles a stored conversation (the list retitles one a tab shows
    // through its chat).
    void renameAssistantSession(const std::string &conversationID, const std::string &text);
    // The tab of a chat the list should start renaming (a fresh fork).
    const std::shared_ptr<EditorTab> &assistantRenameTarget() const { return m_assistantRenameTarget; }
    void setAssistantRenameTarget(std::shared_ptr<EditorTab> tab);

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    const std::shared_ptr<WorkspaceChats> &m_chats;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;

    std::shared_ptr<EditorTab> m_assistantRenameTarget;
    std::optional<Uuid> m_lastFocusedAssistantTabID;
};

} // namespace tamb
