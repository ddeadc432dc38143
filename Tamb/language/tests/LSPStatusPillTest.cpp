/*
 * Drives the status pill's model through an LSPState with server launching switched off: the tests
 * write entries into the state's status store and read back what the pill makes of them. The
 * document URL picks which entry counts, and that entry's phase decides whether the pill shows. A
 * manual clock moves time, so the wait before a starting server appears is measured to the
 * millisecond.
 */
#include "language/LSPStatusPill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using Phase = LSPStatusStore::Phase;

void placePillFile(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

class StatusPillModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the state exists, so that setRoot starts no real process. The switch is
        // static and outlives the fixture, which is why TearDown turns it back on.
        LSPState::setSpawnsServers(false);
        root = testing::makeTemporaryFolder("pill");
        state = LSPState::create(&clock);
        state->setRoot(root);
        pill = std::make_unique<LSPStatusPillModel>(state, &clock, &queue);
        pill->setOnChange([this] { ++changes; });
    }
    void TearDown() override
    {
        // The pill goes first, while the clock, the queue and the counter its callback writes to
        // are all still there.
        pill.reset();
        LSPState::setSpawnsServers(true);
    }

    // Stores a YAML entry for the workspace root, or for `project` when given, and returns a copy.
    // The id comes from kind and folder alone, so an upsert of the altered copy replaces the entry
    // instead of adding one.
    LSPStatusStore::Entry put(Phase phase, const std::string &project = {})
    {
        LSPStatusStore::Entry entry;
        entry.id = LSPState::handleKey("yaml", project.empty() ? root : project);
        entry.kindID = "yaml";
        entry.projectPath = project.empty() ? root : project;
        entry.displayName = "YAML";
        entry.executableName = "yaml-language-server";
        entry.phase = phase;
        state->status().upsert(entry);
        return entry;
    }

    ManualClock clock;
    ImmediateQueue queue;
    std::string root;
    std::shared_ptr<LSPState> state;
    std::unique_ptr<LSPStatusPillModel> pill;
    int changes = 0;
};

TEST_F(StatusPillModel, StartingShowsOnlyAfterTheLeadInAndFailureAtOnce)
{
    pill->setDocumentURL(root + "/a.yaml");
    EXPECT_EQ(pill->taskKey(), "-");
    EXPECT_FALSE(pill->visible());

    put(Phase::Starting);
    EXPECT_EQ(pill->taskKey(), "yaml\u00B7starting");
    // The lead-in is 600 ms: nothing at 599, shown once the last millisecond passes.
    clock.advance(599ms);
    EXPECT_FALSE(pill->visible());
    clock.advance(1ms);
    EXPECT_TRUE(pill->visible());

    // Ready before the lead-in ends: never shown.
    auto entry = put(Phase::Ready);
    EXPECT_FALSE(pill->visible());
    entry.phase = Phase::Starting;
    state->status().upsert(entry);
    // Half of the lead-in passes before Ready; the full second after it proves that no pending
    // timer brings the pill up late.
    clock.advance(300ms);
    entry.phase = Phase::Ready;
    state->status().upsert(entry);
    clock.advance(1s);
    EXPECT_FALSE(pill->visible());

    // A failure during the lead-in shows at once.
    entry.phase = Phase::Starting;
    state->status().upsert(entry);
    entry.phase = Phase::Failed;
    state->status().upsert(entry);
    EXPECT_TRUE(pill->visible());
    EXPECT_GT(changes, 0);
}

TEST_F(StatusPillModel, AnUnchangedKeyKeepsTheElapsedLeadIn)
{
    placePillFile(root + "/sub/package.json", "{}");
    // Both folders hold a YAML entry in Starting, so the task key reads the same for either
    // document and switching between them restarts no wait.
    put(Phase::Starting);
    put(Phase::Starting, root + "/sub");
    pill->setDocumentURL(root + "/a.yaml");
    clock.advance(600ms);
    EXPECT_TRUE(pill->visible());
    pill->setDocumentURL(root + "/sub/b.yaml"); // same kind, same phase
    EXPECT_TRUE(pill->visible());
    pill->setDocumentURL(root + "/notes.txt"); // no server kind
    EXPECT_EQ(pill->taskKey(), "-");
    EXPECT_FALSE(pill->visible());
    pill->setDocumentURL(std::nullopt);
    EXPECT_EQ(pill->taskKey(), "-");
    // The key went through "-" in between, so coming back starts a new lead-in and the 600 ms
    // already waited no longer count.
    pill->setDocumentURL(root + "/a.yaml");
    EXPECT_FALSE(pill->visible());
}

