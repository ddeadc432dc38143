// The Codex provider's side of a restart: a turn that was running when the
// previous instance stopped is handed back by the server pool (its held
// messages first, then the live ones) and followed to its end like any
// turn; a chat with nothing in flight gives its held thread up.

#include "assistant/codex/CodexProvider.h"

#include <mutex>

#include "assistant/codex/CodexAgentTools.h"
#include "assistant/codex/CodexApprovals.h"
#include "assistant/codex/CodexFailureTexts.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexTurnState.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

// What the resumed turn's thread and its stream's termination share.
struct ResumedTask {
    std::mutex lock;
    bool cancelled = false;
    std::shared_ptr<CodexMessageStream> messages;
};

// Blocks its thread until the turn is over. codexReadTurn passes events on through the sink as
// they arrive and returns the closing event separately, so that the pool's books can be settled
// before the chat sees it.
void followResumedTurn(CodexServerPool &pool, const std::string &chatID, AssistantPermissionMode mode, CodexServerPool::HeldTurn held,
                       const std::shared_ptr<AssistantEventStream> &events, const std::shared_ptr<ResumedTask> &task)
{
    const CodexEventSink sink = [events](AssistantEvent event) { events->yield(std::move(event)); };
    std::optional<AssistantEvent> final = codexReadTurn(*held.notifications, held.connection, mode, held.turnID, sink);
    held.notifications->cancel();
    // No closing event means the messages stopped early. If the chat cancelled, that was its own
    // doing and nothing is reported; otherwise the server went away and the stream has to fail, or
    // its reader would wait on.
    if (!final) {
        std::lock_guard lock(task->lock);
        if (!task->cancelled)
            events->fail(AssistantError::cli("codex app-server closed before the turn ended"));
        return;
    }
    // Must come before the final event is yielded: a chat that reacts to that event at once then
    // finds no turn marked as running.
    pool.noteTurnEnded(chatID, held.key, held.accountID, *final);
    events->yield(std::move(*final));
    events->finish();
}

} // namespace

void CodexProvider::resumeTurn(const std::string &conversation, Completion<std::optional<DeliveredTurn>> done)
{
    // The work captures the pool, the chat id and a copy of the mode instead of `this`, so it does
    // not depend on the provider staying alive.
    CodexServerPool *servers = &pool();
    const AssistantPermissionMode turnMode = mode;
    servers->detach([servers, conversation, turnMode, done = std::move(done)]() mutable {
        std::optional<CodexServerPool::HeldTurn> held = servers->claimHeldTurn(conversation);
        if (!held) {
            runOnMain([done = std::move(done)] {
                if (done)
                    done(std::nullopt);
            });
            return;
        }
        auto events = AssistantEventStream::make();
        auto task = std::make_shared<ResumedTask>();
        task->messages = held->notifications;
        // Installed before the reading thread starts, so that a cancel cannot fall between the
        // two.
        events->setOnTermination([task, servers, conversation](AssistantEventStream::Termination how) {
            if (how != AssistantEventStream::Termination::Cancelled)
                return;
            std::shared_ptr<CodexMessageStream> messages;
            {
                std::lock_guard lock(task->lock);
                // Set before the messages are cancelled: the reader wakes up because of that
                // cancel and checks this flag to tell it from a lost server.
                task->cancelled = true;
                messages = task->messages;
            }
            if (messages)
                messages->cancel();
            // The interrupt waits for the server's answer, so it gets its own thread instead of
            // holding up whoever ended the stream.
            servers->detach([servers, conversation] { servers->interrupt(conversation); });
        });
        DeliveredTurn turn;
        turn.kind = AssistantTurnKind::Resumed;
        turn.events = events;
        if (!held->accountID.empty())
            turn.accountID = held->accountID;
        // Reading gets a second thread, so `done` receives the stream while the turn still runs,
        // not after it.
        servers->detach([servers, conversation, turnMode, held = std::move(*held), events, task]() mutable {
            followResumedTurn(*servers, conversation, turnMode, std::move(held), events, task);
        });
        runOnMain([done = std::move(done), turn = std::move(turn)]() mutable {
            if (done)
                done(std::move(turn));
        });
    });
}

void CodexProvider::releaseHeldTurn(const std::string &conversation, Done done)
{
    CodexServerPool *servers = &pool();
    // Declining may wait for the adoption of held servers, hence the thread. `done` runs even when
    // the chat held nothing.
    servers->detach([servers, conversation, done = std::move(done)]() mutable {
        servers->declineHeldTurn(conversation);
        runOnMain([done = std::move(done)] {
            if (done)
                done();
        });
    });
}

} // namespace tamb
