// The turn loop driven by a scripted provider: every event case, the
// phases, notice rows, the end of a turn and its retries.

#include "assistant/ui/side/PeerMessage.h"
#include "ChatTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "assistant/model/AssistantLog.h"
#include "foundation/testing/CountedAllocations.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;
using PK = TurnPhase::Kind;

class TurnLoopTest : public ChatFixture {};

TEST_F(TurnLoopTest, ASendRunsOneTurnEndToEnd)
{
    sendAndOpen("hello");
    ASSERT_EQ(provider->requests.size(), 1u);
    const AssistantRequest &request = provider->requests[0];
    EXPECT_EQ(request.conversationID, chat->conversationID);
    // Nothing has been started at the agent yet, so the first request opens a conversation. The
    // session event below is what marks it as started.
    EXPECT_FALSE(request.resume);
    EXPECT_EQ(request.maxTokens, 16000);
    ASSERT_EQ(request.messages.size(), 1u);
    EXPECT_EQ(request.messages[0].content, std::vector<ContentBlock>{ContentBlock::text("hello")});
    EXPECT_EQ(request.accountID, "primary");
    EXPECT_TRUE(chat->isResponding());
    // The phase is set when the turn starts, before the agent has reported anything.
    EXPECT_EQ(lastPhase(), PK::Waiting);
    EXPECT_EQ(chat->backendSession().sessionAccountID, "primary");

    // The text comes twice, as "Hel" and "lo" and then whole in the closing message. The
    // transcript must show "Hello" once, so the closing message does not append to the streamed
    // text.
    feed({ev::BackendSession{"backend-1"}, text("Hel"), text("lo"), complete("Hello", StopReason::endTurn(), TurnStats{1, 10, 2, std::nullopt, std::nullopt})});
    EXPECT_EQ(chat->backendSession().backendSessionID, "backend-1");
    EXPECT_TRUE(chat->backendSession().conversationStarted);
    // The closing message alone does not end the turn; the phase stays until the stream itself
    // finishes.
    EXPECT_EQ(lastPhase(), PK::Writing);
    finish();
    EXPECT_FALSE(chat->isResponding());
    EXPECT_FALSE(chat->hasTurn());
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: hello", "assistant: Hello"}));
    EXPECT_FALSE(last().isStreaming());
    ASSERT_TRUE(chat->lastStats());
    EXPECT_EQ(chat->lastStats()->inputTokens, 10);
    EXPECT_EQ(chat->unreadAnchorID(), last().id()); // not viewed: the reply is unread
}

