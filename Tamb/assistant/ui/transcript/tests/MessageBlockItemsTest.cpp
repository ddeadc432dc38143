#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "foundation/testing/HeapInUse.h"
#include "assistant/ui/transcript/DisplayItems.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/tests/TranscriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <malloc.h>

namespace tamb {
namespace {

using namespace transcript_testing;

// Each block as its row key, gap (in sevenths of the rhythm) and cards.
std::vector<std::string> layout(const std::vector<MessageBlockItem> &items)
{
    std::vector<std::string> out;
    const double r = MessageRow::rhythmSize();
    for (const MessageBlockItem &item : items) {
        std::string line = item.block.rowKey() + " " + std::to_string(int(std::lround(item.gapBefore * 7 / r)));
        for (const std::string &card : item.cards) line += " [" + card + "]";
        if (item.continuesRunAbove) line += " ^";
        out.push_back(line);
    }
    return out;
}

using Layout = std::vector<std::string>;

class MessageBlockItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageRow::resetMemos();
        DisclosureState::reset();
    }
};

TEST_F(MessageBlockItemsTest, SingleBlockMessages)
{
    auto user = message({text("hi")}, false, Role::User);
    for (TranscriptMode mode : allTranscriptModes) EXPECT_EQ(layout(messageBlockItems(*user, mode, false)), (Layout{"userBubble 0"}));
    auto reply = message({text("done")});
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Summary, false)), (Layout{"summaryLine 0"}));
    reply->setIsStreaming(true);
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Summary, false)), (Layout{"streamingTail 0"}));
    auto compact = message({});
    compact->setCompact(CompactSummary{});
    compact->setWakeup(WakeupNotice{});
    EXPECT_EQ(layout(messageBlockItems(*compact, TranscriptMode::Normal, false)), (Layout{"compact 0"}));
    auto peer = message({text("x")});
    peer->setPeerMessage(PeerMessage{});
    EXPECT_EQ(layout(messageBlockItems(*peer, TranscriptMode::Normal, false)), (Layout{"peerMessage 0"}));
}

TEST_F(MessageBlockItemsTest, GroupsGapsAndCards)
{
    const std::vector<ContentBlock> content{
        text("Looking."),
        use("1", "Grep", R"({"pattern":"x"})"), result("1", "a"),
        use("2", "Grep", R"({"pattern":"x"})"), result("2", "b"),
        text("Between."),
        use("3", "Bash", R"({"command":"ls"})"), result("3", "c"),
        ContentBlock::image("image/png", "A"),
        use("4", "Bash", R"({"command":"ls"})"), result("4", "d"),
        text("Then one tool."),
        use("5", "Bash", R"({"command":"ls"})"), result("5", "e"),
        ContentBlock::image("image/png", "B"),
    };
    auto reply = message(content);
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Normal, false)),
              (Layout{"proseRun 0",
                      "group:0:2:settled:tool:Grep:Grep:x 4 [tool:Grep:Grep:x] [tool:Grep:Grep:x#1]",
                      "proseRun 4",
                      "group:1:2:settled:tool:Bash:ls: 4 [tool:Bash:ls:] [tool:Bash:ls:#1]",
                      "item:image 6 [image]",
                      "proseRun 6",
                      "item:tool:Bash:ls: 4 [tool:Bash:ls:#2]",
                      "item:image 6 [image#1]"}));
    // In verbose mode the same tools stay items of their own.
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Verbose, false)).size(), 10u);
    // A running tool makes its group live.
    auto running = message({use("1", "Grep", "{}"), use("2", "Grep", "{}")}, true);
    EXPECT_EQ(messageBlockItems(*running, TranscriptMode::Normal, false)[0].block.rowKey(), "group:0:2:live:tool:Grep:Grep:");
}

// A plan of more items than a row holds is set as rows of that many items,
// in order, one under the other with no gap; a shorter plan is one row.
TEST_F(MessageBlockItemsTest, ALongPlanIsSetAsRowsOfItsItems)
{
    const auto plan = [](size_t count) {
        std::string todos;
        for (size_t i = 0; i < count; ++i)
            todos += std::string(i ? "," : "") + R"({"content":"step )" + std::to_string(i) + R"(","activeForm":"x","status":"pending"})";
        return message({text("Planning."), use("1", "TodoWrite", R"({"todos":[)" + todos + "]}"), result("1", "ok")});
    };
    const size_t rowItems = MessageRow::todoRowItems;
    const auto items = messageBlockItems(*plan(2 * rowItems + 50), TranscriptMode::Normal, false);
    ASSERT_EQ(layout(items), (Layout{"proseRun 0", "item:todos 4 [todos]", "item:todos 0 [todos#1]", "item:todos 0 [todos#2]"}));
    std::vector<std::string> order;
    for (size_t row = 1; row < items.size(); ++row) {
        const auto &todos = items[row].block.as<MessageBlock::Item>()->item.as<DisplayItem::Todos>()->items;
        EXPECT_EQ(todos.size(), row < 3 ? rowItems : 50u);
        for (const TodoItem &todo : todos) order.push_back(todo.text.str());
    }
    ASSERT_EQ(order.size(), 2 * rowItems + 50);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], "step " + std::to_string(i));
    EXPECT_EQ(layout(messageBlockItems(*plan(rowItems), TranscriptMode::Normal, false)), (Layout{"proseRun 0", "item:todos 4 [todos]"}));
}

