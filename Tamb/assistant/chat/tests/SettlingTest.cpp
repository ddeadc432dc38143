// How a chat settles after the unplanned: turns the back-end starts, replies
// nobody received, the next move after a turn, clearing; and the chat's
// side of background work, schedules, task suggestions and selections.

#include "ChatTestSupport.h"

#include "assistant/claude/tests/ClaudeTestSupport.h"

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;

// Sets only the id and the kind; the other fields keep their defaults. With no kind given the task
// counts as a shell.
AssistantBackgroundTask task(std::string id, AssistantBackgroundTask::Kind kind = AssistantBackgroundTask::Kind::Shell)
{
    AssistantBackgroundTask made;
    made.id = std::move(id);
    made.kind = kind;
    return made;
}

class DeliveryTest : public ChatFixture {
protected:
    // Runs one whole turn, because the turn's end is what arms the two waits the delivery tests
    // answer. The ASSERT only leaves this helper when it fails, not the test that called it.
    void idleAfterATurn()
    {
        sendAndOpen("hello");
        feed({text("hi")});
        finish();
        ASSERT_FALSE(chat->isResponding());
    }
};

TEST_F(DeliveryTest, AnIdleChatTakesUpATurnTheAgentStarts)
{
    idleAfterATurn();
    EXPECT_TRUE(chat->hasExpectation());
    EXPECT_TRUE(chat->hasDroppedReplyWatch());
    // The provider of the fixture keeps each wait's callback in a list, so a test plays the
    // back-end by calling the entry itself, at the moment it chooses.
    ASSERT_EQ(provider->unsolicitedWaits.size(), 1u);
    ASSERT_EQ(provider->droppedReplyWaits.size(), 1u);

    auto events = AssistantEventStream::make();
    // The delivery carries the stream to read and the account the agent ran under. That account
    // has to become the in-flight one, since no request of the chat's own set it.
    provider->unsolicitedWaits[0](TurnDelivery::delivered(DeliveredTurn{AssistantTurnKind::Unsolicited, events, std::string("org")}));
    drain();
    EXPECT_TRUE(chat->isResponding());
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Unsolicited);
    EXPECT_EQ(chat->turnState().inFlightAccountID, "org");
    // Taking up the turn uses up both watches, just as a turn of the user's would. They stay off
    // until this turn has ended.
    EXPECT_FALSE(chat->hasExpectation());
    EXPECT_FALSE(chat->hasDroppedReplyWatch());
    EXPECT_EQ(provider->requests.size(), 1u) << "a delivered turn sends no request";
    events->yield(text("woke up"));
    // The completed text is the whole reply, old part included: "hi" plus "woke up" replaces the
    // text of the last reply, so the transcript keeps two rows and gains no third.
    events->yield(complete("hi\n\nwoke up"));
    events->finish();
    drain();
    EXPECT_FALSE(chat->isResponding());
    // Answered into the last reply, which carries no notice.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: hello", "assistant: hi\n\nwoke up"}));
    EXPECT_TRUE(chat->hasExpectation()); // armed again at the turn's end
}

