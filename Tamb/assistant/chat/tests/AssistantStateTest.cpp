// The chat's fields, observation, saves, sending and the queue, title and
// notices.

#include "ChatTestSupport.h"

#include "foundation/ShortTime.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

using Field = AssistantState::Field;

// Records each field the chat reports as changed, in order, so a test can count the notifications
// of one field. The chat observed is the fixture's first one; a chat a test makes later is not
// connected.
class AssistantStateTest : public ChatFixture {
protected:
    AssistantStateTest()
    {
        connection = chat->changed.connect([this](const Field &field) { notified.push_back(field); });
    }
    size_t count(Field field) const { return size_t(std::count(notified.begin(), notified.end(), field)); }
    std::vector<Field> notified;
    Connection connection;
};

// The identifier has the 36 characters of a written UUID, 32 hex digits and 4 hyphens, and is in
// upper case.
TEST_F(AssistantStateTest, ANewChat)
{
    EXPECT_EQ(chat->conversationID.size(), 36u);
    EXPECT_EQ(chat->conversationID, [&] {
        std::string upper = chat->conversationID;
        // toupper is undefined for negative values, which a plain char may hold, hence the
        // unsigned parameter.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return upper;
    }());
    EXPECT_TRUE(chat->isWindowKey);
    EXPECT_FALSE(chat->isViewing);
    EXPECT_EQ(chat->chosenPermissionMode(), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(chat->chosenEffort(), AssistantEffort::Medium);
    EXPECT_EQ(chat->usage().accountID(), "primary");
}

// Whether an equal write notifies depends on the field: QueueHeld and BackgroundWork compare first
// and stay silent, while Queued reports each write, even an empty list over an empty list.
TEST_F(AssistantStateTest, ObservationRule)
{
    chat->setQueueHeld(false);
    EXPECT_EQ(count(Field::QueueHeld), 0u); // equal write: silent
    chat->setQueueHeld(true);
    EXPECT_EQ(count(Field::QueueHeld), 1u);
    chat->setQueued({});
    chat->setQueued({});
    EXPECT_EQ(count(Field::Queued), 2u); // no equality: every write
    chat->setPendingPermissions({});
    EXPECT_EQ(count(Field::PendingPermissions), 1u);
    // A hook runs on an equal write: a non-empty task list empties the just-ended rows.
    AssistantState::BackgroundWorkState work;
    work.tasks.push_back(AssistantBackgroundTask{});
    chat->setBackgroundWork(work);
    chat->setBackgroundWork(work);
    EXPECT_EQ(count(Field::BackgroundWork), 1u);
}

TEST_F(AssistantStateTest, TypingSavesOnceAfterAPause)
{
    chat->setDraft("a");
    advance(0.3);
    chat->setDraft("ab");
    advance(0.3);
    chat->setDraft("abc");
    advance(0.9);
    EXPECT_EQ(persists, 0);
    advance(0.2);
    EXPECT_EQ(persists, 1);
    EXPECT_EQ(chat->settledDraftTitle(), "abc");
}

// Filling in a chat while it loads goes through the same setters as a user's change, and must not
// write the chat back. Two seconds is well past the pause after which a draft is saved.
TEST_F(AssistantStateTest, NothingIsSavedWhileLoading)
{
    chat->loading = true;
    chat->setDraft("x");
    chat->setNeedsAction(true);
    chat->setUnreadAnchorID(std::string("m"));
    chat->setFastMode(true);
    chat->setPendingPermissions({});
    advance(2);
    EXPECT_EQ(persists, 0);
}

// The draft's save is still waiting when the chat goes; it must neither run nor keep the chat
// alive.
TEST_F(AssistantStateTest, AFreedChatSavesNothing)
{
    chat->setDraft("x");
    chat.reset();
    advance(2);
    EXPECT_EQ(persists, 0);
}

// Text of white space with no attachment is turned away before anything is touched, so the old
// error and the needs-action mark survive.
TEST_F(AssistantStateTest, SendingNothingChangesNothing)
{
    chat->setNeedsAction(true);
    chat->setErrorText(std::string("old"));
    chat->send("   \n");
    EXPECT_TRUE(chat->needsAction());
    EXPECT_EQ(chat->errorText(), "old");
    EXPECT_TRUE(chat->messages().empty());
}

// An image is enough for a message, and the empty text adds no block of its own. The bytes are
// sent as base64: the 7 bytes of PNGDATA become 12 characters, two of them padding.
TEST_F(AssistantStateTest, ImagesWithoutText)
{
    chat->setAttachments({AssistantAttachment{"i1", "PNGDATA", "image/png", ""}});
    chat->send("");
    ASSERT_EQ(chat->messages().size(), 1u);
    const auto &content = chat->messages()[0]->content();
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0].as<ContentBlock::Image>()->data, "UE5HREFUQQ==");
    EXPECT_TRUE(chat->attachments().empty());
}

