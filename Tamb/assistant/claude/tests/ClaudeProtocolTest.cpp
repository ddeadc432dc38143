// The stream-json protocol as pure functions: the chat command line, the
// reuse signature and hand-over text, the lines this application writes and
// the lenient readers of what the agent writes.

#include <gtest/gtest.h>

#include "assistant/claude/ClaudeSessionConfig.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/claude/TurnSink.h"
#include "foundation/JoinedText.h"

namespace tamb {
namespace {

using namespace claude_json;

SessionConfig baseConfig()
{
    SessionConfig config;
    config.conversationID = "c1";
    config.model = "default";
    return config;
}

TEST(ClaudeCommandLineTest, ArgumentsPerConfiguration)
{
    const std::string fixed = "-p --input-format stream-json --output-format stream-json --verbose --include-partial-messages "
                              "--replay-user-messages --prompt-suggestions false --permission-mode ";
    const std::string tools = "--allowedTools mcp__tamb__suggest_task,mcp__tamb__dismiss_task";
    struct Row {
        const char *name;
        std::function<void(SessionConfig &)> change;
        bool resume;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"plain", [](SessionConfig &) {}, false, fixed + "default --session-id c1 --permission-prompt-tool stdio " + tools},
        {"resume wins over a fork", [](SessionConfig &c) { c.forkFrom = "f0"; c.resumeSessionAt = "m9"; }, true,
         fixed + "default --resume c1 --permission-prompt-tool stdio " + tools},
        {"fork with its cut", [](SessionConfig &c) { c.forkFrom = "f0"; c.resumeSessionAt = "m9"; }, false,
         fixed + "default --resume f0 --fork-session --session-id c1 --resume-session-at m9 --permission-prompt-tool stdio " + tools},
        {"a cut without a fork", [](SessionConfig &c) { c.resumeSessionAt = "m9"; }, false,
         fixed + "default --session-id c1 --permission-prompt-tool stdio " + tools},
        {"an empty fork", [](SessionConfig &c) { c.forkFrom = ""; }, false, fixed + "default --session-id c1 --permission-prompt-tool stdio " + tools},
        {"bypassing permissions", [](SessionConfig &c) { c.permissionMode = "bypassPermissions"; c.promptsForPermission = false; }, false,
         fixed + "bypassPermissions --session-id c1 " + tools},
        {"model, effort, flags and system", [](SessionConfig &c) {
             c.model = "Default";
             c.effort = "high";
             c.sessionFlags = {true, true};
             c.system = "Be brief.";
         },
         false,
         fixed + "default --session-id c1 --permission-prompt-tool stdio " + tools
             + " --model Default --effort high --settings {\"ultracode\":true,\"fastMode\":true} --append-system-prompt Be brief."},
        {"empty model and effort", [](SessionConfig &c) { c.model = ""; c.effort = ""; }, false,
         fixed + "default --session-id c1 --permission-prompt-tool stdio " + tools},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionConfig config = baseConfig();
        row.change(config);
        EXPECT_EQ(joined(claudeChatArguments(config, row.resume), " "), row.expected);
    }
}

TEST(ClaudeCommandLineTest, SignatureAndHandoverText)
{
    SessionConfig config = baseConfig();
    config.cwd = "/work/a|b";
    config.permissionsRevision = 3;
    config.runner.command = "  \n";
    EXPECT_EQ(config.signature(), "/work/a|b|false|3|-|-|local");
    config.credential = AssistantCredential::token("one");
    const std::string withToken = config.signature();
    EXPECT_EQ(withToken.size(), std::string("/work/a|b|false|3|t12345678|-|local").size());
    EXPECT_EQ(withToken.find("one"), std::string::npos);
    SessionConfig same = config;
    same.model = "opus";
    same.effort = "high";
    same.permissionMode = "plan";
    EXPECT_EQ(same.signature(), withToken); // retunable fields are not part of it
    same.credential = AssistantCredential::token("two");
    EXPECT_NE(same.signature(), withToken);
    same.runner.command = "ssh box";
    same.storeDir = "/cfg";
    same.sessionFlags.fastMode = true;
    const std::string full = same.signature();
    EXPECT_EQ(full.rfind("/work/a|b|true|3|t", 0), 0u);
    EXPECT_EQ(full.size(), std::string("/work/a|b|true|3|t12345678|/cfg|ssh box").size());
    EXPECT_EQ(same.signature().substr(same.signature().rfind("|/cfg|")), "|/cfg|ssh box");

    HandoverTuning tuning{"/path/with|mode=odd|false|0|-|-|local", std::nullopt, true, "opus", "acceptEdits"};
    EXPECT_EQ(tuning.meta(), "/path/with|mode=odd|false|0|-|-|local|effort=-|ultra=true|model=opus|mode=acceptEdits");
    EXPECT_EQ(HandoverTuning::fromMeta(tuning.meta()), tuning);
    tuning.effort = "xhigh";
    EXPECT_EQ(HandoverTuning::fromMeta(tuning.meta()), tuning);
    EXPECT_EQ(HandoverTuning::fromMeta("sig-only"), (HandoverTuning{"sig-only", std::nullopt, false, "", ""}));
}

TEST(ClaudeLinesTest, ControlLines)
{
    const std::string request = controlRequestLine("r1", "set_model", {{"model", JSONValue("opus")}, {"subtype", JSONValue("wrong")}});
    EXPECT_EQ(request, R"({"request":{"model":"opus","subtype":"set_model"},"request_id":"r1","type":"control_request"})"
                       "\n");
    EXPECT_EQ(controlResponseLine("a1", JSONValue::object()), R"({"response":{"request_id":"a1","response":{},"subtype":"success"},"type":"control_response"})"
                                                              "\n");
    EXPECT_EQ(hookCallbackResponse(JSONValue::parse(R"({"callback_id":"other"})")).serialize(), "{}");
    EXPECT_EQ(hookCallbackResponse(JSONValue::parse(R"({})")).serialize(), "{}");
    EXPECT_EQ(planFeedbackText(std::string(" \n\t ")), "The user wants to keep planning. Continue refining the plan.");
    EXPECT_EQ(planFeedbackText(std::string(" fewer steps\n")), "The user wants to keep planning. Here's what to change:\n\nfewer steps");
}

TEST(ClaudeReadersTest, PermissionDetail)
{
    struct Row {
        const char *tool;
        const char *input;
        std::optional<std::string> detail;
    };
    const std::vector<Row> rows = {
        {"Bash", R"({"command":"ls"})", "ls"},
        {"Edit", R"({"file_path":"/a.c","old_string":"x"})", "/a.c"},
        {"WebFetch", R"({"query":"weather"})", "weather"},
        {"WebFetch", R"({"url":5,"query":"weather"})", std::nullopt},
        {"ExitPlanMode", R"({"plan":"do it"})", "do it"},
        {"Bash", R"({"command":["ls"]})", std::nullopt},
        {"Custom", R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {"Custom", R"({})", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.tool) + " " + row.input);
        EXPECT_EQ(permissionDetail(row.tool, JSONValue::parse(row.input)), row.detail);
    }
}

TEST(ClaudeReadersTest, ResultOwnership)
{
    struct Row {
        const char *name;
        AssistantTurnKind kind;
        std::optional<std::string> messageID;
        long long awaitingTools;
        bool interrupted;
        const char *result;
        bool owned;
    };
    const std::vector<Row> rows = {
        {"our uuid while tools run", AssistantTurnKind::Send, "m1", 2, false, R"({"user_message_uuid":"m1"})", true},
        {"another uuid", AssistantTurnKind::Send, "m1", 0, false, R"({"user_message_uuid":"m2"})", false},
        {"another uuid, interrupted", AssistantTurnKind::Send, "m1", 0, true, R"({"user_message_uuid":"m2"})", true},
        {"no uuid, a tool running", AssistantTurnKind::Send, "m1", 1, false, R"({})", false},
        {"no uuid, no tools", AssistantTurnKind::Send, "m1", 0, false, R"({})", true},
        {"task notification on a send turn", AssistantTurnKind::Send, "m1", 0, false, R"({"origin":{"kind":"task-notification"}})", false},
        {"task notification, unsolicited", AssistantTurnKind::Unsolicited, std::nullopt, 0, false,
         R"({"origin":{"kind":"task-notification"}})", true},
        {"task notification, resumed", AssistantTurnKind::Resumed, std::nullopt, 0, false, R"({"origin":{"kind":"task-notification"}})", true},
        {"handed uuid, resumed", AssistantTurnKind::Resumed, std::nullopt, 0, false, R"({"user_message_uuid":"x"})", true},
        {"handed uuid, resumed with tools", AssistantTurnKind::Resumed, std::nullopt, 1, false, R"({"user_message_uuid":"x"})", false},
        {"other origin", AssistantTurnKind::Send, "m1", 0, false, R"({"origin":{"kind":"peer"}})", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TurnSink sink(row.kind, row.messageID, AssistantEventStream::make());
        sink.awaitingTools = row.awaitingTools;
        sink.interrupted = row.interrupted;
        EXPECT_EQ(resultBelongsToTurn(JSONValue::parse(row.result), sink), row.owned);
    }
}

TEST(ClaudeReadersTest, TurnStatistics)
{
    EXPECT_FALSE(turnStats(JSONValue::parse(R"({"usage":{"output_tokens":3}})"), 10));
    const auto bare = turnStats(JSONValue::parse(R"({"duration_ms":5})"), 10);
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (TurnStats{5, 10, 0, std::nullopt, std::nullopt}));
    const auto full = turnStats(JSONValue::parse(R"({"duration_ms":5,"total_cost_usd":0.25,"usage":{"output_tokens":3},
        "modelUsage":{"a-small":{"inputTokens":10,"contextWindow":100000},"b-large":{"inputTokens":5,"cacheReadInputTokens":50,"contextWindow":200000},"c":"junk"}})"),
                                10);
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (TurnStats{5, 10, 3, 0.25, 200000}));
}

