/*
 * Runs WorkspaceStore on real defaults files in a temporary folder, with a clock that the tests
 * move by hand and a write queue that works in the caller. A save changes the store's map in
 * memory at once, and the map reaches the defaults after a quiet time or through a flush. Reading
 * decodes the stored value, sets aside what cannot be read and reports it, and such a read also
 * holds back the sweep that deletes unreferenced backups. Further tests cover which records are
 * pruned and what happens with a second defaults object. The last test kills a writing child
 * process and inspects the file it leaves.
 */
#include "workspace/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "CrashChild.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/LongestWait.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace/UnsavedBufferStore.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs each item at once and counts them: the debounced writes.
class CountingQueue final : public DispatchQueue {
public:
    // The work runs on the calling thread, so a debounced write has finished by the time
    // clock.advance returns. Tests can look at the count and the defaults right away, but a write
    // that blocks also blocks the test.
    void async(std::function<void()> work) override
    {
        ++count;
        work();
    }
    const std::string &label() const override { return m_label; }
    std::atomic<int> count{0};

private:
    std::string m_label = "org.tamb.workspacestore.write";
};

// The decoder accepts any text as sidebarMode, so the field can serve as a label that tells one
// saved record from another after a round trip.
WorkspaceState marked(const std::string &marker)
{
    WorkspaceState state;
    state.sidebarMode = marker;
    return state;
}

// A tab known only by what it refers to: a backup by name, a chat by id, or both. The pruning and
// sweep tests depend on these references.
PersistedTab tabWith(std::optional<std::string> unsavedFile, std::optional<std::string> chat = std::nullopt)
{
    PersistedTab tab;
    tab.unsavedFile = std::move(unsavedFile);
    tab.assistantSessionID = std::move(chat);
    return tab;
}

// The order of the members matters. folder has to come before the two members whose paths are
// built from it. The store is given pointers to the clock, the queue and the buffers, and as the
// last of them it is destroyed first.
class WorkspaceStoreTest : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("workspace-store");
    std::string buffersFolder = folder + "/UnsavedBuffers";
    ManualClock clock;
    CountingQueue writes;
    std::unique_ptr<DefaultsStore> defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    std::unique_ptr<UnsavedBufferStore> buffers;
    std::unique_ptr<WorkspaceStore> store;
    // Read only while workspaces() creates the store, so a test has to change it before its first
    // call.
    bool sweepsEnabled = true;

    void SetUp() override
    {
        fs::create_directories(buffersFolder);
        // Starts the manual clock at the real time, converted from Unix seconds to the reference
        // date. makeOldFile dates its files by the real clock, so with another start their age by
        // this clock would not be three days.
        clock.setWallTime(double(::time(nullptr)) - kReferenceDateUnixOffset);
        UnsavedBufferStore::Options bufferOptions;
        bufferOptions.clock = &clock;
        buffers = std::make_unique<UnsavedBufferStore>(buffersFolder, bufferOptions);
    }
    // Creates the store on first use, which lets a test seed or replace the defaults beforehand.
    // After store.reset() the next call makes a store with no memory of the earlier one, which is
    // how the tests imitate a new run.
    WorkspaceStore &workspaces()
    {
        if (!store) {
            WorkspaceStore::Options options;
            options.clock = &clock;
            options.writeQueue = &writes;
            options.buffers = buffers.get();
            options.sweepsEnabled = sweepsEnabled;
            store = std::make_unique<WorkspaceStore>(*defaults, options);
        }
        return *store;
    }
    // The stored records as they are in the defaults now.
    std::optional<JSONValue::Object> stored() const
    {
        // Looks past the store's memory at what was really written. The result is empty both when
        // the key is missing and when its value is not an object.
        const auto value = defaults->value(WorkspaceStore::key);
        if (!value || !value->asObject()) return std::nullopt;
        return *value->asObject();
    }
    // Writes behind the store's back. A store that has already read its records does not notice,
    // so seed before the first read or reset the store afterwards.
    void seed(const WorkspaceStore::StateMap &states) { defaults->setValue(WorkspaceStore::key, WorkspaceStore::encode(states)); }
    // `states` stored, then `root` saved by a fresh store (the save that
    // prunes): the states stored after it.
    WorkspaceStore::StateMap afterSavingOver(const WorkspaceStore::StateMap &states, const std::string &root)
    {
        seed(states);
        // Without the reset, a store that had already read would go on with its own copy and
        // ignore the seeded states. The marker below is the root without its slash, "new" for
        // "/new".
        store.reset();
        workspaces().save(marked(root.substr(1)), root, *defaults);
        return workspaces().load(*defaults);
    }
    void makeOldFile(const std::string &path)
    {
        ASSERT_TRUE(writeFileAtomically(path, "old backup"));
        // Three days back, 3 * 86400 = 259200 seconds. The times are set after the write, since
        // writing gives the file the present time. A file made this way is old enough to be swept
        // once no record names it.
        const time_t when = ::time(nullptr) - 3 * 86400;
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

// ---- reads

TEST_F(WorkspaceStoreTest, UnknownKeyGivesTheDefaultRecordAndStoresNothing)
{
    // Asking for a key that is not there hands out a default record without adding it to the map;
    // otherwise merely looking at a workspace would cause a write.
    EXPECT_EQ(workspaces().state("/nowhere", *defaults), WorkspaceState{});
    EXPECT_TRUE(workspaces().load(*defaults).empty());
    EXPECT_FALSE(defaults->hasStoredValue(WorkspaceStore::key));
    EXPECT_FALSE(workspaces().hasPendingWrite());
}

TEST_F(WorkspaceStoreTest, FirstReadDecodesOnceThenTheMemoryCopyIsAuthoritative)
{
    seed({{"/a", marked("one")}});
    EXPECT_EQ(workspaces().state("/a", *defaults).sidebarMode, "one");
    // The stored value changes after the first read, yet the store keeps answering from memory.
    // Reading again would bring back old records while a save still waits for its write.
    seed({{"/a", marked("changed behind our back")}});
    EXPECT_EQ(workspaces().state("/a", *defaults).sidebarMode, "one");
}

TEST_F(WorkspaceStoreTest, ValueKeptAsJSONTextIsRead)
{
    // The value under the key is a string holding the serialized records, not an object. It has to
    // be read just the same and not be counted as a failure.
    defaults->setValue(WorkspaceStore::key, JSONValue(WorkspaceStore::encode({{"/a", marked("text")}}).serialize()));
    EXPECT_EQ(workspaces().state("/a", *defaults).sidebarMode, "text");
    EXPECT_TRUE(workspaces().decodeFailures().empty());
}

TEST_F(WorkspaceStoreTest, DecodeLabelCountsWholeKibibytes)
{
    // The size is divided by 1024 and rounded down: 5000 bytes are 4.88 KB and show as 4, and 1023
    // bytes show as 0.
    EXPECT_EQ(WorkspaceStore::decodeLabel(5000), "[launch] WorkspaceStore decode (4KB)");
    EXPECT_EQ(WorkspaceStore::decodeLabel(1023), "[launch] WorkspaceStore decode (0KB)");
}

// ---- saving, debounce and flush

TEST_F(WorkspaceStoreTest, BurstOfSavesReachesTheDefaultsAsOneWriteOfTheLastMap)
{
    // The saves come at 0, 100, 200, 300 and 400 ms, and the loop leaves the clock at 500.
    for (int i = 1; i <= 5; ++i) {
        workspaces().save(marked("m" + std::to_string(i)), "/w" + std::to_string(i), *defaults);
        clock.advance(100ms);
    }
    EXPECT_EQ(writes.count, 0);
    EXPECT_FALSE(stored());
    EXPECT_EQ(workspaces().load(*defaults).size(), 5u) << "reads see every save at once";
    // The clock goes to 799 ms, one short of 400 ms after the last save. The next millisecond
    // completes the quiet time, and all five records go out in one write.
    clock.advance(299ms);
    EXPECT_EQ(writes.count, 0);
    clock.advance(1ms);
    EXPECT_EQ(writes.count, 1);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->size(), 5u);
    // A long wait shows that the write was a single one and does not repeat.
    clock.advance(10s);
    EXPECT_EQ(writes.count, 1);
}