// Passing a list of attachments, even an empty one, means the message does not come from the
// composer. The image waiting there stays, and the message holds its text alone.
TEST_F(AssistantStateTest, AProgrammaticSendLeavesTheComposerAlone)
{
    chat->setAttachments({AssistantAttachment{"i1", "x", "image/png", ""}});
    chat->send("resume please", std::nullopt, std::vector<AssistantAttachment>());
    EXPECT_EQ(chat->attachments().size(), 1u);
    EXPECT_EQ(chat->messages()[0]->content().size(), 1u);
}

// With no usable provider the send stops before it appends the message or takes the attachments,
// so the user can add a key and send again without losing the image.
TEST_F(AssistantStateTest, NoProviderNoMessage)
{
    AssistantAccount api{"api", {}, "API", {}, "", {}, std::string("claude")};
    accounts.setAccounts({api});
    chat->setAttachments({AssistantAttachment{"i1", "x", "image/png", ""}});
    chat->send("hello");
    EXPECT_EQ(chat->errorText(), "No API key set. Add one in Assistant settings.");
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(chat->attachments().size(), 1u);
}

// A message under edit blocks the queue at its place, and a composer send during the edit saves
// the edit instead of adding a message.
TEST_F(AssistantStateTest, TheQueueWhileEditing)
{
    sendAndOpen("running");
    chat->send("A", std::nullopt, std::vector<AssistantAttachment>());
    chat->send("B", std::nullopt, std::vector<AssistantAttachment>());
    // The ids are copied because the entries are rewritten and reordered below, after which an
    // index no longer names the same message.
    const std::string a = chat->queued()[0].id, b = chat->queued()[1].id;
    chat->setEditingQueuedID(b);
    chat->setDraft("B edited");
    chat->send("B edited"); // a composer send while editing rewrites the message
    EXPECT_EQ(chat->queued()[1].text, "B edited");
    EXPECT_FALSE(chat->editingQueuedID());

    // [B, A] with B under edit: the drain sends nothing.
    chat->setQueued({chat->queued()[1], chat->queued()[0]});
    chat->setEditingQueuedID(b);
    finish();
    // Still the one request of the first turn: A is free to go but stands behind B, and the queue
    // does not skip ahead.
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_FALSE(chat->isResponding());
}

// Removing the message under edit removes it: it is never sent.
TEST_F(AssistantStateTest, RemovingTheEditedQueuedMessageNeverSendsIt)
{
    sendAndOpen("running");
    chat->send("keep me out", std::nullopt, std::vector<AssistantAttachment>());
    const std::string id = chat->queued()[0].id;
    // The draft put away while the queued message takes over the composer. Removing that message
    // ends the edit and has to bring this text back.
    chat->composer().stashedDraft = "my draft";
    chat->setEditingQueuedID(id);
    finish(); // idle now; the message under edit held the drain
    ASSERT_EQ(provider->requests.size(), 1u);
    chat->removeQueued(id);
    // Gives a send set off by the removal the chance to happen, so the count below would catch it.
    drain();
    EXPECT_TRUE(chat->queued().empty());
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(chat->draft(), "my draft");
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_FALSE(chat->queueHeld());
}

