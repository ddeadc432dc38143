// The ChatGPT sign-in of a Codex account against the stand-in app-server:
// the login request, the address, the completion routed by the pool, and
// what happens to the server each way it ends.

#include "assistant/codex/CodexSignIn.h"

#include <gtest/gtest.h>

#include "assistant/accounts/AssistantAccount.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using namespace codex_testing;

constexpr const char *kAddress = "https://auth.example.com/oauth/authorize?client_id=x&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback";

// Member order matters: signIn holds on to pool and clock, so both are declared before it and
// outlive it. The home exists only after SetUp, so account() and key() mean nothing earlier.
class CodexSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tamb::testing::makeTemporaryFolder("codex-signin");
        // The same route a completion takes outside the tests: the pool reports params and home,
        // and runOnMain brings them to signIn. The posted work owns its copies, since the
        // callback's arguments are gone by the time it runs.
        CodexServerPool::AccountEventTargets targets;
        targets.loginCompleted = [this](JSONValue params, std::optional<std::string> from) {
            runOnMain([this, params = std::move(params), from = std::move(from)] { signIn.handleCompletion(params, from); });
        };
        pool.setAccountEventTargets(std::move(targets));
        signIn.openInBrowser = [this](const std::string &url) { opened.push_back(url); };
    }
    // Servers are closed while signIn and opened still exist, because the target set in SetUp
    // reaches into this fixture.
    void TearDown() override { pool.closeAll(); }
    AssistantAccount account() const { return AssistantAccount{"cx", home, {}, {}, {}, {}, std::string("codex")}; }
    CodexServerPool::Key key() const { return {home, "local"}; }
    std::vector<std::string> sent(const std::string &method) const
    {
        std::vector<std::string> out;
        for (const JSONValue &line : standinStdin(home))
            if (line.string("method") == method) out.push_back(line.find("params")->serialize());
        return out;
    }
    // An address marks an answered login request. Right after start() neither this nor failed()
    // holds, so the tests wait for one of them.
    bool waiting() const { return signIn.flow() && signIn.flow()->authURL; }
    bool failed() const { return signIn.flow() && signIn.flow()->error; }

    std::string home;
    ManualClock clock;
    // The pool runs on real time and only signIn on the manual clock, so advancing the clock moves
    // the sign-in's own deadline and nothing in the pool.
    CodexServerPool pool{Clock::system()};
    CodexSignIn signIn{pool, &clock};
    std::vector<std::string> opened;
};

