/*
 * Follows a sign-in through AssistantTokenMinter from pure text handling up to real child
 * processes. The first tests feed reply lines, codes and output chunks straight to the static
 * parsers. The fixture tests then write a scenario for a scripted agent, start a minter on it,
 * turn the event loop until the phase changes, and check both the minter's state and that the
 * child is gone. A scenario has to be written before start, since the agent plays it from disk.
 * The last tests check where a token may end up and repeat the first step with the real agent.
 */
#include "assistant/accounts/AssistantTokenMinter.h"

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/ChildHandle.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/accounts/testing/RealClaudeAgent.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <csignal>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Minter = AssistantTokenMinter;
using Event = Minter::Event;
using Kind = Event::Kind;

// The body has 38 characters and includes "_" and "-", so a scan that took either of them for the
// end would return a shortened token and fail the comparisons.
const std::string validToken = std::string(Minter::tokenPrefix) + "AbCdEfGhIjKlMnOpQrSt_uvwxyz-0123456789";
const std::string signInAddress = std::string(Minter::signInPrefix) + "code=true&client_id=abc&state=xyz";

// The scripted stand-in agent in a folder of its own, found by its full
// path (nothing else in this executable sees it on PATH), with folders
// for its records and scenarios.
struct StandIn {
    std::string root, records, scenarios;
    AgentCLI cli = AgentCLI::claude();

    // Set up once per process and never deleted, so the folder paths and the cli that minters
    // point to stay valid until the end. The environment variables have to be set before the first
    // agent is started, because a child takes its environment from this process at launch.
    static StandIn &shared()
    {
        static StandIn *instance = [] {
            auto *made = new StandIn;
            made->root = testing::makeTemporaryFolder("minter-standin");
            made->records = made->root + "/records";
            made->scenarios = made->root + "/scenarios";
            fs::create_directories(made->records);
            fs::create_directories(made->scenarios);
            fs::copy_file(testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude", made->root + "/claude");
            // The mode is replaced, not added to, so the copy can be executed whatever mode the
            // source file has.
            fs::permissions(made->root + "/claude", fs::perms::owner_all, fs::perm_options::replace);
            made->cli.executable = made->root + "/claude";
            setenv("TAMB_STANDIN_RECORDS", made->records.c_str(), 1);
            setenv("TAMB_STANDIN_SCENARIOS", made->scenarios.c_str(), 1);
            // An agent may exit while something is still being written to its input. By default
            // SIGPIPE would then end the whole test program; ignored, the write just returns an
            // error.
            std::signal(SIGPIPE, SIG_IGN);
            return made;
        }();
        return *instance;
    }

    // The stream-json scenario (default.ndjson) and the terminal one.
    void play(const std::string &name, const std::vector<std::string> &steps) const
    {
        // Opening the stream empties the file, so playing a name again replaces the earlier
        // scenario. The file is closed on return and is complete before a test starts its agent.
        std::ofstream file(scenarios + "/" + name);
        for (const std::string &step : steps) file << step << '\n';
    }
    // Gives what the agent with this pid received on its input, line by line. A missing file reads
    // as no lines, so a comparison with expected lines fails rather than throws.
    std::vector<std::string> typed(pid_t pid) const
    {
        std::ifstream file(records + "/" + std::to_string(pid) + ".stdin");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
};

// Wraps terminal output as one JSON step. JSON has to escape control characters, so text with line
// breaks and escape bytes still fits on the single line that a step takes.
std::string rawStep(const std::string &text)
{
    return JSONValue::object({{"raw", JSONValue(text)}}).serialize();
}

// A child that has ended but hasn't been waited for still answers signal 0 and still has its /proc
// entry. This therefore proves that the process was reaped too, not just that it stopped. It
// allows ten seconds while the event loop runs.
bool gone(pid_t pid)
{
    return testing::runUntil([pid] { return ::kill(pid, 0) != 0 && !fs::exists("/proc/" + std::to_string(pid)); },
                             std::chrono::seconds(10));
}

TEST(TokenMinterReplies, EveryLineGivesItsEventOrNothing)
{
    struct Row {
        std::string line;
        std::optional<Event> event;
    };
    const std::string manual = "https://claude.com/cai/oauth/authorize?code=true";
    // The request id decides what a success means: "tamb-sign-in" brings the addresses, the
    // "-done" and "-code" ids complete the sign-in. An account's organization becomes the label
    // with the plan in brackets, so "Acme" and "max" give "Acme (Max)". An error without text gets
    // the general message, and other ids or lines that are no reply give nullopt. The raw string
    // with the J delimiter is needed because its payload contains a bracket followed by a quote,
    // which would end a plain one.
    const std::vector<Row> rows = {
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in","subtype":"success","response":{"manualUrl":")" + manual +
             R"(","automaticUrl":"https://claude.com/auto"}}})",
         Event{Kind::authorize, manual, "https://claude.com/auto", {}}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in","subtype":"success","response":{"manualUrl":"x"}}})",
         Event{Kind::ended, Minter::noLinkText, {}, {}}},
        {R"J({"type":"control_response","response":{"request_id":"tamb-sign-in","subtype":"success","response":{"manualUrl":"javascript:alert(1)","automaticUrl":"https://a"}}})J",
         Event{Kind::ended, Minter::noLinkText, {}, {}}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in-done","subtype":"success","response":{}}})",
         Event{Kind::signedIn, {}, {}, std::string("Signed in")}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in-code","subtype":"success","response":{"account":{"organization":"Acme","subscriptionType":"max"}}}})",
         Event{Kind::signedIn, {}, {}, std::string("Acme (Max)")}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in-done","subtype":"success","response":{"account":{"organization":"Acme"}}}})",
         Event{Kind::signedIn, {}, {}, std::string("Acme")}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in-code","subtype":"error","error":"Bad code"}})",
         Event{Kind::ended, "Bad code", {}, {}}},
        {R"({"type":"control_response","response":{"request_id":"tamb-sign-in","subtype":"error"}})", Event{Kind::ended, Minter::failedText, {}, {}}},
        {R"({"type":"control_response","response":{"request_id":"tamb-usage","subtype":"success"}})", std::nullopt},
        {R"({"type":"system","subtype":"init"})", std::nullopt},
        {"not json", std::nullopt},
        {"[1,2]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(Minter::parseReply(row.line), row.event) << row.line;
}

