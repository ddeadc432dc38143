/*
 * These tests drive CodexModelCatalog from three sides: pure lookups on a lineup set by hand,
 * fetchLineup against a scripted server, and refreshes whose answer the test holds back. A lineup
 * enters through setLineup or an answered refresh, and comes out as the menu, the quick model and
 * the JSON kept in DefaultsStore. The store tests share one defaults file path and a manual clock,
 * so a restart is a second catalog on the same file and an hour passes only when the clock is
 * advanced.
 */
#include "assistant/accounts/CodexModelCatalog.h"

#include <gtest/gtest.h>

#include <mutex>

#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using E = AssistantEffort;
using Lineup = CodexModelCatalog::Lineup;

// An empty name falls back to the id, as parseModel does for an entry without a displayName.
// supportsAutoMode is set because parsed models carry it too.
AssistantModel model(std::string id, std::vector<AssistantEffort> efforts, std::string name = {})
{
    AssistantModel made;
    made.id = std::move(id);
    made.name = name.empty() ? made.id : std::move(name);
    made.effortLevels = std::move(efforts);
    made.supportsAutoMode = true;
    return made;
}

// Flattens each model to "id|name", so one comparison checks ids, names and order together.
std::vector<std::string> ids(const std::vector<AssistantModel> &models)
{
    std::vector<std::string> out;
    for (const AssistantModel &m : models) out.push_back(m.id + "|" + m.name);
    return out;
}

// A scripted server: each method answers from its queue of results (a
// JSON text, or "!" + an error message); every request is recorded.
struct ScriptedServer {
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> sent;

    CodexModelCatalog::Request request()
    {
        // The lambda captures this, so the server must outlive the request made from it.
        return [this](const std::string &method, const JSONValue &params, double timeout) -> Result<JSONValue> {
            EXPECT_EQ(timeout, 30);
            // Recorded before the queue is looked at, so a request with no scripted answer still
            // counts in sent.
            sent.push_back(method + " " + params.serialize());
            auto &queue = answers[method];
            if (queue.empty()) return Error("no answer scripted for " + method);
            // Copied out, since the erase on the next line would leave a reference to the front
            // pointing at something else.
            const std::string next = queue.front();
            queue.erase(queue.begin());
            if (next.starts_with("!")) return Error(next.substr(1));
            return JSONValue::parse(next);
        };
    }
};

// Entries is raw JSON text, already joined by commas. An empty cursor leaves nextCursor out
// altogether, while page(a, "p2") ends in "nextCursor":"p2".
std::string page(const std::string &entries, const std::string &cursor = {})
{
    std::string text = R"({"data":[)" + entries + "]";
    if (!cursor.empty()) text += R"(,"nextCursor":")" + cursor + "\"";
    return text + "}";
}