TEST_F(CodexSignInTest, ACompletedSignInNamesItsAccountAndKeepsTheServerThirtySeconds)
{
    // test/finish lets the test choose when the login completes. The completion is sent before
    // that request's answer, so it is already on its way once the answer is in. The final hang
    // keeps the process alive, so a server that goes cold was closed and did not just run out of
    // steps.
    writeScenario(home, {
        R"({"expect":{"method":"account/login/start"}})",
        std::string(R"({"send":{"id":"$id","result":{"loginId":"L1","authUrl":")") + kAddress + R"("}}})",
        R"({"expect":{"method":"test/finish"}})",
        R"({"send":{"method":"account/login/completed","params":{"loginId":"L1","success":true}}})",
        R"({"send":{"id":"$id","result":{}}})",
        R"({"hang":true})",
    });
    AssistantLogLines log;
    signIn.start(account());
    EXPECT_TRUE(signIn.isSigningIn("cx"));
    EXPECT_EQ(signIn.attempts(), 1);
    // Waiting for either outcome ends the wait early on a failure, and guarantees that the error
    // printed by the next line is there.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return waiting() || failed(); }));
    ASSERT_TRUE(waiting()) << *signIn.flow()->error;
    EXPECT_EQ(signIn.flow()->loginID, "L1");
    EXPECT_EQ(opened, std::vector<std::string>{kAddress});
    EXPECT_EQ(sent("account/login/start"), std::vector<std::string>{R"({"type":"chatgpt"})"});
    EXPECT_EQ(log.count("codex: sign-in for " + home + " will return to http://localhost:1455/auth/callback"), 1);
    // The sign-in's server reports for no account.
    EXPECT_EQ(pool.accountID(key()), std::nullopt);

    // The same key must reach the server the sign-in started, which is now waiting for
    // test/finish. A second server would begin the scenario again and wait for
    // account/login/start.
    auto server = pool.connection(key(), AssistantCredential::defaultLogin(), AgentRunner{}, "");
    ASSERT_TRUE(server);
    ASSERT_TRUE((*server)->request("test/finish", JSONValue::object(), 30).get().succeeded());
    // The answer alone is not enough: the completion still has to pass through runOnMain, so the
    // loop must turn.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return signIn.completed().has_value(); }));
    EXPECT_EQ(signIn.completed(), "cx");
    EXPECT_FALSE(signIn.flow());
    EXPECT_FALSE(signIn.hasFlow("cx"));

    // Pinned for another 30 s, then closed since no chat is on it.
    pool.closeIfUnused(key());
    EXPECT_TRUE(pool.isWarm(key()));
    clock.advance(29s);
    EXPECT_TRUE(pool.isWarm(key()));
    // 29 s + 1 s reaches the 30 s exactly. No second closeIfUnused is needed: the sign-in lets go
    // of the server itself.
    clock.advance(1s);
    EXPECT_TRUE(tamb::testing::runUntil([&] { return !pool.isWarm(key()); }));
    signIn.clearCompleted();
    EXPECT_FALSE(signIn.completed());
}

TEST_F(CodexSignInTest, AnAccountWithoutAHomeFailsAtOnceWithoutAServer)
{
    AssistantAccount homeless = account();
    homeless.configDir.reset();
    int starts = 0;
    // The second argument takes the place of the pool's connection, so counting its calls shows
    // whether a server was asked for.
    signIn.start(homeless, [&]() -> Result<std::shared_ptr<CodexConnection>> {
        ++starts;
        return Error("never");
    });
    ASSERT_TRUE(signIn.flow());
    // The failure is there without turning the loop. Its attempt is 0 because no attempt was
    // counted, and the flow stays to show its error although nobody is signing in.
    EXPECT_EQ(*signIn.flow(), (CodexSignIn::Flow{0, "cx", "", std::nullopt, std::nullopt, std::string(CodexSignIn::noHomeText)}));
    EXPECT_EQ(signIn.attempts(), 0);
    EXPECT_FALSE(signIn.isSigningIn("cx"));
    EXPECT_TRUE(signIn.hasFlow("cx"));
    EXPECT_EQ(starts, 0);
}

TEST_F(CodexSignInTest, CompletionsReadTheirOutcomeOnlyForTheFollowedHome)
{
    struct Row {
        const char *name;
        const char *params;
        std::optional<std::string> from;
        std::optional<std::string> error;    // the flow's error afterwards
        std::optional<std::string> completed;
    };
    const std::string other = home + "-other";
    // "could not start" is the error each attempt leaves behind, so finding it again means the
    // completion was ignored. Texts are trimmed first: "  \n" becomes empty and gives
    // incompleteText, " denied by the server " loses its blanks. Success stands last because it
    // leaves completed() set, which the other rows expect empty.
    const std::vector<Row> rows = {
        {"another home changes nothing", R"({"success":true})", other, "could not start", std::nullopt},
        {"the default home changes nothing", R"({"success":true})", std::nullopt, "could not start", std::nullopt},
        {"an empty error reads as incomplete", R"({"success":false,"error":"  \n"})", home, CodexSignIn::incompleteText, std::nullopt},
        {"a text true is no success", R"({"success":"true","error":" denied by the server "})", home, "denied by the server", std::nullopt},
        {"no members at all", R"({})", home, CodexSignIn::incompleteText, std::nullopt},
        {"success", R"({"success":true,"loginId":"whatever"})", home, std::nullopt, "cx"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        signIn.start(account(), []() -> Result<std::shared_ptr<CodexConnection>> { return Error("could not start"); });
        ASSERT_TRUE(tamb::testing::runUntil([&] { return failed(); }));
        // A flow that has already failed still follows its home, so a completion can replace its
        // error or finish it. The login id is not compared: "whatever" succeeds.
        signIn.handleCompletion(JSONValue::parse(row.params), row.from);
        EXPECT_EQ(signIn.flow() ? signIn.flow()->error : std::nullopt, row.error);
        EXPECT_EQ(signIn.completed(), row.completed);
    }
    // Cancelling also forgets the completed account left by the last row.
    signIn.cancel();
    EXPECT_FALSE(signIn.flow());
    EXPECT_FALSE(signIn.completed());
    // Nothing followed: a completion is ignored.
    signIn.handleCompletion(JSONValue::parse(R"({"success":true})"), home);
    EXPECT_FALSE(signIn.completed());
}

TEST_F(CodexSignInTest, ALateAnswerOfAnAbandonedAttemptCancelsItsLoginAndLeavesTheServerToTheNewOne)
{
    writeScenario(home, {
        std::string(R"({"answer":{"method":"account/login/start","result":{"loginId":"L","authUrl":")") + kAddress + R"("}}})",
        R"({"hang":true})",
    });
    // Two starts with no loop turn between them, so the first is abandoned before its answer can
    // be handled. Both answers carry the login id "L", so the number of cancels, not their text,
    // tells the attempts apart.
    signIn.start(account());
    signIn.start(account());
    EXPECT_EQ(signIn.attempts(), 2);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return waiting() && sent("account/login/cancel").size() == 1; }));
    EXPECT_EQ(signIn.flow()->attempt, 2);
    EXPECT_EQ(sent("account/login/start").size(), 2u);
    EXPECT_EQ(sent("account/login/cancel"), std::vector<std::string>{R"({"loginId":"L"})"});
    // Only the newer attempt's address is opened; the late one is cancelled unseen.
    EXPECT_EQ(opened.size(), 1u);
    // The newer attempt still holds the server pinned.
    pool.closeIfUnused(key());
    EXPECT_TRUE(pool.isWarm(key()));

    // Cancelling: the login is cancelled on the server, which is released.
    signIn.cancel();
    EXPECT_FALSE(signIn.flow());
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !pool.isWarm(key()); }));
    EXPECT_EQ(sent("account/login/cancel").size(), 2u);
}

