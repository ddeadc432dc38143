/*
 * Checks the assistant's value types against fixed JSON and literal inputs. Records are decoded,
 * compared with expected values and in many cases encoded again, so that a change to the stored
 * form shows up as a difference. Parsers are also given damaged input, to pin down which faults
 * reject a whole record and which drop only one entry. The last test calls a provider with minimal
 * overrides to check the answers its base class gives.
 */
#include "assistant/model/AssistantModel.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/model/ContentBlock.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb {
namespace {

// Reads a whole test data file and parses it strictly. If the parse fails, the test is marked as
// failed with the file's name but goes on with a default JSONValue, so callers still have to
// assert on what they need.
JSONValue golden(const std::string &name)
{
    std::ifstream file(testing::sourceDir() + "/Tamb/assistant/model/tests/testdata/" + name);
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = JSONValue::parseStrict(text.str());
    EXPECT_TRUE(parsed) << name;
    return parsed ? *parsed : JSONValue();
}

} // namespace

TEST(ContentBlock, GoldenFileDecodesEveryKind)
{
    const JSONValue blocks = golden("content-blocks.json");
    ASSERT_TRUE(blocks.isArray());
    std::vector<ContentBlock> decoded;
    for (const JSONValue &json : *blocks.asArray()) {
        auto block = ContentBlock::fromJSON(json);
        ASSERT_TRUE(block) << block.error().message;
        decoded.push_back(*block);
        // Encoding must give back exactly the source JSON, so a member that is lost, added or
        // renamed fails here even if decoding ignored it.
        EXPECT_EQ(block->toJSON(), json) << json.serialize();
    }
    ASSERT_EQ(decoded.size(), 6u);
    EXPECT_EQ(decoded[0], ContentBlock::text("Hello"));
    EXPECT_EQ(decoded[1], ContentBlock::thinking("Hmm", std::nullopt));
    EXPECT_EQ(decoded[2], ContentBlock::thinking("Signed", "c2ln"));
    EXPECT_EQ(decoded[3].as<ContentBlock::ToolUse>()->input.find("nested")->asArray()->size(), 2u);
    EXPECT_EQ(decoded[4], ContentBlock::toolResult("toolu_1", "done", true));
    EXPECT_EQ(decoded[5], ContentBlock::image("image/png", "iVBORw0KGgo="));
}

TEST(ContentBlock, ThinkingWithoutSignatureHasNoMember)
{
    // A missing signature is left out of the object altogether, not written as null.
    EXPECT_EQ(ContentBlock::thinking("x").toJSON().find("signature"), nullptr);
}

TEST(ContentBlock, ToolInputRoundTripsAnyJSON)
{
    // A tool's input is kept as arbitrary JSON, not just an object, and even null counts as a
    // present input. 9007199254740993 is 2^53 + 1, which a double cannot hold: a trip through text
    // that rounded it to 9007199254740992 would break the equality.
    for (const char *input : {"null", "[[1,[2]],{}]", "\"s\"", "9007199254740993", "{\"a\":{\"b\":[true,false,null]}}"}) {
        const auto block = ContentBlock::toolUse("id", "name", JSONValue::parse(input));
        auto back = ContentBlock::fromJSON(JSONValue::parse(block.toJSON().serialize()));
        ASSERT_TRUE(back) << input;
        EXPECT_EQ(*back, block) << input;
    }
}

TEST(ContentBlock, DecodingErrors)
{
    // In order: an unknown kind, a text block without text, no kind, a tool use without input, a
    // tool result without isError, an image without data, and a value that is no object. Each must
    // yield an error, not a block with defaults filled in.
    for (const char *text : {R"({"kind":"video","text":"x"})", R"({"kind":"text"})", R"({"text":"x"})",
                             R"({"kind":"toolUse","id":"a","name":"b"})", R"({"kind":"toolResult","toolUseID":"a","content":"b"})",
                             R"({"kind":"image","mediaType":"image/png"})", R"([1])"}) {
        EXPECT_FALSE(ContentBlock::fromJSON(JSONValue::parse(text))) << text;
    }
    // Members of other kinds are ignored.
    auto block = ContentBlock::fromJSON(JSONValue::parse(R"({"kind":"text","text":"t","isError":true})"));
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, ContentBlock::text("t"));
}

