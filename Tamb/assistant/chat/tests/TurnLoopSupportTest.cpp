// What the turn loop asks of the chat: a message spliced into a streaming
// reply, the usable usage-limit resets, whether a user's pick outranks a
// reported model, and dropping a reply that repeats a usage-limit notice.

#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;
using PK = TurnPhase::Kind;

class TurnLoopSupportTest : public ChatFixture {
protected:
    // Messages take the fixture's clock, which moves only when a test advances it, so their times
    // can be compared exactly.
    std::shared_ptr<ChatMessage> message(Role role, std::vector<ContentBlock> content, bool streaming = false)
    {
        return chatMessage(role, std::move(content), streaming, &clock);
    }
    // A row to splice in; the transcript shows it as "[model Opus -> Sonnet]".
    std::shared_ptr<ChatMessage> notice()
    {
        ChatMessage::Init init;
        init.modelChange = ModelChangeNotice{"Opus", "Sonnet", std::nullopt};
        return std::make_shared<ChatMessage>(std::move(init), &clock);
    }
};

// A splice closes the live reply, puts the given row below it and opens a new live reply under
// that. The caller's `current`, `trimBreak` and `opened` are updated by the call, so the test
// passes variables and checks them afterwards.
TEST_F(TurnLoopSupportTest, SpliceMessage)
{
    struct Row {
        const char *name;
        std::vector<ContentBlock> reply;
        bool trimBreak;
        std::optional<TurnPhase> phase;
        // The transcript after the splice; the closed reply's text, if kept.
        std::vector<std::string> expected;
        // Empty for the row whose reply had no content: that reply leaves the transcript, so there
        // is no kept text to compare.
        std::optional<std::vector<ContentBlock>> closed;
    };
    const auto tool = ContentBlock::toolUse("t1", "grep", JSONValue::object());
    // With `trimBreak` set, "Done here.\n\n" becomes "Done here.", because the break would
    // otherwise dangle above the new row. In the last row the text also ends in a break, but a
    // tool block follows it; the reply's end is then not text, and nothing is cut.
    const Row rows[] = {
        {"a trailing break trimmed", {ContentBlock::text("Done here.\n\n")}, true, TurnPhase::plain(PK::Waiting),
         {"user: go", "assistant: Done here.", "assistant: [model Opus -> Sonnet]", "assistant: "},
         std::vector<ContentBlock>{ContentBlock::text("Done here.")}},
        {"the break kept without trimBreak", {ContentBlock::text("Done here.\n\n")}, false, std::nullopt,
         {"user: go", "assistant: Done here.\n\n", "assistant: [model Opus -> Sonnet]", "assistant: "},
         std::vector<ContentBlock>{ContentBlock::text("Done here.\n\n")}},
        {"an empty reply removed", {}, true, TurnPhase::plain(PK::Waiting),
         {"user: go", "assistant: [model Opus -> Sonnet]", "assistant: "}, std::nullopt},
        {"a tool block is never trimmed", {ContentBlock::text("Looking.\n\n"), tool}, true, std::nullopt,
         {"user: go", "assistant: Looking.\n\n", "assistant: [model Opus -> Sonnet]", "assistant: "},
         std::vector<ContentBlock>{ContentBlock::text("Looking.\n\n"), tool}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        chat->appendMessage(message(Role::User, {ContentBlock::text("go")}));
        std::shared_ptr<ChatMessage> reply = message(Role::Assistant, row.reply, true);
        chat->appendMessage(reply);
        const long long versionBefore = reply->persistVersion();
        // `reply` keeps pointing at the old message while `current` is moved to the new one, so
        // both can be examined after the call.
        std::shared_ptr<ChatMessage> current = reply;
        bool trimBreak = row.trimBreak;
        bool opened = false;
        // Without this step the old and new times would be equal, and the time checks below would
        // pass even if the splice set nothing.
        clock.advance(std::chrono::seconds(3));
        chat->spliceMessage(notice(), current, trimBreak, row.phase, opened);

        EXPECT_EQ(transcript(), row.expected);
        // The flag is spent by the splice in every row, including those where there was nothing to
        // trim; a later splice must not cut a break on its account.
        EXPECT_FALSE(trimBreak);
        EXPECT_TRUE(opened);
        // This holds for the removed reply as well: it is closed like the others, and the pointer
        // held here keeps it alive for the check.
        EXPECT_FALSE(reply->isStreaming());
        EXPECT_TRUE(reply->finished());
        if (row.closed) {
            EXPECT_EQ(reply->content(), *row.closed);
            const bool trimmed = reply->content() != row.reply;
            // The version rises just when the text changed. In the first row the content shrinks,
            // so it has to be saved again; in the rows that keep their text the version stays as
            // it was.
            EXPECT_EQ(reply->persistVersion() > versionBefore, trimmed);
            if (trimmed) {
                EXPECT_EQ(reply->lastActivityAt().sinceReferenceDate, clock.secondsSinceReferenceDate());
            }
        }
        // The new reply streams below the message, empty, with the phase.
        ASSERT_NE(current, reply);
        // The caller's pointer and the transcript's last row must be the same message, or later
        // text would go to a reply that is not shown.
        EXPECT_EQ(current, chat->messages().back());
        EXPECT_EQ(current->role(), Role::Assistant);
        EXPECT_TRUE(current->isStreaming());
        EXPECT_TRUE(current->streamedLive());
        EXPECT_TRUE(current->content().empty());
        EXPECT_FALSE(current->finished());
        EXPECT_FALSE(current->failed());
        EXPECT_EQ(current->phase(), row.phase);
        EXPECT_EQ(current->created().sinceReferenceDate, clock.secondsSinceReferenceDate());
        EXPECT_EQ(current->streamingSince().sinceReferenceDate, clock.secondsSinceReferenceDate());
    }
}

// The usable count is the banked number less the available credits whose expiry has come. A result
// of zero or below is reported as no value, so callers need not tell "none" from "unknown".
TEST_F(TurnLoopSupportTest, UsableResetCount)
{
    const Date now{clock.secondsSinceReferenceDate()};
    // `expiresIn` is in seconds from now: -60 expired a minute ago, 0 expires at this very moment,
    // and no value makes a credit without an expiry date.
    const auto credit = [&](std::string status, std::optional<double> expiresIn) {
        UsageResetCredit made;
        made.id = "c";
        made.status = std::move(status);
        if (expiresIn) made.expiresAt = Date{now.sinceReferenceDate + *expiresIn};
        return made;
    };
    struct Row {
        const char *name;
        // There are two levels of absence: no record for the account at all, and a record that has
        // a count but no list of credits.
        std::optional<UsageResetCredits> credits;
        std::optional<long long> expected;
    };
    // In the first row, 3 banked less 1 expired leaves 2; the credit with an hour left is not
    // subtracted. The used credit shows that status is looked at before expiry: it has expired,
    // yet 2 stays 2. With 0 banked and 1 expired the sum would be -1, which comes out as no value.
    const Row rows[] = {
        {"3 banked, one available credit expired", UsageResetCredits{3, std::vector{credit("available", -60), credit("available", 3600)}}, 2},
        {"1 banked, its only credit expired", UsageResetCredits{1, std::vector{credit("available", -1)}}, std::nullopt},
        {"expiring exactly now counts as expired", UsageResetCredits{2, std::vector{credit("available", 0)}}, 1},
        {"a used credit that expired is not subtracted", UsageResetCredits{2, std::vector{credit("used", -60)}}, 2},
        {"no expiry date", UsageResetCredits{1, std::vector{credit("available", std::nullopt)}}, 1},
        {"no credit list", UsageResetCredits{2, std::nullopt}, 2},
        {"none banked", UsageResetCredits{0, std::nullopt}, std::nullopt},
        {"never below zero", UsageResetCredits{0, std::vector{credit("available", -5)}}, std::nullopt},
        {"no credits recorded", std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one chat and one account, so each expectation relies on this record
        // replacing the one before it.
        usageStore.recordResetCredits(row.credits, "primary");
        EXPECT_EQ(chat->usableResetCount("primary"), row.expected);
    }
    // An account that was never recorded gives no value, not zero.
    EXPECT_EQ(chat->usableResetCount("nobody"), std::nullopt);
}

TEST_F(TurnLoopSupportTest, APickDuringATurnOutranksReportsOfOtherModels)
{
    AssistantModel opus{"opus", "Opus", {AssistantEffort::Medium}, true, true, false};
    AssistantModel haiku{"haiku", "Haiku", {AssistantEffort::High}, false, false, false};
    catalog.setLineup("primary", {{opus, haiku}, std::string("claude-opus-4-1"), {}});
    // This pick is made before the turn starts, so it does not count as a pick during the turn, as
    // the first check shows.
    chat->chooseModel("opus");
    sendAndOpen("go");
    EXPECT_FALSE(chat->pickOutranksReport("haiku")) << "no pick during the turn: every report counts";
    chat->chooseModel("haiku");
    // Picking while the turn runs sets this flag; without it no report is outranked.
    ASSERT_TRUE(chat->choices().pickOutranksTurnReports);
    EXPECT_TRUE(chat->pickOutranksReport("opus"));
    EXPECT_FALSE(chat->pickOutranksReport("haiku"));
    EXPECT_TRUE(chat->pickOutranksReport("mystery-model")) << "a report that stands for no known model";

    // Reported through the loop: the old model is ignored, the picked one taken.
    feed({ev::ResolvedModel{"opus"}});
    // The report names the model that was left, so nothing is recorded from it; the next report
    // names the picked one and is taken.
    EXPECT_FALSE(chat->lastReplyModel());
    feed({ev::ResolvedModel{"haiku"}});
    EXPECT_EQ(chat->lastReplyModel(), "haiku");
}

TEST_F(TurnLoopSupportTest, WithoutAPickTheAccountsDefaultModelIsCurrent)
{
    AssistantModel opus{"opus", "Opus", {AssistantEffort::Medium}, true, true, false};
    AssistantModel haiku{"haiku", "Haiku", {AssistantEffort::High}, false, false, false};
    catalog.setLineup("primary", {{opus, haiku}, std::string("claude-opus-4-1"), {}});
    // The account's default differs from the lineup's own, "claude-opus-4-1". The checks below
    // show that the account's default is the one compared with reports.
    accounts.setDefaultModel(std::string("haiku"), std::nullopt, "primary");
    // Set directly, because choosing a model would also make `modelPicked` true, and this case
    // needs the flag without a pick.
    chat->choices().pickOutranksTurnReports = true;
    ASSERT_FALSE(chat->modelPicked());
    EXPECT_FALSE(chat->pickOutranksReport("haiku"));
    EXPECT_TRUE(chat->pickOutranksReport("opus"));
}

TEST_F(TurnLoopSupportTest, RepeatsUsageLimitNotice)
{
    const std::string limit = "Usage limit reached";
    // A failed reply without content: the limit text sits in the failure alone, so a match has to
    // look there as well as in the reply's text.
    const auto failed = [&](std::string text, bool usageLimit) {
        auto made = message(Role::Assistant, {});
        TurnFailure failure;
        failure.text = std::move(text);
        failure.isUsageLimit = usageLimit;
        made->setFailure(failure);
        return made;
    };
    struct Row {
        const char *name;
        std::vector<std::shared_ptr<ChatMessage>> before;
        std::vector<ContentBlock> reply;
        bool expected;
    };
    // The search goes back from the reply past empty rows and the user's messages to the nearest
    // assistant row that says something. Its text must match as a whole, apart from the trailing
    // line break: "Usage limit reached, resets 5pm" begins the same way and still does not count.
    // A user's message with the same words is no notice, and a reply that also holds a tool call
    // is never a mere repeat.
    const Row rows[] = {
        {"after the same failure", {failed(limit, true)}, {ContentBlock::text(limit)}, true},
        {"after the same notice as a reply", {message(Role::Assistant, {ContentBlock::text(limit + "\n")})}, {ContentBlock::text(limit)}, true},
        {"an empty reply repeats too", {failed(limit, true)}, {}, true},
        {"empty rows between are skipped", {failed(limit, true), message(Role::Assistant, {})}, {ContentBlock::text(limit)}, true},
        {"after another failure", {failed("the agent crashed", false)}, {ContentBlock::text(limit)}, false},
        {"after a different limit text", {failed("Usage limit reached, resets 5pm", true)}, {ContentBlock::text(limit)}, false},
        {"the user's message between", {failed(limit, true), message(Role::User, {ContentBlock::text("continue")})},
         {ContentBlock::text(limit)}, true},
        {"only a user's message before", {message(Role::User, {ContentBlock::text(limit)})}, {ContentBlock::text(limit)}, false},
        {"with a tool call", {failed(limit, true)}, {ContentBlock::text(limit), ContentBlock::toolUse("t", "grep", JSONValue::object())},
         false},
        {"nothing before", {}, {ContentBlock::text(limit)}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat = AssistantState::make(hub);
        for (const auto &earlier : row.before) chat->appendMessage(earlier);
        auto reply = message(Role::Assistant, row.reply);
        chat->appendMessage(reply);
        // The reply is in the transcript already, so its id is passed to leave it out of the
        // search. In the "nothing before" row it would otherwise match itself.
        EXPECT_EQ(chat->repeatsUsageLimitNotice(limit, reply->content(), reply->id()), row.expected);
    }
}

// A turn the agent refused as too old probes the installed agent; only a
// probe of this machine's agent reaches the update checker, which keeps it
// as the installed version. Without a notice it is compared with the
// release known; a notice already recorded is left as it is.
TEST_F(TurnLoopSupportTest, AProbedLocalAgentTeachesTheUpdateChecker)
{
    const AgentCLI claude = AgentCLI::claude();
    // The release known: 2.2 (a forced check learns it; nothing is probed).
    CLIUpdateCheck::ReleaseChecks checks;
    // The answer is given inside the call, so the release is known as soon as `checkForUpdates`
    // returns.
    checks.fetchAvailable = [](const AgentCLI &, std::function<void(std::optional<CLIVersion>, std::optional<std::string>)> done) {
        done(CLIVersion{{2, 2}}, std::nullopt);
    };
    updates.setReleaseChecks(std::move(checks));
    updates.checkForUpdates(true);
    ASSERT_EQ(updates.availableVersion(claude), (CLIVersion{{2, 2}}));
    // No installed version has been learned yet, so there is nothing to compare with 2.2 and no
    // notice.
    ASSERT_FALSE(updates.staleness(claude));
    const std::string tooOld = "Claude Code 2.0.1 is too old; this feature requires version 2.1.0 or newer";
    struct Row {
        const char *name;
        std::optional<std::string> runner;
        std::optional<CLIVersion> installed;
        std::optional<CLIVersion> learned;
        bool offered;
    };
    // Order matters, since the rows share one update checker. The two that teach nothing come
    // first, while its record is still empty; the last one leaves the 2.0.9 that the checks after
    // the loop build on.
    const Row rows[] = {
        {"a failed probe teaches nothing", std::nullopt, std::nullopt, std::nullopt, false},
        {"through a runner: nothing", std::string("ssh box {cmd}"), CLIVersion{{2, 0, 9}}, std::nullopt, false},
        {"the local agent, behind the release", std::nullopt, CLIVersion{{2, 0, 9}}, CLIVersion{{2, 0, 9}}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The account's runner becomes the session's when the turn starts.
        accounts.setAccounts({AssistantAccount{"primary", {}, {}, {}, {}, row.runner, {}}});
        chat = AssistantState::make(hub);
        installedVersion = row.installed;
        sendAndOpen("go");
        fail(AssistantError::cli(tooOld));
        // The card appears in all three rows, as the installed version is either unknown or 2.0.9,
        // below the required 2.1.0. What differs is whether the update checker hears of it.
        ASSERT_TRUE(chat->outdatedCLI());
        EXPECT_EQ(chat->outdatedCLI()->runner.command, row.runner.value_or(""));
        EXPECT_EQ(updates.probedVersion(claude), row.learned);
        EXPECT_EQ(updates.staleness(claude).has_value(), row.offered);
    }
    ASSERT_TRUE(updates.openStaleness(claude));
    const CLIUpdateCheck::Staleness offered = *updates.openStaleness(claude);
    EXPECT_EQ(offered.installed, (CLIVersion{{2, 0, 9}}));
    EXPECT_EQ(offered.available, (CLIVersion{{2, 2}}));
    EXPECT_EQ(offered.phase, CLIUpdateCheck::Staleness::Phase::Offered);
    // Later probes are kept, but move no recorded notice.
    for (const CLIVersion &later : {CLIVersion{{2, 2}}, CLIVersion{{2, 1}}}) {
        // 2.2 equals the release on offer and 2.1 still lies behind it. Neither one settles or
        // rewrites the notice, which goes on naming 2.0.9 as installed.
        updates.noteProbedVersion(later, claude);
        EXPECT_EQ(updates.probedVersion(claude), later);
        ASSERT_TRUE(updates.staleness(claude));
        EXPECT_EQ(*updates.staleness(claude), offered) << later.description();
    }
}

} // namespace
} // namespace tamb::chat_testing