// The rows of a plan of 20,000 to-dos read their texts out of the
// TodoWrite input the message holds: what the rows add is their items'
// records, not the texts again (each text here is longer than a JSON
// value keeps in place, as an agent's to-dos are).
TEST_F(MessageBlockItemsTest, ALongPlansRowsHoldItsTextsOnlyInTheToolInput)
{
    constexpr size_t count = 20000;
    const auto textOf = [](size_t i) {
        return "Check module " + std::to_string(i) + " for the handling of malformed input at each of its boundaries, then note it";
    };
    std::string todos;
    for (size_t i = 0; i < count; ++i)
        todos += std::string(i ? "," : "") + R"({"content":")" + textOf(i) + R"(","activeForm":"Checking","status":")" +
                 (i % 3 == 0 ? "completed" : i % 3 == 1 ? "in_progress" : "pending") + R"("})";
    const auto reply = message({text("Planning."), use("1", "TodoWrite", R"({"todos":[)" + todos + "]}"), result("1", "ok")});
    todos.clear();
    todos.shrink_to_fit();

    const size_t before = testing::heapBytesInUse();
    const std::vector<MessageBlockItem> items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    const size_t held = testing::heapBytesInUse() - before;

    std::vector<TodoItem> shown;
    for (const MessageBlockItem &item : items)
        if (const auto *block = item.block.as<MessageBlock::Item>())
            if (const auto *plan = block->item.as<DisplayItem::Todos>()) shown.insert(shown.end(), plan->items.begin(), plan->items.end());
    ASSERT_EQ(shown.size(), count);
    for (size_t i = 0; i < count; i += 997) {
        EXPECT_EQ(shown[i].text, textOf(i));
        EXPECT_EQ(shown[i].status, i % 3 == 0 ? TodoItem::Status::Completed : i % 3 == 1 ? TodoItem::Status::InProgress : TodoItem::Status::Pending);
    }
    EXPECT_EQ(shown.back().text, textOf(count - 1));
    // The texts alone are over 2 MB; the rows' records of the items take
    // 24 bytes each.
    EXPECT_LT(held, count * 40) << "bytes the plan's rows hold beyond the message";
}

TEST_F(MessageBlockItemsTest, ProseGapsFollowTheMode)
{
    auto reply = message({ContentBlock::thinking("Hmm."), text("A."), use("1", "Bash", R"({"command":"ls"})"), text("B.")});
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Thinking, false)),
              (Layout{"item:thinking:Hmm. 0 [thinking:Hmm.]", "proseRun 7", "item:tool:Bash:ls: 4 [tool:Bash:ls:]", "proseRun 4"}));
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Verbose, false)).at(1), "proseRun 4");
}

TEST_F(MessageBlockItemsTest, Failures)
{
    auto repeated = message({text("Before."), text("  It failed.  ")});
    TurnFailure failure;
    failure.text = "It failed.";
    repeated->setFailure(failure);
    EXPECT_EQ(layout(messageBlockItems(*repeated, TranscriptMode::Normal, false)), (Layout{"proseRun 0", "failure 7"}));
    failure.interrupted = true;
    repeated->setFailure(failure);
    EXPECT_EQ(layout(messageBlockItems(*repeated, TranscriptMode::Normal, false)), (Layout{"proseRun 0", "proseRun 7", "failure 7"}));
    // An interrupted turn that ends in a declined tool shows no failure block.
    auto declined = message({use("1", "Bash", R"({"command":"rm"})"),
                             result("1", "The user doesn't want to proceed with this tool use.", true), ContentBlock::thinking("x")});
    declined->setFailure(failure);
    EXPECT_EQ(layout(messageBlockItems(*declined, TranscriptMode::Normal, false)), (Layout{"item:tool:Bash:rm:Interrupted 0 [tool:Bash:rm:Interrupted]"}));
    auto bare = message({});
    bare->setFailure(failure);
    EXPECT_EQ(layout(messageBlockItems(*bare, TranscriptMode::Normal, false)), (Layout{"failure 0"}));
}