// Saves closer together than the quiet time (a window saving its unsaved
// text while the user types on) still reach the defaults: each within the
// longest delay of its own save, however long the saves go on.
TEST_F(WorkspaceStoreTest, SavesThatNeverPauseAreWrittenWithinTheLongestDelay)
{
    // All three intervals are shorter than the 400 ms quiet time, the last by only 10 ms, so each
    // new save arrives before the quiet time of the one before has run out.
    for (const std::chrono::milliseconds every : {100ms, 300ms, 390ms}) {
        SCOPED_TRACE(every.count());
        // The store goes before the defaults are replaced, because it was built on the old object.
        // Each interval gets its own file, so no record from the round before can pass for a save
        // that has landed.
        store.reset();
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults-" + std::to_string(every.count()) + ".json");
        tamb::testing::LandedTally saves;
        ASSERT_NO_FATAL_FAILURE(tamb::testing::checkEachLandsWithin(
            WorkspaceStore::longestWriteDelay, every, 6s, 7s,
            [&](size_t n) { workspaces().save(marked(std::to_string(n)), "/w", *defaults); }, [&] { clock.advance(10ms); },
            [&]() -> std::optional<size_t> {
                // Every save carries its number as the marker, so the stored record tells which
                // save has reached the defaults. Before the first write there is no number to
                // give.
                if (const auto records = stored(); records && records->count("/w"))
                    return std::stoul(WorkspaceState::fromJSON(records->at("/w"))->sidebarMode);
                return std::nullopt;
            },
            "save", "not written yet", saves));
        EXPECT_EQ(saves.landed, saves.made) << "the last save is written once they stop";
    }
}

TEST_F(WorkspaceStoreTest, SaveStampsLastSavedWithTheWallClock)
{
    clock.setWallTime(770000000.5);
    WorkspaceState record = marked("x");
    // A date supplied by the caller does not count: the store puts the clock's time in its place.
    // Pruning sorts by this date, so it has to tell when the record was really saved.
    record.lastSaved = Date::fromReference(1);
    workspaces().save(record, "/a", *defaults);
    EXPECT_EQ(workspaces().state("/a", *defaults).lastSaved, Date::fromReference(770000000.5));
}

TEST_F(WorkspaceStoreTest, FlushWritesNothingWithoutASaveAndTheCurrentMapAfterOne)
{
    // With nothing to write a flush still reports success, and it does not create the key.
    ASSERT_TRUE(workspaces().flushPendingWrites());
    EXPECT_FALSE(stored());

    workspaces().save(marked("x"), "/a", *defaults);
    clock.advance(400ms); // the debounced write has run
    ASSERT_TRUE(stored());
    // Taking the key out makes the next write visible: if the records come back, the flush wrote
    // them. A second removal below then shows that one flush is enough until the next save.
    defaults->remove(WorkspaceStore::key);
    ASSERT_TRUE(workspaces().flushPendingWrites());
    ASSERT_TRUE(stored()) << "the flush rewrites the map even after the debounced write ran";
    EXPECT_TRUE(stored()->count("/a"));

    defaults->remove(WorkspaceStore::key);
    ASSERT_TRUE(workspaces().flushPendingWrites());
    EXPECT_FALSE(stored()) << "nothing pending after a flush";
}

TEST_F(WorkspaceStoreTest, FlushCancelsTheQueuedWriteAndReachesTheFile)
{
    workspaces().save(marked("x"), "/a", *defaults);
    ASSERT_TRUE(workspaces().flushPendingWrites());
    // No timer is left on the clock, so the debounced write cannot follow and repeat the work.
    EXPECT_EQ(clock.pendingCount(), 0u);
    // A second DefaultsStore reads the file from disk, which proves that the flush got past the
    // memory of the first.
    DefaultsStore reread(folder + "/defaults.json");
    ASSERT_TRUE(reread.value(WorkspaceStore::key));
    EXPECT_TRUE(reread.value(WorkspaceStore::key)->find("/a"));
}

