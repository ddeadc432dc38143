// A chat session against the stand-in agent: the launch, the stdin lines,
// the events of a turn, the agent's control requests and how turns end.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "agents/AgentFolderTrust.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/claude/TambAgentTools.h"
#include "agents/AgentCLI.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace claude_testing;

const auto *const kStandinEnvironment = installStandinBeforeTests();

std::vector<std::string> strings(const JSONValue &array)
{
    std::vector<std::string> out;
    if (const auto *items = array.asArray())
        for (const JSONValue &item : *items) out.push_back(item.asString().value_or("?"));
    return out;
}

class CLISessionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto &session : m_sessions) {
            const pid_t pid = session->pid();
            session->close(true);
            killProcess(pid);
        }
    }

    std::shared_ptr<CLISession> launch(const SessionConfig &config, bool resume = false, Clock &clock = Clock::system())
    {
        auto launched = CLISession::launch(config, resume, clock);
        EXPECT_TRUE(launched) << (launched ? "" : launched.error().message);
        if (!launched) return nullptr;
        m_sessions.push_back(*launched);
        return *launched;
    }

    std::shared_ptr<CLISession> launchPlaying(const std::vector<std::string> &steps, Clock &clock = Clock::system())
    {
        const std::string id = newConversationID();
        writeScenario(id, steps);
        return launch(chatConfig(id), false, clock);
    }

    std::vector<std::shared_ptr<CLISession>> m_sessions;
};

// In a folder the user has not trusted (no answer, or "Don't Trust") the
// chat reads the user's own settings only: the folder's hooks and MCP
// servers stay out. Trusted, it runs as the user configured claude.
TEST_F(CLISessionTest, TheProcessGetsTheChatCommandLineAndEnvironment)
{
    struct Reset {
        ~Reset() { AgentFolderTrust::setPolicy(nullptr); }
    } reset;
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        AgentFolderTrust::setPolicy([trusted](const std::string &) { return trusted; });
        SessionConfig config = chatConfig(newConversationID());
        config.model = "opus";
        config.effort = "high";
        config.sessionFlags.ultracode = true;
        config.system = "Be brief.";
        config.credential = AssistantCredential::token("sk-ant-oat01-secret");
        auto session = launch(config);
        ASSERT_TRUE(session);
        const JSONValue launched = recordedLaunch(session->pid());
        std::vector<std::string> expected = claudeChatArguments(config, false);
        if (!trusted) expected.insert(expected.end(), {"--setting-sources", "user"});
        EXPECT_EQ(strings(*launched.find("argv")), expected);
        const JSONValue *environment = launched.find("env");
        ASSERT_TRUE(environment);
        EXPECT_EQ(environment->string(AgentCLI::claude().tokenVariable), "sk-ant-oat01-secret");
        EXPECT_EQ(launched.string("cwd"), config.cwd);
    }
}

TEST_F(CLISessionTest, InitializeGoesOutBeforeTheFirstUserLine)
{
    auto session = launch(chatConfig(newConversationID()));
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("hi"), UserContentPiece::imagePiece("image/png", "AAAA")}));
    ASSERT_TRUE(turn.waitForEnd());
    const auto lines = recordedStdin(session->pid());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].string("type"), "control_request");
    const JSONValue *request = lines[0].find("request");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->string("subtype"), "initialize");
    EXPECT_EQ(request->find("sdkMcpServers")->serialize(), R"(["tamb"])");
    EXPECT_EQ(request->find("hooks")->serialize(),
              R"({"PostToolUse":[{"hookCallbackIds":["tamb-approved-plan"],"matcher":"ExitPlanMode"}]})");
    EXPECT_EQ(lines[1].string("type"), "user");
    const std::string uuid = lines[1].string("uuid").value_or("");
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid, [&] {
        std::string lower = uuid;
        for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }());
    EXPECT_EQ(lines[1].find("message")->serialize(),
              R"({"content":[{"text":"hi","type":"text"},{"source":{"data":"AAAA","media_type":"image/png","type":"base64"},"type":"image"}],"role":"user"})");
}

