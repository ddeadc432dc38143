/*
 * Drives a badge over two app models with one chat each, and records each label it writes, so the
 * test checks both the count and how often a write happens.
 */
#include "shell/DockBadge.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/tests/ChatTestSupport.h"
#include "shell/WindowChats.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

namespace tamb::shell {
namespace {

using DockBadgeTest = chat_testing::ChatFixture;

TEST_F(DockBadgeTest, CountsChatsWaitingForTheUserAndWritesOnlyChanges)
{
    std::vector<std::optional<std::string>> written;
    DockBadge badge([&](const std::optional<std::string> &label) { written.push_back(label); });
    std::vector<std::shared_ptr<AppModel>> models;
    // Captured by reference, so the badge sees the two models assigned further down, after this
    // callback is set.
    badge.models = [&] { return models; };

    const auto chatIn = [&](const std::shared_ptr<AppModel> &model) {
        auto tab = model->panesAndTabs().newAssistantTab();
        return WindowChat::stateOf(tab->assistantState.get());
    };
    auto first = AppModel::make();
    first->chats = std::make_shared<WindowChats>(first, hub, nullptr);
    auto second = AppModel::make();
    second->chats = std::make_shared<WindowChats>(second, hub, nullptr);
    models = {first, second};
    auto asking = chatIn(first);
    auto finished = chatIn(second);
    ASSERT_TRUE(asking && finished);

    // The count starts at 0 with no label shown, so even the first update must not call the
    // writer.
    badge.update();
    EXPECT_TRUE(written.empty()) << "no badge, and none was shown";

    asking->setPendingQuestion(AssistantQuestionRequest{});
    EXPECT_TRUE(chatNeedsUser(*asking));
    finished->setUnreadAnchorID(std::string("m1"));
    AssistantState::BackgroundWorkState work;
    // One running task is enough to hold back the unread mark set above, so only the pending
    // question counts and the label is "1".
    work.tasks.push_back(AssistantBackgroundTask{});
    finished->setBackgroundWork(work);
    EXPECT_FALSE(chatNeedsUser(*finished)) << "unread output while a background task runs does not count";
    badge.update();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back(), "1");

    // The unread mark is still set, so ending the task alone raises the count from 1 to 2.
    finished->clearBackgroundWork();
    badge.update();
    badge.update();
    ASSERT_EQ(written.size(), 2u) << "an unchanged count writes nothing";
    EXPECT_EQ(written.back(), "2");
    EXPECT_EQ(chatsNeedingUser(models), 2u);

    // Both reasons go before a single update, so 2 drops to 0 in one write, an empty optional
    // rather than "0".
    asking->setPendingQuestion(std::nullopt);
    finished->setUnreadAnchorID(std::nullopt);
    badge.update();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written.back(), std::nullopt) << "the badge goes at 0";
}

} // namespace
} // namespace tamb::shell