TEST(TokenMinterCodes, SplitTable)
{
    struct Row {
        std::string code;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    // The code and the state are the first two parts between "#" signs, and a third is dropped.
    // Both must have text: "abc##x" fails because its second part is empty, although more follows.
    for (const Row &row : {Row{"abc#state", std::make_pair(std::string("abc"), std::string("state"))},
                           Row{"abc#state#rest", std::make_pair(std::string("abc"), std::string("state"))}, Row{"abc", std::nullopt},
                           Row{"#state", std::nullopt}, Row{"abc#", std::nullopt}, Row{"abc##x", std::nullopt}})
        EXPECT_EQ(Minter::splitCode(row.code), row.parts) << row.code;
}

// Chunks as reads deliver them: the events after each, and whether the
// run finished.
TEST(TokenMinterTerminal, ScanningChunksAsTheyArrive)
{
    // The events are those of this chunk alone, not a running total; finished is what the scan
    // must return for it.
    struct Step {
        std::string chunk;
        std::vector<Event> events;
        bool finished = false;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::string half = validToken.substr(0, 20);
    // A token counts once a character that can't belong to it follows, since until then the next
    // read might extend it. Complaints likewise wait for the end of their line: "Invalid code: th"
    // and "at one" become one event. The address and the prompt are reported once per scan,
    // however often they are printed. A token or an OAuth error with text finishes the run, and
    // when both arrive together the token wins even though the error comes first.
    const std::vector<Case> cases = {
        {"a token split by a read is taken whole once its end is seen",
         {{"Your token: " + half, {}}, {validToken.substr(20), {}}, {"\nStore it safely", {{Kind::token, validToken, {}, {}}}, true}}},
        {"a token cut right after its prefix waits too",
         {{"token " + std::string(Minter::tokenPrefix), {}}, {validToken.substr(std::string(Minter::tokenPrefix).size()) + " ", {{Kind::token, validToken, {}, {}}}, true}}},
        {"the address is reported once, whole",
         {{"Visit " + signInAddress.substr(0, 30), {}},
          {signInAddress.substr(30) + "\n", {{Kind::url, signInAddress, {}, {}}}},
          {"again " + signInAddress + "\n", {}}}},
        {"the prompt in any spacing and case, once",
         {{"PASTE co", {}}, {"de   Here >", {{Kind::codePromptAppeared, {}, {}, {}}}}, {"paste code here", {}}}},
        {"a complaint once per attempt",
         {{"Invalid code, try again\n", {{Kind::codeRejected, "Invalid code, try again", {}, {}}}},
          {"more output\n", {}},
          {"Invalid code again\n", {{Kind::codeRejected, "Invalid code again", {}, {}}}}}},
        {"a complaint waits for its line to end",
         {{"Invalid code: th", {}}, {"at one\n", {{Kind::codeRejected, "Invalid code: that one", {}, {}}}}}},
        {"an empty OAuth error is not reported", {{"OAuth error:   \n", {}}}},
        {"an OAuth error ends the run", {{"OAuth error:  request expired \n", {{Kind::ended, "request expired", {}, {}}}, true}}},
        {"a token and an OAuth error: the token wins",
         {{"OAuth error: late\n" + validToken + "\n", {{Kind::token, validToken, {}, {}}}, true}}},
        {"too short a token is no token", {{std::string(Minter::tokenPrefix) + "short\n", {}}}},
        {"the older sign-in host counts too",
         {{"https://claude.ai/oauth/authorize?Iq5_Ei\n", {{Kind::url, "https://claude.ai/oauth/authorize?Iq5_Ei", {}, {}}}}}},
        {"a non-https look-alike is no address", {{"http://claude.com/cai/oauth/authorize?x=1\n", {}}}},
    };
    for (const Case &test : cases) {
        // One scan serves all steps of a case, since it carries the unfinished text from chunk to
        // chunk, while the events start empty for each step.
        Minter::TerminalScan scan;
        for (const Step &step : test.steps) {
            std::vector<Event> events;
            EXPECT_EQ(Minter::scanTerminalText(step.chunk, scan, events), step.finished) << test.name << ": " << step.chunk;
            EXPECT_EQ(events, step.events) << test.name << ": " << step.chunk;
            // The carried text stays bounded after each chunk, so a long run can't make it grow
            // without end.
            EXPECT_LE(scan.tail.size(), Minter::tailLimit);
        }
    }
    // At the end of output a token at the very end counts.
    Minter::TerminalScan scan;
    std::vector<Event> events;
    // The same token without anything behind it is held back here; the next call adds no text but
    // says that the output has ended, and that releases it.
    EXPECT_FALSE(Minter::scanTerminalText(validToken, scan, events));
    EXPECT_TRUE(Minter::scanTerminalText("", scan, events, true));
    EXPECT_EQ(events, (std::vector<Event>{{Kind::token, validToken, {}, {}}}));
}

class TokenMinterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared folders are made first, because the removals need their paths. Removing the
        // scenarios keeps a test from playing what an earlier one left; a file that doesn't exist
        // is no error for fs::remove.
        StandIn::shared();
        fs::remove(standIn().scenarios + "/default.ndjson");
        fs::remove(standIn().scenarios + "/setup-token.ndjson");
    }
    const StandIn &standIn() const { return StandIn::shared(); }
    // Replaces the browser by a list, so a test can see what would have been opened. The callback
    // refers to the fixture, and the minter is given the address of its availability, so a minter
    // must not outlive the test.
    std::unique_ptr<Minter> makeMinter(ManualClock *clock = nullptr)
    {
        auto minter = std::make_unique<Minter>(&standIn().cli, &availability, clock);
        minter->openInBrowser = [this](const std::string &url) { opened.push_back(url); };
        return minter;
    }
    // Runs the event loop until the phase is reached and returns false when the time runs out, so
    // callers assert on the result.
    bool waitPhase(const Minter &minter, Minter::Phase::Kind kind, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        return testing::runUntil([&] { return minter.phase().kind == kind; }, timeout);
    }

    AgentCLIAvailability availability{"/nonexistent", false};
    std::vector<std::string> opened;
};