// A restored card has no running turn waiting for its answer, so sending a message clears it. That
// does not hold while a live card is pending beside it: the first send leaves both cards in place.
TEST_F(AssistantStateTest, RestoredCardsAreSettledBySending)
{
    std::vector<std::string> answers;
    auto restored = permission("r", "Bash", &answers);
    restored.isRestored = true;
    auto live = permission("l", "Bash", &answers);
    chat->setPendingPermissions({restored, live});
    chat->send("go", std::nullopt, std::vector<AssistantAttachment>());
    EXPECT_EQ(chat->pendingPermissions().size(), 2u);
    chat->stop();
    // Both cards have the same id, and both must go; the plan progress kept for that id goes with
    // them.
    chat->setPendingPermissions({restored, restored});
    chat->setPlanProgress(PlanCardProgress{"r", false, false, "", 0});
    chat->send("again", std::nullopt, std::vector<AssistantAttachment>());
    EXPECT_TRUE(chat->pendingPermissions().empty());
    EXPECT_FALSE(chat->planProgress());
    // Stopping may deny the two cards of the first round, once each, or answer nothing. In either
    // case clearing the restored cards of the second round adds no answer.
    EXPECT_TRUE((answers.empty() || answers == std::vector<std::string>{"r:deny", "l:deny"}));
}

// A chat is first titled by the opening line of its first message. Once the first turn ends, the
// provider is asked for a better title, and its answer replaces the first one after trimming.
TEST_F(AssistantStateTest, Titles)
{
    EXPECT_TRUE(chat->isUntitled());
    // Blank lines at the start are skipped and the indent is dropped; the test below it shows the
    // cut at 200 characters.
    EXPECT_EQ(titleLine("\n\n   indented line\nsecond"), "indented line");
    EXPECT_EQ(titleLine(std::string(300, 'x')).size(), 200u);
    sendAndOpen("Fix the parser");
    EXPECT_EQ(chat->title(), "Fix the parser");
    feed({text("Done.")});
    finish();
    ASSERT_EQ(provider->titleRequests.size(), 1u);
    EXPECT_EQ(provider->titleRequests[0].first, "User: Fix the parser\n\nAssistant: Done.");
    provider->titleRequests[0].second(std::string("  Parser fix  "));
    EXPECT_EQ(chat->title(), "Parser fix");
}

// The title's prompt holds the first 1,500 characters of the question and
// of the reply, trimmed, however long the reply and however its characters
// are made.
TEST_F(AssistantStateTest, TheTitlesPromptHoldsTheHeadOfALongReply)
{
    std::string marks; // each character an "e" and 40 combining acute accents: 81 bytes
    // 2,000 characters of 81 bytes are 162,000 bytes, and the 1,500 to be kept are 121,500. A
    // limit counted in bytes or code points would cut far too early.
    for (int k = 0; k < 2000; ++k) {
        marks += "e";
        for (int m = 0; m < 40; ++m) marks += "\xCC\x81";
    }
    // White space is trimmed before the cut, not after it. In the third reply 70,000 spaces come
    // first, yet the prompt holds "late start " and 1,489 of the y's. In the last, the z at the
    // far end keeps the spaces from being trimmed, so the prompt holds "short", two line breaks
    // and 1,493 spaces.
    const std::vector<std::string> replies{
        "Done.",
        "\n\n   " + std::string(300000, 'x') + "  \n",
        std::string(70000, ' ') + "late start " + std::string(2000, 'y'),
        marks,
        "short\n\n" + std::string(65 * 1024, ' ') + "z",
    };
    for (const std::string &reply : replies) {
        // A new chat makes each reply the first of its chat, the one a title is asked for. The
        // provider is shared, so its recorded requests are cleared too.
        chat = AssistantState::make(hub);
        provider->titleRequests.clear();
        sendAndOpen("Fix the parser");
        feed({text(reply)});
        finish();
        ASSERT_EQ(provider->titleRequests.size(), 1u) << reply.size();
        EXPECT_EQ(provider->titleRequests[0].first,
                  "User: Fix the parser\n\nAssistant: " + leadingGraphemes(trimmed(reply, WhiteSpace::Unicode), 1500)) << reply.size();
    }
}

// Each notice gets its full time. When "two" is checked, 6.5 seconds have passed since "one" but
// 5.5 since "two"; a timer left over from "one" would have cleared it. At 6.1 seconds it is gone.
TEST_F(AssistantStateTest, NoticesAndErrors)
{
    chat->showNotice("one");
    advance(1);
    chat->showNotice("two");
    advance(5.5);
    EXPECT_EQ(chat->noticeText(), "two");
    advance(0.6);
    EXPECT_FALSE(chat->noticeText());
    chat->showNotice("three");
    // An error takes the notice's place for good: clearing the error does not bring the notice
    // back.
    chat->setErrorText(std::string("broken"));
    EXPECT_FALSE(chat->noticeText());
    chat->setErrorText(std::nullopt);
    EXPECT_FALSE(chat->noticeText());
}

