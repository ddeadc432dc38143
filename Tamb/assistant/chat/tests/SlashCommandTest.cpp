// The chat's own slash commands: which lines it handles, what each does,
// and which commands the composer's menu offers.

#include "ChatTestSupport.h"

namespace tamb::chat_testing {
namespace {

// Runs typed lines through the chat's runSlashCommand and asks offeredSlashCommands what the menu
// shows, against a lineup of one model with efforts and fast mode and one with neither. The
// dispatch table gives each row a new chat and checks the return value, the row's own effect and
// whether the conversation ID changed. The other tests follow one chat through several steps:
// clearing after a finished turn, switching the model, provider kind or runner under the menu, and
// compacting by both routes. Replies land in the chat's error text, while compaction results land
// in its notice text.
class SlashCommandTest : public ChatFixture {
protected:
    SlashCommandTest()
    {
        // Opus is also the lineup's default. The second flag is the one that decides fast mode: it
        // is true here and false for Plain, which later refuses "/fast on".
        AssistantModel opus{"opus", "Opus", {AssistantEffort::Low, AssistantEffort::High}, true, true, false};
        AssistantModel plain{"plain", "Plain", {}, false, false, false};
        catalog.setLineup("primary", {{opus, plain}, std::string("opus"), {}});
    }
    // Compares exact names without the slash, and asks the chat anew on each call, so a test can
    // change the model or back-end between two calls and see the menu follow.
    bool offers(const std::string &name) const
    {
        const auto commands = chat->offeredSlashCommands();
        return std::any_of(commands.begin(), commands.end(), [&](const SlashCommand &c) { return c.name == name; });
    }
};

TEST_F(SlashCommandTest, DispatchTable)
{
    struct Row {
        std::string text;
        ProviderKind kind;
        // The expected return of runSlashCommand. False means the chat did not take the line as a
        // command of its own, as with "/clear now", where an argument follows a command that takes
        // none.
        bool handled;
        std::function<void(SlashCommandTest &)> check;
    };
    // Used only after the loop. The rows run with no opener installed, which is why "/btw" can be
    // handled there and still do nothing.
    std::vector<std::string> sideChats, settingsSections;
    const auto noCheck = [](SlashCommandTest &) {};
    const std::vector<Row> rows = {
        {"  /Clear \n", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) { EXPECT_TRUE(t.chat->messages().empty()); }},
        {"/new", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) { EXPECT_TRUE(t.chat->messages().empty()); }},
        {"/clear now", ProviderKind::ClaudeCodeStreaming, false, [](SlashCommandTest &t) { EXPECT_FALSE(t.chat->messages().empty()); }},
        {"/context", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) {
             // Both /context and /usage raise this same counter. The flag checked next is what
             // tells them apart: true for /context, false for /usage.
             EXPECT_EQ(t.chat->openUsageTick(), 1);
             EXPECT_TRUE(t.chat->expandContextOnUsageOpen());
         }},
        {"/USAGE", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) {
             EXPECT_EQ(t.chat->openUsageTick(), 1);
             EXPECT_FALSE(t.chat->expandContextOnUsageOpen());
         }},
        {"/mode", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText().value_or("").rfind("Current mode: ", 0), 0u); }},
        {"/mode accept edits", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits); }},
        {"/mode Accept-Edits", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits); }},
        {"/mode acceptedits", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits); }},
        {"/mode Bypass-Permissions", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) {
             // A typed line can't switch this mode on. The command still counts as handled, so the
             // refusal shows as error text and the line isn't passed on.
             EXPECT_EQ(t.chat->errorText(), "Enable Bypass Permissions from the mode selector (it needs confirmation).");
             EXPECT_NE(t.chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
         }},
        {"/mode Sideways", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText().value_or("").rfind("Unknown mode 'Sideways'. Options: manual, accept-edits, plan", 0), 0u); }},
        {"/memory", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText(), "No folder open \xE2\x80\x94 /memory user edits ~/.claude/CLAUDE.md."); }},
        {"/memory attic", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText(), "Unknown memory 'attic'. Options: project, local, user."); }},
        {"/modes", ProviderKind::ClaudeCodeStreaming, false, noCheck},
        {"/mode plan", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->effectivePermissionMode(), AssistantPermissionMode::Plan); }},
        {"/plan", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->effectivePermissionMode(), AssistantPermissionMode::Plan); }},
        {"/plan now", ProviderKind::ClaudeCodeStreaming, false, noCheck},
        {"/mode bypassPermissions", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) {
             // The camel-case spelling must meet the same refusal as "Bypass-Permissions" above;
             // otherwise it would be a way round the confirmation.
             EXPECT_EQ(t.chat->errorText(), "Enable Bypass Permissions from the mode selector (it needs confirmation).");
         }},
        {"/MODEL Opus", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) {
             // The typed "Opus" differs in case from the id, yet the id "opus" is what the chat
             // stores.
             EXPECT_TRUE(t.chat->modelPicked());
             EXPECT_EQ(t.chat->chosenModel(), "opus");
         }},
        {"/model Nonesuch", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText().value_or("").rfind("Unknown model 'Nonesuch'", 0), 0u); }},
        {"/permissions", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) { EXPECT_EQ(t.chat->openPermissionsTick(), 1); }},
        {"/permissions", ProviderKind::Codex, false, [](SlashCommandTest &t) { EXPECT_EQ(t.chat->openPermissionsTick(), 0); }},
        {"/permissions", ProviderKind::Claude, false, noCheck},
        {"/btw", ProviderKind::ClaudeCodeStreaming, true, noCheck}, // no opener installed: swallowed
        {"/rename Better name", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->generatedTitle(), "Better name"); }},
        {"/fast off", ProviderKind::ClaudeCodeStreaming, true, [](SlashCommandTest &t) { EXPECT_FALSE(t.chat->fastMode()); }},
        {"/effort loud", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText().value_or("").rfind("Unknown effort 'loud'", 0), 0u); }},
        {"/memory local", ProviderKind::ClaudeCodeStreaming, true,
         [](SlashCommandTest &t) { EXPECT_EQ(t.chat->errorText(), "No folder open \xE2\x80\x94 /memory local needs a workspace."); }},
        {"/fork", ProviderKind::ClaudeCodeStreaming, true, noCheck},
        {"hello /clear", ProviderKind::ClaudeCodeStreaming, false, noCheck},
        {"/review", ProviderKind::ClaudeCodeStreaming, false, noCheck},
    };
    for (const Row &row : rows) {
        // The kind belongs in the trace because "/permissions" appears in three rows that differ
        // only by it.
        SCOPED_TRACE(row.text + " / " + std::string(rawValue(row.kind)));
        // A new chat per row keeps the ticks and error texts apart. The rows expect a tick of
        // exactly 1, or 0 on Codex, which a shared chat would break.
        chat = AssistantState::make(hub);
        // Set before the command runs, since the kind decides whether "/permissions" is handled.
        chat->backendSession().sessionProviderKind = row.kind;
        // One message must exist first: without it the "/clear" row would pass even if nothing
        // were cleared, and the "/clear now" row would fail.
        ChatMessage::Init earlier;
        earlier.role = Role::User;
        earlier.content = {ContentBlock::text("earlier")};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(earlier), &clock));
        // A copy, since the command may replace the chat's own ID.
        const std::string before = chat->conversationID;
        EXPECT_EQ(chat->runSlashCommand(row.text), row.handled);
        // Runs before drain, so the effects a row checks have to be in place when runSlashCommand
        // returns.
        row.check(*this);
        // Searching for "lear" avoids the case of the C. "  /Clear \n" contains it and is handled,
        // so the ID must change; "/clear now" and "hello /clear" contain it too, but are not
        // handled, so the ID must stay.
        const bool clears = row.handled && (row.text.find("lear") != std::string::npos || row.text == "/new");
        EXPECT_EQ(chat->conversationID != before, clears);
        drain();
    }

    // The side-chat opener gets the argument as typed, possibly empty.
    chat = AssistantState::make(hub);
    chat->links().onOpenSideChat = [&](const std::string &question) { sideChats.push_back(question); };
    chat->links().onOpenSettings = [&](const std::string &section) { settingsSections.push_back(section); };
    EXPECT_TRUE(chat->runSlashCommand("/btw"));
    // The argument loses its outer spaces and keeps its case: "/side  Why Here? " gives "Why
    // Here?". /side reaches the same opener as /btw.
    EXPECT_TRUE(chat->runSlashCommand("/side  Why Here? "));
    EXPECT_TRUE(chat->runSlashCommand("/status"));
    EXPECT_EQ(sideChats, (std::vector<std::string>{"", "Why Here?"}));
    EXPECT_EQ(settingsSections, (std::vector<std::string>{"assistant"}));
}

