/*
 * Drives a chat from a test: a queue that runs work only when drained, a provider that keeps calls
 * and completions for the test, and a fixture that wires both into a hub. A fixture call such as
 * feed() pushes events into the provider's newest stream and then drains the queue, so what the
 * chat posted has run, on the test's thread, before the call returns. A stream must have been
 * opened, usually by sendAndOpen(), before feed(), finish() or fail() is used.
 */
#include "ChatTestSupport.h"

#include "assistant/chat/ComposerImages.h"

#include "foundation/testing/TestEnvironment.h"

#include <chrono>

namespace tamb::chat_testing {

ManualQueue::ManualQueue() = default;
// Runs while the lock and the deque still exist, since members are destroyed only after this body.
ManualQueue::~ManualQueue() { retire(); }
void ManualQueue::async(std::function<void()> work)
{
    std::lock_guard lock(m_lock);
    m_work.push_back(std::move(work));
}
const std::string &ManualQueue::label() const { return m_label; }

size_t ManualQueue::pending() const
{
    std::lock_guard lock(m_lock);
    return m_work.size();
}

void ManualQueue::drain()
{
    // Work that keeps queueing more work fails the test after 100000 items instead of hanging it.
    // The assertion leaves only this function; the calling test goes on.
    for (int guard = 0;; ++guard) {
        ASSERT_LT(guard, 100000) << "the queue never ran dry";
        std::function<void()> work;
        {
            // The lock covers just the removal. Work may call async(), which takes the same
            // non-recursive mutex, so running it under the lock would deadlock.
            std::lock_guard lock(m_lock);
            if (m_work.empty()) return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

std::shared_ptr<AssistantEventStream> ScriptedProvider::stream(const AssistantRequest &request)
{
    requests.push_back(request);
    // Each request gets a fresh stream at its own index, so streams[1] answers requests[1], and
    // current() moves on to the newest.
    streams.push_back(AssistantEventStream::make());
    return streams.back();
}

void ScriptedProvider::interrupt(const std::string &conversation, Completion<InterruptOutcome> done)
{
    interrupts.push_back(conversation);
    interruptAnswers.push_back(std::move(done));
}

void ScriptedProvider::setPermissionMode(const std::string &, AssistantPermissionMode mode, Completion<PermissionModeChange> done)
{
    // With an answer set, the completion runs inside this call and nothing is recorded; a test
    // that wants to answer later must leave modeAnswer empty.
    if (modeAnswer) return done(*modeAnswer);
    modePushes.emplace_back(mode, std::move(done));
}

void ScriptedProvider::setModel(const std::string &, const std::string &model, Completion<LiveRetune> done)
{
    if (retuneAnswer) return done(*retuneAnswer);
    modelPushes.emplace_back(model, std::move(done));
}

void ScriptedProvider::setEffort(const std::string &, const std::optional<std::string> &effort, bool, Completion<LiveRetune> done)
{
    // Shares retuneAnswer with setModel, so a test cannot preset different answers for the model
    // and the effort.
    if (retuneAnswer) return done(*retuneAnswer);
    effortPushes.emplace_back(effort, std::move(done));
}

void ScriptedProvider::generateTitle(const std::string &, const std::string &description, Completion<std::optional<std::string>> done)
{
    titleRequests.emplace_back(description, std::move(done));
}

ChatFixture::ChatFixture()
{
    clock.setWallTime(800000000);
    AssistantHub::Environment environment;
    // The environment takes plain pointers into the fixture. The hub and the chat are declared
    // after the members these name, so they are destroyed first.
    environment.settings = &settings;
    environment.usageStore = &usageStore;
    environment.clock = &clock;
    environment.queue = &queue;
    storageFolder = testing::makeTemporaryFolder("chat-storage");
    images = std::make_unique<AssistantImageStore>(storageFolder + "/AssistantImages", storageFolder + "/AssistantTranscripts");
    transcripts = std::make_unique<AssistantTranscripts>(storageFolder + "/AssistantTranscripts", decodeStoredChat, clock);
    environment.imageStore = images.get();
    environment.transcripts = transcripts.get();
    environment.updates = &updates;
    std::weak_ptr<ScriptedProvider> weak = provider;
    environment.makeProvider = [this](ProviderKind, const std::optional<std::string> &, AssistantPermissionMode,
                                      const AssistantCredential &, const AgentRunner &) -> std::shared_ptr<AssistantProvider> {
        // The same provider serves every kind, account and runner, so its records go on across a
        // change of account.
        return provider;
    };
    environment.installedAgentVersion = [this](const AgentCLI &, const AgentRunner &,
                                               std::function<void(std::optional<CLIVersion>)> done) {
        // Held probes wait for the test to call them. Otherwise installedVersion is read when the
        // probe runs, so a test may set it after construction.
        if (holdAgentProbes) return heldAgentProbes.push_back(std::move(done));
        done(installedVersion);
    };
    hub = std::make_shared<AssistantHub>(std::move(environment));
    chat = AssistantState::make(hub);
    chat->links().onPersist = [this] { ++persists; };
}

ChatFixture::~ChatFixture()
{
    // Picture work still running on the image queue holds this fixture's
    // store and main queue: let it finish before they go.
    composer_images::imageQueue().waitUntilIdleBlocking();
    // Released before the drain, so that any work its release posts still runs while the stores
    // and the provider exist.
    chat.reset();
    queue.drain();
}

void ChatFixture::advance(double seconds)
{
    clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    queue.drain();
}

void ChatFixture::sendAndOpen(const std::string &message)
{
    chat->send(message, std::nullopt, std::vector<AssistantAttachment>());
    drain();
}

void ChatFixture::feed(std::vector<AssistantEvent> events)
{
    // A failure here returns from feed() alone; the test body continues.
    ASSERT_TRUE(provider->current());
    for (auto &event : events) provider->current()->yield(std::move(event));
    drain();
}

void ChatFixture::finish()
{
    provider->current()->finish();
    drain();
}

void ChatFixture::fail(AssistantError error)
{
    provider->current()->fail(std::move(error));
    drain();
}

std::vector<std::string> ChatFixture::transcript() const
{
    std::vector<std::string> rows;
    for (const auto &message : chat->messages()) {
        // Builds one string per message: the role, at most one mark (the first that matches), the
        // text, then the failure. A plain user message "go" gives "user: go"; a compaction without
        // text gives "assistant: [compacted]".
        std::string row = message->role() == Role::User ? "user: " : "assistant: ";
        if (message->modelChange()) row += "[model " + message->modelChange()->from + " -> " + message->modelChange()->to + "]";
        else if (message->compact()) row += "[compacted]";
        else if (message->sessionReset()) row += "[session reset]";
        else if (message->backgroundTask()) row += "[task " + message->backgroundTask()->taskID + "]";
        else if (message->peerMessage()) row += "[peer]";
        else if (message->wakeup()) row += "[woke up]";
        else if (message->droppedOutput()) row += "[dropped " + std::string(rawValue(message->droppedOutput()->reason)) + "]";
        row += message->text();
        if (message->failure()) row += " {failed: " + message->failure()->text + "}";
        rows.push_back(row);
    }
    return rows;
}

std::optional<TurnPhase::Kind> ChatFixture::lastPhase() const
{
    // The empty check must come first, because last() dereferences the back of the list.
    if (chat->messages().empty() || !last().phase()) return std::nullopt;
    return last().phase()->kind;
}

AssistantEvent text(std::string delta) { return assistant_event::TextDelta{std::move(delta)}; }

AssistantEvent complete(std::string reply, StopReason reason, std::optional<TurnStats> stats)
{
    APIMessage message;
    message.role = Role::Assistant;
    // An empty reply yields a message with no content blocks, not one with an empty text block.
    if (!reply.empty()) message.content.push_back(ContentBlock::text(std::move(reply)));
    return assistant_event::Complete{std::move(message), std::move(reason), std::move(stats)};
}

AssistantPermissionRequest permission(std::string id, std::string tool, std::vector<std::string> *answers, bool isPlanApproval)
{
    AssistantPermissionRequest request;
    request.id = id;
    request.toolName = std::move(tool);
    request.isPlanApproval = isPlanApproval;
    // Keeps the caller's pointer, so the vector must outlive the request; with null the verdict is
    // dropped. The id is captured by copy and leads each entry, as in "p1:" followed by the
    // verdict's raw value.
    request.respond = [answers, id](PermissionVerdict verdict) {
        if (answers) answers->push_back(id + ":" + std::string(rawValue(verdict)));
    };
    return request;
}

} // namespace tamb::chat_testing
