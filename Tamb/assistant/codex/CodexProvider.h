#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantProvider.h"
#include "foundation/JSONValue.h"

namespace tamb {

class AssistantAccountStore;
class AssistantImageStore;
class CodexModelCatalog;
class CodexServerPool;
struct UserContentPiece;

// The chat back-end that runs a chat on a shared `codex app-server`. Holds
// no process and keeps nothing between calls: the servers, which chat sits
// on which thread and which turn runs there belong to the server pool,
// keyed by the conversation id. Completions run on the main thread.
class CodexProvider final : public AssistantProvider {
public:
    enum class Sandbox { ReadOnly, WorkspaceWrite, DangerFullAccess };
    struct Policy {
        std::string approvalPolicy;
        std::string approvalsReviewer;
        Sandbox sandbox = Sandbox::ReadOnly;
        friend bool operator==(const Policy &, const Policy &) = default;
    };

    std::optional<std::string> cwd;
    AssistantPermissionMode mode = AssistantPermissionMode::Manual;
    AssistantCredential credential = AssistantCredential::defaultLogin();

    CodexProvider(std::optional<std::string> cwd, AssistantPermissionMode mode, AssistantCredential credential,
                  CodexServerPool *pool = nullptr);

    ProviderKind kind() const override { return ProviderKind::Codex; }
    bool usesEditorTools() const override { return false; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &request) override;
    void endSession(const std::string &conversation) override;

    void interrupt(const std::string &conversation, Completion<InterruptOutcome> done) override;
    void restoreSession(const std::string &conversation, const RestoredBackendSession &session, Done done) override;
    // A turn that outlived a restart, and the giving up of one
    // (CodexProviderHandover.cpp).
    void resumeTurn(const std::string &conversation, Completion<std::optional<DeliveredTurn>> done) override;
    void releaseHeldTurn(const std::string &conversation, Done done) override;
    void reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                            Completion<std::optional<AssistantPermissionRequest>> done) override;
    void reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                          Completion<std::optional<AssistantQuestionRequest>> done) override;
    void compact(const std::string &conversation, Completion<bool> done) override;
    void setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done) override;
    void setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool ultracode,
                   Completion<LiveRetune> done) override;
    // Titles, side questions and one-shot completions run one turn on a
    // scratch thread beside the chat's work; none writes to the chat.
    void generateTitle(const std::string &conversation, const std::string &description,
                       Completion<std::optional<std::string>> done) override;
    void askSideQuestion(const std::string &conversation, const std::string &question, const std::vector<SideExchange> &history,
                         Completion<std::optional<SideAnswer>> done) override;
    void complete(const std::string &prompt, const std::string &purpose, Completion<CompletionOutcome> done) override;

    // "Give this conversation a title …" followed by the excerpt.
    static std::string titlePrompt(const std::string &excerpt);
    // The earlier exchanges as "Q: …\nA: …" blocks, then "Q: " and the new
    // question; the question alone without history.
    static std::string sideQuestionPrompt(const std::string &question, const std::vector<SideExchange> &history);
    // Waits (never on the main thread): the title named on the chat's
    // thread, or nothing.
    std::optional<std::string> titleBlocking(const std::string &conversation, const std::string &description) const;
    std::optional<SideAnswer> sideAnswerBlocking(const std::string &conversation, const std::string &question,
                                                 const std::vector<SideExchange> &history) const;
    // What a one-shot completion runs under: the store's active account
    // (else its first), with that account's home, runner and credential,
    // and the account's quick model when its lineup has one. Main thread.
    struct OneShotAccount {
        CodexConnection::Key key;
        AgentRunner runner;
        AssistantCredential credential = AssistantCredential::defaultLogin();
        std::optional<std::string> model;
        std::optional<std::string> effort;
    };
    static OneShotAccount oneShotAccount(const AssistantAccountStore &store, const CodexModelCatalog &catalog);
    // Borrows the account's server for one ephemeral thread and turn, and
    // always gives the borrow back. Waits.
    CompletionOutcome completeBlocking(const std::string &prompt, const std::string &purpose, const OneShotAccount &account) const;

    // The "localImage" inputs of a turn's images, stored in the attachment
    // store, and how many images were not sent: all of them for an account
    // that runs `codex` through a runner command (a path on this machine
    // means nothing there), and any that do not decode or cannot be stored.
    struct ImageInputs {
        std::vector<JSONValue> inputs;
        int notSent = 0;
    };
    static ImageInputs imageInputs(const std::vector<UserContentPiece> &pieces, const std::string &runnerCommand,
                                   const AssistantImageStore &store);
    // The notice for images held back from a runner-command account.
    static std::string imagesNotSentNotice(int count);

    // Applied when the server's status is "applied"; unconfirmed otherwise,
    // and at once, with nothing sent, for empty params.
    void updateTurnSettings(const std::string &conversation, JSONValue params, Completion<LiveRetune> done);
    // {"mode": "plan" or "default", "settings": {"model", "reasoning_effort"}};
    // nothing without a model.
    static std::optional<JSONValue> collaborationMode(AssistantPermissionMode mode, const std::optional<std::string> &model,
                                                      const std::optional<std::string> &effort);
    // The string `name` of the reply's "thread" object.
    static std::optional<std::string> threadField(const JSONValue &reply, std::string_view name);
    // A read-only scratch thread for one-shot turns; nothing on any failure.
    // Waits: never on the main thread.
    static std::optional<std::string> startEphemeralThread(CodexConnection &connection, const std::optional<std::string> &cwd);
    // Sends one text to the thread and collects the agent's reply, trimmed;
    // nothing when the turn cannot start, replies with blanks only, has not
    // completed within `deadline` (from the request on) or its stream ends
    // before the turn completes (the server went away: a partial reply is
    // no answer). Waits.
    static constexpr double kOneShotRequestSeconds = 30;
    static constexpr double kNameSeconds = 15;
    static constexpr std::chrono::seconds kOneShotDeadline{120};
    static std::optional<std::string> runOneShotTurn(CodexConnection &connection, const std::string &thread, const std::string &text,
                                                     const std::optional<std::string> &model, const std::optional<std::string> &effort,
                                                     std::chrono::milliseconds deadline = kOneShotDeadline);

    static Policy policy(AssistantPermissionMode mode);
    static std::string sandboxThreadForm(Sandbox sandbox);
    static JSONValue threadPolicyParams(const Policy &policy);
    // The configuration a thread in `cwd` starts with: in a folder the
    // user has not trusted, the folder (and every folder above it) counts
    // as untrusted for codex too, so its project layer (.codex/config.toml
    // with its MCP servers, hooks, exec policies) stays off even where
    // codex's own record trusts it. Nothing elsewhere.
    static std::optional<JSONValue> folderConfig(const std::optional<std::string> &cwd);
    static JSONValue sandboxPolicy(const std::vector<std::string> &roots, Sandbox sandbox);
    static JSONValue turnPolicyParams(const std::vector<std::string> &roots, const Policy &policy);

    // The server of a request: its account home and trimmed runner key.
    static CodexConnection::Key serverKey(const AssistantRequest &request);

private:
    CodexServerPool &pool() const;
    CodexServerPool *m_pool = nullptr;
};

} // namespace tamb