// The steps run in order on one chat and one turn, and many checks rest on what earlier steps
// left, such as the task progress used by the finish notice. Inserting or moving a step can
// therefore change the expectations of later ones.
TEST_F(TurnLoopTest, EveryEventCaseIsApplied)
{
    sendAndOpen("go");
    std::vector<std::string> answers;
    AssistantQuestionRequest question;
    question.id = "q1";
    question.questions.push_back(AssistantQuestion{"qq", "Which?", "Pick", false, {}});
    AssistantBackgroundTask shell;
    shell.id = "t1";
    shell.kind = AssistantBackgroundTask::Kind::Shell;
    shell.description = "npm test";
    chat->agentWork().userActedTasks.insert("t1");
    // Two foreground tasks of different kinds: together they are shown as counts, "1 agent, 1
    // shell", while one on its own is shown by its description, "explore".
    AssistantForegroundTask agentTask{"f1", std::nullopt, AssistantBackgroundTask::Kind::Agent, "local_agent", "explore"};
    AssistantForegroundTask shellTask{"f2", std::nullopt, AssistantBackgroundTask::Kind::Shell, "local_bash", "build"};
    PeerMessage peer;
    peer.msgID = "m1";
    RateLimitStatus queued;
    queued.status = "queued";
    queued.limitType = "five_hour";
    BackgroundTaskNotice finished;
    finished.taskID = "t1";
    AssistantTaskSuggestion suggestion{"s1", "Write docs", "please write docs", std::nullopt, false};

    // Events that add a notice row place it above the live reply, which stays last. That is why
    // their checks look at `size() - 2`, the row just before the end.
    std::vector<std::pair<AssistantEvent, std::function<void()>>> steps = {
        {ev::Starting{}, [&] { EXPECT_EQ(lastPhase(), PK::Starting); }},
        {ev::SessionModel{"claude-opus-4-1"}, [&] {
             // The model report ends the starting phase as well as naming the model.
             EXPECT_EQ(lastPhase(), PK::Waiting);
             EXPECT_EQ(chat->resolvedModel(), "claude-opus-4-1");
         }},
        {ev::Requesting{}, [&] { EXPECT_EQ(lastPhase(), PK::Waiting); }},
        {ev::Usage{7}, [&] {
             // Tokens are being produced but no text has come, so a waiting reply is shown as
             // thinking.
             EXPECT_EQ(last().liveTokens(), 7);
             EXPECT_EQ(lastPhase(), PK::Thinking);
         }},
        {ev::ThinkingDelta{""}, [&] { EXPECT_TRUE(last().content().empty()); }},
        {ev::ThinkingDelta{"hmm"}, [&] { EXPECT_EQ(last().content().size(), 1u); }},
        {ev::ContextTokens{99}, [&] { EXPECT_FALSE(chat->lastStats()); }},
        {ev::TokenBreakdownEvent{TokenBreakdown{1, 2, 3, 4, 5, 15}}, [&] { EXPECT_EQ(chat->tokenBreakdown()->total, 15); }},
        {ev::ResolvedModel{"<synthetic>"}, [&] { EXPECT_FALSE(chat->lastReplyModel()); }},
        {ev::ResolvedModel{"claude-opus-4-1"}, [&] { EXPECT_EQ(chat->lastReplyModel(), "claude-opus-4-1"); }},
        {ev::ForkPoint{"fork-1"}, [&] { EXPECT_EQ(chat->backendSession().lastForkPoint, "fork-1"); }},
        {ev::BackendSession{"b1"}, [&] { EXPECT_TRUE(chat->backendSession().conversationStarted); }},
        {ev::LiveTurn{"turn-1"}, [&] { EXPECT_EQ(chat->backendSession().liveTurnID, "turn-1"); }},
        {ev::CliVersion{"2.1.3"}, [] {}},
        {ev::ResolvedPermissionMode{AssistantPermissionMode::Manual, true}, [&] {
             EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Manual);
         }},
        {ev::TurnSummary{"did things", true}, [&] {
             EXPECT_EQ(last().summary(), "did things");
             EXPECT_TRUE(chat->needsAction());
         }},
        {ev::RateLimit{queued}, [&] {
             // A status of "queued" holds the turn up, so it changes the reply's phase besides
             // being recorded on the chat.
             EXPECT_EQ(lastPhase(), PK::RateLimited);
             EXPECT_EQ(chat->rateLimit()->status, "queued");
         }},
        {ev::Retrying{2, 5}, [&] { EXPECT_EQ(last().phase(), TurnPhase::retrying(2, 5)); }},
        {ev::ToolUseStarted{"Bash"}, [&] { EXPECT_EQ(last().phase(), TurnPhase::runningTool("Bash")); }},
        {ev::ToolBlock{ContentBlock::toolUse("tu1", "Bash", JSONValue::object())}, [&] {
             EXPECT_EQ(last().content().back().kind(), ContentBlock::Kind::ToolUse);
         }},
        {ev::PermissionRequest{permission("p1", "Bash", &answers)}, [&] {
             // An open approval holds the phase: the `Requesting` event that follows would
             // otherwise put it back to waiting.
             EXPECT_EQ(chat->pendingPermissions().size(), 1u);
             EXPECT_EQ(lastPhase(), PK::AwaitingApproval);
         }},
        {ev::Requesting{}, [&] { EXPECT_EQ(lastPhase(), PK::AwaitingApproval); }},
        {ev::PermissionCancelled{"p1"}, [&] {
             // With its only request withdrawn, the reply has nothing to wait for from the user
             // and goes back to waiting for the agent.
             EXPECT_TRUE(chat->pendingPermissions().empty());
             EXPECT_EQ(lastPhase(), PK::Waiting);
         }},
        {ev::QuestionRequest{question}, [&] {
             // This question is never answered in the test; it stays open until the end of the
             // turn closes it.
             EXPECT_TRUE(chat->pendingQuestion());
             EXPECT_EQ(lastPhase(), PK::AwaitingAnswer);
         }},
        {ev::Checklist{{TodoItem{}}}, [&] { EXPECT_TRUE(last().plan()); }},
        {ev::Checklist{{}}, [&] { EXPECT_FALSE(last().plan()); }},
        {ev::Notice{"heads up"}, [&] { EXPECT_EQ(chat->noticeText(), "heads up"); }},
        {ev::BackgroundTasks{{shell}}, [&] { EXPECT_EQ(chat->backgroundWork().tasks.size(), 1u); }},
        {ev::BackgroundTaskProgress{"t1", AssistantBackgroundProgress{std::nullopt, std::string("half"), {}, {}, {}, {}}},
         [&] { EXPECT_EQ(chat->backgroundWork().tasks[0].progress.detail, "half"); }},
        {ev::Scheduled{{AssistantScheduledWakeup{Date{1}, Date{2}, {}, {}, {}}}}, [&] { EXPECT_EQ(chat->schedules().size(), 1u); }},
        {ev::ForegroundTasks{{agentTask, shellTask}}, [&] { EXPECT_EQ(last().phase(), TurnPhase::runningTasks("1 agent, 1 shell")); }},
        {ev::ForegroundTasks{{agentTask}}, [&] { EXPECT_EQ(last().phase(), TurnPhase::runningTool("explore")); }},
        {ev::BackgroundTaskFinished{finished}, [&] {
             // The finish event carries just the task's id. The detail "half" comes from the
             // progress reported earlier, so the task has to be known still when the event
             // arrives.
             EXPECT_EQ(chat->messages()[chat->messages().size() - 2]->backgroundTask()->detail, "half");
         }},
        {ev::PeerMessageEvent{peer}, [&] { EXPECT_TRUE(chat->messages()[chat->messages().size() - 2]->peerMessage()); }},
        {ev::PeerMessageEvent{peer}, [] {}},
        {ev::WokeUp{WakeupNotice{}}, [&] { EXPECT_TRUE(chat->messages()[chat->messages().size() - 2]->wakeup()); }},
        {ev::SlashCommands{{SlashCommand{}}}, [&] { EXPECT_EQ(chat->reportedSlashCommands()->size(), 1u); }},
        {ev::TaskSuggested{suggestion}, [&] { EXPECT_EQ(chat->taskSuggestions().size(), 1u); }},
        {ev::TaskSuggested{suggestion}, [&] { EXPECT_EQ(chat->taskSuggestions().size(), 1u); }},
        {ev::TaskSuggestionWithdrawn{"s1"}, [&] { EXPECT_TRUE(chat->taskSuggestions().empty()); }},
        {ev::Compacting{}, [&] { EXPECT_EQ(lastPhase(), PK::Compacting); }},
        {ev::OutputDropped{DroppedOutputNotice::Reason::OverCap}, [&] {
             EXPECT_EQ(chat->messages()[chat->messages().size() - 2]->droppedOutput(), DroppedOutputNotice{DroppedOutputNotice::Reason::OverCap});
         }},
        {ev::Compacted{CompactSummary{std::nullopt, 1000, 200, 5, std::nullopt}}, [&] {
             // The old context figure no longer describes the conversation once it has been
             // compacted, so it is dropped until a new one is reported.
             EXPECT_TRUE(chat->messages()[chat->messages().size() - 2]->compact());
             EXPECT_FALSE(chat->contextUsage());
         }},
        {ev::ModelRerouted{"claude-opus-4-1", "claude-sonnet-4-5", std::string("load")}, [&] {
             EXPECT_EQ(chat->resolvedModel(), "claude-sonnet-4-5");
         }},
        {ev::ReplyPhase{false}, [&] { EXPECT_EQ(lastPhase(), PK::Writing); }},
        {ev::TextDelta{"done"}, [&] { EXPECT_EQ(lastPhase(), PK::Writing); }},
        {ev::ReplyPhase{std::nullopt}, [] {}},
        {ev::TextDelta{"!"}, [&] { EXPECT_EQ(lastPhase(), PK::Finishing); }}, // after a tool: the final answer
        {complete("done!", StopReason::endTurn(), TurnStats{0, 0, 3, 0.5, std::nullopt}), [&] {
             // The closing stats report 0 input tokens, so the 200 tokens left after the
             // compaction are shown in their place.
             EXPECT_EQ(chat->lastStats()->inputTokens, 200); // from the compaction
         }},
    };
    std::set<size_t> seen;
    std::set<PK> phases;
    for (auto &[event, check] : steps) {
        const size_t index = event.index();
        SCOPED_TRACE("event case " + std::to_string(index));
        // Recorded by position in the variant, so two events of the same case count once.
        seen.insert(index);
        feed({std::move(event)});
        check();
        if (auto phase = lastPhase()) phases.insert(*phase);
    }
    // A case added to `AssistantEvent` makes this fail until a step above drives it.
    EXPECT_EQ(seen.size(), std::variant_size_v<AssistantEvent>) << "a case of the event is not driven";
    // The closing message has come but the stream is still open, so one more event can be fed. In
    // plan mode a thinking delta gives the planning phase, which no step above reaches.
    chat->setPermissionMode(AssistantPermissionMode::Plan, false);
    feed({ev::ThinkingDelta{"plan"}});
    phases.insert(*lastPhase());
    // Reconnecting and stopping are driven by the retry and stop tests.
    for (PK kind : {PK::Retrying, PK::RunningTool, PK::RunningTasks, PK::RateLimited, PK::Starting, PK::Waiting, PK::Thinking,
                    PK::Planning, PK::AwaitingApproval, PK::AwaitingAnswer, PK::Writing, PK::Finishing, PK::Compacting})
        EXPECT_TRUE(phases.count(kind)) << "phase " << int(kind) << " is not reached";
    finish();
    EXPECT_FALSE(chat->isResponding());
    EXPECT_FALSE(chat->pendingQuestion()); // closed at the end of the turn
    // The thinking fed after the closing message adds nothing to the reply's visible text.
    EXPECT_EQ(transcript().back(), "assistant: done!");
}