TEST_F(TokenMinterRun, TerminalRunSplitTokenAndEscapesComplaintsAndTheCode)
{
    // The address and the token each cut by an escape sequence that is
    // itself split across writes, the prompt drawn with cursor moves.
    standIn().play("setup-token.ndjson",
                   {rawStep("\x1b[2J\x1b[HBrowser didn't open? Use the url below to sign in:\r\n\r\n" + signInAddress.substr(0, 25) + "\x1b["),
                    R"({"sleep": 50})", rawStep("0m" + signInAddress.substr(25) + "\r\n\r\n"),
                    rawStep("\x1b[1mPaste\x1b[22m \x1b[38;5;246mcode\x1b[39m\x1b[1C here if prompted > "), R"({"readLine": true})",
                    rawStep("\r\nInvalid code. Please make sure the full code was copied\r\n"), R"({"readLine": true})",
                    rawStep("\r\nLong-lived authentication token created successfully!\r\n\r\nYour OAuth token (valid for 1 year):\r\n\r\n" +
                            validToken.substr(0, 30)),
                    R"({"sleep": 200})", rawStep(validToken.substr(30) + "\x1b[0m\r\n\r\nStore this token securely."), R"({"hang": true})"});
    auto minter = makeMinter();
    std::vector<std::string> tokens;
    // The callback receives the token and its result decides the outcome: success here lets the
    // run succeed, while a failure would fail the sign-in, as the keyring test shows.
    minter->start(Minter::Job::token, std::nullopt, [&](const std::string &token) -> Result<void> {
        tokens.push_back(token);
        return success();
    });
    ASSERT_EQ(minter->phase(), Minter::Phase::authorizing());
    // Holding the task keeps its pid readable after the run has ended, for the checks of typed
    // input and of the exit.
    const std::shared_ptr<ChildTask> agent = minter->process();
    ASSERT_TRUE(agent);
    ASSERT_TRUE(testing::runUntil([&] { return minter->acceptsCode(); }));
    EXPECT_EQ(minter->authURL(), signInAddress);

    // Whitespace is removed inside the code as well as around it, so the agent receives
    // "wrongcode". The terminal job passes on a code without "#", which the login job would
    // refuse.
    minter->submitCode("  wrong code \n");
    EXPECT_TRUE(minter->submittedCode());
    // The agent's complaint sets the error and clears submittedCode, so a second code can be sent
    // in the same run.
    ASSERT_TRUE(testing::runUntil([&] { return minter->codeError().has_value(); }));
    EXPECT_EQ(minter->codeError(), "Invalid code. Please make sure the full code was copied");
    EXPECT_FALSE(minter->submittedCode());

    minter->submitCode("right#code");
    ASSERT_TRUE(waitPhase(*minter, Minter::Phase::Kind::succeeded)) << minter->phase().message;
    EXPECT_EQ(tokens, std::vector<std::string>{validToken}) << "the token is taken whole, once";
    EXPECT_TRUE(minter->confirmedSignIn());
    EXPECT_EQ(standIn().typed(agent->pid()), (std::vector<std::string>{"wrongcode", "right#code"}));
    // The scenario hangs after the token, so the agent would still be there if the minter hadn't
    // ended it.
    EXPECT_TRUE(gone(agent->pid())) << "success ends the agent";
    EXPECT_TRUE(opened.empty()) << "the terminal run opens nothing itself";
}

