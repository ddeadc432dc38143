/*
 * Checks how sign-in answers become labels and signed-out flags on accounts, and when the store
 * asks for them. Pure functions are tested with tables; the two fixtures then drive a store whose
 * secrets, CLI lookup and prober are replaced, so no process starts. The prober in the refresh
 * fixture holds its callbacks back, which lets a test look at the store in the middle of a
 * refresh. The last tests run the real probe against shell scripts and the pinned agent, and pump
 * the Qt event loop until the callback arrives.
 */
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/RealClaudeAgent.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>
#include <sys/stat.h>

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb {
namespace {

TEST(AccountSignIn, LabelsAndStatusAnswers)
{
    // An organisation wins over the token wording, and the plan is only shown beside an
    // organisation. An empty string counts as absent for both: an empty organisation with plan
    // "max" and a token gives "Signed in (token)", and the plan is dropped.
    struct LabelRow {
        std::optional<std::string> organisation, plan;
        bool token;
        std::string label;
    };
    // Plans are capitalised word by word whatever case they arrive in, so "team PLAN" becomes
    // "Team Plan".
    for (const LabelRow &row : {LabelRow{"Acme", "max", false, "Acme (Max)"}, LabelRow{"Acme", "team PLAN", false, "Acme (Team Plan)"},
                                LabelRow{"Acme", "", false, "Acme"}, LabelRow{"Acme", std::nullopt, true, "Acme"},
                                LabelRow{"", "max", true, "Signed in (token)"}, LabelRow{std::nullopt, std::nullopt, false, "Signed in"}})
        EXPECT_EQ(AssistantAccountStore::authStatusLabel(row.organisation, row.plan, row.token), row.label);

    // An empty probe means the output could not be judged, which differs from a probe without a
    // label: the first must leave an account's state alone, while the second still carries a
    // signed-out flag.
    struct StatusRow {
        std::optional<std::string> output;
        bool token;
        std::string command;
        std::optional<AuthProbe> probe;
    };
    const std::string noAnswer = "Command didn\u2019t answer";
    // Only a JSON true for loggedIn counts as signed in; the string "true" or a missing key reads
    // as signed out. A non-string orgName is ignored rather than failing the answer. Unreadable
    // output gives no probe for a local CLI, but for an account with a command it gives the
    // "didn't answer" label and signed out. The command " \n" is blank, so that row is treated as
    // local.
    const std::vector<StatusRow> rows = {
        {R"({"loggedIn":true,"orgName":"Acme","subscriptionType":"team"})", false, "", AuthProbe{"Acme (Team)", false}},
        {R"({"loggedIn":true})", true, "", AuthProbe{"Signed in (token)", false}},
        {R"({"loggedIn":true,"orgName":7})", false, "", AuthProbe{"Signed in", false}},
        {R"({"loggedIn":false,"orgName":"Acme"})", false, "", AuthProbe{std::nullopt, true}},
        {R"({"loggedIn":"true"})", false, "", AuthProbe{std::nullopt, true}},
        {R"({})", false, "ssh box", AuthProbe{std::nullopt, true}},
        {"not json", false, "", std::nullopt},
        {"[1]", false, "", std::nullopt},
        {std::nullopt, false, " \n", std::nullopt},
        {std::nullopt, false, "ssh box {cwd}", AuthProbe{noAnswer, true}},
        {"junk", false, "ssh box {cwd}", AuthProbe{noAnswer, true}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(AssistantAccountStore::readAuthStatus(row.output, row.token, row.command), row.probe) << row.output.value_or("(none)");
}

// A store with the primary login, a plain account, a Codex account and one whose kind string is
// unknown. Verdict numbers in these tests count changes of an account's signed-in state; they
// don't encode the state itself, so 1 can follow either a sign-in or a sign-out.
class AccountVerdicts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults file lies in a folder of its own, so stored accounts from another test
        // can't leak in.
        defaults = std::make_unique<DefaultsStore>(testing::makeTemporaryFolder("verdicts") + "/defaults.json");
        store = std::make_unique<AssistantAccountStore>(defaults.get(), secrets.secrets());
        // Not the process's record of installed agents, which other tests change.
        store->cliMissing = [](ProviderKind, const std::string &) { return false; };
        AssistantAccount org;
        org.id = "org";
        AssistantAccount codex;
        codex.id = "cx";
        codex.kindRawValue = "codex";
        AssistantAccount odd;
        odd.id = "odd";
        odd.kindRawValue = "someday";
        // setAccounts replaces the whole list, so the primary login the new store already has at
        // the front must be passed back in.
        store->setAccounts({store->accounts().front(), org, codex, odd});
    }
    // Overwrites both stored values behind the store's back. The store keeps its own state in
    // memory, so a sentinel that is still there afterwards proves that it did not write that key.
    void sentinels()
    {
        defaults->setValue("assistant.accounts", JSONValue("sentinel"));
        defaults->setValue("assistant.primaryLabel", JSONValue("sentinel"));
    }
    // Any value other than the sentinel counts as written, and so does a removed key. It only
    // means something after sentinels() has run.
    bool written(const char *key) { return defaults->value(key) != std::optional<JSONValue>(JSONValue("sentinel")); }
    // Declaration order matters: the store holds a raw pointer to the defaults and uses the
    // secrets, so it is declared last and destroyed first.
    MemorySecrets secrets;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AssistantAccountStore> store;
};

TEST_F(AccountVerdicts, AReportedFailureOutweighsTheCLIUntilASignIn)
{
    ASSERT_TRUE(store->markSignedOut("org"));
    EXPECT_EQ(store->verdict("org"), 1);
    // The CLI may go on saying "signed in" after a request has failed for lack of a login. The
    // label from such an answer is taken, but the reported sign-out stays and the verdict count
    // remains 1.
    store->applyAuthProbes({{"org", AuthProbe{"Acme", false}}}, false);
    EXPECT_EQ(store->account("org")->signedOut, true);
    EXPECT_EQ(store->account("org")->label, "Acme");
    EXPECT_EQ(store->verdict("org"), 1);
    // A completed sign-in is stronger evidence than a probe: it drops the report and flips the
    // state, which is the second change, hence 2.
    store->completeSignIn(true, AuthProbe{"Acme", false}, "org");
    EXPECT_EQ(store->account("org")->signedOut, false);
    EXPECT_EQ(store->verdict("org"), 2);

    // Without a report, a signed-in answer clears a signed-out verdict.
    ASSERT_TRUE(store->markSignedOut("org"));
    store->markSignedIn("org");
    ASSERT_TRUE(store->markSignedOut("org"));
    std::vector<std::string> asked;
    // This prober answers at once with nothing, so the test sees what completeSignIn does when the
    // follow-up question also fails.
    store->prober = [&](const AssistantAccountStore::ProbeJob &job, std::function<void(std::optional<AuthProbe>)> done) {
        asked.push_back(job.accountID);
        done(std::nullopt);
    };
    // A sign-in that did not succeed and brings no probe leads to one question for this account.
    // The empty answer settles nothing, so the account stays signed out.
    store->completeSignIn(false, std::nullopt, "org");
    EXPECT_EQ(asked, std::vector<std::string>{"org"}) << "without a probe the account is asked again";
    EXPECT_EQ(store->account("org")->signedOut, true);
    // Success alone is enough to clear both the signed-out state and the fault report, even
    // without a probe.
    store->completeSignIn(true, std::nullopt, "org");
    EXPECT_EQ(store->account("org")->signedOut, false);
    EXPECT_FALSE(store->hasFaultReport("org"));
}

TEST_F(AccountVerdicts, WhatEachAnswerWrites)
{
    sentinels();
    // The state goes from unknown to signed in, which counts as a change. The primary verdict
    // lives in memory only, and a missing label is no reason to touch the stored one.
    store->applyAuthProbes({{"primary", AuthProbe{std::nullopt, false}}}, false);
    EXPECT_EQ(store->verdict("primary"), 1);
    EXPECT_FALSE(written("assistant.accounts"));
    EXPECT_FALSE(written("assistant.primaryLabel")) << "only the primary verdict changed";

    // The primary login's label has a key of its own, apart from the account list. The state is
    // the same as before, so the verdict count doesn't move.
    store->applyAuthProbes({{"primary", AuthProbe{"Me (Max)", false}}}, false);
    EXPECT_EQ(defaults->value("assistant.primaryLabel")->asString(), "Me (Max)");
    EXPECT_FALSE(written("assistant.accounts"));
    EXPECT_EQ(store->verdict("primary"), 1);

    ASSERT_TRUE(store->markSignedOut("primary"));
    EXPECT_FALSE(written("assistant.accounts")) << "the primary verdict is not stored";

    // An answer can arrive for an account that has since been removed. The unknown id is passed
    // over and the rest of the batch is still applied.
    store->applyAuthProbes({{"gone", AuthProbe{"x", true}}, {"org", AuthProbe{"Org", false}}}, false);
    EXPECT_TRUE(written("assistant.accounts"));
    sentinels();
    // An answer without a label does not erase "Org", and the state was already signed in, so
    // there is nothing to save.
    store->applyAuthProbes({{"org", AuthProbe{std::nullopt, false}}}, false);
    EXPECT_FALSE(written("assistant.accounts")) << "nothing changed: the label stays";
    store->markSignedIn("org");
    EXPECT_FALSE(written("assistant.accounts"));
    EXPECT_EQ(store->verdict("org"), 1);
}

TEST_F(AccountVerdicts, KindsAndRunners)
{
    std::vector<std::string> ids;
    // The unknown kind "someday" is treated as the streaming Claude kind, as is a missing one, so
    // "odd" is listed here and only "cx" is left for Codex.
    for (const auto &account : store->accountsOfKinds({ProviderKind::ClaudeCodeStreaming})) ids.push_back(account.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"primary", "org", "odd"}));
    EXPECT_EQ(store->accountsOfKinds({ProviderKind::Codex}).size(), 1u);

    AssistantAccount runner;
    runner.id = "box";
    runner.command = "ssh box {cwd}";
    auto accounts = store->accounts();
    accounts.push_back(runner);
    store->setAccounts(accounts);
    // A runner signs in on its own side, so a failure there must not be recorded as this account's
    // login fault. The false return tells the caller that nothing was marked, as it also does for
    // an unknown id.
    EXPECT_FALSE(store->markSignedOut("box"));
    EXPECT_FALSE(store->hasFaultReport("box"));
    EXPECT_FALSE(store->markSignedOut("nobody"));
}