TEST_F(CLISessionTest, DeltasAndBlocksBecomeEventsInOrder)
{
    LogWatcher log;
    auto session = launch(chatConfig(newConversationID()));
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("hi")}));
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_FALSE(turn.failure());
    EXPECT_EQ(turn.names(), (std::vector<std::string>{"backgroundTasks", "scheduled", "sessionModel", "cliVersion", "slashCommands",
                                                      "textDelta", "usage", "textDelta", "usage", "usage", "forkPoint",
                                                      "resolvedModel", "contextTokens", "complete"}));
    const auto texts = turn.all<assistant_event::TextDelta>();
    EXPECT_EQ(texts[0].text + texts[1].text, "Hello from the stand-in.");
    const auto complete = turn.all<assistant_event::Complete>().at(0);
    ASSERT_EQ(complete.message.content.size(), 1u);
    EXPECT_EQ(complete.message.content[0].as<ContentBlock::Text>()->text, "Hello from the stand-in.");
    EXPECT_EQ(complete.stopReason, StopReason::endTurn());
    ASSERT_TRUE(complete.stats);
    EXPECT_EQ(complete.stats->durationMs, 42);
    EXPECT_EQ(complete.stats->inputTokens, 120);
    EXPECT_EQ(complete.stats->outputTokens, 6);
    EXPECT_EQ(complete.stats->contextWindow, 200000);
    // The agent's echo of our own line is recognised and dropped.
    EXPECT_TRUE(log.contains("the CLI took our send "));
    // A second turn on the same process.
    TurnRecorder second(session->sendUserLine({UserContentPiece::textPiece("again")}));
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_FALSE(second.failure());
}

// What a turn shows while it runs: the live text, thinking and tool events,
// each with its text, in order.
std::vector<std::string> liveEvents(const TurnRecorder &turn)
{
    std::vector<std::string> out;
    for (const AssistantEvent &event : turn.events()) {
        if (const auto *text = std::get_if<assistant_event::TextDelta>(&event)) out.push_back("text:" + text->text);
        else if (const auto *thinking = std::get_if<assistant_event::ThinkingDelta>(&event)) out.push_back("thinking:" + thinking->text);
        else if (const auto *started = std::get_if<assistant_event::ToolUseStarted>(&event)) out.push_back("started:" + started->name);
        else if (const auto *block = std::get_if<assistant_event::ToolBlock>(&event)) out.push_back("block:" + std::string(rawValue(block->block.kind())));
        else if (std::holds_alternative<assistant_event::Complete>(event)) out.push_back("complete");
    }
    return out;
}