TEST_F(DeliveryTest, TheWatchesSettleByTheirAnswers)
{
    // The loop runs answer, then drains, then runs check. What has to hold before the drain is
    // therefore asserted inside answer, and what the drain brings about inside check.
    struct Row {
        const char *name;
        std::function<void(DeliveryTest &)> answer;
        std::function<void(DeliveryTest &)> check;
    };
    const std::vector<Row> rows = {
        {"nothing", [](DeliveryTest &t) { t.provider->unsolicitedWaits.back()(TurnDelivery::none()); },
         [](DeliveryTest &t) {
             EXPECT_FALSE(t.chat->hasExpectation()); // not re-armed until the next turn ends
             EXPECT_FALSE(t.chat->isResponding());
         }},
        {"back-end gone", [](DeliveryTest &t) { t.provider->unsolicitedWaits.back()(TurnDelivery::backendGone()); },
         [](DeliveryTest &t) {
             // The loop gave the chat one task, "bg", before the answer. Losing the back-end
             // empties the running list and moves that task to the ended ones, hence the count of
             // one.
             EXPECT_TRUE(t.chat->backgroundWork().tasks.empty());
             EXPECT_TRUE(t.chat->schedules().empty());
             ASSERT_EQ(t.chat->backgroundWork().justEnded.size(), 1u);
         }},
        {"another conversation", [](DeliveryTest &t) {
             // The wait was armed for the conversation the chat had then. Changing the id before
             // answering makes the delivery one for a conversation the chat has left, and its
             // stream must be terminated within the callback itself, as nothing drains before the
             // check.
             t.chat->conversationID = "other";
             auto events = AssistantEventStream::make();
             t.provider->unsolicitedWaits.back()(TurnDelivery::delivered(DeliveredTurn{AssistantTurnKind::Unsolicited, events, {}}));
             EXPECT_TRUE(events->isTerminated()) << "an unread turn is released";
         },
         [](DeliveryTest &t) { EXPECT_FALSE(t.chat->isResponding()); }},
        {"two dropped replies", [](DeliveryTest &t) {
             t.provider->droppedReplyWaits.back()(true);
             t.drain();
             ASSERT_TRUE(t.chat->hasDroppedReplyWatch()); // re-arms itself
             // The first drop armed a new wait, so back() is now a different callback from the one
             // called above.
             t.provider->droppedReplyWaits.back()(true);
         },
         [](DeliveryTest &t) {
             // The three rows are the user's "hello", the reply "hi" and the notice. A second
             // notice for the second drop would make four.
             EXPECT_EQ(t.transcript().size(), 3u); // one notice for both
             EXPECT_TRUE(t.last().truncatedReply());
             EXPECT_EQ(t.chat->unreadAnchorID(), t.last().id());
         }},
        {"a drop while viewed in the key window", [](DeliveryTest &t) {
             t.chat->isViewing = true;
             t.chat->isWindowKey = true;
             // Cleared first, so an anchor found afterwards could only come from the drop. The
             // notice is still added when the chat is in view; only the unread mark is left out.
             t.chat->setUnreadAnchorID(std::nullopt);
             t.provider->droppedReplyWaits.back()(true);
         },
         [](DeliveryTest &t) {
             EXPECT_TRUE(t.last().truncatedReply());
             EXPECT_FALSE(t.chat->unreadAnchorID());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new chat, but the provider is shared by them all. Its waits are cleared
        // so that back() can only be one this row's chat armed.
        chat = AssistantState::make(hub);
        provider->unsolicitedWaits.clear();
        provider->droppedReplyWaits.clear();
        idleAfterATurn();
        // Set after the turn, so the task is there when the answer arrives.
        chat->setBackgroundWork(workWith({task("bg")}));
        row.answer(*this);
        drain();
        row.check(*this);
    }
}

// Sending turns both watches off, yet the provider still holds the old callback and can call it.
// Such a late delivery must end its own stream, log the event and leave a truncation notice, while
// the user's turn goes on as a Send.
TEST_F(DeliveryTest, ATurnTheAgentStartsDuringOursIsCutWithANotice)
{
    claude_testing::LogWatcher log;
    idleAfterATurn();
    ASSERT_EQ(provider->unsolicitedWaits.size(), 1u);
    sendAndOpen("next");
    EXPECT_FALSE(chat->hasExpectation());
    EXPECT_FALSE(chat->hasDroppedReplyWatch());
    auto events = AssistantEventStream::make();
    provider->unsolicitedWaits[0](TurnDelivery::delivered(DeliveredTurn{AssistantTurnKind::Unsolicited, events, {}}));
    drain();
    EXPECT_TRUE(events->isTerminated());
    EXPECT_TRUE(log.contains("the agent started a turn while one is running"));
    // Searches the whole transcript, since the test does not fix which message carries the notice.
    EXPECT_TRUE(std::any_of(chat->messages().begin(), chat->messages().end(), [](const auto &m) { return m->truncatedReply(); }));
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Send);
}

TEST_F(DeliveryTest, NextMoveAfterATurn)
{
    // Each row ends a turn in its own way and names the text offered next and the recorded
    // verdict. The two are separate: with a follow-up queued there is a verdict but no suggestion,
    // and on the Messages API there is neither.
    struct Row {
        const char *name;
        ProviderKind kind;
        std::function<void(DeliveryTest &)> end;
        std::optional<std::string> suggestion;
        std::optional<std::string> verdict;
    };
    const std::vector<Row> rows = {
        {"stopped", ProviderKind::ClaudeCodeStreaming, [](DeliveryTest &t) { t.chat->stop(); }, "resume please",
         "no round: turn interrupted (resume please)"},
        {"failed", ProviderKind::ClaudeCodeStreaming, [](DeliveryTest &t) { t.fail(AssistantError::cli("connection reset")); },
         "retry please", "no round: turn interrupted (retry please)"},
        {"completed with two queued", ProviderKind::ClaudeCodeStreaming,
         [](DeliveryTest &t) {
             t.chat->setQueueHeld(true);
             t.chat->send("q1");
             t.chat->send("q2");
             // The hold is set again after the two sends, so that it is in force when the turn
             // finishes, whatever the sends did to it.
             t.chat->setQueueHeld(true);
             t.finish();
         },
         std::nullopt, "no round: a queued follow-up is next"},
        {"Messages API, stopped", ProviderKind::Claude, [](DeliveryTest &t) { t.chat->stop(); }, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        // Set before the turn starts, because the outcome depends on it: the same stop gives
        // "resume please" on one kind and nothing on the other.
        chat->backendSession().sessionProviderKind = row.kind;
        sendAndOpen("go");
        feed({text("partial")});
        row.end(*this);
        drain();
        EXPECT_EQ(chat->suggestion(), row.suggestion);
        EXPECT_EQ(chat->nextMove().suggestionVerdict, row.verdict);
        std::optional<std::string> onReply;
        // Walks back from the end to the newest assistant message, passing over other roles. The
        // verdict must be stored on that reply as well as in the chat's next move.
        for (auto it = chat->messages().rbegin(); it != chat->messages().rend(); ++it)
            if ((*it)->role() == Role::Assistant) {
                onReply = (*it)->suggestionVerdict();
                break;
            }
        EXPECT_EQ(onReply, row.verdict);
    }

    // An unsolicited turn gets no decision.
    chat = AssistantState::make(hub);
    // Calls the plan directly with Stopped, the outcome that leads to a suggestion in the table's
    // first row, so the turn kind alone accounts for there being none here.
    chat->resumeOrRetryPlan(AssistantState::TurnOutcome::Stopped, AssistantTurnKind::Unsolicited);
    EXPECT_FALSE(chat->suggestion());
}

TEST_F(DeliveryTest, ResumeIsOfferedUnderTheLastMessageWhileIdle)
{
    EXPECT_FALSE(chat->canResumeAfterLimit("anything"));
    sendAndOpen("go");
    const std::string first = chat->messages().front()->id();
    // Both ids are taken while the turn runs. The same live id is refused now and accepted after
    // finish(), so only the end of the turn can have changed the answer; the first message stays
    // refused because it is not the last.
    const std::string live = last().id();
    EXPECT_FALSE(chat->canResumeAfterLimit(live));
    finish();
    EXPECT_TRUE(chat->canResumeAfterLimit(live));
    EXPECT_FALSE(chat->canResumeAfterLimit(first));
}

TEST_F(DeliveryTest, ClearingStartsAFreshConversation)
{
    sendAndOpen("go");
    feed({text("working"), ev::BackgroundTasks{{task("bg")}}});
    finish();
    // Held before anything is queued, so the idle chat does not send "later" and the queue still
    // has something for the clearing to drop.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"q", "later", {}, std::nullopt}});
    chat->backendSession().sessionStoreDir = "/tmp/store";
    chat->setDraft("keep me");
    const std::string before = chat->conversationID;
    chat->clearConversation();
    drain();
    // The notice is due to the "bg" task, which was still listed as running when the chat was
    // cleared.
    EXPECT_EQ(chat->noticeText(), "Stopping also ended the background task.");
    EXPECT_TRUE(chat->backgroundWork().tasks.empty());
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_TRUE(chat->queued().empty());
    EXPECT_FALSE(chat->queueHeld());
    EXPECT_FALSE(chat->backendSession().sessionStoreDir);
    EXPECT_FALSE(chat->backendSession().conversationStarted);
    // The draft is the user's unsent text and belongs to no conversation, so it outlives the
    // clearing, unlike the queue and its hold.
    EXPECT_EQ(chat->draft(), "keep me");
    EXPECT_FALSE(chat->hasExpectation());
    // The session is ended under the old id, which is why it was saved before clearing. A search
    // is used because the list may hold other ids.
    EXPECT_NE(std::find(provider->endedSessions.begin(), provider->endedSessions.end(), before), provider->endedSessions.end());
    const std::string second = chat->conversationID;
    EXPECT_NE(second, before);
    // Clearing a chat that is already empty still gives it a new id.
    chat->clearConversation();
    EXPECT_NE(chat->conversationID, second);
    // Each id is this chat's: another chat cannot claim it.
    auto other = AssistantState::make(hub);
    EXPECT_FALSE(LiveConversations::claim(chat->conversationID, other));
}

TEST_F(DeliveryTest, AnAllowanceAfterAnAccountSwitchIsDeniedAndSentAsAMessage)
{
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount org{"org", std::string("/home/u/.claude-org"), "Org", {}, {}, {}, {}};
    accounts.setAccounts({primary, org});
    ASSERT_TRUE(accounts.setToken("org", "org-token"));
    sendAndOpen("list files");
    std::vector<std::string> answers;
    feed({ev::PermissionRequest{permission("perm-1", "Bash", &answers)}});
    ASSERT_EQ(chat->pendingPermissions().size(), 1u);
    // The account changes while the permission question is open and the turn still belongs to the
    // old account. An allowance now would let the old account's turn carry on, so it turns into
    // three things: a denial to the agent, a request to stop, and a message that carries the
    // approval to the new account.
    chat->pickAccount("org");
    ASSERT_EQ(chat->accountID(), "org");
    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);
    drain();
    EXPECT_EQ(answers, (std::vector<std::string>{"perm-1:deny"}));
    EXPECT_EQ(provider->interrupts.size(), 1u); // the stop was requested
    EXPECT_EQ(chat->noticeText(), "Continuing as Org.");
    // No finish() is fed after the interrupt, so the follow-up is still waiting in the queue.
    ASSERT_EQ(chat->queued().size(), 1u);
    // rfind with position 0 is a prefix test, so whatever follows the opening sentence may change
    // without breaking this.
    EXPECT_EQ(chat->queued()[0].text.rfind("Approved — go ahead with the Bash call you asked about.", 0), 0u);
}

class BackgroundChatTest : public ChatFixture {};

TEST_F(BackgroundChatTest, WakeUpRowsRoundUpToTheMinute)
{
    // Each pair fits adding 5 seconds and rounding up to a whole minute: 55 + 5 is 60 and stays at
    // 60, 58 + 5 is 63 and goes to 120, and 0 + 5 gives 60 rather than 0.
    struct Row {
        double earliestSecond; // seconds after a whole minute
        double expectedFire;   // seconds after that minute
    };
    const std::vector<Row> rows = {{58, 120}, {20, 60}, {55, 60}, {54.5, 60}, {0, 60}};
    // Rounds the clock down to a whole Unix minute and adds ten more. The offset has to go in
    // before the division, as the clock counts from another reference date. A Unix time of 130
    // would give 120 + 600 = 720.
    const Date minute = Date::fromUnix(std::floor((clock.secondsSinceReferenceDate() + Date::kUnixOffset) / 60) * 60 + 600);
    for (const Row &row : rows) {
        AssistantScheduledWakeup wakeup{minute.addingSeconds(row.earliestSecond), minute.addingSeconds(3600), std::nullopt, std::nullopt,
                                        std::nullopt};
        // The result tells whether the schedules changed. It is true for each row because no two
        // rows share a time.
        ASSERT_TRUE(chat->applySchedules({wakeup}));
        // This name hides the table inside the loop body. The loop took its range from the table
        // beforehand, so the iteration is not affected.
        const auto rows = chat->scheduleTasks();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, "scheduled-wakeup");
        EXPECT_EQ(rows[0].type, "scheduled_wakeup");
        EXPECT_EQ(rows[0].kind, AssistantBackgroundTask::Kind::Scheduled);
        EXPECT_EQ(rows[0].firesAt, minute.addingSeconds(row.expectedFire)) << row.earliestSecond;
        EXPECT_EQ(rows[0].description.rfind("Wake-up at ", 0), 0u);
        EXPECT_NE(chat->backgroundPillKey().find("|wakeup "), std::string::npos);
    }
    AssistantScheduledWakeup fixed{minute, minute.addingSeconds(3600), std::nullopt, minute.addingSeconds(300), std::nullopt};
    chat->applySchedules({fixed});
    // A wake-up with a set time shows that time as it is. Rounding the earliest time would have
    // given 60 seconds here, not 300.
    EXPECT_EQ(chat->scheduleTasks().at(0).firesAt, minute.addingSeconds(300));
}