TEST_F(MessageBlockItemsTest, GrowingTextKeepsItsTailLive)
{
    auto reply = message({text("A paragraph.\n\n- one\n- two\n- three")}, true);
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Normal, false)), (Layout{"proseRun 0", "streamingTail 4 ^"}));
    // While paused nothing grows: the whole text is settled prose.
    EXPECT_EQ(layout(messageBlockItems(*reply, TranscriptMode::Normal, true)), (Layout{"proseRun 0"}));
    // A text followed by a tool no longer grows.
    auto earlier = message({text("First."), use("1", "Bash", "{}"), ContentBlock::thinking("x")}, true);
    EXPECT_EQ(layout(messageBlockItems(*earlier, TranscriptMode::Normal, false)).front(), "proseRun 0");
}

TEST_F(MessageBlockItemsTest, TheMemoFollowsTheSignatureAndEvictsTheOldest)
{
    auto reply = message({text("One.")});
    const auto first = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    EXPECT_EQ(MessageRow::blocksMemo().count(reply->id()), 1u);
    reply->setContent({text("One."), text("Two.")});
    EXPECT_EQ(cachedMessageBlockItems(*reply, TranscriptMode::Normal, false).size(), 2u);
    EXPECT_EQ(MessageRow::blocksMemoOrder().size(), 1u);
    std::vector<std::unique_ptr<ChatMessage>> many;
    for (size_t i = 0; i < MessageRow::blocksMemoCap - 1; ++i) {
        many.push_back(message({text("m")}));
        cachedMessageBlockItems(*many.back(), TranscriptMode::Normal, false);
    }
    EXPECT_EQ(MessageRow::blocksMemo().size(), MessageRow::blocksMemoCap);
    auto newest = message({text("new")});
    cachedMessageBlockItems(*newest, TranscriptMode::Normal, false);
    EXPECT_EQ(MessageRow::blocksMemo().size(), MessageRow::blocksMemoCap);
    EXPECT_EQ(MessageRow::blocksMemo().count(reply->id()), 0u);
    EXPECT_EQ(MessageRow::blocksMemoOrder().back(), newest->id());
}

// A plan the agent sends on its own (not as a tool call) changes what a reply
// shows without changing its content: the kept items must not outlive it.
TEST_F(MessageBlockItemsTest, APlanThatChangesAloneIsShownAtOnce)
{
    auto reply = message({text("Working on it.")}, true);
    const auto plan = [](std::vector<TodoItem::Status> statuses) {
        std::vector<TodoItem> items;
        for (size_t i = 0; i < statuses.size(); ++i) items.push_back({"step " + std::to_string(i), statuses[i]});
        return items;
    };
    const auto todos = [](const std::vector<MessageBlockItem> &items) {
        std::vector<TodoItem> out;
        for (const MessageBlockItem &item : items)
            if (const auto *block = item.block.as<MessageBlock::Item>())
                if (const auto *list = block->item.as<DisplayItem::Todos>()) out.insert(out.end(), list->items.begin(), list->items.end());
        return out;
    };
    using S = TodoItem::Status;
    for (TranscriptMode mode : allTranscriptModes) {
        MessageRow::resetMemos();
        reply->setPlan(std::nullopt);
        EXPECT_EQ(cachedMessageBlockItems(*reply, mode, false).size(), messageBlockItems(*reply, mode, false).size());
        for (const auto &statuses : {std::vector<S>{S::Pending, S::Pending}, std::vector<S>{S::Completed, S::InProgress},
                                     std::vector<S>{S::Completed, S::Completed, S::Pending}}) {
            reply->setPlan(plan(statuses));
            const auto kept = cachedMessageBlockItems(*reply, mode, false);
            EXPECT_EQ(layout(kept), layout(messageBlockItems(*reply, mode, false))) << rawValue(mode);
            EXPECT_EQ(todos(kept), todos(messageBlockItems(*reply, mode, false))) << rawValue(mode);
        }
        reply->setPlan(std::nullopt);
        EXPECT_EQ(layout(cachedMessageBlockItems(*reply, mode, false)), layout(messageBlockItems(*reply, mode, false))) << rawValue(mode);
    }
}