// Adds a runner and a nicknamed, signed-in account, and a prober that records each question
// without answering it. The refresh therefore stays open until the test answers.
class AccountRefresh : public AccountVerdicts {
protected:
    void SetUp() override
    {
        // The base set-up must come first, since it creates the store and the accounts that are
        // extended here.
        AccountVerdicts::SetUp();
        AssistantAccount runner;
        runner.id = "box";
        runner.command = "ssh box {cwd}";
        AssistantAccount named;
        named.id = "named";
        named.nickname = "Work";
        named.signedOut = false;
        auto accounts = store->accounts();
        accounts.push_back(runner);
        accounts.push_back(named);
        store->setAccounts(accounts);
        // The runner is given a token on purpose, so that the check in the prober shows the token
        // being held back rather than just missing.
        ASSERT_TRUE(store->setToken("box", "sk-box"));
        // Reads cliGone at each call, so a test can make the CLI vanish between two refreshes.
        store->cliMissing = [this](ProviderKind, const std::string &) { return cliGone; };
        store->prober = [this](const AssistantAccountStore::ProbeJob &job, std::function<void(std::optional<AuthProbe>)> done) {
            probed.push_back(job.accountID);
            if (job.accountID == "box") {
                EXPECT_FALSE(job.token) << "a runner never gets the token";
            }
            pending.push_back(std::move(done));
        };
    }
    void answerAll(std::optional<AuthProbe> answer)
    {
        // The callbacks are moved out before any runs, because the last answer can start a rerun
        // that appends to pending. Looping over pending itself would then use invalid iterators,
        // and clearing it afterwards would lose the new questions.
        auto answers = std::move(pending);
        pending.clear();
        for (auto &done : answers) done(answer);
    }
    bool cliGone = false;
    std::vector<std::string> probed;
    std::vector<std::function<void(std::optional<AuthProbe>)>> pending;
};

