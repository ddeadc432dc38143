/*
 * Tests the clean-up of ephemeral clones on real repositories that git makes in a temporary
 * folder. Paths recorded with a date in a DefaultsStore go through expiredEphemeral, which picks
 * those older than seven days and not in the keep set. deletePristine then removes the folders
 * that hold no local work, and forgetEphemeral drops the records. The fixture supplies a fixed
 * present time, so ages are exact to the second and nothing has to wait.
 */
#include "git/GitCloneTask.h"

#include "GitTestSupport.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;

// In seconds, the unit addingSeconds takes, so the seven-day limit is 604800.
constexpr double kDay = 86400;

// The launch's sweep, its halves in the order the application runs them
// (there across a worker and the main thread).
void sweep(const std::set<std::string> &keep, Date now, DefaultsStore &store, const std::optional<std::string> &clonesFolder)
{
    // Both halves below work on this one list, so a record is forgotten only if it was also
    // offered for deletion.
    const std::vector<std::string> expired = GitCloneTask::expiredEphemeral(keep, now, store);
    // The records go only when deletePristine returns true. Without a clones folder they stay, and
    // a later sweep can still act on them.
    if (GitCloneTask::deletePristine(expired, clonesFolder)) GitCloneTask::forgetEphemeral(expired, store);
}

class GitCloneSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::makeTemporaryFolder("sweep");
        clones = folder + "/Clones";
        fs::create_directory(clones);
        store = std::make_unique<DefaultsStore>(folder + "/defaults.json");
        // The tests clone from this repository and never push to it, so commits made in the clones
        // leave the shared fixture unchanged.
        remote = gittest::sharedFixture("branches") + "/remote.git";
    }

    // A fresh clone has a clean tree and a branch that tracks its remote; each case below departs
    // from that state in one way.
    std::string cloneNamed(const std::string &name)
    {
        const std::string path = clones + "/" + name;
        gittest::git(folder, {"clone", "-q", remote, path});
        return path;
    }

    std::string folder;
    std::string clones;
    std::string remote;
    std::unique_ptr<DefaultsStore> store;
    const Date now = Date::fromReference(800'000'000);
};

TEST_F(GitCloneSweep, RecordAndExpiry)
{
    // The limit is strict: an age of exactly 604800 seconds is not expired, while 604801, the next
    // entry, is.
    GitCloneTask::recordEphemeral("/c/exact", now.addingSeconds(-7 * kDay), *store);
    GitCloneTask::recordEphemeral("/c/older", now.addingSeconds(-7 * kDay - 1), *store);
    GitCloneTask::recordEphemeral("/c/kept", now.addingSeconds(-30 * kDay), *store);
    // Recorded last but expected first, so the result does not follow the order of recording.
    GitCloneTask::recordEphemeral("/c/a-old", now.addingSeconds(-8 * kDay), *store);
    EXPECT_EQ(GitCloneTask::expiredEphemeral({"/c/kept"}, now, *store),
              (std::vector<std::string>{"/c/a-old", "/c/older"}));

    // A record in another form reads as empty and is replaced by the next clone.
    store->setValue(GitCloneTask::kEphemeralClonesKey, JSONValue(std::string("oops")));
    EXPECT_TRUE(GitCloneTask::expiredEphemeral({}, now, *store).empty());
    GitCloneTask::recordEphemeral("/c/new", now.addingSeconds(-9 * kDay), *store);
    EXPECT_EQ(GitCloneTask::expiredEphemeral({}, now, *store), (std::vector<std::string>{"/c/new"}));
}

TEST_F(GitCloneSweep, OnlyPristineClonesInTheClonesFolderAreDeleted)
{
    const std::string clean = cloneNamed("clean");
    const std::string dirty = cloneNamed("dirty");
    gittest::writeFile(dirty + "/file.txt", "changed\n");
    const std::string ahead = cloneNamed("ahead");
    gittest::writeFile(ahead + "/new.txt", "n\n");
    gittest::git(ahead, {"add", "new.txt"});
    gittest::git(ahead, {"commit", "-q", "-m", "local"});
    // The tree is clean and there is no new commit; a branch without an upstream is enough to keep
    // the folder.
    const std::string noUpstream = cloneNamed("no-upstream");
    gittest::git(noUpstream, {"checkout", "-q", "-b", "local-only"});
    // Stashing restores the tree, so the change is left only in the stash.
    const std::string stash = cloneNamed("stash");
    gittest::writeFile(stash + "/file.txt", "stashed\n");
    gittest::git(stash, {"stash", "-q"});
    const std::string ignored = cloneNamed("ignored");
    // The exclude rule hides notes.secret from a plain git status, so only a look at ignored files
    // finds it.
    gittest::writeFile(ignored + "/.git/info/exclude", "*.secret\n");
    gittest::writeFile(ignored + "/notes.secret", "mine\n");
    const std::string unpushed = cloneNamed("unpushed");
    gittest::git(unpushed, {"checkout", "-q", "-b", "side"});
    gittest::writeFile(unpushed + "/side.txt", "s\n");
    gittest::git(unpushed, {"add", "side.txt"});
    gittest::git(unpushed, {"commit", "-q", "-m", "side work"});
    // Back on main, the checked-out branch looks level with its upstream; the commit is reachable
    // only from side.
    gittest::git(unpushed, {"checkout", "-q", "main"});
    const std::string kept = cloneNamed("kept");
    const std::string young = cloneNamed("young");
    const std::string outside = folder + "/outside";
    gittest::git(folder, {"clone", "-q", remote, outside});
    const std::string plain = clones + "/plain-folder";
    fs::create_directory(plain);

    EXPECT_TRUE(GitCloneTask::isPristine(clean));
    for (const std::string &path : {dirty, ahead, noUpstream, stash, ignored, unpushed, plain})
        EXPECT_FALSE(GitCloneTask::isPristine(path)) << path;

    const Date old = now.addingSeconds(-7 * kDay - 1);
    for (const std::string &path : {clean, dirty, ahead, noUpstream, stash, ignored, unpushed, kept, outside, plain})
        GitCloneTask::recordEphemeral(path, old, *store);
    GitCloneTask::recordEphemeral(young, now.addingSeconds(-7 * kDay), *store);
    // No such folder exists, yet its record must go as well.
    GitCloneTask::recordEphemeral(clones + "/gone", old, *store);

    // Without a clones folder nothing happens.
    const JSONValue before = *store->value(GitCloneTask::kEphemeralClonesKey);
    sweep({kept}, now, *store, std::nullopt);
    EXPECT_EQ(*store->value(GitCloneTask::kEphemeralClonesKey), before);

    sweep({kept}, now, *store, clones);
    EXPECT_FALSE(fs::exists(clean));
    for (const std::string &path : {dirty, ahead, noUpstream, stash, ignored, unpushed, kept, young, outside, plain})
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(gittest::readWholeFile(ignored + "/notes.secret"), "mine\n");
    // Every expired entry is forgotten; the kept and the young stay recorded.
    const JSONValue after = *store->value(GitCloneTask::kEphemeralClonesKey);
    ASSERT_TRUE(after.isObject());
    std::vector<std::string> remaining;
    for (const auto &[path, date] : *after.asObject()) remaining.push_back(path);
    // Dirty clones keep their folders but lose their records, so later sweeps no longer consider
    // them.
    EXPECT_EQ(remaining, (std::vector<std::string>{kept, young}));
}

} // namespace
} // namespace tamb
