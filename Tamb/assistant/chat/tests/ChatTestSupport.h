#pragma once

#include <deque>
#include <ostream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/chat/testing/RealBackEndChat.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

namespace tamb {
// Found by argument-dependent lookup: failures show blocks as JSON, not bytes.
inline void PrintTo(const ContentBlock &block, std::ostream *out) { *out << block.toJSON().serialize(); }

// A message of `role` holding `content`, streaming or done, its times read
// on `clock` (null: the system's).
inline std::shared_ptr<ChatMessage> chatMessage(Role role, std::vector<ContentBlock> content, bool streaming = false, Clock *clock = nullptr)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    init.isStreaming = streaming;
    return std::make_shared<ChatMessage>(std::move(init), clock);
}
} // namespace tamb

namespace tamb::chat_testing {

// The chat's main queue in a test: work waits until the test drains it, as
// work posted to the main thread waits for the event loop. Work may be
// posted from any thread (the image queue answers through it).
class ManualQueue final : public DispatchQueue {
public:
    ManualQueue();
    ~ManualQueue() override;
    void async(std::function<void()> work) override;
    const std::string &label() const override;
    // Runs queued work, and the work it queues, until none is left.
    void drain();
    size_t pending() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_work;
    std::string m_label = "org.tamb.test-main";
};

// A provider played by the test: every stream() hands out a stream the test
// feeds; every requirement that answers later keeps its completion for the
// test to call.
class ScriptedProvider final : public AssistantProvider {
public:
    ProviderKind providerKind = ProviderKind::ClaudeCodeStreaming;
    bool editorTools = false;
    std::vector<AssistantRequest> requests;
    std::vector<std::shared_ptr<AssistantEventStream>> streams;
    std::vector<std::string> endedSessions;
    std::vector<std::string> interrupts;
    std::vector<Completion<InterruptOutcome>> interruptAnswers;
    std::vector<std::pair<std::string, Completion<LiveRetune>>> modelPushes;
    std::vector<std::pair<std::optional<std::string>, Completion<LiveRetune>>> effortPushes;
    std::vector<std::pair<AssistantPermissionMode, Completion<PermissionModeChange>>> modePushes;
    std::vector<std::pair<std::string, Completion<std::optional<std::string>>>> titleRequests;
    std::vector<Completion<TurnDelivery>> unsolicitedWaits;
    std::vector<Completion<bool>> droppedReplyWaits;
    std::vector<std::string> stoppedTasks;
    std::vector<std::optional<std::string>> backgroundRequests;
    std::vector<Completion<bool>> compactions;
    // When set, answers the model and effort pushes at once.
    std::optional<LiveRetune> retuneAnswer;
    std::optional<PermissionModeChange> modeAnswer;