TEST_F(WorkspaceStoreTest, NonFiniteNumbersAreStoredAsSafeValues)
{
    WorkspaceState record;
    record.panes = {PersistedPane{}, PersistedPane{}};
    // The NaN weight has to come back as 0 while 0.5 beside it stays as it is, and the infinite
    // scrollY below has to become 0. Without this the saved record could not be read at the next
    // start.
    record.layout = PersistedLayout::split("horizontal", {std::nan(""), 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    record.files["/f"].scrollY = std::numeric_limits<double>::infinity();
    workspaces().save(record, "/a", *defaults);
    ASSERT_TRUE(workspaces().flushPendingWrites());

    DefaultsStore reread(folder + "/defaults.json");
    // The options are, in order, the clock, the write queue, no backups and no sweeps. This store
    // has a defaults object of its own, so what it reads comes from the file.
    WorkspaceStore again(reread, {&clock, &writes, nullptr, false});
    const WorkspaceState read = again.state("/a", reread);
    EXPECT_TRUE(again.decodeFailures().empty());
    EXPECT_EQ(read.layout->asSplit()->weights, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(read.files.at("/f").scrollY, 0);
}

// ---- pruning

class WorkspaceStorePruning : public WorkspaceStoreTest {
protected:
    // Fills the store to its bound of 30 records. The dates run from 1001 for "/r1" to 1030 for
    // "/r30", so "/r1" is the first to go.
    void seedThirty()
    {
        WorkspaceStore::StateMap states;
        for (int i = 1; i <= 30; ++i) {
            WorkspaceState state = marked("r" + std::to_string(i));
            state.lastSaved = Date::fromReference(1000 + i);
            states["/r" + std::to_string(i)] = state;
        }
        seed(states);
    }
};

TEST_F(WorkspaceStorePruning, ThirtyFirstRecordDropsTheOldest)
{
    seedThirty();
    // The new record is stamped with the clock's present time, far later than the seeded dates. It
    // makes 31 records, and the one with the date 1001 is dropped.
    workspaces().save(marked("new"), "/new", *defaults);
    const auto states = workspaces().load(*defaults);
    EXPECT_EQ(states.size(), 30u);
    EXPECT_FALSE(states.count("/r1"));
    EXPECT_TRUE(states.count("/new"));
}

TEST_F(WorkspaceStorePruning, SavingAnExistingKeyKeepsAllThirty)
{
    seedThirty();
    // Saving under a key that exists replaces its record, so the count stays at 30 and nothing has
    // to go, not even the oldest.
    workspaces().save(marked("again"), "/r1", *defaults);
    EXPECT_EQ(workspaces().load(*defaults).size(), 30u);
}

TEST_F(WorkspaceStorePruning, RecordWithoutDateGoesFirst)
{
    seedThirty();
    auto states = workspaces().load(*defaults);
    // A missing date counts as older than any date. "/r17" goes although sixteen records have
    // earlier dates than it had, and "/r1" stays.
    states["/r17"].lastSaved.reset();
    const auto after = afterSavingOver(states, "/new");
    EXPECT_FALSE(after.count("/r17"));
    EXPECT_TRUE(after.count("/r1"));
}

TEST_F(WorkspaceStorePruning, OpenUntitledRecordSurvivesWhateverItsAge)
{
    WorkspaceStore::StateMap states;
    for (int i = 1; i <= 30; ++i) {
        WorkspaceState state;
        state.lastSaved = Date::fromReference(1000 + i);
        // The untitled record takes the place of "/r1" and has the oldest date, so by age alone
        // the first new save would remove it.
        states[i == 1 ? "untitled:0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3" : "/r" + std::to_string(i)] = state;
    }
    seed(states);
    defaults->setStringArray("openWorkspaces", {"/r5", "untitled:0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"});
    for (int i = 0; i < 5; ++i) workspaces().save(marked("new"), "/new" + std::to_string(i), *defaults);
    const auto after = workspaces().load(*defaults);
    EXPECT_TRUE(after.count("untitled:0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"));
    // Five saves make 35 records. The newest 30 are the five new ones and "/r30" down to "/r6",
    // and the open untitled record is kept on top of them. "/r5" is listed as open too but goes by
    // age: being listed does not protect a folder's record.
    EXPECT_EQ(after.size(), 31u);
}

TEST_F(WorkspaceStorePruning, RecordHoldingUnsavedTextIsNeverPruned)
{
    seedThirty();
    auto states = workspaces().load(*defaults);
    PersistedPane pane;
    PersistedTab tab;
    tab.unsaved = "text typed but never saved";
    pane.openTabs = {tab};
    states["/r1"].panes = {pane};
    // The second record has no text of its own but names a backup file, and does so in its second
    // pane, so looking at the first pane alone would miss it.
    states["/r2"].panes = {PersistedPane{}, PersistedPane{{tabWith("BUFFER-2")}, std::nullopt}};
    // With "/new" there are 31 records, and only "/r1" lies beyond the newest 30. It is kept for
    // its text, hence 31. "/r2" is still within the bound here and needs its protection at the
    // next save.
    const auto after = afterSavingOver(states, "/new");
    EXPECT_TRUE(after.count("/r1")) << "the oldest, but its text would go with it";
    EXPECT_TRUE(after.count("/r2"));
    EXPECT_EQ(after.size(), 31u);

    // Once its text is saved, it is pruned like any other.
    WorkspaceState clean = workspaces().state("/r1", *defaults);
    clean.panes.clear();
    clean.openTabs.clear(); // the single-pane mirror held the same tab
    auto states2 = workspaces().load(*defaults);
    states2["/r1"] = clean;
    // "/newer" makes 32 records, with "/r2" and "/r1" beyond the newest 30. "/r1" holds no text
    // any more and goes, while "/r2" stays because of the backup it names.
    const auto later = afterSavingOver(states2, "/newer");
    EXPECT_FALSE(later.count("/r1"));
    EXPECT_TRUE(later.count("/r2"));
}

TEST(WorkspaceStorePrune, SortsNewestFirstAndStablyForEqualDates)
{
    WorkspaceStore::StateMap states;
    states["/a"].lastSaved = Date::fromReference(5);
    // Indexing the map is enough to create a record, here one without a date, which has to sort
    // last. "/a" and "/d" share the date 5 and keep the order they have in the map.
    states["/b"];
    states["/c"].lastSaved = Date::fromReference(9);
    states["/d"].lastSaved = Date::fromReference(5);
    const auto sorted = WorkspaceStore::sortedByLastSaved(states);
    std::vector<std::string> keys;
    for (const auto &[key, state] : sorted) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/c", "/a", "/d", "/b"}));
}

// ---- remove and purge

TEST_F(WorkspaceStoreTest, RemoveOfAnUnknownKeyWritesNothing)
{
    seed({{"/a", marked("a")}});
    workspaces().remove("/nope", *defaults);
    EXPECT_FALSE(workspaces().hasPendingWrite());
}

TEST_F(WorkspaceStoreTest, RemoveDeletesTheRecordAndItsBackups)
{
    ASSERT_TRUE(buffers->store(std::string(70000, 'x'), "BUF-A"));
    ASSERT_TRUE(buffers->store(std::string(70000, 'y'), "BUF-KEEP"));
    WorkspaceState record;
    record.panes = {PersistedPane{{tabWith("BUF-A")}, 0}};
    workspaces().save(record, "/a", *defaults);
    WorkspaceState other;
    // This reference sits in the record's own tab list and not in a pane. Removing "/a" has to
    // leave the backup of another record alone.
    other.openTabs = {tabWith("BUF-KEEP")};
    workspaces().save(other, "/b", *defaults);

    workspaces().remove("/a", *defaults);
    // Backup files are deleted on the queue of the buffer store, which is not the CountingQueue,
    // so the test waits for it before it looks at the disk.
    buffers->queue().waitUntilIdleBlocking();
    EXPECT_FALSE(fs::exists(buffersFolder + "/BUF-A.txt"));
    EXPECT_TRUE(fs::exists(buffersFolder + "/BUF-KEEP.txt"));
    clock.advance(400ms);
    EXPECT_FALSE(stored()->count("/a"));
    EXPECT_TRUE(stored()->count("/b"));
}

TEST_F(WorkspaceStoreTest, PurgeUntitledRemovesOnlyUntitledRecordsNotKept)
{
    ASSERT_TRUE(buffers->store(std::string(70000, 'x'), "BUF-GONE"));
    WorkspaceState stale;
    stale.panes = {PersistedPane{{tabWith("BUF-GONE")}, 0}};
    seed({{"untitled:A", marked("a")}, {"untitled:B", stale}, {"/folder", marked("f")}});

    // The folder record is not in the kept set, and still this call finds nothing to remove: only
    // keys of untitled records are candidates.
    workspaces().purgeUntitled({"untitled:A", "untitled:B"}, *defaults);
    EXPECT_FALSE(workspaces().hasPendingWrite()) << "every untitled key kept: nothing written";

    workspaces().purgeUntitled({"untitled:A"}, *defaults);
    buffers->queue().waitUntilIdleBlocking();
    EXPECT_FALSE(fs::exists(buffersFolder + "/BUF-GONE.txt"));
    // "untitled:B" is gone together with its backup. The folder record remains, though neither
    // call named it as one to keep.
    const auto after = workspaces().load(*defaults);
    EXPECT_TRUE(after.count("untitled:A"));
    EXPECT_FALSE(after.count("untitled:B"));
    EXPECT_TRUE(after.count("/folder"));
    EXPECT_TRUE(workspaces().hasPendingWrite());
}

// ---- unreadable records

// A record of which nothing reads (it is not an object).
TEST_F(WorkspaceStoreTest, UnreadableRecordIsSetAsideReportedAndCarriedNeverTakingTheOthers)
{
    // Old enough to be swept, and named only inside the record that cannot be read. A sweep that
    // relied on the readable records alone would delete text that this record still refers to.
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    JSONValue::Object value = *WorkspaceStore::encode({{"/good", marked("good")}}).asObject();
    // The array around the object is what makes the record unreadable as a whole. Without it the
    // contents would be salvaged in part, as in the next test.
    value["/bad"] = JSONValue::parse(R"([{"runCommands": [{"command": "make"}], "groups": [{"openTabs": [{"unsavedFile": "ORPHAN"}]}]}])");
    defaults->setValue(WorkspaceStore::key, JSONValue(value));

    const auto states = workspaces().load(*defaults);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at("/good").sidebarMode, "good");
    ASSERT_EQ(workspaces().decodeFailures().size(), 1u);
    const auto &failure = workspaces().decodeFailures()[0];
    EXPECT_EQ(failure.workspaceKey, "/bad");
    EXPECT_FALSE(failure.salvaged);
    EXPECT_NE(failure.error.message.find("expected an object"), std::string::npos) << failure.error.message;
    ASSERT_TRUE(failure.setAsidePath);
    // The file set aside is an object with the record as it was and the key it was stored under,
    // so it can be matched to its workspace later.
    auto aside = JSONValue::parseStrict(*readFile(*failure.setAsidePath));
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside->find("record"), value["/bad"]);
    EXPECT_EQ(aside->string("workspaceKey"), "/bad");
    struct stat info {};
    ASSERT_EQ(::stat(failure.setAsidePath->c_str(), &info), 0);
    // Only the permission bits are compared. The copy may contain typed text, so no one but its
    // owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next save keeps both the good and the unreadable record, and no
    // sweep runs on the strength of this read.
    workspaces().save(marked("other"), "/other", *defaults);
    clock.advance(400ms);
    ASSERT_TRUE(stored());
    EXPECT_TRUE(stored()->count("/good"));
    // The unreadable record is written back exactly as it was found. Writing only the decoded
    // records would erase it from the defaults on the first save.
    EXPECT_EQ(stored()->at("/bad"), value["/bad"]);
    EXPECT_TRUE(stored()->count("/other"));
    EXPECT_FALSE(buffers->didSweep());
    buffers->queue().waitUntilIdleBlocking();
    EXPECT_TRUE(fs::exists(buffersFolder + "/ORPHAN.txt"));

    // Saving the key anew replaces the unreadable record.
    workspaces().save(marked("fresh"), "/bad", *defaults);
    clock.advance(400ms);
    EXPECT_EQ(WorkspaceState::fromJSON(stored()->at("/bad"))->sidebarMode, "fresh");
}

// One mistyped element (a number where a tab is, a run task without its
// id) costs that element: the record's other tabs, its terminal and its
// chats are read, the whole record is saved beside the defaults first, and
// no sweep runs on the strength of the read.
TEST_F(WorkspaceStoreTest, ARecordWithAMistypedElementIsReadWithoutItAndKeptWholeBeside)
{
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    JSONValue::Object value = *WorkspaceStore::encode({{"/good", marked("good")}}).asObject();
    // Two elements are wrong: the run task has no id, and the second of the four tabs is the
    // number 7. The unsavedFile after them shows that reading goes on past the bad tab.
    value["/bad"] = JSONValue::parse(R"({"sidebarMode": "git", "runCommands": [{"command": "make"}],
        "groups": [{"openTabs": [{"kind": "terminal", "terminalID": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, 7,
                                 {"kind": "assistant", "assistantSessionID": "chat-1"}, {"unsavedFile": "ORPHAN"}],
                    "activeTabIndex": 2}]})");
    defaults->setValue(WorkspaceStore::key, JSONValue(value));

    const auto states = workspaces().load(*defaults);
    ASSERT_EQ(states.size(), 2u);
    const WorkspaceState &bad = states.at("/bad");
    EXPECT_EQ(bad.sidebarMode, "git");
    EXPECT_TRUE(bad.runTasks.empty());
    ASSERT_EQ(bad.panes.size(), 1u);
    ASSERT_EQ(bad.panes[0].openTabs.size(), 3u) << "the number costs only itself";
    EXPECT_EQ(bad.panes[0].openTabs[0].kind, "terminal");
    EXPECT_EQ(bad.panes[0].openTabs[1].assistantSessionID, "chat-1");
    EXPECT_EQ(bad.panes[0].openTabs[2].unsavedFile, "ORPHAN");

    ASSERT_EQ(workspaces().decodeFailures().size(), 1u);
    const auto &failure = workspaces().decodeFailures()[0];
    EXPECT_EQ(failure.workspaceKey, "/bad");
    EXPECT_TRUE(failure.salvaged);
    // One failure covers the record and lists each part left out. The places count positions in
    // the stored lists, so openTabs[1] is the number 7. The tab comes first although "runCommands"
    // stands earlier in the text.
    ASSERT_EQ(failure.leftOut.size(), 2u);
    EXPECT_EQ(failure.leftOut[0].where, "groups[0].openTabs[1]");
    EXPECT_EQ(failure.leftOut[0].why, "expected an object");
    // Tells a lost tab from other losses, so the two kinds can be reported differently.
    EXPECT_TRUE(failure.leftOut[0].isTab());
    EXPECT_EQ(failure.leftOut[1].where, "runCommands[0]");
    EXPECT_EQ(failure.leftOut[1].why, "id: is required");
    EXPECT_FALSE(failure.leftOut[1].isTab());
    ASSERT_TRUE(failure.setAsidePath);
    auto aside = JSONValue::parseStrict(*readFile(*failure.setAsidePath));
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside->find("record"), value["/bad"]) << "the whole record, as it was";

    // Told once, with the whole value's failures: none here.
    EXPECT_EQ(workspaces().failuresToReport("/bad").size(), 1u);
    EXPECT_TRUE(workspaces().failuresToReport("/bad").empty());
    EXPECT_TRUE(workspaces().failuresToReport("/good").empty());

    workspaces().save(marked("other"), "/other", *defaults);
    clock.advance(400ms);
    // A salvaged record is still an incomplete one: a part left out might have named a backup, so
    // the sweep is held back here too.
    EXPECT_FALSE(buffers->didSweep());
    buffers->queue().waitUntilIdleBlocking();
    EXPECT_TRUE(fs::exists(buffersFolder + "/ORPHAN.txt"));
    ASSERT_TRUE(stored());
    // The strict reader accepts what is stored now. Unlike a record of which nothing could be
    // read, a salvaged one is replaced by its readable part at the next save, and the original
    // lives on in the file set aside.
    const Result<WorkspaceState> rewritten = WorkspaceState::fromJSON(stored()->at("/bad"));
    ASSERT_TRUE(rewritten) << "what was read is what is stored from now on";
    EXPECT_EQ(rewritten->panes, bad.panes);
    EXPECT_EQ(rewritten->sidebarMode, "git");
}

