// A Codex account's model lineup fetched from the stand-in app-server
// through a server borrowed from the pool, into the model catalog.

#include "assistant/codex/CodexModelLineups.h"

#include <gtest/gtest.h>

#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace codex_testing;

// Runs a real lineup fetch for the account "acct" against a scripted server. A test writes its
// scenario into the home folder before it refreshes, then inspects the catalog, the pool and the
// requests the server received.
class CodexModelLineupsTest : public ::testing::Test {
protected:
    void SetUp() override { home = tamb::testing::makeTemporaryFolder("codex-lineups"); }
    void TearDown() override { pool.closeAll(); }
    // Starts a refresh and runs until the catalog has no probe in progress, so the results can be
    // read right after it. A failed assertion here leaves just this helper, so the tests still
    // check that a lineup exists before they read it.
    void refresh(bool force)
    {
        catalog.refresh("acct", force, codexLineupFetch(pool, home, AssistantCredential::defaultLogin(), AgentRunner{"  "}, "acct"));
        ASSERT_TRUE(tamb::testing::runUntil([&] { return catalog.probing().empty(); }));
    }
    // Returns the serialized parameters of each request with this method, in the order sent. Such
    // a request must have a "params" member, since it is read without a check.
    std::vector<std::string> sent(const std::string &method) const
    {
        std::vector<std::string> out;
        for (const JSONValue &line : standinStdin(home))
            if (line.string("method") == method) out.push_back(line.find("params")->serialize());
        return out;
    }

    std::string home;
    CodexServerPool pool{Clock::system()};
    CodexModelCatalog catalog;
};

// The configured model overrides the one that the list marks as default: "gpt-5.5" has the mark,
// yet "gpt-5.6-sol" wins, along with the configured effort.
TEST_F(CodexModelLineupsTest, TheLineupIsReadPageByPageWithTheConfiguredDefault)
{
    writeScenario(home, {
        R"({"expect":{"method":"model/list"}})",
        R"({"send":{"id":"$id","result":{"data":[{"id":"gpt-5.5","displayName":"GPT-5.5","isDefault":true,"supportedReasoningEfforts":[{"reasoningEffort":"low"},{"reasoningEffort":"high"}]}],"nextCursor":"page-2"}}})",
        R"({"expect":{"method":"model/list"}})",
        R"({"send":{"id":"$id","result":{"data":[{"id":"gpt-5.6-sol","displayName":"GPT-5.6-Sol","supportedReasoningEfforts":[{"reasoningEffort":"ultra"}]}],"nextCursor":""}}})",
        R"({"expect":{"method":"config/read"}})",
        R"({"send":{"id":"$id","result":{"config":{"model":"gpt-5.6-sol","model_reasoning_effort":"high"}}}})",
        R"({"hang":true})",
    });
    refresh(false);
    ASSERT_TRUE(catalog.lineup("acct"));
    EXPECT_EQ(catalog.lineup("acct")->defaultModelID, "gpt-5.6-sol");
    EXPECT_EQ(catalog.lineup("acct")->defaultEffort, AssistantEffort::High);
    std::vector<std::string> menu;
    for (const AssistantModel &model : catalog.models("acct")) menu.push_back(model.id + "|" + model.name);
    // The default model appears once, under the id "default", and is not repeated under its own
    // id.
    EXPECT_EQ(menu, (std::vector<std::string>{"default|GPT-5.6 Sol (default)", "gpt-5.5|GPT-5.5"}));
    // The cursor "page-2" from the first reply comes back in the second request, with the same
    // limit.
    EXPECT_EQ(sent("model/list"), (std::vector<std::string>{R"({"limit":100})", R"({"cursor":"page-2","limit":100})"}));
    // A blank runner is the local one; the server stays for the sweep.
    EXPECT_TRUE(pool.isWarm({home, "local"}));
    // The fetch has returned what it borrowed, though the server is still warm.
    EXPECT_EQ(pool.borrowCount({home, "local"}), 0);
    EXPECT_EQ(pool.accountID({home, "local"}), "acct");
}

// A refused list must not wipe the lineup already held. The fetch stops there without asking for
// the configuration, and it still returns the borrowed server.
TEST_F(CodexModelLineupsTest, AFailedListKeepsWhatWasLearnedAndTheCheckTime)
{
    // A lineup of one entry is put in place first, so that the count below can show it survived.
    catalog.setLineup("acct", CodexModelCatalog::Lineup{{CodexModelCatalog::defaultEntry()}, std::nullopt, std::nullopt});
    writeScenario(home, {
        R"({"expect":{"method":"model/list"}})",
        R"({"send":{"id":"$id","error":{"code":-32000,"message":"not signed in"}}})",
        R"({"hang":true})",
    });
    refresh(true);
    ASSERT_TRUE(catalog.lineup("acct"));
    EXPECT_EQ(catalog.lineup("acct")->offered.size(), 1u);
    // The failed attempt counts as a check, so an unforced one is not due again at once.
    EXPECT_FALSE(catalog.needsCheck("acct", false));
    EXPECT_TRUE(sent("config/read").empty());
    EXPECT_EQ(pool.borrowCount({home, "local"}), 0);
}

} // namespace
} // namespace tamb
