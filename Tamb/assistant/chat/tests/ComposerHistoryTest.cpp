/*
 * Checks how the composer walks back and forth through earlier texts, and two text helpers for
 * slash commands and snippets. The fixture appends user messages straight to the chat, so nothing
 * is sent and the history comes from the messages and the queue alone. Stepping back sets the
 * typed draft aside, and stepping past the newest entry brings it back.
 */
#include "ChatTestSupport.h"

namespace tamb {
namespace {

using chat_testing::ChatFixture;

struct ComposerHistoryTest : ChatFixture {
    void user(std::string text, bool compact = false)
    {
        ChatMessage::Init init;
        init.role = Role::User;
        init.content = {ContentBlock::text(std::move(text))};
        if (compact) init.compact = CompactSummary{};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(init), &clock));
    }
};

TEST_F(ComposerHistoryTest, StepsThroughSentTextsAndTheQueueAndBackToTheDraft)
{
    // " first " and "first" are equal once trimmed and adjacent, so they make one entry. The blank
    // text and the compact summary make none, and the last "first" counts again because "second"
    // lies between.
    user(" first ");
    user("first");
    user("   ");
    user("summary", true);
    user("second");
    user("first");
    chat->setQueued({{"0B9F2B6E-0000-4000-8000-000000000001", "queued", {}, std::nullopt}});
    EXPECT_EQ(chat->historyEntries().size(), 4u); // first, second, first, queued
    chat->setDraft("typing");

    EXPECT_FALSE(chat->stepHistory(false));
    EXPECT_TRUE(chat->stepHistory(true));
    EXPECT_EQ(chat->draft(), "queued");
    EXPECT_EQ(chat->editingQueuedID(), "0B9F2B6E-0000-4000-8000-000000000001");
    EXPECT_TRUE(chat->stepHistory(true));
    EXPECT_EQ(chat->draft(), "first");
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_TRUE(chat->stepHistory(true));
    EXPECT_TRUE(chat->stepHistory(true));
    EXPECT_EQ(chat->draft(), "first");
    EXPECT_EQ(chat->composer().historyIndex, 0);
    EXPECT_FALSE(chat->stepHistory(true));
    // From index 0, three steps lead to the queued entry at index 3; the fourth leaves the history
    // and restores the draft.
    for (int step = 0; step < 4; ++step) EXPECT_TRUE(chat->stepHistory(false));
    EXPECT_EQ(chat->draft(), "typing");
    EXPECT_FALSE(chat->composer().historyIndex);
    EXPECT_FALSE(chat->composer().stashedDraft);

    // The user's own edit ends browsing.
    EXPECT_TRUE(chat->stepHistory(true));
    EXPECT_TRUE(chat->stepHistory(true));
    chat->setDraft("edited");
    EXPECT_FALSE(chat->composer().historyIndex);
}

TEST(ChatTextTest, SlashCommandArgumentsAndTitles)
{
    EXPECT_EQ(slashCommandArgument("/MODEL", "/model"), "");
    EXPECT_EQ(slashCommandArgument("/model  Opus ", "/model"), "Opus");
    EXPECT_EQ(slashCommandArgument("/MODEL Opus", "/model"), "Opus");
    EXPECT_EQ(slashCommandArgument("/modelx", "/model"), std::nullopt);
    EXPECT_EQ(slashCommandArgument("/model ", "/model"), "");
    EXPECT_EQ(slashCommandArgument("/mode plan", "/model"), std::nullopt);
    EXPECT_EQ(slashCommandArgument("/rename name\n", "/rename"), "name\n");
    EXPECT_EQ(trimmedSnippet("  \n "), std::nullopt);
    EXPECT_EQ(trimmedSnippet(std::string(300, 'a'))->size(), 200u);
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one grapheme
    std::string text;
    // The limit of 200 counts graphemes, not bytes or code points: each family takes 18 bytes, so
    // 3,600 bytes stay and only the 201st family is cut.
    for (int i = 0; i < 201; ++i) text += family;
    EXPECT_EQ(*trimmedSnippet(text), text.substr(0, family.size() * 200));
}

} // namespace
} // namespace tamb
