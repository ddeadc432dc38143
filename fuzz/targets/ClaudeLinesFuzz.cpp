// The `claude` agent's stream-json output, line by line through a live
// session's message switch into the events of an open turn: whatever the
// agent writes, the session neither fails nor stops reading, and a turn it
// cannot end stays open for the next line.

#include "FuzzSupport.h"

#include "ClaudeFuzzSession.h"
#include "assistant/claude/ClaudeStreamJSON.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::ClaudeFuzzSession &agent = fuzzing::ClaudeFuzzSession::shared();
    CLISession *session = agent.session();
    TAMB_FUZZ_CHECK(session);
    auto opened = session->openSink(AssistantTurnKind::Send, std::nullopt);
    TAMB_FUZZ_CHECK(opened);
    const std::vector<std::string_view> lines = fuzzing::lines(fuzzing::text(data, size));
    for (const std::string_view line : lines) session->handleLine(line);
    for (const AssistantEvent &event : opened->events->takeBuffered()) (void)claude_json::eventName(event);
    (void)claude_json::bufferedLineSummary(std::vector<std::string>(lines.begin(), lines.end()));
    // (Cancelling the stream would end the session: a consumer that leaves a
    // send turn stops the agent.)
    if (!opened->events->isTerminated()) {
        session->giveTurnBack(opened->sink);
        // Ending the stream lets go of its cancel handler, which holds the
        // turn that holds the stream.
        opened->events->finish();
    }
    return 0;
}
