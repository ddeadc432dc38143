#include "assistant/codex/CodexProvider.h"

#include "agents/AgentFolderTrust.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QtCore/QCoreApplication>

#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/testing/EventLoop.h"
#include "CodexStandIn.h"

namespace tamb {
namespace {

using codex_testing::StandInTest;

// The steps work in pairs: one expects a request, the next sends its answer, with "$id" in the
// place of the request's id. E1 is the scratch thread, which the later turn and its notifications
// must name.
constexpr const char *kScratchStart = R"({"expect":{"method":"thread/start"}})";
constexpr const char *kScratchAnswer = R"({"send":{"id":"$id","result":{"thread":{"id":"E1"}}}})";
constexpr const char *kTitleTurnStart = R"({"expect":{"method":"turn/start"}})";
// O1 is also written into delta() and completed(), so their notifications belong to this turn.
constexpr const char *kTitleTurnAnswer = R"({"send":{"id":"$id","result":{"turn":{"id":"O1"}}}})";

// Built as JSON values rather than by joining strings, because replies here contain quotes and
// line breaks: they must be escaped to keep the step on a single line of the scenario file.
std::string delta(const std::string &thread, const std::string &text)
{
    JSONValue params = JSONValue::object();
    params["threadId"] = thread;
    params["turnId"] = "O1";
    params["delta"] = text;
    JSONValue message = JSONValue::object();
    message["method"] = "item/agentMessage/delta";
    message["params"] = std::move(params);
    JSONValue step = JSONValue::object();
    step["send"] = std::move(message);
    return step.serialize();
}

// The thread id is pasted in unescaped, so it must be a plain id such as E1, without quotes or
// backslashes.
std::string completed(const std::string &thread)
{
    return R"({"send":{"method":"turn/completed","params":{"threadId":")" + thread + R"(","turn":{"id":"O1"}}}})";
}

class CodexTitlesTest : public StandInTest {
protected:
    // The chat's folder; none for a chat without one.
    std::optional<std::string> folder;
    // Made anew on each call, since SetUp replaces the pool: a provider kept from an earlier row
    // would have been given the old pool's address. It also picks up the folder as set at that
    // moment.
    CodexProvider provider() const { return CodexProvider(folder, AssistantPermissionMode::Manual, AssistantCredential::defaultLogin(), pool.get()); }

