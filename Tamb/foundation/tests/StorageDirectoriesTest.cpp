/*
 * Checks where the app's storage and runtime folders are placed, how they are created, and how
 * leftovers of other scopes and ended processes are cleared. The folder tests steer the code
 * through environment variables, swapped for a scope with ScopedVariable, and look at real
 * folders. The sweep tests share a fixture that makes folders, markers and stored keys of a chosen
 * age, run a sweep and look at what is left. The last test starts this same program as a child,
 * because removal at exit can be seen only from outside the process that exits.
 */
#include "foundation/StorageDirectories.h"

#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/ProcessStartTime.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/tests/DeadProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double nowSeconds() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Sets access and modification time to whole seconds; a link is changed itself, not its target.
// ASSERT_EQ needs a void function, and a failure leaves just this helper, not the calling test.
void setModified(const std::string &path, double secondsSince1970)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(secondsSince1970);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat looks at a link itself, so a link can't pass for the folder it points to. The mask drops
// the file type: 040700 becomes 0700. A missing path leaves info zeroed and gives 0, which no test
// expects.
mode_t modeOf(const std::string &path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sets an environment variable for one scope and restores it after.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : m_name(name)
    {
        // The value is copied at once because the pointer from getenv may no longer be valid after
        // the change below.
        if (const char *old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty means the variable was not set, which differs from set to an empty string; the
    // destructor brings back whichever it was.
    std::optional<std::string> m_old;
};

// MARK: - Roots and folders

TEST(StorageRoot, LivesInTheDataFolder)
{
    const std::string data = testing::testRoot() + "/home/.local/share";
    EXPECT_EQ(appStorageRoot(false), data + "/org.tamb.Tamb");
    // For process 4242 the name ends in "Shared.isolated-tests.4242", so test processes that run
    // side by side do not meet in one folder.
    EXPECT_EQ(appStorageRoot(true), data + "/org.tamb.Tamb/Shared.isolated-tests." + std::to_string(::getpid()))
        << "isolated processes get a shared folder of their own";

    std::optional<std::string> transcripts = appStorageDirectory("AssistantTranscripts");
    ASSERT_TRUE(transcripts);
    EXPECT_EQ(*transcripts, data + "/org.tamb.Tamb/AssistantTranscripts");
    EXPECT_TRUE(fs::is_directory(*transcripts));
    EXPECT_EQ(modeOf(*transcripts), 0700u);

    std::optional<std::string> shared = appStorageDirectory("CLIUpdate", true);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(fs::is_directory(*shared));
}

TEST(StorageRoot, FollowsHomeWhenTheDataVariableIsUnusable)
{
    const std::string home = testing::makeTemporaryFolder("home");
    ScopedVariable homeVariable("HOME", home.c_str());
    // A value counts only as an absolute path; unset, empty and relative alike lead back to the
    // folder under HOME.
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/path"}) {
        ScopedVariable data("XDG_DATA_HOME", value);
        EXPECT_EQ(appStorageRoot(false), home + "/.local/share/org.tamb.Tamb") << (value ? value : "(unset)");
    }
}

TEST(StorageRoot, AnUncreatableDataFolderGivesNoRootAndAnUncreatableFolderIsStillNamed)
{
    const std::string folder = testing::makeTemporaryFolder("blocked");
    // A plain file in the place of a parent folder makes creation fail for root as well, which a
    // folder without write permission would not.
    std::ofstream(folder + "/file") << "x";
    {
        ScopedVariable data("XDG_DATA_HOME", (folder + "/file/share").c_str());
        EXPECT_FALSE(appStorageRoot(false));
        EXPECT_FALSE(appStorageDirectory("Clones"));
    }
    {
        // The data folder is fine but the root is a plain file.
        ScopedVariable data("XDG_DATA_HOME", folder.c_str());
        std::ofstream(folder + "/org.tamb.Tamb") << "not a folder";
        // The root still has a name here, so a path comes back although nothing could be created.
        // A returned path is therefore no proof that the folder exists; without a root, as above,
        // there is no path at all.
        std::optional<std::string> clones = appStorageDirectory("Clones");
        ASSERT_TRUE(clones) << "a folder that can't be created is still returned";
        EXPECT_EQ(*clones, folder + "/org.tamb.Tamb/Clones");
        EXPECT_FALSE(fs::exists(*clones));
        Result<std::string> kept = readFile(folder + "/org.tamb.Tamb");
        EXPECT_EQ(kept ? *kept : "", "not a folder") << "nothing is lost";
    }
}

TEST(StorageRoot, EnsureFolder)
{
    const std::string folder = testing::makeTemporaryFolder("ensure");
    EXPECT_TRUE(ensureFolder(folder + "/a/b/c", 0700));
    // The mode applies to the parents made on the way too, so b is checked and not just the last
    // folder, c.
    EXPECT_EQ(modeOf(folder + "/a/b"), 0700u);
    EXPECT_TRUE(ensureFolder(folder + "/a/b/c")) << "an existing folder is fine";
    std::ofstream(folder + "/plain") << "x";
    Result<void> blocked = ensureFolder(folder + "/plain/sub");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message.find("not a folder"), std::string::npos) << blocked.error().message;
}