TEST_F(StatusPillModel, TextsFollowThePhase)
{
    struct Row {
        Phase phase;
        bool partial;
        std::optional<std::string> reason;
        std::string tooltip, word, button;
    };
    // Backticks are dropped from the tooltip. A partial failure changes the word but still offers
    // Retry, and a failure without a reason falls back to "unavailable".
    const std::vector<Row> rows = {
        {Phase::Failed, false, "`yaml-language-server` exited (status 1)",
         "YAML language server: yaml-language-server exited (status 1)", "Unavailable", "Retry"},
        {Phase::Failed, false, std::nullopt, "YAML language server: unavailable", "Unavailable", "Retry"},
        {Phase::Failed, true, "no `schemas`", "YAML language server: no schemas", "Partial", "Retry"},
        {Phase::Starting, false, std::nullopt, "Starting the YAML language server\u2026", "Starting\u2026", "Restart"},
        {Phase::Ready, false, std::nullopt, "Starting the YAML language server\u2026", "Ready", "Restart"},
    };
    for (const auto &row : rows) {
        LSPStatusStore::Entry entry;
        entry.displayName = "YAML";
        entry.phase = row.phase;
        entry.partial = row.partial;
        entry.reason = row.reason;
        EXPECT_EQ(LSPStatusPillModel::tooltip(entry), row.tooltip);
        EXPECT_EQ(LSPStatusPillModel::statusWord(entry), row.word);
        EXPECT_EQ(LSPStatusPillModel::buttonTitle(entry), row.button);
    }
    LSPStatusStore::Entry entry;
    EXPECT_EQ(LSPStatusPillModel::installLine(entry), std::nullopt);
    entry.installCommand = "npm i -g yaml-language-server";
    EXPECT_EQ(LSPStatusPillModel::installLine(entry), "Install it with `npm i -g yaml-language-server`");
}

TEST_F(StatusPillModel, DetailReadsTheLiveEntryAndItsProject)
{
    // The snapshot stays at Starting while the stored entry with the same id moves on to Failed;
    // detail finds the stored one by id, so its word, reason and log are the newer ones.
    auto snapshot = put(Phase::Starting, root + "/sub");
    auto live = snapshot;
    live.phase = Phase::Failed;
    live.reason = "`yaml-language-server` exited";
    live.log = {"one", "two"};
    state->status().upsert(live);
    auto detail = pill->detail(snapshot);
    EXPECT_EQ(detail.statusWord, "Unavailable");
    EXPECT_TRUE(detail.warning);
    EXPECT_EQ(detail.reason, live.reason);
    EXPECT_EQ(detail.projectLabel, "sub");
    EXPECT_EQ(detail.log, live.log);
    EXPECT_EQ(detail.buttonTitle, "Retry");
    EXPECT_EQ(detail.entryID, snapshot.id);
    EXPECT_EQ(pill->detail(put(Phase::Ready)).projectLabel, std::nullopt); // the workspace itself

    // With the entry gone from the store, detail falls back to the snapshot itself, hence Starting
    // and Restart again.
    state->status().remove(snapshot.id);
    detail = pill->detail(snapshot);
    EXPECT_EQ(detail.statusWord, "Starting\u2026");
    EXPECT_EQ(detail.buttonTitle, "Restart");
}

TEST_F(StatusPillModel, DetailToggles)
{
    pill->toggleDetail();
    EXPECT_TRUE(pill->showDetail());
    pill->toggleDetail();
    EXPECT_FALSE(pill->showDetail());
}

} // namespace
} // namespace tamb