// A model with "mini" in its id, in any letter case, wins over the default, and the first one
// listed wins over later ones. Without one, the default is taken if it is among the offered
// models, and otherwise there is no quick model.
TEST(CodexModelCatalogTest, QuickModelPrefersAMiniThenTheOfferedDefault)
{
    using Quick = CodexModelCatalog::QuickModel;
    struct Row {
        const char *name;
        std::optional<Lineup> lineup;
        std::optional<Quick> quick;
    };
    // In the second row gpt-5-MINI beats both the default gpt-5 and the later o4-mini, and gets
    // "medium" although High is listed first. In the third row the lineup's default effort is
    // High, but the answer is "xhigh", the only level gpt-5-codex itself offers.
    const std::vector<Row> rows = {
        {"no lineup", std::nullopt, std::nullopt},
        {"first mini in any case, weakest effort",
         Lineup{{model("gpt-5", {E::Low}), model("gpt-5-MINI", {E::High, E::Medium}), model("o4-mini", {E::Low})}, "gpt-5", std::nullopt},
         Quick{"gpt-5-MINI", "medium"}},
        {"default when offered", Lineup{{model("gpt-5", {}), model("gpt-5-codex", {E::XHigh})}, "gpt-5-codex", E::High},
         Quick{"gpt-5-codex", "xhigh"}},
        {"ultracode is written as the agent reads it", Lineup{{model("big", {E::Ultracode})}, "big", std::nullopt}, Quick{"big", "ultra"}},
        {"default not offered", Lineup{{model("gpt-5", {E::Low})}, "gone", std::nullopt}, std::nullopt},
        {"no efforts", Lineup{{model("mini", {})}, std::nullopt, std::nullopt}, Quick{"mini", std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new catalog per row keeps an earlier lineup from answering for the row that sets none.
        CodexModelCatalog catalog;
        if (row.lineup) catalog.setLineup("cx", *row.lineup);
        EXPECT_EQ(catalog.quickModel("cx"), row.quick);
        // Lineups are kept per account id, so one set for "cx" must not show under another id.
        EXPECT_FALSE(catalog.quickModel("other"));
    }
}

TEST(CodexModelCatalogTest, TheMenuIsTheBuiltInListUntilAnswerThenTheLineupNewestFirst)
{
    CodexModelCatalog catalog;
    EXPECT_FALSE(catalog.hasLineup("cx"));
    // With no lineup the menu still has entries, starting with the plain default.
    EXPECT_EQ(ids(catalog.models("cx")), (std::vector<std::string>{"default|Default", "gpt-5.6-sol|GPT-5.6 Sol", "gpt-5.6-terra|GPT-5.6 Terra",
                                                                   "gpt-5.6-luna|GPT-5.6 Luna", "gpt-5.5|GPT-5.5"}));

    struct Row {
        const char *name;
        Lineup lineup;
        std::vector<std::string> menu;
        // The levels expected on the "default" entry: those of the listed default model, or Low to
        // Max without Ultracode when the lineup names no default.
        std::vector<AssistantEffort> defaultLevels;
    };
    // The default model appears once, under the id "default", in place of its own entry. Sorting
    // goes by the version in the name: 4.1 comes before 4, and "o" and "Codex", which have none,
    // come first as given. B 5.6.0 stays ahead of A 5.6 because the two compare equal and B was
    // listed first.
    const std::vector<Row> rows = {
        {"a listed default is named after its model and sorts at its version",
         Lineup{{model("gpt-5.6-sol", {}, "GPT-5.6 Sol"), model("gpt-5.5", {E::Low}, "GPT-5.5")}, "gpt-5.5", std::nullopt},
         {"gpt-5.6-sol|GPT-5.6 Sol", "default|GPT-5.5 (default)"},
         {E::Low}},
        {"no default: the plain entry, unversioned names first in their order",
         Lineup{{model("o3", {}, "o"), model("v4", {}, "Model 4"), model("v41", {}, "Model 4.1"), model("x", {}, "Codex")}, std::nullopt,
                std::nullopt},
         {"default|Default", "o3|o", "x|Codex", "v41|Model 4.1", "v4|Model 4"},
         {E::Low, E::Medium, E::High, E::XHigh, E::Max}},
        {"equal versions keep their order, 5.6 and 5.6.0 alike",
         Lineup{{model("b", {}, "B 5.6.0"), model("a", {}, "A 5.6"), model("c", {}, "C 6")}, "c", std::nullopt},
         {"default|C 6 (default)", "b|B 5.6.0", "a|A 5.6"},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The catalog is shared by all rows, so each setLineup must replace the lineup before it
        // completely.
        catalog.setLineup("cx", row.lineup);
        EXPECT_TRUE(catalog.hasLineup("cx"));
        EXPECT_EQ(ids(catalog.models("cx")), row.menu);
        for (const AssistantModel &entry : catalog.models("cx")) {
            if (entry.id == "default") {
                EXPECT_EQ(entry.effortLevels, row.defaultLevels);
            }
        }
    }
}

TEST(CodexModelCatalogTest, EntriesParseIntoModels)
{
    struct Row {
        const char *entry;
        // No value means the entry is rejected as a whole.
        std::optional<std::string> expected; // id|name|levels
    };
    // In the first row "ultra" is read as Ultracode, while "ultracode" and the object without the
    // expected key are dropped; the repeated "low" stays. An id that is not a string falls back to
    // "model", but an empty id string rejects the entry even when "model" is there.
    const std::vector<Row> rows = {
        {R"({"id":"gpt-5.5-codex","displayName":"GPT-5.5-Codex","supportedReasoningEfforts":[{"reasoningEffort":"low"},{"reasoningEffort":"ultra"},{"reasoningEffort":"ultracode"},{"nope":1},{"reasoningEffort":"low"}]})",
         "gpt-5.5-codex|GPT-5.5 Codex|low,ultracode,low"},
        {R"({"model":"m-1","displayName":"GPT-5"})", "m-1|GPT-5|"},
        {R"({"id":7,"model":"fallback-id"})", "fallback-id|fallback-id|"},
        {R"({"id":"","model":"x"})", std::nullopt},
        {R"({"displayName":"nameless"})", std::nullopt},
        {R"("text")", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        std::optional<AssistantModel> parsed = CodexModelCatalog::parseModel(JSONValue::parse(row.entry));
        // Must stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (!parsed) continue;
        std::string levels;
        for (AssistantEffort level : parsed->effortLevels) levels += (levels.empty() ? "" : ",") + std::string(rawValue(level));
        EXPECT_EQ(parsed->id + "|" + parsed->name + "|" + levels, *row.expected);
        EXPECT_TRUE(parsed->supportsAutoMode);
        EXPECT_FALSE(parsed->supportsFastMode);
        EXPECT_FALSE(parsed->infersUltracode);
    }
    EXPECT_EQ(CodexModelCatalog::spacedName("GPT-5"), "GPT-5");
    // A hyphen becomes a space here only where a letter follows it: "1-b" and "3-c" are split,
    // while "2-3" and the trailing hyphen stay.
    EXPECT_EQ(CodexModelCatalog::spacedName("a1-b2-3-c-"), "a1 b2-3 c-");
}

TEST(CodexModelCatalogTest, FetchingPagesThroughTheListThenReadsTheConfiguration)
{
    struct Row {
        const char *name;
        std::vector<std::string> pages;
        std::vector<std::string> config;
        size_t models;
        std::optional<std::string> defaultModel;
        std::optional<AssistantEffort> defaultEffort;
    };
    const std::string a = R"({"id":"a","isDefault":false})";
    const std::string b = R"({"id":"b","isDefault":true})";
    const std::string c = R"({"model":"c","isDefault":true})";
    // The configured model comes first, if listed; then the first listed entry flagged isDefault.
    // With "zz" configured the result is b, although c on the second page is flagged as well.
    // "ultra" becomes Ultracode and "minimal" gives no effort. In the last row the flagged entry
    // has an empty id, so it is neither counted nor used as the default.
    const std::vector<Row> rows = {
        {"the configured model wins when listed", {page(a + "," + b, "p2"), page(c)},
         {R"({"config":{"model":"c","model_reasoning_effort":"ultra"}})"}, 3, "c", E::Ultracode},
        {"a configured model that is not listed gives way to the page default", {page(a + "," + b, "p2"), page(c)},
         {R"({"config":{"model":"zz","model_reasoning_effort":"minimal"}})"}, 3, "b", std::nullopt},
        {"a failed config read goes on without it", {page(a + "," + c)}, {"!config gone"}, 2, "c", std::nullopt},
        {"an empty cursor ends paging", {page(a, "")}, {R"({"config":{}})"}, 1, std::nullopt, std::nullopt},
        {"a server default that is not listed gives none", {page(R"({"id":"","isDefault":true},)" + a)}, {R"({})"}, 1, std::nullopt,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server;
        server.answers["model/list"] = row.pages;
        server.answers["config/read"] = row.config;
        Result<Lineup> fetched = CodexModelCatalog::fetchLineup(server.request());
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->offered.size(), row.models);
        EXPECT_EQ(fetched->defaultModelID, row.defaultModel);
        EXPECT_EQ(fetched->defaultEffort, row.defaultEffort);
        // The first request carries no cursor. Later ones repeat the limit and pass on the cursor
        // of the page before, and the configuration is read last.
        EXPECT_EQ(server.sent.front(), R"(model/list {"limit":100})");
        if (row.pages.size() > 1) {
            EXPECT_EQ(server.sent[1], R"(model/list {"cursor":"p2","limit":100})");
        }
        EXPECT_EQ(server.sent.back(), "config/read {}");
    }

    // Unlike a failed config read, a failed page fails the whole fetch, and its message reaches
    // the caller unchanged, even though the first page had succeeded.
    ScriptedServer failing;
    failing.answers["model/list"] = {page(a, "p2"), "!the server went away"};
    Result<Lineup> failed = CodexModelCatalog::fetchLineup(failing.request());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the server went away");
    EXPECT_EQ(failing.sent.size(), 2u); // no config read after a failed page
}

TEST(CodexModelCatalogTest, PagingStopsAfterTwentyRequestsWithALogLine)
{
    std::mutex lock;
    std::vector<std::string> lines;
    setAssistantLogObserver([&](const std::string &line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    ScriptedServer server;
    // Every page points to a next one, so only the limit can end the loop. Each page holds one
    // model, which makes the number offered equal to the number of pages read.
    for (int i = 0; i < 25; ++i)
        server.answers["model/list"].push_back(page(R"({"id":"m)" + std::to_string(i) + "\"}", "next"));
    server.answers["config/read"] = {"{}"};
    Result<Lineup> fetched = CodexModelCatalog::fetchLineup(server.request());
    // The observer refers to locals of this test, so it is cleared before the first ASSERT, which
    // could return early and leave it installed with dangling references.
    setAssistantLogObserver({});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->offered.size(), 20u);
    EXPECT_EQ(server.sent.size(), 21u); // 20 pages and the config read
    std::lock_guard guard(lock);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "codex: model/list still had pages after 20 — stopping"), lines.end());
}

// The fetch a caller hands over: it records the body and answers when the
// test says so, as a borrowed server would.
struct HeldFetch {
    int calls = 0;
    std::function<void(Result<Lineup>)> done;
    CodexModelCatalog::Body body;
    CodexModelCatalog::Fetch fetch()
    {
        return [this](CodexModelCatalog::Body given, std::function<void(Result<Lineup>)> answer) {
            ++calls;
            body = std::move(given);
            done = std::move(answer);
        };
    }
    // Needs a fetch that has been started and not yet answered, because calling an empty
    // std::function throws.
    void answer(Result<Lineup> outcome)
    {
        // Moved out and cleared before the call, so a new fetch started from inside the callback
        // can store its own done without losing it.
        auto finish = std::move(done);
        done = nullptr;
        finish(std::move(outcome));
    }
};

// Members are initialized in declaration order, so folder must come before path and path before
// defaults. The store sits behind a pointer so that a test can close it and open the same file
// again.
class CodexModelCatalogStoreTest : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("codex-catalog");
    std::string path = folder + "/defaults.json";
    std::unique_ptr<DefaultsStore> defaults = std::make_unique<DefaultsStore>(path);
    ManualClock clock;
};

TEST_F(CodexModelCatalogStoreTest, RefreshesAreDueHourlyOneAtATimeAndStampedBeforeTheFetch)
{
    CodexModelCatalog catalog(defaults.get(), &clock);
    std::vector<std::string> probing;
    // The handler looks at probing() while the signal is being sent, so "+" and "-" also show that
    // the set was updated before listeners heard of it.
    auto watch = catalog.probingChanged.connect([&](const std::string &id) { probing.push_back(id + (catalog.probing().contains(id) ? "+" : "-")); });
    HeldFetch held;

    EXPECT_TRUE(catalog.needsCheck("cx", false));
    catalog.refresh("cx", false, held.fetch());
    EXPECT_EQ(held.calls, 1);
    EXPECT_FALSE(catalog.needsCheck("cx", true)); // running: not even when forced
    // Force skips the hourly wait but not the running fetch, so calls stays at 1.
    catalog.refresh("cx", true, held.fetch());
    EXPECT_EQ(held.calls, 1);
    // The fetch is still unanswered here, so the stamp must have been written when the refresh
    // began.
    ASSERT_TRUE(defaults->value(CodexModelCatalog::checksKey));
    EXPECT_TRUE(defaults->value(CodexModelCatalog::checksKey)->find("cx"));

    held.answer(Error("refused"));
    EXPECT_EQ(probing, (std::vector<std::string>{"cx+", "cx-"}));
    EXPECT_FALSE(catalog.hasLineup("cx"));
    EXPECT_FALSE(catalog.needsCheck("cx", false)); // a failed fetch waits its hour too
    EXPECT_TRUE(catalog.needsCheck("cx", true));
    // The boundary is exact: 3599 seconds after the stamp no check is due, and at 3600 one is.
    clock.advance(std::chrono::seconds(3599));
    EXPECT_FALSE(catalog.needsCheck("cx", false));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(catalog.needsCheck("cx", false));

    catalog.refresh("cx", false, held.fetch());
    held.answer(Lineup{{model("m", {E::Low})}, "m", E::High});
    ASSERT_TRUE(catalog.lineup("cx"));
    EXPECT_EQ(catalog.lineup("cx")->defaultEffort, E::High);
    // An empty answer keeps what was learned.
    catalog.refresh("cx", true, held.fetch());
    held.answer(Lineup{});
    EXPECT_EQ(catalog.lineup("cx")->offered.size(), 1u);
    EXPECT_TRUE(catalog.probing().empty());

    // Removes the stored stamps as well, so a check is due at once although the clock has not
    // moved.
    catalog.forgetChecks();
    EXPECT_FALSE(defaults->value(CodexModelCatalog::checksKey));
    EXPECT_TRUE(catalog.needsCheck("cx", false));
}

TEST_F(CodexModelCatalogStoreTest, AFetchEndingAfterTheCatalogTouchesNothing)
{
    HeldFetch held;
    {
        CodexModelCatalog catalog(defaults.get(), &clock);
        catalog.refresh("cx", false, held.fetch());
    }
    // The callback outlives the catalog that passed it on. It must notice this and drop the
    // lineup, which would otherwise appear in the store.
    held.answer(Lineup{{model("m", {})}, std::nullopt, std::nullopt});
    EXPECT_FALSE(defaults->value(CodexModelCatalog::lineupsKey));
}

TEST_F(CodexModelCatalogStoreTest, LineupsAndChecksSurviveARestartAndUnreadableEntriesAreDropped)
{
    // These two keys differ from the ones in use only in being written out here; they are set
    // before the catalog exists because its constructor is what removes them.
    defaults->setValue("assistant.codexCatalog.models", JSONValue::array());
    defaults->setValue("assistant.codexCatalog.lastCheck", JSONValue(5.0));
    {
        CodexModelCatalog catalog(defaults.get(), &clock);
        EXPECT_FALSE(defaults->hasStoredValue("assistant.codexCatalog.models"));
        EXPECT_FALSE(defaults->hasStoredValue("assistant.codexCatalog.lastCheck"));
        std::vector<std::string> changes;
        auto watch = catalog.changed.connect([&](const std::string &id) { changes.push_back(id); });
        const Lineup lineup{{model("gpt-5.5", {E::Low, E::Ultracode}, "GPT-5.5"), model("bare", {})}, "bare", E::XHigh};
        catalog.setLineup("cx", lineup);
        // Setting an equal lineup again sends no changed signal, which is why "cx" appears only
        // once in changes.
        catalog.setLineup("cx", lineup);
        catalog.setLineup("other", Lineup{{model("o", {})}, std::nullopt, std::nullopt});
        HeldFetch held;
        // The failed refresh changes no lineup but leaves a check stamp for "cx", which the
        // reloaded catalog relies on further down.
        catalog.refresh("cx", true, held.fetch());
        held.answer(Error("x"));
        EXPECT_EQ(changes, (std::vector<std::string>{"cx", "other"}));
        ASSERT_TRUE(defaults->synchronize());
    }
    const JSONValue stored = *defaults->value(CodexModelCatalog::lineupsKey);
    EXPECT_EQ(stored.find("cx")->serialize(),
              R"({"defaultEffort":"xhigh","defaultModel":"bare","models":[{"id":"gpt-5.5","levels":["low","ultracode"],"name":"GPT-5.5"},{"id":"bare","levels":[],"name":"bare"}]})");

    // What another shape holds is dropped entry by entry.
    JSONValue edited = stored;
    // A model without a name is unreadable, and as the only one it takes the whole "broken" lineup
    // with it. In "odd" only the unknown "huge" is dropped, leaving the level max and no default
    // effort.
    edited["broken"] = JSONValue::object({{"models", JSONValue::array({JSONValue::object({{"id", "no name"}})})}});
    edited["odd"] = JSONValue::object({{"models", JSONValue::array({JSONValue::object({{"id", "k"}, {"name", "K"}, {"levels", JSONValue::array({"huge", "max"})}})})},
                                       {"defaultEffort", "huge"}});
    defaults->setValue(CodexModelCatalog::lineupsKey, edited);
    ASSERT_TRUE(defaults->synchronize());
    // The old store is destroyed before the new one opens the file, so what is read next comes
    // from disk and not from memory.
    defaults.reset();
    defaults = std::make_unique<DefaultsStore>(path);

    CodexModelCatalog reloaded(defaults.get(), &clock);
    ASSERT_TRUE(reloaded.lineup("cx"));
    EXPECT_EQ(*reloaded.lineup("cx"), (Lineup{{model("gpt-5.5", {E::Low, E::Ultracode}, "GPT-5.5"), model("bare", {})}, "bare", E::XHigh}));
    EXPECT_FALSE(reloaded.lineup("broken"));
    ASSERT_TRUE(reloaded.lineup("odd"));
    EXPECT_EQ(reloaded.lineup("odd")->offered.front().effortLevels, std::vector<AssistantEffort>{E::Max});
    EXPECT_FALSE(reloaded.lineup("odd")->defaultEffort);
    EXPECT_FALSE(reloaded.needsCheck("cx", false)); // checked just now, before the restart

    // Removing: the lineup and its check go; an account with only a check keeps it.
    reloaded.removeLineup("cx");
    EXPECT_FALSE(reloaded.hasLineup("cx"));
    // The clock has stood still throughout, so a check can be due only because the stamp was
    // removed with the lineup.
    EXPECT_TRUE(reloaded.needsCheck("cx", false));
    EXPECT_FALSE(defaults->value(CodexModelCatalog::lineupsKey)->find("cx"));
    HeldFetch held;
    // "lonely" has a stamp from its failed refresh but no lineup, so removeLineup finds nothing to
    // remove and the check still counts.
    reloaded.refresh("lonely", false, held.fetch());
    held.answer(Error("x"));
    reloaded.removeLineup("lonely");
    EXPECT_FALSE(reloaded.needsCheck("lonely", false));
}

TEST(CodexModelCatalogTest, AStoreWithAnotherShapeStartsEmpty)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("codex-catalog-shape");
    DefaultsStore defaults(folder + "/defaults.json");
    // Here the outer value itself is not an object, unlike the bad entries inside a good one
    // above. The catalog must treat both keys as empty: no lineup, and a check due.
    defaults.setValue(CodexModelCatalog::lineupsKey, JSONValue::array({JSONValue(1)}));
    defaults.setValue(CodexModelCatalog::checksKey, JSONValue("yesterday"));
    CodexModelCatalog catalog(&defaults);
    EXPECT_FALSE(catalog.hasLineup("cx"));
    EXPECT_TRUE(catalog.needsCheck("cx", false));
}

} // namespace
} // namespace tamb