// MARK: - Runtime folder

TEST(RuntimeFolder, LivesInTheUsersRuntimeFolder)
{
    Result<std::string> runtime = appRuntimeDirectory();
    ASSERT_TRUE(runtime) << runtime.error().message;
    EXPECT_EQ(*runtime, testing::testRoot() + "/runtime/org.tamb.Tamb");
    EXPECT_EQ(modeOf(*runtime), 0700u);
}

TEST(RuntimeFolder, WithoutARuntimeFolderUsesAPerUserFolderInTheTemporaryFolder)
{
    const std::string temporary = testing::makeTemporaryFolder("tmp");
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedVariable tmp("TMPDIR", temporary.c_str());
    // The user id in the name keeps users apart who share one temporary folder.
    const std::string expected = temporary + "/org.tamb.Tamb-" + std::to_string(::geteuid());

    Result<std::string> folder = appRuntimeDirectory();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    ::chmod(expected.c_str(), 0755);
    ASSERT_TRUE(appRuntimeDirectory());
    EXPECT_EQ(modeOf(expected), 0700u) << "a loose mode is tightened";
}

TEST(RuntimeFolder, RefusesAPlantedFolder)
{
    const std::string temporary = testing::makeTemporaryFolder("tmp");
    const std::string elsewhere = testing::makeTemporaryFolder("elsewhere");
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedVariable tmp("TMPDIR", temporary.c_str());
    const std::string expected = temporary + "/org.tamb.Tamb-" + std::to_string(::geteuid());

    // The link leads to a folder with the right owner, so a check that followed links would accept
    // it. The link itself has to be noticed.
    fs::create_directory_symlink(elsewhere, expected);
    Result<std::string> viaLink = appRuntimeDirectory();
    ASSERT_FALSE(viaLink);
    EXPECT_NE(viaLink.error().message.find("symbolic link"), std::string::npos) << viaLink.error().message;
    // This removes the link and leaves its target alone. The name must be free before the next
    // case can take it.
    fs::remove(expected);

    std::ofstream(expected) << "file";
    EXPECT_FALSE(appRuntimeDirectory());
    fs::remove(expected);

    if (::geteuid() == 0) {
        // Only root can give a folder to someone else.
        fs::create_directory(expected);
        ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
        Result<std::string> foreign = appRuntimeDirectory();
        ASSERT_FALSE(foreign);
        EXPECT_NE(foreign.error().message.find("another user"), std::string::npos) << foreign.error().message;
    }
}

TEST(RuntimeFolder, AnUnusableRuntimeVariableFallsBackToTheTemporaryFolder)
{
    const std::string temporary = testing::makeTemporaryFolder("tmp");
    const std::string blocked = testing::makeTemporaryFolder("blocked");
    std::ofstream(blocked + "/file") << "x";
    // The variable is set and absolute but names a plain file. Unlike a planted folder in the
    // temporary folder, that is no error: the next choice takes over.
    ScopedVariable runtime("XDG_RUNTIME_DIR", (blocked + "/file").c_str());
    ScopedVariable tmp("TMPDIR", temporary.c_str());
    Result<std::string> folder = appRuntimeDirectory();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, temporary + "/org.tamb.Tamb-" + std::to_string(::geteuid()));
}

TEST(RuntimeFolder, StorageFallsBackToTheRuntimeFolder)
{
    const std::string blocked = testing::makeTemporaryFolder("blocked");
    std::ofstream(blocked + "/file") << "x";
    // Just the data folder is blocked. The runtime variable keeps the value of the test
    // environment, so the fallback lands below its runtime folder.
    ScopedVariable data("XDG_DATA_HOME", (blocked + "/file/share").c_str());
    std::optional<std::string> scrollback = appStorageDirectoryOrRuntimeFallback("terminal-scrollback");
    ASSERT_TRUE(scrollback);
    EXPECT_EQ(*scrollback, testing::testRoot() + "/runtime/org.tamb.Tamb/terminal-scrollback");
    EXPECT_EQ(modeOf(*scrollback), 0700u);
}

