// A chat restored after a restart meets what its back-end still holds:
// background work adopted or dropped, the saved turn taken up or marked
// stopped, restored cards re-attached, and the delivery watches armed.

#include "ChatTestSupport.h"

#include <mutex>

#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantLog.h"

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;

// Compared word for word with the failure text the chat writes, so a change of wording there has
// to be made here too.
constexpr const char *kStopped = "The turn stopped: Tamb restarted while it was running.";

// Collects the assistant's log lines while it lives. The observer it installs holds a pointer to
// this object, so the object has to stay where it was built.
class LogLines {
public:
    LogLines()
    {
        // The lock lets a line arrive from another thread while matching() walks the list.
        setAssistantLogObserver([this](const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    // An empty observer replaces the one that captured this object; without it, the next logged
    // line would write into a destroyed vector.
    ~LogLines() { setAssistantLogObserver({}); }
    // Returns copies, in the order logged. Nothing clears the list between restores, so a test
    // that restores twice reads back() to get the latest line.
    std::vector<std::string> matching(std::string_view start) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const std::string &line : m_lines)
            if (line.starts_with(start)) found.push_back(line);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Tasks built here differ in their id alone, so a test can tell them apart by nothing else.
AssistantBackgroundTask backgroundTask(std::string id)
{
    AssistantBackgroundTask task;
    task.id = std::move(id);
    task.kind = AssistantBackgroundTask::Kind::Shell;
    task.type = "local_bash";
    task.description = "npm test";
    task.startedAt = Date::fromReference(100);
    return task;
}

// An empty text leaves the content without any block, instead of adding one empty text block.
PersistedAssistantMessage savedMessage(Role role, std::string text)
{
    PersistedAssistantMessage message;
    message.role = role;
    if (!text.empty()) message.content = {ContentBlock::text(std::move(text))};
    return message;
}

// Each test starts from record(), changes the fields it is about and hands the result to
// restore(). The provider's settings then decide what the chat finds at its back-end, and the
// provider's recorded calls show what the chat asked of it.
class RestartReconnectTest : public ChatFixture {
public:
    // A chat that has started and has a finished exchange: no turn in flight, no open card, no
    // tasks, no queue. The reply "Running them" is the text that resumed turns continue or repeat.
    PersistedAssistantSession record()
    {
        PersistedAssistantSession stored;
        stored.conversationID = "6F1C2A4E-5B7D-4C3A-9E8F-0A1B2C3D4E5F";
        // Without this the reconnection asks the back-end nothing, as
        // AChatThatNeverStartedAsksNothing shows.
        stored.started = true;
        stored.backendSessionID = "backend-1";
        stored.messages = {savedMessage(Role::User, "run the tests"), savedMessage(Role::Assistant, "Running them")};
        return stored;
    }
    // The card a turn left open: Bash asks to run ls.
    static PersistedAssistantRequest openBashCard()
    {
        PersistedAssistantRequest::Permission card;
        card.id = "perm-1";
        card.toolName = "Bash";
        card.question = "Run ls?";
        PersistedAssistantRequest request;
        request.permissions = std::vector{card};
        return request;
    }
    // Restores into a fresh chat and lets the reconnection run.
    void restore(const PersistedAssistantSession &stored)
    {
        // A second call in one test gets a new chat, but the provider, the log and the persists
        // counter carry on from the first.
        chat = AssistantState::make(hub);
        // Hooked up before the restore, so that a save made by the reconnection is counted too.
        chat->links().onPersist = [this] { ++persists; };
        chat->restore(stored);
        // restore() only leaves the reconnection pending; it runs here. A test that must act in
        // between calls the chat directly instead of this helper.
        drain();
    }
    // As a member of the derived class it is destroyed before the base fixture, so the observer is
    // gone before the base's own members are torn down.
    LogLines log;
};

// The provider's yes or no to the adoption decides for tasks and user marks together: both come
// back or both are dropped.
TEST_F(RestartReconnectTest, BackgroundWorkComesBackOnlyWhenTheProcessSurvived)
{
    for (const bool adopts : {true, false}) {
        SCOPED_TRACE(adopts ? "adopted" : "dropped");
        provider->adoptsBackgroundWork = adopts;
        // The provider is shared by both rounds. Clearing this list makes the size check below
        // count one round; restoredSessions is left to grow and is read through back().
        provider->adoptions.clear();
        PersistedAssistantSession stored = record();
        stored.backgroundTasks = std::vector{backgroundTask("b1"), backgroundTask("b2")};
        stored.userActedTasks = std::vector<std::string>{"b2"};
        stored.sessionStoreDir = "/store";
        // persists keeps counting across the rounds, so the check compares the difference.
        const int before = persists;
        restore(stored);

        ASSERT_EQ(provider->adoptions.size(), 1u);
        // The pair holds the offered tasks first and the schedules second. Both tasks are offered
        // in either round; the refusal comes from the provider.
        EXPECT_EQ(provider->adoptions[0].first.size(), 2u);
        ASSERT_FALSE(provider->restoredSessions.empty());
        EXPECT_EQ(provider->restoredSessions.back().backendSessionID, "backend-1");
        EXPECT_EQ(provider->restoredSessions.back().storeDir, std::optional<std::string>("/store"));
        EXPECT_EQ(chat->backgroundWork().tasks.size(), adopts ? 2u : 0u);
        EXPECT_EQ(chat->agentWork().userActedTasks, adopts ? std::set<std::string>{"b2"} : std::set<std::string>{});
        // Adopted work causes one save; dropping it causes none during the reconnection.
        EXPECT_EQ(persists - before, adopts ? 1 : 0);
        const auto lines = log.matching("restored 2 background task(s) from disk");
        ASSERT_FALSE(lines.empty());
        // The dash is spelled as its UTF-8 bytes. A space follows the last escape, which matters
        // because a hex digit there would be read as part of it.
        EXPECT_EQ(lines.back(), std::string("restored 2 background task(s) from disk \xE2\x80\x94 ") +
                                    (adopts ? "the process survived with them" : "no process left to speak for them, dropping"));
        // No turn was saved: the back-end's held turn is released and the
        // watches wait for turns the agent starts.
        EXPECT_EQ(provider->resumeRequests, 0);
        EXPECT_TRUE(chat->hasExpectation());
        EXPECT_TRUE(chat->hasDroppedReplyWatch());
    }
    // One release per round; this counter is not reset, hence two.
    EXPECT_EQ(provider->heldTurnReleases, 2);
}

// Filtering happens before the back-end is asked, so neither the adoption nor the log's count
// includes a schedule that has passed.
TEST_F(RestartReconnectTest, SchedulesWithoutAFireAheadAreDroppedFirst)
{
    provider->adoptsBackgroundWork = true;
    // Taken from the fixture's clock, so what counts as past does not depend on when the test
    // runs.
    const Date now = Date::fromReference(clock.secondsSinceReferenceDate());
    // Both dates lie behind now, at 600 and 60 seconds ago; the other schedule has both ahead.
    const AssistantScheduledWakeup past{now.addingSeconds(-600), now.addingSeconds(-60), std::nullopt, std::nullopt, std::nullopt};
    const AssistantScheduledWakeup ahead{now.addingSeconds(60), now.addingSeconds(600), std::string("check CI"), std::nullopt,
                                         std::nullopt};

    PersistedAssistantSession stored = record();
    stored.schedules = std::vector<AssistantSchedule>{past, ahead};
    restore(stored);
    ASSERT_EQ(provider->adoptions.size(), 1u);
    // Two schedules were saved and one is offered. The log line below says 1 for the same reason.
    EXPECT_EQ(provider->adoptions[0].second, std::vector<AssistantSchedule>{ahead});
    EXPECT_EQ(chat->schedules(), std::vector<AssistantSchedule>{ahead});
    ASSERT_FALSE(log.matching("restored 1 scheduled fire(s)").empty());
    EXPECT_EQ(log.matching("restored 1 scheduled fire(s)").back(),
              "restored 1 scheduled fire(s) from disk \xE2\x80\x94 the process survived with them");

    // An older file with one wake-up and no list.
    stored.schedules.reset();
    // With the list absent, the single wake-up is treated as a list of one. Both fields are never
    // set together here, so the test does not settle which would win.
    stored.scheduledWakeup = ahead;
    restore(stored);
    EXPECT_EQ(provider->adoptions.back().second, std::vector<AssistantSchedule>{ahead});
}

// The saved messages alone do not make the chat contact its back-end: no adoption, no session
// handed over, no release and no watch.
TEST_F(RestartReconnectTest, AChatThatNeverStartedAsksNothing)
{
    PersistedAssistantSession stored = record();
    stored.started = false;
    restore(stored);
    EXPECT_TRUE(provider->adoptions.empty());
    EXPECT_TRUE(provider->restoredSessions.empty());
    EXPECT_EQ(provider->heldTurnReleases, 0);
    EXPECT_FALSE(chat->hasExpectation());
}

// No surviving turn is set on the provider, so the request to resume finds nothing. The rows fix
// which message then carries the failure.
TEST_F(RestartReconnectTest, ASavedTurnTheBackendLostIsMarkedStopped)
{
    struct Row {
        const char *name;
        std::vector<PersistedAssistantMessage> messages;
        // An open card keeps the reply from being marked failed, since its question can still be
        // answered.
        bool openCard;
        size_t messageCount;   // after the restore
        bool lastCarriesFailure;
    };
    PersistedAssistantMessage failed = savedMessage(Role::Assistant, "half");
    // This reply already has a failure of its own. Marking it again would overwrite "earlier
    // failure", so the stop goes to a third message: two saved, three after the restore.
    failed.failed = true;
    TurnFailure earlier;
    earlier.text = "earlier failure";
    failed.failure = earlier;
    const std::vector<Row> rows = {
        {"assistant reply last: it carries the failure", {savedMessage(Role::User, "go"), savedMessage(Role::Assistant, "half")}, false, 2,
         true},
        {"user message last: a new empty reply carries it", {savedMessage(Role::User, "go")}, false, 2, true},
        {"a reply that already failed: a new one", {savedMessage(Role::User, "go"), failed}, false, 3, true},
        {"an approval card is open: no failure", {savedMessage(Role::User, "go"), savedMessage(Role::Assistant, "half")}, true, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PersistedAssistantSession stored = record();
        stored.messages = row.messages;
        stored.inFlightTurn = PersistedTurnInFlight{std::string("turn-7"), true};
        if (row.openCard) stored.pendingRequest = openBashCard();
        restore(stored);
        // The saved turn's id goes to the back-end with the session, even though the turn turns
        // out to be lost.
        EXPECT_EQ(provider->restoredSessions.back().turnID, std::optional<std::string>("turn-7"));
        // Both traces of the turn are gone once it is settled, with or without a failure shown.
        EXPECT_FALSE(chat->backendSession().savedTurn);
        EXPECT_FALSE(chat->backendSession().liveTurnID);
        ASSERT_EQ(chat->messages().size(), row.messageCount);
        const ChatMessage &last = *chat->messages().back();
        EXPECT_EQ(last.failed(), row.lastCarriesFailure);
        if (row.lastCarriesFailure) {
            ASSERT_TRUE(last.failure());
            // In the row with the earlier failure this also proves that the last message is the
            // new one.
            EXPECT_EQ(last.failure()->text, kStopped);
            EXPECT_FALSE(last.failure()->isUsageLimit);
            EXPECT_EQ(last.role(), Role::Assistant);
        }
        // With no turn running, the watch is armed at once, open card or not.
        EXPECT_TRUE(chat->hasExpectation());
    }
}

// Follows a surviving turn through its whole course: taken up on restore, its card made live, its
// reply continued, and then the queue sent.
TEST_F(RestartReconnectTest, ASurvivingTurnRunsAgainAndItsCardIsReattached)
{
    std::vector<std::string> answers;
    auto stream = AssistantEventStream::make();
    // The test keeps its own handle on the stream and plays the agent through it after the
    // restore.
    provider->survivingTurn = DeliveredTurn{AssistantTurnKind::Resumed, stream, std::string("acct")};
    provider->livePermission = [&](const AssistantPermissionRequest &restored) {
        // The live request keeps the restored id and tool name, and its answer is written to the
        // list above, which shows that the verdict reached the back-end's request.
        return std::optional(permission(restored.id, restored.toolName, &answers));
    };

    PersistedAssistantSession stored = record();
    stored.inFlightTurn = PersistedTurnInFlight{std::string("turn-7"), true};
    // Has to wait, because the resumed turn is still running when the chat comes back.
    stored.queued = std::vector{PersistedPendingMessage{"0B9F2B6E-0000-4000-8000-000000000001", "after that", std::nullopt, std::nullopt}};
    stored.pendingRequest = openBashCard();
    restore(stored);

    EXPECT_EQ(provider->resumeRequests, 1);
    EXPECT_TRUE(chat->isResponding());
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Resumed);
    // The queue is waiting for the turn, not held, so it goes out without the user doing anything.
    EXPECT_FALSE(chat->queueHeld());
    EXPECT_EQ(provider->reattachedCards, std::vector<std::string>{"perm-1"});
    ASSERT_EQ(chat->pendingPermissions().size(), 1u);
    // The card is still the same one on screen, but it now has a request behind it that can take
    // an answer.
    EXPECT_FALSE(chat->pendingPermissions()[0].isRestored);
    // The watches wait for the resumed turn's end.
    EXPECT_FALSE(chat->hasExpectation());

    // The answer goes straight to the back-end through the live request.
    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);
    EXPECT_EQ(answers.size(), 1u);

    // The resumed turn continues the last message; once it ends, the
    // queue that came back from disk goes out.
    stream->yield(text(" and done."));
    stream->yield(complete("Running them and done."));
    stream->finish();
    drain();
    // The last entry is the still empty reply to the queued message, whose turn has just begun.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: run the tests", "assistant: Running them and done.", "user: after that",
                                                      "assistant: "}));
    // The resumed turn came in through survivingTurn, so the one stream opened here belongs to the
    // queued message.
    EXPECT_EQ(provider->streams.size(), 1u);
    EXPECT_TRUE(chat->isResponding());
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Send);
}