// A stop the agent acknowledges marks the reply cut off while it still streams:
// a tool the user declined shows as declined at once, not when the stream ends.
TEST_F(MessageBlockItemsTest, AStopMarksTheKeptItemsOfAStreamingReplyAtOnce)
{
    const auto results = [](const std::vector<MessageBlockItem> &items) {
        std::vector<std::optional<std::string>> out;
        for (const MessageBlockItem &item : items)
            if (const auto *block = item.block.as<MessageBlock::Item>())
                if (const auto *tool = block->item.as<DisplayItem::Tool>()) out.push_back(tool->result ? std::optional<std::string>(tool->result.joined()) : std::nullopt);
        return out;
    };
    for (TranscriptMode mode : allTranscriptModes) {
        MessageRow::resetMemos();
        auto reply = message({text("Running."), use("1", "Bash", R"({"command":"rm -r build"})"),
                              result("1", "The user doesn't want to proceed with this tool use. Ask first.", true), text("Then")},
                             true);
        const auto before = results(cachedMessageBlockItems(*reply, mode, false));
        reply->setStoppedManually(true);
        ASSERT_NE(results(messageBlockItems(*reply, mode, false)), before) << rawValue(mode);
        EXPECT_EQ(results(cachedMessageBlockItems(*reply, mode, false)), results(messageBlockItems(*reply, mode, false))) << rawValue(mode);
    }
}

TEST_F(MessageBlockItemsTest, OpenCardsFollowTheirToolsIntoAGroup)
{
    auto reply = message({use("1", "Read", R"({"file_path":"/a"})"), result("1", "x"), text("Then more")}, true);
    const auto alone = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    ASSERT_EQ(alone[0].cards, (std::vector<std::string>{"read:a"}));
    DisclosureState::set(cardStateID("read:a", reply->id(), std::nullopt) + "|block", true);
    reply->setContent({use("1", "Read", R"({"file_path":"/a"})"), result("1", "x"), use("2", "Grep", "{}"), result("2", "y")});
    const auto grouped = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    ASSERT_TRUE(grouped[0].block.as<MessageBlock::Group>());
    EXPECT_EQ(DisclosureState::value(cardStateID("read:a", reply->id(), 0) + "|block"), true);
    EXPECT_EQ(DisclosureState::value("m" + reply->id() + "|group:0:read:a"), true);
}

TEST_F(MessageBlockItemsTest, FindingsThatArriveInAGrowingReplyAreFound)
{
    auto reply = message({}, true);
    const std::string text = "Review:\n\n```json\n[{\"file\":\"a.c\",\"summary\":\"s\",\"failure_scenario\":\"f\"}]\n```\n\nThat is all";
    for (char c : text) {
        reply->appendText(std::string(1, c));
        cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    }
    const auto items = cachedMessageBlockItems(*reply, TranscriptMode::Normal, false);
    EXPECT_EQ(layout(items), (Layout{"proseRun 0", "item:findings 4 [findings]", "streamingTail 4"}));
}

// What a block says, for comparing two lists of blocks.
std::string contentOf(const MessageBlock &block)
{
    if (const auto *run = block.as<MessageBlock::ProseRun>()) return "run " + run->cacheKeySeed;
    if (const auto *tail = block.as<MessageBlock::StreamingTail>()) return "tail " + tail->text;
    if (const auto *code = block.as<MessageBlock::Code>()) return "code " + code->text;
    if (const auto *code = block.as<MessageBlock::StreamingCode>()) return "open code " + code->text;
    return block.rowKey();
}

// A reply streamed delta by delta into a kept copy of its items: each
// delta hands over only the items after those that stayed, however long
// the reply has grown, and the copy always equals the reply's items made
// from nothing.
TEST_F(MessageBlockItemsTest, AGrowingReplysKeptItemsTakeOnlyWhatADeltaChanged)
{
    auto reply = message({}, true);
    std::vector<MessageBlockItem> kept;
    uint64_t revision = 0;
    size_t mostRemadeLate = 0;
    for (int delta = 0; delta < 2400; ++delta) {
        std::string piece = "streamed words ";
        if (delta % 40 == 39) piece = "end of a paragraph.\n\n";
        if (delta == 900) piece = "Look:\n\n```py\nprint(1)\n";
        if (delta == 930) piece = "\n```\n\n";
        reply->appendText(piece);
        const size_t before = kept.size();
        const size_t unchanged = refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        ASSERT_LE(unchanged, before);
        if (delta >= 1200) mostRemadeLate = std::max(mostRemadeLate, kept.size() - unchanged);
        if (delta % 97 == 0 || delta == 901 || delta == 931 || delta == 2399) {
            auto twin = message(reply->content(), true);
            const auto fresh = cachedMessageBlockItems(*twin, TranscriptMode::Normal, false);
            ASSERT_EQ(layout(kept), layout(fresh)) << "after delta " << delta;
            for (size_t index = 0; index < kept.size(); ++index)
                ASSERT_EQ(contentOf(kept[index].block), contentOf(fresh[index].block)) << "after delta " << delta << ", item " << index;
        }
    }
    ASSERT_GT(kept.size(), 10u) << ::testing::PrintToString(layout(kept));
    EXPECT_LE(mostRemadeLate, 3u) << "late deltas keep all but the reply's last few items";
    // Another mode's items, or a copy of unknown age, are taken whole.
    uint64_t unknown = 0;
    std::vector<MessageBlockItem> other;
    EXPECT_EQ(refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, other, unknown), 0u);
    EXPECT_EQ(layout(other), layout(kept));
    EXPECT_EQ(refreshMessageBlockItems(*reply, TranscriptMode::Verbose, false, other, unknown), 0u);
}