TEST_F(CLISessionTest, ATurnBuildsTheSameBlocksWithAndWithoutPartialMessages)
{
    const std::vector<std::string> firstStream = {
        R"({"send":{"type":"stream_event","event":{"type":"message_start"}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"thinking"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Look first."}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"text"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Let me look."}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":2,"content_block":{"type":"tool_use","name":"Read"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"file"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"message_delta","usage":{"output_tokens":12}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"message_stop"}}})",
    };
    const std::vector<std::string> secondStream = {
        R"({"send":{"type":"stream_event","event":{"type":"message_start"}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Done."}}}})",
        R"({"send":{"type":"stream_event","event":{"type":"message_stop"}}})",
    };
    const auto scenario = [&](bool partial) {
        std::vector<std::string> steps{R"({"expect":{"type":"user"}})"};
        if (partial) steps.insert(steps.end(), firstStream.begin(), firstStream.end());
        steps.push_back(R"({"send":{"type":"assistant","uuid":"a1","message":{"model":"claude-standin","usage":{"input_tokens":10},"content":[
            {"type":"thinking","thinking":"Look first.","signature":"sig"},{"type":"text","text":"Let me look."},
            {"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/a.c"}}]}}})");
        // A sub-agent's line never reaches the turn.
        steps.push_back(R"({"send":{"type":"assistant","parent_tool_use_id":"t1","message":{"content":[{"type":"text","text":"sub-agent"}]}}})");
        steps.push_back(R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":[
            {"type":"text","text":"int x;"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]}]}}})");
        if (partial) steps.insert(steps.end(), secondStream.begin(), secondStream.end());
        steps.push_back(R"({"send":{"type":"assistant","uuid":"a2","message":{"content":[{"type":"text","text":"Done."}]}}})");
        steps.push_back(R"({"send":{"type":"result","subtype":"success","is_error":false,"duration_ms":5}})");
        for (std::string &step : steps) step.erase(std::remove(step.begin(), step.end(), '\n'), step.end());
        return steps;
    };
    const std::vector<ContentBlock> blocks{
        ContentBlock::thinking("Look first.", "sig"), ContentBlock::text("Let me look."),
        ContentBlock::toolUse("t1", "Read", JSONValue::parse(R"({"file_path":"/a.c"})")), ContentBlock::toolResult("t1", "int x;", false),
        ContentBlock::image("image/png", "AAAA"), ContentBlock::text("Done.")};
    const std::vector<std::vector<std::string>> expectedEvents{
        // Without partial messages the whole messages carry the live text,
        // each later text block on a new line.
        {"thinking:Look first.", "text:\nLet me look.", "block:toolUse", "started:Read", "block:toolResult", "block:image", "text:\nDone.",
         "complete"},
        // With them the deltas do, and the whole messages only add blocks.
        {"thinking:", "thinking:Look first.", "text:Let me look.", "started:Read", "block:toolUse", "block:toolResult", "block:image",
         "text:Done.", "complete"},
    };
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "with partial messages" : "without partial messages");
        auto session = launchPlaying(scenario(partial));
        ASSERT_TRUE(session);
        TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("look")}));
        ASSERT_TRUE(turn.waitForEnd());
        EXPECT_FALSE(turn.failure());
        EXPECT_EQ(liveEvents(turn), expectedEvents[partial ? 1 : 0]);
        const auto complete = turn.all<assistant_event::Complete>();
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0].message.content, blocks);
        ASSERT_TRUE(complete[0].stats);
        EXPECT_EQ(complete[0].stats->inputTokens, 10);
    }
}

TEST_F(CLISessionTest, ASecondSendWhileAReplyStreamsFailsAndLeavesTheFirstAlone)
{
    auto session = launchPlaying({R"({"expect":{"type":"user"}})", R"({"sleep":300})", R"({"defaultTurn":true})"});
    ASSERT_TRUE(session);
    TurnRecorder first(session->sendUserLine({UserContentPiece::textPiece("one")}));
    TurnRecorder second(session->sendUserLine({UserContentPiece::textPiece("two")}));
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.failure(), AssistantError::cli("The assistant is still finishing a reply."));
    ASSERT_TRUE(first.waitForEnd());
    EXPECT_FALSE(first.failure());
}

TEST_F(CLISessionTest, APermissionCardRoundTrip)
{
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"own-1","request":{"subtype":"can_use_tool","tool_name":"mcp__tamb__get_editor_context","input":{"x":1}}}})",
        R"({"expect":{"type":"control_response","request_id":"own-1"}})",
        R"({"send":{"type":"control_request","request_id":"borrowed-1","request":{"subtype":"can_use_tool","tool_name":"mcp__tamb__delete_everything","input":{}}}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","display_name":"Shell","input":{"command":"ls -la"},"permission_suggestions":[{"type":"addRules","destination":"session"}]}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("list files")}));
    ASSERT_TRUE(waitUntil([&] { return turn.all<assistant_event::PermissionRequest>().size() == 2; }));
    const auto cards = turn.all<assistant_event::PermissionRequest>();
    // Only the editor's own tool names pass without a card: another server
    // cannot borrow the prefix.
    EXPECT_EQ(cards[0].request.id, "borrowed-1");
    const AssistantPermissionRequest &card = cards[1].request;
    EXPECT_EQ(card.id, "perm-1");
    EXPECT_EQ(card.toolName, "Shell");
    EXPECT_EQ(card.detail, "ls -la");
    EXPECT_TRUE(card.hasAlwaysOption);
    EXPECT_FALSE(card.isPlanApproval);
    card.respond(PermissionVerdict::AllowAlways);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_FALSE(turn.failure());

    const auto lines = recordedStdin(session->pid());
    std::map<std::string, JSONValue> answers;
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response") answers[line.find("response")->string("request_id").value_or("")] = line;
    ASSERT_TRUE(answers.count("own-1"));
    EXPECT_EQ(answers["own-1"].find("response")->find("response")->serialize(), R"({"behavior":"allow","updatedInput":{"x":1}})");
    ASSERT_TRUE(answers.count("perm-1"));
    EXPECT_EQ(answers["perm-1"].find("response")->find("response")->serialize(),
              R"({"behavior":"allow","updatedInput":{"command":"ls -la"},"updatedPermissions":[{"destination":"session","type":"addRules"}]})");
    EXPECT_FALSE(answers.count("borrowed-1"));

    // An answer after the session closed is dropped with a log line.
    LogWatcher log;
    session->close(true);
    cards[0].request.respond(PermissionVerdict::Deny);
    EXPECT_TRUE(log.contains("dropping the deny of mcp__tamb__delete_everything approval borrowed-1: the session is closed"));
}

