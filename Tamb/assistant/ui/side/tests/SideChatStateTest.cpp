/*
 * Drives a SideChatState against a fake chat that stores callbacks instead of answering, so a test
 * decides when an answer comes and whether the chat is still there. The first test follows
 * questions through answers, failures and a clear; the second covers blocked, closed and replaced
 * chats. The tests call the callbacks directly, so no event loop is needed.
 */
#include "assistant/ui/side/SideChatState.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A chat whose agent answers when the test says so.
class FakeChat final : public SideChatTarget {
public:
    // Tests change the title and blocker without emitting sideChatChanged; that works because the
    // state reads both afresh when it needs them.
    std::string title;
    std::optional<std::string> blocker;
    struct Asked {
        std::string question;
        std::vector<Earlier> history;
        std::function<void(std::optional<Answer>)> done;
    };
    // Keeps the requests in the order asked, and a clear of the side chat does not touch it. A
    // question refused by the blocker never gets here.
    std::vector<Asked> asked;

    std::string sideChatTitle() const override { return title; }
    std::optional<std::string> sideQuestionBlocker() const override { return blocker; }
    void askSideQuestion(const std::string &question, const std::vector<Earlier> &history,
                         std::function<void(std::optional<Answer>)> done) override
    {
        // Question and history are copied, since the references may not outlive the call.
        asked.push_back({question, history, std::move(done)});
    }
};

TEST(SideChatStateTest, AskingAnsweringAndTheHistoryThatGoesAlong)
{
    SideChatState side;
    auto chat = std::make_shared<FakeChat>();
    side.attach(chat);
    int changes = 0;
    Connection counting = side.exchangesChanged.connect([&] { ++changes; });

    side.ask("  \n ");
    EXPECT_TRUE(side.exchanges().empty()) << "a blank question asks nothing";
    side.ask("  what does parse do?\n");
    ASSERT_EQ(side.exchanges().size(), 1u);
    EXPECT_EQ(side.exchanges()[0].question, "what does parse do?");
    EXPECT_TRUE(side.isAwaitingAnswer());
    side.ask("another");
    EXPECT_EQ(side.exchanges().size(), 1u) << "one question at a time";
    ASSERT_EQ(chat->asked.size(), 1u);
    // Settles the exchange at once, which lets the next ask through.
    chat->asked[0].done(SideChatTarget::Answer{"It reads tokens.", false, std::string("Answered by haiku")});
    EXPECT_EQ(side.exchanges()[0].answer, std::optional<std::string>("It reads tokens."));
    EXPECT_EQ(side.exchanges()[0].fallbackNotice, std::optional<std::string>("Answered by haiku"));

    side.ask("and a synthetic one");
    chat->asked[1].done(SideChatTarget::Answer{"[no answer]", true, std::nullopt});
    side.ask("a failing one");
    chat->asked[2].done(std::nullopt);
    EXPECT_EQ(side.exchanges()[2].failure, std::optional<std::string>(SideChatState::noAnswerText));
    side.ask("last");
    ASSERT_EQ(chat->asked.size(), 4u);
    // Three exchanges came before "last": a real answer, a synthetic one and a failure. Just the
    // first qualifies.
    ASSERT_EQ(chat->asked[3].history.size(), 1u) << "only real answers go along";
    EXPECT_EQ(chat->asked[3].history[0].question, "what does parse do?");
    EXPECT_EQ(chat->asked[3].history[0].response, "It reads tokens.");
    EXPECT_EQ(chat->asked[3].history[0].fallbackNotice, std::optional<std::string>("Answered by haiku"));

    // A clear while waiting: the late answer fills nothing, not even the
    // next question's exchange.
    side.clear();
    side.ask("fresh");
    // Entry 3 is "last", still waiting when the clear came. Its id is no longer in the list, and
    // "fresh" has another one, so the text lands nowhere.
    chat->asked[3].done(SideChatTarget::Answer{"late", false, std::nullopt});
    ASSERT_EQ(side.exchanges().size(), 1u);
    EXPECT_TRUE(side.exchanges()[0].pending());
    chat->asked[4].done(SideChatTarget::Answer{"its own", false, std::nullopt});
    EXPECT_EQ(side.exchanges()[0].answer, std::optional<std::string>("its own"));
    EXPECT_GT(changes, 0);
}

TEST(SideChatStateTest, BlockersGoneChatsAttachAndTitle)
{
    SideChatState side;
    EXPECT_EQ(side.title(), "Assistant");
    auto chat = std::make_shared<FakeChat>();
    chat->blocker = "Send a message first \u2014 a side question reads this chat's context.";
    side.attach(chat);
    side.setDraft("draft");
    side.ask("q");
    ASSERT_EQ(side.exchanges().size(), 1u);
    // Compared with the blocker itself: the chat's own words are shown, not one of the fixed
    // texts.
    EXPECT_EQ(side.exchanges()[0].failure, chat->blocker) << "fails at once with the chat's reason";
    EXPECT_TRUE(chat->asked.empty());

    // Attaching the same chat again returns early; otherwise the failed exchange and the draft
    // would be wiped.
    side.attach(chat);
    EXPECT_EQ(side.exchanges().size(), 1u) << "the same chat keeps the exchanges";
    EXPECT_EQ(side.draft(), "draft");
    chat->title = "Parser work";
    EXPECT_EQ(side.title(), "Parser work");

    chat->blocker.reset();
    side.ask("pending while the chat closes");
    ASSERT_EQ(chat->asked.size(), 1u);
    // The callback is copied out first, because the fake owns the list and dies with the reset
    // below.
    auto done = chat->asked[0].done;
    // Drops the last owner, as the side chat holds the chat weakly.
    chat.reset();
    done(std::nullopt);
    // The state still lives, so the callback runs, finds the chat gone and picks goneText over
    // noAnswerText.
    EXPECT_EQ(side.exchanges().back().failure, std::optional<std::string>(SideChatState::goneText));
    EXPECT_EQ(side.title(), "Assistant");
    side.ask("after");
    EXPECT_EQ(side.exchanges().back().failure, std::optional<std::string>(SideChatState::goneText));

    auto other = std::make_shared<FakeChat>();
    // The former chat is already gone, yet the new one differs from null, so the switch clears
    // exchanges and draft.
    side.attach(other);
    EXPECT_TRUE(side.exchanges().empty()) << "another chat starts afresh";
    EXPECT_EQ(side.draft(), "");
}

} // namespace
} // namespace tamb