struct SalvageCase {
    const char *name;
    const char *record;
    // What is left out, by place, and a check of what is read.
    std::vector<std::string> leftOut;
    std::function<bool(const WorkspaceState &)> read;
};

// Googletest finds this function by its argument type and prints the row's name in messages,
// instead of falling back to the bytes of the struct.
void PrintTo(const SalvageCase &row, std::ostream *out) { *out << row.name; }

class WorkspaceStateSalvage : public ::testing::TestWithParam<SalvageCase> {};

// Salvage fails only when the record as a whole is no object. Otherwise it returns a state
// together with the places it left out, and the places have to match in number and in order.
TEST_P(WorkspaceStateSalvage, LeavesOutOnlyWhatCannotBeRead)
{
    const Result<WorkspaceState::Salvaged> salvaged = WorkspaceState::salvage(JSONValue::parse(GetParam().record));
    ASSERT_TRUE(salvaged) << salvaged.error().message;
    std::vector<std::string> places;
    for (const auto &part : salvaged->leftOut) places.push_back(part.where);
    EXPECT_EQ(places, GetParam().leftOut);
    EXPECT_TRUE(GetParam().read(salvaged->state)) << salvaged->state;
}

// The cost depends on the place. A bad list entry takes only itself, a mistyped field falls back
// to its default, and a pane without "openTabs" or a layout with a bad leaf goes as a whole. In
// oneFileViewState the path "/a" stays in the history although its view state is left out.
INSTANTIATE_TEST_SUITE_P(
    Rows, WorkspaceStateSalvage,
    ::testing::Values(
        SalvageCase{"wholeRecord", R"({"sidebarMode": "git", "groups": [{"openTabs": [{"path": "/a"}]}]})", {},
                    [](const WorkspaceState &state) { return state.sidebarMode == "git" && state.panes.size() == 1; }},
        SalvageCase{"badTabOfTheSecondPane",
                    R"({"groups": [{"openTabs": [{"path": "/a"}]}, {"openTabs": [{"path": "/b"}, {"terminalCols": "80"}, {"path": "/c"}]}]})",
                    {"groups[1].openTabs[1]"},
                    [](const WorkspaceState &state) {
                        // The stored list was /b, a bad tab, /c. The reported place is index 1 of
                        // that list, and in what is read "/c" has moved up from index 2 to 1.
                        return state.panes.size() == 2 && state.panes[1].openTabs.size() == 2 && state.panes[1].openTabs[1].path == "/c";
                    }},
        SalvageCase{"paneWithoutTabs", R"({"groups": [{"activeTabIndex": 0}, {"openTabs": [{"path": "/b"}]}]})", {"groups[0]"},
                    [](const WorkspaceState &state) { return state.panes.size() == 1 && state.panes[0].openTabs[0].path == "/b"; }},
        SalvageCase{"paneIndexFraction", R"({"groups": [{"openTabs": [{"path": "/a"}], "activeTabIndex": 0.5}]})",
                    {"groups[0].activeTabIndex"},
                    [](const WorkspaceState &state) { return state.panes.size() == 1 && !state.panes[0].activeTabIndex; }},
        SalvageCase{"olderSinglePaneTabs", R"({"openTabs": [{"path": "/a"}, false]})", {"openTabs[1]"},
                    [](const WorkspaceState &state) { return state.panes.size() == 1 && state.panes[0].openTabs.size() == 1; }},
        SalvageCase{"bottomPaneTab", R"({"bottomPane": {"openTabs": [{"kind": 4}, {"kind": "terminal"}]}})", {"bottomPane.openTabs[0]"},
                    [](const WorkspaceState &state) { return state.bottomPane && state.bottomPane->openTabs.size() == 1; }},
        SalvageCase{"oneFileViewState", R"({"files": {"/a": 4, "/b": {}}, "fileMRU": ["/a", "/b", 3]})", {"fileMRU[2]", "files./a"},
                    [](const WorkspaceState &state) { return state.files.size() == 1 && state.files.count("/b") && state.fileMRU.size() == 2; }},
        SalvageCase{"chatListEntry", R"({"assistantSessions": [{"conversationID": "c"}, {"conversationID": "d", "title": "kept"}]})",
                    {"assistantSessions[0]"},
                    [](const WorkspaceState &state) { return state.assistantHistory.size() == 1 && state.assistantHistory[0].title == "kept"; }},
        SalvageCase{"mistypedFieldTakesItsDefault", R"({"sidebarCollapsed": 1, "sidebarMode": "git"})", {"sidebarCollapsed"},
                    [](const WorkspaceState &state) { return !state.sidebarCollapsed && state.sidebarMode == "git"; }},
        SalvageCase{"layoutGoesWhole", R"({"layout": {"leaf": {"_0": 0.5}}, "groups": [{"openTabs": []}]})", {"layout"},
                    [](const WorkspaceState &state) { return !state.layout && state.panes.size() == 1; }},
        SalvageCase{"indexThatOnlyFailsBesideItsList", R"({"groups": [{"openTabs": []}], "activeGroupIndex": "x"})", {"activeGroupIndex"},
                    [](const WorkspaceState &state) { return state.panes.size() == 1 && state.activePaneIndex == 0; }}),
    [](const auto &info) { return std::string(info.param.name); });