TEST_F(CLISessionTest, MalformedAndUnknownControlRequestsGetTheProtocolsErrorAndNoCard)
{
    // Each request is answered before the agent goes on; the first comes
    // before any turn is open.
    const auto request = [](const std::string &id, const std::string &body) {
        return R"({"send":{"type":"control_request","request_id":")" + id + R"(","request":)" + body + "}}";
    };
    const auto answered = [](const std::string &id) { return R"({"expect":{"type":"control_response","request_id":")" + id + R"("}})"; };
    auto session = launchPlaying({
        request("early", R"({"subtype":"rewind_files"})"),
        answered("early"),
        R"({"expect":{"type":"user"}})",
        request("null-input", R"({"subtype":"can_use_tool","tool_name":"Bash","input":null})"),
        answered("null-input"),
        request("list-input", R"({"subtype":"can_use_tool","tool_name":"Write","input":["a.txt"]})"),
        answered("list-input"),
        request("no-tool", R"({"subtype":"can_use_tool","input":{"command":"ls"}})"),
        answered("no-tool"),
        request("unknown", R"({"subtype":"elicit_everything","input":{}})"),
        answered("unknown"),
        request("no-subtype", R"({"tool_name":"Bash"})"),
        answered("no-subtype"),
        request("perm-2", R"({"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}})"),
        answered("perm-2"),
        R"({"defaultTurn":true})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("go")}));
    ASSERT_TRUE(turn.waitForEvent("permissionRequest"));
    const auto cards = turn.all<assistant_event::PermissionRequest>();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].request.id, "perm-2") << "only the well-formed request becomes a card";
    cards[0].request.respond(PermissionVerdict::Allow);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_FALSE(turn.failure());

    std::map<std::string, JSONValue> answers;
    for (const JSONValue &line : recordedStdin(session->pid()))
        if (line.string("type") == "control_response") answers[line.find("response")->string("request_id").value_or("")] = *line.find("response");
    const std::vector<std::pair<std::string, std::string>> errors{
        {"early", "Unsupported control request subtype: rewind_files"},
        {"null-input", "Malformed can_use_tool request: input is not an object"},
        {"list-input", "Malformed can_use_tool request: input is not an object"},
        {"no-tool", "Malformed can_use_tool request: tool_name is not a string"},
        {"unknown", "Unsupported control request subtype: elicit_everything"},
        {"no-subtype", "Malformed control request: no subtype"},
    };
    for (const auto &[id, message] : errors) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(answers.count(id));
        EXPECT_EQ(answers[id].serialize(), JSONValue::object({{"error", JSONValue(message)}, {"request_id", JSONValue(id)},
                                                              {"subtype", JSONValue("error")}})
                                               .serialize())
            << "an error answer, never a verdict";
    }
    EXPECT_EQ(answers["perm-2"].find("response")->serialize(), R"({"behavior":"allow","updatedInput":{"command":"ls"}})");
}