TEST_F(TurnLoopTest, PhaseRulesForTextAndUsage)
{
    sendAndOpen("go");
    struct Row {
        AssistantEvent event;
        std::optional<PK> phase;
    };
    // The rows build on each other: each phase is the result of the event applied to the phase
    // left by the row before.
    std::vector<Row> rows;
    rows.push_back({text("a"), PK::Writing});
    rows.push_back({ev::ToolUseStarted{"Read"}, PK::RunningTool});
    rows.push_back({ev::Usage{5}, PK::RunningTool}); // only waiting-like phases move
    // Text after a tool call is taken for the final answer, hence finishing and not writing, as
    // long as the agent has not said otherwise.
    rows.push_back({text("b"), PK::Finishing});
    // The agent says outright that this text is not the final answer. That outranks the guess made
    // from the tool call, so the next text stays in the writing phase.
    rows.push_back({ev::ReplyPhase{false}, PK::Writing});
    rows.push_back({text("c"), PK::Writing});
    // Withdrawing the agent's word does not move the phase by itself; the guess applies again from
    // the next text on.
    rows.push_back({ev::ReplyPhase{std::nullopt}, PK::Writing});
    rows.push_back({text("d"), PK::Finishing});
    rows.push_back({ev::Starting{}, PK::Starting});
    // Starting is one of the phases that usage may move, unlike the running tool above.
    rows.push_back({ev::Usage{6}, PK::Thinking});
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        feed({std::move(rows[i].event)});
        EXPECT_EQ(lastPhase(), rows[i].phase);
    }
    // The mode is read when the event arrives, so changing it in the middle of a turn changes the
    // phase of the next thinking.
    chat->setPermissionMode(AssistantPermissionMode::Plan, false);
    feed({ev::ThinkingDelta{"x"}});
    EXPECT_EQ(lastPhase(), PK::Planning);
}

// Notice rows split a turn's reply; none leaves a blank assistant row.
TEST_F(TurnLoopTest, NoticeInsertionLeavesNoBlankRows)
{
    struct Row {
        const char *name;
        std::vector<AssistantEvent> before;
        std::vector<std::string> expected;
    };
    ModelChangeNotice change{"A", "B", std::nullopt};
    // An empty reply is removed when a row is inserted, and one with text is closed and kept. In
    // the last case the first row leaves an empty live reply, which the second must remove, or a
    // blank line would stand between the two.
    const std::vector<Row> rows = {
        {"notice first", {}, {"user: go", "assistant: [compacted]", "assistant: after"}},
        {"text then notice", {text("before")}, {"user: go", "assistant: before", "assistant: [compacted]", "assistant: after"}},
        {"two notices", {ev::WokeUp{WakeupNotice{}}}, {"user: go", "assistant: [woke up]", "assistant: [compacted]", "assistant: after"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The same chat is emptied for each row, so the transcript holds the row's own turn and
        // nothing else.
        chat->setMessages({});
        sendAndOpen("go");
        feed(row.before);
        feed({ev::Compacted{CompactSummary{}}});
        EXPECT_TRUE(last().isStreaming());
        // The rest of the turn needs somewhere to stream, so an empty live reply is expected at
        // this point; it is blank only until text comes or the turn ends.
        EXPECT_TRUE(last().content().empty());
        // The closing message is empty here, and the text already streamed has to survive it.
        feed({text("after"), complete("")});
        finish();
        EXPECT_EQ(transcript(), row.expected);
    }
    // A notice as the turn's last event: the empty live message goes.
    chat->setMessages({});
    sendAndOpen("go");
    feed({text("reply"), ev::Compacted{CompactSummary{}}});
    finish();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: go", "assistant: reply", "assistant: [compacted]"}));
}

// Output the back-end could not take in shows one row for each reason in a
// turn, however often it comes; the next turn shows its own again.
TEST_F(TurnLoopTest, DroppedOutputShowsOneRowForEachReasonInATurn)
{
    using R = DroppedOutputNotice::Reason;
    sendAndOpen("go");
    // Seven events of output that was dropped or repeated give three rows, placed where each
    // reason first came: undecodable, over the cap, unknown shape. The repeats must not split the
    // reply again.
    feed({text("before"), ev::OutputDropped{R::Undecodable}, ev::OutputDropped{R::Undecodable}, ev::OutputDropped{R::OverCap},
          ev::OutputDropped{R::Undecodable}, ev::OutputDropped{R::UnknownShape}, ev::OutputDropped{R::OverCap}, text("after"), complete("")});
    finish();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: go", "assistant: before", "assistant: [dropped undecodable]",
                                                      "assistant: [dropped overCap]", "assistant: [dropped unknownShape]", "assistant: after"}));
    sendAndOpen("again");
    feed({ev::OutputDropped{R::Undecodable}, text("more"), complete("")});
    finish();
    // The first turn left six rows; the second adds the user's message, its own dropped row and
    // the reply. Index 7 is therefore the new turn's row, which shows that the reasons seen are
    // forgotten between turns.
    ASSERT_EQ(transcript().size(), 9u);
    EXPECT_EQ(transcript()[7], "assistant: [dropped undecodable]");
}