TEST_F(BackgroundChatTest, SchedulesEndingAndCaptions)
{
    const Date soon = Date::fromReference(clock.secondsSinceReferenceDate() + 600);
    const AssistantSchedule wakeup = AssistantScheduledWakeup{soon, soon.addingSeconds(600), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(chat->applySchedules({wakeup}));
    EXPECT_FALSE(chat->applySchedules({wakeup}));
    // The last schedule goes with no task left: its row is kept as ended.
    EXPECT_TRUE(chat->applySchedules({}));
    EXPECT_EQ(chat->scheduledJustEnded().size(), 1u);
    // Applying an empty list to an empty list is no change, and it must not wipe the row kept as
    // ended.
    EXPECT_FALSE(chat->applySchedules({}));
    EXPECT_EQ(chat->scheduledJustEnded().size(), 1u);
    // With a shell still running, nothing is kept.
    chat->applySchedules({wakeup});
    chat->setBackgroundWork(workWith({task("sh")}));
    chat->applySchedules({});
    EXPECT_TRUE(chat->scheduledJustEnded().empty());

    using K = AssistantBackgroundTask::Kind;
    // The two agents stand apart in the list, so the summary has to count by kind and not by runs
    // of neighbours. The kind Other is captioned plainly as a task.
    const std::vector<AssistantBackgroundTask> tasks = {task("a", K::Agent), task("s", K::Shell), task("b", K::Agent),
                                                        task("o", K::Other), task("w", K::Scheduled)};
    EXPECT_EQ(backgroundTaskSummary(backgroundTaskKindCounts(tasks)), "2 agents, 1 shell, 1 task, 1 scheduled task");
    chat->setBackgroundWork(workWith(tasks));
    // The schedules are empty by now, so the key has no wake-up part. Its scheduled entry comes
    // from task "w" alone.
    EXPECT_EQ(chat->backgroundPillKey(), "agent2,shell1,other1,scheduled1");
}

TEST_F(BackgroundChatTest, StoppingAndBackgroundingGoToTheProvider)
{
    chat->setBackgroundWork(workWith({task("bg")}));
    // An unknown id must leave no trace: no call to the provider, and no entry among the tasks
    // being stopped.
    chat->stopBackgroundTask("nope");
    EXPECT_TRUE(provider->stoppedTasks.empty());
    EXPECT_TRUE(chat->backgroundWork().stopping.empty());
    chat->stopBackgroundTask("bg");
    EXPECT_EQ(provider->stoppedTasks, (std::vector<std::string>{"bg"}));
    EXPECT_EQ(chat->backgroundWork().stopping, (std::set<std::string>{"bg"}));
    EXPECT_TRUE(chat->agentWork().userActedTasks.count("bg"));

    sendAndOpen("go");
    // The task's own id, "t1", differs from the id of the tool call that started it, "tool-1". The
    // chat is asked by tool id, while the provider and the record of user actions get the task id.
    AssistantForegroundTask running{"t1", std::string("tool-1"), AssistantBackgroundTask::Kind::Shell, "local_bash", "make"};
    feed({ev::ForegroundTasks{{running}}});
    EXPECT_TRUE(chat->isRunningForegroundTool("tool-1"));
    EXPECT_FALSE(chat->isRunningForegroundTool("tool-2"));
    for (ProviderKind kind : {ProviderKind::Codex, ProviderKind::Claude}) {
        chat->backendSession().sessionProviderKind = kind;
        EXPECT_FALSE(chat->backgroundRunningTasks(std::nullopt));
    }
    // A refused request must not count as something the user did to the task.
    EXPECT_FALSE(chat->agentWork().userActedTasks.count("t1"));
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    EXPECT_TRUE(chat->backgroundRunningTasks(std::string("tool-1")));
    EXPECT_TRUE(chat->agentWork().userActedTasks.count("t1"));
    chat->stopForegroundTask("tool-1");
    EXPECT_EQ(provider->stoppedTasks.back(), "t1");

    // Clearing forgets it all.
    chat->clearBackgroundWork();
    EXPECT_TRUE(chat->agentWork().userActedTasks.empty());
    EXPECT_EQ(chat->backgroundWork().justEnded.size(), 1u);
}

TEST_F(BackgroundChatTest, TaskSuggestionsPageFoldAndDismiss)
{
    EXPECT_FALSE(chat->shownTaskSuggestion());
    chat->setTaskSuggestions({{"one", "One", "do one", {}, false}});
    chat->stepTaskSuggestion(1);
    EXPECT_FALSE(chat->shownTaskSuggestionID()); // a single suggestion does not page
    chat->setTaskSuggestions({{"one", "One", "do one", {}, false}, {"two", "Two", "do two", {}, false}, {"three", "Three", "do three", {}, false}});
    EXPECT_EQ(chat->shownTaskSuggestion()->second, 0);
    const int before = persists;
    // Paging wraps at both ends. One back from index 0 lands on index 2, "three"; two forward from
    // there is 4, which wraps to index 1, "two".
    chat->stepTaskSuggestion(-1);
    EXPECT_EQ(chat->shownTaskSuggestion()->first.id, "three");
    EXPECT_GT(persists, before);
    chat->stepTaskSuggestion(2);
    EXPECT_EQ(chat->shownTaskSuggestion()->first.id, "two");
    chat->setTaskSuggestionsFolded(true);
    EXPECT_TRUE(std::all_of(chat->taskSuggestions().begin(), chat->taskSuggestions().end(), [](const auto &s) { return s.folded; }));
    chat->dismissTaskSuggestion("two");
    EXPECT_EQ(chat->taskSuggestions().size(), 2u);
    // The dismissed suggestion was the one on show, at index 1. The one after it moves up into
    // that place and is shown.
    EXPECT_EQ(chat->shownTaskSuggestion()->first.id, "three");
    chat->setTaskWorktree(true);
    // The worktree choice is read back from the hub, so it is not kept for this chat alone.
    EXPECT_TRUE(hub->taskWorktree());
}

// Reports whatever the test last put in its field, so the selection can change after the target is
// handed to the engine.
class TranscriptSelection : public ProseFindTarget {
public:
    std::optional<std::string> text;
    std::optional<std::string> selectedText() const override { return text; }
};

TEST_F(BackgroundChatTest, SelectionContextAndSideQuestions)
{
    auto target = std::make_shared<TranscriptSelection>();
    EXPECT_FALSE(chat->selectionContext());
    chat->proseFindEngine->setTarget(target);
    target->text = " \n\t ";
    EXPECT_FALSE(chat->selectionContext());
    // The bytes between the words are U+2060, an invisible word joiner, which cleaning removes.
    target->text = "pick\xE2\x81\xA0me";
    EXPECT_EQ(chat->selectionContext()->text, "pickme");
    EXPECT_FALSE(chat->selectionContext()->path);
    // 20,000 characters, each two bytes: cut to 4,000 and marked; never
    // inside a character.
    std::string longText;
    for (int i = 0; i < 20000; ++i) longText += "\xC3\xA9";
    target->text = longText;
    const auto clipped = chat->selectionContext();
    ASSERT_TRUE(clipped);
    // 4,000 characters of two bytes are 8,000 bytes, so the cut counts characters, not bytes, and
    // the mark comes on top of them.
    EXPECT_EQ(clipped->text, longText.substr(0, 8000) + std::string(promptClipMark));
    // Over 16,000 bytes of emoji made of several code points: whole ones.
    std::string family;
    for (int i = 0; i < 1000; ++i) family += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman, ZWJ, girl: 11 bytes
    // The doubled text is 22,000 bytes and 6,000 code points but 2,000 visible characters. It
    // stays whole only if the limit of 4,000 counts visible characters.
    const auto prepared = SelectionAskContext::cleanSelection(family + family);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->size(), (family + family).size()); // 2000 characters: under the cut
    EXPECT_EQ(SelectionAskContext::capText(family).size(), family.size());

    EXPECT_EQ(chat->sideQuestionBlocker(), "Send a message first \xE2\x80\x94 a side question reads this chat's context.");
    sendAndOpen("first");
    // A turn still running does not block a side question; one sent message is enough.
    EXPECT_FALSE(chat->sideQuestionBlocker());
    finish();
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
    EXPECT_FALSE(chat->sideQuestionBlocker());
    chat->backendSession().sessionProviderKind = ProviderKind::Claude;
    EXPECT_EQ(chat->sideQuestionBlocker(), "Claude API doesn't answer side questions.");
}

} // namespace
} // namespace tamb::chat_testing