TEST_F(TokenMinterRun, TerminalRunEndsAndFails)
{
    struct Row {
        std::vector<std::string> steps;
        std::string failure;
    };
    // An agent that exits without a token gives the general exit text, while a printed OAuth error
    // gives its own words and ends the run though the agent hangs. In the last row nothing follows
    // the token, so it can be taken only when the output ends.
    const std::vector<Row> rows = {
        {{rawStep("Working...\r\n"), R"({"exit": 1})"}, Minter::tokenExitedText},
        {{rawStep("OAuth error: Request failed with status code 400\r\n"), R"({"hang": true})"}, "Request failed with status code 400"},
        {{rawStep("ends with " + validToken), R"({"exit": 0})"}, ""},
    };
    for (const Row &row : rows) {
        standIn().play("setup-token.ndjson", row.steps);
        auto minter = makeMinter();
        std::vector<std::string> tokens;
        minter->start(Minter::Job::token, std::nullopt, [&](const std::string &token) -> Result<void> {
            tokens.push_back(token);
            return success();
        });
        // The pid is read while the run is on, since the minter may let go of its process once it
        // has finished.
        const pid_t pid = minter->process()->pid();
        ASSERT_TRUE(testing::runUntil([&] { return !minter->isAuthorizing(); }));
        if (row.failure.empty()) {
            EXPECT_EQ(minter->phase(), Minter::Phase::succeeded());
            EXPECT_EQ(tokens, std::vector<std::string>{validToken}) << "a token at the very end of output counts";
        } else {
            EXPECT_EQ(minter->phase(), Minter::Phase::failed(row.failure));
        }
        EXPECT_TRUE(gone(pid));
    }

    // The deadline.
    standIn().play("setup-token.ndjson", {R"({"hang": true})"});
    auto minter = makeMinter();
    // Shortened before start so that the test needs about a second and a half of real time; the
    // scenario prints nothing and hangs, which leaves the deadline as the only way out.
    minter->terminalTimeout = std::chrono::milliseconds(1500);
    minter->start(Minter::Job::token, std::nullopt, {});
    const pid_t pid = minter->process()->pid();
    ASSERT_TRUE(waitPhase(*minter, Minter::Phase::Kind::failed));
    EXPECT_EQ(minter->phase().message, Minter::timedOutText);
    EXPECT_TRUE(gone(pid));
}

