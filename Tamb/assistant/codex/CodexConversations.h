#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

class AssistantAccountStore;
class AssistantSettings;
class CodexServerPool;
struct AssistantAccount;
struct PersistedAssistantSession;

// One of the `codex` agent's own conversations, as "thread/list" lists it.
struct CodexConversationSummary {
    std::string id;
    std::string title;   // the thread's name; empty without one
    std::string preview; // empty when absent
    std::string cwd;     // empty when absent
    std::optional<std::string> model;
    Date updated;        // last activity; the 1970 epoch when unknown

    // The trimmed title; else the preview's first non-empty line, cut to
    // 100 characters; else "Untitled conversation".
    std::string displayTitle() const;
    // Nothing for an entry without a non-empty string "id".
    static std::optional<CodexConversationSummary> fromThread(const JSONValue &thread);
    friend bool operator==(const CodexConversationSummary &, const CodexConversationSummary &) = default;
};

// A listed conversation with the account it came from; the same thread
// under two accounts is two rows.
struct CodexConversationReference {
    std::string accountID;
    CodexConversationSummary conversation;
    // accountID + ":" + the conversation's id.
    std::string identity() const { return accountID + ":" + conversation.id; }
    friend bool operator==(const CodexConversationReference &, const CodexConversationReference &) = default;
};

// The references whose conversation id is not yet in `seen`, in order; each
// kept id joins `seen`, so a conversation shows once and never beside its
// own chat.
std::vector<CodexConversationReference> uniqueByConversation(const std::vector<CodexConversationReference> &references,
                                                             std::set<std::string> &seen);

// Which server an account's conversations are read through, and what an
// imported chat records of the account. Read on the main thread.
struct CodexAccountServer {
    std::string accountID;
    CodexConnection::Key key;
    AgentRunner runner;
    AssistantCredential credential = AssistantCredential::defaultLogin();
    std::optional<std::string> configDir;     // the launch config directory, when the store knows the account
    std::optional<std::string> runnerCommand; // as stored, when not blank
    AssistantPermissionMode permissionMode = AssistantPermissionMode::Manual;

    // The stored account's home and, without a runner command, its token;
    // the runner key is the account's command as stored when it is not
    // blank, else "local". An account the store does not know gets neither
    // home nor token.
    static CodexAccountServer of(const AssistantAccount &account, const AssistantAccountStore &store, const AssistantSettings *settings);
};

// Lists the account's conversations for the folder, newest first, following
// "thread/list" pages until a page has no cursor or repeats a cursor seen
// before. Borrows the account's server and always gives it back (closing a
// server nothing else keeps). A failed page fails the whole listing. Waits:
// never on the main thread.
Result<std::vector<CodexConversationSummary>> listCodexConversationsBlocking(CodexServerPool &pool, const CodexAccountServer &server,
                                                                            const std::string &folder);
// Reads one conversation whole ("thread/read" with its turns) and turns it
// into a chat record ready to open. A reply for another thread, or
// without one, is `AssistantError::malformedResponse`. Waits.
Result<PersistedAssistantSession> loadCodexConversationBlocking(CodexServerPool &pool, const CodexAccountServer &server,
                                                                const CodexConversationSummary &summary);

// The chat record of a thread object with its turns (no I/O).
PersistedAssistantSession codexConversationRecord(const JSONValue &thread, const CodexAccountServer &server);

// The main-thread forms for the assistant pane: the account is read at
// once; the work runs off the main thread; `done` is called once, on the
// main thread.
void listCodexConversations(const AssistantAccount &account, const AssistantAccountStore &store, const std::string &folder,
                            std::function<void(Result<std::vector<CodexConversationSummary>>)> done,
                            CodexServerPool *pool = nullptr);
void loadCodexConversation(const CodexConversationSummary &summary, const AssistantAccount &account, const AssistantAccountStore &store,
                           std::function<void(Result<PersistedAssistantSession>)> done, CodexServerPool *pool = nullptr);

} // namespace tamb
