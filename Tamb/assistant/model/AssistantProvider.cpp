#include "assistant/model/AssistantProvider.h"

namespace tamb {

std::string_view turnKindName(AssistantTurnKind kind)
{
    switch (kind) {
    case AssistantTurnKind::Send: return "send";
    case AssistantTurnKind::Resumed: return "resumed";
    case AssistantTurnKind::Unsolicited: return "unsolicited";
    case AssistantTurnKind::Continuation: return "continuation";
    }
    return "send";
}

AssistantProvider::~AssistantProvider() = default;

void AssistantProvider::interrupt(const std::string &, Completion<InterruptOutcome> done)
{
    done(InterruptOutcome::NotRunning);
}

void AssistantProvider::restoreSession(const std::string &, const RestoredBackendSession &, Done done)
{
    if (done) done();
}

void AssistantProvider::resumeTurn(const std::string &, Completion<std::optional<DeliveredTurn>> done)
{
    done(std::nullopt);
}

void AssistantProvider::nextUnsolicitedTurn(const std::string &, Completion<TurnDelivery> done)
{
    done(TurnDelivery::none());
}

void AssistantProvider::nextDroppedReply(const std::string &, Completion<bool> done)
{
    done(false);
}

void AssistantProvider::adoptBackgroundWork(const std::string &, const std::vector<AssistantBackgroundTask> &,
                                            const std::vector<AssistantSchedule> &, Completion<bool> done)
{
    done(false);
}

void AssistantProvider::releaseHeldTurn(const std::string &, Done done)
{
    if (done) done();
}

void AssistantProvider::reattachPermission(const std::string &, const AssistantPermissionRequest &,
                                           Completion<std::optional<AssistantPermissionRequest>> done)
{
    done(std::nullopt);
}

void AssistantProvider::reattachQuestion(const std::string &, const AssistantQuestionRequest &,
                                         Completion<std::optional<AssistantQuestionRequest>> done)
{
    done(std::nullopt);
}

void AssistantProvider::setPermissionMode(const std::string &, AssistantPermissionMode, Completion<PermissionModeChange> done)
{
    done(LiveChange::unconfirmed());
}

void AssistantProvider::setModel(const std::string &, const std::string &, Completion<LiveRetune> done)
{
    done(LiveChange::unconfirmed());
}

void AssistantProvider::setEffort(const std::string &, const std::optional<std::string> &, bool, Completion<LiveRetune> done)
{
    done(LiveChange::unconfirmed());
}

void AssistantProvider::backgroundTasks(const std::string &, const std::optional<std::string> &, Completion<bool> done)
{
    done(false);
}

void AssistantProvider::stopTask(const std::string &, const std::string &, Completion<bool> done)
{
    done(false);
}

void AssistantProvider::generateTitle(const std::string &, const std::string &, Completion<std::optional<std::string>> done)
{
    done(std::nullopt);
}

void AssistantProvider::contextUsage(const std::string &, Completion<std::optional<ContextUsage>> done)
{
    done(std::nullopt);
}

void AssistantProvider::askSideQuestion(const std::string &, const std::string &, const std::vector<SideExchange> &,
                                        Completion<std::optional<SideAnswer>> done)
{
    done(std::nullopt);
}

void AssistantProvider::compact(const std::string &, Completion<bool> done)
{
    done(false);
}

void AssistantProvider::complete(const std::string &, const std::string &, Completion<CompletionOutcome> done)
{
    done(CompletionOutcome::failed());
}

void AssistantProvider::prewarm(const AssistantRequest &) {}

} // namespace tamb