// MARK: - Scopes

TEST(StorageScope, ValidNames)
{
    struct Row {
        std::string name;
        bool valid;
    };
    // Letters outside ASCII and combining marks pass, as in e followed by U+0301. A dot is fine at
    // the end but not at the start, 64 characters pass and 65 do not, and the lone byte 0xff is
    // not valid UTF-8.
    const std::vector<Row> rows = {
        {"x", true},          {"dev", true},          {"feature-2.b_c", true}, {"ünïcödé", true},  {"日本語", true},
        {"e\xCC\x81", true},  {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
        {"", false},          {".hidden", false},     {"a b", false},          {"a/b", false},    {"a:b", false},
        {"emoji😀", false},   {"\xff", false},        {"a.", true},
    };
    for (const Row &row : rows) EXPECT_EQ(storage::isValidScopeName(row.name), row.valid) << row.name;
    EXPECT_EQ(storage::storageScope(), "") << "the shipped configuration has no scope";
    // The empty scope stands for "no scope" and is not a valid name, so code that has a scope in
    // hand must treat the empty one as a case of its own.
    EXPECT_FALSE(storage::isValidScopeName(storage::storageScope()));
}

TEST(StorageScope, MarkerText)
{
    // The marker is the process id, a blank and the start time in seconds, with 0.0 for an unknown
    // start. Fractions are written no longer than needed, whole numbers keep their ".0", and large
    // values get no exponent.
    EXPECT_EQ(storage::scopeMarkerText(4242, std::nullopt), "4242 0.0");
    EXPECT_EQ(storage::scopeMarkerText(7, 1700000000.25), "7 1700000000.25");
    EXPECT_EQ(storage::scopeMarkerText(7, 1700000000.0), "7 1700000000.0");
    EXPECT_EQ(storage::scopeMarkerText(7, 0.1), "7 0.1");
}

// Members are initialised in the order they stand, and later ones use earlier ones: store needs
// folder, cutoff needs now. The store has a folder of its own, so its file is not an entry of the
// root being swept.
struct SweepFixture : ::testing::Test {
    std::string root = testing::makeTemporaryFolder("root");
    std::string folder = testing::makeTemporaryFolder("store");
    std::unique_ptr<DefaultsStore> store = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    double now = nowSeconds();
    // Items last changed before this moment count as old. The tests place items on both sides of
    // it: 6 days old is kept, 8 days old is swept.
    double cutoff = now - storage::kScopeRetentionSeconds;
    static constexpr double kDay = 86400;

    std::string makeFolder(const std::string &name, double ageDays)
    {
        const std::string path = root + "/" + name;
        fs::create_directories(path);
        std::ofstream(path + "/content") << "data";
        // The date must be set last, since creating the file inside sets the folder's time to now.
        setModified(path, now - ageDays * kDay);
        return path;
    }
    // A marker is a file in "scopes" that bears the scope's name. The text tells who owns the
    // scope, while the age of the file counts like that of a folder.
    std::string makeMarker(const std::string &scope, const std::string &text, double ageDays)
    {
        fs::create_directories(root + "/scopes");
        const std::string path = root + "/scopes/" + scope;
        std::ofstream(path) << text;
        setModified(path, now - ageDays * kDay);
        return path;
    }
    // The empty argument is the scope of the caller, so these sweeps act for the configuration
    // without a scope.
    void sweep() { storage::sweepStaleScopes(root, "", cutoff, store.get()); }
};

TEST_F(SweepFixture, AnOldScopeWithoutMarkerGoesWithItsKeys)
{
    // The part behind the dot is the scope, so this folder belongs to x. At 8 days it is past the
    // cutoff, and no marker speaks for it.
    const std::string stale = makeFolder("UnsavedBuffers.x", 8);
    const std::string own = makeFolder("UnsavedBuffers", 30);
    store->setString("workspaceStates.x", "{}");
    store->setStringArray("recentFolders.x", {"/a"});
    store->setString("workspaceStates", "{}");
    // The next two keys guard the limits of the clean-up: notScoped is not a key that takes a
    // scope, and y has neither a folder nor a marker here that could make it stale.
    store->setString("notScoped.x", "kept");
    store->setString("workspaceStates.y", "other scope");

    sweep();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(own)) << "the own unsuffixed folder is never touched";
    EXPECT_FALSE(store->hasStoredValue("workspaceStates.x"));
    EXPECT_FALSE(store->hasStoredValue("recentFolders.x"));
    EXPECT_TRUE(store->hasStoredValue("workspaceStates"));
    EXPECT_TRUE(store->hasStoredValue("notScoped.x"));
    EXPECT_TRUE(store->hasStoredValue("workspaceStates.y"));
}

