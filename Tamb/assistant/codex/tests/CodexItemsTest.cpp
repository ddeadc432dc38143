/*
 * Checks how a completed Codex item becomes stored content blocks, and which events and log lines
 * it causes on the way. A helper feeds one item's JSON to a turn state and renders the resulting
 * blocks as short strings, which a table of rows and several single tests compare with the
 * expected ones. State carries over between calls on the same turn state, and some tests depend on
 * that: streamed text, learned agent names and earlier blocks are still there for the next item.
 * The last test calls the sentence helpers for command actions directly.
 */
#include "assistant/codex/CodexTurnState.h"

#include <gtest/gtest.h>

#include "CodexTestEvents.h"
#include "CodexTestSupport.h"
#include "assistant/model/AssistantLog.h"

namespace tamb {
namespace {

using codex_testing::describe;
using Lines = std::vector<std::string>;

// One row of the conversion table: an item's JSON and the blocks expected from a fresh turn state,
// in order. An empty list says that the item leaves no block at all.
struct ItemRow {
    // Becomes the test's name suffix, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char *name;
    std::string item;
    Lines blocks;
};

// Applies one item and returns every block the state holds, not just the new ones, so a second
// call on the same state also returns the blocks of the first. Without an events list the sink
// stays empty, and the state is expected to cope with that.
Lines completedBlocks(CodexTurnState &state, const std::string &itemJSON, Lines *events = nullptr)
{
    const JSONValue item = JSONValue::parse(itemJSON);
    CodexEventSink sink;
    if (events)
        sink = [events](AssistantEvent event) { events->push_back(describe(event)); };
    // The type is passed beside the item; an item without one is applied with an empty type.
    state.applyCompletedItem(item, item.string("type").value_or(""), sink);
    Lines out;
    for (const ContentBlock &block : state.blocks)
        out.push_back(describe(block));
    return out;
}

class CodexItemConversionTest : public ::testing::TestWithParam<ItemRow> {};

// Checks each row twice: the stored blocks against the table, then the tool events against the
// stored blocks. The second check catches a tool block that is stored but not announced, or
// announced in another form or order.
TEST_P(CodexItemConversionTest, MakesTheBlocks)
{
    CodexTurnState state;
    Lines events;
    const Lines blocks = completedBlocks(state, GetParam().item, &events);
    EXPECT_EQ(blocks, GetParam().blocks);
    // Tool blocks go out as events exactly as they are stored.
    Lines toolEvents;
    // The prefix "toolBlock:" is ten characters long, so cutting ten leaves the same text that
    // describe gives for the stored block.
    for (const std::string &event : events)
        if (event.rfind("toolBlock:", 0) == 0)
            toolEvents.push_back(event.substr(10));
    Lines toolBlocks;
    // Text and thinking blocks are left out here, because the comparison is about tool uses and
    // their results.
    for (const std::string &block : blocks)
        if (block.rfind("use:", 0) == 0 || block.rfind("result:", 0) == 0 || block.rfind("error:", 0) == 0)
            toolBlocks.push_back(block);
    EXPECT_EQ(toolEvents, toolBlocks);
}

// The rows pin the edge cases. A command is an error by its exit code, so 127 fails while a
// "failed" status without a code does not. Changes that are all additions become Write; a deletion
// or a mixture becomes Edit, with file headers once there are several files. The added text "a\n-
// b\n" has two lines, hence "@@ -0,0 +1,2 @@". A sleep of 65000 ms reads "1m 5s", and 999 ms
// rounds down to "0s". Agent states come out in key order, "a" before "b", and one that was not
// found turns the result into an error.
INSTANTIATE_TEST_SUITE_P(
    Rows, CodexItemConversionTest,
    ::testing::Values(
        ItemRow{"CommandOk", R"({"type":"commandExecution","id":"c","command":"ls","exitCode":0,"aggregatedOutput":"a"})",
                {R"(use:Bash {"command":"ls"})", "result:a"}},
        ItemRow{"CommandNoExitCodeIsNoError", R"({"type":"commandExecution","id":"c","status":"failed"})",
                {R"(use:Bash {"command":""})", "result:"}},
        ItemRow{"CommandExit127", R"({"type":"commandExecution","id":"c","command":"nope","exitCode":127})",
                {R"(use:Bash {"command":"nope"})", "error:"}},
        ItemRow{"CommandReadDescription",
                R"({"type":"commandExecution","id":"c","command":"cat","commandActions":[{"type":"read","path":"docs/notes/Guide.md"}]})",
                {R"(use:Bash {"command":"cat","description":"Read Guide.md"})", "result:"}},
        ItemRow{"CommandReadsAndSearch",
                R"({"type":"commandExecution","id":"c","command":"x","commandActions":[{"type":"read","name":"a"},{"type":"read","name":"b"},{"type":"search","query":"x"}]})",
                {R"(use:Bash {"command":"x","description":"Read 2 files and searched for x"})", "result:"}},
        ItemRow{"CommandThreeKinds",
                R"({"type":"commandExecution","id":"c","command":"x","commandActions":[{"type":"read","name":"a"},{"type":"listFiles","path":"src"},{"type":"search","path":"lib","query":"q"}]})",
                {R"(use:Bash {"command":"x","description":"Read a, listed src, and searched lib for q"})", "result:"}},
        ItemRow{"CommandMixedWithUnknown",
                R"({"type":"commandExecution","id":"c","command":"x","commandActions":[{"type":"read","name":"a"},{"type":"unknown","command":"y"},{"type":"search"}]})",
                {R"(use:Bash {"command":"x","description":"Ran 3 commands"})", "result:"}},
        ItemRow{"CommandUnknownDisplays",
                R"({"type":"commandExecution","id":"c","command":"bash -lc 'make'","commandActions":[{"type":"unknown","command":" make "}]})",
                {R"(use:Bash {"command":"bash -lc 'make'","display_command":" make "})", "result:"}},
        // An added or deleted file comes as its whole text: it becomes the
        // one hunk that makes or removes it (a line that begins with "-"
        // stays a line of the file); a text that is a diff already stays.
        ItemRow{"FileChangeAddsAreWrite",
                R"({"type":"fileChange","id":"f","changes":[{"path":"a","kind":{"type":"add"},"diff":"a\n- b\n"}]})",
                {R"(use:Write {"file_path":"a","unified_diff":"@@ -0,0 +1,2 @@\n+a\n+- b\n"})", "result:completed"}},
        ItemRow{"FileChangeAddGivenAsADiff",
                R"({"type":"fileChange","id":"f","changes":[{"path":"a","kind":{"type":"add"},"diff":"@@ -0,0 +1 @@\n+a\n"}]})",
                {R"(use:Write {"file_path":"a","unified_diff":"@@ -0,0 +1 @@\n+a\n"})", "result:completed"}},
        ItemRow{"FileChangeDeleteRemovesItsLines",
                R"({"type":"fileChange","id":"f","changes":[{"path":"d","kind":{"type":"delete"},"diff":"x\ny"}]})",
                {R"(use:Edit {"file_path":"d","unified_diff":"@@ -1,2 +0,0 @@\n-x\n-y\n"})", "result:completed"}},
        ItemRow{"FileChangeMixedIsEditWithHeaders",
                R"({"type":"fileChange","id":"f","status":"failed","changes":[{"path":"a","kind":{"type":"add"},"diff":"a"},{"path":"b","kind":{"type":"update"},"diff":"-b"},{"path":"c","diff":""}]})",
                {R"(use:Edit {"file_path":"a, b, c","unified_diff":"--- a\n+++ a\n@@ -0,0 +1,1 @@\n+a\n\n--- b\n+++ b\n-b"})", "error:failed"}},
        ItemRow{"FileChangeNone", R"({"type":"fileChange","id":"f"})", {R"(use:Edit {"file_path":"","unified_diff":""})", "result:completed"}},
        ItemRow{"WebSearch", R"({"type":"webSearch","id":"w","query":"q"})", {R"(use:WebSearch {"query":"q"})", "result:"}},
        ItemRow{"McpFailedWithoutError", R"({"type":"mcpToolCall","id":"m","tool":"t","arguments":{"n":1},"success":false})",
                {R"(use:t {"n":1})", "error:"}},
        ItemRow{"McpSucceededWithErrorMember", R"({"type":"mcpToolCall","id":"m","success":true,"error":null})",
                {"use:mcpToolCall {}", "error:"}},
        ItemRow{"McpEmptyContentItemsWin",
                R"({"type":"dynamicToolCall","id":"m","tool":"d","contentItems":[],"result":{"content":[{"text":"r"}]}})",
                {"use:d {}", "result:"}},
        ItemRow{"McpResultContent", R"({"type":"mcpToolCall","id":"m","tool":"t","arguments":[1],"result":{"content":[{"text":"a"},{"x":1},{"text":"b"}]}})",
                {"use:t [1]", "result:a\nb"}},
        ItemRow{"McpErrorMessage", R"({"type":"mcpToolCall","id":"m","tool":"t","error":{"message":"bad"}})", {"use:t {}", "error:bad"}},
        ItemRow{"ImageView", R"({"type":"imageView","id":"i","path":"p.png"})", {R"(use:Read {"file_path":"p.png"})", "result:"}},
        ItemRow{"Sleep", R"({"type":"sleep","id":"s","durationMs":65000})", {R"(use:Sleep {"description":"Waited 1m 5s"})", "result:"}},
        ItemRow{"ShortSleep", R"({"type":"sleep","id":"s","durationMs":999})", {R"(use:Sleep {"description":"Waited 0s"})", "result:"}},
        ItemRow{"Hook", R"({"type":"hookPrompt","id":"h","fragments":[{"text":"a"},{"text":""},{"text":"b"}]})", {"use:Hook {}", "result:a\n\nb"}},
        ItemRow{"EmptyHook", R"({"type":"hookPrompt","id":"h","fragments":[{"text":""}]})", {}},
        ItemRow{"CollabWithoutNames", R"({"type":"collabAgentToolCall","id":"t","prompt":" go ","receiverThreadIds":["x"]})",
                {R"(use:Task {"description":"go"})", "result:The agent run ended."}},
        ItemRow{"CollabNotFound",
                R"({"type":"collabAgentToolCall","id":"t","prompt":"go","agentsStates":{"b":{"status":"notFound"},"a":{"status":"done","message":" fine "}}})",
                {R"(use:Task {"description":"go"})", "error:fine\n\nThe agent notFound."}},
        ItemRow{"CollabNoPrompt", R"({"type":"collabAgentToolCall","id":"t","tool":"spawn"})", {}},
        ItemRow{"Quiet", R"({"type":"plan","id":"p"})", {}}),
    [](const ::testing::TestParamInfo<ItemRow> &info) { return std::string(info.param.name); });

// The two kinds of item settle a conflict with streamed text in opposite ways: an agent message's
// own text replaces the deltas, while streamed reasoning wins over the item's summary. With
// nothing streamed, the summary lines are joined by line breaks, and the content is used when the
// summary list is empty.
TEST(CodexItemsTest, AgentMessageAndReasoning)
{
    CodexTurnState state;
    state.text = "from deltas";
    EXPECT_EQ(completedBlocks(state, R"({"type":"agentMessage","id":"a"})"), Lines{"text:from deltas"});
    state.text = "from deltas";
    // The pending text is set again because the first item consumed it. "final" replaces it, and
    // the first block is still in the list.
    EXPECT_EQ(completedBlocks(state, R"({"type":"agentMessage","id":"b","text":"final"})"), (Lines{"text:from deltas", "text:final"}));
    EXPECT_TRUE(state.text.empty());

    CodexTurnState thinking;
    thinking.reasoning = "streamed";
    EXPECT_EQ(completedBlocks(thinking, R"({"type":"reasoning","summary":["s"]})"), Lines{"thinking:streamed"});
    CodexTurnState summary;
    EXPECT_EQ(completedBlocks(summary, R"({"type":"reasoning","summary":["a","b"],"content":["c"]})"), Lines{"thinking:a\nb"});
    CodexTurnState content;
    EXPECT_EQ(completedBlocks(content, R"({"type":"reasoning","summary":[],"content":["c"]})"), Lines{"thinking:c"});
}

// A sub-agent's activity item makes no block here but teaches the state a name for its thread,
// which a later collaboration item looks up. The activity must therefore come first.
TEST(CodexItemsTest, SubAgentNamesReachTheTask)
{
    CodexTurnState state;
    completedBlocks(state, R"({"type":"subAgentActivity","agentThreadId":"t1","agentPath":"/agents/reviewer.toml"})");
    EXPECT_EQ(state.agentNames.at("t1"), "reviewer");
    // Thread "t0" has no known name and is passed over, so "t1" supplies "reviewer". With no agent
    // states to quote, the item's failed status decides both the wording and the error.
    EXPECT_EQ(completedBlocks(state, R"({"type":"collabAgentToolCall","id":"t","prompt":"go","receiverThreadIds":["t0","t1"],"status":"failed"})"),
              (Lines{R"(use:Task {"description":"go","subagent_type":"reviewer"})", "error:The agent run failed."}));
    // A leading dot does not start an extension, so the name is kept whole instead of becoming
    // empty.
    EXPECT_EQ(codexAgentName(".hidden"), ".hidden");
    EXPECT_EQ(codexAgentName("a/b"), "b");
}

// An item without an id gets a made-up one, and the use and its result must carry the same one, or
// the result could not be matched to its call. The size is asserted first because the blocks are
// then read by index.
TEST(CodexItemsTest, ToolBlocksShareOneIdEvenWithoutAnItemId)
{
    CodexTurnState state;
    completedBlocks(state, R"({"type":"webSearch","query":"q"})");
    ASSERT_EQ(state.blocks.size(), 2u);
    const auto *use = state.blocks[0].as<ContentBlock::ToolUse>();
    const auto *result = state.blocks[1].as<ContentBlock::ToolResult>();
    ASSERT_TRUE(use && result);
    EXPECT_EQ(use->id.size(), 36u);
    EXPECT_EQ(use->id, result->toolUseID);
}

// These items leave no block: a review start becomes a notice with its text trimmed, an unknown
// kind and a collaboration without a prompt go to the log, and a user message causes neither event
// nor log line.
TEST(CodexItemsTest, ReviewAndUnknownItems)
{
    // Only this thread's lines: a server of an earlier test may still be
    // ending and logging that.
    codex_testing::AssistantLogLines log(codex_testing::AssistantLogLines::Threads::This);
    CodexTurnState state;
    Lines events;
    completedBlocks(state, R"({"type":"enteredReviewMode","review":" the diff "})", &events);
    completedBlocks(state, R"({"type":"enteredReviewMode"})", &events);
    completedBlocks(state, R"({"type":"teleport"})", &events);
    completedBlocks(state, R"({"type":"collabAgentToolCall"})", &events);
    completedBlocks(state, R"({"type":"userMessage"})", &events);
    EXPECT_EQ(events, (Lines{"notice:Reviewing: the diff", "notice:Reviewing."}));
    EXPECT_TRUE(state.blocks.empty());
    // The question mark stands in for the tool name that the collaboration item lacks.
    EXPECT_EQ(log.lines(), (Lines{"codex: item kind teleport completed (not rendered)", "codex: collab ? (no prompt to show)"}));
}

// Covers the wording that the command rows rely on: the first letter is raised, three or more
// parts get a comma before "and", and an empty list still gives a sentence.
TEST(CodexItemsTest, ActionSentences)
{
    EXPECT_EQ(codexActionsSentence({}), "Ran commands");
    EXPECT_EQ(codexActionsSentence({"read a"}), "Read a");
    EXPECT_EQ(codexActionsSentence({"read a", "b", "c", "d"}), "Read a, b, c, and d");
    const JSONValue one = JSONValue::parse(R"([{"type":"unknown","command":"x"}])");
    // A lone unknown action has no description; its command is offered as the display command
    // instead. The next case shows that a blank command is not offered.
    EXPECT_FALSE(codexCommandDescription(&one));
    EXPECT_EQ(codexDisplayCommand(&one), "x");
    const JSONValue blank = JSONValue::parse(R"([{"type":"unknown","command":"  "}])");
    EXPECT_FALSE(codexDisplayCommand(&blank));
    // A single entry without a type is enough to drop the whole description, even though the other
    // entry is a valid read.
    const JSONValue untyped = JSONValue::parse(R"([{"type":"read"},{"name":"x"}])");
    EXPECT_FALSE(codexCommandDescription(&untyped));
    // Actions of one kind are counted together, so two listings without paths become "2 paths".
    const JSONValue lists = JSONValue::parse(R"([{"type":"listFiles"},{"type":"listFiles"}])");
    EXPECT_EQ(codexCommandDescription(&lists), "Listed 2 paths");
}

} // namespace
} // namespace tamb