TEST(ClaudeReadersTest, BufferedLineSummary)
{
    EXPECT_EQ(bufferedLineSummary({}), "");
    EXPECT_EQ(bufferedLineSummary({R"({"type":"system","subtype":"init"})", R"({"type":"assistant"})", R"({"type":"assistant"})",
                                   R"({"type":"result","subtype":"success"})", "not json"}),
              "system/init, assistant ×2, result/success, ?");
    EXPECT_EQ(bufferedLineSummary(std::vector<std::string>(201, R"({"type":"assistant"})")), "assistant ×200, +1 line(s) unread");
}

TEST(ClaudeReadersTest, SideAnswersAndSmallReaders)
{
    EXPECT_FALSE(parseSideAnswer(JSONValue::parse(R"({"synthetic":true})")));
    const auto answer = parseSideAnswer(JSONValue::parse(R"({"response":"42","refusal_fallback":{"fallback_model":"haiku"}})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "42");
    EXPECT_FALSE(answer->synthetic);
    EXPECT_EQ(answer->fallbackNotice, "Answered by haiku.");
    EXPECT_EQ(parseSideAnswer(JSONValue::parse(R"({"response":"x","refusal_fallback":{"fallback_model":"haiku","original_model":"opus"}})"))
                  ->fallbackNotice,
              "Answered by haiku — opus declined this one.");
    EXPECT_EQ(retryStatus(JSONValue::parse(R"({"retryAttempt":2})")), std::make_pair(2, 0));
    EXPECT_FALSE(retryStatus(JSONValue::parse(R"({"maxRetries":2})")));
    EXPECT_EQ(compactSummary(JSONValue::parse(R"({"compact_metadata":{"trigger":"auto","pre_tokens":900,"post_tokens":"x"}})")),
              (CompactSummary{"auto", 900, 0, 0, std::nullopt}));
    EXPECT_FALSE(isTurnTraffic("system", std::string("status")));
    EXPECT_FALSE(isTurnTraffic("system", std::string("background_tasks_changed")));
    EXPECT_FALSE(isTurnTraffic("system", std::string("task_notification")));
    EXPECT_FALSE(isTurnTraffic("system", std::nullopt));
    EXPECT_TRUE(isTurnTraffic("system", std::string("init")));
    EXPECT_TRUE(isTurnTraffic("assistant", std::nullopt));
    EXPECT_TRUE(isTurnTraffic("stream_event", std::nullopt));
    EXPECT_FALSE(isTurnTraffic("result", std::nullopt));
    EXPECT_FALSE(isTurnTraffic("user", std::nullopt));
    EXPECT_EQ(permissionModeFromCLI("default"), AssistantPermissionMode::Manual);
    EXPECT_FALSE(permissionModeFromCLI("manual"));
    EXPECT_EQ(permissionModeFromCLI("plan"), AssistantPermissionMode::Plan);
    EXPECT_EQ(cliPermissionMode(AssistantPermissionMode::Manual), "default");
}

TEST(ClaudeReadersTest, PeerMessages)
{
    const Date now = Date::fromReference(500);
    EXPECT_FALSE(readPeerMessage(JSONValue::parse(R"({"type":"user","message":{"content":"hi"}})"), now));
    EXPECT_FALSE(readPeerMessage(JSONValue::parse(R"({"origin":{"kind":"notpeer","body":"x"}})"), now));
    const auto body = readPeerMessage(JSONValue::parse(R"({"origin":{"kind":"peer-session","from":"uds:/x.sock","name":"Review","fromMode":"plan","msg_id":"m","body":"  look  "}})"), now);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (PeerMessage{"uds:/x.sock", "Review", "plan", "look", "m", now, std::nullopt}));
    const auto handback = readPeerMessage(JSONValue::parse(R"({"origin":{"kind":"peer","handback":true,"senderTaskId":"task-1"},
        "message":{"content":[{"type":"text","text":"[Subagent hand-back]"},{"type":"text","text":"The report follows:\n  done"}]}})"),
                                          now);
    ASSERT_TRUE(handback);
    EXPECT_EQ(handback->from, "task-1");
    EXPECT_EQ(handback->handbackTaskID, "task-1");
    EXPECT_EQ(handback->text, "done");
    const auto wrapped = readPeerMessage(JSONValue::parse(R"({"origin":{"kind":"peer","from":"a"},
        "message":{"content":"<cross-session-message from=\"b\">hello</cross-session-message>"}})"),
                                         now);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->from, "b");
    EXPECT_EQ(wrapped->text, "hello");
}