// A reply counts as read when the chat is being viewed in the key window. As soon as the window is
// not key, the same call marks it unread and returns true.
TEST_F(AssistantStateTest, Attention)
{
    chat->isViewing = true;
    EXPECT_FALSE(chat->markUnread("m1"));
    chat->isWindowKey = false;
    EXPECT_TRUE(chat->markUnread("m1"));
    EXPECT_TRUE(chat->wantsAttention());
    EXPECT_EQ(chat->tint(), AssistantStateTint::Attention);
}

// The signature is the anchor, the offset rounded to a whole number and the mode, with "bottom" in
// place of the anchor at the end of the transcript. Halves round away from zero, 12.5 to 13 and
// -2.5 to -3, and an offset that is not a number becomes 0.
TEST_F(AssistantStateTest, ScrollSignature)
{
    SavedScroll place{false, std::string("K"), 12.5, TranscriptMode::Normal};
    EXPECT_EQ(place.signature(), "K|13|normal");
    EXPECT_EQ((SavedScroll{true, std::nullopt, 0, std::nullopt}).signature(), "bottom|0|");
    EXPECT_EQ((SavedScroll{true, std::nullopt, -2.5, std::nullopt}).signature(), "bottom|-3|");
    EXPECT_EQ((SavedScroll{true, std::nullopt, 0.0 / 0.0, std::nullopt}).signature(), "bottom|0|");
}

// The two changes are the first setTaskWorktree and the bookmarks. An empty filter is what the hub
// starts with, and the second setTaskWorktree repeats the value.
TEST_F(AssistantStateTest, TheHubNotifiesOnlyOnChange)
{
    int changes = 0;
    auto watch = hub->changed.connect([&](const AssistantHub::Field &) { ++changes; });
    hub->setSessionFilter("");
    hub->setTaskWorktree(true);
    hub->setTaskWorktree(true);
    hub->setBookmarks({"a"});
    EXPECT_EQ(changes, 2);
}

class ScheduleAndSuggestionTest : public ChatFixture {};

TEST_F(ScheduleAndSuggestionTest, DueSchedulesKeepWakeUpsOwedToTheTurn)
{
    const Date now{800000000};
    AssistantScheduledWakeup future{now, now.addingSeconds(60), {}, {}, {}};
    AssistantScheduledWakeup past{now.addingSeconds(-100), now.addingSeconds(-10), {}, {}, {}};
    chat->applySchedules({future, past});
    EXPECT_EQ(chat->dueSchedules().size(), 1u);
    // The same past wake-up while a turn that began before it runs: owed.
    clock.setWallTime(now.sinceReferenceDate - 200);
    // This turn begins at now - 200, before the wake-up's time of now - 10, so the wake-up came
    // due during the turn and is kept until the turn can take it.
    sendAndOpen("go");
    clock.setWallTime(now.sinceReferenceDate);
    EXPECT_EQ(chat->dueSchedules().size(), 2u);
}

// A task with just the fields these tests look at; without firesAt it has no known time.
AssistantBackgroundTask taskOf(std::string id, AssistantBackgroundTask::Kind kind, std::optional<Date> firesAt = std::nullopt)
{
    AssistantBackgroundTask task;
    task.id = std::move(id);
    task.kind = kind;
    task.firesAt = firesAt;
    return task;
}