// A table streamed in 20-byte deltas into a reply's kept items: the cell
// splitter reads about what each delta adds, not the table so far: its
// rows, one row of many cells, and a head of many cells while its rule line
// comes under it. The items equal those of the finished reply.
TEST_F(MessageBlockItemsTest, AStreamedTablesCellsAreReadOnceNotAgainAtEveryDelta)
{
    const auto cells = [](std::string cell, int count) {
        std::string line = "|";
        for (int k = 0; k < count; ++k) line += cell;
        return line;
    };
    std::string rows = "| file | ms |\n|---|--:|\n";
    for (int k = 1; k <= 3000; ++k) rows += "| m" + std::to_string(k) + " | " + std::to_string(k % 97) + " |\n";
    const struct {
        const char *shape;
        std::string table;
    } cases[] = {
        {"many rows", rows},
        {"one row of many cells", "| name | value |\n|---|---|\n" + cells(" c |", 8000)},
        {"a head of many cells and its rule", cells(" h |", 8000) + "\n" + cells("---|", 8000) + "\n"},
    };
    for (const auto &each : cases) {
        const std::string text = "Here is the table:\n\n" + each.table;
        auto reply = message({}, true);
        std::vector<MessageBlockItem> kept;
        uint64_t revision = 0;
        // Counted up to the delta that ends the text: the one that finishes
        // a table's head reads it whole (more than once, as yet).
        std::size_t read = 0;
        for (std::size_t at = 0; at < text.size(); at += 20) {
            const std::size_t before = AssistantMarkdown::tableLineBytesRead();
            reply->appendText(text.substr(at, 20));
            refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
            if (at + 20 < text.size()) read += AssistantMarkdown::tableLineBytesRead() - before;
        }
        EXPECT_LE(read, 4 * text.size()) << each.shape << ": the splitter read " << read << " bytes of table lines for " << text.size() << " bytes streamed";
        auto twin = message(reply->content(), true);
        const auto fresh = cachedMessageBlockItems(*twin, TranscriptMode::Normal, false);
        ASSERT_EQ(layout(kept), layout(fresh)) << each.shape;
        for (std::size_t index = 0; index < kept.size(); ++index) EXPECT_EQ(contentOf(kept[index].block), contentOf(fresh[index].block)) << each.shape << ", item " << index;
    }
}