// Without an object there are no fields to read one by one, so here salvage returns an error and
// not an empty state.
TEST(WorkspaceStateSalvageOfNothing, ARecordThatIsNotAnObjectFails)
{
    EXPECT_FALSE(WorkspaceState::salvage(JSONValue::parse("[1, 2]")));
    EXPECT_FALSE(WorkspaceState::salvage(JSONValue(3)));
}

TEST_F(WorkspaceStoreTest, ValueThatIsNotAnObjectIsSetAsideAndReadsAsNoRecords)
{
    // The value itself has the wrong shape, so no record can be told from another. It is set aside
    // as one piece and the store starts with no records.
    defaults->setValue(WorkspaceStore::key, JSONValue(JSONValue::Array{JSONValue(1), JSONValue("two")}));
    EXPECT_TRUE(workspaces().load(*defaults).empty());
    ASSERT_EQ(workspaces().decodeFailures().size(), 1u);
    EXPECT_EQ(workspaces().decodeFailures()[0].workspaceKey, "");
    ASSERT_TRUE(workspaces().decodeFailures()[0].setAsidePath);
    EXPECT_TRUE(fs::exists(*workspaces().decodeFailures()[0].setAsidePath));
    workspaces().save(marked("x"), "/a", *defaults);
    // Nothing is known about the backups that the lost records named, so the save that follows
    // must not take them for unreferenced.
    EXPECT_FALSE(buffers->didSweep());
}