// A turn's tool blocks join its reply without the blocks before them being
// copied: the reply's first block keeps its very text however many come after
// (a copy would give it new storage), so a turn of thousands of tool calls
// costs each call what the first cost.
// A tool call costs the chat the same work whatever number of blocks came
// before it in the reply: the bytes allocated for a hundred calls after
// 3,000 blocks are those of a hundred calls after two. A copy of the reply
// for each block would allocate its whole length every time.
TEST_F(TurnLoopTest, ToolBlocksJoinTheReplyWithoutCopyingTheBlocksBefore)
{
    sendAndOpen("go");
    // Each call gives two blocks, the use and its result, so 100 calls add 200 blocks to the
    // reply.
    const auto calls = [](int from, int count) {
        std::vector<AssistantEvent> events;
        for (int call = from; call < from + count; ++call) {
            const std::string id = "t" + std::to_string(call);
            events.push_back(ev::ToolBlock{ContentBlock::toolUse(id, "Bash", JSONValue::object())});
            events.push_back(ev::ToolBlock{ContentBlock::toolResult(id, "ok", false)});
        }
        return events;
    };
    // The bytes this thread allocates while the chat takes `events` in.
    const auto allocatedFor = [&](std::vector<AssistantEvent> events) {
        // The events are built before this reading, so their own allocations stay out of the
        // measure and only the work of taking them in is counted.
        const size_t before = threadAllocatedBytes;
        feed(std::move(events));
        return threadAllocatedBytes - before;
    };
    feed({ev::ToolBlock{ContentBlock::toolUse("t0", "Bash", JSONValue::object())},
          ev::ToolBlock{ContentBlock::toolResult("t0", std::string(4096, 'r'), false)}});
    ASSERT_EQ(last().content().size(), 2u);
    // 4,096 characters do not fit inside a string object, so the text has its own heap storage.
    // The address stays the same when the block is moved and changes when it is copied, which
    // makes it a witness for both.
    const char *storage = last().content()[1].as<ContentBlock::ToolResult>()->content.data();
    const size_t early = allocatedFor(calls(1, 100));
    feed(calls(101, 1400));
    // 2 blocks from the first call, 200 from the measured hundred and 2,800 from these 1,400
    // calls.
    ASSERT_EQ(last().content().size(), 3002u);
    const size_t late = allocatedFor(calls(1501, 100));
    ASSERT_EQ(last().content().size(), 3202u);
    // Twice the early cost leaves room for containers that grow now and then, while copying
    // thousands of blocks for each call would go far beyond it.
    EXPECT_LT(late, early * 2) << "bytes allocated for 100 calls after 3,000 blocks: " << late << ", after two: " << early;
    EXPECT_EQ(last().content()[1].as<ContentBlock::ToolResult>()->content.data(), storage);
    // The last batch starts at 1501 and holds 100 calls, so it ends with t1600.
    EXPECT_EQ(last().content().back(), ContentBlock::toolResult("t1600", "ok", false));
    finish();
}

// Once a turn has settled, the free pages a worker thread left in its
// heap (the agent's reader, a parse) go back to the system.
TEST_F(TurnLoopTest, ATurnGivesTheHeapsFreePagesBackOnceItSettled)
{
    // 32 shifted by 20 bits is 33,554,432 bytes, which the worker takes as 8,192 blocks of 4,096.
    constexpr size_t freed = size_t(32) << 20;
    void *kept = nullptr;
    std::thread worker([&] {
        // A worker's heap with 32 MB free below a block it still holds.
        std::vector<void *> blocks;
        // Writing to each block makes the system back it with real memory. Untouched memory would
        // not count as resident, and there would be nothing to give back.
        for (size_t at = 0; at < freed; at += 4096) blocks.push_back(std::memset(std::malloc(4096), 1, 4096));
        // Allocated last, so it lies above the others. While it is held, freeing the blocks below
        // does not let the heap simply shrink from its end.
        kept = std::malloc(4096);
        for (void *block : blocks) std::free(block);
    });
    // The worker must have freed its blocks before the turn starts, or the reading taken after the
    // turn would not include them as free pages.
    worker.join();
    sendAndOpen("go");
    feed({text("Done."), complete("Done.")});
    finish();
    // Read after the turn has ended but before the clock moves on, so the free pages are still
    // counted.
    const size_t before = testing::residentBytes();
    // A second on, past the trim's delay, and the computations then waiting done.
    advance(1.0);
    computeQueue().waitUntilIdleBlocking();
    const size_t after = testing::residentBytes();
    // Held until after the second reading, because freeing it earlier could let the pages go for a
    // reason other than the turn.
    std::free(kept);
    // A reading of zero would mean that no figure was obtained, and the comparison below would say
    // nothing.
    ASSERT_GT(before, 0u);
    // The sizes are unsigned, so a rise is turned into 0 and does not wrap to a huge number. At
    // least 24 of the 32 MB must be gone; the margin allows for other memory in the process
    // changing meanwhile.
    EXPECT_GT(before > after ? before - after : 0, freed * 3 / 4) << "resident bytes given back";
}

