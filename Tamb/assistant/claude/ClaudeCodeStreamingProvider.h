#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agents/AgentRunner.h"
#include "agents/AssistantCredential.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeSessionConfig.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantProvider.h"

namespace tamb {

class ClaudeCodeSessionPool;

// The chat back-end that runs a chat on a long-lived `claude` process in
// stream-json mode. Holds no process: every call that needs one goes to the
// session pool, keyed by the conversation id. A plain value, one per chat;
// completions run on the main thread, as the contract says.
class ClaudeCodeStreamingProvider final : public AssistantProvider {
public:
    std::optional<std::string> cwd;
    AssistantPermissionMode mode = AssistantPermissionMode::Manual;
    // What the agent signs in with, and the runner of the same account: a
    // one-shot call never hands this account's token to another account's
    // runner command.
    AssistantCredential credential = AssistantCredential::defaultLogin();
    AgentRunner runner;

    ClaudeCodeStreamingProvider(std::optional<std::string> cwd, AssistantPermissionMode mode, AssistantCredential credential,
                                AgentRunner runner = {}, ClaudeCodeSessionPool *pool = nullptr);

    ProviderKind kind() const override { return ProviderKind::ClaudeCodeStreaming; }
    bool usesEditorTools() const override { return false; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &request) override;
    void endSession(const std::string &conversation) override;

    void interrupt(const std::string &conversation, Completion<InterruptOutcome> done) override;
    void resumeTurn(const std::string &conversation, Completion<std::optional<DeliveredTurn>> done) override;
    void nextUnsolicitedTurn(const std::string &conversation, Completion<TurnDelivery> done) override;
    void nextDroppedReply(const std::string &conversation, Completion<bool> done) override;
    void adoptBackgroundWork(const std::string &conversation, const std::vector<AssistantBackgroundTask> &tasks,
                             const std::vector<AssistantSchedule> &schedules, Completion<bool> done) override;
    void releaseHeldTurn(const std::string &conversation, Done done) override;
    void reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                            Completion<std::optional<AssistantPermissionRequest>> done) override;
    void reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                          Completion<std::optional<AssistantQuestionRequest>> done) override;
    void setPermissionMode(const std::string &conversation, AssistantPermissionMode mode, Completion<PermissionModeChange> done) override;
    void setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done) override;
    void setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool ultracode,
                   Completion<LiveRetune> done) override;
    void backgroundTasks(const std::string &conversation, const std::optional<std::string> &toolCallID, Completion<bool> done) override;
    void stopTask(const std::string &conversation, const std::string &taskID, Completion<bool> done) override;
    void generateTitle(const std::string &conversation, const std::string &description,
                       Completion<std::optional<std::string>> done) override;
    void contextUsage(const std::string &conversation, Completion<std::optional<ContextUsage>> done) override;
    void askSideQuestion(const std::string &conversation, const std::string &question, const std::vector<SideExchange> &history,
                         Completion<std::optional<SideAnswer>> done) override;
    void complete(const std::string &prompt, const std::string &purpose, Completion<CompletionOutcome> done) override;
    void prewarm(const AssistantRequest &request) override;

    // The launch configuration of a request.
    SessionConfig sessionConfig(const AssistantRequest &request) const;
    // The content blocks of the turn's user line.
    static std::vector<UserContentPiece> userContentPieces(const AssistantRequest &request);
    // "/word ..." whose word is letters, digits, "-", "_" or ":".
    static bool isSlashCommand(std::string_view text);

private:
    ClaudeCodeSessionPool &pool() const;
    ClaudeCodeSessionPool *m_pool = nullptr;
};

} // namespace tamb
