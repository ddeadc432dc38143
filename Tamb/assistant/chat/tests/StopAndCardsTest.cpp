// Stopping a turn and answering its cards.

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;
using PK = TurnPhase::Kind;

// Drives turns through a fake provider, stops them or answers the cards they raise, and checks the
// phase, notice, queue and requests that result. A stop leaves an interrupt callback in the
// provider, which the test calls with an outcome; moving the clock then lets the grace period run
// out. Cards answer through callbacks that write to a list, so both the verdicts and their order
// can be compared. Tables that make a new chat per row still share the provider, so its recorded
// answers must be cleared before a stop is indexed from 0. The last tests start a new turn right
// behind a stopped one and check that late work of the first leaves the second alone.
class StopTest : public ChatFixture {};

// The stop matrix: how the back-end answers the interrupt, and what the
// chat does about it.
TEST_F(StopTest, StopMatrix)
{
    struct Row {
        const char *name;
        // Only the second-stop row leaves this empty, so the other branch may read the value
        // without a check.
        std::optional<InterruptOutcome> outcome; // none: never answered
        ProviderKind kind;
        int backgroundTasks;
        double wait;       // seconds after the answer
        bool streamEnds;   // the back-end ends the stream in that time
        bool secondStop;   // the user presses Stop again
        bool stillRunning; // expected after the wait
        std::optional<std::string> notice;
        // Counts only when the row has tasks: the 4.9 s row says true with no tasks, and the list
        // is still expected to be empty.
        bool backgroundKept;
    };
    const std::vector<Row> rows = {
        {"acknowledged, stream ends by itself", InterruptOutcome::Acknowledged, ProviderKind::ClaudeCodeStreaming, 1, 2, true, false, false,
         std::nullopt, true},
        {"acknowledged, stream never ends: 5 s grace", InterruptOutcome::Acknowledged, ProviderKind::ClaudeCodeStreaming, 1, 5, false,
         false, false, std::nullopt, true},
        {"acknowledged, before the grace runs out", InterruptOutcome::Acknowledged, ProviderKind::ClaudeCodeStreaming, 0, 4.9, false,
         false, true, std::nullopt, true},
        {"not running", InterruptOutcome::NotRunning, ProviderKind::ClaudeCodeStreaming, 1, 0, false, false, false,
         "Stopping also ended the background task.", false},
        {"unconfirmed, claude", InterruptOutcome::Unconfirmed, ProviderKind::ClaudeCodeStreaming, 4, 0, false, false, false,
         "Stopping also ended 4 background tasks.", false},
        {"unconfirmed, codex", InterruptOutcome::Unconfirmed, ProviderKind::Codex, 0, 0, false, false, false,
         "The backend didn't confirm the stop, so it may still be working on this turn.", false},
        {"a second stop while waiting", std::nullopt, ProviderKind::ClaudeCodeStreaming, 0, 0, false, true, false, std::nullopt, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        // The provider outlives the row's chat, so the kind is set each time and not left from the
        // row before.
        provider->providerKind = row.kind;
        provider->interruptAnswers.clear();
        sendAndOpen("go");
        std::vector<AssistantBackgroundTask> tasks;
        for (int i = 0; i < row.backgroundTasks; ++i) {
            AssistantBackgroundTask task;
            task.id = "bg" + std::to_string(i);
            tasks.push_back(task);
        }
        // Some text first, so the late " more" has a reply to land in.
        feed({text("working"), ev::BackgroundTasks{tasks}});

        chat->stopHoldingQueue(true);
        EXPECT_TRUE(chat->turnState().stopping);
        EXPECT_EQ(lastPhase(), PK::Stopping);
        feed({ev::Requesting{}, text(" more")}); // late events: text lands, the phase stays
        EXPECT_EQ(lastPhase(), PK::Stopping);
        EXPECT_EQ(last().text(), "working more");
        // The callbacks are indexed below, so a missing one must end the test here.
        ASSERT_EQ(provider->interruptAnswers.size(), 1u);

        if (row.secondStop) {
            chat->stopHoldingQueue(true);
            // Ended before any answer came: the second stop doesn't wait for the back-end.
            EXPECT_FALSE(chat->isResponding());
            provider->interruptAnswers[0](InterruptOutcome::Acknowledged); // too late: dropped
            EXPECT_FALSE(chat->turnState().interruptAcknowledged);
        } else {
            provider->interruptAnswers[0](*row.outcome);
            if (row.streamEnds) {
                // With the wait of 2 s the 5 s grace hasn't run out, so it is the stream's end
                // that finishes the turn.
                advance(row.wait);
                finish();
            } else {
                // No stream end here, so time alone decides: after 5 s the grace has ended the
                // turn, after 4.9 s it is still running. A wait of 0 suits the outcomes that end
                // it at once.
                advance(row.wait);
            }
        }
        drain();
        EXPECT_EQ(chat->isResponding(), row.stillRunning);
        EXPECT_EQ(chat->noticeText(), row.notice);
        // Acknowledged with one task expects it to stay. NotRunning with one and Unconfirmed with
        // four expect an empty list, matching their notices.
        EXPECT_EQ(!chat->backgroundWork().tasks.empty(), row.backgroundKept && row.backgroundTasks > 0);
        // Skipped for the 4.9 s row, whose turn is still stopping.
        if (!row.stillRunning) {
            EXPECT_FALSE(chat->hasTurn());
            EXPECT_FALSE(chat->turnState().stopping);
            // No grace timer may be left behind to act on a later turn.
            EXPECT_FALSE(chat->hasInterruptFallback());
            EXPECT_TRUE(last().stoppedManually());
            EXPECT_FALSE(last().isStreaming());
            ASSERT_TRUE(last().failure());
            EXPECT_EQ(last().failure()->interrupted, true);
            EXPECT_EQ(chat->suggestion(), "resume please");
        }
        // Ends the row that is still running and moves past the 5 s grace, so nothing carries over
        // to the next row.
        finish();
        advance(10);
    }
}

TEST_F(StopTest, StopHoldsTheQueueAndKeepsAnEarlierFailure)
{
    sendAndOpen("go");
    // Sent while a turn is running, so both texts wait in the queue.
    chat->send("a", std::nullopt, std::vector<AssistantAttachment>());
    chat->send("b", std::nullopt, std::vector<AssistantAttachment>());
    TurnFailure limit;
    limit.text = "usage limit reached";
    limit.isUsageLimit = true;
    // The failure is in place before the stop, which would otherwise mark the reply as
    // interrupted.
    last().setFailure(limit);
    provider->interruptAnswers.clear();
    chat->stopHoldingQueue(true);
    provider->interruptAnswers.at(0)(InterruptOutcome::NotRunning);
    drain();
    EXPECT_TRUE(chat->queueHeld());
    EXPECT_EQ(chat->queued().size(), 2u);
    // Still the first request alone: the end of the turn didn't send the held texts.
    EXPECT_EQ(provider->requests.size(), 1u);
    // The usage limit tells more than the stop does, so it must not be overwritten.
    EXPECT_EQ(last().failure(), limit);
}

TEST_F(StopTest, AStopWithAnOpenCardDeniesItFirst)
{
    std::vector<std::string> answers;
    sendAndOpen("go");
    feed({ev::PermissionRequest{permission("p1", "Bash", &answers)}});
    chat->stop();
    // The waiting request gets a verdict, so the back-end isn't left with an open question when
    // the card goes away.
    EXPECT_EQ(answers, std::vector<std::string>{"p1:deny"});
    EXPECT_TRUE(chat->pendingPermissions().empty());
}

TEST_F(StopTest, AStopBeforeTheReplyStartsChangesNoMessage)
{
    // No drain between send and stop, so the turn is cancelled before a reply message or a request
    // exists.
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    chat->stop(); // the turn task has not run yet
    drain();
    // No empty, stopped reply is added after the user's message.
    EXPECT_EQ(transcript(), std::vector<std::string>{"user: go"});
    EXPECT_TRUE(provider->requests.empty());
    EXPECT_FALSE(chat->isResponding());
}

class CardTest : public ChatFixture {
protected:
    // Filled by the permission helper's callbacks as "id:verdict", in the order the cards are
    // answered.
    std::vector<std::string> answers;
};

TEST_F(CardTest, PermissionVerdictsSetThePhase)
{
    sendAndOpen("go");
    // Two cards are open at once; the phase may leave AwaitingApproval only when the last one is
    // answered.
    feed({ev::PermissionRequest{permission("p1", "Read", &answers)}, ev::PermissionRequest{permission("p2", "Edit", &answers)}});
    chat->answerPermissionVerdict("p1", PermissionVerdict::Allow);
    EXPECT_EQ(lastPhase(), PK::AwaitingApproval); // one card left
    chat->answerPermissionVerdict("p2", PermissionVerdict::Deny);
    EXPECT_EQ(lastPhase(), PK::Waiting);
    chat->answerPermissionVerdict("p2", PermissionVerdict::Allow); // already answered
    // The second verdict for p2 is ignored, so its callback ran once, with the deny.
    EXPECT_EQ(answers, (std::vector<std::string>{"p1:allow", "p2:deny"}));
}

TEST_F(CardTest, PlanApprovalSwitchesAndRemembersTheMode)
{
    chat->setPermissionMode(AssistantPermissionMode::Plan, true);
    sendAndOpen("plan");
    feed({ev::PermissionRequest{permission("plan", "ExitPlanMode", &answers, true)}});
    // For a plan, AllowAlways also moves the chat out of Plan into AcceptEdits.
    chat->answerPermissionVerdict("plan", PermissionVerdict::AllowAlways);
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    // The new mode is stored under the account as well as in the chat.
    EXPECT_EQ(accounts.storedPermissionMode("primary"), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(last().phase(), TurnPhase::runningTool("ExitPlanMode"));
}

TEST_F(CardTest, RejectingAPlanReturnsFromAgentEnteredPlanMode)
{
    sendAndOpen("go");
    // The mode arrives as an event and not through setPermissionMode, which is how the chat knows
    // that the agent entered plan mode itself.
    feed({ev::ResolvedPermissionMode{AssistantPermissionMode::Plan, false}});
    EXPECT_TRUE(chat->choices().agentEnteredPlan);
    auto request = permission("plan", "ExitPlanMode", &answers, true);
    std::optional<PlanDecision> decided;
    // A plan card answers with a PlanDecision through its own callback, so this test captures that
    // and not the "id:verdict" text.
    request.respondToPlan = [&](PlanDecision decision) { decided = decision; };
    feed({ev::PermissionRequest{request}});
    chat->answerPermission("plan", PlanDecision::reject());
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->kind, PlanDecision::Kind::Reject);
    // Rejecting ends the plan mode the agent had entered, although the test never picks a mode
    // itself.
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(lastPhase(), PK::Waiting);
}

TEST_F(CardTest, QuestionsAreAnsweredOrDismissed)
{
    sendAndOpen("go");
    std::optional<std::map<std::string, AssistantAnswer>> answered;
    int cancels = 0;
    AssistantQuestionRequest question;
    question.id = "q";
    question.questions.push_back(AssistantQuestion{"id", "Which?", "Pick", false, {}});
    question.respond = [&](std::map<std::string, AssistantAnswer> a) { answered = a; };
    question.cancel = [&] { ++cancels; };
    feed({ev::QuestionRequest{question}});
    // Answers are keyed by the question's text, "Which?", not by the id of the request or the
    // question.
    chat->answerQuestion({{"Which?", std::string("A")}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(last().phase(), TurnPhase::runningTool("AskUserQuestion"));
    // The same request again: the first one has been answered, so this opens a new card to
    // dismiss.
    feed({ev::QuestionRequest{question}});
    chat->dismissQuestion();
    // One cancel in total, so answering the first card didn't cancel it as well.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(lastPhase(), PK::Waiting);
}

// A card answered after the chat's account changed under the turn: the
// back-end's request is denied, the turn stops and the answer goes out as a
// message.
TEST_F(CardTest, CardsUnderAnotherAccount)
{
    struct Row {
        const char *name;
        // A restored card has no live request behind it, so its verdict can't go back through the
        // callback.
        bool restored;
        bool switchAccount;
        bool carried;
    };
    const std::vector<Row> rows = {
        {"same account: the live request answers", false, false, false},
        {"another account: carried in a message", false, true, true},
        {"a restored card: carried in a message", true, false, true},
    };
    AssistantAccount other;
    other.id = "org";
    other.label = "Org";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The store is shared by the rows and one of them switches the account, so accounts and
        // active ID are set again before the chat is made.
        accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, {}, {}}, other});
        ASSERT_TRUE(accounts.setToken("org", "token"));
        accounts.setActiveID("primary");
        chat = AssistantState::make(hub);
        answers.clear();
        provider->interruptAnswers.clear();
        sendAndOpen("go");
        auto request = permission("p1", "Bash", &answers);
        request.isRestored = row.restored;
        feed({ev::PermissionRequest{request}});
        if (row.switchAccount) {
            chat->pickAccount("org");
            // The switch waits for the answer: the running turn keeps its account until the card
            // is dealt with.
            EXPECT_EQ(chat->noticeText(), "Org from your answer.");
        }
        chat->answerPermissionVerdict("p1", PermissionVerdict::Allow);
        if (!row.carried) {
            EXPECT_EQ(answers, std::vector<std::string>{"p1:allow"});
            EXPECT_TRUE(chat->queued().empty());
        } else {
            // After a switch the old request is denied even though the user chose Allow, as the
            // approval goes to the other account. A restored card calls nothing, so the list stays
            // empty.
            EXPECT_EQ(answers, row.switchAccount ? std::vector<std::string>{"p1:deny"} : std::vector<std::string>{});
            ASSERT_EQ(chat->queued().size(), 1u) << "the verdict waits behind the running turn";
            EXPECT_NE(chat->queued()[0].text.find("Approved — go ahead with the Bash"), std::string::npos);
        }
        if (row.switchAccount) {
            // Checked only for the switched row, where the turn under the old account has to end
            // before the message can go out.
            EXPECT_TRUE(chat->turnState().stopping);
            EXPECT_EQ(chat->noticeText(), "Continuing as Org.");
        }
        finish();
    }
}

} // namespace
} // namespace tamb::chat_testing