TEST_F(SlashCommandTest, ClearSavesFirstAndKeepsTheDraft)
{
    // A whole finished turn gives the chat something to save before it is cleared.
    sendAndOpen("hello");
    finish();
    chat->setDraft("unsent words");
    // Read before the command: clearing gives the chat a new ID, and the history entry must carry
    // the old one.
    const std::string before = chat->conversationID;
    EXPECT_TRUE(chat->runSlashCommand("/clear"));
    // The history is looked at only after pending work has run.
    drain();
    EXPECT_FALSE(hub->history().empty());
    EXPECT_EQ(hub->history().front().conversationID, before);
    EXPECT_EQ(chat->draft(), "unsent words");
    EXPECT_TRUE(chat->messages().empty());
}

TEST_F(SlashCommandTest, OfferedCommandsFollowTheBackendAndTheModel)
{
    chat->chooseModel("opus");
    EXPECT_TRUE(offers("effort"));
    EXPECT_TRUE(offers("fast"));
    EXPECT_TRUE(offers("permissions"));
    EXPECT_TRUE(offers("memory"));
    EXPECT_TRUE(offers("btw"));
    EXPECT_TRUE(offers("compact"));

    // A model without efforts or fast mode: not offered, but typing them
    // still reaches their handlers.
    chat->chooseModel("plain");
    EXPECT_FALSE(offers("effort"));
    EXPECT_FALSE(offers("fast"));
    EXPECT_TRUE(chat->runSlashCommand("/effort"));
    // The reply uses the model's label "Plain", not its id "plain".
    EXPECT_EQ(chat->errorText(), "Plain has no effort levels.");
    EXPECT_TRUE(chat->runSlashCommand("/fast on"));
    EXPECT_EQ(chat->errorText(), "Plain doesn't offer fast mode.");

    // The kind changes on the same chat, with no refresh call in between; the next offers call
    // must already reflect it.
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
    EXPECT_FALSE(offers("permissions"));
    EXPECT_FALSE(offers("memory"));
    EXPECT_TRUE(offers("btw"));
    chat->backendSession().sessionProviderKind = ProviderKind::Claude;
    EXPECT_FALSE(offers("btw"));

    // The agent's reported commands count for the context they came with.
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    sendAndOpen("go");
    feed({assistant_event::SlashCommands{{SlashCommand{"deploy-notes", std::string("Deploy notes"), {}, false, false, {}, {}}}}});
    EXPECT_TRUE(offers("deploy-notes"));
    // The reported command came while no runner was set here. Under another runner it may not
    // exist, so it leaves the menu although the chat and its turn are the same.
    chat->backendSession().sessionRunner = AgentRunner{"ssh elsewhere {cwd}"};
    EXPECT_FALSE(offers("deploy-notes"));
    EXPECT_EQ(chat->slashCommandContext().runnerKey, "ssh elsewhere {cwd}");
    // A runner made only of spaces counts as none, so the key falls back to "local" and not to the
    // blank text.
    chat->backendSession().sessionRunner = AgentRunner{"  "};
    EXPECT_EQ(chat->slashCommandContext().runnerKey, "local");
}

