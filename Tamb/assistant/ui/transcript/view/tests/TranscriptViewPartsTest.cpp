// The parts a transcript view keeps its state in, each on its own: what
// the chat's screen told it, and the rules each part keeps.

#include "assistant/chat/ChatRecords.h"
#include "assistant/ui/transcript/view/TranscriptInputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tamb {
namespace {

std::shared_ptr<const std::vector<PendingMessage>> queueOf(std::vector<PendingMessage> messages)
{
    return std::make_shared<const std::vector<PendingMessage>>(std::move(messages));
}

PendingMessage pending(std::string id, std::string text)
{
    PendingMessage message;
    message.id = std::move(id);
    message.text = std::move(text);
    return message;
}

TEST(TranscriptInputsTest, EachInputIsAChangeOnlyWhenItsValueMoves)
{
    TranscriptInputs inputs;
    EXPECT_TRUE(inputs.setResponding(true));
    EXPECT_FALSE(inputs.setResponding(true));
    EXPECT_TRUE(inputs.setMode(TranscriptMode::Summary));
    EXPECT_FALSE(inputs.setMode(TranscriptMode::Summary));
    EXPECT_TRUE(inputs.setPendingUnreadAnchor(std::string("m1")));
    EXPECT_FALSE(inputs.setPendingUnreadAnchor(std::string("m1")));
    EXPECT_TRUE(inputs.setPendingUnreadAnchor(std::nullopt));
    EXPECT_EQ(inputs.pendingUnreadAnchor(), std::nullopt);
    // The window starts as the key one, the pane as not the active one.
    EXPECT_FALSE(inputs.setWindowKey(true));
    EXPECT_TRUE(inputs.setPaneActive(true));
    EXPECT_TRUE(inputs.setStreamingTick(3));
    EXPECT_FALSE(inputs.setStreamingTick(3));
}

TEST(TranscriptInputsTest, AReadingSizeThatIsNotPositiveAndANegativeInsetAreNotTaken)
{
    TranscriptInputs inputs;
    EXPECT_EQ(inputs.bodySize(), 12);
    EXPECT_FALSE(inputs.setBodySize(0));
    EXPECT_FALSE(inputs.setBodySize(-3));
    EXPECT_EQ(inputs.bodySize(), 12);
    EXPECT_TRUE(inputs.setBodySize(15));
    EXPECT_EQ(inputs.bodySize(), 15);

    EXPECT_TRUE(inputs.setTopInset(40));
    EXPECT_TRUE(inputs.setTopInset(-5));
    EXPECT_EQ(inputs.topInset(), 0);
    EXPECT_FALSE(inputs.setBottomInset(-1));
    EXPECT_EQ(inputs.bottomInset(), 0);
}

TEST(TranscriptInputsTest, WorkInTheBackgroundDoesNotCountWhileACardPausesTheTurn)
{
    TranscriptInputs inputs;
    inputs.setWorkingInBackground(true);
    EXPECT_TRUE(inputs.workingInBackground());
    inputs.setPaused(true);
    EXPECT_FALSE(inputs.workingInBackground());
    inputs.setPaused(false);
    EXPECT_TRUE(inputs.workingInBackground());
}

TEST(TranscriptInputsTest, TheQueueChangesWithItsMessagesOrItsHoldAndAnEmptyOneIsNone)
{
    TranscriptInputs inputs;
    EXPECT_FALSE(inputs.setQueue(queueOf({}), false)) << "an empty queue is no queue, as none was";
    EXPECT_FALSE(inputs.hasVisibleQueue());
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one")}), false));
    EXPECT_TRUE(inputs.hasVisibleQueue());
    EXPECT_FALSE(inputs.setQueue(queueOf({pending("a", "one")}), false)) << "another list of the same messages";
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one")}), true)) << "the hold changed";
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one, edited")}), true)) << "a text changed";
    PendingMessage pictured = pending("a", "one, edited");
    pictured.images.push_back({"p1", "bytes", "image/png", ""});
    EXPECT_TRUE(inputs.setQueue(queueOf({pictured}), true)) << "a picture came";
    EXPECT_TRUE(inputs.setQueue(queueOf({}), true));
    EXPECT_EQ(inputs.queue(), nullptr);
}

TEST(TranscriptInputsTest, TheFirstSelectionDropCountIsWhereTheChatStandsAndEachLaterOneDrops)
{
    TranscriptInputs inputs;
    EXPECT_FALSE(inputs.takeSelectionDrop(4));
    EXPECT_FALSE(inputs.takeSelectionDrop(4));
    EXPECT_TRUE(inputs.takeSelectionDrop(5));
    EXPECT_FALSE(inputs.takeSelectionDrop(5));
}

} // namespace
} // namespace tamb