TEST_F(TokenMinterRun, CancelLeavesNoChildAndDropsLateEvents)
{
    for (Minter::Job job : {Minter::Job::token, Minter::Job::login}) {
        // Both scenarios are written for both jobs: the token job plays the terminal one, the
        // login job the stream-json one. Either shows an address and then hangs, so the run is
        // still open when it is cancelled.
        standIn().play("setup-token.ndjson", {rawStep(signInAddress + "\r\n"), R"({"hang": true})"});
        standIn().play("default.ndjson", {R"({"answer": {"subtype": "claude_oauth_wait_for_completion", "never": true}})",
                                          R"({"answer": {"subtype": "claude_authenticate", "response": {"manualUrl": ")" + signInAddress +
                                              R"(", "automaticUrl": "https://claude.com/cai/oauth/authorize?auto=1"}}})",
                                          R"({"hang": true})"});
        auto minter = makeMinter();
        minter->start(job, std::nullopt, {});
        const pid_t pid = minter->process()->pid();
        ASSERT_TRUE(testing::runUntil([&] { return minter->authURL().has_value(); }));
        // The number is taken before cancel, so the events sent below carry that of the ended run.
        const int64_t oldRun = minter->run();
        minter->cancel();
        EXPECT_EQ(minter->phase(), Minter::Phase::idle());
        EXPECT_FALSE(minter->authURL());
        EXPECT_FALSE(minter->process());
        EXPECT_TRUE(gone(pid)) << "cancel ends the agent";
        // A late event of the old job finds a newer generation.
        minter->handle(Event{Kind::url, "https://late.example/", {}, {}}, oldRun);
        // Back in the authorizing phase the minter would accept an address again, so now nothing
        // but the old run number can turn the late event away. While it was idle, the phase alone
        // might have done so.
        minter->setPhase(Minter::Phase::authorizing());
        minter->handle(Event{Kind::url, "https://late.example/", {}, {}}, oldRun);
        EXPECT_FALSE(minter->authURL());
    }
}

