/*
 * Checks how a repository is found from a path, how its index lock is waited for, how conflicts
 * are told from the index bytes, how status output becomes a map of files and folders, and how
 * string sets are stored for each repository. Tests that change a repository build one with
 * makeFixture or sha256Conflict, while those that only read use sharedFixture. Edge cases that git
 * does not produce on demand are fed in as bytes or files written by hand.
 */
#include "git/GitRepository.h"

#include "GitTestSupport.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Resolves symbolic links, so that expected paths compare equal to resolved roots even when the
// temporary folder lies behind a link. It throws when the path does not exist.
std::string canonical(const std::string &path)
{
    return fs::canonical(path).string();
}

TEST(GitRepository, FindsTheEnclosingRepositoryThroughSymbolicLinks)
{
    const std::string top = gittest::sharedFixture("changes");
    const std::string root = canonical(top + "/repo");
    // The root itself has an empty relative path.
    EXPECT_EQ(enclosingGitRepository(top + "/repo"), (GitRepositoryLocation{root, ""}));
    EXPECT_EQ(enclosingGitRepository(top + "/repo/sub/deep/leaf.txt"), (GitRepositoryLocation{root, "sub/deep/leaf.txt"}));
    // Dot segments and a trailing slash are gone from the result: "sub/../docs/" becomes "docs".
    EXPECT_EQ(enclosingGitRepository(top + "/repo/sub/../docs/"), (GitRepositoryLocation{root, "docs"}));

    const std::string links = testing::makeTemporaryFolder("links");
    // The link lies outside the repository but leads into it, so the search has to start from the
    // resolved path. Going up from the link's own folder would find nothing.
    fs::create_directory_symlink(top + "/repo/sub", links + "/linked-sub");
    EXPECT_EQ(enclosingGitRepository(links + "/linked-sub/inner.txt"), (GitRepositoryLocation{root, "sub/inner.txt"}));
    // Not there yet: located through its resolved folder.
    EXPECT_EQ(enclosingGitRepository(links + "/linked-sub/future.txt"), (GitRepositoryLocation{root, "sub/future.txt"}));
    // Next to the link, not behind it, so no repository encloses it.
    EXPECT_EQ(enclosingGitRepository(links + "/elsewhere.txt"), std::nullopt);
    EXPECT_EQ(enclosingGitRepository(""), std::nullopt);
}

