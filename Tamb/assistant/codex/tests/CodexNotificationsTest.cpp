/*
 * Checks how the notifications of a running turn become chat events, and what they leave in the
 * turn state. A recorder applies raw JSON messages one after another, logging each event as a
 * short string and keeping the event that completes the turn. The table compares whole logs, so a
 * missing, extra or misplaced event fails a row. The single tests look at the state, the
 * completion's figures and the log lines. One of them applies the same messages with and without
 * streaming, to show that the state does not depend on it.
 */
#include "assistant/codex/CodexTurnState.h"

#include <gtest/gtest.h>

#include "CodexTestEvents.h"
#include "CodexTestSupport.h"
#include "assistant/model/AssistantLog.h"

namespace tamb {
namespace {

using codex_testing::TurnRecorder;
using Lines = std::vector<std::string>;

// One conversation with the recorder: the messages go in one by one, and the log must match as a
// whole.
struct ScenarioRow {
    const char *name;
    // Messages are applied to the turn "turn-1". A delta without a turn id is accepted and one for
    // "turn-2" is dropped, but a completion must name the turn: one with an empty turn object ends
    // nothing. A reroute without a turn id is ignored as well.
    Lines messages;
    // The entry that begins with "=> " is the completion; the others are events sent along the
    // way. Messages that are malformed or of no interest add nothing, so an empty list is a real
    // expectation.
    Lines expected;
};

// Tool starts are named before the details are known: a file change starts as "Edit" even if its
// completed item turns out to be a Write. A tool call uses its own tool name, as "lookup" does,
// and falls back to the item type when it has none.
class CodexTranslationTest : public ::testing::TestWithParam<ScenarioRow> {};

// Each row gets a fresh recorder, because earlier messages affect later ones: a second agent
// message starts with a line break just because one came before it, and a compaction reported by
// three messages is announced once.
TEST_P(CodexTranslationTest, YieldsTheEventsInOrder)
{
    TurnRecorder recorder;
    for (const std::string &message : GetParam().messages)
        recorder.apply(message);
    EXPECT_EQ(recorder.log, GetParam().expected);
}

// Some rows turn on small differences. "Reconnecting... 2/5" gives attempt 2 of 5, but 7/5 is no
// possible count, so it becomes 0/0 and the words are kept as the reason. Plan steps map completed
// to 2, in progress to 1 and no status to 0, while blank steps and entries that are not objects
// are dropped. A reroute from a model to itself is silent. A total of 37 tokens gives a breakdown,
// and a total of zero gives none. An error, even one that will not be retried, does not complete
// the turn, and an interrupted turn ends without a failure.
INSTANTIATE_TEST_SUITE_P(
    Rows, CodexTranslationTest,
    ::testing::Values(
        ScenarioRow{"DeltasAndCompletion",
                    {R"({"method":"item/agentMessage/delta","params":{"turnId":"turn-1","delta":"Hel"}})",
                     R"({"method":"item/agentMessage/delta","params":{"delta":"lo"}})",
                     R"({"method":"item/agentMessage/delta","params":{"delta":""}})",
                     R"({"method":"item/reasoning/summaryTextDelta","params":{"delta":"hmm"}})",
                     R"({"method":"turn/completed","params":{"turn":{"id":"turn-1","durationMs":5}}})"},
                    {"textDelta:Hel", "textDelta:lo", "thinkingDelta:hmm", "=> complete:end|text:Hello|thinking:hmm"}},
        ScenarioRow{"OtherTurnsItemsAreIgnored",
                    {R"({"method":"item/agentMessage/delta","params":{"turnId":"turn-2","delta":"x"}})",
                     R"({"method":"turn/completed","params":{"turn":{"id":"turn-2"}}})",
                     R"({"method":"turn/completed","params":{"turn":{}}})",
                     R"({"method":"turn/completed","params":{"turn":{"id":"turn-1"}}})"},
                    {"=> complete:end"}},
        ScenarioRow{"MalformedMessagesChangeNothing",
                    {R"({"method":5})", R"({"params":{}})", R"({"method":"item/started","params":[]})",
                     R"({"method":"item/started","params":{"item":{"type":"agentMessage"}}})",
                     R"({"method":"item/completed","params":{"item":"nope"}})", R"({"method":"turn/completed"})",
                     R"({"method":"unknown/thing","params":{}})"},
                    {}},
        ScenarioRow{"SecondAgentMessageGetsALineBreak",
                    {R"({"method":"item/started","params":{"item":{"type":"reasoning","id":"r"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"agentMessage","id":"a","phase":"commentary"}}})",
                     R"({"method":"item/agentMessage/delta","params":{"delta":"one"}})",
                     R"({"method":"item/completed","params":{"item":{"type":"agentMessage","id":"a"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"agentMessage","id":"b","phase":"final_answer"}}})",
                     R"({"method":"item/completed","params":{"item":{"type":"agentMessage","id":"b","text":"two"}}})"},
                    {"thinkingDelta:", "replyPhase:commentary", "textDelta:one", "replyPhase:none", "textDelta:\n",
                     "replyPhase:final", "replyPhase:none"}},
        ScenarioRow{"ToolStarts",
                    {R"({"method":"item/started","params":{"item":{"type":"commandExecution","id":"1"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"fileChange","id":"2"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"webSearch","id":"3"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"mcpToolCall","id":"4","tool":"lookup"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"dynamicToolCall","id":"5"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"collabAgentToolCall","id":"6"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"imageView","id":"7"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"sleep","id":"8"}}})",
                     R"({"method":"item/started","params":{"item":{"type":"userMessage","id":"9"}}})"},
                    {"toolUseStarted:Bash", "toolUseStarted:Edit", "toolUseStarted:WebSearch", "toolUseStarted:lookup",
                     "toolUseStarted:dynamicToolCall", "toolUseStarted:Task", "toolUseStarted:Read", "toolUseStarted:Sleep"}},
        ScenarioRow{"TokenUsage",
                    {R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"last":{"inputTokens":12},"total":{"outputTokens":7,"inputTokens":30,"totalTokens":37},"modelContextWindow":1000}}})",
                     R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"total":{"outputTokens":0,"inputTokens":0,"totalTokens":0}}}})",
                     R"({"method":"turn/completed","params":{"turn":{"id":"turn-1"}}})"},
                    {"contextTokens:12", "usage:7", "tokenBreakdown:37", "usage:0", "=> complete:end"}},
        ScenarioRow{"Plan",
                    {R"({"method":"turn/plan/updated","params":{"plan":[{"step":"a","status":"completed"},{"step":"b","status":"inProgress"},{"step":"c"},{"step":""},7]}})",
                     R"({"method":"turn/plan/updated","params":{"plan":[{"step":""}]}})",
                     R"({"method":"turn/plan/updated","params":{}})"},
                    {"checklist:a=2;b=1;c=0;", "checklist:", "checklist:"}},
        ScenarioRow{"ResolvedRequests",
                    {R"({"method":"serverRequest/resolved","params":{"requestId":7}})",
                     R"({"method":"serverRequest/resolved","params":{"requestId":"abc"}})",
                     R"({"method":"serverRequest/resolved","params":{}})"},
                    {"permissionCancelled:7", "permissionCancelled:abc"}},
        ScenarioRow{"Reroutes",
                    {R"({"method":"model/rerouted","params":{"fromModel":"a","toModel":"b"}})",
                     R"({"method":"model/rerouted","params":{"turnId":"turn-1","fromModel":"a","toModel":"a"}})",
                     R"({"method":"model/rerouted","params":{"turnId":"turn-1","fromModel":"a","toModel":"b","reason":"highRiskCyberActivity"}})",
                     R"({"method":"model/rerouted","params":{"turnId":"turn-1","fromModel":"a","toModel":"b","reason":"other"}})",
                     R"({"method":"model/rerouted","params":{"turnId":"turn-1","fromModel":"a","toModel":"b"}})"},
                    {"rerouted:a>b:the request was flagged as high-risk cyber activity", "rerouted:a>b:-", "rerouted:a>b:-"}},
        ScenarioRow{"CompactionOnce",
                    {R"({"method":"item/completed","params":{"item":{"type":"contextCompaction","id":"c"}}})",
                     R"({"method":"thread/compacted","params":{"trigger":"auto"}})",
                     R"({"method":"thread/compacted","params":{}})"},
                    {"compacting", "compacted:-"}},
        ScenarioRow{"CompactionByNotification",
                    {R"({"method":"thread/compacted","params":{"trigger":"auto"}})"}, {"compacting", "compacted:auto"}},
        ScenarioRow{"ErrorsDoNotEndTheTurn",
                    {R"({"method":"error","params":{}})", R"({"method":"error","params":{"error":{"message":"x"},"willRetry":true}})"},
                    {"retrying:0/0:x"}},
        // Codex's own count and reason, as the signed-out server offline
        // sends them; its warning is the agent's notice.
        ScenarioRow{"RetriesInCodexsWords",
                    {R"({"method":"error","params":{"error":{"message":"Reconnecting... 2/5","additionalDetails":"stream disconnected before completion"},"willRetry":true}})",
                     R"({"method":"error","params":{"error":{"message":"Reconnecting... waiting for network","additionalDetails":"Connection failed: error sending request"},"willRetry":true}})",
                     R"({"method":"error","params":{"error":{"message":"Reconnecting... 7/5"},"willRetry":true}})",
                     R"({"method":"warning","params":{"threadId":"t","message":"Falling back from WebSockets to HTTPS transport."}})",
                     R"({"method":"warning","params":{"message":" "}})"},
                    {"retrying:2/5:stream disconnected before completion",
                     "retrying:0/0:waiting for network: Connection failed: error sending request", "retrying:0/0:7/5",
                     "notice:Falling back from WebSockets to HTTPS transport."}},
        ScenarioRow{"StatusesAtTheEnd",
                    {R"({"method":"turn/completed","params":{"turn":{"id":"turn-1","status":"failed","error":{"message":"Boom"}}}})"},
                    {"=> complete:failed(Boom)"}},
        ScenarioRow{"InterruptedIsNoFailure",
                    {R"({"method":"turn/completed","params":{"turn":{"id":"turn-1","status":"interrupted"}}})"},
                    {"=> complete:end"}}),
    [](const ::testing::TestParamInfo<ScenarioRow> &info) { return std::string(info.param.name); });

