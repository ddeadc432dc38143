/*
 * Checks the wording of the chat messages that stand in for a click on a plan, permission or
 * question card, and what answering a plan that way does to a live chat. The table tests call the
 * reply functions directly and compare whole strings, so rewording a reply means changing its row
 * here. toolRequest builds the cards for the tables and for the fixture tests. Those put the cards
 * on a chat, call answerPlanInMessage and look for the reply in the provider's last request, or in
 * the queue while a turn is running.
 */
#include "assistant/chat/CardReplies.h"
#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using chat_testing::ChatFixture;

TEST(CardRepliesTest, PlanDecisions)
{
    // A note is trimmed before it is judged: " \n \n" gives the same reply as no note, and "\n
    // Split it in two.\n" is quoted without its outer whitespace. The text passed to accept
    // ("edited plan") does not appear in the reply, and accepting into Plan mode adds no sentence
    // about the mode.
    const std::vector<std::pair<PlanDecision, std::string>> rows = {
        {PlanDecision::revise(std::string(" \n \n")), "Let's keep planning — don't implement anything yet."},
        {PlanDecision::revise(std::nullopt), "Let's keep planning — don't implement anything yet."},
        {PlanDecision::revise(std::string("\n Split it in two.\n")),
         "Let's keep planning — don't implement anything yet. Here's what to change:\n\nSplit it in two."},
        {PlanDecision::accept(AssistantPermissionMode::Manual, std::string("edited plan")),
         "Approved — go ahead and implement that plan. Keep asking before each edit."},
        {PlanDecision::accept(AssistantPermissionMode::AcceptEdits, std::nullopt),
         "Approved — go ahead and implement that plan. Apply the edits without asking."},
        {PlanDecision::accept(AssistantPermissionMode::Plan, std::nullopt), "Approved — go ahead and implement that plan."},
        {PlanDecision::accept(AssistantPermissionMode::Auto, std::nullopt),
         "Approved — go ahead and implement that plan. Use auto mode from here."},
        {PlanDecision::accept(AssistantPermissionMode::BypassPermissions, std::nullopt),
         "Approved — go ahead and implement that plan. Don't ask for permission again."},
        {PlanDecision::reject(), "I've rejected that plan — don't implement it. Wait for me to say how to proceed."},
    };
    for (const auto &[decision, expected] : rows) EXPECT_EQ(planDecisionReply(decision), expected);
}

// Every card gets the id "card", so the two that openCards puts up share one id and cannot be told
// apart by it.
AssistantPermissionRequest toolRequest(std::string tool, std::optional<std::string> detail, bool plan = false)
{
    AssistantPermissionRequest request;
    request.id = "card";
    request.toolName = std::move(tool);
    request.detail = std::move(detail);
    request.isPlanApproval = plan;
    return request;
}

TEST(CardRepliesTest, PermissionVerdicts)
{
    struct Row {
        AssistantPermissionRequest request;
        PermissionVerdict verdict;
        std::string expected;
    };
    // A detail is trimmed and fenced as a code block, so "\n  ls -la\n" shows as "ls -la", while a
    // blank detail adds no block. Plan cards leave their detail out and borrow the plan replies:
    // Deny reads as a revision without a note, not as a rejection, Allow as accepting in Manual
    // and AllowAlways as accepting in AcceptEdits.
    const std::vector<Row> rows = {
        {toolRequest("Bash", std::nullopt), PermissionVerdict::Deny, "Denied — don't make that Bash call; carry on without it."},
        {toolRequest("Bash", std::string(" \n ")), PermissionVerdict::Allow, "Approved — go ahead with the Bash call you asked about."},
        {toolRequest("Edit", std::string("\n  ls -la\n")), PermissionVerdict::AllowAlways,
         "Approved — go ahead with the Edit call you asked about, and don't ask again for the same thing.\n\n```\nls -la\n```"},
        {toolRequest("mcp__github__create_issue", std::nullopt), PermissionVerdict::Allow,
         "Approved — go ahead with the github ▸ Create issue call you asked about."},
        {toolRequest("ExitPlanMode", std::string("the plan"), true), PermissionVerdict::Deny,
         "Let's keep planning — don't implement anything yet."},
        {toolRequest("ExitPlanMode", std::string("the plan"), true), PermissionVerdict::Allow,
         "Approved — go ahead and implement that plan. Keep asking before each edit."},
        {toolRequest("ExitPlanMode", std::nullopt, true), PermissionVerdict::AllowAlways,
         "Approved — go ahead and implement that plan. Apply the edits without asking."},
    };
    for (const Row &row : rows) EXPECT_EQ(permissionVerdictReply(row.request, row.verdict), row.expected) << row.request.toolName;
}