TEST_F(CLISessionTest, PlanAndQuestionCardsWriteTheirAnswers)
{
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"plan-1","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":{"plan":"Step 1","planFilePath":"/tmp/p.md"}}}})",
        R"({"expect":{"type":"control_response","request_id":"plan-1"}})",
        R"({"send":{"type":"control_request","request_id":"ask-1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"question":"Which?","header":"Pick","multiSelect":true,"options":[{"label":"A","description":"first"},{"label":"B"}]}]}}}})",
        R"({"expect":{"type":"control_response","request_id":"ask-1"}})",
        R"({"defaultTurn":true})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("plan it")}));
    ASSERT_TRUE(turn.waitForEvent("permissionRequest"));
    const auto plan = turn.all<assistant_event::PermissionRequest>().at(0).request;
    EXPECT_TRUE(plan.isPlanApproval);
    EXPECT_EQ(plan.planFilePath, "/tmp/p.md");
    EXPECT_EQ(plan.detail, "Step 1");
    ASSERT_TRUE(plan.respondToPlan);
    plan.respondToPlan(PlanDecision::accept(AssistantPermissionMode::Manual, std::string("Step 1, edited")));
    ASSERT_TRUE(turn.waitForEvent("questionRequest"));
    const auto question = turn.all<assistant_event::QuestionRequest>().at(0).request;
    ASSERT_EQ(question.questions.size(), 1u);
    EXPECT_EQ(question.questions[0].text, "Which?");
    EXPECT_TRUE(question.questions[0].multiSelect);
    EXPECT_EQ(question.questions[0].options[0].detail, "first");
    question.respond({{"Which?", std::vector<std::string>{"A", "B"}}});
    ASSERT_TRUE(turn.waitForEnd());

    const auto lines = recordedStdin(session->pid());
    std::map<std::string, std::string> answers;
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response")
            answers[line.find("response")->string("request_id").value_or("")] = line.find("response")->find("response")->serialize();
    EXPECT_EQ(answers["plan-1"],
              R"({"behavior":"allow","updatedInput":{"plan":"Step 1, edited","planFilePath":"/tmp/p.md"},"updatedPermissions":[{"destination":"session","mode":"default","type":"setMode"}]})");
    EXPECT_EQ(answers["ask-1"],
              R"({"behavior":"allow","updatedInput":{"answers":{"Which?":["A","B"]},"questions":[{"header":"Pick","multiSelect":true,"options":[{"description":"first","label":"A"},{"label":"B"}],"question":"Which?"}]}})");
}

TEST_F(CLISessionTest, TheMCPBridgeAndThePlanHook)
{
    installTambAgentToolsHandler([](const JSONValue &message) {
        TambAgentToolsOutcome outcome;
        if (const JSONValue *id = message.find("id")) {
            JSONValue reply = JSONValue::object();
            reply["jsonrpc"] = "2.0";
            reply["id"] = *id;
            reply["result"]["tools"] = JSONValue::array();
            outcome.reply = std::move(reply);
        }
        if (message.string("method") == "tools/call")
            outcome.event = assistant_event::TaskSuggested{AssistantTaskSuggestion{"s1", "Add tests", "Write them", std::nullopt, false}};
        return outcome;
    });
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"m1","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{}}}}})",
        R"({"send":{"type":"control_request","request_id":"m2","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","method":"notifications/initialized"}}}})",
        R"({"send":{"type":"control_request","request_id":"m3","request":{"subtype":"mcp_message","server_name":"elsewhere","message":{"jsonrpc":"2.0","id":1}}}})",
        R"({"send":{"type":"control_request","request_id":"h1","request":{"subtype":"hook_callback","callback_id":"tamb-approved-plan","input":{}}}})",
        R"({"send":{"type":"control_request","request_id":"h2","request":{"subtype":"hook_callback","callback_id":"other"}}})",
        R"({"expect":{"type":"control_response","request_id":"h2"}})",
        R"({"defaultTurn":true})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("go")}));
    ASSERT_TRUE(turn.waitForEnd());
    installTambAgentToolsHandler(nullptr);
    EXPECT_EQ(turn.all<assistant_event::TaskSuggested>().size(), 1u);
    std::map<std::string, std::string> answers;
    for (const JSONValue &line : recordedStdin(session->pid()))
        if (line.string("type") == "control_response")
            answers[line.find("response")->string("request_id").value_or("")] = line.find("response")->find("response")->serialize();
    EXPECT_EQ(answers["m1"], R"({"mcp_response":{"id":7,"jsonrpc":"2.0","result":{"tools":[]}}})");
    EXPECT_EQ(answers["m2"], "{}") << "a notification is taken with no JSON-RPC reply";
    EXPECT_EQ(answers["m3"], R"({"mcp_response":{"error":{"code":-32602,"message":"Unknown MCP server elsewhere"},"id":0,"jsonrpc":"2.0"}})");
    EXPECT_EQ(answers["h1"], JSONValue::object({{"hookSpecificOutput", JSONValue::object({{"additionalContext", JSONValue(claude_json::approvedPlanContext)},
                                                                                         {"hookEventName", JSONValue("PostToolUse")}})}})
                                 .serialize());
    EXPECT_EQ(answers["h2"], "{}");
}