TEST(ClaudeReadersTest, WakeupsAndCronJobsFromToolCalls)
{
    const Date now = Date::fromReference(1000);
    const auto thirty = wakeupFromToolInput(JSONValue::parse(R"({"delaySeconds":30})"), now);
    ASSERT_TRUE(thirty);
    EXPECT_EQ(thirty->earliest, now.addingSeconds(55));
    EXPECT_EQ(thirty->until, now.addingSeconds(180));
    const auto long_ = wakeupFromToolInput(JSONValue::parse(R"({"delaySeconds":7200,"reason":"  "})"), now);
    EXPECT_EQ(long_->earliest, now.addingSeconds(3595));
    EXPECT_EQ(long_->until, now.addingSeconds(3720));
    EXPECT_FALSE(long_->reason);
    EXPECT_FALSE(wakeupFromToolInput(JSONValue::parse(R"({"delaySeconds":"60"})"), now));
    EXPECT_FALSE(wakeupFromToolInput(JSONValue::parse(R"({"delaySeconds":60,"stop":true})"), now));

    const JSONValue input = JSONValue::parse(R"({"cron":"*/5 * * * *","prompt":"poll","recurring":true})");
    const auto oneShot = cronJobFromToolCall(input, JSONValue::parse(R"({"id":"j1","recurring":false})"), now);
    ASSERT_TRUE(oneShot);
    EXPECT_FALSE(oneShot->recurring);
    EXPECT_EQ(oneShot->createdAt, now);
    EXPECT_TRUE(cronJobFromToolCall(JSONValue::parse(R"({"cron":"0 * * * *"})"), JSONValue::parse(R"({"id":"j2"})"), now)->recurring);
    EXPECT_FALSE(cronJobFromToolCall(input, JSONValue::parse(R"({"id":""})"), now));
    EXPECT_FALSE(cronJobFromToolCall(JSONValue::parse(R"({"cron":"nonsense"})"), JSONValue::parse(R"({"id":"j3"})"), now));
}

} // namespace
} // namespace tamb
