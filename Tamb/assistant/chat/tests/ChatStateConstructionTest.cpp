// A new chat's starting values, its effort clamp and change rules, and the
// background-work record it keeps.

#include "ChatTestSupport.h"

#include <algorithm>
#include <cctype>

namespace tamb::chat_testing {
namespace {

using E = AssistantEffort;
using Kind = AssistantBackgroundTask::Kind;

class ChatStateConstructionTest : public ChatFixture {};

TEST_F(ChatStateConstructionTest, ANewChatStartsIdleWithTheActiveAccountsChoices)
{
    auto second = AssistantState::make(hub);
    // The ids have the usual UUID shape of 8-4-4-4-12 characters, which puts the first and last
    // hyphens at index 8 and 23, and their letters must be upper case.
    for (const auto &made : {chat, second}) {
        const std::string &id = made->conversationID;
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](unsigned char c) { return std::islower(c); })) << id;
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[23], '-');
    }
    EXPECT_NE(chat->conversationID, second->conversationID);
    // The id is claimed: another chat cannot take it while this one lives.
    auto third = AssistantState::make(hub);
    EXPECT_FALSE(LiveConversations::claim(second->conversationID, third));

    // The starting choices are read from the settings of the active account, the effort for the
    // chosen model. They are defaults, so none of them may count as picked by the user.
    const AssistantAccount &active = settings.accounts().activeAccount();
    EXPECT_EQ(second->chosenModel(), settings.model(active));
    EXPECT_EQ(second->chosenEffort(), settings.effort(active, second->chosenModel()));
    EXPECT_EQ(second->chosenPermissionMode(), settings.permissionMode(active));
    EXPECT_FALSE(second->modelPicked() || second->effortPicked() || second->permissionModePicked());
    EXPECT_FALSE(second->pickedAccountID());

    EXPECT_TRUE(second->messages().empty());
    EXPECT_TRUE(second->draft().empty());
    EXPECT_TRUE(second->attachments().empty() && second->queued().empty());
    EXPECT_TRUE(second->pendingPermissions().empty());
    EXPECT_FALSE(second->pendingQuestion());
    EXPECT_TRUE(second->backgroundWork().tasks.empty());
    EXPECT_FALSE(second->backendSession().backendSessionID || second->backendSession().sessionProviderKind || second->backendSession().forkParent);
    EXPECT_FALSE(second->backendSession().conversationStarted);
    EXPECT_FALSE(second->loading);
    EXPECT_TRUE(second->isWindowKey);
    EXPECT_FALSE(second->isPaneActive);
    EXPECT_TRUE(second->presentation().savedScroll().atBottom);
    EXPECT_FALSE(second->presentation().savedScroll().rowKey);
    EXPECT_FALSE(second->statusGlyphLifted());
    EXPECT_TRUE(second->expandedUserBubbles().empty());
    EXPECT_FALSE(second->turnState().turnIsReplay);
}

TEST_F(ChatStateConstructionTest, UsageHooksHoldTheChatWeakly)
{
    auto made = AssistantState::make(hub);
    // These are copies of the hooks, so they can still be called after the chat is gone. If either
    // held the chat strongly, the reset below would not destroy it and the account source would
    // not fall back to "primary".
    auto source = made->usage().accountIDSource;
    auto read = made->usage().read;
    ASSERT_TRUE(source && read);
    EXPECT_EQ(source(), made->accountID());
    made.reset();
    EXPECT_EQ(source(), "primary");
    read(true, 0); // does nothing once the chat is gone
}

TEST_F(ChatStateConstructionTest, CompoundPropertiesNotifyOnlyOnAChange)
{
    std::vector<AssistantState::Field> seen;
    const Connection watch = chat->changed.connect([&](AssistantState::Field field) { seen.push_back(field); });
    const PlanCardProgress progress{"p1", false, false, "", 10};
    chat->setPlanProgress(progress);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AssistantState::Field::PlanProgress), 1);
    chat->setPlanProgress(progress);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AssistantState::Field::PlanProgress), 1);
    PlanCardProgress scrolled = progress;
    // The scroll position alone makes the progress a different value, so it must notify again.
    scrolled.scrollY = 20;
    chat->setPlanProgress(scrolled);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AssistantState::Field::PlanProgress), 2);
    chat->setStatusGlyphLifted(true);
    chat->setStatusGlyphLifted(true);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AssistantState::Field::StatusGlyphLifted), 1);
}

// The start date is left unset, so that a test can see apply fill it in.
AssistantBackgroundTask constructedTask(std::string id, std::string description = "work")
{
    AssistantBackgroundTask made;
    made.id = std::move(id);
    made.kind = Kind::Agent;
    made.type = "local_agent";
    made.description = std::move(description);
    return made;
}