TEST_F(WorkspaceStoreTest, SameUnreadableRecordIsSetAsideOnceAcrossRuns)
{
    defaults->setValue(WorkspaceStore::key, JSONValue::parse(R"({"/bad": {"sidebarMode": 3}})"));
    workspaces().load(*defaults);
    const std::string first = *workspaces().decodeFailures().at(0).setAsidePath;
    // A new store reads the same bad value again, as every start would do. It has to arrive at the
    // file already written and not add another copy each time.
    store.reset();
    workspaces().load(*defaults);
    EXPECT_EQ(*workspaces().decodeFailures().at(0).setAsidePath, first);
    size_t asideFiles = 0;
    // Counts the files whose name contains "unreadable"; each comparison adds 0 or 1.
    for (const auto &entry : fs::directory_iterator(folder))
        asideFiles += entry.path().filename().string().find("unreadable") != std::string::npos;
    EXPECT_EQ(asideFiles, 1u);
}

TEST_F(WorkspaceStoreTest, NoSweepWhenTheDefaultsFileItselfCouldNotBeRead)
{
    // The old object is let go before its file is overwritten. No store exists yet at this point,
    // so none is left holding it.
    defaults.reset();
    ASSERT_TRUE(writeFileAtomically(folder + "/defaults.json", "{ this is not JSON"));
    defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    ASSERT_TRUE(defaults->loadError());
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    // From the store's side the damaged file looks like a start with no records at all, in which
    // case every old backup would seem unreferenced. The load error is what tells the two apart
    // and stops the sweep.
    workspaces().save(marked("x"), "/a", *defaults);
    EXPECT_FALSE(buffers->didSweep());
}