// Tool calls joining a streaming reply one block at a time, into a kept
// copy of its items: the copy always equals the reply's items made from
// nothing (members, cards, open state), and a call joining a reply of
// thousands makes only its own item and those of the calls still open.
TEST_F(MessageBlockItemsTest, ToolCallsJoiningAReplyMakeOnlyTheirOwnItems)
{
    struct Case {
        const char *name;
        std::vector<ContentBlock> start;
        std::vector<ContentBlock> joining;
    };
    const auto calls = [](int from, int count) {
        std::vector<ContentBlock> blocks;
        for (int k = from; k < from + count; ++k) {
            const std::string id = "c" + std::to_string(k);
            blocks.push_back(use(id, k % 3 ? "Bash" : "Grep", k % 3 ? R"({"command":"ls src","description":"List"})" : R"({"pattern":"x"})"));
            blocks.push_back(result(id, "out " + std::to_string(k), k % 7 == 0));
        }
        return blocks;
    };
    const auto join = [](std::vector<ContentBlock> a, const std::vector<ContentBlock> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases{
        {"calls with their results", join({text("Looking.")}, calls(0, 2)), calls(2, 30)},
        {"results coming after later calls",
         {text("Looking."), use("a", "Bash", R"({"command":"ls"})"), use("b", "Bash", R"({"command":"pwd"})")},
         {use("c", "Read", R"({"file_path":"/p/x.c"})"), result("b", "/p"), result("a", "x.c"), use("d", "Bash", R"({"command":"ls"})"), result("c", "int x;"),
          result("d", "x.c")}},
        {"an edit and a read among them", join({text("Editing.")}, calls(0, 2)),
         {use("e", "Edit", R"({"file_path":"/p/a.c","old_string":"a","new_string":"b"})"), result("e", "ok"), use("r", "Read", R"({"file_path":"/p/a.c"})"),
          result("r", "b")}},
        {"the same call twice", join({text("Again.")}, calls(0, 2)), join(calls(2, 1), calls(2, 1))},
        {"a result for a call already answered", join({text("Again.")}, calls(0, 3)), {result("c1", "changed")}},
        {"a result of no call", join({text("Odd.")}, calls(0, 2)), {result("nobody", "x"), use("z", "Bash", R"({"command":"ls"})")}},
        {"a plan, a sub-agent and text", join({text("Planning.")}, calls(0, 2)),
         {use("t", "TodoWrite", R"({"todos":[{"content":"a","activeForm":"a","status":"pending"}]})"), result("t", "ok"), use("u", "Bash", R"({"command":"ls"})"),
          result("u", "x"), use("s", "Task", R"({"description":"look"})"), text("Done, and then"), use("v", "Bash", R"({"command":"ls"})")}},
        {"a call that is declined", join({text("Trying.")}, calls(0, 2)),
         {use("n", "Bash", R"({"command":"rm x"})"), result("n", "The user doesn't want to proceed with this tool use", true)}},
    };
    for (const Case &test : cases) {
        SetUp();
        auto reply = message(test.start, true);
        DisclosureState::set(cardStateID("tool:Bash:ls src:List", reply->id(), std::nullopt) + "|block", true);
        std::vector<MessageBlockItem> kept;
        uint64_t revision = 0;
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        for (size_t step = 0; step <= test.joining.size(); ++step) {
            // At the end the user stops the turn while one more call comes.
            if (step == test.joining.size()) reply->setStoppedManually(true);
            reply->appendBlock(step == test.joining.size() ? use("last", "Bash", R"({"command":"ls"})") : test.joining[step]);
            refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
            auto twin = message(reply->content(), true);
            twin->setStoppedManually(reply->stoppedManually());
            const auto fresh = messageBlockItems(*twin, TranscriptMode::Normal, false);
            ASSERT_EQ(layout(kept), layout(fresh)) << test.name << ", step " << step;
            for (size_t index = 0; index < kept.size(); ++index) {
                const auto *group = kept[index].block.as<MessageBlock::Group>();
                if (!group) continue;
                ASSERT_TRUE(group->members == fresh[index].block.as<MessageBlock::Group>()->members) << test.name << ", step " << step;
            }
        }
        // A closing text, then the turn's end, build the blocks afresh.
        reply->appendText("All checked.");
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        reply->setIsStreaming(false);
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        auto twin = message(reply->content(), false);
        twin->setStoppedManually(true);
        ASSERT_EQ(layout(kept), layout(messageBlockItems(*twin, TranscriptMode::Normal, false))) << test.name << ", at the end";
    }

    // The cost: a reply of 2,000 calls takes a call and its result.
    SetUp();
    auto reply = message(join({text("Looking.")}, calls(0, 2000)), true);
    std::vector<MessageBlockItem> kept;
    uint64_t revision = 0;
    refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
    for (int k = 2000; k < 2010; ++k) {
        const size_t made = madeToolItems();
        const std::string id = "c" + std::to_string(k);
        reply->appendBlock(use(id, "Bash", R"({"command":"ls"})"));
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        reply->appendBlock(result(id, "x"));
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
        EXPECT_LE(madeToolItems() - made, 2u) << "call " << k;
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].block.as<MessageBlock::Group>()->members.size(), 2010u);
    EXPECT_EQ(kept[1].cards.back(), "tool:Bash:ls:#9");
    // The closing text and the turn's end keep the items of the settled
    // calls as they were.
    const size_t made = madeToolItems();
    reply->appendText("All checked.");
    refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
    // The turn's end hands over the content that streamed in, its closing
    // text as the agent's last message has it.
    std::vector<ContentBlock> final = reply->content();
    final.back() = text("All checked, every one.");
    reply->setContent(std::move(final));
    reply->setIsStreaming(false);
    refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
    EXPECT_EQ(madeToolItems() - made, 0u);
    ASSERT_EQ(layout(kept), layout(messageBlockItems(*message(reply->content(), false), TranscriptMode::Normal, false)));
}