TEST_F(CLISessionTest, AResultWaitsForTheToolsItsTurnAwaits)
{
    LogWatcher log;
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make"}},{"type":"tool_use","id":"t2","name":"Read","input":{}}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"duration_ms":1}})",
        R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"},{"type":"tool_result","tool_use_id":"t2","content":"ok"},{"type":"tool_result","tool_use_id":"t9","content":"extra"}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"duration_ms":2}})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("build")}));
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_TRUE(log.contains("refusing a result this turn doesn't own (awaitingTools: 2, kind: send)"));
    const auto complete = turn.all<assistant_event::Complete>();
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].stats->durationMs, 2);
    EXPECT_EQ(complete[0].message.content.size(), 5u);
}

TEST_F(CLISessionTest, ErrorResultsExplainThemselves)
{
    struct Row {
        std::vector<std::string> steps;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {{R"({"send":{"type":"result","is_error":true,"result":"API Error: 500 sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","duration_ms":1}})"}, ""},
        {{R"({"stderr":"first line\nlast line\n"})", R"({"sleep":200})", R"({"send":{"type":"result","is_error":true,"duration_ms":1}})"}, "last line"},
        {{R"({"send":{"type":"result","is_error":true,"subtype":"error_max_turns"}})"}, "The assistant stopped: error max turns."},
        {{R"({"send":{"type":"result","is_error":true}})"}, "The assistant stopped without a reply."},
    };
    for (const Row &row : rows) {
        std::vector<std::string> steps = {R"({"expect":{"type":"user"}})"};
        steps.insert(steps.end(), row.steps.begin(), row.steps.end());
        auto session = launchPlaying(steps);
        ASSERT_TRUE(session);
        TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
        ASSERT_TRUE(turn.waitForEnd());
        const auto complete = turn.all<assistant_event::Complete>().at(0);
        EXPECT_EQ(complete.stopReason.kind, StopReason::Kind::Failed);
        if (row.detail.empty()) {
            EXPECT_EQ(complete.stopReason.detail.find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos) << complete.stopReason.detail;
            EXPECT_EQ(complete.stopReason.detail.rfind("API Error: 500 ", 0), 0u);
        } else {
            EXPECT_EQ(complete.stopReason.detail, row.detail);
        }
    }
}

