#include "ChatTestSupport.h"

#include <cstdlib>
#include <fstream>

#include "assistant/ui/background/AssistantSuggester.h"
#include "foundation/WhiteSpace.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::chat_testing {
namespace {

// A provider whose one-shot completions wait for the test to answer them.
class CompletingProvider final : public AssistantProvider {
public:
    struct Ask {
        std::string prompt;
        std::string label;
        Completion<CompletionOutcome> done;
    };
    std::vector<Ask> asks;

    ProviderKind kind() const override { return ProviderKind::ClaudeCodeStreaming; }
    bool usesEditorTools() const override { return false; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &) override { return AssistantEventStream::make(); }
    void endSession(const std::string &) override {}
    void complete(const std::string &prompt, const std::string &label, Completion<CompletionOutcome> done) override
    {
        asks.push_back({prompt, label, std::move(done)});
    }
    void answer(size_t index, const std::string &reply) { std::exchange(asks.at(index).done, nullptr)(CompletionOutcome::reply(reply)); }
};

struct Workspace final : WorkspaceContext {
    std::optional<std::string> root;
    std::optional<std::string> rootFolder() const override { return root; }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &, const JSONValue &, const std::string &, std::function<void(ToolOutcome)> done) override { done({"", true}); }
};

// Runs a git command line in `folder`; the test fails when git does.
void git(const std::string &folder, const std::string &arguments)
{
    const std::string command = "git -C '" + folder + "' -c user.name=Tester -c user.email=tester@example.com " + arguments
                                + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string newRepository(const std::string &name)
{
    const std::string folder = tamb::testing::makeTemporaryFolder(name);
    git(folder, "init -q -b main");
    git(folder, "commit -q --allow-empty -m first");
    return folder;
}

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

class NextMoveTest : public ChatFixture {
protected:
    NextMoveTest()
    {
        AssistantHub::Environment environment = hub->environment();
        environment.makeProvider = [this](ProviderKind, const std::optional<std::string> &, AssistantPermissionMode, const AssistantCredential &,
                                          const AgentRunner &) -> std::shared_ptr<AssistantProvider> { return completing; };
        suggestingHub = std::make_shared<AssistantHub>(std::move(environment));
        subject = AssistantState::make(suggestingHub);
        subject->links().workspace = workspace;
    }
    ~NextMoveTest() override
    {
        subject.reset();
        drain();
    }

    std::shared_ptr<ChatMessage> message(Role role, std::vector<ContentBlock> content)
    {
        return chatMessage(role, std::move(content), false, &clock);
    }
    // An exchange: the user's message and the reply, which is returned.
    ChatMessage &exchange(const std::string &user, std::vector<ContentBlock> reply)
    {
        auto messages = subject->messages();
        messages.push_back(message(Role::User, {ContentBlock::text(user)}));
        messages.push_back(message(Role::Assistant, std::move(reply)));
        subject->setMessages(messages);
        return *messages.back();
    }
    // Waits for the suggester's next question (the git read runs off the
    // main thread first).
    void awaitAsk(size_t count)
    {
        ASSERT_TRUE(tamb::testing::runUntil([&] {
            drain();
            return completing->asks.size() >= count;
        }));
    }
    std::string repositoryLine(size_t ask) const
    {
        // The exchange follows the instructions' examples, which hold
        // repository lines of their own.
        const std::string &prompt = completing->asks.at(ask).prompt;
        const size_t exchange = prompt.rfind("Now the real exchange");
        const size_t at = prompt.find("\nRepo: ", exchange);
        return at == std::string::npos ? std::string() : prompt.substr(at + 1);
    }

    std::shared_ptr<CompletingProvider> completing = std::make_shared<CompletingProvider>();
    std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>();
    std::shared_ptr<AssistantHub> suggestingHub;
    std::shared_ptr<AssistantState> subject;
};

TEST_F(NextMoveTest, TheRepositoryOfTheWorkingFolderReachesThePrompt)
{
    // A modified file, no upstream.
    const std::string dirty = newRepository("dirty");
    writeFile(dirty + "/a.txt", "one\n");
    git(dirty, "add a.txt");
    git(dirty, "commit -q -m add");
    writeFile(dirty + "/a.txt", "two\n");

    // Clean, two commits ahead of its upstream.
    const std::string remote = tamb::testing::makeTemporaryFolder("remote");
    git(remote, "init -q --bare -b main");
    const std::string ahead = newRepository("ahead");
    git(ahead, "remote add origin '" + remote + "'");
    git(ahead, "push -q -u origin main");
    git(ahead, "commit -q --allow-empty -m second");
    git(ahead, "commit -q --allow-empty -m third");

    // Clean, with commits but no upstream.
    const std::string local = newRepository("local");
    git(local, "commit -q --allow-empty -m second");

    const std::string plainFolder = tamb::testing::makeTemporaryFolder("not-a-repository");

    struct Row {
        std::string folder;
        std::string line;
    };
    const std::vector<Row> rows = {
        {dirty, "Repo: the working tree has uncommitted changes; the branch has no upstream yet.\n"},
        {ahead, "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; the branch is 2 commits ahead of its upstream, 2 of them "
                "from before this turn \xE2\x80\x94 the user pushes rarely, so pushing is not a next step.\n"},
        {local, "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; the branch has no upstream yet.\n"},
        {plainFolder, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        workspace->root = rows[i].folder;
        subject->startSuggestion(exchange("fix the parser", {ContentBlock::text("I fixed the parser.")}));
        awaitAsk(i + 1);
        EXPECT_EQ(repositoryLine(i), rows[i].line) << rows[i].folder;
        EXPECT_EQ(completing->asks[i].label, "suggestion");
    }
}

// The suggester's prompt reports the reply's closing text (its last text
// that is not blank), or the whole reply when that is all of it; a reply
// of megabytes too.
TEST_F(NextMoveTest, ThePromptReportsTheRepliesClosingText)
{
    const std::string huge = [] {
        std::string out;
        for (int k = 0; out.size() < 3 * 1024 * 1024; ++k) out += "Paragraph " + std::to_string(k) + " of the report.\n\n";
        return out;
    }();
    const std::vector<std::vector<ContentBlock>> replies{
        {ContentBlock::text("I fixed the parser.")},
        {ContentBlock::text("  \n I fixed the parser. \n")},
        {ContentBlock::text("Looking."), ContentBlock::toolUse("t", "Read", JSONValue::object()), ContentBlock::text("Fixed it.")},
        {ContentBlock::text("Fixed it."), ContentBlock::toolUse("t", "Read", JSONValue::object()), ContentBlock::text(" \n ")},
        {ContentBlock::text("\xE2\x80\x83" "Fixed, with a wide space first.")},
        {ContentBlock::text(huge)},
        {ContentBlock::text(huge), ContentBlock::toolUse("t", "Read", JSONValue::object()), ContentBlock::text("Done.")},
    };
    for (size_t i = 0; i < replies.size(); ++i) {
        ChatMessage &reply = exchange("fix the parser", replies[i]);
        const std::string expected
            = AssistantSuggester::detail::closingReport(reply.lastReplyText(), trimmed(reply.text(), WhiteSpace::Unicode));
        subject->startSuggestion(reply);
        awaitAsk(i + 1);
        EXPECT_NE(completing->asks[i].prompt.find(expected), std::string::npos) << i;
    }
}

TEST_F(NextMoveTest, ASuggestionIsRecordedOnTheChatAndTheReply)
{
    workspace->root = newRepository("dirty");
    writeFile(*workspace->root + "/new.txt", "untracked\n");
    ChatMessage &reply = exchange("rename the helper", {ContentBlock::text("Renamed it."),
                                                       ContentBlock::toolUse("t1", "Edit", JSONValue::parse(R"({"file_path":"/x/h.cpp"})")),
                                                       ContentBlock::text("  Renamed everywhere.  ")});
    subject->startSuggestion(reply);
    EXPECT_TRUE(subject->hasSuggestionTask());
    awaitAsk(1);
    const std::string &prompt = completing->asks[0].prompt;
    EXPECT_NE(prompt.find("User: rename the helper\nAssistant: Renamed everywhere.\nTools it ran this turn: Edit: h.cpp\n"
                          "Repo: the working tree has uncommitted changes; the branch has no upstream yet.\n"),
              std::string::npos);
    completing->answer(0, "NEXT MOVE: assistant\nSUGGESTION: commit it please");
    drain();
    EXPECT_EQ(subject->suggestion(), "commit it please");
    EXPECT_EQ(subject->nextMove().suggestionVerdict, "first: commit it please");
    EXPECT_EQ(reply.suggestionVerdict(), "first: commit it please");
    EXPECT_FALSE(subject->hasSuggestionTask());
}

// A turn of many calls has their lines made off the main thread: the
// prompt holds them as it holds a few calls' lines.
TEST_F(NextMoveTest, ATurnOfManyCallsReportsItsToolsToo)
{
    for (const int calls : {3, 300}) {
        std::vector<ContentBlock> reply{ContentBlock::text("Editing.")};
        for (int k = 0; k < calls; ++k)
            reply.push_back(ContentBlock::toolUse("t" + std::to_string(k), "Edit",
                                                  JSONValue::parse(R"({"file_path":"/x/f)" + std::to_string(k) + R"(.cpp"})")));
        reply.push_back(ContentBlock::text("Edited them all."));
        const size_t asked = completing->asks.size();
        subject->startSuggestion(exchange("edit the files", reply));
        awaitAsk(asked + 1);
        const std::string &prompt = completing->asks.back().prompt;
        const std::string last = "Edit: f" + std::to_string(calls - 1) + ".cpp\n";
        EXPECT_NE(prompt.find("Tools it ran this turn: Edit: f" + std::to_string(std::max(0, calls - 20)) + ".cpp \u00B7 "), std::string::npos)
            << calls;
        EXPECT_NE(prompt.find(" \u00B7 " + last), std::string::npos) << calls;
    }
}

TEST_F(NextMoveTest, AnEmptyResultLeavesNoSuggestionButAVerdict)
{
    subject->setSuggestion("old idea", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                   std::nullopt, std::nullopt});
    ChatMessage &reply = exchange("ship it", {ContentBlock::text("Released 2.3.")});
    subject->startSuggestion(reply);
    awaitAsk(1);
    completing->answer(0, "NEXT MOVE: user\nSUGGESTION:");
    drain();
    EXPECT_EQ(subject->suggestion(), std::nullopt);
    EXPECT_EQ(subject->nextMove().suggestionVerdict, "first: user's move");
    EXPECT_EQ(reply.suggestionVerdict(), "first: user's move");
}

TEST_F(NextMoveTest, NothingStartsWithoutAReplyOrAUserMessage)
{
    subject->setSuggestion("keep me", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                  std::nullopt, std::nullopt});
    subject->startSuggestion(exchange("hello", {ContentBlock::text(" \n "), ContentBlock::toolUse("t", "Read", JSONValue::object())}));
    EXPECT_FALSE(subject->hasSuggestionTask());

    auto reply = message(Role::Assistant, {ContentBlock::text("A reply.")});
    subject->setMessages({message(Role::User, {ContentBlock::text("   ")}), reply});
    subject->startSuggestion(*reply);
    EXPECT_FALSE(subject->hasSuggestionTask());
    drain();
    EXPECT_TRUE(completing->asks.empty());
    EXPECT_EQ(subject->suggestion(), "keep me");
    EXPECT_EQ(subject->nextMove().suggestionVerdict, "first: keep me");
}

