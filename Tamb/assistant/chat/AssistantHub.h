#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccount.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantRequest.h"
#include "assistant/model/AssistantSessionSummary.h"
#include "agents/ProviderKind.h"
#include "assistant/model/SlashCommand.h"
#include "foundation/Observable.h"

namespace tamb {

class AccountUsageStore;
class AssistantImageStore;
class AssistantTranscripts;
struct PersistedAssistantSession;
class AssistantProvider;
class AssistantSettings;
class Clock;
class DispatchQueue;
class CLIUpdateCheck;

// What every chat of a window shares: the settings, the Recent list, the
// bookmarks, the chat list's filter and the task-worktree setting. One per
// window, made by the window's workspace model. Main thread only.
class AssistantHub {
public:
    // Where the hub's chats get their time, their main queue and their
    // providers. The default is the application's: the shared settings and
    // usage store, the system clock, the main queue and the real back-ends.
    struct Environment {
        AssistantSettings *settings = nullptr;
        AccountUsageStore *usageStore = nullptr;
        Clock *clock = nullptr;
        DispatchQueue *queue = nullptr;
        // Builds the provider of a kind with its working folder, permission
        // mode, credential and runner; null: the real back-ends. Answering
        // null means the kind has no provider.
        std::function<std::shared_ptr<AssistantProvider>(ProviderKind, const std::optional<std::string> &cwd,
                                                         AssistantPermissionMode, const AssistantCredential &,
                                                         const AgentRunner &)>
            makeProvider;
        // Probes the version of an agent installed where its runner runs and
        // answers once on the main queue; nothing: not known (a failed or
        // timed-out probe). Null: the agent's "--version", with a time-out.
        std::function<void(const AgentCLI &, const AgentRunner &, std::function<void(std::optional<CLIVersion>)>)>
            installedAgentVersion;
        // The plan-usage probe of an account, bound to its config directory,
        // credential and runner; null: no probe, nothing is read.
        std::function<AccountUsageStore::Read(const AssistantAccount &, const std::optional<std::string> &configDir,
                                              const AssistantCredential &, const AgentRunner &)>
            usageProbe;
        // Where chats keep their attached images and their transcripts;
        // null: the application's folders.
        AssistantImageStore *imageStore = nullptr;
        AssistantTranscripts *transcripts = nullptr;
        // The agent updates; null: the application's.
        CLIUpdateCheck *updates = nullptr;
        // How a Codex account's model lineup is fetched (its home,
        // credential, runner and id); null: the installed fetcher below.
        std::function<CodexModelCatalog::Fetch(const std::optional<std::string> &home, const AssistantCredential &,
                                               const AgentRunner &, const std::string &accountID)>
            codexLineupFetch;
        // How a banked usage reset of a Codex account is redeemed; null:
        // the installed redeemer below.
        std::function<void(const AssistantAccount &, const std::optional<std::string> &creditID)> redeemCodexReset;
    };