// A reply streamed step by step into a kept copy of its items, then its
// end: the agent hands over the content that streamed in and the reply
// stops streaming. The copy then equals the finished reply's items made
// from nothing, and a reply of thousands of tool calls keeps them: only
// its texts are set again.
TEST_F(MessageBlockItemsTest, AReplysEndSetsOnlyItsTextsAsFinished)
{
    struct Step {
        std::optional<ContentBlock> block; // else `delta` joins the last text
        std::string delta;
    };
    const auto calls = [](int from, int count) {
        std::vector<Step> steps;
        for (int k = from; k < from + count; ++k) {
            const std::string id = "c" + std::to_string(k);
            steps.push_back({use(id, k % 3 ? "Bash" : "Read", k % 3 ? R"({"command":"ls src","description":"List"})" : R"({"file_path":"/p/a.c"})"), {}});
            steps.push_back({result(id, "out " + std::to_string(k), k % 5 == 0), {}});
        }
        return steps;
    };
    const auto words = [](const std::string &text) {
        std::vector<Step> steps;
        for (size_t at = 0; at < text.size(); at += 7) steps.push_back({std::nullopt, text.substr(at, 7)});
        return steps;
    };
    const auto join = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (auto &part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string longText = [] {
        std::string out;
        for (int k = 0; out.size() < 40000; ++k) out += "Line " + std::to_string(k) + " of the report goes on.\n" + (k % 9 == 8 ? "\n" : "");
        return out;
    }();
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool stopped = false;
    };
    const std::vector<Case> cases{
        {"a text, calls and a closing text", join({{{text("Checking every module."), {}}}, calls(0, 30), words("Checked them all.\n\nNothing is left.")})},
        {"code, a list and calls between", join({words("Look:\n\n```py\nprint(1)\n```\n\n- one\n- two\n"), calls(0, 3), words("Then:\n\n```sh\nls\n")})},
        {"a sentence a run of calls cut", join({words("Checking the"), calls(0, 4), words("modules, one by one.")})},
        {"a sentence after a run of calls", join({words("Checking the modules"), calls(0, 4), words(" One by one.")})},
        {"a closing text while a call runs", join({words("Looking."), calls(0, 2), {{use("open", "Bash", R"({"command":"ls"})"), {}}},
                                                     words("Still looking."), {{result("open", "x"), {}}}})},
        {"a call still running at the end", join({words("Running."), calls(0, 2), {{use("open", "Bash", R"({"command":"sleep 9"})"), {}}}})},
        {"findings in the closing text", join({words("Reviewed."), calls(0, 2),
                                                 words("```json\n[{\"file\":\"a.c\",\"line\":1,\"severity\":\"high\",\"title\":\"x\",\"detail\":\"y\"}]\n```\n")})},
        {"a long report", join({calls(0, 2), {{std::nullopt, longText}}, words("The end.")})},
        {"a sub-agent and an edit", join({words("Delegating."), {{use("s", "Task", R"({"description":"look"})"), {}}, {result("s", "found it"), {}}},
                                           {{use("e", "Edit", R"({"file_path":"/p/a.c","old_string":"a","new_string":"b"})"), {}}, {result("e", "ok"), {}}},
                                           calls(0, 2), words("Done.")})},
        {"stopped by the user", join({words("Trying."), calls(0, 3)}), true},
    };
    // Each case also with its last step coming with the end, unseen before it.
    for (const bool lastWithTheEnd : {false, true})
    for (const TranscriptMode mode : {TranscriptMode::Normal, TranscriptMode::Verbose}) {
        for (const Case &test : cases) {
            SetUp();
            auto reply = message({}, true);
            std::vector<MessageBlockItem> kept;
            uint64_t revision = 0;
            for (size_t index = 0; index < test.steps.size(); ++index) {
                const Step &step = test.steps[index];
                if (step.block) reply->appendBlock(*step.block);
                else reply->appendText(step.delta);
                if (!lastWithTheEnd || index + 1 < test.steps.size()) refreshMessageBlockItems(*reply, mode, false, kept, revision);
            }
            if (test.stopped) reply->setStoppedManually(true);
            std::vector<ContentBlock> final = reply->content();
            reply->setContent(std::move(final));
            reply->setIsStreaming(false);
            const size_t unchanged = refreshMessageBlockItems(*reply, mode, false, kept, revision);
            auto twin = message(reply->content(), false);
            twin->setStoppedManually(test.stopped);
            const auto fresh = messageBlockItems(*twin, mode, false);
            const std::string name = std::string(test.name) + (mode == TranscriptMode::Normal ? "" : ", verbose") + (lastWithTheEnd ? ", last step with the end" : "");
            ASSERT_LE(unchanged, kept.size()) << name;
            ASSERT_EQ(layout(kept), layout(fresh)) << name;
            for (size_t index = 0; index < kept.size(); ++index) {
                ASSERT_EQ(contentOf(kept[index].block), contentOf(fresh[index].block)) << name << ", item " << index;
                if (const auto *group = kept[index].block.as<MessageBlock::Group>()) {
                    ASSERT_TRUE(group->members == fresh[index].block.as<MessageBlock::Group>()->members) << name << ", item " << index;
                }
                if (const auto *single = kept[index].block.as<MessageBlock::Item>()) {
                    ASSERT_TRUE(single->item == fresh[index].block.as<MessageBlock::Item>()->item) << name << ", item " << index;
                }
            }
        }
    }

    // The cost: a reply of 2,000 calls and a closing text ends; its group
    // stays where it is, and only the closing text is handed over again.
    SetUp();
    std::vector<ContentBlock> content{text("Looking.")};
    for (const Step &step : calls(0, 1990)) content.push_back(*step.block);
    auto reply = message(content, true);
    std::vector<MessageBlockItem> kept;
    uint64_t revision = 0;
    refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
    // The last calls join it one by one.
    for (const Step &step : calls(1990, 10)) {
        reply->appendBlock(*step.block);
        refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision);
    }
    // The closing text joins after the group, which stays where it is.
    const size_t made = madeToolItems();
    reply->appendText("All checked.");
    EXPECT_EQ(refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision), 2u);
    ASSERT_EQ(kept.size(), 3u);
    std::vector<ContentBlock> final = reply->content();
    reply->setContent(std::move(final));
    reply->setIsStreaming(false);
    EXPECT_EQ(refreshMessageBlockItems(*reply, TranscriptMode::Normal, false, kept, revision), 2u);
    EXPECT_EQ(madeToolItems() - made, 0u);
    EXPECT_EQ(layout(kept), layout(messageBlockItems(*message(reply->content(), false), TranscriptMode::Normal, false)));

    // The closing text coming with the end, in one go, keeps them too.
    SetUp();
    auto again = message(content, true);
    std::vector<MessageBlockItem> held;
    uint64_t heldRevision = 0;
    refreshMessageBlockItems(*again, TranscriptMode::Normal, false, held, heldRevision);
    const size_t before = madeToolItems();
    again->appendText("All checked.");
    again->setIsStreaming(false);
    EXPECT_EQ(refreshMessageBlockItems(*again, TranscriptMode::Normal, false, held, heldRevision), 2u);
    EXPECT_EQ(madeToolItems() - before, 0u);
    EXPECT_EQ(layout(held), layout(messageBlockItems(*message(again->content(), false), TranscriptMode::Normal, false)));
}

