// A skill run in a new chat tab: where the invocation goes (sent, or left
// in the composer) by the skill's provider and the chat's, the account the
// chat switches to, and the pane the tab opens in.

#include <gtest/gtest.h>

#include "AppModelSupport.h"

namespace tamb::workspace_test {
namespace {

// Builds a skill from the fields the tests vary. Without a provider it follows the chat's; without
// an account it leaves the chat's account alone.
Skill skill(const char *name, std::optional<ProviderKind> provider = std::nullopt, std::optional<std::string> account = std::nullopt)
{
    Skill made;
    made.name = name;
    made.scope = Skill::Scope::Project;
    made.provider = provider;
    made.accountID = std::move(account);
    return made;
}

TEST(AppModelSkills, TheInvocationIsSentOrLeftInTheComposerByProvider)
{
    // The skill, asDraft, session and account are the input; sent and draft are the expected
    // outcome. Each row fills just one of the last two, as an invocation is either sent or left to
    // edit.
    struct Case {
        const char *name;
        Skill skill;
        bool asDraft;
        std::optional<ProviderKind> session;
        std::optional<ProviderKind> account;
        std::vector<std::string> sent;
        std::string draft;
    };
    // Claude Code invocations start with "/" and Codex ones with "$". A draft ends in a space,
    // ready for arguments, and a sent one does not: "lint" gives "/lint" when sent and "/lint " as
    // a draft.
    const Case cases[] = {
        {"no provider: the account's, sent", skill("lint"), false, std::nullopt, ProviderKind::ClaudeCodeStreaming, {"/lint"}, ""},
        {"with arguments: left with a space", skill("lint"), true, std::nullopt, ProviderKind::ClaudeCodeStreaming, {}, "/lint "},
        {"no provider in a Codex session", skill("lint"), false, ProviderKind::Codex, ProviderKind::ClaudeCodeStreaming, {"$lint"}, ""},
        {"the session outranks the account", skill("fmt", ProviderKind::Codex), false, ProviderKind::Codex, ProviderKind::ClaudeCodeStreaming,
         {"$fmt"}, ""},
        {"its own provider differs: left in the composer", skill("fmt", ProviderKind::Codex), false, std::nullopt,
         ProviderKind::ClaudeCodeStreaming, {}, "$fmt "},
        {"its own provider is the chat's", skill("pdf", ProviderKind::ClaudeCodeStreaming), false, std::nullopt,
         ProviderKind::ClaudeCodeStreaming, {"/pdf"}, ""},
        {"no account kind: Claude Code", skill("lint"), false, std::nullopt, std::nullopt, {"/lint"}, ""},
    };
    for (const Case &row : cases) {
        ModelWorld world("skills");
        auto model = world.makeModel();
        auto chats = std::make_shared<RecordedChats>();
        // Set before the tab opens, because the invocation depends on the session and account the
        // new chat already has.
        chats->shapeNewChat = [&](RecordedChat &chat) {
            chat.session = row.session;
            chat.accountKind = row.account;
        };
        model->chats = chats;
        const size_t tabs = model->activePane()->tabs().size();
        // No target pane is given, so the tab is expected in the active one.
        std::shared_ptr<EditorTab> tab = model->chatTabs().openNewAssistantTab(row.skill, nullptr, row.asDraft);
        ASSERT_TRUE(tab) << row.name;
        EXPECT_EQ(tab->kind, TabKind::Assistant) << row.name;
        EXPECT_EQ(model->activePane()->tabs().size(), tabs + 1) << row.name;
        EXPECT_EQ(model->activePane()->activeTab(), tab) << row.name;
        // The tab holds its chat by a more general type; the cast gives access to what the fake
        // recorded.
        auto chat = std::dynamic_pointer_cast<RecordedChat>(tab->assistantState);
        ASSERT_TRUE(chat) << row.name;
        EXPECT_EQ(chat->sent, row.sent) << row.name;
        EXPECT_EQ(chat->draft, row.draft) << row.name;
        // No skill in the table names an account, so the chat must not be asked to switch.
        EXPECT_TRUE(chat->picked.empty()) << row.name;
    }
}

TEST(AppModelSkills, ASkillOfAnAccountSwitchesTheChatAndATargetPaneBecomesActive)
{
    ModelWorld world("skills-pane");
    auto model = world.makeModel();
    auto chats = std::make_shared<RecordedChats>();
    model->chats = chats;
    const std::shared_ptr<EditorPane> first = model->activePane();
    const std::shared_ptr<EditorPane> second = model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(second);
    // Makes the first pane active again, so the second can become active only through the chat
    // opening in it.
    model->activatePane(first);
    std::shared_ptr<EditorTab> tab = model->chatTabs().openNewAssistantTab(skill("pdf", ProviderKind::ClaudeCodeStreaming, "work"), second, false);
    auto chat = std::dynamic_pointer_cast<RecordedChat>(tab->assistantState);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->picked, std::vector<std::string>{"work"});
    // The skill's provider is also the chat's, so switching the account does not keep the
    // invocation from being sent.
    EXPECT_EQ(chat->sent, std::vector<std::string>{"/pdf"});
    EXPECT_EQ(model->activePaneID(), second->id) << "the chat's pane becomes the active one";
    EXPECT_EQ(second->activeTab(), tab);

    // With no chat to compare with, the provider counts as different.
    EXPECT_TRUE(AppModelChats::skillProviderDiffers(ProviderKind::Codex, nullptr)) << "no chat";
    EXPECT_FALSE(AppModelChats::skillProviderDiffers(ProviderKind::ClaudeCodeStreaming, chat.get()));
    // A running session outranks the account, so the same provider that matched a moment ago now
    // differs.
    chat->session = ProviderKind::Codex;
    EXPECT_TRUE(AppModelChats::skillProviderDiffers(ProviderKind::ClaudeCodeStreaming, chat.get()));
}

} // namespace
} // namespace tamb::workspace_test
