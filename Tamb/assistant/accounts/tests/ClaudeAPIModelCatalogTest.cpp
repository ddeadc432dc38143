#include "assistant/accounts/ClaudeAPIModelCatalog.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/LoopbackHTTPHost.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>


#include <map>

namespace tamb {
namespace {

using Catalog = ClaudeAPIModelCatalog;

// The Messages API on the loopback; it remembers every request's key.
struct APIHost : testing::LoopbackHTTPHost {
    APIHost() : LoopbackHTTPHost("x-api-key") {}
};

const std::string listPath = "/v1/models?limit=100";
const std::string twoModels =
    R"({"data":[{"id":"claude-opus-4-8","display_name":"Claude Opus 4.8"},{"id":"gpt-5"},{"id":"claude-haiku-9"}],"has_more":false})";

struct Fixture {
    APIHost host;
    ManualClock clock;
    DefaultsStore defaults{testing::makeTemporaryFolder("api-models") + "/defaults.json"};
    std::string key = "sk-ant-api03-key";
    Catalog::Services services()
    {
        clock.setWallTime(800'000'000);
        Catalog::Services made;
        made.defaults = &defaults;
        made.clock = &clock;
        made.readKey = [this] { return std::optional<std::string>(key); };
        made.baseURL = host.origin() + "/";
        return made;
    }
    // Refreshes and waits until the catalog is idle again.
    void refresh(Catalog &catalog)
    {
        catalog.refresh();
        EXPECT_TRUE(testing::runUntil([&] { return !catalog.isFetching(); }));
    }
};

TEST(ClaudeAPIModelCatalog, AnswersTable)
{
    struct Row {
        std::string body;
        std::optional<std::vector<std::string>> ids;
    };
    for (const Row &row : {Row{twoModels, std::vector<std::string>{"claude-opus-4-8", "claude-haiku-9"}},
                           Row{R"({"data":[{"id":"gpt-5"}]})", std::vector<std::string>{}}, Row{R"({"data":{}})", std::nullopt},
                           Row{R"({"data":[3]})", std::nullopt}, Row{"[]", std::nullopt}, Row{"not json", std::nullopt}}) {
        const auto models = Catalog::parseModels(row.body);
        ASSERT_EQ(models.has_value(), row.ids.has_value()) << row.body;
        if (!models) continue;
        std::vector<std::string> ids;
        for (const AssistantModel &model : *models) ids.push_back(model.id);
        EXPECT_EQ(ids, *row.ids) << row.body;
    }
    const auto models = Catalog::parseModels(twoModels);
    EXPECT_EQ((*models)[0].name, "Claude Opus 4.8");
    EXPECT_EQ((*models)[1].name, "claude-haiku-9") << "without a display name, the id";
    EXPECT_EQ((*models)[0].effortLevels.size(), 6u);
    EXPECT_TRUE((*models)[0].supportsAutoMode);
    EXPECT_FALSE((*models)[0].supportsFastMode);
}

TEST(ClaudeAPIModelCatalog, FetchesOnceADayWithTheKeyAndKeepsTheList)
{
    Fixture fixture;
    fixture.host.serve(listPath, 200, twoModels);
    Catalog catalog(fixture.services());
    int notified = 0;
    Connection watch = catalog.changed.connect([&] { ++notified; });
    fixture.refresh(catalog);
    ASSERT_EQ(catalog.models().size(), 2u);
    EXPECT_EQ(fixture.host.requested, std::vector<std::string>{listPath});
    EXPECT_EQ(fixture.host.headerValues, std::vector<std::string>{fixture.key});
    EXPECT_EQ(notified, 1);
    catalog.setModels(catalog.models());
    EXPECT_EQ(notified, 1) << "the same list notifies nobody";

    // The cache serves a new catalog.
    Catalog reopened(fixture.services());
    EXPECT_EQ(reopened.models(), catalog.models());

    // Not due until a day has passed, exactly a day included.
    fixture.clock.advance(std::chrono::seconds(86400));
    fixture.refresh(catalog);
    EXPECT_EQ(fixture.host.requested.size(), 1u);
    fixture.clock.advance(std::chrono::seconds(1));
    fixture.host.serve(listPath, 500, "down");
    catalog.refresh();
    catalog.refresh(); // one fetch at a time
    EXPECT_TRUE(testing::runUntil([&] { return !catalog.isFetching(); }));
    EXPECT_EQ(fixture.host.requested.size(), 2u);
    EXPECT_EQ(catalog.models().size(), 2u) << "a failed fetch keeps the list";
    EXPECT_DOUBLE_EQ(fixture.defaults.number(Catalog::lastFetchKey), 800'000'000 + 86401 + 978307200.0) << "a failure counts as the day's fetch";
}

TEST(ClaudeAPIModelCatalog, ABlankKeyFetchesNothingAndAHugeOrRedirectedAnswerIsDropped)
{
    Fixture fixture;
    fixture.key = " \t ";
    fixture.host.serve(listPath, 200, twoModels);
    Catalog catalog(fixture.services());
    fixture.refresh(catalog);
    EXPECT_TRUE(fixture.host.requested.empty());
    EXPECT_FALSE(fixture.defaults.hasStoredValue(Catalog::lastFetchKey)) << "nothing stamped";

    struct Row {
        std::string name;
        int status;
        std::string body;
    };
    APIHost elsewhere;
    elsewhere.serve(listPath, 200, twoModels);
    fixture.key = "sk-ant-api03-key";
    for (const Row &row : {Row{"larger than 4 MiB", 200, twoModels + std::string(size_t(Catalog::maximumBodyBytes), ' ')},
                           Row{"a redirect to another origin", 302, elsewhere.origin() + listPath}, Row{"not found", 404, "{}"}}) {
        fixture.defaults.remove(Catalog::lastFetchKey);
        fixture.host.serve(listPath, row.status, row.body);
        const size_t asked = fixture.host.requested.size();
        fixture.refresh(catalog);
        EXPECT_EQ(fixture.host.requested.size(), asked + 1) << row.name;
        EXPECT_TRUE(catalog.models().empty()) << row.name;
    }
    EXPECT_TRUE(elsewhere.requested.empty()) << "the key never goes to another origin";
}

} // namespace
} // namespace tamb
