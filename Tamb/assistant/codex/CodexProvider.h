#pragma once

#include <optional>
#include <string>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantCredential.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantProvider.h"
#include "foundation/JSONValue.h"

namespace tamb {

class CodexServerPool;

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
    void reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                            Completion<std::optional<AssistantPermissionRequest>> done) override;
    void reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                          Completion<std::optional<AssistantQuestionRequest>> done) override;
    void compact(const std::string &conversation, Completion<bool> done) override;

    static Policy policy(AssistantPermissionMode mode);
    static std::string sandboxThreadForm(Sandbox sandbox);
    static JSONValue threadPolicyParams(const Policy &policy);
    static JSONValue sandboxPolicy(const std::vector<std::string> &roots, Sandbox sandbox);
    static JSONValue turnPolicyParams(const std::vector<std::string> &roots, const Policy &policy);

    // The server of a request: its account home and trimmed runner key.
    static CodexConnection::Key serverKey(const AssistantRequest &request);

private:
    CodexServerPool &pool() const;
    CodexServerPool *m_pool = nullptr;
};

} // namespace tamb