TEST_F(NextMoveTest, ARunnerChatLooksAtNoFolder)
{
    const std::string dirty = newRepository("dirty");
    writeFile(dirty + "/new.txt", "untracked\n");
    workspace->root = dirty;
    subject->backendSession().sessionRunner = AgentRunner{"ssh devbox {cwd}"};
    subject->startSuggestion(exchange("fix it", {ContentBlock::text("Fixed.")}));
    awaitAsk(1);
    EXPECT_EQ(repositoryLine(0), "");
}

TEST_F(NextMoveTest, OnlyTheLatestOfTwoQuickTurnsIsRecorded)
{
    ChatMessage &first = exchange("one", {ContentBlock::text("First reply.")});
    subject->startSuggestion(first);
    awaitAsk(1);
    ChatMessage &second = exchange("two", {ContentBlock::text("Second reply.")});
    subject->startSuggestion(second);
    awaitAsk(2);
    // The first answer comes late: its task was cancelled, it records nothing
    // and asks no second round.
    completing->answer(0, "SUGGESTION: rename the first one please");
    drain();
    EXPECT_EQ(subject->suggestion(), std::nullopt);
    EXPECT_EQ(first.suggestionVerdict(), std::nullopt);
    EXPECT_EQ(completing->asks.size(), 2u);
    completing->answer(1, "SUGGESTION: rename the second one please");
    drain();
    EXPECT_EQ(subject->suggestion(), "rename the second one please");
    EXPECT_EQ(second.suggestionVerdict(), "first: rename the second one please");
}

