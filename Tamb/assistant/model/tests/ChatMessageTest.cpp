#include "assistant/model/ChatMessage.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

struct Fixture : ::testing::Test {
    ManualClock clock;
    std::vector<ChatMessage::Property> notified;
    Connection connection;

    std::unique_ptr<ChatMessage> make(ChatMessage::Init init = {})
    {
        auto message = std::make_unique<ChatMessage>(std::move(init), &clock);
        connection = message->changed.connect([this](ChatMessage::Property p) { notified.push_back(p); });
        return message;
    }
    size_t count(ChatMessage::Property p) const { return std::count(notified.begin(), notified.end(), p); }
    Date now() const { return Date::fromReference(clock.secondsSinceReferenceDate()); }
};

using ChatMessageTest = Fixture;

ChatMessage::Init reply(std::vector<ContentBlock> content, bool streaming = false)
{
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.content = std::move(content);
    init.isStreaming = streaming;
    return init;
}

} // namespace

TEST_F(ChatMessageTest, PlainMessageHasNoNoticesOrTimes)
{
    auto message = make();
    EXPECT_FALSE(message->seam());
    EXPECT_FALSE(message->finished());
    EXPECT_FALSE(message->liveTokens());
    EXPECT_FALSE(message->phase());
    EXPECT_FALSE(message->streamedLive());
    EXPECT_EQ(message->id().size(), 36u);
    EXPECT_NE(make()->id(), message->id());
}

TEST_F(ChatMessageTest, InitializerCountsItsNoticeAssignments)
{
    ChatMessage::Init init;
    init.summary = "s";
    init.isStreaming = true;
    auto message = make(std::move(init));
    // stats, summary, compact, modelChange, sessionReset, backgroundTask,
    // peerMessage, wakeup, truncatedReply, droppedOutput, plan, failed, failure
    EXPECT_EQ(message->persistVersion(), 13);
    EXPECT_TRUE(message->streamedLive());
    EXPECT_TRUE(message->isStreaming());
}

TEST_F(ChatMessageTest, AppendsMergeOnlyIntoTheSameKind)
{
    auto message = make();
    message->appendText("a");
    message->appendText("b");
    message->appendThinking("t");
    message->appendText("c");
    ASSERT_EQ(message->content().size(), 3u);
    EXPECT_EQ(message->content()[0], ContentBlock::text("ab"));
    EXPECT_EQ(message->content()[1], ContentBlock::thinking("t"));
    EXPECT_EQ(message->content()[2], ContentBlock::text("c"));
    EXPECT_EQ(count(ChatMessage::Property::Content), 4u);

    auto signed_ = make(reply({ContentBlock::thinking("x", "sig")}));
    signed_->appendThinking("y");
    EXPECT_EQ(signed_->content()[0], ContentBlock::thinking("xy", "sig"));
}

TEST_F(ChatMessageTest, EqualAssignmentCountsButDoesNotNotify)
{
    auto message = make();
    const long long before = message->persistVersion();
    notified.clear();
    message->setSummary("same");
    message->setSummary("same");
    EXPECT_EQ(message->persistVersion(), before + 2);
    EXPECT_EQ(count(ChatMessage::Property::Summary), 1u);
    message->setLiveTokens(5); // observed, not counted
    EXPECT_EQ(message->persistVersion(), before + 2);
}

TEST_F(ChatMessageTest, StreamingHooks)
{
    auto message = make(reply({}, true));
    clock.advance(std::chrono::seconds(3));
    message->setLiveTokens(40);
    const Date since = message->streamingSince();
    message->setIsStreaming(true); // no change: nothing moves
    EXPECT_EQ(message->streamingSince(), since);
    EXPECT_EQ(message->liveTokens(), 40);
    message->setIsStreaming(false);
    EXPECT_EQ(message->finished(), now());
    clock.advance(std::chrono::seconds(2));
    message->setIsStreaming(true);
    EXPECT_FALSE(message->finished());
    EXPECT_EQ(message->streamingSince(), now());
    EXPECT_FALSE(message->liveTokens());
}

TEST_F(ChatMessageTest, SeamsInOrder)
{
    ChatMessage::Init both;
    both.compact = CompactSummary{};
    both.modelChange = ModelChangeNotice{"a", "b", {}};
    EXPECT_EQ(make(std::move(both))->seam(), TranscriptSeam{CompactSummary{}});
    ChatMessage::Init truncated;
    truncated.truncatedReply = TruncatedReplyNotice{};
    auto message = make(std::move(truncated));
    EXPECT_EQ(message->seam()->kind(), TranscriptSeam::Kind::TruncatedReply);
    ChatMessage::Init dropped;
    dropped.droppedOutput = DroppedOutputNotice{DroppedOutputNotice::Reason::OverCap};
    EXPECT_EQ(make(std::move(dropped))->seam(), TranscriptSeam{DroppedOutputNotice{DroppedOutputNotice::Reason::OverCap}});
}

TEST_F(ChatMessageTest, TextAndLastReply)
{
    auto message = make(reply({ContentBlock::text("x"), ContentBlock::toolUse("t", "Bash", JSONValue::object()), ContentBlock::text("y")}));
    EXPECT_EQ(message->text(), "xy");
    EXPECT_EQ(message->lastReplyText(), "y");
    EXPECT_TRUE(message->hasPendingToolCall());
    auto blank = make(reply({ContentBlock::text(" x "), ContentBlock::toolUse("t", "Bash", JSONValue::object()), ContentBlock::text("   ")}));
    EXPECT_EQ(blank->lastReplyText(), "x");
    auto answered = make(reply({ContentBlock::toolUse("t", "Bash", JSONValue::object()), ContentBlock::toolResult("t", "ok", false)}));
    EXPECT_FALSE(answered->hasPendingToolCall());
    EXPECT_TRUE(make(reply({ContentBlock::text("see ![plot](a.png)")}))->hasInlineImages());
    EXPECT_TRUE(make(reply({ContentBlock::text("<IMG src=x>")}))->hasInlineImages());
    // A byte scan: "![" alone counts, "! [" does not.
    EXPECT_TRUE(make(reply({ContentBlock::text("![never closed")}))->hasInlineImages());
    EXPECT_FALSE(make(reply({ContentBlock::text("! [spaced] (x.png)")}))->hasInlineImages());
}

TEST_F(ChatMessageTest, PhaseCaptionAndStall)
{
    auto message = make(reply({}, true));
    message->setPhase(TurnPhase::plain(TurnPhase::Kind::Waiting));
    const Date start = now();
    EXPECT_EQ(message->phaseCaption(start), "Waiting\u2026");
    EXPECT_EQ(message->phaseCaption(start.addingSeconds(10)), "Waiting for the model\u2026");
    EXPECT_FALSE(message->looksStalled(start.addingSeconds(44.9), false));
    EXPECT_TRUE(message->looksStalled(start.addingSeconds(45), false));
    EXPECT_FALSE(message->looksStalled(start.addingSeconds(45), true));
    message->setPhase(TurnPhase::plain(TurnPhase::Kind::Thinking));
    EXPECT_FALSE(message->looksStalled(start.addingSeconds(1000), false));
    message->setPhase(TurnPhase::plain(TurnPhase::Kind::Waiting));
    message->appendText("t");
    message->setContent({ContentBlock::toolUse("id", "Bash", JSONValue::object())});
    EXPECT_FALSE(message->looksStalled(start.addingSeconds(1000), false));
    message->setIsStreaming(false);
    EXPECT_FALSE(message->phaseCaption(start));
}

} // namespace tamb