    // The Codex back-end sits above the chat library, so the application
    // installs its provider maker at start-up (any thread, before chats
    // send); without one a Codex chat has no provider.
    using CodexProviderMaker = std::function<std::shared_ptr<AssistantProvider>(const std::optional<std::string> &cwd,
                                                                                AssistantPermissionMode, const AssistantCredential &)>;
    static void installCodexProviderMaker(CodexProviderMaker maker);
    // The same for the fetch of a Codex account's model lineup through its
    // server; without one, Codex chats keep the catalog's built-in list.
    using CodexLineupFetcher = std::function<CodexModelCatalog::Fetch(const std::optional<std::string> &home, const AssistantCredential &,
                                                                      const AgentRunner &, const std::string &accountID)>;
    static void installCodexLineupFetcher(CodexLineupFetcher fetcher);
    // The same for redeeming a Codex account's banked usage reset through
    // its server (main thread); without one, nothing is redeemed.
    using CodexResetRedeemer = std::function<void(const AssistantAccount &, const std::optional<std::string> &creditID)>;
    static void installCodexResetRedeemer(CodexResetRedeemer redeemer);
    // The environment's redeemer, else the installed one; null without either.
    CodexResetRedeemer codexResetRedeemer() const;
    // The plan-usage probe chats read with when their environment names
    // none: installed by the application at start-up (the Claude probe and
    // the Codex server read); without one, nothing is read.
    using UsageProbe = std::function<AccountUsageStore::Read(const AssistantAccount &, const std::optional<std::string> &configDir,
                                                             const AssistantCredential &, const AgentRunner &)>;
    static void installUsageProbe(UsageProbe probe);
    // Told each time a chat screen comes up (the application refreshes the
    // lists that are fetched only while someone looks); main thread.
    static void installChatShownHook(std::function<void()> hook);
    static void chatScreenShown();
    // The environment's fetch, else the installed one; null without either.
    CodexModelCatalog::Fetch codexLineupFetch(const std::optional<std::string> &home, const AssistantCredential &credential,
                                              const AgentRunner &runner, const std::string &accountID) const;
    // The tools offered to chats whose back-end runs none itself (the
    // window's read-only workspace tools, which sit above this library):
    // installed by the application at start-up, any thread.
    static void installEditorToolDefinitions(std::vector<AssistantTool> tools);
    static std::vector<AssistantTool> editorToolDefinitions();
    // Told of every line the composer sends, with the commands the chat
    // offers, so the slash-command menu can rank recent commands first:
    // installed by the application at start-up; main thread.
    using SentLineRecorder = std::function<void(std::string_view line, const std::vector<SlashCommand> &offered)>;
    static void installSentLineRecorder(SentLineRecorder recorder);
    static void recordSentLine(std::string_view line, const std::vector<SlashCommand> &offered);
    static std::shared_ptr<AssistantProvider> makeCodexProvider(const std::optional<std::string> &cwd, AssistantPermissionMode mode,
                                                                const AssistantCredential &credential);

    enum class Field { History, Bookmarks, SessionFilter, TaskWorktree };

    AssistantHub();
    explicit AssistantHub(Environment environment);
    AssistantHub(const AssistantHub &) = delete;
    AssistantHub &operator=(const AssistantHub &) = delete;

    AssistantSettings &settings() const { return *m_environment.settings; }
    AccountUsageStore &usageStore() const { return *m_environment.usageStore; }
    Clock &clock() const { return *m_environment.clock; }
    DispatchQueue &queue() const { return *m_environment.queue; }
    AssistantImageStore &imageStore() const { return *m_environment.imageStore; }
    AssistantTranscripts &transcripts() const { return *m_environment.transcripts; }
    CLIUpdateCheck &updates() const { return *m_environment.updates; }
    const Environment &environment() const { return m_environment; }

    const std::vector<AssistantSessionSummary> &history() const { return m_history; }
    void setHistory(std::vector<AssistantSessionSummary> history);
    const std::set<std::string> &bookmarks() const { return m_bookmarks; }
    void setBookmarks(std::set<std::string> bookmarks);
    // Puts a chat's entry at the top of the Recent list (dropping its older
    // entry) and trims the list to recentListCap entries that are not
    // bookmarked, oldest first; bookmarked entries always stay.
    static constexpr size_t recentListCap = 50;
    void recordRecent(AssistantSessionSummary entry);
    // The stored chat of that id (a save still on its way first). Nothing
    // when it cannot be had; its Recent entries are then dropped, so the
    // list stops offering a chat that cannot be opened (unless the read
    // failed only for now). When the chat has a file that could not be read,
    // `unreadable` gets a sentence saying so, for the chat's tab: the file
    // is damaged (and where it was kept), or could not be read now.
    std::optional<PersistedAssistantSession> loadChat(const std::string &conversationID, std::string *unreadable = nullptr);
    void toggleBookmark(const std::string &conversationID);
    // Completes entries without a provider kind from their stored chats
    // (unreadable ones are left as they are); true when any changed.
    bool backfillSummaries();
    std::vector<std::string> idsWithoutOpening() const;
    // Fills missing openings only; true when any entry changed.
    bool applyOpenings(const std::map<std::string, std::string> &openings);
    const std::string &sessionFilter() const { return m_sessionFilter; }
    void setSessionFilter(std::string filter);
    bool taskWorktree() const { return m_taskWorktree; }
    void setTaskWorktree(bool value);

    // One emission per real change of an observed field.
    Signal<Field> changed;

private:
    Environment m_environment;
    std::vector<AssistantSessionSummary> m_history;
    std::set<std::string> m_bookmarks;
    std::string m_sessionFilter;
    bool m_taskWorktree = false;
};

} // namespace tamb