// Flushing with nothing pending must not add empty blocks.
TEST(CodexTurnStateTest, FlushesAndJoinsTheReply)
{
    CodexTurnState state;
    state.flushText();
    state.flushReasoning();
    EXPECT_TRUE(state.blocks.empty());
    // The reply joins the text blocks and then the pending text with line breaks. The thinking
    // block between them is skipped, so "one" and "two" become neighbours.
    state.blocks = {ContentBlock::text("one"), ContentBlock::thinking("think"), ContentBlock::text("two")};
    state.text = "three";
    EXPECT_EQ(state.replyText(), "one\ntwo\nthree");
}

// The completion gathers its figures from two messages: token counts and the context window from
// the earlier usage update, the duration from the turn itself.
TEST(CodexTurnStateTest, CompletionCarriesStats)
{
    TurnRecorder recorder;
    // The two counts have different sources: the input figure 12 is from the last request, the
    // output figure 7 from the running total.
    recorder.apply(R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"last":{"inputTokens":12},"total":{"outputTokens":7},"modelContextWindow":1000}}})");
    recorder.apply(R"({"method":"turn/completed","params":{"turn":{"id":"turn-1","durationMs":250}}})");
    ASSERT_TRUE(recorder.completion);
    // The completion is asserted to exist first; std::get would throw if it held another kind of
    // event.
    const auto &complete = std::get<assistant_event::Complete>(*recorder.completion);
    ASSERT_TRUE(complete.stats);
    EXPECT_EQ(complete.stats->durationMs, 250);
    EXPECT_EQ(complete.stats->inputTokens, 12);
    EXPECT_EQ(complete.stats->outputTokens, 7);
    EXPECT_EQ(complete.stats->contextWindow, 1000);
    // No cost was reported, so it stays unset and is not shown as zero.
    EXPECT_FALSE(complete.stats->costUSD);
    EXPECT_EQ(complete.message.role, Role::Assistant);
}