TEST_F(NextMoveTest, ARejectedAnswerIsAskedAgainWithTheSamePrompt)
{
    subject->startSuggestion(exchange("tidy up", {ContentBlock::text("Tidied the module.")}));
    awaitAsk(1);
    completing->answer(0, "SUGGESTION: thanks, looks good");
    drain();
    ASSERT_EQ(completing->asks.size(), 2u);
    EXPECT_EQ(completing->asks[1].label, "suggestion (retry)");
    EXPECT_EQ(completing->asks[1].prompt, completing->asks[0].prompt);
    completing->answer(1, "SUGGESTION: Let me know");
    drain();
    EXPECT_EQ(subject->suggestion(), std::nullopt);
    EXPECT_EQ(subject->nextMove().suggestionVerdict, "retry: rejected (assistant voice)");
}

TEST_F(NextMoveTest, AChatClosedDuringASuggestionIsLetGo)
{
    subject->startSuggestion(exchange("one", {ContentBlock::text("A reply.")}));
    awaitAsk(1);
    std::weak_ptr<AssistantState> weak = subject;
    subject.reset();
    EXPECT_TRUE(weak.expired());
    completing->answer(0, "SUGGESTION: rename it please");
    drain();
}

TEST_F(NextMoveTest, ClearingCancelsTheTask)
{
    subject->startSuggestion(exchange("one", {ContentBlock::text("A reply.")}));
    awaitAsk(1);
    subject->clearSuggestion();
    completing->answer(0, "SUGGESTION: rename it please");
    drain();
    EXPECT_EQ(subject->suggestion(), std::nullopt);
    EXPECT_EQ(subject->nextMove().suggestionVerdict, std::nullopt);
}

// Through a whole turn of the scripted chat, whose provider answers no
// completion: both rounds fail.
TEST_F(NextMoveTest, AFinishedTurnAsksForTheNextMove)
{
    sendAndOpen("fix the parser");
    feed({text("Fixed it."), complete("Fixed it.")});
    finish();
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        drain();
        return chat->nextMove().suggestionVerdict.has_value();
    }));
    EXPECT_EQ(chat->nextMove().suggestionVerdict, "retry: call failed");
    EXPECT_EQ(last().suggestionVerdict(), "retry: call failed");

    // A turn that replays output the agent already gave asks nothing.
    chat->clearSuggestion();
    sendAndOpen("again");
    chat->turnState().turnIsReplay = true;
    feed({text("Again."), complete("Again.")});
    finish();
    drain();
    EXPECT_EQ(chat->nextMove().suggestionVerdict, std::nullopt);
}

} // namespace
} // namespace tamb::chat_testing
