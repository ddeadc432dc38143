// One-shot `claude -p` runs against the stand-in agent on PATH: the command
// line and environment it gets, and the outcome of every kind of output.

#include "assistant/claude/ClaudeOneShot.h"

#include "ClaudeTestSupport.h"

#include "foundation/AtomicFile.h"
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace claude_testing;

const std::string kToolList = "Bash Read Edit Write Glob Grep WebFetch WebSearch Task";

TEST(ClaudeOneShotRecords, CommandLineAndLaunchRecord)
{
    const auto arguments = claudeOneShotArguments("sonnet");
    EXPECT_EQ(arguments, (std::vector<std::string>{"-p", "--model", "sonnet", "--effort", "low", "--output-format", "json",
                                                   "--strict-mcp-config", "--disallowedTools", kToolList}));
    ASSERT_EQ(arguments.size(), 10u) << "the tool list is one argument";

    ClaudeOneShotRequest request;
    request.prompt = "p";
    request.purpose = "title";
    request.credential = AssistantCredential::token("sk-ant-oat01-secret");
    request.model = "sonnet";
    AgentCLI::Launch direct = claudeOneShotLaunch(request);
    EXPECT_EQ(direct.credential, request.credential);
    EXPECT_EQ(direct.extraEnvironment, (std::map<std::string, std::string>{{"MAX_THINKING_TOKENS", "0"}}));
    EXPECT_FALSE(direct.configDir);
    EXPECT_FALSE(direct.cwd);
    EXPECT_EQ(direct.purpose, "title");
    EXPECT_TRUE(direct.runner.isEmpty());

    // A blank runner runs claude directly with the token; a real runner
    // signs in on its own side and never sees the token.
    request.runner = " \n";
    EXPECT_EQ(claudeOneShotLaunch(request).credential, request.credential);
    request.runner = "ssh build-box claude";
    const AgentCLI::Launch wrapped = claudeOneShotLaunch(request);
    EXPECT_EQ(wrapped.runner.command, "ssh build-box claude");
    const SpawnRequest process = AgentCLI::claude().makeProcess(wrapped, {}, "/usr/bin");
    EXPECT_FALSE(process.environment.count(AgentCLI::claude().tokenVariable)) << "the launch leaves the token out";
}

struct OutputRow {
    std::string name;
    std::optional<std::string> output;
    CompletionOutcome expected;
};

TEST(ClaudeOneShotRecords, OutcomeOfTheOutput)
{
    const std::vector<OutputRow> rows{
        {"answer trimmed", R"({"type":"result","is_error":false,"result":"  Fix the parser\n","session_id":"s"})",
         CompletionOutcome::reply("Fix the parser")},
        {"empty answer", R"({"result":""})", CompletionOutcome::reply("")},
        {"usage limit", R"({"is_error":true,"result":"Claude AI usage limit reached|1760000000"})", CompletionOutcome::usageLimited()},
        {"sign-in failure", R"({"is_error":true,"result":"Invalid API key · Please run /login"})", CompletionOutcome::failed()},
        {"is_error as text", R"({"is_error":"true","result":"kept"})", CompletionOutcome::reply("kept")},
        {"is_error false", R"({"is_error":false,"result":"You've hit your limit"})", CompletionOutcome::reply("You've hit your limit")},
        {"array", R"([{"result":"x"}])", CompletionOutcome::failed()},
        {"result not text", R"({"result":42})", CompletionOutcome::failed()},
        {"not JSON", "Error: something broke", CompletionOutcome::failed()},
        {"empty", "", CompletionOutcome::failed()},
        {"no output", std::nullopt, CompletionOutcome::failed()},
        {"unicode blanks", "{\"result\":\"\\u00a0\\u2003Answer\\u2028\"}", CompletionOutcome::reply("Answer")},
    };
    for (const OutputRow &row : rows) EXPECT_EQ(readClaudeOneShotOutput(row.output), row.expected) << row.name;
}

class ClaudeOneShotRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        installStandin();
        prompt = "one-shot " + Uuid::random().toString();
    }
    // The stand-in plays "unknown.ndjson": a print-mode run names no session.
    void scenario(const std::vector<std::string> &steps) { writeScenario("unknown", steps); }
    std::optional<CompletionOutcome> run(ClaudeOneShotRequest request)
    {
        std::optional<CompletionOutcome> outcome;
        runClaudeOneShot(request, [&](CompletionOutcome result) { outcome = std::move(result); });
        waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30));
        return outcome;
    }
    ClaudeOneShotRequest request(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        ClaudeOneShotRequest made;
        made.prompt = prompt;
        made.purpose = "one-shot test";
        made.credential = AssistantCredential::token("sk-ant-oat01-test-token");
        made.model = "sonnet";
        made.timeLimit = limit;
        return made;
    }
    // What the stand-in recorded of the run that read this test's prompt:
    // its launch record, and its standard input.
    struct Run {
        JSONValue launch;
        std::string input;
    };
    std::optional<Run> launchRecord()
    {
        std::optional<Run> found;
        waitUntil([&] {
            for (const auto &entry : fs::directory_iterator(recordsFolder())) {
                if (entry.path().extension() != ".stdin") continue;
                auto input = readFile(entry.path().string());
                if (!input || input->find(prompt) == std::string::npos) continue;
                fs::path launch = entry.path();
                launch.replace_extension(".json");
                auto text = readFile(launch.string());
                auto parsed = text ? JSONValue::parseStrict(*text) : Result<JSONValue>(Error("no launch record"));
                if (parsed) found = Run{*parsed, *input};
            }
            return found.has_value();
        });
        return found;
    }
    std::string prompt;
};