// The kind signature groups and counts in a fixed order of kinds, whatever the order of the tasks,
// while the id signature keeps the order of the list. The third row shows both: the agent comes
// last in the list but first among the kinds.
TEST(BackgroundWorkStateTest, SignaturesAndStopMarks)
{
    using K = AssistantBackgroundTask::Kind;
    struct Row {
        std::vector<AssistantBackgroundTask> tasks;
        const char *kinds;
        const char *ids;
    };
    for (const Row &row : std::vector<Row>{
             {{}, "", ""},
             {{taskOf("a", K::Agent), taskOf("s", K::Shell), taskOf("b", K::Agent)}, "agent2,shell1", "a,s,b"},
             {{taskOf("o", K::Other), taskOf("w", K::Workflow), taskOf("x", K::Scheduled), taskOf("a", K::Agent)},
              "agent1,workflow1,other1,scheduled1", "o,w,x,a"},
         }) {
        AssistantState::BackgroundWorkState work = workWith(row.tasks);
        EXPECT_EQ(work.kindSignature(), row.kinds);
        EXPECT_EQ(work.idSignature(), row.ids);
    }
    AssistantState::BackgroundWorkState work;
    (void)work.apply({taskOf("a", K::Agent), taskOf("b", K::Shell)}, Date{100});
    // A mark for an unknown id is refused, since no later task list would take it away again.
    work.markStopping("zz");
    EXPECT_TRUE(work.stopping.empty()) << "an id no live task has";
    work.markStopping("b");
    EXPECT_EQ(work.stopping, std::set<std::string>{"b"});
    (void)work.apply({taskOf("a", K::Agent)}, Date{101});
    EXPECT_TRUE(work.stopping.empty()) << "the mark goes with the task";
}

TEST(BackgroundWorkStateTest, ScheduledWorkPhrases)
{
    using K = AssistantBackgroundTask::Kind;
    const Date nine = Date::fromUnix(1736154000); // 2025-01-06 09:00 UTC
    const Date ten = nine.addingSeconds(3600);
    // Made by the same helper the phrase relies on, so the expected text does not depend on how
    // the machine writes a time.
    const std::string at9 = shortTimeText(nine.unixTime());
    struct Row {
        std::vector<AssistantBackgroundTask> tasks;
        std::optional<std::string> phrase;
    };
    // Only scheduled tasks count, and there is no phrase unless one of them has a time: a shell
    // task with a time gives none. A scheduled task without a time still counts in the number, as
    // in "2 scheduled tasks", but not in the search for the next time. Wake-ups and cron jobs are
    // told apart by id, as their kind is the same.
    for (const Row &row : std::vector<Row>{
             {{}, std::nullopt},
             {{taskOf("scheduled-cron-a", K::Scheduled)}, std::nullopt},
             {{taskOf("t", K::Shell, nine)}, std::nullopt},
             {{taskOf("scheduled-wakeup", K::Scheduled, nine)}, "a wake-up scheduled for " + at9},
             {{taskOf("scheduled-wakeup", K::Scheduled, ten), taskOf("scheduled-cron-a", K::Scheduled, nine)},
              "a wake-up and a scheduled task, the next at " + at9},
             {{taskOf("scheduled-wakeup", K::Scheduled, ten), taskOf("scheduled-cron-a", K::Scheduled, nine), taskOf("scheduled-cron-b", K::Scheduled)},
              "a wake-up and 2 scheduled tasks, the next at " + at9},
             {{taskOf("scheduled-cron-a", K::Scheduled, nine), taskOf("s", K::Shell)}, "a scheduled task at " + at9},
             {{taskOf("scheduled-cron-a", K::Scheduled, ten), taskOf("scheduled-cron-b", K::Scheduled, nine)},
              "2 scheduled tasks, the next at " + at9},
         }) {
        EXPECT_EQ(scheduledWorkPhrase(row.tasks), row.phrase);
    }
    EXPECT_EQ(earliestFireTimeText({taskOf("a", K::Scheduled, ten), taskOf("b", K::Scheduled, nine)}), at9);
    EXPECT_FALSE(earliestFireTimeText({taskOf("a", K::Scheduled)}));
}