TEST(AssistantModel, OfferedEfforts)
{
    using E = AssistantEffort;
    AssistantModel model;
    model.effortLevels = {E::Max, E::Low};
    // The result follows the order of the effort scale, not that of effortLevels: {Max, Low} comes
    // back as {Low, Max}.
    EXPECT_EQ(model.offeredEfforts(), (std::vector<E>{E::Low, E::Max}));
    model.effortLevels = {E::XHigh};
    // With this flag Ultracode is added when XHigh is among the levels. High alone, two lines
    // further on, does not bring it in.
    model.infersUltracode = true;
    EXPECT_EQ(model.offeredEfforts(), (std::vector<E>{E::XHigh, E::Ultracode}));
    model.effortLevels = {E::High};
    EXPECT_EQ(model.offeredEfforts(), (std::vector<E>{E::High}));
    model.infersUltracode = false;
    // A listed Ultracode is offered even without the flag, and the doubled Medium appears once.
    model.effortLevels = {E::Ultracode, E::Medium, E::Medium};
    EXPECT_EQ(model.offeredEfforts(), (std::vector<E>{E::Medium, E::Ultracode}));
}

TEST(AssistantModel, DisplayNames)
{
    // The name is the first part after any "claude-" prefix, capitalised, followed by the version
    // numbers joined with dots. For "claude-opus-4-1-20250805" that is "Opus", then 4 and 1 as
    // "4.1", with the date left out; a "[1m]" suffix is dropped as well. If nothing follows the
    // prefix, the id is returned unchanged.
    const std::pair<const char *, const char *> rows[] = {
        {"claude-opus-4-1-20250805", "Opus 4.1"},
        {"claude-sonnet-4-5[1m]", "Sonnet 4.5"},
        {"opus", "Opus"},
        {"claude-", "claude-"},
        {"claude-3-5-haiku-20241022", "3 5"},
        {"gpt-5-codex", "Gpt 5"},
        {"", ""},
    };
    for (auto [id, name] : rows) EXPECT_EQ(modelDisplayName(id), name) << id;
    EXPECT_EQ(withoutDefaultSuffix("Opus (default)"), "Opus");
    // The suffix is removed only at the very end of the name; in the middle it stays.
    EXPECT_EQ(withoutDefaultSuffix("Opus (default) x"), "Opus (default) x");
    EXPECT_EQ(withoutDefaultSuffix(" (default)"), "");
}

TEST(AssistantModel, SessionFlagsAndStopReasons)
{
    // With no flag set there are no settings at all, not an empty object, and a flag that is false
    // is left out of the text.
    EXPECT_EQ(AssistantSessionFlags{}.settingsJSON(), std::nullopt);
    EXPECT_EQ((AssistantSessionFlags{true, false}.settingsJSON()), "{\"ultracode\":true}");
    EXPECT_EQ((AssistantSessionFlags{true, true}.settingsJSON()), "{\"ultracode\":true,\"fastMode\":true}");
    // An absent reason counts as a normal end of turn, while an unknown one is kept word for word
    // in "other", so it is not lost.
    EXPECT_EQ(StopReason::fromAPI(std::nullopt), StopReason::endTurn());
    EXPECT_EQ(StopReason::fromAPI("tool_use").kind, StopReason::Kind::ToolUse);
    EXPECT_EQ(StopReason::fromAPI("max_tokens").kind, StopReason::Kind::MaxTokens);
    EXPECT_EQ(StopReason::fromAPI("refusal").kind, StopReason::Kind::Refusal);
    EXPECT_EQ(StopReason::fromAPI("pause_turn"), StopReason::other("pause_turn"));
}