// A turn can be applied without sending its events. Blocks, compaction and token counts must come
// out the same either way, so code that updates the state must not sit behind the check for
// streaming.
TEST(CodexTurnStateTest, CollectingEqualsStreaming)
{
    const Lines messages = {
        R"({"method":"item/started","params":{"item":{"type":"reasoning","id":"r"}}})",
        R"({"method":"item/reasoning/textDelta","params":{"delta":"plan"}})",
        R"({"method":"item/completed","params":{"item":{"type":"reasoning","id":"r"}}})",
        R"({"method":"item/started","params":{"item":{"type":"commandExecution","id":"c","command":"ls"}}})",
        R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"c","command":"ls","exitCode":0,"aggregatedOutput":"a"}}})",
        R"({"method":"item/agentMessage/delta","params":{"delta":"done"}})",
        R"({"method":"thread/compacted","params":{}})",
        R"({"method":"thread/tokenUsage/updated","params":{"tokenUsage":{"total":{"outputTokens":3}}}})",
        R"({"method":"turn/completed","params":{"turn":{"id":"turn-1"}}})",
    };
    TurnRecorder streaming, collecting;
    for (const std::string &message : messages) {
        streaming.apply(message);
        // The last argument turns off the events; the turn id is spelled out just to reach it.
        collecting.apply(message, "turn-1", false);
    }
    EXPECT_EQ(collecting.state.blocks, streaming.state.blocks);
    EXPECT_EQ(collecting.state.compacted, streaming.state.compacted);
    EXPECT_EQ(collecting.state.outputTokens, streaming.state.outputTokens);
    // The reasoning and the command were announced as started. The reply came as a bare delta, so
    // it is not counted.
    EXPECT_EQ(collecting.state.startedItems.size(), 2u);
    EXPECT_EQ(collecting.state.replyText(), "done");
    ASSERT_EQ(collecting.log.size(), 1u);
    // The completion is still logged when collecting, and it equals the last entry of the streamed
    // log.
    EXPECT_EQ(collecting.log, Lines{streaming.log.back()});
}

