// A Codex app-server's stdout: JSON-RPC lines cut as the pipe delivers
// them, each message applied to a running turn as the provider does
// (notifications of items, deltas, token counts, completion), and the
// readers of requests, errors, skills and the hand-over record. A stream
// read in pieces gives the lines the whole stream gives.

#include "FuzzSupport.h"

#include "assistant/codex/CodexApprovals.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexConnectionIDs.h"
#include "assistant/codex/CodexFailureTexts.h"
#include "assistant/codex/CodexLineSplitter.h"
#include "assistant/codex/CodexSkills.h"
#include "assistant/codex/CodexTurnState.h"
#include "assistant/model/CodexErrorClassification.h"

using namespace tamb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzing::text(data, size);
    constexpr size_t cap = 1024;
    CodexLineSplitter whole(cap);
    std::vector<std::string> lines;
    const size_t dropped = whole.take(input, lines);
    CodexLineSplitter stepwise(cap);
    std::vector<std::string> steppedLines;
    size_t steppedDropped = 0;
    for (const std::string_view piece : fuzzing::pieces(input, 40)) steppedDropped += stepwise.take(piece, steppedLines);
    TAMB_FUZZ_CHECK(steppedLines == lines);
    TAMB_FUZZ_CHECK(steppedDropped == dropped);
    for (const std::string &line : lines) TAMB_FUZZ_CHECK(line.size() <= cap);

    CodexTurnState turn;
    std::vector<AssistantEvent> events;
    const CodexEventSink sink = [&events](AssistantEvent event) { events.push_back(std::move(event)); };
    for (const std::string &line : lines) {
        (void)CodexHandoverMeta::decode(line);
        auto parsed = JSONValue::parseStrict(line);
        if (!parsed || !parsed->isObject()) continue;
        const JSONValue &message = *parsed;
        if (const JSONValue *id = message.find("id")) (void)codexIDText(*id);
        if (const JSONValue *error = message.find("error")) {
            const std::string text = codexErrorText(error);
            (void)codex_errors::isUsageLimitError(text);
            (void)codex_errors::isAuthenticationError(text);
            (void)codex_errors::isMissingThreadError(text);
        }
        if (const JSONValue *result = message.find("result")) (void)CodexSkills::parseSkillsList(*result);
        const JSONValue *params = message.find("params");
        if (params && params->isObject()) {
            const CodexApproval approval(params->find("availableDecisions"), CodexApproval::fileChangeDefaults());
            (void)approval.decisionFor(PermissionVerdict::AllowAlways);
            (void)approval.fallback();
            const CodexPermissionsRequest request(*params);
            (void)request.reply(PermissionVerdict::Allow);
        }
        (void)turn.apply(message, "turn-1", sink);
    }
    turn.flushText();
    turn.flushReasoning();
    (void)turn.replyText();
    return 0;
}
