// The `claude` agent's stream-json output all the way into a chat: each
// line through a live session's message switch, the events it makes applied
// by the chat engine in order as a turn's, and the turn ended. Whatever the
// agent writes, the chat ends the turn and keeps its messages.

#include "FuzzSupport.h"

#include <filesystem>

#include "ChatTestSupport.h"
#include "ClaudeFuzzSession.h"

using namespace tamb;

namespace {

// The chat tests' fixture, outside a test: a chat over private settings,
// stores, clock and queue whose provider the target plays.
struct ChatHarness final : chat_testing::ChatFixture {
    void TestBody() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::ClaudeFuzzSession &agent = fuzzing::ClaudeFuzzSession::shared();
    // Never destroyed, as the session is not.
    static ChatHarness &harness = *new ChatHarness;
    static int inputs = 0;
    if (++inputs % 500 == 0) {
        // Pictures of tool results pile up in the image store.
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(harness.storageFolder, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }
    CLISession *session = agent.session();
    TAMB_FUZZ_CHECK(session);
    auto opened = session->openSink(AssistantTurnKind::Send, std::nullopt);
    TAMB_FUZZ_CHECK(opened);
    for (const std::string_view line : fuzzing::lines(fuzzing::text(data, size))) session->handleLine(line);
    std::vector<AssistantEvent> events = opened->events->takeBuffered();
    // (Cancelling the stream would end the session: a consumer that leaves a
    // send turn stops the agent.)
    if (!opened->events->isTerminated()) {
        session->giveTurnBack(opened->sink);
        // Ending the stream lets go of its cancel handler, which holds the
        // turn that holds the stream.
        opened->events->finish();
    }

    if (harness.provider) {
        // The last input's provider goes as an agent's does: what it was
        // left to answer goes with it, and with that the chat's hold on it.
        chat_testing::ScriptedProvider &last = *harness.provider;
        last.streams.clear();
        last.interruptAnswers.clear();
        last.modelPushes.clear();
        last.effortPushes.clear();
        last.modePushes.clear();
        last.titleRequests.clear();
        last.unsolicitedWaits.clear();
        last.droppedReplyWaits.clear();
        last.compactions.clear();
        last.heldSideAnswers.clear();
    }
    harness.provider = std::make_shared<chat_testing::ScriptedProvider>();
    harness.chat = AssistantState::make(harness.hub);
    harness.chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    harness.drain();
    const std::shared_ptr<AssistantEventStream> turn = harness.provider->current();
    TAMB_FUZZ_CHECK(turn);
    const size_t before = harness.chat->messages().size();
    for (AssistantEvent &event : events) turn->yield(std::move(event));
    harness.drain();
    turn->finish();
    harness.drain();
    TAMB_FUZZ_CHECK(harness.chat->messages().size() >= before);
    TAMB_FUZZ_CHECK(!harness.chat->messages().empty());
    (void)harness.transcript();
    harness.chat.reset();
    harness.drain();
    return 0;
}