// Things that have no place in the chat leave a log line instead, in the order the messages
// arrive.
TEST(CodexTurnStateTest, LogsWhatItCannotShow)
{
    codex_testing::AssistantLogLines log(codex_testing::AssistantLogLines::Threads::This);
    TurnRecorder recorder;
    recorder.apply(R"({"method":"item/started","params":{"item":{"type":"mystery","id":"m"}}})");
    // An error without details is still logged: the retry flag counts as false and "codex error"
    // fills in for the message.
    recorder.apply(R"({"method":"error","params":{}})");
    // The raw string is split to insert 300 characters into the message; the expected line keeps
    // the first 200, so a long error cannot flood the log.
    recorder.apply(R"({"method":"error","params":{"error":{"message":")" + std::string(300, 'x') + R"("},"willRetry":false}})");
    // The reason is one the code has no wording for, so its raw value goes to the log.
    recorder.apply(R"({"method":"model/rerouted","params":{"turnId":"turn-1","fromModel":"a","toModel":"b","reason":"odd"}})");
    EXPECT_EQ(log.lines(), (Lines{"codex: item kind mystery started (not rendered)", "codex: error (willRetry=false): codex error",
                            "codex: error (willRetry=false): " + std::string(200, 'x'),
                            "codex: model rerouted for an unknown reason: odd"}));
}

} // namespace
} // namespace tamb
