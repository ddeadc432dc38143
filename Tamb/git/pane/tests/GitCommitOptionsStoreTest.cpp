/*
 * Checks how commit options are kept per repository in a defaults store: one JSON object under one
 * key, with an entry for each repository path. Each test has its own Store on a temporary folder
 * and works with real folders, because saving also drops entries whose folder is gone. Raw JSON is
 * written under the key to set up partial or malformed states, which are then read through load.
 */
#include "git/pane/GitCommitOptionsStore.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using Options = GitCommitOptionsStore::Options;

// The order of the members matters: defaults builds its file path from folder, and members are
// initialized in the order of their declaration.
struct Store {
    std::string folder = testing::makeTemporaryFolder("commit-options");
    DefaultsStore defaults{folder + "/defaults.json"};
    std::string stored() const
    {
        const auto value = defaults.value(GitCommitOptionsStore::key);
        // "-" means the key is absent, which differs from "{}", an object whose last entry was
        // removed.
        return value ? value->serialize() : "-";
    }
};

TEST(GitCommitOptionsStore, KeepsAnEntryOnlyWhileAnOptionIsOn)
{
    Store s;
    // The temporary folder itself plays the repository, so its path exists on disk.
    const std::string repository = s.folder;
    EXPECT_EQ(GitCommitOptionsStore::load(repository, s.defaults), Options{});
    // The first option is signOff and the second bypassHooks, as the raw entries in these tests
    // show.
    GitCommitOptionsStore::save({true, false}, repository, s.defaults);
    EXPECT_EQ(GitCommitOptionsStore::load(repository, s.defaults), (Options{true, false}));
    GitCommitOptionsStore::save({false, true}, repository, s.defaults);
    EXPECT_EQ(GitCommitOptionsStore::load(repository, s.defaults), (Options{false, true}));
    GitCommitOptionsStore::save({false, false}, repository, s.defaults);
    // Turning both options off removes the entry instead of storing two false values; the empty
    // object stays under the key.
    EXPECT_EQ(s.stored(), "{}");
    EXPECT_EQ(GitCommitOptionsStore::load(repository, s.defaults), Options{});

    // One option stored alone reads the other as off.
    s.defaults.setValue(GitCommitOptionsStore::key,
                        JSONValue(JSONValue::Object{{repository, JSONValue(JSONValue::Object{{"signOff", JSONValue(true)}})}}));
    EXPECT_EQ(GitCommitOptionsStore::load(repository, s.defaults), (Options{true, false}));

    // No root: the store is not touched.
    const std::string before = s.stored();
    GitCommitOptionsStore::save({true, true}, "", s.defaults);
    EXPECT_EQ(s.stored(), before);
    EXPECT_EQ(GitCommitOptionsStore::load("", s.defaults), Options{});
}

TEST(GitCommitOptionsStore, OtherRepositoriesEntriesSurviveUnlessTheirFolderIsGone)
{
    Store s;
    // The folder for gone is deliberately not created below, while its parent exists.
    const std::string current = s.folder + "/current", alive = s.folder + "/alive", gone = s.folder + "/gone";
    std::filesystem::create_directories(current);
    std::filesystem::create_directories(alive);
    const std::string unmounted = "/media/not-mounted-now/repository";
    JSONValue::Object stored{
        {alive, JSONValue(JSONValue::Object{{"bypassHooks", JSONValue(true)}})},
        {gone, JSONValue(JSONValue::Object{{"signOff", JSONValue(true)}})},
        {unmounted, JSONValue(JSONValue::Object{{"signOff", JSONValue(true)}})},
        {s.folder + "/odd", JSONValue("not a dictionary")}, // malformed, its folder gone too
        {s.folder, JSONValue(JSONValue::Array{})},          // malformed, folder there
    };
    s.defaults.setValue(GitCommitOptionsStore::key, JSONValue(stored));

    // A malformed entry elsewhere does not hide this repository's options.
    EXPECT_EQ(GitCommitOptionsStore::load(alive, s.defaults), (Options{false, true}));
    EXPECT_EQ(GitCommitOptionsStore::load(s.folder, s.defaults), Options{});

    // Saving for one repository also prunes the others: gone and odd are dropped, while alive, the
    // unmounted path and the malformed entry of s.folder stay beside the new one.
    GitCommitOptionsStore::save({true, true}, current, s.defaults);
    // This is a copy taken after the save, so the pointers from find refer to it and not to the
    // store.
    const JSONValue after = *s.defaults.value(GitCommitOptionsStore::key);
    EXPECT_NE(after.find(current), nullptr);
    EXPECT_NE(after.find(alive), nullptr);
    EXPECT_NE(after.find(unmounted), nullptr) << "a disk not mounted now keeps its entry";
    EXPECT_NE(after.find(s.folder), nullptr) << "a malformed entry of an existing folder is kept";
    EXPECT_EQ(after.find(gone), nullptr);
    EXPECT_EQ(after.find(s.folder + "/odd"), nullptr);
    EXPECT_EQ(GitCommitOptionsStore::load(current, s.defaults), (Options{true, true}));

    // A stored value of another shape counts as nothing and is replaced.
    s.defaults.setValue(GitCommitOptionsStore::key, JSONValue("garbage"));
    EXPECT_EQ(GitCommitOptionsStore::load(current, s.defaults), Options{});
    GitCommitOptionsStore::save({true, false}, current, s.defaults);
    EXPECT_EQ(GitCommitOptionsStore::load(current, s.defaults), (Options{true, false}));
}

} // namespace
} // namespace tamb