// What the question before a chat's tab closes says, as the chat takes on
// more in hand: each row adds what outranks the row before it.
TEST_F(ScheduleAndSuggestionTest, TheCloseQuestionSaysWhatClosingTheTabWouldStop)
{
    using K = AssistantBackgroundTask::Kind;
    const Date now{clock.secondsSinceReferenceDate()};
    // Of the two later times, now + 600 is the one the question has to show, not now + 900.
    AssistantScheduledWakeup wakeup{now, now.addingSeconds(900), {}, now.addingSeconds(600), {}};
    const std::string at = *earliestFireTimeText({taskOf("w", K::Scheduled, now.addingSeconds(600))});
    AssistantPermissionRequest permission;
    permission.id = "p1";
    permission.toolName = "Bash";
    struct Row {
        const char *what;
        std::function<void()> add;
        std::optional<std::string> text;
    };
    const std::string recent = "; the conversation stays in Recent.";
    // The rows build on one chat that is never reset, so their order matters. By the last row the
    // unread reply, the wake-up, both tasks and the turn are all still there, and the permission
    // has to win over them.
    for (const Row &row : std::vector<Row>{
             {"idle", [] {}, std::nullopt},
             {"an unread reply",
              [&] {
                  chat->isWindowKey = false;
                  chat->markUnread("m1");
              },
              "This chat has a reply you haven\u2019t read yet. Closing the tab moves the conversation to Recent."},
             {"a wake-up", [&] { chat->applySchedules({wakeup}); },
              "This chat has a wake-up scheduled for " + at + ". Closing the tab cancels it" + recent},
             {"a background task", [&] { chat->setBackgroundWork(workWith({taskOf("a", K::Agent)})); },
              "This chat is still running a background task. Closing the tab stops it" + recent},
             {"two background tasks", [&] { chat->setBackgroundWork(workWith({taskOf("a", K::Agent), taskOf("s", K::Shell)})); },
              "This chat is still running 2 background tasks. Closing the tab stops them" + recent},
             {"a turn", [&] { sendAndOpen("go"); },
              "This chat is still working. Closing the tab stops the turn" + recent},
             {"a permission asked in the turn", [&] { chat->setPendingPermissions({permission}); },
              "This chat is waiting on your answer. Closing the tab ends the turn; the conversation \u2014 and the card \u2014 come back "
              "from Recent."},
         }) {
        row.add();
        EXPECT_EQ(chat->closeWarning(), row.text) << row.what;
    }
}

// The pill's row is derived from the job: the id gets a prefix, the type says that it recurs, and
// the description is the first line of the prompt.
TEST_F(ScheduleAndSuggestionTest, ACronJobIsAPillRow)
{
    const Date now{clock.secondsSinceReferenceDate()};
    AssistantCronJob job{"c1", "*/5 * * * *", "Poll the queue\nthen sleep", true, now, std::nullopt};
    chat->applySchedules({AssistantSchedule{job}});
    const std::vector<AssistantBackgroundTask> rows = chat->scheduleTasks();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "scheduled-cron-c1");
    EXPECT_EQ(rows[0].type, "scheduled_cron_recurring");
    EXPECT_EQ(rows[0].description, "Poll the queue");
    EXPECT_EQ(rows[0].schedule, "*/5 * * * *");
    // A cron job holds no single time, so the row shows the next one worked out from its
    // expression.
    EXPECT_EQ(rows[0].firesAt, job.nextWakeup(now)->firesAt);
}

// The place in the list is kept, not the neighbour before it: b was second, and after its removal
// c is second. With the list empty nothing is shown.
TEST_F(ScheduleAndSuggestionTest, RemovingTheShownSuggestionShowsTheNextInItsPlace)
{
    const auto make = [](std::string id) { return AssistantTaskSuggestion{id, id, id, std::nullopt, false}; };
    chat->setTaskSuggestions({make("a"), make("b"), make("c")});
    chat->setShownTaskSuggestionID(std::string("b"));
    chat->setTaskSuggestions({make("a"), make("c")});
    EXPECT_EQ(chat->shownTaskSuggestionID(), "c");
    chat->setTaskSuggestions({});
    EXPECT_FALSE(chat->shownTaskSuggestionID());
}

class AttentionSignalTest : public ChatFixture {};

// What counts is whether cards are waiting, not how many. A second card beside the first changes
// neither count, and removing both moves the badge once more without asking for attention.
TEST_F(AttentionSignalTest, OnlyTheFirstCardAsksForAttention)
{
    int requests = 0, badges = 0;
    auto a = chat->attentionRequested.connect([&] { ++requests; });
    auto b = chat->badgeChanged.connect([&] { ++badges; });
    chat->setPendingPermissions({permission("p1", "Bash", nullptr)});
    chat->setPendingPermissions({permission("p1", "Bash", nullptr), permission("p2", "Bash", nullptr)});
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(badges, 1);
    chat->setPendingPermissions({});
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(badges, 2);
}

} // namespace
} // namespace tamb::chat_testing