TEST(TurnStatus, RateLimitReadings)
{
    const auto parse = [](const char *text) { return parseRateLimitInfo(JSONValue::parse(text)); };
    // The message does not say which unit it uses, so the size of the number has to decide.
    // 1767225600000 is read as milliseconds and divided by 1000, which gives the same date as
    // 1767225600 seconds.
    auto seconds = parse(R"({"rate_limit_info":{"status":"allowed","resetsAt":1767225600}})");
    auto millis = parse(R"({"rate_limit_info":{"status":"allowed","resetsAt":1767225600000}})");
    ASSERT_TRUE(seconds && millis);
    EXPECT_EQ(seconds->resetsAt, millis->resetsAt);
    EXPECT_DOUBLE_EQ(seconds->resetsAt->unixTime(), 1767225600.0);

    // Fractions are clamped to 0..1, so 1.4 becomes 1.0 and -0.2 becomes 0.0. Of the four windows,
    // the one with a text utilization and the one that is a bare number are dropped without
    // rejecting the reading, which leaves two.
    auto windows = parse(R"({"rate_limit_info":{"status":"allowed_warning","rateLimitType":"five_hour",
        "unifiedWindows":{"five_hour":{"utilization":1.4},"seven_day":{"utilization":-0.2,"resetsAt":1767225600000},
        "broken":{"utilization":"high"},"alsoBroken":7}}})");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->limitType, "five_hour");
    // The count has to be checked first, because operator[] on a map inserts a default entry for a
    // missing key.
    ASSERT_EQ(windows->windows.size(), 2u);
    EXPECT_EQ(windows->windows["five_hour"].fraction, 1.0);
    EXPECT_EQ(windows->windows["seven_day"].fraction, 0.0);
    EXPECT_TRUE(windows->windows["seven_day"].resetsAt);

    // A reading needs a status, inside an object called rate_limit_info; a utilization alone or a
    // status at the top level is not enough.
    EXPECT_FALSE(parse(R"({"rate_limit_info":{"rateLimitType":"five_hour","utilization":0.9}})"));
    EXPECT_FALSE(parse(R"({"rate_limit_info":"allowed"})"));
    EXPECT_FALSE(parse(R"({"status":"allowed"})"));
}

TEST(TurnStatus, ShouldWarn)
{
    // The same status object is changed step by step, so each expectation depends on the
    // assignments before it.
    RateLimitStatus status;
    status.status = "allowed_warning";
    EXPECT_TRUE(status.shouldWarn());
    // With no utilization the warning status alone is enough. Once there is one, it must reach
    // 0.7: 0.69 stays quiet and 0.7 itself warns.
    status.utilization = 0.69;
    EXPECT_FALSE(status.shouldWarn());
    status.utilization = 0.7;
    EXPECT_TRUE(status.shouldWarn());
    // An overage limit warns only while overage is in use, although the utilization is still 0.7;
    // a reason for overage being disabled silences it again.
    status.limitType = "overage";
    EXPECT_FALSE(status.shouldWarn());
    status.overageInUse = true;
    EXPECT_TRUE(status.shouldWarn());
    status.overageDisabledReason = "out_of_credits";
    EXPECT_FALSE(status.shouldWarn());
    // Clears every field, so the last check depends on the "allowed" status alone.
    status = {};
    status.status = "allowed";
    EXPECT_FALSE(status.shouldWarn());
}

TEST(TurnStatus, ContextUsagePercentages)
{
    const auto parse = [](const char *text) { return ContextUsage::parse(JSONValue::parse(text)); };
    // A maximum of 0 gives 0 percent instead of a division by zero.
    EXPECT_EQ(parse(R"({"categories":[],"maxTokens":0,"totalTokens":10})")->percentage, 0);
    EXPECT_EQ(parse(R"({"categories":[],"maxTokens":200000,"totalTokens":50000})")->percentage, 25);
    EXPECT_EQ(parse(R"({"categories":[],"maxTokens":300,"totalTokens":99})")->percentage, 33);
    // A percentage sent with the response takes precedence over the computed 99 / 300 = 33.
    EXPECT_EQ(parse(R"({"categories":[],"maxTokens":300,"totalTokens":99,"percentage":40})")->percentage, 40);
    // A category needs both name and tokens, and incomplete ones are skipped singly. The missing
    // totalTokens counts as 0.
    auto usage = parse(R"({"categories":[{"name":"System","tokens":5},{"name":"bad"},{"tokens":3}],"maxTokens":100})");
    ASSERT_TRUE(usage);
    ASSERT_EQ(usage->categories.size(), 1u);
    EXPECT_EQ(usage->categories[0].name, "System");
    EXPECT_EQ(usage->totalTokens, 0);
    // These reject the whole response: a maximum that is not a whole number, categories that are
    // not an array, and no categories at all.
    EXPECT_FALSE(parse(R"({"categories":[],"maxTokens":1.5})"));
    EXPECT_FALSE(parse(R"({"categories":{},"maxTokens":1})"));
    EXPECT_FALSE(parse(R"({"maxTokens":1})"));
}