TEST_F(SweepFixture, ARecentItemKeepsTheScope)
{
    const std::string recent = makeFolder("Clones.six", 6);
    const std::string mixedOld = makeFolder("Clones.mixed", 30);
    const std::string mixedNew = makeFolder("UnsavedBuffers.mixed", 1);
    // Process 1 did not start two seconds after 1970, so this marker names no live owner. Its own
    // age of 2 days is what keeps it.
    const std::string markerOnly = makeMarker("fresh", "1 2.0", 2);
    const std::string oldMarker = makeMarker("old", "garbage", 9);
    sweep();
    EXPECT_TRUE(fs::exists(recent)) << "six days old survives";
    EXPECT_TRUE(fs::exists(mixedOld)) << "the newest item of a scope decides";
    EXPECT_TRUE(fs::exists(mixedNew));
    EXPECT_TRUE(fs::exists(markerOnly));
    EXPECT_FALSE(fs::exists(oldMarker)) << "a malformed marker counts as not alive";
}

TEST_F(SweepFixture, ALiveOwnerKeepsItsScopeHoweverOld)
{
    std::optional<int64_t> start = processStartTimeMicroseconds(::getpid());
    ASSERT_TRUE(start);
    const double seconds = double(*start) / 1e6;
    const std::string alive = makeFolder("AssistantTranscripts.alive", 40);
    makeMarker("alive", storage::scopeMarkerText(::getpid(), seconds), 40);
    const std::string reused = makeFolder("AssistantTranscripts.reused", 40);
    // The id is that of this live process, but the start is five seconds off, far more than
    // rounding on the way through double and text could cause.
    makeMarker("reused", storage::scopeMarkerText(::getpid(), seconds - 5), 40);
    const std::string dead = makeFolder("AssistantTranscripts.dead", 40);
    // Here the start time is a real one and the process is gone, so the id alone must decide.
    makeMarker("dead", storage::scopeMarkerText(testing::deadProcessId(), seconds), 40);
    const std::string spaced = makeFolder("Clones.spaced", 40);
    makeMarker("spaced", "  " + storage::scopeMarkerText(::getpid(), seconds) + "  ", 40);

    sweep();
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(root + "/scopes/alive"));
    EXPECT_TRUE(fs::exists(spaced)) << "empty fields between blanks are dropped";
    EXPECT_FALSE(fs::exists(reused)) << "the same process id with another start time is another process";
    EXPECT_FALSE(fs::exists(root + "/scopes/reused"));
    EXPECT_FALSE(fs::exists(dead));
}