TEST_F(TurnLoopTest, AContinuationTrimsItsSeparatorBeforeANotice)
{
    sendAndOpen("go");
    feed({text("first part")});
    finish();
    // A continuation goes on writing into the reply that has just ended and does not open a new
    // one.
    chat->startTurn(provider, AssistantTurnKind::Continuation, std::nullopt);
    drain();
    // The blank line is added as soon as the turn starts, before it is known whether any text will
    // follow.
    EXPECT_EQ(last().text(), "first part\n\n");
    // The notice comes before the continuation's text, so the separator has nothing to separate
    // and is cut from the closed reply. The new text then starts in a reply of its own.
    feed({ev::WokeUp{WakeupNotice{}}, text("second")});
    finish();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: go", "assistant: first part", "assistant: [woke up]", "assistant: second"}));
}

TEST_F(TurnLoopTest, ModelReportsInsertOneRowPerLabelChange)
{
    sendAndOpen("go");
    feed({ev::ResolvedModel{"claude-opus-4-1"}});
    EXPECT_EQ(chat->messages().size(), 2u); // the first report adds no row
    // A dated id of the same model has the same label, "Opus 4.1". Labels are compared and not
    // ids, so the user sees no change that is none.
    feed({ev::ResolvedModel{"claude-opus-4-1-20250805"}});
    EXPECT_EQ(chat->messages().size(), 2u); // same label
    feed({ev::ResolvedModel{"claude-sonnet-4-5"}});
    // The row is at index 1 because the reply was still empty: it was removed, and the new live
    // reply follows the row.
    EXPECT_EQ(transcript()[1], "assistant: [model Opus 4.1 -> Sonnet 4.5]");
    // The two names are equal, so a comparison of labels would drop this one. The four messages
    // are the user's, the two model rows and the live reply.
    feed({ev::ModelRerouted{"claude-sonnet-4-5", "claude-sonnet-4-5", std::nullopt}});
    EXPECT_EQ(chat->messages().size(), 4u); // reroutes always show
}

TEST_F(TurnLoopTest, AStreamWithoutCompleteEndsAsEndTurn)
{
    sendAndOpen("go");
    feed({text("partial")});
    // The stream ends without a closing message and without an error; the text received so far
    // stands as a normal reply.
    finish();
    EXPECT_EQ(transcript().back(), "assistant: partial");
    EXPECT_FALSE(last().failed());
    EXPECT_FALSE(chat->errorText());
}

TEST_F(TurnLoopTest, ARefusalShowsTheErrorLine)
{
    sendAndOpen("go");
    feed({complete("no", StopReason{StopReason::Kind::Refusal, {}})});
    finish();
    // The line is the chat's own wording, since the stop reason carries no text here.
    EXPECT_EQ(chat->errorText(), "The model declined to respond.");
}

TEST_F(TurnLoopTest, UsageLimitNoticesAreDeduplicated)
{
    const std::string limit = "You've hit your usage limit · resets 5pm";
    RateLimitStatus status;
    status.status = "rejected";
    // The reset time reaches the chat by the event and the limit text by the reply; the failure
    // checked below has to bring the two together.
    status.resetsAt = Date{800003600};
    sendAndOpen("one");
    feed({ev::RateLimit{status}, text(limit)});
    finish();
    // The stream itself ended normally. It is the text that turns the reply into a failure, so a
    // limit that looks like an ordinary answer is still treated as one.
    ASSERT_TRUE(last().failure());
    EXPECT_TRUE(last().failed());
    EXPECT_TRUE(last().failure()->isUsageLimit);
    EXPECT_EQ(last().failure()->resetsAt, Date{800003600});
    EXPECT_EQ(last().failure()->accountID, "primary");
    // A limit offers to resume later, where a crashed turn offers a retry.
    EXPECT_EQ(chat->suggestion(), "resume please");
    const size_t rows = chat->messages().size();

    sendAndOpen("two");
    // The same text again, with a user's message in between: the earlier notice still counts as
    // the one just shown.
    feed({text(limit)});
    finish();
    // The second identical limit keeps one row: the new reply is removed.
    EXPECT_EQ(chat->messages().size(), rows + 1);
    EXPECT_EQ(transcript().back(), "user: two");

    sendAndOpen("three");
    // The limit notice higher up must not cause a real reply to be removed.
    feed({text("a real answer")});
    finish();
    EXPECT_EQ(transcript().back(), "assistant: a real answer");
}