TEST_F(MessageBlockItemsTest, Slots)
{
    auto reply = message({ContentBlock::thinking("Plan"), use("1", "Bash", R"({"command":"ls"})"), result("1", "out"),
                          use("2", "Edit", R"({"file_path":"/a","old_string":"x","new_string":""})"), result("2", "ok"),
                          use("3", "Edit", R"({"file_path":"/b","old_string":"","new_string":"y"})"), result("3", "ok"),
                          use("4", "Read", R"({"file_path":"/c"})"), result("4", "text"), text("Done"),
                          use("5", "Grep", "{}")},
                         true);
    const auto verbose = cachedMessageBlockItems(*reply, TranscriptMode::Verbose, false);
    const auto slots = transcriptRows(verbose, *reply, TranscriptMode::Verbose);
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots[0].kind, (GroupSlot::Kind{GroupSlot::CardBody{true, true, false}}));
    EXPECT_FALSE(slots[0].live); // the last content block is not this thinking
    EXPECT_EQ(slots[1].kind, (GroupSlot::Kind{GroupSlot::CardBody{true, false, false}}));
    EXPECT_TRUE(slots[1].live);
    EXPECT_EQ(slots[2].kind, (GroupSlot::Kind{GroupSlot::CardBody{true, false, true}}));
    EXPECT_EQ(slots[2].members, (std::vector<std::string>{"edit:Edited:a"}));
    EXPECT_EQ(slots[3].stateID, "block");
    EXPECT_EQ(slots[4].blockIndex, 4);
    // The running search has a body too: it says it is running.
    EXPECT_EQ(slots[5].kind, (GroupSlot::Kind{GroupSlot::CardBody{true, false, false}}));
    EXPECT_TRUE(slots[5].live);
    // In thinking mode thinking gets no slot; in normal mode the tools group.
    EXPECT_EQ(transcriptRows(messageBlockItems(*reply, TranscriptMode::Thinking, false), *reply, TranscriptMode::Thinking).size(), 5u);
    auto finished = message({use("1", "Grep", "{}"), result("1", "a"), use("2", "Grep", "{}")});
    const auto grouped = transcriptRows(messageBlockItems(*finished, TranscriptMode::Normal, false), *finished, TranscriptMode::Normal);
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped[0].stateID, "group:0:tool:Grep:Grep:");
    EXPECT_FALSE(grouped[0].live);
    // A thinking body is live while its text is the streaming message's last block.
    auto thinking = message({ContentBlock::thinking("Same"), text("x"), ContentBlock::thinking("Same")}, true);
    const auto thinkingSlots = transcriptRows(messageBlockItems(*thinking, TranscriptMode::Verbose, false), *thinking, TranscriptMode::Verbose);
    ASSERT_EQ(thinkingSlots.size(), 2u);
    EXPECT_TRUE(thinkingSlots[0].live && thinkingSlots[1].live);
}

} // namespace
} // namespace tamb