TEST(GitRepository, GitDirectoryOfFoldersAndGitdirFiles)
{
    const std::string changes = gittest::sharedFixture("changes");
    EXPECT_EQ(gitDirectory(canonical(changes + "/repo")), canonical(changes + "/repo") + "/.git");

    // In a linked worktree .git is a file that points into the main repository's .git/worktrees.
    const std::string worktree = gittest::sharedFixture("worktree");
    const auto linked = gitDirectory(canonical(worktree + "/linked"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(canonical(*linked), canonical(worktree + "/repo/.git/worktrees/linked"));
    // The worktree's own folder is the root, not the main repository's.
    EXPECT_EQ(enclosingGitRepository(worktree + "/linked/file.txt")->root, canonical(worktree + "/linked"));

    const std::string submodule = gittest::sharedFixture("submodule");
    const auto module = gitDirectory(canonical(submodule + "/repo/lib"));
    ASSERT_TRUE(module);
    // Compared without resolving the result first, so a relative gitdir path must come back
    // already normalized.
    EXPECT_EQ(*module, canonical(submodule + "/repo/.git/modules/lib"));
    // The innermost repository wins: a file in the submodule belongs to it, not to the repository
    // around it.
    EXPECT_EQ(enclosingGitRepository(submodule + "/repo/lib/lib.txt")->root, canonical(submodule + "/repo/lib"));

    const std::string hand = testing::makeTemporaryFolder("gitdir");
    fs::create_directories(hand + "/work");
    // A relative path counts from the folder that holds the .git file: "../store/wt" seen from
    // work is store/wt beside it. The target need not exist.
    gittest::writeFile(hand + "/work/.git", "gitdir: ../store/wt\n");
    EXPECT_EQ(gitDirectory(hand + "/work"), hand + "/store/wt");
    // Spaces around the path are dropped, and an absolute path is taken as it is.
    gittest::writeFile(hand + "/work/.git", "gitdir:   /absolute/place  \n");
    EXPECT_EQ(gitDirectory(hand + "/work"), "/absolute/place");
    // An empty path, a file without the gitdir prefix and a folder without .git all give nullopt.
    gittest::writeFile(hand + "/work/.git", "gitdir:\n");
    EXPECT_EQ(gitDirectory(hand + "/work"), std::nullopt);
    gittest::writeFile(hand + "/work/.git", "something else\n");
    EXPECT_EQ(gitDirectory(hand + "/work"), std::nullopt);
    EXPECT_EQ(gitDirectory(hand), std::nullopt);
}

TEST(GitRepository, IndexLockWaitEndsWhenTheLockGoesOrTheLimitPasses)
{
    const std::string root = canonical(gittest::makeFixture("empty") + "/repo");
    const std::string lock = root + "/.git/index.lock";
    // Nothing removes this lock during the first wait, so that wait has to last its full limit.
    gittest::writeFile(lock, "");
    auto started = std::chrono::steady_clock::now();
    waitForIndexLock(root, 150ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

    // Removes the lock while the second wait is running.
    std::thread remover([&] {
        std::this_thread::sleep_for(100ms);
        unlink(lock.c_str());
    });
    started = std::chrono::steady_clock::now();
    waitForIndexLock(root, 10s);
    // Half the 10 s limit: low enough to prove that the wait ended with the lock, and high enough
    // for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The thread uses lock by reference and must be joined before either is destroyed.
    remover.join();

    // No git directory: nothing to wait for.
    const std::string plain = testing::makeTemporaryFolder("plain");
    gittest::writeFile(plain + "/.git", "not a gitdir file");
    started = std::chrono::steady_clock::now();
    waitForIndexLock(plain, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST(GitRepository, AHeldIndexLockDelaysTheScanButDoesNotStopIt)
{
    const std::string top = gittest::makeFixture("changes");
    // The lock is never removed, so the scan has to wait out kIndexLockWait and then still give a
    // full map.
    gittest::writeFile(top + "/repo/.git/index.lock", "");
    const auto started = std::chrono::steady_clock::now();
    const auto scan = scanFileStatus(top + "/repo");
    EXPECT_GE(std::chrono::steady_clock::now() - started, kIndexLockWait);
    ASSERT_EQ(scan.kind, GitFileStatusScan::Kind::Map);
    EXPECT_EQ(scan.map.at("staged.txt"), GitStatusKind::Modified);
}

// A repository with SHA-256 object names, in a merge conflict.
std::string sha256Conflict()
{
    const std::string top = testing::makeTemporaryFolder("sha256");
    // Setting the first branch's name here keeps the later checkout of main independent of git's
    // default.
    gittest::git(top, {"-c", "init.defaultBranch=main", "init", "-q", "--object-format=sha256", "repo"});
    const std::string root = top + "/repo";
    gittest::writeFile(root + "/a.txt", "base\n");
    gittest::git(root, {"add", "a.txt"});
    gittest::git(root, {"commit", "-q", "-m", "base"});
    gittest::git(root, {"checkout", "-q", "-b", "other"});
    gittest::writeFile(root + "/a.txt", "other\n");
    gittest::git(root, {"commit", "-q", "-am", "other"});
    gittest::git(root, {"checkout", "-q", "main"});
    gittest::writeFile(root + "/a.txt", "main\n");
    gittest::git(root, {"commit", "-q", "-am", "main"});
    // The merge stops on the conflict it is meant to make and exits with an error, so success is
    // not expected.
    gittest::git(root, {"merge", "-q", "other"}, false);
    return root;
}

TEST(GitRepository, TellsFromTheIndexFileWhetherItHoldsAConflict)
{
    struct Repository {
        std::string name, root;
        bool conflict;
    };
    const Repository repositories[] = {
        {"changes", gittest::makeFixture("changes") + "/repo", false},
        {"conflict", gittest::makeFixture("conflict") + "/repo", true},
        {"SHA-256 conflict", sha256Conflict(), true},
    };
    for (const Repository &repository : repositories) {
        SCOPED_TRACE(repository.name);
        // Checks the table against git first: "ls-files -u" lists only unmerged entries, so its
        // output is empty exactly when there is no conflict.
        ASSERT_EQ(gittest::git(repository.root, {"ls-files", "-u"}).empty(), !repository.conflict);
        // Versions 2 and 4 (its names compressed); an entry only intended
        // to be added has extended flags, which version 3 writes.
        for (const char *version : {"2", "4"}) {
            SCOPED_TRACE(std::string("index version ") + version);
            // Makes git rewrite the same entries in the other format.
            gittest::git(repository.root, {"update-index", "--index-version", version});
            const std::string index = gittest::readWholeFile(repository.root + "/.git/index");
            ASSERT_GE(index.size(), 8u);
            // The header is a four-byte signature followed by the version as a big-endian 32-bit
            // number, so byte 7 holds its lowest byte. This proves that git really wrote the
            // version asked for.
            ASSERT_EQ(index[7], version[0] - '0');
            EXPECT_EQ(indexHoldsConflict(repository.root), std::optional(repository.conflict));
        }
        gittest::writeFile(repository.root + "/intended.txt", "i\n");
        // The loop left version 4, which can hold extended flags itself. From version 2 git has to
        // go up to 3 for them.
        gittest::git(repository.root, {"update-index", "--index-version", "2"});
        gittest::git(repository.root, {"add", "-N", "intended.txt"});
        ASSERT_EQ(gittest::readWholeFile(repository.root + "/.git/index")[7], 3);
        EXPECT_EQ(indexHoldsConflict(repository.root), std::optional(repository.conflict)) << "extended flags";
        // Takes the entry out again, because the first two repositories are used further below.
        gittest::git(repository.root, {"rm", "-q", "--cached", "intended.txt"});
    }

    // A split index keeps entries elsewhere: git is asked then.
    const std::string &clean = repositories[0].root;
    gittest::git(clean, {"update-index", "--split-index"});
    EXPECT_EQ(indexHoldsConflict(clean), std::nullopt) << "split index";
    // Joins the index again; the extension check at the end reads this file as a whole one without
    // conflicts.
    gittest::git(clean, {"update-index", "--no-split-index"});
    EXPECT_EQ(indexHoldsConflict(clean), std::optional(false));
    EXPECT_EQ(indexHoldsConflict(gittest::makeFixture("empty") + "/repo"), std::nullopt) << "no index yet";

    // Bytes that do not read as an index to the end are not taken for one
    // without conflicts: a conflicted index cut anywhere, and altered.
    for (const char *version : {"2", "4"}) {
        SCOPED_TRACE(std::string("index version ") + version);
        const std::string &root = repositories[1].root;
        gittest::git(root, {"update-index", "--index-version", version});
        const std::string index = gittest::readWholeFile(root + "/.git/index");
        // Tries each shorter length, zero included. A cut index may give true, when a conflicting
        // entry was read before the cut, or nullopt, but never false.
        for (size_t length = 0; length < index.size(); ++length)
            ASSERT_NE(indexBytesHoldConflict(std::string_view(index).substr(0, length)), std::optional(false)) << length;
        EXPECT_EQ(indexBytesHoldConflict(std::string_view(index).substr(0, 100)), std::nullopt);
        std::string unknownVersion = index;
        unknownVersion[7] = 5;
        EXPECT_EQ(indexBytesHoldConflict(unknownVersion), std::nullopt);
    }
    // A required extension not known here (named in lower case).
    std::string index = gittest::readWholeFile(clean + "/.git/index");
    // Extensions follow the entries, so the last match is the extension's signature and not part
    // of a file name.
    const size_t tree = index.rfind("TREE");
    ASSERT_NE(tree, std::string::npos);
    // The unaltered bytes must give an answer, or the nullopt below would prove nothing.
    ASSERT_EQ(indexBytesHoldConflict(index), std::optional(false));
    index[tree] = 't';
    EXPECT_EQ(indexBytesHoldConflict(index), std::nullopt);
}

// The status map a scan of `folder` finds; none when the scan finds no map.
std::optional<GitFileStatusMap> statusMapOf(const std::string &folder)
{
    auto scan = scanFileStatus(folder);
    // Each outcome other than a map becomes nullopt, so callers need only one check.
    if (scan.kind != GitFileStatusScan::Kind::Map) return std::nullopt;
    // A member is not moved on return by itself; without std::move the map would be copied.
    return std::move(scan.map);
}

TEST(GitRepository, ScanFileStatusOfARealRepository)
{
    const std::string top = gittest::sharedFixture("changes");
    const auto map = statusMapOf(top + "/repo");
    ASSERT_TRUE(map) << "the repository's status is a map";
    EXPECT_EQ(map->at("added.txt"), GitStatusKind::Added);
    EXPECT_EQ(map->at("gone.txt"), GitStatusKind::Modified);
    EXPECT_EQ(map->at("untracked.txt"), GitStatusKind::Untracked);
    EXPECT_EQ(map->at("big/file-7.txt"), GitStatusKind::Untracked); // every untracked file is listed
    EXPECT_EQ(map->at("big"), GitStatusKind::Untracked);
    // The folder also holds an untracked file, but Modified outranks Untracked.
    EXPECT_EQ(map->at("sub"), GitStatusKind::Modified);
    EXPECT_EQ(map->at("sub/deep"), GitStatusKind::Modified);
    EXPECT_EQ(map->count("bad-\xFF-name.txt"), 1u);
    // The same name with the invalid byte replaced by U+FFFD must not appear.
    EXPECT_EQ(map->count("bad-\xEF\xBF\xBD-name.txt"), 0u);
    // A folder with nothing changed below it has no entry at all.
    EXPECT_EQ(map->count("docs"), 0u);

    // Scanning a subfolder gives keys relative to that folder, not to the root.
    const auto sub = statusMapOf(top + "/repo/sub");
    ASSERT_TRUE(sub) << "the subfolder's status is a map";
    EXPECT_EQ(sub->at("inner.txt"), GitStatusKind::Modified);
    EXPECT_EQ(sub->at("deep"), GitStatusKind::Modified);
    EXPECT_EQ(sub->at("untracked-in-sub.txt"), GitStatusKind::Untracked);
    // The fourth entry is the changed file below deep that marks it; the scanned folder has no
    // entry for itself.
    EXPECT_EQ(sub->size(), 4u);

    // Being outside a repository is an outcome of its own, distinct from an empty map.
    EXPECT_EQ(scanFileStatus(testing::makeTemporaryFolder("outside")).kind, GitFileStatusScan::Kind::NotRepository);

    const auto conflictScan = scanFileStatus(gittest::sharedFixture("conflict") + "/repo");
    ASSERT_EQ(conflictScan.kind, GitFileStatusScan::Kind::Map);
    // Points into conflictScan, which has to outlive it.
    const GitFileStatusMap *conflict = &conflictScan.map;
    EXPECT_EQ(conflict->at("both-modified.txt"), GitStatusKind::Unmerged);
    EXPECT_EQ(conflict->at("both-added.txt"), GitStatusKind::Unmerged);
    EXPECT_EQ(conflict->at("deleted-by-them.txt"), GitStatusKind::Unmerged);
}

// Builds the bytes of "git status --porcelain -z": each entry is two status letters, a space and a
// path, ended by a zero byte instead of a newline.
std::string porcelain(std::initializer_list<std::string> entries)
{
    std::string bytes;
    for (const std::string &entry : entries) {
        bytes += entry;
        bytes += '\0';
    }
    return bytes;
}

TEST(GitRepository, ParseFileStatusPropagatesToFolders)
{
    // Added in the index and modified since: the file counts as Added, but the folders above it,
    // up to the top one, only as Modified.
    auto map = parseFileStatus(porcelain({"AM a/b/c.txt"}), "");
    EXPECT_EQ(map.at("a/b/c.txt"), GitStatusKind::Added);
    EXPECT_EQ(map.at("a/b"), GitStatusKind::Modified);
    EXPECT_EQ(map.at("a"), GitStatusKind::Modified);

    // Both orders are tried, because a folder's status must depend on the strongest entry below it
    // and not on the last one read.
    for (const auto &order : {porcelain({"?? a/new.txt", " M a/old.txt"}), porcelain({" M a/old.txt", "?? a/new.txt"})}) {
        map = parseFileStatus(order, "");
        EXPECT_EQ(map.at("a"), GitStatusKind::Modified);
        EXPECT_EQ(map.at("a/new.txt"), GitStatusKind::Untracked);
    }

    // Unmerged outranks Modified for the folder, although the modified file comes later.
    map = parseFileStatus(porcelain({"UU a/x", " M a/y", "?? top.txt"}), "");
    EXPECT_EQ(map.at("a"), GitStatusKind::Unmerged);
    EXPECT_EQ(map.at("top.txt"), GitStatusKind::Untracked);

    // A deletion counts as Modified, and AA and DD are conflicts like UU. The last three entries
    // are empty or lack a path and are skipped, so nine entries give six.
    map = parseFileStatus(porcelain({" D gone", "AA both", "DD neither", "A  new", "?? u", "MM m", "", "XY", " M "}), "");
    EXPECT_EQ(map.at("gone"), GitStatusKind::Modified);
    EXPECT_EQ(map.at("both"), GitStatusKind::Unmerged);
    EXPECT_EQ(map.at("neither"), GitStatusKind::Unmerged);
    EXPECT_EQ(map.at("new"), GitStatusKind::Added);
    EXPECT_EQ(map.at("u"), GitStatusKind::Untracked);
    EXPECT_EQ(map.at("m"), GitStatusKind::Modified);
    EXPECT_EQ(map.size(), 6u);

    // The folder is matched as a whole name: "subway/b.txt" is not in "sub". What remains is
    // a.txt, x/y.txt and the folder x.
    map = parseFileStatus(porcelain({" M sub/a.txt", " M subway/b.txt", "?? sub/x/y.txt", " M top.txt"}), "sub");
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("a.txt"), GitStatusKind::Modified);
    EXPECT_EQ(map.at("x"), GitStatusKind::Untracked);
    EXPECT_EQ(map.at("x/y.txt"), GitStatusKind::Untracked);

    // A path that is not UTF-8 is kept byte for byte, not dropped, and
    // spoils nothing else: a file whose name is its decoded form has no
    // status of its own.
    map = parseFileStatus(porcelain({"?? bad\xFF.txt", " M good.txt", "?? sub/n\xC3.txt"}), "");
    EXPECT_EQ(map.at("bad\xFF.txt"), GitStatusKind::Untracked);
    EXPECT_EQ(map.count("bad\xEF\xBF\xBD.txt"), 0u);
    EXPECT_EQ(map.at("sub/n\xC3.txt"), GitStatusKind::Untracked);
    EXPECT_EQ(map.at("good.txt"), GitStatusKind::Modified);

    // Entries git never writes mark nothing, neither a file nor a folder
    // (the root among them), and leave their neighbours be.
    map = parseFileStatus(porcelain({"UDb/x", "UD /abs/x", "?? ok/y", "MMM z"}), "");
    // Only ok/y and its folder count. "UDb/x" has no space after its letters, "/abs/x" is an
    // absolute path, and "MMM z" has a letter where the space belongs.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("ok/y"), GitStatusKind::Untracked);
    EXPECT_EQ(map.at("ok"), GitStatusKind::Untracked);
    // Without the "sub/" prefix the first two leave "/x" and "//", which start with an empty name,
    // so only y remains.
    map = parseFileStatus(porcelain({"?? sub//x", "?? sub///", " M sub/y"}), "sub");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("y"), GitStatusKind::Modified);
}

TEST(GitRepository, RepoStringSets)
{
    // Real folders are needed, because a write drops entries by looking at what exists on disk.
    const std::string alive = testing::makeTemporaryFolder("alive");
    const std::string current = testing::makeTemporaryFolder("current");
    const std::string key = "gitConflictPathsTest";
    DefaultsStore &defaults = appDefaults();

    EXPECT_TRUE(repoStringSet(current, key, defaults).empty());
    setRepoStringSet({"b", "a"}, current, key, defaults);
    EXPECT_EQ(repoStringSet(current, key, defaults), (std::set<std::string>{"a", "b"}));
    const JSONValue stored = *defaults.value(key);
    // One object holds all repositories, keyed by path; each set is stored as a sorted list, so
    // "b", "a" becomes "a", "b".
    EXPECT_EQ(stored.find(current)->serialize(), "[\"a\",\"b\"]");

    // Entries of folders that have gone are dropped on the next write; one
    // whose parent folder is missing too (a disk not mounted now) is kept.
    const std::string gone = alive + "/gone";
    JSONValue::Object dictionary = *stored.asObject();
    dictionary[gone] = JSONValue(JSONValue::Array{JSONValue("x")});
    dictionary["/no/such/repository"] = JSONValue(JSONValue::Array{JSONValue("u")});
    dictionary[alive] = JSONValue(JSONValue::Array{JSONValue("y")});
    defaults.setValue(key, JSONValue(dictionary));
    setRepoStringSet({"a", "b"}, current, key, defaults); // the same set: nothing written
    // The stale entry being still there shows that no write took place, since a write would have
    // dropped it.
    EXPECT_NE(defaults.value(key)->find(gone), nullptr);
    // A different set does cause a write, and with it the clean-up.
    setRepoStringSet({"c"}, current, key, defaults);
    EXPECT_EQ(defaults.value(key)->find(gone), nullptr);
    EXPECT_NE(defaults.value(key)->find("/no/such/repository"), nullptr);
    EXPECT_NE(defaults.value(key)->find(alive), nullptr);
    // Writing one repository's set leaves another's as it was.
    EXPECT_EQ(repoStringSet(alive, key, defaults), (std::set<std::string>{"y"}));

    // An empty set removes the repository's entry instead of storing an empty list.
    setRepoStringSet({}, current, key, defaults);
    EXPECT_EQ(defaults.value(key)->find(current), nullptr);

    // Another shape is read as empty and replaced on the next write.
    defaults.remove(key);
    defaults.setValue(key, JSONValue(JSONValue::Object{{current, JSONValue("not a list")}}));
    EXPECT_TRUE(repoStringSet(current, key, defaults).empty());
    setRepoStringSet({"z"}, current, key, defaults);
    EXPECT_EQ(defaults.value(key)->serialize(), "{\"" + current + "\":[\"z\"]}");

    // An empty path names no repository: the set is not kept, and reading gives an empty one.
    setRepoStringSet({"ignored"}, "", key, defaults);
    EXPECT_TRUE(repoStringSet("", key, defaults).empty());
}

} // namespace
} // namespace tamb