TEST_F(TokenMinterRun, LoginJobByBrowserOrPastedCode)
{
    // The agent gives two addresses with separate uses: the automatic one goes to the browser, the
    // manual one is kept as authURL to be shown.
    const std::string automatic = "https://claude.com/cai/oauth/authorize?auto=1";
    standIn().play("default.ndjson",
                   {R"({"answer": {"subtype": "claude_oauth_wait_for_completion", "never": true}})",
                    R"({"answer": {"subtype": "claude_authenticate", "response": {"manualUrl": ")" + signInAddress + R"(", "automaticUrl": ")" +
                        automatic + R"("}}})",
                    R"({"answer": {"subtype": "claude_oauth_callback", "response": {"account": {"organization": "Acme", "subscriptionType": "max"}}}})",
                    R"({"hang": true})"});
    auto minter = makeMinter();
    int notified = 0;
    Connection watch = minter->changed.connect([&] { ++notified; });
    minter->start(Minter::Job::login, std::nullopt, {});
    const pid_t pid = minter->process()->pid();
    ASSERT_TRUE(testing::runUntil([&] { return minter->acceptsCode(); }));
    EXPECT_EQ(minter->authURL(), signInAddress);
    EXPECT_EQ(opened, std::vector<std::string>{automatic});

    // A code that can't be split into code and state is refused on the spot, and the run goes on.
    // That nothing was sent for it shows below, where exactly three requests have arrived.
    minter->submitCode("no-hash-here");
    EXPECT_EQ(minter->codeError(), Minter::invalidCodeText);
    EXPECT_FALSE(minter->submittedCode());
    minter->submitCode(" \t\n");
    EXPECT_EQ(minter->codeError(), Minter::invalidCodeText) << "only whitespace changes nothing";
    // Whitespace goes first, giving "code#state#rest", and the split then drops the third part.
    // The request sent carries "code" and "state", and the earlier error is cleared.
    minter->submitCode("  co de#sta te#rest\n");
    EXPECT_FALSE(minter->codeError());
    EXPECT_TRUE(minter->submittedCode());
    ASSERT_TRUE(waitPhase(*minter, Minter::Phase::Kind::succeeded)) << minter->phase().message;
    EXPECT_EQ(minter->loginProbe(), (AuthProbe{std::string("Acme (Max)"), false}));
    EXPECT_TRUE(minter->confirmedSignIn());
    // Asks just for more than four notifications, so the exact number may change without breaking
    // the test.
    EXPECT_GT(notified, 4);

    std::vector<JSONValue> requests;
    for (const std::string &line : standIn().typed(pid)) requests.push_back(JSONValue::parse(line));
    ASSERT_EQ(requests.size(), 3u);
    // Requests are compared as whole serialized text, so an extra or missing field fails, not just
    // a wrong value. The wait for completion is sent right after the first request, before any
    // code, which lets a sign-in in the browser finish the run by itself.
    EXPECT_EQ(requests[0].serialize(), R"({"request":{"loginWithClaudeAi":true,"subtype":"claude_authenticate"},"request_id":"tamb-sign-in","type":"control_request"})");
    EXPECT_EQ(requests[1].serialize(), R"({"request":{"subtype":"claude_oauth_wait_for_completion"},"request_id":"tamb-sign-in-done","type":"control_request"})");
    EXPECT_EQ(requests[2].serialize(),
              R"({"request":{"authorizationCode":"code","state":"state","subtype":"claude_oauth_callback"},"request_id":"tamb-sign-in-code","type":"control_request"})");
    EXPECT_TRUE(gone(pid));

    // The launch itself.
    std::ifstream record(standIn().records + "/" + std::to_string(pid) + ".json");
    std::stringstream text;
    text << record.rdbuf();
    // The agent's record of its own launch, found by pid. The arguments are compared as a list, so
    // their order counts too.
    const JSONValue launch = JSONValue::parse(text.str());
    EXPECT_EQ(launch.find("argv")->serialize(),
              R"(["-p","--verbose","--input-format","stream-json","--output-format","stream-json","--strict-mcp-config","--no-session-persistence"])");
}