TEST_F(ClaudeOneShotRun, TheAgentGetsThePrintModeCommandLineAndAnswers)
{
    scenario({R"({"send": {"type":"result","subtype":"success","is_error":false,"result":"\n  A title  \n","total_cost_usd":0.001}})",
              R"({"exit": 3})"});
    const auto outcome = run(request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, CompletionOutcome::reply("A title")) << "the exit status plays no part";

    const auto record = launchRecord();
    ASSERT_TRUE(record) << "no run of the stand-in read the prompt on its standard input";
    EXPECT_EQ(record->input, prompt + "\n");
    std::vector<std::string> argv;
    for (const JSONValue &argument : *record->launch.find("argv")->asArray()) argv.push_back(*argument.asString());
    EXPECT_EQ(argv, claudeOneShotArguments("sonnet"));
    EXPECT_EQ(record->launch.serialize().find(prompt), std::string::npos) << "the prompt is on no command line";
    const JSONValue *environment = record->launch.find("env");
    EXPECT_EQ(environment->string("MAX_THINKING_TOKENS"), "0");
    EXPECT_EQ(environment->string("CLAUDE_CODE_OAUTH_TOKEN"), "sk-ant-oat01-test-token");
    EXPECT_EQ(environment->string("DISABLE_TELEMETRY"), "1");
}

TEST_F(ClaudeOneShotRun, ARunnerNeverReceivesTheToken)
{
    scenario({R"({"send": {"result":"via runner"}})", R"({"exit": 0})"});
    auto viaRunner = request();
    viaRunner.runner = "/usr/bin/env TAMB_RAN_THROUGH_RUNNER=yes claude";
    const auto outcome = run(viaRunner);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, CompletionOutcome::reply("via runner"));
    const auto record = launchRecord();
    ASSERT_TRUE(record);
    const JSONValue *environment = record->launch.find("env");
    EXPECT_EQ(environment->string("TAMB_RAN_THROUGH_RUNNER"), "yes");
    EXPECT_FALSE(environment->find("CLAUDE_CODE_OAUTH_TOKEN"));
}

TEST_F(ClaudeOneShotRun, ErrorsAndGarbageAreOutcomesNotFailuresToAnswer)
{
    const std::vector<std::pair<std::vector<std::string>, CompletionOutcome>> rows{
        {{R"({"send": {"type":"result","is_error":true,"result":"You've hit your limit · resets 3pm"}})"}, CompletionOutcome::usageLimited()},
        {{R"({"send": {"type":"result","is_error":true,"result":"Not logged in · Please run /login"}})", R"({"exit": 1})"},
         CompletionOutcome::failed()},
        {{R"({"raw": "claude: command failed\n"})", R"({"exit": 1})"}, CompletionOutcome::failed()},
        {{R"({"exit": 0})"}, CompletionOutcome::failed()},
    };
    for (const auto &[steps, expected] : rows) {
        scenario(steps);
        const auto outcome = run(request());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, expected) << steps.front();
    }
}

TEST_F(ClaudeOneShotRun, ARunPastItsTimeLimitFailsAndIsTerminated)
{
    scenario({R"({"outlive": true})", R"({"ignoreSigterm": true})", R"({"hang": true})"});
    const auto started = std::chrono::steady_clock::now();
    // Long enough for the stand-in to start and leave its record on a busy
    // machine; the run still ends well before the hang would.
    const auto outcome = run(request(std::chrono::seconds(6)));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, CompletionOutcome::failed());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));

    const auto record = launchRecord();
    ASSERT_TRUE(record);
    // The record file is named after the stand-in's pid.
    pid_t pid = 0;
    for (const auto &entry : fs::directory_iterator(recordsFolder()))
        if (entry.path().extension() == ".stdin" && readFile(entry.path().string()).valueOr("").find(prompt) != std::string::npos)
            pid = std::stoi(entry.path().stem().string());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(5))) << "the agent was terminated";
}

TEST_F(ClaudeOneShotRun, AMissingAgentFails)
{
    auto missing = request();
    missing.runner = "/nonexistent/claude-wrapper";
    const auto outcome = run(missing);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, CompletionOutcome::failed());
}

} // namespace
} // namespace tamb