TEST(TurnStatus, UsageWindowLabels)
{
    EXPECT_EQ(usageWindowLabel("five_hour"), "Session (5h)");
    EXPECT_EQ(usageWindowLabel("seven_day_overage_included"), "Weekly (incl. overage)");
    EXPECT_EQ(usageWindowLabel("overage"), "Usage credits");
    EXPECT_EQ(usageWindowLabel("nine_day"), "nine_day");
    EXPECT_EQ(usageWindowLabel(""), "Plan");
}

TEST(TurnStatus, FailureAndStatsCoding)
{
    TurnFailure minimal{"Out of usage", true, {}, {}, {}, {}};
    const JSONValue json = minimal.toJSON();
    // Only text and isUsageLimit are written; optionals without a value leave no member behind.
    EXPECT_EQ(json.asObject()->size(), 2u);
    EXPECT_EQ(*TurnFailure::fromJSON(json), minimal);
    // Sets every optional and passes through serialized text, so the date must survive as JSON and
    // not just in memory.
    TurnFailure full{"Limit", true, Date::fromReference(800000000), 2, "acct", true};
    EXPECT_EQ(*TurnFailure::fromJSON(JSONValue::parse(full.toJSON().serialize())), full);
    // isUsageLimit is required when reading, unlike the optional members.
    EXPECT_FALSE(TurnFailure::fromJSON(JSONValue::parse(R"({"text":"x"})")));
    EXPECT_EQ(TurnFailure::interruptedFailure().text, "Interrupted");
    EXPECT_EQ(TurnFailure::interruptedFailure().interrupted, true);

    const JSONValue stats = golden("turn-stats.json");
    auto decoded = TurnStats::fromJSON(stats);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->durationMs, 5230);
    EXPECT_EQ(decoded->costUSD, 0.0125);
    EXPECT_EQ(decoded->toJSON(), stats);
    // outputTokens is missing here, and the decoder does not fill in its default of 0.
    EXPECT_FALSE(TurnStats::fromJSON(JSONValue::parse(R"({"durationMs":1,"inputTokens":2})")));
}

TEST(TurnStatus, ErrorDescriptions)
{
    // The status code is shown only if the server sent no message; otherwise the message stands
    // alone, as with 401 below.
    EXPECT_EQ(AssistantError::http(529, "").errorDescription(), "Request failed (HTTP 529).");
    EXPECT_EQ(AssistantError::http(401, "Invalid key").errorDescription(), "Invalid key");
    EXPECT_EQ(AssistantError::cli("gone").errorDescription(), "gone");
    EXPECT_EQ(AssistantError::missingAPIKey().errorDescription(), "No API key set. Add one in Assistant settings.");
    EXPECT_EQ(AssistantError::malformedResponse().errorDescription(), "The response could not be read.");
}