// ---- sweeps

TEST_F(WorkspaceStoreTest, HealthySaveSweepsUnreferencedBackupsAndHandsChatIdsOn)
{
    // Both files have the same age, so only the reference held by the record decides which of them
    // stays.
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    makeOldFile(buffersFolder + "/REFERENCED.txt");
    std::vector<std::set<std::string>> chatSweeps;
    // The store does not delete transcripts itself here. It hands the ids still in use to this
    // function, which notes each call so that the test can count them.
    workspaces().setTranscriptSweep([&](const std::set<std::string> &ids) { chatSweeps.push_back(ids); });

    WorkspaceState record;
    AssistantSessionSummary summary;
    summary.conversationID = "conv-history";
    summary.title = "t";
    record.assistantHistory = {summary};
    record.assistantBookmarks = {"conv-bookmark"};
    record.panes = {PersistedPane{{tabWith("REFERENCED", "conv-pane")}, 0}};
    // The bottom pane is never written to JSON, and the tab list below gives way to the first pane
    // when the record is encoded. Their chats still count as in use, because the ids are collected
    // from the record in memory.
    record.bottomPane = PersistedPane{{tabWith(std::nullopt, "conv-bottom")}, std::nullopt};
    record.openTabs = {tabWith(std::nullopt, "conv-single")};
    workspaces().save(record, "/a", *defaults);
    buffers->queue().waitUntilIdleBlocking();

    EXPECT_TRUE(buffers->didSweep());
    EXPECT_FALSE(fs::exists(buffersFolder + "/ORPHAN.txt"));
    EXPECT_TRUE(fs::exists(buffersFolder + "/REFERENCED.txt"));
    // One call for one save, with ids from all five places a record can hold them: history,
    // bookmarks, panes, the bottom pane and the single tab list. An id missed here would make a
    // chat in use look abandoned.
    ASSERT_EQ(chatSweeps.size(), 1u);
    EXPECT_EQ(chatSweeps[0],
              (std::set<std::string>{"conv-history", "conv-bookmark", "conv-pane", "conv-bottom", "conv-single"}));
}

// A record that names a backup still waiting on the backups' queue
// reaches the defaults only once that backup is on disk: a crash between
// the two never leaves a record naming a file that was never written.
TEST_F(WorkspaceStoreTest, ARecordReachesTheDefaultsAfterTheBackupsItNames)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> recordBeforeBackup = false;
    UnsavedBufferStore::Options bufferOptions;
    bufferOptions.clock = &clock;
    // Stands in for the disk. For this one backup it waits until it is released and then notes
    // whether the record is already in the defaults, just before the file is written.
    bufferOptions.writer = [&](const std::string &path, std::string_view contents) -> Result<void> {
        if (path.ends_with("/SLOW.txt")) {
            released.wait();
            recordBeforeBackup = stored().has_value();
        }
        return writeFileAtomically(path, std::string(contents));
    };
    buffers = std::make_unique<UnsavedBufferStore>(buffersFolder, bufferOptions);
    // The folder check is done and waited for beforehand, so that the slow backup is what the
    // queue is busy with afterwards.
    buffers->checkFolderTakesWrites();
    buffers->queue().waitUntilIdleBlocking();
    // Queued, not written: its writer waits for the release below.
    ASSERT_TRUE(buffers->store(std::make_shared<const std::string>("typed text"), "SLOW"));

    WorkspaceState record;
    record.openTabs = {tabWith("SLOW")};
    workspaces().save(record, "/a", *defaults);
    // The release has to come from another thread. The debounced write runs inside clock.advance
    // on this one and has to wait for the backup, so a release placed after that call would not be
    // reached. The 200 ms give a store that does not wait the time to write its record too early.
    std::thread releaser([&] {
        std::this_thread::sleep_for(200ms);
        release.set_value();
    });
    clock.advance(WorkspaceStore::writeDelay); // the debounced write runs here
    releaser.join();
    // The writer refers to local variables of this test, so the queue has to be idle before they
    // go out of scope.
    buffers->queue().waitUntilIdleBlocking();
    ASSERT_TRUE(stored());
    EXPECT_TRUE(fs::exists(buffersFolder + "/SLOW.txt"));
    EXPECT_FALSE(recordBeforeBackup) << "the record reached the defaults before its backup was written";
}

TEST_F(WorkspaceStoreTest, SweepsDisabledForTheIsolatedDefaults)
{
    // Set before the first use of the store. The orphan is old and unreferenced, so the switch
    // alone is what keeps it.
    sweepsEnabled = false;
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    workspaces().save(marked("x"), "/a", *defaults);
    EXPECT_FALSE(buffers->didSweep());
}

// ---- a defaults object other than the application's

TEST_F(WorkspaceStoreTest, ForeignDefaultsAreWrittenAtOnceAndDecodedOnEveryRead)
{
    // Any defaults object but the one the store was created with counts as foreign. It gets
    // neither the memory copy nor the delay, so every call works directly on what it holds.
    DefaultsStore foreign(folder + "/foreign.json");
    makeOldFile(buffersFolder + "/ORPHAN.txt");
    workspaces().save(marked("one"), "/k", foreign);
    ASSERT_TRUE(foreign.value(WorkspaceStore::key));
    EXPECT_TRUE(foreign.value(WorkspaceStore::key)->find("/k"));
    EXPECT_FALSE(workspaces().hasPendingWrite());
    EXPECT_FALSE(stored()) << "the application's store is untouched";
    EXPECT_FALSE(buffers->didSweep());

    // A change made directly in the foreign object is seen by the next read, where the store's own
    // defaults would have been answered from memory.
    foreign.setValue(WorkspaceStore::key, WorkspaceStore::encode({{"/k", marked("two")}}));
    EXPECT_EQ(workspaces().state("/k", foreign).sidebarMode, "two");
    workspaces().remove("/k", foreign);
    EXPECT_FALSE(foreign.value(WorkspaceStore::key)->find("/k"));
}