TEST(CardRepliesTest, LongDetailIsCutAtTwoThousandCharacters)
{
    // An emoji with a skin-tone modifier is one character of several bytes.
    const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    // The detail is one emoji plus 2499 letters, 2500 characters in 2507 bytes. The expected part
    // is one emoji plus 1999 letters, 2000 characters in 2007 bytes, so a limit counted in bytes
    // or code points would cut too early and fail. Both loops use the same letter formula, which
    // makes the second string a prefix of the first.
    std::string detail = emoji;
    for (int i = 1; i < 2500; ++i) detail += char('a' + i % 26);
    std::string kept = emoji;
    for (int i = 1; i < 2000; ++i) kept += char('a' + i % 26);
    // The truncation mark sits inside the fence and is not counted in the 2000 characters.
    EXPECT_EQ(permissionVerdictReply(toolRequest("Bash", detail), PermissionVerdict::Deny),
              "Denied — don't make that Bash call; carry on without it.\n\n```\n" + kept + "\n… [truncated]\n```");
    // Exactly 2000 characters are kept whole.
    EXPECT_EQ(permissionVerdictReply(toolRequest("Bash", kept), PermissionVerdict::Deny),
              "Denied — don't make that Bash call; carry on without it.\n\n```\n" + kept + "\n```");
}

TEST(CardRepliesTest, QuestionRecap)
{
    AssistantQuestionRequest request;
    request.questions.resize(3);
    request.questions[0].text = "Which files?";
    request.questions[1].text = "Which colour?";
    request.questions[2].text = "Ship it?";
    // Answers are looked up by question text. The map sorts "Ship it?" before "Which files?", so
    // the expected recap also shows that the order comes from the request. The question about
    // colour has no entry and must still get a line.
    const std::map<std::string, AssistantAnswer> answers = {
        {"Which files?", std::vector<std::string>{"A", "B"}},
        {"Ship it?", std::string("Yes")},
    };
    EXPECT_EQ(questionAnswersRecap(request, answers),
              "Answers to the questions you asked before this session was interrupted:\n"
              "- Which files? → A, B\n"
              "- Which colour? → (no answer)\n"
              "- Ship it? → Yes");
}

class PlanInMessageTest : public ChatFixture {
protected:
    void openCards()
    {
        // The Bash card is there so that the accept test can see the other open cards go too, not
        // just the plan's.
        chat->setPendingPermissions({toolRequest("ExitPlanMode", std::string("plan"), true), toolRequest("Bash", std::nullopt)});
    }
};

TEST_F(PlanInMessageTest, AcceptSwitchesModeClearsCardsAndSends)
{
    // Starting from Plan means the Auto seen below must come from the decision.
    chat->setPermissionMode(AssistantPermissionMode::Plan, true);
    openCards();
    chat->answerPlanInMessage(PlanDecision::accept(AssistantPermissionMode::Auto, std::nullopt));
    drain();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Auto);
    EXPECT_TRUE(chat->pendingPermissions().empty());
    // Fatal on failure, since back() on an empty list is undefined.
    ASSERT_FALSE(provider->requests.empty());
    const auto &sent = provider->requests.back().messages.back();
    EXPECT_EQ(std::get<ContentBlock::Text>(sent.content.back().value).text,
              "Approved — go ahead and implement that plan. Use auto mode from here.");
}

TEST_F(PlanInMessageTest, WhileATurnRunsTheReplyQueues)
{
    // Leaves a turn open, so the reply has to wait in the queue instead of going to the provider.
    sendAndOpen("plan something");
    chat->setPermissionMode(AssistantPermissionMode::Plan, true);
    openCards();
    chat->answerPlanInMessage(PlanDecision::reject());
    ASSERT_EQ(chat->queued().size(), 1u);
    EXPECT_EQ(chat->queued()[0].text, "I've rejected that plan — don't implement it. Wait for me to say how to proceed.");
}

// The user accepted the plan with bypass on its card: the chat leaves plan
// mode for the mode the user chose.
TEST_F(PlanInMessageTest, BypassAcceptedInAMessageIsTaken)
{
    chat->setPermissionMode(AssistantPermissionMode::Plan, true);
    openCards();
    chat->answerPlanInMessage(PlanDecision::accept(AssistantPermissionMode::BypassPermissions, std::nullopt));
    // No drain comes before this check: the mode has to change within the call itself.
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
}

} // namespace
} // namespace tamb