// Appending the repeated text as it comes would leave "Running themRunning them. All green."; the
// final message has to settle what the reply says.
TEST_F(RestartReconnectTest, AResumedReplyEndsExactlyAsTheAgentsFinalMessage)
{
    // The new process reads the message in flight whole, so its text
    // arrives again from its beginning.
    auto stream = AssistantEventStream::make();
    provider->survivingTurn = DeliveredTurn{AssistantTurnKind::Resumed, stream, std::nullopt};
    PersistedAssistantSession stored = record();
    // A turn saved without an id is resumed as well.
    stored.inFlightTurn = PersistedTurnInFlight{std::nullopt, true};
    restore(stored);
    ASSERT_TRUE(chat->isResponding());
    stream->yield(text("Running them. All green."));
    stream->yield(complete("Running them. All green."));
    stream->finish();
    drain();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"user: run the tests", "assistant: Running them. All green."}));
}

// Saved blocks at the end that the final message begins with, in full or as a shorter beginning,
// give way to it; saved blocks before them stay. In the second row "Look" is the start of
// "Looking.", so it is replaced, while the plan, the call and its result remain.
TEST(ResumedReplyContent, WhatTheFinalMessageRepeatsIsTakenFromIt)
{
    // Hides the helper of the same name that the other tests use to make stream events; here it
    // builds a content block.
    const auto text = [](const char *words) { return ContentBlock::text(words); };
    const ContentBlock call = ContentBlock::toolUse("t1", "Bash", JSONValue::object());
    const ContentBlock result = ContentBlock::toolResult("t1", "ok", false);
    struct Row {
        const char *name;
        std::vector<ContentBlock> saved, final, expected;
    };
    // The thinking row needs two blocks matched together: "hm" and "A" are the beginnings of the
    // two final blocks. Where nothing matches, the final blocks are added after the saved ones.
    const Row rows[] = {
        {"the message in flight, read again whole", {text("Looking. ")}, {text("Looking. Two files.")}, {text("Looking. Two files.")}},
        {"earlier messages of the turn stay", {text("Plan:"), call, result, text("Look")}, {text("Looking.")},
         {text("Plan:"), call, result, text("Looking.")}},
        {"thinking and text of the message in flight", {call, ContentBlock::thinking("hm"), text("A")},
         {ContentBlock::thinking("hmm, yes"), text("All done.")}, {call, ContentBlock::thinking("hmm, yes"), text("All done.")}},
        {"nothing repeated: the final message follows", {text("Done.")}, {call}, {text("Done."), call}},
        {"only the last saved block is repeated", {text("One"), text("Two")}, {text("Twofold")},
         {text("One"), text("Twofold")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(chat_detail::resumedReplyContent(row.saved, row.final), row.expected);
    }
}

// No live permission is set on the provider, so the restored card stays without a request until
// the agent's stream brings it again.
TEST_F(RestartReconnectTest, TheReplayedRequestOfARestoredCardReplacesIt)
{
    auto stream = AssistantEventStream::make();
    provider->survivingTurn = DeliveredTurn{AssistantTurnKind::Resumed, stream, std::nullopt};
    PersistedAssistantSession stored = record();
    stored.inFlightTurn = PersistedTurnInFlight{std::nullopt, true};
    PersistedAssistantRequest request;
    PersistedAssistantRequest::Permission card;
    card.id = "perm-1";
    card.toolName = "Bash";
    request.permissions = std::vector{card};
    stored.pendingRequest = request;
    restore(stored);
    ASSERT_TRUE(chat->isResponding());
    ASSERT_EQ(chat->pendingPermissions().size(), 1u);
    EXPECT_TRUE(chat->pendingPermissions()[0].isRestored) << "the back-end had nothing to re-attach";

    std::vector<std::string> answers;
    // Carries the id of the restored card. The match by id keeps the count at one instead of
    // showing the same question twice.
    stream->yield(ev::PermissionRequest{permission("perm-1", "Bash", &answers)});
    drain();
    ASSERT_EQ(chat->pendingPermissions().size(), 1u);
    EXPECT_FALSE(chat->pendingPermissions()[0].isRestored);
    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);
    // The verdict reaches the replayed request, not the restored copy.
    EXPECT_EQ(answers, std::vector<std::string>{"perm-1:allow"});
}

// Cards are re-attached one after another, and the chat may change while the back-end answers.
// Once the card being handled has vanished, the loop stops and does not ask about the next.
TEST_F(RestartReconnectTest, AReattachmentThatFindsNoCardGivesUpTheRest)
{
    PersistedAssistantSession stored = record();
    stored.inFlightTurn = PersistedTurnInFlight{std::string("turn-7"), false};
    provider->survivingTurn = DeliveredTurn{AssistantTurnKind::Resumed, AssistantEventStream::make(), std::nullopt};
    PersistedAssistantRequest request;
    for (const char *id : {"perm-1", "perm-2"}) {
        PersistedAssistantRequest::Permission card;
        card.id = id;
        card.toolName = "Edit";
        // The first pass creates the missing list; the second keeps what is there, so both cards
        // end up in it.
        request.permissions = request.permissions.value_or(std::vector<PersistedAssistantRequest::Permission>{});
        request.permissions->push_back(card);
    }
    stored.pendingRequest = request;
    // The user dismissed the first card while the back-end answered.
    provider->livePermission = [&](const AssistantPermissionRequest &restored) {
        // Clears both cards from inside the back-end's answer, the moment between asking and
        // putting the live request in place.
        chat->setPendingPermissions({});
        return std::optional(permission(restored.id, restored.toolName, nullptr));
    };
    restore(stored);
    // The second card is never asked about.
    EXPECT_EQ(provider->reattachedCards, std::vector<std::string>{"perm-1"});
    EXPECT_FALSE(log.matching("the re-attached Edit approval perm-1 has no card left to go on").empty());
}

// A message sent before the reconnection runs takes precedence: the chat neither resumes the held
// turn nor tells the back-end to let it go.
TEST_F(RestartReconnectTest, ABusyChatKeepsItsSavedTurn)
{
    PersistedAssistantSession stored = record();
    stored.inFlightTurn = PersistedTurnInFlight{std::string("turn-7"), true};
    // Done by hand because the fixture's restore() drains, which would leave no gap to send in.
    chat = AssistantState::make(hub);
    chat->restore(stored);
    // The user sends before the reconnection runs.
    chat->send("something else", std::nullopt, std::vector<AssistantAttachment>());
    drain();
    EXPECT_EQ(provider->resumeRequests, 0);
    EXPECT_EQ(provider->heldTurnReleases, 0);
    EXPECT_TRUE(chat->isResponding());
}

// Shows how empty values are read: a missing or empty session id gives no session at all, while an
// empty turn id gives a session without a turn.
TEST_F(RestartReconnectTest, RestoredBackendSession)
{
    EXPECT_FALSE(chat->restoredBackendSession());
    chat->backendSession().backendSessionID = "";
    EXPECT_FALSE(chat->restoredBackendSession());
    chat->backendSession().backendSessionID = "b";
    chat->backendSession().liveTurnID = "";
    // A recorded runner wins over the account's command. After the reset below, the account's
    // command is used, or an empty one if the account has none.
    chat->backendSession().sessionRunner = AgentRunner{"ssh box claude"};
    auto session = chat->restoredBackendSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->turnID);
    EXPECT_EQ(session->runner.command, "ssh box claude");
    chat->backendSession().liveTurnID = "t";
    chat->backendSession().sessionRunner.reset();
    session = chat->restoredBackendSession();
    EXPECT_EQ(session->turnID, std::optional<std::string>("t"));
    EXPECT_EQ(session->runner.command, chat->account().command.value_or(""));
}

} // namespace
} // namespace tamb::chat_testing