TEST(BackgroundWorkRecord, MergeRetireAndProgress)
{
    using Work = AssistantState::BackgroundWorkState;
    const Date now = Date::fromReference(1000);
    Work work;
    // apply takes the full list of running tasks and returns whether it changed anything. A task
    // first seen without a start gets the time of the report, here 1000.
    ASSERT_TRUE(work.apply({constructedTask("a"), constructedTask("b"), constructedTask("c")}, now));
    EXPECT_EQ(work.tasks[0].startedAt, now);
    EXPECT_EQ(work.starts.size(), 3u);

    // Same ids, types and descriptions: nothing changes, however the dates differ.
    AssistantBackgroundTask later = constructedTask("a");
    // A reported start of 5000 neither counts as a change nor replaces the known 1000.
    later.startedAt = Date::fromReference(5000);
    EXPECT_FALSE(work.apply({later, constructedTask("b"), constructedTask("c")}, Date::fromReference(2000)));
    EXPECT_EQ(work.tasks[0].startedAt, now);

    // Another order is a change; a known start is kept over a reported one.
    ASSERT_TRUE(work.apply({constructedTask("c"), later, constructedTask("b")}, Date::fromReference(2000)));
    // "a" is now at index 1, behind "c".
    EXPECT_EQ(work.tasks[1].startedAt, now);
    EXPECT_TRUE(work.retired.empty());
    EXPECT_TRUE(work.justEnded.empty());

    // Progress with a duration moves a start earlier by more than a second only.
    work.updateProgress("a", AssistantBackgroundProgress{std::nullopt, std::string("reading"), std::nullopt, 5, std::nullopt, 65000},
                        Date::fromReference(1010));
    // 65000 ms before 1010 is 945, which is 55 seconds earlier than the known 1000, so the start
    // moves.
    EXPECT_EQ(work.starts.at("a"), Date::fromReference(945));
    EXPECT_EQ(work.tasks[1].progress.detail, std::optional<std::string>("reading"));
    work.updateProgress("a", AssistantBackgroundProgress{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 65500},
                        Date::fromReference(1010));
    // 65500 ms before 1010 is 944.5, only half a second earlier than 945, so the start stays.
    // Without this tolerance, small differences between reports would keep shifting it.
    EXPECT_EQ(work.starts.at("a"), Date::fromReference(945));
    EXPECT_EQ(work.tasks[1].progress.detail, std::optional<std::string>("reading")) << "absent fields keep their value";

    // Marks a task as being stopped, to see that its end clears the mark.
    work.stopping.insert("b");
    // An empty report ends them all: retired in list order, kept as just ended.
    ASSERT_TRUE(work.apply({}, Date::fromReference(3000)));
    EXPECT_EQ(work.justEnded.size(), 3u);
    EXPECT_EQ(work.retiredOrder, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_TRUE(work.progress.empty() && work.starts.empty() && work.stopping.empty());
    // A second empty report changes nothing and must leave the just ended tasks in place.
    EXPECT_FALSE(work.apply({}, Date::fromReference(3001)));
    EXPECT_EQ(work.justEnded.size(), 3u);
    // The progress map is empty by now, so the detail must have been copied into the retired task.
    EXPECT_EQ(work.retired.at("a").progress.detail, std::optional<std::string>("reading"));

    // At most sixteen retired tasks; a backgroundTask retired again keeps its place.
    for (int index = 0; index < 16; ++index) {
        // Each round starts one task and ends it. With c, a and b that makes 19 retired tasks, so
        // the cap of sixteen pushes out those three, the oldest, and leaves "x0" in front.
        ASSERT_TRUE(work.apply({constructedTask("x" + std::to_string(index))}, now));
        ASSERT_TRUE(work.apply({}, now));
    }
    EXPECT_EQ(work.retired.size(), 16u);
    EXPECT_EQ(work.retiredOrder.front(), "x0");
    EXPECT_EQ(work.retired.count("c"), 0u);
    // Running "x0" once more replaces its retired record, as the new description shows, but does
    // not move it to the back.
    ASSERT_TRUE(work.apply({constructedTask("x0", "again")}, now));
    ASSERT_TRUE(work.apply({}, now));
    EXPECT_EQ(work.retiredOrder.front(), "x0");
    EXPECT_EQ(work.retired.at("x0").description, "again");
}

TEST_F(ChatStateConstructionTest, ThePillShowsEndedSchedulesBeforeEndedTasks)
{
    sendAndOpen("go");
    feed({assistant_event::BackgroundTasks{{constructedTask("a"), constructedTask("b")}}});
    // Each report replaces the one before, so an empty one ends both tasks.
    feed({assistant_event::BackgroundTasks{{}}});
    EXPECT_EQ(chat->justEndedTasks().size(), 2u);

    const Date now = Date::fromReference(clock.secondsSinceReferenceDate());
    feed({assistant_event::Scheduled{{AssistantScheduledWakeup{now.addingSeconds(60), now.addingSeconds(120), std::nullopt,
                                                                std::nullopt, std::nullopt}}}});
    feed({assistant_event::Scheduled{{}}});
    // One entry, not three: the ended schedule is shown in place of the two ended tasks. The event
    // carries no id, so "scheduled-wakeup" is given by the code that takes it in.
    ASSERT_EQ(chat->justEndedTasks().size(), 1u);
    EXPECT_EQ(chat->justEndedTasks()[0].id, "scheduled-wakeup");
}

} // namespace
} // namespace tamb::chat_testing