TEST_F(TokenMinterRun, LoginJobErrorsExitAndTheTimer)
{
    struct Row {
        std::vector<std::string> steps;
        std::string failure;
        bool opens = false;
    };
    // An error in the first answer ends the run with its own text. A manual address without an
    // automatic one gives the no-link text. A file address isn't opened but doesn't end the run
    // either; the denial that follows does. In the last row the agent exits without a verdict,
    // which gives the login job's exit text.
    const std::vector<Row> rows = {
        {{R"({"answer": {"subtype": "claude_authenticate", "error": "Login is disabled"}})", R"({"hang": true})"}, "Login is disabled"},
        {{R"({"answer": {"subtype": "claude_authenticate", "response": {"manualUrl": ")" + signInAddress + R"("}}})", R"({"hang": true})"},
         Minter::noLinkText},
        {{R"({"answer": {"subtype": "claude_authenticate", "response": {"manualUrl": ")" + signInAddress +
              R"(", "automaticUrl": "file:///etc/passwd"}}})",
          R"({"answer": {"subtype": "claude_oauth_wait_for_completion", "error": "Sign-in was denied"}})", R"({"hang": true})"},
         "Sign-in was denied"},
        {{R"({"answer": {"subtype": "claude_authenticate", "wait": true}})", R"({"expect": {"type": "control_request"}})", R"({"exit": 0})"},
         Minter::loginExitedText},
    };
    for (const Row &row : rows) {
        // The list belongs to the fixture and would otherwise carry addresses from one row into
        // the next.
        opened.clear();
        standIn().play("default.ndjson", row.steps);
        auto minter = makeMinter();
        minter->start(Minter::Job::login, std::nullopt, {});
        const pid_t pid = minter->process()->pid();
        ASSERT_TRUE(waitPhase(*minter, Minter::Phase::Kind::failed)) << row.failure;
        EXPECT_EQ(minter->phase().message, row.failure);
        EXPECT_TRUE(opened.empty()) << "nothing but https is opened";
        EXPECT_TRUE(gone(pid));
    }

    // No verdict within the limit.
    standIn().play("default.ndjson", {R"({"answer": {"subtype": "claude_authenticate", "never": true}})", R"({"hang": true})"});
    // The limit is measured on this clock, so five minutes pass without waiting. At 299 seconds
    // the run is still open, and one more second makes 300 and fails it during the advance itself,
    // with no turn of the event loop.
    ManualClock clock;
    auto minter = makeMinter(&clock);
    minter->start(Minter::Job::login, std::nullopt, {});
    const pid_t pid = minter->process()->pid();
    clock.advance(std::chrono::seconds(299));
    EXPECT_TRUE(minter->isAuthorizing());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(minter->phase(), Minter::Phase::failed(Minter::timedOutText));
    EXPECT_TRUE(gone(pid));

    // A second start while authorizing changes nothing.
    standIn().play("default.ndjson", {R"({"answer": {"subtype": "claude_authenticate", "never": true}})", R"({"hang": true})"});
    auto busy = makeMinter();
    busy->start(Minter::Job::login, std::nullopt, {});
    const int64_t run = busy->run();
    const pid_t first = busy->process()->pid();
    // The second call differs in both job and folder, so taking over any part of it would show in
    // the run number, the job or the pid.
    busy->start(Minter::Job::token, std::string("/elsewhere"), {});
    EXPECT_EQ(busy->run(), run);
    EXPECT_EQ(busy->job(), Minter::Job::login);
    EXPECT_EQ(busy->process()->pid(), first);
    busy.reset();
    EXPECT_TRUE(gone(first)) << "a released minter leaves no agent";
}