TEST_F(CodexSignInTest, AnAnswerWithoutAUsableAddressFailsAndReleasesTheServer)
{
    struct Row {
        const char *name;
        const char *step;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"no address", R"({"answer":{"method":"account/login/start","result":{"loginId":"L"}}})", "The response could not be read."},
        {"not an address", R"({"answer":{"method":"account/login/start","result":{"authUrl":"just words"}}})", "The response could not be read."},
        {"not the web", R"({"answer":{"method":"account/login/start","result":{"loginId":"L","authUrl":"file://host/etc/passwd"}}})",
         "The response could not be read."},
        {"plain http", R"({"answer":{"method":"account/login/start","result":{"loginId":"L","authUrl":"http://auth.example.com/x"}}})",
         "The response could not be read."},
        {"an error answer", R"({"answer":{"method":"account/login/start","error":{"code":-32600,"message":"login is disabled"}}})",
         "login is disabled"},
    };
    // The rows share one home, so each must end with its server gone: the next scenario is read
    // only by a newly started server. opened is never reset, so the check covers the earlier rows
    // too.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeScenario(home, {row.step, R"({"hang":true})"});
        signIn.start(account());
        ASSERT_TRUE(tamb::testing::runUntil([&] { return failed(); }));
        // A substring is enough, as the server's own message may be wrapped in more text.
        EXPECT_NE(signIn.flow()->error->find(row.error), std::string::npos) << *signIn.flow()->error;
        EXPECT_FALSE(signIn.isSigningIn("cx"));
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !pool.isWarm(key()); }));
        EXPECT_TRUE(opened.empty());
    }
}

} // namespace
} // namespace tamb