TEST_F(TurnLoopTest, EachRetryRuleFiresOncePerTurn)
{
    struct Row {
        const char *name;
        // Whether the agent already holds a conversation for this chat. The rows about a lost
        // session need it, since a session has to exist before it can be lost.
        bool startedBefore;
        std::function<void(ChatFixture &)> failFirst;
        std::function<void(ChatFixture &)> failAgain;
        std::vector<std::string> endTranscriptTail;
    };
    // The same failure arrives in two ways, as the stop reason of a completed reply and as an
    // error on the stream; both must lead to the same rule.
    const auto missingSession = [](ChatFixture &f) {
        f.feed({complete("", StopReason::failed("No conversation found with session ID x"))});
        f.finish();
    };
    const auto missingSessionThrown = [](ChatFixture &f) { f.fail(AssistantError::cli("No conversation found with session ID x")); };
    const auto inUse = [](ChatFixture &f) { f.fail(AssistantError::cli("Session ID abc is already in use")); };
    const auto outdated = [](ChatFixture &f) {
        f.feed({complete("", StopReason::failed("Claude Code 2.0.1 is too old; this feature requires version 2.1.0 or newer"))});
        f.finish();
    };
    const std::vector<Row> rows = {
        {"fresh session after a failed stop reason", true, missingSession, missingSession, {}},
        {"fresh session after a thrown error", true, missingSessionThrown, missingSessionThrown, {}},
        {"session id in use", false, inUse, inUse, {}},
        {"agent updated under the chat", false, outdated, outdated, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        provider->requests.clear();
        provider->streams.clear();
        // At 2.1.5 the installed agent meets the required 2.1.0, so the outdated row leads to a
        // retry and not to the card.
        installedVersion = CLIVersion::read("2.1.5");
        chat->backendSession().conversationStarted = row.startedBefore;
        // An earlier exchange, for the fresh session's replay.
        ChatMessage::Init earlier;
        earlier.role = Role::User;
        earlier.content = {ContentBlock::text("earlier question")};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(earlier)));
        // Kept for comparison, because a fresh session gives the chat a new conversation id.
        const std::string firstConversation = chat->conversationID;
        sendAndOpen("go");
        row.failFirst(*this);
        ASSERT_EQ(provider->requests.size(), 2u) << "the rule did not restart the turn";
        EXPECT_TRUE(chat->isResponding());
        // The retried turn is still the same turn to the user, and its phase says that it is
        // connecting again.
        EXPECT_EQ(lastPhase(), PK::Reconnecting);
        if (row.name == std::string("session id in use")) {
            // The first request tried to open a conversation under an id that the agent already
            // has, so the second one resumes that conversation.
            EXPECT_TRUE(provider->requests[1].resume);
        }
        if (row.startedBefore) {
            // The old id belongs to a session that the agent cannot find; using it again would
            // only repeat the failure.
            EXPECT_NE(chat->conversationID, firstConversation);
            ASSERT_TRUE(provider->requests[1].contextRecap);
            // The replay holds what came before; the message sent again is left out.
            EXPECT_NE(provider->requests[1].contextRecap->find("User: earlier question"), std::string::npos);
            // The message itself is sent again as part of the request, so having it in the recap
            // too would show it to the agent twice.
            EXPECT_EQ(provider->requests[1].contextRecap->find("User: go"), std::string::npos);
        }
        // The same failure again within the turn. The rule is spent, so the turn must end here;
        // otherwise a lasting failure would send requests without end.
        row.failAgain(*this);
        EXPECT_EQ(provider->requests.size(), 2u) << "the rule fired twice in one turn";
        EXPECT_FALSE(chat->isResponding());
    }
}

TEST_F(TurnLoopTest, AnOutdatedAgentWithoutANewerInstallShowsThePrompt)
{
    // Queued before the turn fails, to show that the end of this turn does not send it.
    chat->setQueued({PendingMessage{"q1", "later", {}, std::nullopt}});
    sendAndOpen("go");
    feed({complete("", StopReason::failed("Claude Code 2.0.1 is too old; this feature requires version 2.1.0 or newer"))});
    finish();
    ASSERT_TRUE(chat->outdatedCLI());
    EXPECT_EQ(chat->outdatedCLI()->required, *CLIVersion::read("2.1.0"));
    // The next message would meet the same outdated agent, so the queue waits for the user and
    // "later" is kept.
    EXPECT_TRUE(chat->queueHeld());
    EXPECT_EQ(chat->queued().size(), 1u);
    EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(TurnLoopTest, ASignInFailureGoesToTheAccountNotTheTranscript)
{
    AssistantAccount second;
    second.id = "org";
    second.label = "Org";
    accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}}, second});
    ASSERT_TRUE(accounts.setToken("org", "secret-token"));
    // A second account with a label of its own, so that the notice can be seen to name the account
    // the turn ran on and not the first one.
    chat->pickAccount("org");
    chat->setQueued({PendingMessage{"q1", "later", {}, std::nullopt}});
    sendAndOpen("go");
    feed({complete("", StopReason::failed("Invalid API key · Please run /login"))});
    finish();
    // The failure shows up nowhere in the chat itself: no error line here, and no reply row in the
    // transcript below.
    EXPECT_FALSE(chat->errorText());
    ASSERT_TRUE(chat->authFailureNotice());
    EXPECT_EQ(chat->authFailureNotice()->first, "Org");
    // What is queued would fail in the same way until the account is signed in again, so it is
    // held back.
    EXPECT_TRUE(chat->queueHeld());
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: go"}));
    accounts.markSignedIn("org");
    EXPECT_FALSE(chat->authFailureNotice()); // a later sign-in hides it
}