TEST_F(TokenMinterRun, AMissingAgentFailsAtOnce)
{
    AgentCLIAvailability missing{"/nonexistent"};
    // The status isn't known at once. Waiting until it is Missing makes sure that the start below
    // meets a settled answer, not a pending one.
    ASSERT_TRUE(testing::runUntil(
        [&] { return missing.status(AgentCLI::claude()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
    Minter minter(&AgentCLI::claude(), &missing);
    const int64_t run = minter.run();
    minter.start(Minter::Job::token, std::nullopt, {});
    // The failure is there when start returns. The run number is unchanged and there is no
    // process, so no run was begun.
    EXPECT_EQ(minter.phase(), Minter::Phase::failed(AgentCLI::claude().notFoundMessage()));
    EXPECT_EQ(minter.run(), run);
    EXPECT_FALSE(minter.process());
}

// Tokens reach the keyring and nothing else.
class TokenMinterKeyring : public TokenMinterRun {
protected:
    void SetUp() override
    {
        TokenMinterRun::SetUp();
        // The static result starts the keyring once for the process and keeps a failure for each
        // later test. A failed assertion in SetUp also keeps the test body from running.
        static const Result<void> started = testing::PrivateKeyring::shared().start();
        ASSERT_TRUE(started) << "no private Secret Service: " << started.error().message;
    }
};

TEST_F(TokenMinterKeyring, TheTokenGoesToTheKeyringOnlyAndAStoppedKeyringFailsTheSignIn)
{
    const std::string folder = testing::makeTemporaryFolder("minter-keyring");
    DefaultsStore defaults(folder + "/defaults.json");
    AssistantAccountStore store(&defaults);
    AssistantAccount org;
    org.id = "org-minted";
    org.configDir = folder + "/home";
    AssistantAccount primary;
    primary.id = AssistantAccount::primaryID;
    store.setAccounts({primary, org});

    std::vector<std::string> logged;
    std::mutex loggedLock;
    // The observer may be called on another thread, so the lines are added and read under the
    // lock. It refers to variables of this test and is removed before they go out of scope.
    setAssistantLogObserver([&](const std::string &line) {
        std::lock_guard lock(loggedLock);
        logged.emplace_back(line);
    });
    standIn().play("setup-token.ndjson", {rawStep("Your OAuth token:\r\n" + validToken + "\r\n"), R"({"hang": true})"});
    auto minter = makeMinter();
    // Here the callback is the one that stores the token, so the run can succeed only if the
    // keyring took it.
    minter->start(Minter::Job::token, org.configDir, Minter::tokenStorer(store, org.id));
    ASSERT_TRUE(waitPhase(*minter, Minter::Phase::Kind::succeeded)) << minter->phase().message;
    // The keyring entry is named after the account's id, and storing also marks the account as
    // signed in.
    EXPECT_EQ(keychainRead("oauth-token.org-minted"), validToken);
    EXPECT_EQ(store.account(org.id)->signedOut, std::optional<bool>(false));
    {
        std::lock_guard lock(loggedLock);
        for (const std::string &line : logged) EXPECT_EQ(line.find(validToken), std::string::npos) << line;
    }
    setAssistantLogObserver({});
    // Searches each regular file under the account's folder, which holds the defaults file, and
    // under the agent's records, so a copy in the settings, the arguments or the typed input would
    // be found.
    for (const std::string &root : {folder, standIn().records})
        for (const auto &entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream content;
            content << file.rdbuf();
            EXPECT_EQ(content.str().find(validToken), std::string::npos) << entry.path();
        }
    ASSERT_TRUE(store.setToken(org.id, ""));

    // Without a keyring the sign-in fails and keeps no copy.
    testing::PrivateKeyring::shared().stopService();
    auto second = makeMinter();
    second->start(Minter::Job::token, org.configDir, Minter::tokenStorer(store, org.id));
    // The agent delivers the token as before; it is the storing that fails, and that is enough to
    // fail the sign-in. The message must give the reason without quoting the token.
    ASSERT_TRUE(waitPhase(*second, Minter::Phase::Kind::failed));
    EXPECT_EQ(second->phase().message.find(validToken), std::string::npos);
    EXPECT_NE(second->phase().message.find("could not be stored"), std::string::npos) << second->phase().message;
    EXPECT_FALSE(second->confirmedSignIn());
    // The service has to run again for the last check to mean something: with it stopped, a
    // missing token could simply be one that can't be read.
    ASSERT_TRUE(testing::PrivateKeyring::shared().startService());
    EXPECT_FALSE(store.token(*store.account(org.id)));
}

// The pinned agent itself, signed out in a private home: each way in
// shows its first step, and cancel leaves nothing running.
TEST(TokenMinterRealAgent, EachSignInStartShowsAStepAndCancelLeavesNoChild)
{
    const std::optional<std::string> real = testing::realClaudeAgent();
    ASSERT_TRUE(real) << testing::realClaudeAgentMissing;
    AgentCLI cli = AgentCLI::claude();
    cli.executable = *real;
    AgentCLIAvailability availability{"/nonexistent", false};
    const std::string home = testing::makeTemporaryFolder("minter-real");
    for (Minter::Job job : {Minter::Job::login, Minter::Job::token}) {
        Minter minter(&cli, &availability);
        std::vector<std::string> opened;
        minter.openInBrowser = [&](const std::string &url) { opened.push_back(url); };
        // Each job gets a folder of its own, so nothing that the login job leaves behind can
        // change how the token job starts.
        minter.start(job, home + (job == Minter::Job::login ? "/login" : "/token"), {});
        ASSERT_TRUE(minter.process());
        const pid_t pid = minter.process()->pid();
        // Waiting also ends when the run is over, so an early failure is reported with its message
        // by the next assertion and not after a full minute.
        ASSERT_TRUE(testing::runUntil([&] { return minter.authURL().has_value() || !minter.isAuthorizing(); }, std::chrono::seconds(60)))
            << (job == Minter::Job::login ? "login" : "token");
        ASSERT_TRUE(minter.authURL()) << minter.phase().message;
        EXPECT_EQ(minter.authURL()->rfind("https://", 0), 0u) << *minter.authURL();
        if (job == Minter::Job::login) {
            // The login job opens the browser itself, once; for the token job the list isn't
            // checked here.
            EXPECT_EQ(opened.size(), 1u);
        }
        minter.cancel();
        EXPECT_TRUE(gone(pid));
    }
}

} // namespace
} // namespace tamb