TEST_F(CLISessionTest, AnExitMidTurnFailsTheTurnWithTheAgentsWords)
{
    struct Row {
        const char *name;
        std::vector<std::string> steps;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"not found", {R"({"stderr":"env: 'claude': No such file or directory\n"})", R"({"exit":127})"},
         AgentCLI::claude().notFoundMessage()},
        {"exit 127 alone", {R"({"exit":127})"}, AgentCLI::claude().notFoundMessage()},
        {"stderr tail", {R"({"stderr":"\n  fatal: out of cheese  \n"})", R"({"exit":3})"}, "fatal: out of cheese"},
        {"killed", {R"({"kill":"SIGKILL"})"}, "The assistant session ended unexpectedly."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogWatcher log;
        std::vector<std::string> steps = {R"({"expect":{"type":"user"}})"};
        steps.insert(steps.end(), row.steps.begin(), row.steps.end());
        auto session = launchPlaying(steps);
        ASSERT_TRUE(session);
        bool closedCalled = false;
        session->setOnClosed([&] { closedCalled = true; });
        TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
        ASSERT_TRUE(turn.waitForEnd());
        EXPECT_EQ(turn.failure(), AssistantError::cli(row.expected));
        EXPECT_TRUE(log.contains("claude process exited unexpectedly (status "));
        EXPECT_TRUE(log.contains("midTurn: true"));
        EXPECT_TRUE(waitUntil([&] { return closedCalled; }));
        EXPECT_TRUE(session->isClosed());
    }
}

TEST_F(CLISessionTest, TheStderrTailIsCapped)
{
    auto session = launchPlaying({R"({"stderrBytes":4464,"fill":"a"})", R"({"stderrBytes":65536,"fill":"b"})", R"({"hang":true})"});
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitUntil([&] { return session->snapshot().stderrBytes == CLISession::stderrCap; }));
    // Give any late bytes a moment; the tail stays exactly the newest 64 KiB.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    const auto snapshot = session->snapshot();
    EXPECT_EQ(snapshot.stderrBytes, 65536u);
    EXPECT_EQ(snapshot.stderrTail, std::string(65536, 'b'));
}

TEST_F(CLISessionTest, MalformedOutputNeverReachesATurn)
{
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"raw":"not json\n\n[1,2]\n{\"type\":5}\n{\"no\":\"type\"}\n"})",
        R"({"raw":"{\"type\":\"assis"})",
        R"({"sleep":50})",
        R"({"raw":"tant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"split\"}]}}\n"})",
        R"({"send":{"type":"assistant","parent_tool_use_id":"sub-1","message":{"content":[{"type":"text","text":"subagent"}]}}})",
        R"({"send":{"type":"control_response","response":{"request_id":"nobody","subtype":"success"}}})",
        R"({"send":{"type":"system","subtype":"mystery","permissionMode":"plan"}})",
        R"({"send":{"type":"rate_limit_event","rate_limit_info":"garbage"}})",
        R"({"raw":"{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false}"})",
        R"({"exit":0})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    ASSERT_TRUE(turn.waitForEnd());
    // The last line, without its line feed, still ends the turn.
    const auto complete = turn.all<assistant_event::Complete>();
    ASSERT_EQ(complete.size(), 1u);
    ASSERT_EQ(complete[0].message.content.size(), 1u);
    EXPECT_EQ(complete[0].message.content[0].as<ContentBlock::Text>()->text, "split");
    const auto modes = turn.all<assistant_event::ResolvedPermissionMode>();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].mode, AssistantPermissionMode::Plan);
}

TEST_F(CLISessionTest, AnOverlongLineIsDroppedUpToItsLineFeed)
{
    LogWatcher log;
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"raw":"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\""})",
        R"({"stdoutBytes":9437184})",
        R"({"raw":"\"}]}}\n"})",
        R"({"defaultTurn":true})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    ASSERT_TRUE(turn.waitForEnd(std::chrono::seconds(20)));
    EXPECT_FALSE(turn.failure());
    EXPECT_TRUE(log.contains("dropping a line of claude's output longer than 8388608 bytes"));
    const auto complete = turn.all<assistant_event::Complete>().at(0);
    ASSERT_EQ(complete.message.content.size(), 1u);
    EXPECT_EQ(complete.message.content[0].as<ContentBlock::Text>()->text, "Hello from the stand-in.");
}