// A failed turn's text is read as the chat's own back-end writes it: one
// agent's sign-in failure or lost session is another's plain error.
TEST_F(TurnLoopTest, EachBackEndReadsItsOwnFailureTexts)
{
    // The three outcomes a failure text can have: shown as it is, turned into a sign-in notice, or
    // answered by sending the turn again in a new session.
    enum class Read { Error, SignIn, FreshSession };
    struct Row {
        const char *name;
        ProviderKind kind;
        const char *text;
        Read read;
    };
    // Each back-end is given its own two texts and then two that belong to the other. Crossed
    // over, they must come out as plain errors: a match across back-ends would ask for a sign-in
    // that changes nothing, or throw away a session that still exists.
    const Row rows[] = {
        {"codex refused", ProviderKind::Codex, "unexpected status 401 Unauthorized", Read::SignIn},
        {"codex lost the thread", ProviderKind::Codex, "thread abc does not exist", Read::FreshSession},
        {"codex, claude's sign-in text", ProviderKind::Codex, "Invalid API key \u00b7 Please run /login", Read::Error},
        {"codex, claude's lost session", ProviderKind::Codex, "No conversation found with session ID x", Read::Error},
        {"claude refused", ProviderKind::ClaudeCodeStreaming, "Invalid API key \u00b7 Please run /login", Read::SignIn},
        {"claude lost the session", ProviderKind::ClaudeCodeStreaming, "No conversation found with session ID x", Read::FreshSession},
        {"claude, codex's sign-in text", ProviderKind::ClaudeCodeStreaming, "Missing bearer token", Read::Error},
        {"claude, codex's lost thread", ProviderKind::ClaudeCodeStreaming, "No rollout found for id x", Read::Error},
    };
    AssistantAccount second;
    second.id = "org";
    second.label = "Org";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}}, second});
        ASSERT_TRUE(accounts.setToken("org", "secret-token"));
        provider->requests.clear();
        provider->streams.clear();
        provider->providerKind = row.kind;
        chat = AssistantState::make(hub);
        chat->pickAccount("org");
        // The kind is set on the session as well as on the provider, so that the two agree about
        // whose texts are being read.
        chat->backendSession().sessionProviderKind = row.kind;
        // A lost session can be replaced only if a conversation had been started, so every row
        // begins with one.
        chat->backendSession().conversationStarted = true;
        sendAndOpen("go");
        feed({complete("", StopReason::failed(row.text))});
        finish();
        switch (row.read) {
        case Read::SignIn:
            EXPECT_FALSE(chat->errorText());
            EXPECT_TRUE(chat->authFailureNotice());
            // A refused sign-in is not retried, because the same credentials would be refused
            // again.
            EXPECT_EQ(provider->requests.size(), 1u);
            break;
        case Read::FreshSession:
            EXPECT_EQ(provider->requests.size(), 2u) << "the turn goes again in a fresh session";
            EXPECT_FALSE(chat->authFailureNotice());
            break;
        case Read::Error:
            ASSERT_TRUE(last().failure()) << "the reply shows the failure";
            // The text is kept word for word, so the user reads what the agent wrote.
            EXPECT_EQ(last().failure()->text, row.text);
            EXPECT_FALSE(chat->authFailureNotice());
            EXPECT_EQ(provider->requests.size(), 1u);
            break;
        }
    }
}

TEST_F(TurnLoopTest, AThrownErrorFailsTheTurn)
{
    sendAndOpen("go");
    feed({text("partial")});
    fail(AssistantError::cli("the agent crashed"));
    EXPECT_EQ(chat->errorText(), "the agent crashed");
    // The partial text stays in the transcript, but the reply is marked so that it is not taken
    // for a complete answer.
    EXPECT_TRUE(last().failed());
    EXPECT_EQ(chat->suggestion(), "retry please");
    // After a crash the agent's session cannot be relied on, so it is ended and the next turn does
    // not go on with it.
    EXPECT_EQ(provider->endedSessions.size(), 1u);
}

class ToolProviderTest : public ChatFixture {
protected:
    // A workspace that answers inside the call, so a tool round needs no waiting. It records the
    // names of the tools it was asked to run, which lets a test count real runs apart from
    // requests.
    struct Workspace final : WorkspaceContext {
        std::vector<std::string> calls;
        std::optional<std::string> rootFolder() const override { return std::string("/work"); }
        void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::string("[Editor context]")); }
        void runWorkspaceTool(const std::string &name, const JSONValue &, const std::string &, std::function<void(ToolOutcome)> done) override
        {
            calls.push_back(name);
            done({"result of " + name, false});
        }
    };
    std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>();
};

TEST_F(ToolProviderTest, ToolUseContinuesTheTurnUpToTheCap)
{
    provider->editorTools = true;
    // The workspace has to be linked before the send, since the editor note is fetched for the
    // first request.
    chat->links().workspace = workspace;
    sendAndOpen("look");
    EXPECT_EQ(provider->requests[0].editorState, "[Editor context]");
    APIMessage toolCall{Role::Assistant, {ContentBlock::toolUse("t1", "read_file", JSONValue::object())}};
    // One round more than the cap, on purpose. With a cap of 3 there would be four rounds: the
    // first three run a tool and send a new request, and the fourth asks for a tool that is no
    // longer run. That makes four requests and three tool calls.
    for (int round = 0; round <= AssistantState::maxToolContinuations; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        feed({ev::Complete{toolCall, StopReason{StopReason::Kind::ToolUse, {}}, std::nullopt}});
        finish();
    }
    EXPECT_EQ(provider->requests.size(), size_t(AssistantState::maxToolContinuations) + 1);
    EXPECT_EQ(workspace->calls.size(), size_t(AssistantState::maxToolContinuations));
    // The turn ends with a notice at the cap, so an agent that keeps asking for tools cannot hold
    // it open for good.
    EXPECT_FALSE(chat->isResponding());
    ASSERT_TRUE(chat->noticeText());
    EXPECT_NE(chat->noticeText()->find("rounds of tool use"), std::string::npos);
    // Each continuation carried the tool results.
    const auto &carried = provider->requests[1].messages;
    // At least the user's message, the reply with the tool call and the result that answers it;
    // the result comes last.
    ASSERT_GE(carried.size(), 3u);
    EXPECT_EQ(carried.back().content[0].kind(), ContentBlock::Kind::ToolResult);
}

// A passage highlighted in the chat reaches the agent after the editor's
// note, under a line that dates it and says what it is for.
TEST_F(ToolProviderTest, AHighlightedPassageGoesOutHeadedAfterTheEditorNote)
{
    // Taken from the clock that the chat uses. It does not move during the test, so the heading's
    // time matches the one the chat writes.
    const Date at = Date::fromReference(clock.secondsSinceReferenceDate());
    const std::string block = highlightContextBlock("> the parser tables", at);
    // Searching backwards from position 0 can match at the very start alone, so this tests the
    // prefix.
    ASSERT_EQ(block.rfind("[Highlighted in this chat at ", 0), 0u) << block;
    ASSERT_NE(block.find(" \u2014 context for the message immediately below]\n> the parser tables"), std::string::npos) << block;

    // Without the window's editor note the passage goes alone; with it,
    // after the note and a blank line.
    chat->send("what about these?", std::string("> the parser tables"), std::vector<AssistantAttachment>());
    drain();
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].editorState, block);
    finish();
    // Linked only now, so that the first request above shows the passage without a note.
    chat->links().workspace = workspace;
    chat->send("and these?", std::string("> the parser tables"), std::vector<AssistantAttachment>());
    drain();
    ASSERT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(provider->requests[1].editorState, "[Editor context]\n\n" + block);
    finish();
    // No highlight: the note alone, unchanged.
    chat->send("plain", std::nullopt, std::vector<AssistantAttachment>());
    drain();
    ASSERT_EQ(provider->requests.size(), 3u);
    // With no highlight there is no heading and no trailing blank line either. The passage from
    // the earlier message does not come back.
    EXPECT_EQ(provider->requests[2].editorState, std::string("[Editor context]"));
}

