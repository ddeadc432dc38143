/*
 * Drives the index through hand-run queues and a settable clock, so scan timing is decided by the
 * test and not by threads. A scan takes two hops: the listing runs on the scans queue, and its
 * result is applied on the main queue, where observers are told. Most cases call setRoot, settle
 * both queues and then look at files(), generation() or the number of listings. Two further cases
 * work on real temporary folders, one with the rg program and one with a defaults store.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/file-index/tests/HeldQueue.h"

using namespace tamb;
namespace fs = std::filesystem;

namespace {

using tamb::testing::HeldQueue;

// The index holds on to the clock, the queues and a lambda that captures this. It therefore has to
// stay the last member, built after what it uses and destroyed before it, and a Harness must not
// be copied or moved.
struct Harness {
    ManualClock clock;
    HeldQueue scans;
    HeldQueue main;
    std::vector<std::string> listing{"src/main.c", "README.md"};
    int listings = 0;
    WorkspaceFileIndex index{clock, scans, main, [this](const std::string &) {
                                 ++listings;
                                 return listing;
                             }};
    // Runs scans first because their results land on main. Work that main puts back on scans stays
    // waiting until the next settle.
    void settle()
    {
        scans.runAll();
        main.runAll();
    }
};

} // namespace

TEST(WorkspaceFileIndexTest, FileSetPacksPaths)
{
    // The blob has no separators, so entries must carry the offsets. In "a/b.c.d" the name starts
    // at 2 and the stem ends at the last dot, 5. A name whose only dot is the leading one is all
    // stem: "src/.gitignore" gives 14, its full length.
    const WorkspaceFileIndex::FileSet set("/w", {".env", "a/b.c.d", "src/.gitignore"});
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.pathBlob, ".enva/b.c.dsrc/.gitignore");
    EXPECT_EQ(set.entries[0].stemEnd, 4u);
    EXPECT_EQ(set.entries[1].nameStart, 2u);
    EXPECT_EQ(set.entries[1].stemEnd, 5u);
    EXPECT_EQ(set.entries[2].stemEnd, 14u);
    EXPECT_EQ(set.items[1].path, "/w/a/b.c.d");
    EXPECT_EQ(WorkspaceFileIndex::FileSet().fingerprint, 0u);
    EXPECT_NE(set.fingerprint, WorkspaceFileIndex::FileSet("/w", {"a/b.c.d", ".env", "src/.gitignore"}).fingerprint)
        << "order counts";

    // Matched indices count characters, not bytes. The é is one position, so x stands at 6, and 6
    // and 7 become 0 and 1 within the name, while 0, 2 and 4 belong to the directory. Counted in
    // bytes, x would stand at 7.
    WorkspaceFileIndex::Item item{"/w/src/é/x.c", "src/é/x.c", {0, 2, 4, 6, 7}};
    EXPECT_EQ(item.directory(), std::string("src/é"));
    EXPECT_EQ(item.nameMatchedIndices(), (std::vector<int>{0, 1}));
    EXPECT_EQ(item.directoryMatchedIndices(), (std::vector<int>{0, 2, 4}));
    WorkspaceFileIndex::Item bare{"/w/x", "x", {0}};
    EXPECT_FALSE(bare.directory());
    EXPECT_EQ(bare.nameMatchedIndices(), (std::vector<int>{0}));
    EXPECT_TRUE(bare.directoryMatchedIndices().empty());
}

TEST(WorkspaceFileIndexTest, ScansObeyTheirTimeToLive)
{
    Harness h;
    h.index.scanIfNeeded();
    EXPECT_EQ(h.scans.waiting(), 0u) << "no root, no scan";

    int changedCalls = 0, unchangedCalls = 0;
    h.index.addScanObserver([&](bool changed) { ++(changed ? changedCalls : unchangedCalls); });
    // setRoot already queues a scan, so the scanIfNeeded after it must add none.
    h.index.setRoot("/w");
    h.index.scanIfNeeded();
    EXPECT_EQ(h.scans.waiting(), 1u) << "one scan for two quick requests";
    h.settle();
    EXPECT_EQ(h.index.generation(), 1u);
    EXPECT_EQ(changedCalls, 1);

    // The boundary is inclusive: at 59 seconds the listing is still fresh, at exactly 60 it is due
    // again.
    h.clock.advance(std::chrono::seconds(59));
    h.index.scanIfNeeded();
    EXPECT_EQ(h.scans.waiting(), 0u);
    h.clock.advance(std::chrono::seconds(1));
    h.index.scanIfNeeded();
    EXPECT_EQ(h.scans.waiting(), 1u);
    h.settle();
    EXPECT_EQ(h.index.generation(), 1u) << "the same bytes do not bump the generation";
    EXPECT_EQ(unchangedCalls, 1);

    // The clock has not moved since the last scan, so only the reset can make this one due.
    h.index.resetLastScan(); // a watcher batch
    h.index.scanIfNeeded();
    EXPECT_EQ(h.scans.waiting(), 1u);
    h.settle();

    // A root change empties the listing at once; an older scan's late
    // result is dropped for the newer one.
    h.index.setRoot("/other");
    EXPECT_EQ(h.index.files().size(), 0u);
    // The fake listing ignores its root, so the "/w" prefix checked below is what proves which
    // scan's result was kept.
    h.index.setRoot("/w");
    h.listing = {"only.txt"};
    h.settle();
    EXPECT_EQ(h.index.files().size(), 1u);
    EXPECT_EQ(h.index.files().items[0].path, "/w/only.txt");
    EXPECT_FALSE(h.index.pendingScan());
}

// A burst of new files: the watcher's first batch starts a scan at once, and
// the files written after that scan listed the folder arrive in a second
// batch while it still runs. Quick open, waiting on the index, must list them
// when the scans settle, not a minute later.
TEST(WorkspaceFileIndexTest, ABatchDuringAScanListsTheFolderAgain)
{
    Harness h;
    std::vector<std::vector<std::string>> listed;
    // Copies the paths at each notification, because a waiting reader sees the index at that
    // moment and not after the test has finished.
    h.index.addScanObserver([&](bool) {
        std::vector<std::string> paths;
        for (const auto &item : h.index.files().items) paths.push_back(item.relativePath);
        listed.push_back(paths);
    });
    h.index.setRoot("/w");
    h.settle();

    // First batch (the new folder): the handler resets and scans.
    h.index.resetLastScan();
    h.index.scanIfNeeded();
    ASSERT_EQ(h.scans.waiting(), 1u);
    h.scans.runAll(); // the listing is taken before the file is written
    h.listing.push_back("web/app.ts");
    // Second batch (the file) while that scan's result is on its way.
    h.index.resetLastScan();
    h.index.scanIfNeeded();
    // The first round applies the result already on its way. A scan queued while main runs needs
    // the second round.
    h.settle();
    h.settle();

    ASSERT_FALSE(listed.empty());
    const std::vector<std::string> &last = listed.back();
    EXPECT_NE(std::find(last.begin(), last.end(), "web/app.ts"), last.end())
        << "the file written during the scan is listed once the scans settle";
    EXPECT_FALSE(h.index.pendingScan());
    // One listing for setRoot, one for the first batch and one for the second.
    EXPECT_EQ(h.listings, 3);

    // Nobody waiting: the stale result is kept, and the next use scans.
    Harness quiet;
    quiet.index.setRoot("/w");
    quiet.settle();
    quiet.index.resetLastScan();
    quiet.index.scanIfNeeded();
    // Runs only the scans queue, so the listing is taken but not yet applied when the next reset
    // comes.
    quiet.scans.runAll();
    quiet.index.resetLastScan();
    quiet.settle();
    EXPECT_EQ(quiet.listings, 2) << "no observer, no scan of its own";
    quiet.index.scanIfNeeded();
    EXPECT_EQ(quiet.scans.waiting(), 1u) << "the listing applied under a batch is not fresh";
}

TEST(WorkspaceFileIndexTest, ResolvesMentionedPaths)
{
    Harness h;
    h.listing = {"src/main.c", "lib/src/main.c", "docs/a.md", "x/docs/a.md", "util.h"};
    h.index.setRoot("/w");
    h.settle();
    struct Row {
        std::string path;
        std::optional<std::string> expected;
    };
    // An exact relative path wins even where a longer one ends the same way, as "docs/a.md" does
    // against "x/docs/a.md". A leading "./" or "/" is dropped. "main.c" fits two files and gives
    // nothing, and "c/main.c" gives nothing because it would cut the component "src" in half.
    const std::vector<Row> rows{
        {"./src/main.c", "/w/src/main.c"}, {"/src/main.c", "/w/src/main.c"}, {"././src/main.c", "/w/src/main.c"},
        {"main.c", std::nullopt},          {"util.h", "/w/util.h"},          {"src/", std::nullopt},
        {"", std::nullopt},                {"c/main.c", std::nullopt},        {"docs/a.md", "/w/docs/a.md"},
    };
    for (const auto &row : rows) EXPECT_EQ(h.index.resolve(row.path, "/w"), row.expected) << row.path;

    // Resolving against another root moves the index to it. Its listing starts empty, hence no
    // match here and the new root below.
    EXPECT_EQ(h.index.resolve("src/main.c", "/elsewhere"), std::nullopt);
    EXPECT_EQ(h.index.root(), std::string("/elsewhere"));
    EXPECT_EQ(h.index.item("/elsewhere/a/b").relativePath, "a/b");
    EXPECT_EQ(h.index.item("/tmp/c").relativePath, "/tmp/c");
}

TEST(WorkspaceFileIndexTest, ListsARealTreeWithRipgrep)
{
    QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    auto write = [](const fs::path &path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x\n";
    };
    write(root / "src" / "main.c");
    write(root / ".env");
    write(root / ".git" / "config");
    write(root / "elsewhere" / "target.md");
    // The bytes ff and fe never occur in UTF-8. A path containing one, in a folder or a file name,
    // is left out of the listing.
    write(root / "bad\xff" / "inside.txt");
    write(root / "name\xfe.txt");
    // A linked folder is not walked, so target.md shows up once under its real path. The linked
    // file notes.md is listed under its own name.
    fs::create_directory_symlink(root / "elsewhere", root / "docs");
    fs::create_symlink(root / "src" / "main.c", root / "notes.md");
    if (!findExecutable("rg", currentEnvironment()["PATH"])) GTEST_SKIP() << "rg is not installed";

    auto listed = WorkspaceFileIndex::listFiles(root.string());
    // rg walks in parallel and promises no order, so sort before comparing.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".env", "elsewhere/target.md", "notes.md", "src/main.c"}));
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing out of the test.
    fs::remove_all(root, ignored);
}

TEST(WorkspaceFileIndexTest, RecentItemsOfTheRoot)
{
    QTemporaryDir folder;
    const std::string root = folder.path().toStdString();
    std::ofstream(root + "/a.txt") << "a";
    std::ofstream(root + "/b.txt") << "b";
    fs::create_directory(root + "/dir");
    DefaultsStore store(root + "/defaults.json");
    // Stored order is kept in the result. The missing file and the directory are filtered out,
    // leaving b.txt before a.txt.
    JSONValue::Array stored{JSONValue(root + "/b.txt"), JSONValue(root + "/gone.txt"), JSONValue(root + "/dir"),
                            JSONValue(root + "/a.txt")};
    store.setValue("quickOpen.recentFiles." + root, JSONValue(stored));

    Harness h;
    h.index.setDefaultsStore(&store);
    EXPECT_TRUE(h.index.recentItems(std::nullopt, 50).empty()) << "no root";
    h.index.setRoot(root);
    const auto all = h.index.recentItems(std::nullopt, 50);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].relativePath, "b.txt");
    EXPECT_EQ(all[1].relativePath, "a.txt");
    // The excluded path is normalised before it is compared, so "/./b.txt" still removes b.txt.
    EXPECT_EQ(h.index.recentItems(root + "/./b.txt", 50).size(), 1u);
    EXPECT_TRUE(h.index.recentItems(std::nullopt, 0).empty());
    EXPECT_EQ(store.stringArray("quickOpen.recentFiles." + root)->size(), 4u) << "nothing is removed";
}
