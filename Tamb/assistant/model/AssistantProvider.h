#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentRunner.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantEventStream.h"
#include "assistant/model/AssistantRequest.h"
#include "assistant/model/PermissionRequests.h"
#include "agents/ProviderKind.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/side/SideExchange.h"

namespace tamb {

// Why a turn exists.
enum class AssistantTurnKind { Send, Resumed, Unsolicited, Continuation };
// The kind's name in log lines.
std::string_view turnKindName(AssistantTurnKind kind);

// A turn the chat did not start with stream().
struct DeliveredTurn {
    AssistantTurnKind kind = AssistantTurnKind::Send;
    std::shared_ptr<AssistantEventStream> events;
    std::optional<std::string> accountID;
};

// The answer to a wait for a back-end-started turn. A report is what the
// back-end said between turns that starts none (its background work
// changed, a background task ended): the chat shows it and goes on waiting.
struct TurnDelivery {
    enum class Kind { Turn, None, BackendGone, Report };
    Kind kind = Kind::None;
    std::optional<DeliveredTurn> turn;
    std::vector<AssistantEvent> report;
    static TurnDelivery none() { return {Kind::None, std::nullopt, {}}; }
    static TurnDelivery backendGone() { return {Kind::BackendGone, std::nullopt, {}}; }
    static TurnDelivery delivered(DeliveredTurn turn) { return {Kind::Turn, std::move(turn), {}}; }
    static TurnDelivery reported(std::vector<AssistantEvent> events) { return {Kind::Report, std::nullopt, std::move(events)}; }
};

// What a chat restored from disk hands its provider.
struct RestoredBackendSession {
    std::string backendSessionID;
    std::optional<std::string> turnID;
    std::optional<std::string> storeDir;
    AgentRunner runner;
};

enum class InterruptOutcome { Acknowledged, NotRunning, Unconfirmed };

// The answer to a live change of mode, model or effort.
struct LiveChange {
    enum class Kind { Applied, Refused, Unconfirmed };
    Kind kind = Kind::Unconfirmed;
    std::string refusal; // Refused: why
    static LiveChange applied() { return {Kind::Applied, {}}; }
    static LiveChange refused(std::string why) { return {Kind::Refused, std::move(why)}; }
    static LiveChange unconfirmed() { return {Kind::Unconfirmed, {}}; }
    friend bool operator==(const LiveChange &, const LiveChange &) = default;
};
using PermissionModeChange = LiveChange;
using LiveRetune = LiveChange;

struct CompletionOutcome {
    enum class Kind { Text, UsageLimited, Failed };
    Kind kind = Kind::Failed;
    std::string text; // Text: the reply, trimmed
    static CompletionOutcome reply(std::string text) { return {Kind::Text, std::move(text)}; }
    static CompletionOutcome usageLimited() { return {Kind::UsageLimited, {}}; }
    static CompletionOutcome failed() { return {Kind::Failed, {}}; }
    friend bool operator==(const CompletionOutcome &, const CompletionOutcome &) = default;
};

// The contract of a chat back-end. A chat holds one provider and calls it
// for everything concerning the back-end; live state (processes, pending
// cards, held turns) lives in the back-end's pool, keyed by conversation id.
//
// Nothing here throws or blocks. stream() and endSession() return at once;
// every other requirement answers through its completion, which is called
// exactly once, on the main thread. A back-end that lacks a capability
// answers at once with the default (the base implementations here).
class AssistantProvider {
public:
    template<class T> using Completion = std::function<void(T)>;
    using Done = std::function<void()>;

    virtual ~AssistantProvider();

    virtual ProviderKind kind() const = 0;
    virtual bool usesEditorTools() const = 0;
    virtual std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &request) = 0;
    virtual void endSession(const std::string &conversation) = 0;

    virtual void interrupt(const std::string &conversation, Completion<InterruptOutcome> done);
    virtual void restoreSession(const std::string &conversation, const RestoredBackendSession &session, Done done);
    virtual void resumeTurn(const std::string &conversation, Completion<std::optional<DeliveredTurn>> done);
    virtual void nextUnsolicitedTurn(const std::string &conversation, Completion<TurnDelivery> done);
    virtual void nextDroppedReply(const std::string &conversation, Completion<bool> done);
    virtual void adoptBackgroundWork(const std::string &conversation, const std::vector<AssistantBackgroundTask> &tasks,
                                     const std::vector<AssistantSchedule> &schedules, Completion<bool> done);
    virtual void releaseHeldTurn(const std::string &conversation, Done done);
    virtual void reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                                    Completion<std::optional<AssistantPermissionRequest>> done);
    virtual void reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                                  Completion<std::optional<AssistantQuestionRequest>> done);
    virtual void setPermissionMode(const std::string &conversation, AssistantPermissionMode mode, Completion<PermissionModeChange> done);
    virtual void setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done);
    virtual void setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool ultracode,
                           Completion<LiveRetune> done);
    virtual void backgroundTasks(const std::string &conversation, const std::optional<std::string> &toolCallID, Completion<bool> done);
    virtual void stopTask(const std::string &conversation, const std::string &taskID, Completion<bool> done);
    virtual void generateTitle(const std::string &conversation, const std::string &description, Completion<std::optional<std::string>> done);
    virtual void contextUsage(const std::string &conversation, Completion<std::optional<ContextUsage>> done);
    virtual void askSideQuestion(const std::string &conversation, const std::string &question, const std::vector<SideExchange> &history,
                                 Completion<std::optional<SideAnswer>> done);
    virtual void compact(const std::string &conversation, Completion<bool> done);
    virtual void complete(const std::string &prompt, const std::string &purpose, Completion<CompletionOutcome> done);
    virtual void prewarm(const AssistantRequest &request);
};

} // namespace tamb