    std::optional<std::string> title(const std::string &excerpt)
    {
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // title. A callback with nullopt therefore ends the wait, and only a missing callback
        // fails the expectation below, although both return nullopt to the caller.
        std::optional<std::optional<std::string>> answer;
        provider().generateTitle("chat-1", excerpt, [&](std::optional<std::string> got) { answer = std::move(got); });
        EXPECT_TRUE(tamb::testing::runUntil([&] { return answer.has_value(); }));
        return answer ? *answer : std::nullopt;
    }
    std::optional<SideAnswer> side(const std::string &question, const std::vector<SideExchange> &history)
    {
        // Two layers as in title(): "answered with nothing" must stay distinct from "not answered
        // yet".
        std::optional<std::optional<SideAnswer>> answer;
        provider().askSideQuestion("chat-1", question, history, [&](std::optional<SideAnswer> got) { answer = std::move(got); });
        EXPECT_TRUE(tamb::testing::runUntil([&] { return answer.has_value(); }));
        return answer ? *answer : std::nullopt;
    }
};

TEST(CodexTitlePrompts, PromptsAreBuiltFromTheExcerptAndTheSideHistory)
{
    EXPECT_EQ(CodexProvider::titlePrompt("user: hi"),
              "Give this conversation a title of at most six words. Reply with the title alone \u2014 no quotes, no punctuation at the "
              "end, no preamble.\n\nuser: hi");
    // Without history the question goes out bare, with no "Q: " before it.
    EXPECT_EQ(CodexProvider::sideQuestionPrompt("Why?", {}), "Why?");
    const std::vector<SideExchange> history = {{"What is it?", "A parser.", std::nullopt}, {"Fast?", "Yes.", "ignored"}};
    // The third member of an exchange stays out of the prompt: "ignored" appears nowhere in the
    // expected text.
    EXPECT_EQ(CodexProvider::sideQuestionPrompt("Why?", history), "Q: What is it?\nA: A parser.\n\nQ: Fast?\nA: Yes.\n\nQ: Why?");
}

TEST_F(CodexTitlesTest, AChatWithoutALiveThreadGetsNoTitleOrAnswerAndNothingIsSent)
{
    // attachChat() is not called here, so the pool knows no thread for chat-1.
    EXPECT_EQ(title("user: hi"), std::nullopt);
    EXPECT_EQ(side("Why?", {}), std::nullopt);
    // stdinLines also gives an empty list when there is no log file, as when no server ever ran.
    EXPECT_TRUE(stdinLines("initialize").empty()) << "no server was started for it";
}

// The reply is cleaned into a title, and the chat's own thread (not the
// scratch thread) is named after it.
TEST_F(CodexTitlesTest, TitlesAreCleanedAndNameTheChatsThread)
{
    struct Row {
        const char *name;
        std::string reply;
        std::optional<std::string> title;
    };
    // Surrounding quotes and the closing full stop go, only the first line counts, and 70
    // characters are cut to 56. A reply with nothing left after cleaning, such as ".!;", gives no
    // title rather than an empty one.
    const std::vector<Row> rows = {
        {"quoted sentence", "\"Fix the build.\"", "Fix the build"},
        {"three lines", "Parser rewrite\nsecond\nthird", "Parser rewrite"},
        {"long", std::string(70, 'x'), std::string(56, 'x')},
        {"punctuation only", ".!;", std::nullopt},
        {"blank", "  \n ", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old pool is closed before SetUp makes the next. The new home starts with an empty
        // log, which the check for exactly one turn/start below relies on.
        TearDown();
        SetUp();
        // The answer to thread/name/set stands first although that request comes last: the name is
        // known only once the turn has completed.
        scenario({R"({"answer":{"method":"thread/name/set","result":{}}})", kScratchStart, kScratchAnswer, kTitleTurnStart, kTitleTurnAnswer,
                  delta("E1", row.reply), completed("E1"), R"({"hang":true})"});
        ASSERT_TRUE(attachChat());
        EXPECT_EQ(title("user: the build fails"), row.title);
        // Compared as a whole string, so an additional parameter fails the test as well. No folder
        // is set here, hence no "config" member.
        EXPECT_EQ(params("thread/start"), R"({"approvalPolicy":"never","ephemeral":true,"sandbox":"read-only"})");
        const auto turn = stdinLines("turn/start");
        ASSERT_EQ(turn.size(), 1u);
        EXPECT_EQ(turn[0].find("params")->string("threadId"), "E1");
        // With no title there is nothing to name the thread after, so no naming request may be
        // sent at all.
        if (row.title) {
            JSONValue expected = JSONValue::object();
            expected["name"] = *row.title;
            expected["threadId"] = "T1";
            EXPECT_EQ(params("thread/name/set"), expected.serialize());
        } else {
            EXPECT_TRUE(stdinLines("thread/name/set").empty());
        }
    }
}

TEST_F(CodexTitlesTest, ATitleStandsWhenNamingTheThreadFails)
{
    // The turn itself succeeds and only the later naming request gets an error, which must not
    // cost the caller the title.
    scenario({R"({"answer":{"method":"thread/name/set","error":{"code":-32600,"message":"no such thread"}}})", kScratchStart, kScratchAnswer,
              kTitleTurnStart, kTitleTurnAnswer, delta("E1", "Build fix"), completed("E1"), R"({"hang":true})"});
    ASSERT_TRUE(attachChat());
    EXPECT_EQ(title("user: fix"), "Build fix");
}

TEST_F(CodexTitlesTest, SideQuestionsRunOnAnEphemeralForkOfTheChatsThread)
{
    // The reply arrives on the fork F1, not on T1. Its outer blanks are trimmed, but unlike a
    // title it keeps its full stop: " It parses. \n" becomes "It parses.".
    scenario({R"({"expect":{"method":"thread/fork"}})", R"({"send":{"id":"$id","result":{"thread":{"id":"F1"}}}})", kTitleTurnStart, kTitleTurnAnswer,
              delta("F1", " It parses. \n"), completed("F1"), R"({"hang":true})"});
    ASSERT_TRUE(attachChat());
    const std::optional<SideAnswer> answer = side("And then?", {{"What is it?", "A parser.", std::nullopt}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "It parses.");
    EXPECT_FALSE(answer->synthetic);
    EXPECT_FALSE(answer->fallbackNotice);
    EXPECT_EQ(params("thread/fork"), R"({"ephemeral":true,"excludeTurns":true,"threadId":"T1"})");
    // Copied out of the list, because the vector stdinLines returns is destroyed at the end of
    // this statement and a pointer into it would dangle.
    const JSONValue turn = *stdinLines("turn/start").at(0).find("params");
    EXPECT_EQ(turn.string("threadId"), "F1");
    // The earlier exchange travels inside the prompt text, as sideQuestionPrompt writes it.
    EXPECT_EQ(turn.find("input")->serialize(), R"([{"text":"Q: What is it?\nA: A parser.\n\nQ: And then?","type":"text"}])");
}

// The one-shot threads of a chat in a folder the user has not trusted
// (its title's scratch thread, a side question's fork) start without the
// folder's own configuration, as the chat's thread does; trusted, as asked.
TEST_F(CodexTitlesTest, OneShotThreadsOfAChatInAFolderNotTrustedLeaveItsConfigurationOff)
{
    // The policy is static and would outlast this test. A destructor puts it back even when a
    // failed ASSERT returns early.
    struct Reset {
        ~Reset() { AgentFolderTrust::setPolicy(nullptr); }
    } reset;
    folder = "/work/cloned";
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        // Set before the chat is attached and the questions are asked, so the whole row runs under
        // one policy.
        AgentFolderTrust::setPolicy([trusted](const std::string &) { return trusted; });
        TearDown();
        SetUp();
        // One script serves two turns: the title on E1, then the side question on F1. The calls
        // below must come in the same order as these steps.
        scenario({R"({"answer":{"method":"thread/name/set","result":{}}})", kScratchStart, kScratchAnswer, kTitleTurnStart, kTitleTurnAnswer,
                  delta("E1", "A title"), completed("E1"), R"({"expect":{"method":"thread/fork"}})",
                  R"({"send":{"id":"$id","result":{"thread":{"id":"F1"}}}})", kTitleTurnStart, kTitleTurnAnswer, delta("F1", "It parses."),
                  completed("F1"), R"({"hang":true})"});
        ASSERT_TRUE(attachChat());
        ASSERT_EQ(title("user: hi"), std::optional<std::string>("A title"));
        ASSERT_TRUE(side("And then?", {}));
        for (const char *method : {"thread/start", "thread/fork"}) {
            const JSONValue sent = *stdinLines(method).at(0).find("params");
            const JSONValue *config = sent.find("config");
            // In a trusted folder the request must carry no config at all, not one that says
            // "trusted".
            if (trusted) {
                EXPECT_FALSE(config) << method << " " << sent.serialize();
                continue;
            }
            ASSERT_TRUE(config) << method << " " << sent.serialize();
            // The folder path is itself the key under "projects", so it has to match the chat's
            // folder exactly.
            const JSONValue *project = config->find("projects") ? config->find("projects")->find("/work/cloned") : nullptr;
            ASSERT_TRUE(project) << method << " " << config->serialize();
            EXPECT_EQ(project->string("trust_level"), "untrusted") << method;
        }
    }
}

TEST_F(CodexTitlesTest, ASideQuestionWhoseForkFailsGetsNoAnswer)
{
    scenario({R"({"expect":{"method":"thread/fork"}})", R"({"send":{"id":"$id","error":{"code":-1,"message":"thread busy"}}})",
              R"({"hang":true})"});
    ASSERT_TRUE(attachChat());
    EXPECT_EQ(side("Why?", {}), std::nullopt);
    // A failed fork must end the request there, with no turn started on the chat's own thread in
    // its place.
    EXPECT_TRUE(stdinLines("turn/start").empty());
}

// A one-shot turn answers only when its turn completes: a server that goes
// away gives no answer (not half of one), and one that stalls is given up
// at the deadline.
TEST_F(CodexTitlesTest, OneShotTurnsFailWhenTheStreamEndsEarlyOrTheDeadlinePasses)
{
    struct Row {
        const char *name;
        std::string ending;
    };
    const std::vector<Row> rows = {{"server exits", R"({"exit":0})"}, {"server stalls", R"({"hang":true})"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // There is no thread/start step, since runOneShotTurn is called directly on T1. Both rows
        // send half an answer first, so returning the text gathered so far would show up as a
        // wrong reply.
        scenario({kTitleTurnStart, kTitleTurnAnswer, delta("T1", "half an ans"), row.ending});
        auto connection = attachChat();
        ASSERT_TRUE(connection);
        // Starts with a value, so that the nullopt checked below can only have come from the call.
        std::optional<std::string> reply = "unset";
        const auto started = std::chrono::steady_clock::now();
        // The join below blocks the test's thread without running its event loop, so the turn has
        // to end without help from that loop.
        std::thread oneShot([&] {
            reply = CodexProvider::runOneShotTurn(*connection, "T1", "q", std::nullopt, std::nullopt, std::chrono::milliseconds(400));
        });
        oneShot.join();
        EXPECT_EQ(reply, std::nullopt);
        // The deadline is 400 ms; the wide limit leaves room for a slow machine and still catches
        // a call that ignores its deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

// A title or side answer whose turn is still running when its pool goes
// ends before the pool is gone: it reads the pool's tables to the end, so
// running on past it would read freed memory.
TEST_F(CodexTitlesTest, AOneShotTurnStillRunningEndsBeforeItsPoolGoes)
{
    struct Row {
        const char *name;
        std::vector<std::string> scenario;
        std::function<void(CodexProvider &, std::function<void()>)> ask;
    };
    // Each row ends in a hang after the turn is accepted, so neither request can finish by itself.
    // The result is ignored: what counts is that the callback runs.
    const std::vector<Row> rows = {
        {"title",
         {kScratchStart, kScratchAnswer, kTitleTurnStart, kTitleTurnAnswer, R"({"hang":true})"},
         [](CodexProvider &provider, std::function<void()> answered) {
             provider.generateTitle("chat-1", "user: hi", [answered](std::optional<std::string>) { answered(); });
         }},
        {"side question",
         {R"({"expect":{"method":"thread/fork"}})", R"({"send":{"id":"$id","result":{"thread":{"id":"F1"}}}})", kTitleTurnStart,
          kTitleTurnAnswer, R"({"hang":true})"},
         [](CodexProvider &provider, std::function<void()> answered) {
             provider.askSideQuestion("chat-1", "Why?", {}, [answered](std::optional<SideAnswer>) { answered(); });
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        scenario(row.scenario);
        ASSERT_TRUE(attachChat());
        // Shared with the callback, so a late answer would still write to a live flag after this
        // round has ended.
        auto answered = std::make_shared<bool>(false);
        CodexProvider asking = provider();
        row.ask(asking, [answered] { *answered = true; });
        // The turn has started and waits for a reply that never comes.
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !stdinLines("turn/start").empty(); }));
        // Closed and destroyed while the turn is running; the provider made above is still alive
        // at this point.
        pool->closeAll();
        pool.reset();
        // Its answer was posted before the pool finished going: the events
        // already queued deliver it, with no waiting.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(*answered) << "the turn ended before its pool went";
        // The next TearDown calls closeAll() through this pointer, so it must not be left null.
        pool = std::make_unique<CodexServerPool>(Clock::system());
    }
}

TEST_F(CodexTitlesTest, CompletionsRunOnTheAccountsServerAndAlwaysGiveTheBorrowBack)
{
    // No chat is attached in this test: the completion has to start the server of the account's
    // key and open the scratch thread itself.
    scenario({kScratchStart, kScratchAnswer, kTitleTurnStart, kTitleTurnAnswer, delta("E1", "git push"), completed("E1"), R"({"hang":true})"});
    CodexProvider::OneShotAccount account;
    account.key = key();
    account.model = "gpt-mini";
    account.effort = "low";
    CompletionOutcome outcome;
    std::thread completion([&] { outcome = provider().completeBlocking("next?", "suggestion", account); });
    completion.join();
    EXPECT_EQ(outcome, CompletionOutcome::reply("git push"));
    EXPECT_EQ(params("thread/start"), R"({"approvalPolicy":"never","ephemeral":true,"sandbox":"read-only"})");
    const JSONValue turn = *stdinLines("turn/start").at(0).find("params");
    EXPECT_EQ(turn.string("model"), "gpt-mini");
    EXPECT_EQ(turn.string("effort"), "low");
    // The borrow is back at zero while the server still runs, so ending a completion and closing
    // its server are separate steps.
    EXPECT_EQ(pool->borrowCount(key()), 0);
    EXPECT_TRUE(pool->isWarm(key())) << "a completion leaves its server to the idle sweep";

    // A server that cannot start: one log line, a failure, the borrow back.
    std::vector<std::string> logged;
    setAssistantLogObserver([&](const std::string &line) { logged.push_back(line); });
    CodexProvider::OneShotAccount broken;
    // This command exits at once without answering, so the server cannot start. The key below
    // differs from the first one, which keeps the warm server from being used instead.
    broken.runner.command = "/bin/false";
    broken.key = {home, "/bin/false"};
    std::thread failing([&] { outcome = provider().completeBlocking("next?", "suggestion", broken); });
    failing.join();
    setAssistantLogObserver(nullptr);
    EXPECT_EQ(outcome, CompletionOutcome::failed());
    EXPECT_EQ(pool->borrowCount(broken.key), 0);
    int failures = 0;
    // Only the prefix is compared, as the rest of the line carries the reason. Exactly one such
    // line must appear: neither silence nor a repeat passes.
    for (const std::string &line : logged)
        if (line.starts_with("codex: suggestion failed: "))
            ++failures;
    EXPECT_EQ(failures, 1) << ::testing::PrintToString(logged);
}

TEST(CodexOneShotAccount, TheActiveAccountGivesHomeRunnerAndCredentialTogether)
{
    MemorySecrets secrets;
    // The part after "oauth-token." is the account's id, which ties these secrets to the accounts
    // "tok" and "run" below.
    secrets.state->items["oauth-token.tok"] = "secret-token";
    secrets.state->items["oauth-token.run"] = "runner-token";
    AssistantAccountStore store{nullptr, secrets.secrets()};
    AssistantAccount primary;
    primary.id = AssistantAccount::primaryID;
    AssistantAccount blank;
    blank.id = "blank";
    blank.configDir = "/homes/blank";
    // A command of blanks only counts as none, so this account runs as "local"; " ssh box "
    // further down is trimmed to "ssh box".
    blank.command = " \n";
    AssistantAccount token;
    token.id = "tok";
    token.configDir = "/homes/tok";
    AssistantAccount runner;
    runner.id = "run";
    runner.configDir = "/homes/run";
    runner.command = " ssh box ";
    store.setAccounts({primary, blank, token, runner});
    CodexModelCatalog catalog;
    AssistantModel mini;
    mini.id = "gpt-mini";
    // Medium is listed first on purpose: the expected "low" shows that the weakest level is
    // chosen, not the first in the list.
    mini.effortLevels = {AssistantEffort::Medium, AssistantEffort::Low};
    catalog.setLineup("blank", {{mini}, std::nullopt, std::nullopt});

    struct Row {
        const char *active;
        CodexConnection::Key key;
        AssistantCredential credential;
        std::optional<std::string> model;
        std::optional<std::string> effort;
    };
    // A stored token replaces the account's home, so "tok" has a credential but no home. With a
    // command of its own, "run" gets neither its home nor its stored token. The id "gone" belongs
    // to no account and gives the plain local login. Only "blank" has a lineup in the catalog, so
    // the others name no model or effort.
    const std::vector<Row> rows = {
        {"blank", {"/homes/blank", "local"}, AssistantCredential::defaultLogin(), "gpt-mini", "low"},
        {"tok", {std::nullopt, "local"}, AssistantCredential::token("secret-token"), std::nullopt, std::nullopt},
        {"run", {std::nullopt, "ssh box"}, AssistantCredential::defaultLogin(), std::nullopt, std::nullopt},
        {"gone", {std::nullopt, "local"}, AssistantCredential::defaultLogin(), std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.active);
        store.setActiveID(row.active);
        const CodexProvider::OneShotAccount account = CodexProvider::oneShotAccount(store, catalog);
        EXPECT_EQ(account.key, row.key);
        EXPECT_TRUE(account.credential == row.credential);
        EXPECT_EQ(account.model, row.model);
        EXPECT_EQ(account.effort, row.effort);
    }
}

} // namespace
} // namespace tamb
