// The record of what a chat's views measured and installed: its setters
// report only real changes, so the chat notifies its watchers once per
// change, and what a view left there lives as long as the chat.

#include "ChatTestSupport.h"

#include <algorithm>

namespace tamb::chat_testing {
namespace {

// Each setter returns whether the stored value differed, which lets a caller decide whether to
// notify. The first call in each group passes the starting value and so must return false.
TEST(ChatPresentation, SettersReportOnlyARealChange)
{
    ChatPresentation presentation;
    EXPECT_FALSE(presentation.setStatusGlyphLifted(false)) << "starts down";
    EXPECT_TRUE(presentation.setStatusGlyphLifted(true));
    EXPECT_FALSE(presentation.setStatusGlyphLifted(true));
    EXPECT_TRUE(presentation.statusGlyphLifted());

    EXPECT_FALSE(presentation.setStatusStatsLifted(false));
    EXPECT_TRUE(presentation.setStatusStatsLifted(true));
    EXPECT_TRUE(presentation.statusStatsLifted());

    const ChatRect frame{1, 2, 30, 40};
    EXPECT_FALSE(presentation.setQueuedDragFrame(ChatRect{})) << "starts empty";
    EXPECT_TRUE(presentation.setQueuedDragFrame(frame));
    EXPECT_FALSE(presentation.setQueuedDragFrame(frame));
    EXPECT_EQ(presentation.queuedDragFrame(), frame);
    // One differing number, 41 for 40, is enough to make a new frame.
    EXPECT_TRUE(presentation.setQueuedDragFrame(ChatRect{1, 2, 30, 41}));
}

class ChatPresentationTest : public ChatFixture {};

TEST_F(ChatPresentationTest, TheChatNotifiesEachRealChangeOfItsViewsMarksOnce)
{
    std::vector<AssistantState::Field> seen;
    const Connection watch = chat->changed.connect([&](AssistantState::Field field) { seen.push_back(field); });
    // Counts are taken per field, so notifications about other fields cannot disturb them.
    const auto count = [&](AssistantState::Field field) { return std::count(seen.begin(), seen.end(), field); };
    chat->setStatusStatsLifted(true);
    chat->setStatusStatsLifted(true);
    EXPECT_EQ(count(AssistantState::Field::StatusStatsLifted), 1);
    // Going back to the earlier value is a change as well, which brings the count to two: one for
    // true, none for the repeat, one for false.
    chat->setStatusStatsLifted(false);
    EXPECT_EQ(count(AssistantState::Field::StatusStatsLifted), 2);
    EXPECT_FALSE(chat->statusStatsLifted());

    chat->setQueuedDragFrame(ChatRect{0, 10, 200, 40});
    chat->setQueuedDragFrame(ChatRect{0, 10, 200, 40});
    EXPECT_EQ(count(AssistantState::Field::QueuedDragFrame), 1);
    EXPECT_EQ(chat->queuedDragFrame(), (ChatRect{0, 10, 200, 40}));
    // The chat's own getter and its presentation must agree on the frame.
    EXPECT_EQ(chat->presentation().queuedDragFrame(), chat->queuedDragFrame());

    chat->setExpandedUserBubbles({"m1"});
    chat->setExpandedUserBubbles({"m1"});
    EXPECT_EQ(count(AssistantState::Field::ExpandedUserBubbles), 1);
    EXPECT_EQ(chat->expandedUserBubbles(), std::set<std::string>{"m1"});

    const ComposerDrop drop{ComposerDrop::Kind::InsertPaths, 2};
    chat->setComposerDrop(drop);
    chat->setComposerDrop(drop);
    EXPECT_EQ(count(AssistantState::Field::ComposerDropHover), 1);
    // Clearing the drop is a change from a value to none and is reported like any other.
    chat->setComposerDrop(std::nullopt);
    EXPECT_EQ(count(AssistantState::Field::ComposerDropHover), 2);
    EXPECT_FALSE(chat->presentation().composerDrop());
}

TEST_F(ChatPresentationTest, TheScrollPlaceTheViewInstalledIsWhatTheChatSaves)
{
    chat->appendMessage(chatMessage(Role::User, {ContentBlock::text("hello")}));
    SavedScroll place;
    place.atBottom = false;
    place.rowKey = "m2";
    place.rowOffset = 12;
    // currentScrollPlace() hands out the hook itself, and assigning to it is how a view installs
    // its answer. The save asks the hook and keeps the result in savedScroll. A new chat has no
    // row key there, so "m2" can only have come from this lambda, which holds its own copy of the
    // place.
    chat->presentation().currentScrollPlace() = [place]() -> std::optional<SavedScroll> { return place; };
    ASSERT_TRUE(chat->persistIfChanged());
    EXPECT_EQ(chat->presentation().savedScroll().rowKey, std::optional<std::string>("m2"));
    EXPECT_EQ(chat->presentation().savedScroll().rowOffset, 12);
}

} // namespace
} // namespace tamb::chat_testing