// ---- a real SIGKILL in the middle of a store write

WorkspaceState generationState(int generation)
{
    // The generation is in sidebarMode and in the selection of each of the 4000 files, so a record
    // pieced together from two writes would not equal any single generation. The number of entries
    // also makes the write long enough to be hit by a kill.
    WorkspaceState state = marked("gen-" + std::to_string(generation));
    for (int i = 0; i < 4000; ++i) {
        FileViewState view{i, i * 1.5, {{i, generation}}, i, 0.5};
        state.files["/project/src/file-" + std::to_string(i) + ".cpp"] = view;
    }
    return state;
}

// This is the process to be killed and not a test in its own right. The DISABLED_ prefix keeps it
// out of normal runs, and without the environment variable it skips itself, so that running the
// disabled tests does not start an endless loop.
TEST(CrashChild, DISABLED_WorkspaceStoreWriter)
{
    const char *file = std::getenv("TAMB_CRASH_CHILD_DEFAULTS");
    if (!file) GTEST_SKIP() << "started by WorkspaceStoreCrash";
    ManualClock clock;
    CountingQueue queue;
    DefaultsStore defaults{std::string(file)};
    WorkspaceStore store(defaults, {&clock, &queue, nullptr, false});
    for (int generation = 1;; ++generation) {
        // The clock is never advanced here, so the debounced write does not run and only the flush
        // reaches the file. "writing N" is therefore reported before write N begins, and "wrote N"
        // after it has succeeded.
        store.save(generationState(generation), "/crash", defaults);
        workspace_test::reportToParent("writing " + std::to_string(generation));
        // Leaves at once with a code of its own, without running destructors or exit handlers.
        if (!store.flushPendingWrites()) std::_Exit(5);
        workspace_test::reportToParent("wrote " + std::to_string(generation));
    }
}

TEST(WorkspaceStoreCrash, SigkillMidWriteLeavesTheOldOrTheNewFileNeverATornOne)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("crash-store");
    const std::string file = folder + "/defaults.json";
    // Odd rounds kill the moment the next write's temporary file appears;
    // even rounds at spread-out moments of a write cycle (tens of ms here).
    const int delaysMicroseconds[] = {2000, 0, 25000, 0, 60000, 0};
    int tornWritesLeftBehind = 0;
    for (int round = 0; round < 6; ++round) {
        int lastReported = 0;
        {
            workspace_test::CrashChildRun child("CrashChild.DISABLED_WorkspaceStoreWriter", {{"TAMB_CRASH_CHILD_DEFAULTS", file}});
            // Each round starts a child that counts from 1 again. Waiting for its first finished
            // write makes sure that the file comes from this round and that a kill finds a
            // complete older version in place.
            ASSERT_TRUE(child.waitFor("wrote 1"));
            if (round % 2) {
                child.killWhenCreated(folder, ".defaults.json.tmp-");
                // Generation 1 is finished, so the temporary file watched for is expected to
                // belong to generation 2. The reports read below raise the number if the child got
                // further.
                lastReported = 2;
            } else {
                const auto line = child.waitFor("writing ");
                ASSERT_TRUE(line);
                // Skips the eight characters of "writing ", so "writing 12" gives 12.
                lastReported = std::atoi(line->c_str() + 8);
                ::usleep(useconds_t(delaysMicroseconds[round]));
                child.killHard();
            }
            // What the child said up to the kill: on a quick machine it may
            // have gone several generations past the line waited for.
            while (const auto more = child.nextReport())
                if (more->starts_with("writing ")) lastReported = std::atoi(more->c_str() + 8);
        }
        for (const auto &entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".defaults.json.tmp-")) {
                ++tornWritesLeftBehind;
                // Each leftover is counted and removed, since the next odd round waits for a file
                // with this prefix to appear and must not meet an old one.
                fs::remove(entry.path());
            }
        }
        auto text = readFile(file);
        ASSERT_TRUE(text);
        auto parsed = JSONValue::parseStrict(*text);
        // Whatever the moment of the kill, the file has to parse as a whole. Temporary files may
        // be left half written, the defaults file may not.
        ASSERT_TRUE(parsed) << "round " << round << ": torn defaults file";
        const JSONValue *records = parsed->find(WorkspaceStore::key);
        ASSERT_TRUE(records && records->find("/crash"));
        auto state = WorkspaceState::fromJSON(*records->find("/crash"));
        ASSERT_TRUE(state) << state.error().message;
        // Skips the four characters of "gen-", so "gen-7" gives 7.
        const int generation = std::atoi(state->sidebarMode.c_str() + 4);
        // If the last report was N, the file holds N - 1 when the kill stopped that write, or N
        // when it had already landed. One more generation is allowed on the upper side.
        EXPECT_TRUE(generation >= 1 && generation >= lastReported - 1 && generation <= lastReported + 1)
            << "round " << round << ": found generation " << generation << " around " << lastReported;
        WorkspaceState expected = generationState(generation);
        // The date was stamped by the child's clock and cannot be worked out here, so it is copied
        // over. Everything else, all 4000 view states included, has to match the generation found.
        expected.lastSaved = state->lastSaved;
        EXPECT_EQ(*state, expected) << "round " << round << ": a mixed record";
    }
    // Not asserted (timing decides), but the file write was interrupted:
    RecordProperty("interruptedWrites", tornWritesLeftBehind);
    std::printf("kills that interrupted a file write: %d of 6\n", tornWritesLeftBehind);
}

} // namespace
} // namespace tamb