// A line the session cannot take in reaches the turn as one report for
// each reason, whatever number of lines it drops for it, and the log keeps
// each line's start; a line whose JSON is sound but holds broken UTF-8 in a
// string is taken in with the broken bytes replaced.
TEST_F(CLISessionTest, LinesTheSessionCannotTakeInAreReportedOnceForEachReason)
{
    using R = DroppedOutputNotice::Reason;
    LogWatcher log;
    auto session = launchPlaying({
        R"({"expect":{"type":"user"}})",
        R"({"raw":"not json\n\n   \nstill {not json\n"})",
        R"({"raw":"[1,2]\n{\"no\":\"type\"}\n"})",
        R"({"send":{"type":"future_event","payload":1}})",
        R"({"send":{"type":"keep_alive"}})",
        R"({"raw":"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\""})",
        R"({"stdoutBytes":9437184})",
        R"({"raw":"\"}]}}\n"})",
        R"({"rawBase64":"eyJ0eXBlIjoiYXNzaXN0YW50IiwibWVzc2FnZSI6eyJjb250ZW50IjpbeyJ0eXBlIjoidGV4dCIsInRleHQiOiJCZWZvcmUg/8MgYWZ0ZXIifV19fQo="})",
        R"({"send":{"type":"result","subtype":"success","is_error":false}})",
    });
    ASSERT_TRUE(session);
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    ASSERT_TRUE(turn.waitForEnd(std::chrono::seconds(20)));
    EXPECT_FALSE(turn.failure());
    std::vector<R> reasons;
    for (const auto &dropped : turn.all<assistant_event::OutputDropped>()) reasons.push_back(dropped.reason);
    EXPECT_EQ(reasons, (std::vector<R>{R::Undecodable, R::UnknownShape, R::OverCap}));
    EXPECT_EQ(log.count("dropped a line of claude's output: not JSON"), 2u);
    EXPECT_TRUE(log.contains("dropped a line of claude's output: not JSON (") && log.contains("bytes, starting not json)"));
    EXPECT_TRUE(log.contains("dropped a line of claude's output: not a JSON object (5 bytes, starting [1,2])"));
    EXPECT_TRUE(log.contains("dropped a line of claude's output: no type"));
    EXPECT_TRUE(log.contains("dropped a line of claude's output: unknown type \"future_event\""));
    EXPECT_FALSE(log.contains("keep_alive"));
    EXPECT_TRUE(log.contains("dropped a line of claude's output: longer than 8388608 bytes"));
    EXPECT_TRUE(log.contains("replaced invalid UTF-8 in a line of claude's output"));
    const auto complete = turn.all<assistant_event::Complete>().at(0);
    ASSERT_EQ(complete.message.content.size(), 1u);
    EXPECT_EQ(complete.message.content[0].as<ContentBlock::Text>()->text, "Before \xEF\xBF\xBD\xEF\xBF\xBD after");
}

TEST_F(CLISessionTest, AnAbandonedTurnStopsItsProcess)
{
    auto session = launchPlaying({R"({"expect":{"type":"user"}})", R"({"hang":true})"});
    ASSERT_TRUE(session);
    const pid_t pid = session->pid();
    auto stream = session->sendUserLine({UserContentPiece::textPiece("x")});
    stream->cancel();
    EXPECT_TRUE(session->isClosed());
    // The process really stopped: ended and reaped, not a zombie.
    EXPECT_TRUE(waitUntilReaped(pid));
}

TEST_F(CLISessionTest, ClosingFailsTheOpenTurnAndCallsOnClosedOnce)
{
    auto session = launchPlaying({R"({"expect":{"type":"user"}})", R"({"ignoreSigterm":true})", R"({"hang":true})"});
    ASSERT_TRUE(session);
    int closedCalls = 0;
    session->setOnClosed([&] { ++closedCalls; });
    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("x")}));
    ASSERT_TRUE(waitUntil([&] { return recordedStdin(session->pid()).size() >= 2; }));
    session->close(true);
    session->close(true);
    ASSERT_TRUE(turn.waitForEnd());
    EXPECT_EQ(turn.failure(), AssistantError::cli("The assistant session was stopped."));
    EXPECT_EQ(closedCalls, 1);
    // A process that ignores SIGTERM is killed after the grace, and reaped.
    EXPECT_FALSE(session->isOpenAndAlive());
    EXPECT_TRUE(waitUntilReaped(session->pid()));
    EXPECT_FALSE(session->openSink(AssistantTurnKind::Send, std::nullopt));
}

} // namespace
} // namespace tamb