namespace tamb::chat_testing {
namespace {

TEST_F(StopTest, AStopThatEndsTheBackgroundWorkLeavesNothingToWaitFor)
{
    struct Row {
        const char *name;
        InterruptOutcome outcome;
        // Whether the chat should still expect something from the back-end once the turn has
        // ended.
        bool watches;
    };
    for (const Row &row : {Row{"not running: the work ended", InterruptOutcome::NotRunning, false},
                           Row{"confirmed: the back-end goes on", InterruptOutcome::Acknowledged, true}}) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        provider->interruptAnswers.clear();
        // The check below reads this list, so waits from the previous row must be gone.
        provider->unsolicitedWaits.clear();
        provider->droppedReplyWaits.clear();
        sendAndOpen("go");
        AssistantBackgroundTask task;
        task.id = "bg";
        feed({text("working"), ev::BackgroundTasks{{task}}});
        chat->stopHoldingQueue(false);
        provider->interruptAnswers[0](row.outcome);
        // An acknowledged stop needs the full grace to end the turn, as its stream never finishes
        // here; the NotRunning turn is over without it.
        advance(AssistantState::interruptGrace);
        drain();
        EXPECT_FALSE(chat->isResponding());
        // Either sign of waiting counts: the chat's own expectation or a wait registered with the
        // provider.
        EXPECT_EQ(chat->hasExpectation() || !provider->unsolicitedWaits.empty(), row.watches);
        if (!row.watches) {
            // With the work ended there was nothing to wait for, so no wait may have been opened
            // and then dropped.
            EXPECT_TRUE(provider->droppedReplyWaits.empty());
        }
        finish();
    }
}

class StopThenSendTest : public ChatFixture {};

// The stopped turn's editor context answers only after the next turn's
// stream is open: the next turn keeps its accounts, so a card it shows is
// checked against them.
TEST_F(StopThenSendTest, ALateAnswerOfTheStoppedTurnLeavesTheNextTurnsAccounts)
{
    struct HeldContext final : WorkspaceContext {
        // Holds the callbacks in the order the turns ask, so the test can answer the second turn
        // before the first.
        std::vector<std::function<void(std::optional<std::string>)>> asks;
        std::optional<std::string> rootFolder() const override { return std::nullopt; }
        void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { asks.push_back(std::move(done)); }
        void runWorkspaceTool(const std::string &, const JSONValue &, const std::string &, std::function<void(ToolOutcome)>) override {}
    };
    auto context = std::make_shared<HeldContext>();
    chat->links().workspace = context;
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    drain();
    ASSERT_EQ(context->asks.size(), 1u);
    chat->stopHoldingQueue(false);
    chat->stopHoldingQueue(false); // the second stop ends the turn at once
    chat->send("next", std::nullopt, std::vector<AssistantAttachment>());
    drain();
    ASSERT_EQ(context->asks.size(), 2u);
    // Answering the second turn lets its request go out; the stopped turn's question stays open.
    context->asks[1](std::nullopt);
    drain();
    // The only request is the next turn's: the stopped turn never got its context, so it sent
    // none.
    ASSERT_EQ(provider->requests.size(), 1u);
    ASSERT_TRUE(chat->turnState().inFlightAccountID);

    // The stopped turn resumes here, and must notice that it is no longer the current one before
    // it clears any account.
    context->asks[0](std::nullopt);
    drain();
    EXPECT_TRUE(chat->isResponding());
    EXPECT_TRUE(chat->turnState().inFlightAccountID);
    EXPECT_TRUE(chat->turnState().turnStartAccountID);
    // The late answer must not send the stopped turn's text either.
    EXPECT_EQ(provider->requests.size(), 1u);
}

// The stopped turn's task ends after the stop; a turn sent at once must not
// lose its session to that late ending.
TEST_F(StopThenSendTest, ASendRightAfterAStopKeepsItsSession)
{
    sendAndOpen("go");
    chat->stopHoldingQueue(false);
    chat->stopHoldingQueue(false); // the second stop ends the turn at once
    // Sent before any drain, so the stopped turn's ending and the new turn's start run in the same
    // drain below.
    chat->send("next", std::nullopt, std::vector<AssistantAttachment>());
    drain();
    EXPECT_TRUE(chat->isResponding());
    EXPECT_EQ(provider->requests.size(), 2u);
    // If the late ending closed the session, the new turn would lose its stream.
    EXPECT_TRUE(provider->endedSessions.empty());
    feed({text("answer")});
    finish();
    // The text lands in the new turn's reply, so the stream is attached to the right turn.
    EXPECT_EQ(transcript().back(), "assistant: answer");
    EXPECT_FALSE(chat->isResponding());
}

} // namespace
} // namespace tamb::chat_testing
