/*
 * Exercises RecentLists: ordering commands by recency, pushing onto capped stored lists, pruning
 * file lists of workspaces no longer known, recording slash commands from sent lines, and wording
 * ages. The storing tests each open a DefaultsStore on a JSON path in their own temporary folder
 * and run as one sequence, so every expectation there depends on the pushes made before it. The
 * push functions return whether the stored list changed, and the tests check that result beside
 * the contents.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/model/SlashCommand.h"
#include "workspace-tools/RecentLists.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

// A stand-alone row type: orderByRecency takes the id through a callable, so it needs nothing of
// the element but that.
struct Command {
    std::string id;
    std::string title;
};

std::vector<std::string> titles(const std::vector<Command> &commands)
{
    std::vector<std::string> out;
    for (const auto &command : commands) out.push_back(command.title);
    return out;
}

TEST(RecentLists, CommandsRecentlyRunComeFirst)
{
    const std::vector<Command> commands{{"a", "A"}, {"b", "B"}, {"c", "C"}};
    const auto id = [](const Command &command) { return command.id; };
    // The recent id "x" names no command and is skipped. C and A come out in the order of the
    // recent ids, and B, which is not recent, follows in its given place.
    EXPECT_EQ(titles(RecentLists::orderByRecency(commands, {"c", "x", "a"}, id)), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(titles(RecentLists::orderByRecency(commands, {}, id)), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(titles(RecentLists::orderByRecency(commands, {"x"}, id)), (std::vector<std::string>{"A", "B", "C"}));
    // Two commands share the id "a". Once that id is recent a single one is returned, the later
    // "second", and "first" does not reappear among the rest.
    const std::vector<Command> twice{{"a", "first"}, {"a", "second"}, {"b", "B"}};
    EXPECT_EQ(titles(RecentLists::orderByRecency(twice, {"a"}, id)), (std::vector<std::string>{"second", "B"}));
}

TEST(RecentLists, PushesCapAndPruneFileListsOfForgottenWorkspaces)
{
    const auto folder = fs::path(testing::makeTemporaryFolder("recents"));
    DefaultsStore store((folder / "defaults.json").string());
    // Nine pushes against a cap of eight: c8 ends up in front and c0, the oldest, falls off, which
    // leaves c1 last.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(RecentLists::recordRecentCommand(store, "c" + std::to_string(i)));
    EXPECT_FALSE(RecentLists::recordRecentCommand(store, "c8")) << "already first";
    const auto recent = *store.stringArray(RecentLists::kRecentCommandsKey);
    EXPECT_EQ(recent.size(), 8u);
    EXPECT_EQ(recent.front(), "c8");
    EXPECT_EQ(recent.back(), "c1");

    const std::string kept = (folder / "kept").string(), gone = (folder / "gone").string();
    fs::create_directories(kept);
    // Four cases for pruning: a recent folder that exists, a recent folder never created on disk,
    // an open workspace that is not on disk, and a root in neither list. The first and third must
    // keep their file lists.
    store.setStringArray("recentFolders", {kept, gone});
    store.setStringArray("openWorkspaces", {"/open/but/missing"});
    for (const std::string &root : {kept, gone, std::string("/open/but/missing"), std::string("/stranger")})
        store.setStringArray(RecentLists::recentFilesKey(root), {root + "/f"});
    const std::string current = (folder / "current").string();
    // Recording a file is what sets off the prune. The current root is in neither list and was not
    // created on disk, yet its own list must survive.
    EXPECT_TRUE(RecentLists::recordRecentFile(store, current, current + "/a.txt"));
    EXPECT_TRUE(store.hasStoredValue(RecentLists::recentFilesKey(kept)));
    EXPECT_TRUE(store.hasStoredValue(RecentLists::recentFilesKey("/open/but/missing")));
    EXPECT_TRUE(store.hasStoredValue(RecentLists::recentFilesKey(current)));
    EXPECT_FALSE(store.hasStoredValue(RecentLists::recentFilesKey(gone)));
    EXPECT_FALSE(store.hasStoredValue(RecentLists::recentFilesKey("/stranger")));

    // The forgotten list is put back, then the same file is pushed again. Nothing changes, so the
    // push returns false and leaves that list alone.
    store.setStringArray(RecentLists::recentFilesKey("/stranger"), {"x"});
    EXPECT_FALSE(RecentLists::recordRecentFile(store, current, current + "/a.txt"));
    EXPECT_TRUE(store.hasStoredValue(RecentLists::recentFilesKey("/stranger"))) << "no change, no prune";
}

TEST(RecentLists, SentLinesRecordTheCommandTheyName)
{
    const auto folder = fs::path(testing::makeTemporaryFolder("recentslash"));
    DefaultsStore store((folder / "defaults.json").string());
    SlashCommand review;
    review.name = "Review";
    SlashCommand skill;
    skill.name = "deploy";
    skill.isSkill = true;
    const std::vector<SlashCommand> offered{review, skill};
    struct Row {
        const char *line;
        bool stored;
        std::vector<std::string> after;
    };
    // The rows run in order against one store, so each expected list includes what earlier rows
    // recorded. The name is stored as the command spells it ("/REVIEW" gives "Review"), leading
    // white space is skipped, including a no-break space, and a slash later in the line does not
    // count.
    const Row rows[] = {
        {"hello /review", false, {}},
        {"  /REVIEW the diff \n", true, {"Review"}},
        {"$review", false, {"Review"}},        // "$" names skills only
        {"\u00a0$Deploy now", true, {"deploy", "Review"}},
        {"/review", true, {"Review", "deploy"}},
        {"/review again", false, {"Review", "deploy"}}, // already first
        {"/unknown", false, {"Review", "deploy"}},
        {"/", false, {"Review", "deploy"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(RecentLists::recordRecentSlashCommand(store, row.line, offered), row.stored);
        // Until the first successful push the key may hold no list; that is read as empty so the
        // first row can compare with {}.
        EXPECT_EQ(store.stringArray(std::string(RecentLists::kRecentSlashCommandsKey)).value_or(std::vector<std::string>{}), row.after);
    }
}

TEST(RecentLists, Ages)
{
    // The first argument is the moment, the second the present, both in seconds. 59 seconds is
    // still "now" and 60 is the first minute; a moment in the future also reads "now".
    EXPECT_EQ(RecentLists::relativeAgeText(1000 - 59, 1000), "now");
    EXPECT_EQ(RecentLists::relativeAgeText(2000, 1000), "now");
    EXPECT_EQ(RecentLists::relativeAgeText(1000 - 60, 1000), "1 min.");
    // Units are cut down, not rounded up: 10805 seconds is 3 hours and 5 seconds and reads "3 hr."
    EXPECT_EQ(RecentLists::relativeAgeText(0, 3 * 3600 + 5), "3 hr.");
    EXPECT_EQ(RecentLists::relativeAgeText(0, 2 * 86400), "2 days");
    EXPECT_EQ(RecentLists::relativeAgeText(0, 400 * 86400), "1 yr.");
}

} // namespace
} // namespace tamb
