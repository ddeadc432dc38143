#include "assistant/accounts/ClaudeUsageProbe.h"

#include "agents/AgentCLI.h"
#include "assistant/accounts/testing/StandInClaude.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Probe = ClaudeUsageProbe;
using Reply = Probe::Reply;
using Reading = AccountUsageStore::Reading;
using Cause = AccountUsageStore::Failure::Cause;
using testing::StandIn;

const Date probeNow = Date::fromUnix(1'800'000'000);

UsageWindow win(double fraction, std::optional<double> resetUnix = std::nullopt)
{
    UsageWindow window;
    window.fraction = fraction;
    if (resetUnix) window.resetsAt = Date::fromUnix(*resetUnix);
    return window;
}

std::string usageLine(const std::string &inner)
{
    return R"({"type":"control_response","response":{"request_id":"tamb-usage","subtype":"success","response":)" + inner + "}}";
}

TEST(ClaudeUsageReplies, LinesTable)
{
    Reply empty;
    empty.kind = Reply::Kind::usage;
    Reply available = empty;
    available.available = true;
    Reply declined;
    declined.kind = Reply::Kind::declined;
    declined.text = "Not allowed";
    Reply declinedBare = declined;
    declinedBare.text = "error";
    Reply ended;
    ended.kind = Reply::Kind::ended;
    ended.text = "";
    Reply endedSubtype = ended;
    endedSubtype.text = "error_max_turns";
    Reply endedNothing = ended;
    endedNothing.text = "no result";
    Reply withPlan = available;
    PlanUsage plan;
    plan.session = win(1);
    plan.weekly = win(0, 1'700'000'000);
    plan.fetchedAt = probeNow;
    withPlan.plan = plan;

    struct Row {
        std::string line;
        std::optional<Reply> reply;
    };
    const std::vector<Row> rows = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"({"type":"control_response","response":{"request_id":"tamb-usage","subtype":"success"}})", empty},
        {usageLine(R"({"rate_limits_available":true,"rate_limits":{}})"), available},
        {usageLine(R"({"rate_limits_available":"yes","rate_limits":{"other":{}}})"), empty},
        {usageLine(R"({"rate_limits_available":true,"rate_limits":{"five_hour":{"utilization":150},"seven_day":{"utilization":-5,"resets_at":1700000000000}}})"),
         withPlan},
        {R"({"type":"control_response","response":{"request_id":"tamb-usage","subtype":"error","error":"Not allowed"}})", declined},
        {R"({"type":"control_response","response":{"request_id":"tamb-usage"}})", declinedBare},
        {R"({"type":"control_response","response":{"request_id":"other","subtype":"success"}})", std::nullopt},
        {R"({"type":"result","result":""})", ended},
        {R"({"type":"result","subtype":"error_max_turns"})", endedSubtype},
        {R"({"type":"result"})", endedNothing},
        {R"({"type":"assistant","message":{}})", std::nullopt},
        {R"({"type":"rate_limit_event"})", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(Probe::parse(row.line, probeNow), row.reply) << row.line;

    const std::optional<Reply> event =
        Probe::parse(R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed","unifiedWindows":{"five_hour":{"utilization":0.3}}}})", probeNow);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Reply::Kind::event);
    EXPECT_EQ(event->status.status, "allowed");
}

TEST(ClaudeUsageReplies, WindowsDatesAndModels)
{
    struct WindowRow {
        std::string json;
        std::optional<UsageWindow> window;
    };
    for (const WindowRow &row : {WindowRow{R"({"utilization":42.5})", win(0.425)}, WindowRow{R"({"utilization":150})", win(1)},
                                 WindowRow{R"({"utilization":-5})", win(0)}, WindowRow{R"({"utilization":"50","resets_at":1})", std::nullopt},
                                 WindowRow{R"({"resets_at":1700000000})", std::nullopt}, WindowRow{"7", std::nullopt},
                                 WindowRow{R"({"utilization":10,"resets_at":1700000000})", win(0.1, 1'700'000'000)},
                                 WindowRow{R"({"utilization":10,"resets_at":1700000000500})", win(0.1, 1'700'000'000.5)},
                                 WindowRow{R"({"utilization":10,"resets_at":"2023-11-14T22:13:20Z"})", win(0.1, 1'700'000'000)},
                                 WindowRow{R"({"utilization":10,"resets_at":"2023-11-14T22:13:20.123456+00:00"})", win(0.1, 1'700'000'000)},
                                 WindowRow{R"({"utilization":10,"resets_at":"next tuesday"})", win(0.1)}}) {
        const JSONValue value = JSONValue::parse(row.json);
        EXPECT_EQ(Probe::window(&value, "utilization"), row.window) << row.json;
    }
    // n above 10^12 milliseconds and n / 1000 seconds are one instant.
    for (double n : {1.5e12, 1.7e12 + 1, 4e12}) {
        const JSONValue ms = JSONValue::object({{"utilization", JSONValue(1)}, {"resets_at", JSONValue(n)}});
        const JSONValue s = JSONValue::object({{"utilization", JSONValue(1)}, {"resets_at", JSONValue(n / 1000)}});
        EXPECT_EQ(Probe::window(&ms, "utilization")->resetsAt, Probe::window(&s, "utilization")->resetsAt);
    }

    struct DateRow {
        std::string text;
        std::optional<double> unix;
    };
    for (const DateRow &row : {DateRow{"2026-01-02T03:04:05Z", 1767323045}, DateRow{"2026-01-02T04:04:05+01:00", 1767323045},
                               DateRow{"2026-01-02T02:04:05-0100", 1767323045}, DateRow{"2026-01-02T03:04:05.999Z", 1767323045},
                               DateRow{"2026-01-02T03:04:05", std::nullopt}, DateRow{"2026-01-02", std::nullopt},
                               DateRow{"2026-13-02T03:04:05Z", std::nullopt}, DateRow{"", std::nullopt}}) {
        const std::optional<Date> date = Probe::parseDate(row.text);
        if (row.unix) {
            ASSERT_TRUE(date) << row.text;
            EXPECT_DOUBLE_EQ(date->unixTime(), *row.unix) << row.text;
        } else {
            EXPECT_FALSE(date) << row.text;
        }
    }

    const JSONValue limits = JSONValue::parse(R"({
        "seven_day_opus": {"utilization": 20},
        "model_scoped": [{"display_name": "Opus 4.1", "utilization": 90}, {"display_name": "Haiku", "utilization": 5}],
        "limits": [{"kind": "weekly_scoped", "percent": 40, "scope": {"model": {"display_name": "Claude Sonnet 4"}}},
                   {"kind": "weekly_scoped", "percent": 40},
                   {"kind": "session", "percent": 40, "scope": {"model": {"display_name": "Fable"}}}]})");
    const std::vector<ModelUsageWindow> expected = {{"Opus", win(0.2)}, {"Haiku", win(0.05)}, {"Claude Sonnet 4", win(0.4)}};
    EXPECT_EQ(Probe::modelWindows(limits), expected);
    const JSONValue mixed = JSONValue::parse(R"({"model_scoped": [{"display_name": "Opus", "utilization": 1}, 3]})");
    EXPECT_TRUE(Probe::modelWindows(mixed).empty()) << "a list with a non-object counts as empty";
    EXPECT_FALSE(Probe::planFromLimits(JSONValue::object(), probeNow));
}

TEST(ClaudeUsageReplies, TurnReadings)
{
    const AssistantCredential token = AssistantCredential::token("sk-ant-oat01-secretsecretsecret");
    Reply rejected;
    rejected.kind = Reply::Kind::event;
    rejected.status.status = "rejected";
    rejected.status.limitType = "five_hour";
    rejected.status.resetsAt = Date::fromUnix(1'800'003'600);
    Reading reading = Probe::turnReading(rejected, std::nullopt, token, 1.5, probeNow);
    EXPECT_FALSE(reading.plan);
    EXPECT_EQ(reading.quota, PlanUsage::Quota::refused({"five_hour", std::nullopt, Date::fromUnix(1'800'003'600)}));
    ASSERT_TRUE(reading.failure);
    EXPECT_EQ(reading.failure->cause, Cause::Refused);
    EXPECT_TRUE(reading.failure->turned);

    Reply allowed;
    allowed.kind = Reply::Kind::event;
    allowed.status.status = "allowed";
    allowed.status.windows["five_hour"] = win(0.3);
    reading = Probe::turnReading(allowed, std::nullopt, token, 1, probeNow);
    ASSERT_TRUE(reading.plan);
    EXPECT_EQ(reading.plan->session, win(0.3));
    EXPECT_FALSE(reading.plan->weekly);
    EXPECT_EQ(reading.quota, PlanUsage::Quota::unknown());
    EXPECT_FALSE(reading.failure);

    Reply ended;
    ended.kind = Reply::Kind::ended;
    ended.text = "Invalid token sk-ant-oat01-secretsecretsecret given";
    reading = Probe::turnReading(ended, std::nullopt, token, 1, probeNow);
    EXPECT_EQ(reading.failure->cause, Cause::TurnFailed);
    EXPECT_EQ(reading.failure->detail, "Invalid token [redacted] given");

    reading = Probe::turnReading(std::nullopt, std::string("Refused"), AssistantCredential::defaultLogin(), 1, probeNow);
    EXPECT_EQ(reading.failure->cause, Cause::NoAnswer);
    EXPECT_EQ(reading.failure->detail, "Refused");
}

// The stages against the stand-in agent.
class ClaudeUsageProbeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIn::shared();
        fs::remove(StandIn::shared().scenarios + "/default.ndjson");
        for (const auto &entry : fs::directory_iterator(StandIn::shared().records)) fs::remove(entry.path());
    }
    std::optional<Reading> probe(const AssistantCredential &credential, Probe::Timeouts timeouts = {std::chrono::seconds(3), std::chrono::seconds(3)})
    {
        std::optional<Reading> got;
        Probe::run(credential, std::nullopt, AgentRunner{}, [&](Reading reading) { got = std::move(reading); }, &StandIn::shared().cli, timeouts);
        EXPECT_TRUE(testing::runUntil([&] { return got.has_value(); }, std::chrono::seconds(20)));
        return got;
    }
    // What each stand-in run was sent, in launch order of its pid file.
    std::vector<std::vector<std::string>> stdinOfRuns() const
    {
        std::vector<std::pair<fs::file_time_type, std::vector<std::string>>> runs;
        for (const auto &entry : fs::directory_iterator(StandIn::shared().records)) {
            if (entry.path().extension() != ".json") continue;
            const pid_t pid = std::stoi(entry.path().stem().string());
            runs.push_back({fs::last_write_time(entry.path()), StandIn::shared().typed(pid)});
        }
        std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<std::vector<std::string>> lines;
        for (auto &run : runs) lines.push_back(std::move(run.second));
        return lines;
    }
};

TEST_F(ClaudeUsageProbeRun, StagesTable)
{
    const std::string plan = R"({"answer": {"subtype": "get_usage", "response": {"rate_limits_available": true, "rate_limits": {"five_hour": {"utilization": 25}, "seven_day": {"utilization": 50}}}}})";
    const std::string noLimits = R"({"answer": {"subtype": "get_usage", "response": {"rate_limits_available": false}}})";
    const std::string availableEmpty = R"({"answer": {"subtype": "get_usage", "response": {"rate_limits_available": true, "rate_limits": {}}}})";
    const std::string declined = R"({"answer": {"subtype": "get_usage", "error": "get_usage is not available with sk-ant-oat01-secretsecretsecret"}})";
    const std::string event =
        R"({"send": {"type": "rate_limit_event", "rate_limit_info": {"status": "allowed", "unifiedWindows": {"five_hour": {"utilization": 0.4}, "seven_day": {"utilization": 0.1}}}}})";
    const std::string expectTurn = R"({"expect": {"type": "user"}})";
    const std::string outlive = R"({"outlive": true})";
    struct Row {
        std::string name;
        std::vector<std::string> steps;
        AssistantCredential credential;
        bool hasPlan;
        std::optional<Cause> cause;
        bool turned;
        size_t runs;
        std::string detail;
    };
    const AssistantCredential login = AssistantCredential::defaultLogin();
    const AssistantCredential token = AssistantCredential::token("sk-ant-oat01-secretsecretsecret");
    const std::vector<Row> rows = {
        {"the control answer's plan, no turn", {plan}, login, true, std::nullopt, false, 1, ""},
        {"no limits available, no turn", {noLimits}, login, false, Cause::NoLimits, false, 1, ""},
        {"available but no windows: the turn", {outlive, availableEmpty, expectTurn, event}, login, true, std::nullopt, true, 2, ""},
        {"a token: the turn alone", {outlive, plan, expectTurn, event}, token, true, std::nullopt, true, 1, ""},
        {"declined, then silent: redacted refusal", {outlive, declined, expectTurn, R"({"hang": true})"}, login, false, Cause::NoAnswer, true, 2,
         "get_usage is not available with sk-ant-[redacted]"}, // the scrubber's own mark: no token of this account

        {"a result first", {outlive, expectTurn, R"({"send": {"type": "result", "subtype": "error", "result": "bad sk-ant-oat01-secretsecretsecret"}})"}, token,
         false, Cause::TurnFailed, true, 1, "bad [redacted]"},
        {"an unterminated last line is never taken", {outlive, expectTurn, R"({"raw": "{\"type\":\"result\",\"result\":\"cut\"}"})", R"({"exit": 0})"}, token,
         false, Cause::NoAnswer, true, 1, ""},
        {"a 5 MiB line is given up", {outlive, expectTurn, R"({"stdoutBytes": 5242880})", R"({"hang": true})"}, token, false, Cause::NoAnswer, true, 1,
         ""},
    };
    for (const Row &row : rows) {
        SetUp();
        StandIn::shared().play("default.ndjson", row.steps);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<Reading> reading =
            probe(row.credential, row.name.find("5 MiB") != std::string::npos ? Probe::Timeouts{std::chrono::seconds(3), std::chrono::seconds(15)}
                                                                                 : Probe::Timeouts{std::chrono::seconds(3), std::chrono::seconds(3)});
        ASSERT_TRUE(reading) << row.name;
        EXPECT_EQ(reading->plan.has_value(), row.hasPlan) << row.name;
        EXPECT_TRUE(reading->resets.unchanged) << row.name;
        EXPECT_EQ(reading->failure ? std::optional<Cause>(reading->failure->cause) : std::nullopt, row.cause) << row.name;
        if (reading->failure) {
            EXPECT_EQ(reading->failure->turned, row.turned) << row.name;
            EXPECT_EQ(reading->failure->detail, row.detail) << row.name;
        }
        const auto runs = stdinOfRuns();
        ASSERT_EQ(runs.size(), row.runs) << row.name;
        if (row.credential.isToken()) {
            ASSERT_EQ(runs[0].size(), 1u);
            EXPECT_EQ(runs[0][0], Probe::turnLine) << "a token account sends no control request";
        } else {
            EXPECT_EQ(runs[0], std::vector<std::string>{Probe::controlLine}) << row.name;
        }
        if (row.name.find("5 MiB") != std::string::npos) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12)) << "the reader gives up without the time-out";
        }
    }
}

TEST_F(ClaudeUsageProbeRun, TheTurnRunsOnHaikuWithoutTools)
{
    StandIn::shared().play("default.ndjson", {R"({"outlive": true})", R"({"expect": {"type": "user"}})", R"({"send": {"type": "result", "result": "done"}})"});
    ASSERT_TRUE(probe(AssistantCredential::token("sk-ant-oat01-x")));
    for (const auto &entry : fs::directory_iterator(StandIn::shared().records)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(JSONValue::parse(text.str()).find("argv")->serialize(),
                  R"(["-p","--verbose","--input-format","stream-json","--output-format","stream-json","--strict-mcp-config","--no-session-persistence","--model","haiku","--effort","low","--tools",""])");
    }
}

} // namespace
} // namespace tamb
