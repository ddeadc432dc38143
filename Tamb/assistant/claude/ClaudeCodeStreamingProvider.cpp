/*
 * Turns assistant requests into session configurations and user content, and runs them on pooled
 * CLI sessions. A turn returns an outer event stream at once; the pool supplies the session later,
 * whose inner stream is then relayed into the outer one, with cancellation passed the other way.
 * Most other calls forward to the pool and bring the answer to the main thread. One-shot
 * completions bypass the pool and run with the provider's own credential and runner.
 */
#include "assistant/claude/ClaudeCodeStreamingProvider.h"

#include <atomic>
#include <mutex>

#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/ClaudeOneShot.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Treats a present but empty text like a missing one, so callers need a single check and add no
// empty content piece.
std::optional<std::string> nonEmpty(const std::optional<std::string> &text)
{
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Hands a completion's value to the main thread.
template<class T> std::function<void(T)> onMain(std::function<void(T)> done)
{
    // Good for one call, as done is moved into the main-thread task. The wrapper itself is never
    // empty, so an empty done would pass a null check further down and throw when called; callers
    // must supply one.
    return [done = std::move(done)](T value) mutable {
        runOnMain([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
    };
}

// Events of a session's turn are passed on where they are produced; the
// outer stream buffers them for its own consumer.
DispatchQueue &relayQueue()
{
    // Never deleted, so a session that still produces events while the application exits does not
    // meet a destroyed queue.
    static ImmediateQueue *queue = new ImmediateQueue("org.tamb.assistant.relay");
    return *queue;
}

} // namespace

ClaudeCodeStreamingProvider::ClaudeCodeStreamingProvider(std::optional<std::string> cwd, AssistantPermissionMode mode,
                                                         AssistantCredential credential, AgentRunner runner, ClaudeCodeSessionPool *pool)
    : cwd(std::move(cwd))
    , mode(mode)
    , credential(std::move(credential))
    , runner(std::move(runner))
    , m_pool(pool)
{
}

ClaudeCodeSessionPool &ClaudeCodeStreamingProvider::pool() const
{
    // A null m_pool selects the shared pool, which is then created only when first needed. A pool
    // that was passed in is not owned and must outlive the provider.
    return m_pool ? *m_pool : ClaudeCodeSessionPool::shared();
}

// Joins what the provider holds (directory, mode, credential) with what the request brings. Both
// prewarm and stream build their configuration here, which lets a turn match the process that was
// warmed up for it.
SessionConfig ClaudeCodeStreamingProvider::sessionConfig(const AssistantRequest &request) const
{
    SessionConfig config;
    config.conversationID = request.conversationID;
    config.resume = request.resume;
    config.forkFrom = request.forkFrom;
    config.resumeSessionAt = request.forkCut;
    config.cwd = cwd;
    config.model = request.model;
    config.effort = request.effort;
    config.sessionFlags = request.sessionFlags;
    config.permissionsRevision = request.permissionsRevision;
    config.system = request.system;
    config.permissionMode = claude_json::cliPermissionMode(mode);
    // False for BypassPermissions alone; under the other modes the process is set up to ask.
    config.promptsForPermission = mode != AssistantPermissionMode::BypassPermissions;
    config.credential = AgentCLI::launchCredential(request.runner, credential);
    config.storeDir = request.sessionStoreDir;
    config.runner = request.runner;
    config.accountID = request.accountID;
    return config;
}

// Judges the first word only, after trimming. "/compact now" gives "/compact" and is a command;
// "/usr/bin" is not, because of its second slash, and neither is a lone "/". A colon is allowed,
// so "/tools:run" passes.
bool ClaudeCodeStreamingProvider::isSlashCommand(std::string_view text)
{
    std::string_view word = trimmed(text, WhiteSpace::Ascii);
    for (size_t i = 0; i < word.size(); ++i) {
        if (isWhiteSpace(static_cast<unsigned char>(word[i]), WhiteSpace::Ascii)) {
            word = word.substr(0, i);
            break;
        }
    }
    if (word.size() < 2 || word.front() != '/') return false;
    for (size_t i = 1; i < word.size(); ++i) {
        // The cast matters: std::isalnum has undefined behaviour for negative values, which a
        // plain char can hold for bytes from 0x80 up.
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // Bytes of non-ASCII characters count as letters.
        const bool allowed = std::isalnum(c) || c == '-' || c == '_' || c == ':' || c >= 0x80;
        if (!allowed) return false;
    }
    return true;
}

// Builds the content of one turn in a fixed order: recap, editor state and text, then images. Only
// the newest user message is used; without one, just the recap and editor state remain, and the
// result can be empty.
std::vector<UserContentPiece> ClaudeCodeStreamingProvider::userContentPieces(const AssistantRequest &request)
{
    const APIMessage *last = nullptr;
    // There is no early exit, so the last match wins.
    for (const APIMessage &message : request.messages)
        if (message.role == Role::User) last = &message;
    std::string userText;
    bool first = true;
    if (last) {
        for (const ContentBlock &block : last->content) {
            if (const auto *text = block.as<ContentBlock::Text>()) {
                // The flag, rather than a test for empty text, decides on the separator: blocks ""
                // and "a" give "\na", so an empty first block still counts as a line.
                if (!first) userText += "\n";
                userText += text->text;
                first = false;
            }
        }
    }
    const std::optional<std::string> editorState = nonEmpty(request.editorState);
    const std::optional<std::string> recap = nonEmpty(request.contextRecap);

    std::vector<UserContentPiece> pieces;
    if (recap) pieces.push_back(UserContentPiece::textPiece(*recap));
    // A command keeps a piece of its own, with nothing put before its text. Joined as below,
    // "/compact" would come after the editor state and no longer open its piece.
    if (isSlashCommand(userText)) {
        if (editorState) pieces.push_back(UserContentPiece::textPiece(*editorState));
        if (!userText.empty()) pieces.push_back(UserContentPiece::textPiece(userText));
    } else {
        std::string joined = editorState.value_or("");
        // The blank line appears only between two present parts: state "E" and text "hi" give
        // "E\n\nhi", while "hi" without state stays "hi".
        if (!userText.empty()) joined += (joined.empty() ? "" : "\n\n") + userText;
        if (!joined.empty()) pieces.push_back(UserContentPiece::textPiece(std::move(joined)));
    }
    if (last) {
        // A second pass puts the images after all text, in their original order, and skips those
        // without data.
        for (const ContentBlock &block : last->content)
            if (const auto *image = block.as<ContentBlock::Image>(); image && !image->data.empty())
                pieces.push_back(UserContentPiece::imagePiece(image->mediaType, image->data));
    }
    return pieces;
}

// Returns before any session exists; launch errors and events arrive through the stream.
// Cancelling can happen at any point of that, which is what the shared Relay is for.
std::shared_ptr<AssistantEventStream> ClaudeCodeStreamingProvider::stream(const AssistantRequest &request)
{
    // Shared by the termination handler and the session callback, which may run on different
    // threads. The mutex guards both fields.
    struct Relay {
        std::mutex mutex;
        bool cancelled = false;
        std::shared_ptr<AssistantEventStream> inner;
    };
    auto relay = std::make_shared<Relay>();
    auto outer = AssistantEventStream::make();
    // Captures relay but not outer, since a stream holding a handler that holds the stream would
    // never be freed. A normal finish or failure needs no forwarding: it came from the inner
    // stream or from a failed launch.
    outer->setOnTermination([relay](AssistantEventStream::Termination how) {
        if (how != AssistantEventStream::Termination::Cancelled) return;
        std::shared_ptr<AssistantEventStream> inner;
        {
            std::lock_guard lock(relay->mutex);
            relay->cancelled = true;
            inner = relay->inner;
        }
        // Called after the lock is released, so whatever the cancellation sets off can take the
        // mutex again.
        if (inner) inner->cancel();
    });

    SessionConfig config = sessionConfig(request);
    std::vector<UserContentPiece> pieces = userContentPieces(request);
    pool().sessionForTurn(
        config,
        [outer](bool matched) {
            // Announces a start only when no live process matched, as that is when a launch
            // follows.
            if (!matched) outer->yield(assistant_event::Starting{});
        },
        [pieces, outer, relay](Result<std::shared_ptr<CLISession>> session) {
            if (!session) {
                // Also the way a turn ends when its conversation was dropped during a retune: the
                // pool then answers with an error, not a session.
                outer->fail(AssistantError::cli(session.error().message));
                return;
            }
            {
                std::lock_guard lock(relay->mutex);
                // Cancelled before the session was ready, so the user's text is never sent. The
                // outer stream has already ended through its cancellation.
                if (relay->cancelled) return;
            }
            auto inner = (*session)->sendUserLine(pieces);
            bool cancelled;
            {
                // The lock was free while the line was sent, so a cancellation may have slipped
                // in. Storing inner and reading the flag under one lock settles it: an earlier
                // cancel shows in the flag and is carried out below, a later one finds inner in
                // the handler.
                std::lock_guard lock(relay->mutex);
                relay->inner = inner;
                cancelled = relay->cancelled;
            }
            if (cancelled) {
                inner->cancel();
                return;
            }
            inner->consume([outer](AssistantEvent &&event) { outer->yield(std::move(event)); },
                           [outer](const std::optional<AssistantError> &failure) {
                               if (failure) outer->fail(*failure);
                               else outer->finish();
                           },
                           &relayQueue());
        });
    return outer;
}

void ClaudeCodeStreamingProvider::endSession(const std::string &conversation)
{
    // Returns without waiting for the process to close. It also ends a turn that is still waiting
    // on a retune.
    pool().drop(conversation);
}

void ClaudeCodeStreamingProvider::interrupt(const std::string &conversation, Completion<InterruptOutcome> done)
{
    pool().interrupt(conversation, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::resumeTurn(const std::string &conversation, Completion<std::optional<DeliveredTurn>> done)
{
    pool().resumeOrphanedTurn(conversation, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::nextUnsolicitedTurn(const std::string &conversation, Completion<TurnDelivery> done)
{
    pool().nextUnsolicitedTurn(conversation, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::nextDroppedReply(const std::string &conversation, Completion<bool> done)
{
    pool().nextDroppedReply(conversation, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::adoptBackgroundWork(const std::string &conversation, const std::vector<AssistantBackgroundTask> &tasks,
                                                      const std::vector<AssistantSchedule> &schedules, Completion<bool> done)
{
    pool().storeBackgroundWork(conversation, tasks, schedules, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::releaseHeldTurn(const std::string &conversation, Done done)
{
    // Checks done itself because it may be empty, and onMain fits only completions that take a
    // value.
    pool().declineOrphanedTurn(conversation, [done = std::move(done)] {
        if (done) runOnMain(done);
    });
}

void ClaudeCodeStreamingProvider::reattachPermission(const std::string &conversation, const AssistantPermissionRequest &request,
                                                     Completion<std::optional<AssistantPermissionRequest>> done)
{
    pool().rearmParkedPermission(conversation, request, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::reattachQuestion(const std::string &conversation, const AssistantQuestionRequest &request,
                                                   Completion<std::optional<AssistantQuestionRequest>> done)
{
    pool().rearmParkedQuestion(conversation, request, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::setPermissionMode(const std::string &conversation, AssistantPermissionMode newMode,
                                                    Completion<PermissionModeChange> done)
{
    // Changes the running process but not the provider's mode member. The next turn builds its
    // configuration from that member and retunes the process to whatever it then holds.
    pool().setPermissionMode(conversation, claude_json::cliPermissionMode(newMode), onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::setModel(const std::string &conversation, const std::string &model, Completion<LiveRetune> done)
{
    // Lasts until the next turn, which retunes the process to the model of its own request.
    pool().setModel(conversation, model, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::setEffort(const std::string &conversation, const std::optional<std::string> &effort, bool ultracode,
                                            Completion<LiveRetune> done)
{
    pool().setEffort(conversation, effort, ultracode, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::backgroundTasks(const std::string &conversation, const std::optional<std::string> &toolCallID,
                                                  Completion<bool> done)
{
    pool().backgroundTasks(conversation, toolCallID, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::stopTask(const std::string &conversation, const std::string &taskID, Completion<bool> done)
{
    pool().stopTask(conversation, taskID, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::generateTitle(const std::string &conversation, const std::string &description,
                                                Completion<std::optional<std::string>> done)
{
    // Answers nullopt straight away if the conversation has no live process; none is launched for
    // a title.
    pool().generateTitle(conversation, description, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::contextUsage(const std::string &conversation, Completion<std::optional<ContextUsage>> done)
{
    pool().contextUsage(conversation, onMain(std::move(done)));
}

void ClaudeCodeStreamingProvider::askSideQuestion(const std::string &conversation, const std::string &question,
                                                  const std::vector<SideExchange> &history, Completion<std::optional<SideAnswer>> done)
{
    pool().askSideQuestion(conversation, question, history, onMain(std::move(done)));
}

// Needs no conversation and leaves the pooled sessions alone. Here done is passed on as it is,
// without the hop to the main thread that the pool calls get.
void ClaudeCodeStreamingProvider::complete(const std::string &prompt, const std::string &purpose, Completion<CompletionOutcome> done)
{
    // The credential and the runner are the same account's.
    ClaudeOneShotRequest request;
    request.prompt = prompt;
    request.purpose = purpose;
    request.credential = credential;
    request.runner = runner.command;
    request.model = "sonnet";
    request.timeLimit = std::chrono::seconds(20);
    runClaudeOneShot(request, std::move(done));
}

void ClaudeCodeStreamingProvider::prewarm(const AssistantRequest &request)
{
    // The result is ignored because the pool keeps the session it files. After a failed launch
    // nothing is listed, so the next turn simply tries to launch again.
    pool().session(sessionConfig(request), [](Result<std::shared_ptr<CLISession>>) {});
}

} // namespace tamb