TEST_F(AccountRefresh, WhoIsProbed)
{
    // Of the six accounts, "cx" is left out for its kind and "named" because it already has a
    // nickname and is known to be signed in. A refresh without force has nothing to learn from it.
    store->refresh();
    EXPECT_EQ(probed, (std::vector<std::string>{"primary", "org", "odd", "box"})) << "not codex, not a named signed-in account";
    EXPECT_TRUE(store->isRefreshing());
    EXPECT_TRUE(store->lastLabelProbe());
    answerAll(std::nullopt);
    EXPECT_FALSE(store->isRefreshing());

    probed.clear();
    // Force brings "named" back, giving five. The Codex account is still left out.
    store->refresh(std::nullopt, true);
    EXPECT_EQ(probed.size(), 5u) << "forced: the named account too";
    answerAll(std::nullopt);

    probed.clear();
    cliGone = true;
    // A runner's CLI is on the other side, so a missing local one doesn't stop the question, while
    // force doesn't override the missing CLI for the others.
    store->refresh(std::nullopt, true);
    EXPECT_EQ(probed, std::vector<std::string>{"box"}) << "without the CLI only runners are asked";
    answerAll(std::nullopt);

    probed.clear();
    // With nobody to ask, the refresh must end at once; otherwise no answer would ever come to
    // close it.
    store->refresh(std::string("nobody"));
    EXPECT_TRUE(probed.empty());
    EXPECT_FALSE(store->isRefreshing());
}