    ProviderKind kind() const override { return providerKind; }
    bool usesEditorTools() const override { return editorTools; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &request) override;
    void endSession(const std::string &conversation) override { endedSessions.push_back(conversation); }
    void interrupt(const std::string &conversation, Completion<InterruptOutcome> done) override;
    void setPermissionMode(const std::string &conversation, AssistantPermissionMode mode, Completion<PermissionModeChange> done) override;
    void setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done) override;
    void setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool ultracode,
                   Completion<LiveRetune> done) override;
    void generateTitle(const std::string &conversation, const std::string &description,
                       Completion<std::optional<std::string>> done) override;
    void nextUnsolicitedTurn(const std::string &, Completion<TurnDelivery> done) override { unsolicitedWaits.push_back(std::move(done)); }
    void nextDroppedReply(const std::string &, Completion<bool> done) override { droppedReplyWaits.push_back(std::move(done)); }
    void stopTask(const std::string &, const std::string &taskID, Completion<bool> done) override
    {
        stoppedTasks.push_back(taskID);
        done(true);
    }
    void backgroundTasks(const std::string &, const std::optional<std::string> &toolCallID, Completion<bool> done) override
    {
        backgroundRequests.push_back(toolCallID);
        done(true);
    }
    void compact(const std::string &, Completion<bool> done) override { compactions.push_back(std::move(done)); }

    // Side questions: each ask is recorded with the conversation it named
    // and answered from `sideAnswers` in order (none once they run out).
    struct SideAsk {
        std::string conversation;
        std::string question;
        size_t exchanges = 0;
    };
    std::vector<SideAsk> sideAsks;
    std::deque<std::optional<SideAnswer>> sideAnswers;
    std::vector<AssistantRequest> prewarms;
    // The order of asks and prewarms: "ask", "prewarm".
    std::vector<std::string> sideLog;
    // When set, asks wait in heldSideAnswers for the test to answer.
    bool holdSideAnswers = false;
    std::vector<Completion<std::optional<SideAnswer>>> heldSideAnswers;
    void askSideQuestion(const std::string &conversation, const std::string &question, const std::vector<SideExchange> &history,
                         Completion<std::optional<SideAnswer>> done) override
    {
        sideAsks.push_back({conversation, question, history.size()});
        sideLog.push_back("ask");
        if (holdSideAnswers) return heldSideAnswers.push_back(std::move(done));
        std::optional<SideAnswer> answer;
        if (!sideAnswers.empty()) {
            answer = std::move(sideAnswers.front());
            sideAnswers.pop_front();
        }
        done(std::move(answer));
    }
    void prewarm(const AssistantRequest &request) override
    {
        prewarms.push_back(request);
        sideLog.push_back("prewarm");
    }

    // Restart reconnection: the calls are recorded and answered at once.
    std::vector<RestoredBackendSession> restoredSessions;
    std::vector<std::pair<std::vector<AssistantBackgroundTask>, std::vector<AssistantSchedule>>> adoptions;
    bool adoptsBackgroundWork = false;
    int resumeRequests = 0;
    int heldTurnReleases = 0;
    // Taken by the next resumeTurn.
    std::optional<DeliveredTurn> survivingTurn;
    std::vector<std::string> reattachedCards;
    std::function<std::optional<AssistantPermissionRequest>(const AssistantPermissionRequest &)> livePermission;
    std::function<std::optional<AssistantQuestionRequest>(const AssistantQuestionRequest &)> liveQuestion;

    void restoreSession(const std::string &, const RestoredBackendSession &session, Done done) override
    {
        restoredSessions.push_back(session);
        done();
    }
    void adoptBackgroundWork(const std::string &, const std::vector<AssistantBackgroundTask> &tasks,
                             const std::vector<AssistantSchedule> &schedules, Completion<bool> done) override
    {
        adoptions.emplace_back(tasks, schedules);
        done(adoptsBackgroundWork);
    }
    void resumeTurn(const std::string &, Completion<std::optional<DeliveredTurn>> done) override
    {
        ++resumeRequests;
        done(std::exchange(survivingTurn, std::nullopt));
    }
    void releaseHeldTurn(const std::string &, Done done) override
    {
        ++heldTurnReleases;
        done();
    }
    void reattachPermission(const std::string &, const AssistantPermissionRequest &request,
                            Completion<std::optional<AssistantPermissionRequest>> done) override
    {
        reattachedCards.push_back(request.id);
        done(livePermission ? livePermission(request) : std::nullopt);
    }
    void reattachQuestion(const std::string &, const AssistantQuestionRequest &request,
                          Completion<std::optional<AssistantQuestionRequest>> done) override
    {
        reattachedCards.push_back(request.id);
        done(liveQuestion ? liveQuestion(request) : std::nullopt);
    }

    std::shared_ptr<AssistantEventStream> current() const { return streams.empty() ? nullptr : streams.back(); }
};

// A chat over private settings, store, clock and queue, whose provider is a
// ScriptedProvider.
class ChatFixture : public ::testing::Test {
public:
    ChatFixture();
    ~ChatFixture() override;

    void drain() { queue.drain(); }
    void advance(double seconds);
    // Sends and lets the turn open its stream.
    void sendAndOpen(const std::string &text);
    // Feeds events to the current stream and applies them.
    void feed(std::vector<AssistantEvent> events);
    void finish();
    void fail(AssistantError error);
    // The message's text and phase kind, for readable expectations.
    std::vector<std::string> transcript() const;
    ChatMessage &last() const { return *chat->messages().back(); }
    std::optional<TurnPhase::Kind> lastPhase() const;
    // Lets queued work run until the chat stores no attachment any more;
    // false when it still does after the event loop's usual wait.
    bool attachmentsSettled()
    {
        return testing::runUntil([this] {
            drain();
            return chat->pendingAttachments() == 0;
        });
    }

    ManualClock clock;
    ManualQueue queue;
    AssistantAccountStore accounts{nullptr, MemorySecrets().secrets()};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    AccountUsageStore usageStore{&clock};
    std::string storageFolder;
    std::unique_ptr<AssistantImageStore> images;
    std::unique_ptr<AssistantTranscripts> transcripts;
    AgentCLIVersions versions{&settings.codexCatalog()};
    CLIUpdateCheck updates{queue, &versions};
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::optional<CLIVersion> installedVersion;
    // When set, a probe of the installed agent waits here for the test.
    bool holdAgentProbes = false;
    std::vector<std::function<void(std::optional<CLIVersion>)>> heldAgentProbes;
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> chat;
    int persists = 0;
};

// A background-work record holding just these live tasks.
inline AssistantState::BackgroundWorkState workWith(std::vector<AssistantBackgroundTask> tasks)
{
    AssistantState::BackgroundWorkState work;
    work.tasks = std::move(tasks);
    return work;
}

// Event makers.
AssistantEvent text(std::string delta);
AssistantEvent complete(std::string reply, StopReason reason = StopReason::endTurn(), std::optional<TurnStats> stats = std::nullopt);
AssistantPermissionRequest permission(std::string id, std::string tool, std::vector<std::string> *answers,
                                      bool isPlanApproval = false);

} // namespace tamb::chat_testing