TEST_F(SweepFixture, UnscopedAndForeignEntriesAreIgnored)
{
    // Clones has no scope, Notes.x and AssistantImages.x do not bear a folder name that the sweep
    // takes, "Clones..x" would give the invalid scope ".x", "scopes" holds the markers, and
    // Clones.own belongs to the scope passed below.
    const std::vector<std::string> kept = {
        makeFolder("Clones", 30), makeFolder("Notes.x", 30), makeFolder("Clones..x", 30), makeFolder("scopes", 30),
        makeFolder("Clones.own", 30), makeFolder("AssistantImages.x", 30)};
    storage::sweepStaleScopes(root, "own", cutoff, store.get());
    for (const std::string &path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(SweepFixture, AnUnreadableRootSweepsNothing)
{
    const std::string file = root + "/plain";
    std::ofstream(file) << "keep";
    store->setString("workspaceStates.x", "{}");
    // A file and a missing path can't be listed. That must not be taken for a root without live
    // scopes, so the stored key has to stay as well.
    storage::sweepStaleScopes(file, "", cutoff, store.get());
    storage::sweepStaleScopes(root + "/missing", "", cutoff, store.get());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(store->hasStoredValue("workspaceStates.x"));
}

TEST_F(SweepFixture, MarkerOfThisProcess)
{
    // Nothing has made the "scopes" folder in this fresh root, so the call must create it itself.
    storage::writeScopeMarker(root, "mine");
    Result<std::string> text = readFile(root + "/scopes/mine");
    ASSERT_TRUE(text);
    std::optional<int64_t> start = processStartTimeMicroseconds(::getpid());
    ASSERT_TRUE(start);
    EXPECT_EQ(*text, storage::scopeMarkerText(::getpid(), double(*start) / 1e6));
    const std::string folder = makeFolder("Clones.mine", 40);
    // A marker written just now would keep the scope by its age alone. Dated back 40 days, it can
    // do so only through the live process it names.
    setModified(root + "/scopes/mine", now - 40 * kDay);
    sweep();
    EXPECT_TRUE(fs::exists(folder)) << "its own live marker keeps the scope";

    // The scope becomes a file name, so an invalid one must not reach the disk.
    storage::writeScopeMarker(root, ".invalid");
    EXPECT_FALSE(fs::exists(root + "/scopes/.invalid"));
}

// MARK: - Isolated shared folders

TEST(IsolatedSharedFolders, ProcessText)
{
    EXPECT_EQ(storage::sharedFolderProcessId("12"), 12);
    EXPECT_FALSE(storage::sharedFolderProcessId("+12")) << "digits only here";
    EXPECT_FALSE(storage::sharedFolderProcessId("12a"));
    EXPECT_FALSE(storage::sharedFolderProcessId("0"));
    EXPECT_FALSE(storage::sharedFolderProcessId(""));
    // Eleven digits exceed a 32-bit process id. The text must be refused, not wrapped round into
    // the id of some other process.
    EXPECT_FALSE(storage::sharedFolderProcessId("99999999999"));
}

TEST(IsolatedSharedFolders, OnlyFoldersOfDeadProcessesAreRemoved)
{
    const std::string base = testing::makeTemporaryFolder("shared");
    const pid_t dead = testing::deadProcessId();
    const std::string prefix = base + "/Shared.isolated-tests.";
    // These are near misses: a sign before the dead id, a letter behind it, the id of a live
    // process, and the plain folder without an id.
    const std::vector<std::string> kept = {prefix + "+" + std::to_string(dead), prefix + std::to_string(dead) + "a",
                                           prefix + std::to_string(::getpid()), base + "/Shared"};
    for (const std::string &path : kept) fs::create_directories(path + "/inner");
    // The inner folder makes this one non-empty, so it goes only if removal takes the contents
    // along.
    fs::create_directories(prefix + std::to_string(dead) + "/inner");
    storage::removeStaleIsolatedSharedDirectories(base);
    for (const std::string &path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(prefix + std::to_string(dead)));
}

TEST(IsolatedSharedFolders, ChildSide)
{
    if (!std::getenv("TAMB_STORAGE_CHILD")) GTEST_SKIP() << "runs only as a child of the exit test";
    std::optional<std::string> shared = appStorageDirectory("CLIUpdate", true);
    ASSERT_TRUE(shared);
    // The asked-for folder lies inside the shared one, so its parent is printed. The prefix lets
    // the parent process find the line among the test runner's own output.
    std::printf("SHARED=%s\n", fs::path(*shared).parent_path().c_str());
    std::printf("ROOT=%s\n", testing::testRoot().c_str());
    std::fflush(stdout);
}

TEST(IsolatedSharedFolders, RemovedAtExit)
{
    SpawnRequest request;
    request.executable = ownExecutablePath();
    request.arguments = {"--gtest_filter=IsolatedSharedFolders.ChildSide"};
    // A child gets exactly the environment of its request, so this process's variables are copied
    // first and two are added.
    request.environment = currentEnvironment();
    // The child's test root has to outlive it. If the root went too, the missing shared folder
    // would prove nothing; the check below that its parent still exists guards this, and the test
    // removes the root at the end.
    request.environment["TAMB_KEEP_TEST_ROOT"] = "1";
    request.environment["TAMB_STORAGE_CHILD"] = "1";
    Result<CapturedRun> run = runAndCaptureBlocking(request, CaptureOptions{.timeout = std::chrono::seconds(20)});
    ASSERT_TRUE(run);
    const std::string &out = run->standardOutput;
    auto after = [&](const std::string &marker) {
        const size_t at = out.find(marker);
        if (at == std::string::npos) return std::string();
        // With "SHARED=" found at 10 and the newline at 40, the value starts at 17 and is 40 - 10
        // - 7 = 23 characters long. A missing marker gives an empty string, which the ASSERT below
        // catches for the shared folder.
        return out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
    };
    const std::string shared = after("SHARED=");
    const std::string root = after("ROOT=");
    ASSERT_FALSE(shared.empty()) << out << run->standardError;
    EXPECT_NE(shared.find("/Shared.isolated-tests."), std::string::npos) << shared;
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(fs::path(shared).parent_path()));
    fs::remove_all(root);
}

} // namespace
} // namespace tamb