TEST(TranscriptNotices, GoldenFileRoundTrips)
{
    const JSONValue notices = golden("notices.json");
    auto wakeup = WakeupNotice::fromJSON(*notices.find("wakeup"));
    ASSERT_TRUE(wakeup);
    EXPECT_EQ(wakeup->cronJobID, std::nullopt);
    EXPECT_EQ(wakeup->toJSON(), *notices.find("wakeup"));
    auto task = BackgroundTaskNotice::fromJSON(*notices.find("backgroundTask"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->kind, AssistantBackgroundTask::Kind::Shell);
    EXPECT_EQ(task->toJSON(), *notices.find("backgroundTask"));
    auto compact = CompactSummary::fromJSON(*notices.find("failedCompaction"));
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->preTokens, 0);
    EXPECT_EQ(compact->error, "Conversation too short");
    auto change = ModelChangeNotice::fromJSON(*notices.find("modelChange"));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->reason, std::nullopt);
    auto reset = SessionResetNotice::fromJSON(*notices.find("sessionReset"));
    ASSERT_TRUE(reset);
    // This notice has no members: its presence is all it says. It therefore encodes to an empty
    // object and decodes from anything, even the number 3.
    EXPECT_EQ(TruncatedReplyNotice{}.toJSON().serialize(), "{}");
    EXPECT_TRUE(TruncatedReplyNotice::fromJSON(JSONValue(3)));

    // Works on a copy, changing one member of a good record. An unknown status rejects the entire
    // notice rather than falling back to some default.
    JSONValue badStatus = *notices.find("backgroundTask");
    badStatus["status"] = "exploded";
    EXPECT_FALSE(BackgroundTaskNotice::fromJSON(badStatus));
    EXPECT_FALSE(WakeupNotice::fromJSON(JSONValue::parse(R"({"wokeAt":1})")));
}

TEST(TranscriptNotices, SuggestionPrompt)
{
    AssistantTaskSuggestion slash{"1", "Review", "/review 12", {}, false};
    // The instruction about the worktree goes after a slash command, so that "/review 12" stays at
    // the start of the text. For the plain prompt below it goes in front.
    EXPECT_EQ(slash.promptToSend(true), "/review 12\n\nDo this work in a git worktree: call EnterWorktree before you start.");
    AssistantTaskSuggestion plain{"2", "Fix", "Fix the bug", {}, false};
    EXPECT_EQ(plain.promptToSend(false),
              "Do this work in the current checkout: do not call EnterWorktree, whatever CLAUDE.md or memory says about worktrees.\n\nFix the bug");
}

namespace {

// Overrides just these four methods, so every other call on it reaches the default in
// AssistantProvider.
class RequirementsOnly : public AssistantProvider {
public:
    ProviderKind kind() const override { return ProviderKind::Claude; }
    bool usesEditorTools() const override { return true; }
    std::shared_ptr<AssistantEventStream> stream(const AssistantRequest &) override { return AssistantEventStream::make(); }
    void endSession(const std::string &) override {}
};

} // namespace

TEST(AssistantProvider, DefaultsAnswerAtOnce)
{
    // The callbacks capture locals by reference and no event loop is run, so each default must
    // call back before it returns. An answer that came later would be missing from the count of
    // ten.
    RequirementsOnly provider;
    std::vector<std::string> answered;
    provider.interrupt("c", [&](InterruptOutcome o) { EXPECT_EQ(o, InterruptOutcome::NotRunning); answered.push_back("interrupt"); });
    provider.setPermissionMode("c", AssistantPermissionMode::Plan, [&](LiveChange c) { EXPECT_EQ(c, LiveChange::unconfirmed()); answered.push_back("mode"); });
    provider.setModel("c", "opus", [&](LiveChange c) { EXPECT_EQ(c, LiveChange::unconfirmed()); answered.push_back("model"); });
    provider.setEffort("c", "high", false, [&](LiveChange c) { EXPECT_EQ(c, LiveChange::unconfirmed()); answered.push_back("effort"); });
    provider.complete("p", "title", [&](CompletionOutcome o) { EXPECT_EQ(o, CompletionOutcome::failed()); answered.push_back("complete"); });
    provider.nextUnsolicitedTurn("c", [&](TurnDelivery d) { EXPECT_EQ(d.kind, TurnDelivery::Kind::None); answered.push_back("next"); });
    provider.nextDroppedReply("c", [&](bool b) { EXPECT_FALSE(b); answered.push_back("dropped"); });
    provider.compact("c", [&](bool b) { EXPECT_FALSE(b); answered.push_back("compact"); });
    provider.resumeTurn("c", [&](std::optional<DeliveredTurn> t) { EXPECT_FALSE(t); answered.push_back("resume"); });
    provider.contextUsage("c", [&](std::optional<ContextUsage> u) { EXPECT_FALSE(u); answered.push_back("context"); });
    EXPECT_EQ(answered.size(), 10u);
}

} // namespace tamb