TEST_F(SlashCommandTest, CompactByBackend)
{
    // A Claude Code chat sends the command to the agent.
    sendAndOpen("first");
    finish();
    EXPECT_TRUE(chat->runSlashCommand("/compact"));
    drain();
    // The newest message is the reply under way, while the request checked next ends with the
    // literal "/compact".
    EXPECT_EQ(chat->messages().back()->role(), Role::Assistant);
    EXPECT_EQ(provider->requests.back().messages.back().content, std::vector<ContentBlock>{ContentBlock::text("/compact")});
    // Ends the compacting turn before the chat is replaced below.
    finish();

    // A Codex chat asks its provider; a refusal is explained.
    chat = AssistantState::make(hub);
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
    chat->compact();
    // Stops the test here if no request was made, since the next line indexes the list.
    ASSERT_EQ(provider->compactions.size(), 1u);
    provider->compactions[0](false);
    EXPECT_EQ(chat->noticeText(), "Nothing was compacted: this chat's Codex session isn't loaded. Send a message first.");
    // A marker text: if a successful compaction set or cleared the notice, the last check would
    // see it.
    chat->showNotice("other");
    chat->compact();
    // The provider keeps one callback per compact call, so the second call's is at index 1.
    provider->compactions[1](true);
    EXPECT_EQ(chat->noticeText(), "other");
}

} // namespace
} // namespace tamb::chat_testing