TEST_F(AccountRefresh, CallsDuringARefreshGiveOneRerun)
{
    store->refresh(std::string("org"));
    EXPECT_FALSE(store->lastLabelProbe()) << "a single account is not a full refresh";
    // Both calls arrive while "org" is still being asked. They are remembered and not probed, so
    // the list of questions stays at one.
    store->refresh();
    store->refresh(std::string("box"), true);
    EXPECT_EQ(probed, std::vector<std::string>{"org"});
    pending.front()(AuthProbe{"Acme", false});
    pending.erase(pending.begin());
    EXPECT_EQ(store->account("org")->label, "Acme");
    // One question for "org" plus the four accounts of an unforced full refresh makes five. Had
    // the force of the "box" call carried over, "named" would have been asked too, making six.
    EXPECT_EQ(probed.size(), 5u) << "one full rerun without force";
    answerAll(std::nullopt);
    // The rerun uses up the remembered calls, so finishing it doesn't start another.
    EXPECT_EQ(probed.size(), 5u);
    EXPECT_FALSE(store->isRefreshing());
}

// Probe answers are delivered through the event loop, so blocking the thread would keep them from
// arriving. It returns silently after 20 seconds, and callers must check the condition themselves.
void spinUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The real probe, through a runner that stands in for the CLI.
TEST(AccountProbe, AStandInCLIAnswers)
{
    const std::string folder = testing::makeTemporaryFolder("standin");
    struct Row {
        std::string script;
        std::optional<AuthProbe> probe;
    };
    // The scripts are run as an account's command, so junk output and a failing exit both end in
    // the "didn't answer" probe and not in an empty one.
    const std::vector<Row> rows = {
        {R"(echo '{"loggedIn":true,"orgName":"Acme","subscriptionType":"max"}')", AuthProbe{"Acme (Max)", false}},
        {R"(echo '{"loggedIn":false}')", AuthProbe{std::nullopt, true}},
        {"echo junk", AuthProbe{"Command didn\u2019t answer", true}},
        {"exit 3", AuthProbe{"Command didn\u2019t answer", true}},
    };
    int index = 0;
    for (const auto &row : rows) {
        // Each row gets a script file of its own, so no row rewrites one that has just been run.
        const std::string path = folder + "/claude-" + std::to_string(index++);
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is made executable and started.
        std::ofstream(path) << "#!/bin/sh\n" << row.script << "\n";
        ::chmod(path.c_str(), 0755);
        // The outer optional says whether the callback ran at all, the inner one is what it
        // delivered. With a single optional, an empty answer would look like no answer yet.
        std::optional<std::optional<AuthProbe>> answer;
        AssistantAccountStore::probeAuthStatus({"box", std::nullopt, std::nullopt, path}, [&](std::optional<AuthProbe> got) { answer = got; });
        spinUntil([&] { return answer.has_value(); });
        ASSERT_TRUE(answer) << row.script;
        EXPECT_EQ(*answer, row.probe) << row.script;
    }
}