TEST_F(TurnLoopTest, ASkillTypedInTheComposerGoesOutInItsInvocationForm)
{
    SlashCommand ship;
    ship.name = "ship";
    ship.isSkill = true;
    ship.invocation = "Use the ship skill.";
    ship.argumentLabel = "Target:";
    sendAndOpen("hello");
    // The chat learns from this report that "/ship" is a skill and how to invoke it; the message
    // is sent after it.
    feed({ev::SlashCommands{{ship}}});
    chat->send("/ship prod", std::nullopt, std::vector<AssistantAttachment>()); // queued while the turn runs
    ASSERT_EQ(chat->queued().size(), 1u);
    // Kept as typed, so the queue shows the user's own words until the message leaves.
    EXPECT_EQ(chat->queued()[0].text, "/ship prod") << "expanded only when it goes out";
    finish();
    ASSERT_EQ(provider->requests.size(), 2u);
    // The invocation comes first, then a blank line, then the label with what followed the
    // command: "/ship prod" gives "Target: prod".
    EXPECT_EQ(provider->requests[1].messages.back().content,
              std::vector<ContentBlock>{ContentBlock::text("Use the ship skill.\n\nTarget: prod")});
}

TEST_F(TurnLoopTest, TheVersionARunningAgentReportsSettlesAnOfferOfIt)
{
    struct Row {
        const char *name;
        std::string runner;
        std::string reported;
        bool offerStays;
    };
    // The offer is for 2.1.5. A local agent reporting just that has been updated, so the offer
    // goes, while 2.1.4 is still behind. The same 2.1.5 through a runner says nothing about the
    // agent installed here. A lone "3" would be higher as a number but is not accepted as a
    // version, so the offer stays.
    const Row rows[] = {
        {"the offered release, run here", "", "2.1.5", false},
        {"an older one", "", "2.1.4", true},
        {"the offered release, through a runner", "docker exec box", "2.1.5", true},
        {"one number only", "", "3", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        // Offered again for each row, because the first row settles it.
        updates.offer({AgentCLI::claude(), CLIVersion::read("2.1.0"), *CLIVersion::read("2.1.5"), std::nullopt,
                       CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt});
        chat->backendSession().sessionRunner = AgentRunner{row.runner};
        sendAndOpen("go");
        // Set a second time because starting the turn replaces the session's runner with the
        // account's, and the report below is judged by the session's runner.
        chat->backendSession().sessionRunner = AgentRunner{row.runner};
        feed({ev::CliVersion{row.reported}});
        EXPECT_EQ(updates.staleness(AgentCLI::claude()).has_value(), row.offerStays);
        finish();
    }
}

TEST_F(TurnLoopTest, AStartWhileATurnRunsIsRefused)
{
    std::vector<std::string> lines;
    // The observer holds a reference to the local `lines` and is not tied to this chat, so it is
    // taken off again before the test ends.
    setAssistantLogObserver([&](const std::string &line) { lines.push_back(line); });
    sendAndOpen("go");
    const auto account = chat->turnState().inFlightAccountID;
    chat->startTurn(provider, AssistantTurnKind::Continuation, std::nullopt);
    setAssistantLogObserver({});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "refusing to start a continuation turn — one is already running"), lines.end());
    // A refused start must leave the running turn's state alone; otherwise its end would be booked
    // to the wrong account.
    EXPECT_EQ(chat->turnState().inFlightAccountID, account);
    drain();
    EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(TurnLoopTest, ADeliveredStreamNeedsNoRequest)
{
    auto stream = AssistantEventStream::make();
    // A stream placed here before the start is what the turn reads from, so the provider is not
    // asked for one.
    chat->turnState().deliveredStream = stream;
    chat->turnState().deliveredAccountID = "primary";
    chat->startTurn(provider, AssistantTurnKind::Unsolicited, std::nullopt);
    drain();
    EXPECT_TRUE(provider->requests.empty());
    // Taken out once it is used, so a later turn cannot read the same stream again.
    EXPECT_FALSE(chat->turnState().deliveredStream);
    EXPECT_FALSE(lastPhase()); // an unsolicited turn starts without a phase
    // The events go into this stream directly, as no provider request stands behind it.
    stream->yield(text("by itself"));
    stream->finish();
    drain();
    EXPECT_EQ(transcript().back(), "assistant: by itself");
}

TEST_F(TurnLoopTest, TheQueueDrainsOneMessagePerTurn)
{
    sendAndOpen("first");
    chat->send("second", std::nullopt, std::vector<AssistantAttachment>());
    chat->send("third", std::nullopt, std::vector<AssistantAttachment>());
    // Both wait, as the first turn is still running; neither is merged into it.
    EXPECT_EQ(chat->queued().size(), 2u);
    finish();
    EXPECT_EQ(provider->requests.size(), 2u);
    // The end of a turn sends one message and leaves the rest: "second" went, and "third" waits
    // for that turn to end.
    EXPECT_EQ(chat->queued().size(), 1u);
    finish();
    // This ends the turn of "third". The queue is empty by then, so no fourth request follows.
    finish();
    EXPECT_EQ(provider->requests.size(), 3u);
    EXPECT_TRUE(chat->queued().empty());
}

} // namespace
} // namespace tamb::chat_testing
