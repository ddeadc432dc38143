#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "assistant/ui/chatlist/AssistantPaneRows.h"
#include "foundation/Observable.h"
#include "sidebar/view/SidebarPane.h"

class QLabel;
class QTimer;

namespace tamb {

class AssistantPaneWorkspace;
struct AssistantAccount;
class AssistantHub;
class AssistantState;
class DefaultsStore;
class EditorTab;
class SidebarFilterField;
class AssistantSessionsListView;

// What the pane needs of the application beyond the window's model: the
// window's hub, the chat behind a chat tab (given one when it has none),
// the clock and the stored settings. Each may be unset.
struct AssistantPaneServices {
    std::function<AssistantHub *()> hub;
    std::function<std::shared_ptr<AssistantState>(const std::shared_ptr<EditorTab> &)> chatOf;
    std::function<Date()> now;
    DefaultsStore *defaults = nullptr;
};

// The sidebar's Assistant mode: the window's open chats, the bookmarked and
// the recent stored ones as one list, with a filter field at its foot. It
// rebuilds its rows from the window whenever the window, its hub or an open
// chat changes (at most once per turn of the event loop), and carries out
// what the user does in the list on the window. Main thread only.
class AssistantPaneView final : public QWidget {
public:
    static constexpr const char *recentCollapsedKey = "assistantPaneRecentCollapsed";
    static constexpr const char *bookmarkedCollapsedKey = "assistantPaneBookmarkedCollapsed";

    AssistantPaneView(std::shared_ptr<AssistantPaneWorkspace> model, AssistantPaneServices services, QWidget *parent = nullptr);
    ~AssistantPaneView() override;


    AssistantSessionsListView *list() const { return m_list; }
    SidebarFilterField *filterField() const { return m_filter; }
    // The empty-state label; hidden when the list has rows to show.
    QLabel *emptyLabel() const { return m_empty; }
    // What the pane reads of the window now.
    AssistantPaneState state() const;
    // Rebuilds the rows now (a pending rebuild is dropped).
    void refresh();
    // The Codex conversations last listed for the workspace, and the key
    // they were listed under: the workspace folder and the Codex accounts.
    const std::vector<CodexConversationReference> &codexConversations() const { return m_codexConversations; }
    std::string codexListingKey() const;
    // Whether a listing is under way.
    bool codexListing() const { return m_codexListing; }

    // The room the list keeps above its first row, and under its last one
    // when the filter lies over its foot, or when it has nothing to filter.
    static constexpr int topInset = 2;
    static constexpr int footInset = 35;
    static constexpr int bareInset = 8;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The list fills the pane; the filter lies over its foot, and the
    // empty-state label over the rest.
    void placeChildren();
    void scheduleRefresh();
    // Reads the opening lines stored chats lack, for the filter.
    void fillOpenings();
    void observe();
    void onSelect(const AssistantSessionRow &row, bool focus);
    void onRename(const AssistantSessionRow &row, const std::string &text);
    void onDelete(const AssistantSessionRow &row, bool confirm);
    std::shared_ptr<EditorTab> tabOf(const Uuid &id) const;
    std::string conversationOf(const AssistantSessionRow &row) const;
    void setCollapsed(const char *key, bool folded);
    // Lists the Codex accounts' conversations again when the listing key
    // changed; a later listing supersedes one under way.
    void listCodexConversationsIfNeeded();
    void listNextCodexAccount(int generation, std::vector<AssistantAccount> accounts, std::string folder,
                              std::vector<CodexConversationReference> listed);
    void openCodexConversation(const CodexConversationReference &reference, bool focus);

    std::shared_ptr<AssistantPaneWorkspace> m_model;
    AssistantPaneServices m_services;
    AssistantSessionsListView *m_list;
    SidebarFilterField *m_filter;
    QWidget *m_emptyHolder;
    QLabel *m_empty;
    QTimer *m_clockTick;
    bool m_refreshQueued = false;
    int m_handledRevealRequest = 0;
    std::vector<Connection> m_connections;
    // Each pane's tab signals and each open chat's changes; remade when
    // the panes or their tabs change.
    std::vector<Connection> m_tabConnections;
    std::vector<CodexConversationReference> m_codexConversations;
    std::optional<std::string> m_openingCodexConversation;
    std::optional<std::string> m_codexKey;
    int m_codexGeneration = 0;
    bool m_codexListing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