// A CLI that stays silent past the time-out counts as not answering, and is
// not left running. The real time-out is 15 s; the stand-in is given a
// shorter one so the test stays quick.
TEST(AccountProbe, ASilentStandInTimesOut)
{
    EXPECT_EQ(AssistantAccountStore::authStatusTimeout, std::chrono::seconds(15));
    const std::string folder = testing::makeTemporaryFolder("silent");
    const std::string path = folder + "/claude";
    const std::string pidFile = folder + "/pid";
    // The shell writes its own process id and then exec replaces it with sleep under the same id,
    // so the file names the very process that has to be stopped.
    std::ofstream(path) << "#!/bin/sh\necho $$ > " << pidFile << "\nexec sleep 30\n";
    ::chmod(path.c_str(), 0755);
    std::optional<std::optional<AuthProbe>> answer;
    const auto started = std::chrono::steady_clock::now();
    AssistantAccountStore::probeAuthStatusWithin({"box", std::nullopt, std::nullopt, path}, std::chrono::milliseconds(700),
                                                 [&](std::optional<AuthProbe> got) { answer = got; });
    spinUntil([&] { return answer.has_value(); });
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (AuthProbe{"Command didn\u2019t answer", true}));
    // The lower bound shows that the time-out ended the wait and not an early failure. The upper
    // bound lies below the script's 30 seconds, so the answer can't come from sleep finishing.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_LT(waited, std::chrono::seconds(20));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only tests whether the process exists. A killed child still
    // exists until it is reaped, which may happen after the answer, hence the wait.
    spinUntil([&] { return ::kill(pid, 0) != 0; });
    EXPECT_NE(::kill(pid, 0), 0) << "the silent CLI is still running";
}

// The agent the project pins, in the test's empty HOME: it answers that
// nobody is signed in, and never counts as signed in.
TEST(AccountProbe, TheRealAgentSignedOut)
{
    const std::optional<std::string> agent = testing::realClaudeAgent();
    ASSERT_TRUE(agent) << testing::realClaudeAgentMissing;
    std::optional<std::optional<AuthProbe>> answer;
    // The runner names the pinned binary; the probe's own arguments follow.
    AssistantAccountStore::probeAuthStatus({"primary", std::nullopt, std::nullopt, "'" + *agent + "'"},
                                           [&](std::optional<AuthProbe> got) { answer = got; });
    spinUntil([&] { return answer.has_value(); });
    ASSERT_TRUE(answer) << "no answer";
    // The empty HOME holds no login, so the test needs a readable answer first: an empty one would
    // say nothing about the sign-in state.
    ASSERT_TRUE(*answer) << "the agent gave no readable sign-in answer";
    EXPECT_TRUE(answer->value().signedOut) << answer->value().label.value_or("(no label)");
}

} // namespace
} // namespace tamb
