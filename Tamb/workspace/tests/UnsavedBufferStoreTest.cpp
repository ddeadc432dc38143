/*
 * Exercises the store that backs up unsaved texts to one file per key, above all which thread
 * writes a text and who learns of a failure. A recording writer takes the place of the store's
 * own, notes whether each write ran on the store's queue, and can fail on either side. Gates hold
 * the queue so that pending texts can be inspected, and idle() waits for the queue before files
 * are checked. Later tests age files for the sweep, and the last one kills a child process during
 * its writes to see that a whole backup remains.
 */
#include "workspace/UnsavedBufferStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include "CrashChild.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Records every write and can be told to fail or to wait.
struct RecordingWriter {
    struct Write {
        std::string path;
        std::string text;
        // True when the write ran on the store's queue, false when it ran on the thread that
        // called the store.
        bool onQueue;
    };
    // Guards writes, which the caller's thread and the queue's thread both append to.
    std::mutex mutex;
    std::vector<Write> writes;
    std::atomic<bool> failOnQueue{false};
    std::atomic<bool> failOnCaller{false};
    // Set by makeStore once the store exists. While it is null, a write counts as the caller's.
    UnsavedBufferStore *store = nullptr;

    UnsavedBufferStore::FileWriter writer()
    {
        return [this](const std::string &path, std::string_view text) -> Result<void> {
            const bool onQueue = store && store->queue().isCurrent();
            {
                // The lock covers only the recording and is released before the disk write, so a
                // slow write does not hold up taken().
                std::lock_guard lock(mutex);
                writes.push_back({path, std::string(text), onQueue});
            }
            // The flag is chosen by the thread that writes, so a test can fail background writes
            // alone. The attempt has been recorded by now, but the disk has not been touched,
            // which leaves an earlier file as it was.
            if (onQueue ? failOnQueue.load() : failOnCaller.load()) return Error("The disk is full.", 28);
            AtomicWriteOptions options;
            // The owner-only mode checked in the first store test comes from this line, since this
            // writer replaces the store's own.
            options.newFileMode = 0600;
            return writeFileAtomically(path, text, options);
        };
    }
    std::vector<Write> taken()
    {
        std::lock_guard lock(mutex);
        // Hands over the list and leaves an empty one, so each check counts only the writes made
        // since the previous call.
        return std::exchange(writes, {});
    }
};

// By default one byte longer than the store's inline limit, the smallest size above it.
std::string largeText(char fill, size_t size = UnsavedBufferStore::inlineLimit + 1)
{
    return std::string(size, fill);
}

std::string fileText(const std::string &path)
{
    auto text = readFile(path);
    // The marker differs from any text the tests store, so a missing file shows up as a readable
    // mismatch.
    return text ? *text : std::string("<missing>");
}

// Holds the store's queue until released.
class QueueGate {
public:
    explicit QueueGate(SerialQueue &queue)
    {
        // The queue's thread waits on a shared future, which can be copied along with the lambda.
        // Work queued after this stays behind it until the promise is fulfilled.
        queue.async([opened = m_open.get_future().share()] { opened.wait(); });
    }
    // Releasing here means that a failed ASSERT inside the scope cannot leave the queue blocked
    // for good.
    ~QueueGate() { release(); }
    void release()
    {
        // Setting a promise twice throws, so an explicit release followed by the destructor needs
        // this flag.
        if (!m_released) m_open.set_value();
        m_released = true;
    }

private:
    std::promise<void> m_open;
    bool m_released = false;
};

class UnsavedBuffers : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("buffers");
    ManualClock clock;
    RecordingWriter recorder;
    // Declared last because makeStore uses the folder, the clock and the recorder. Members are
    // destroyed in reverse order, so the store goes first, while its writer's captured recorder
    // still exists.
    std::unique_ptr<UnsavedBufferStore> store = makeStore();

    std::unique_ptr<UnsavedBufferStore> makeStore()
    {
        UnsavedBufferStore::Options options;
        options.clock = &clock;
        options.writer = recorder.writer();
        auto made = std::make_unique<UnsavedBufferStore>(folder, options);
        recorder.store = made.get();
        return made;
    }
    std::string path(const std::string &key) const { return folder + "/" + key + ".txt"; }
    void idle() { store->queue().waitUntilIdleBlocking(); }
};

struct KeyCase {
    const char *name;
    std::string key;
    bool valid;
};

class UnsavedBufferKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UnsavedBufferKeys, DecideWhetherAKeyHasAFile)
{
    // The three answers must agree: an invalid key has no path, is refused by store and leaves the
    // folder empty.
    EXPECT_EQ(UnsavedBufferStore::isValidKey(GetParam().key), GetParam().valid);
    const std::string folder = tamb::testing::makeTemporaryFolder("keys");
    UnsavedBufferStore store(folder);
    EXPECT_EQ(store.filePath(GetParam().key).has_value(), GetParam().valid);
    EXPECT_EQ(store.store(largeText('k'), GetParam().key), GetParam().valid);
    EXPECT_EQ(fs::is_empty(folder), !GetParam().valid) << "an invalid key writes nothing";
}

// The limit of 64 counts characters as a reader sees them. sixtyFourAccented has 32 plain letters
// and 32 pairs of a letter and a combining mark, which makes 96 code points and 128 bytes, yet it
// is valid, while 65 plain letters are not.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnsavedBufferKeys,
    ::testing::Values(KeyCase{"uuid", "5F0E1D2C-3B4A-4968-8776-A5B4C3D2E1F0", true},
                      KeyCase{"sixtyFour", std::string(64, 'a'), true},
                      KeyCase{"sixtyFive", std::string(65, 'a'), false},
                      KeyCase{"empty", "", false},
                      KeyCase{"dot", "a.b", false},
                      KeyCase{"dotDot", "..", false},
                      KeyCase{"slash", "a/b", false},
                      KeyCase{"space", "a b", false},
                      KeyCase{"underscoreHyphen", "_-_", true},
                      KeyCase{"accented", "caf\u00e9", true},
                      KeyCase{"combiningMark", "cafe\u0301", true},
                      KeyCase{"sixtyFourAccented", std::string(32, 'a') + [] {
                          std::string s;
                          for (int i = 0; i < 32; ++i) s += "e\u0301";
                          return s;
                      }(), true},
                      KeyCase{"cyrillicAndDigits", "\u043a\u043b\u044e\u04470\u0663", true},
                      KeyCase{"emoji", "\U0001F600", false},
                      KeyCase{"invalidUtf8", "ab\xff", false},
                      KeyCase{"newline", "ab\n", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnsavedBuffers, FirstStoreWritesBeforeReturningLaterOnesInTheBackground)
{
    const std::string key = "5F0E1D2C-3B4A-4968-8776-A5B4C3D2E1F0";
    ASSERT_TRUE(store->store(largeText('a'), key));
    EXPECT_EQ(fileText(path(key)), largeText('a')) << "written synchronously";
    struct stat info {};
    ASSERT_EQ(::stat(path(key).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto writes = recorder.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].onQueue);

    {
        // With the queue held, the second write cannot start, so the old file and the newer
        // pending text can be observed side by side.
        QueueGate gate(store->queue());
        ASSERT_TRUE(store->store(largeText('b'), key));
        EXPECT_EQ(fileText(path(key)), largeText('a')) << "not yet on disk";
        EXPECT_EQ(store->pendingText(key), largeText('b'));
        EXPECT_EQ(store->readText(key), largeText('b')) << "a reader gets the pending text, not the older file";
    }
    // The gate's scope has ended by now. Waiting inside it would never return, since the queue
    // could not become idle.
    idle();
    EXPECT_EQ(fileText(path(key)), largeText('b'));
    EXPECT_FALSE(store->pendingText(key));
    writes = recorder.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].onQueue);
}

TEST_F(UnsavedBuffers, OnceTheFolderPassedItsCheckEvenAFirstStoreIsWrittenOnTheQueue)
{
    // A large document's first backup must not hold up the key that made it.
    store->checkFolderTakesWrites();
    idle();
    auto writes = recorder.taken();
    ASSERT_EQ(writes.size(), 1u) << "the check's own write";
    EXPECT_TRUE(writes[0].onQueue);
    // The path comes from the recorded write, so the test need not know the name that the check
    // uses.
    EXPECT_FALSE(fs::exists(writes[0].path)) << "the check leaves no file";

    // Both keys are new to the store. After a passed check that no longer forces a write on the
    // caller, whether the text comes from a function or as shared bytes.
    ASSERT_TRUE(store->storeLater([] { return largeText('a'); }, "K"));
    ASSERT_TRUE(store->store(std::make_shared<const std::string>(largeText('b')), "L"));
    idle();
    writes = recorder.taken();
    ASSERT_EQ(writes.size(), 2u);
    for (const auto &write : writes) EXPECT_TRUE(write.onQueue) << write.path;
    EXPECT_EQ(fileText(path("K")), largeText('a'));
    EXPECT_EQ(fileText(path("L")), largeText('b'));
}

TEST_F(UnsavedBuffers, AFailedFolderCheckLeavesTheFirstStoreOnTheCallerWhereItsFailureIsSeen)
{
    // Makes the check's write fail on the queue, so the folder is not known to take writes.
    recorder.failOnQueue = true;
    store->checkFolderTakesWrites();
    idle();
    recorder.taken();
    recorder.failOnCaller = true;
    EXPECT_FALSE(store->storeLater([] { return largeText('a'); }, "K"));
    const auto writes = recorder.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].onQueue);
}

TEST_F(UnsavedBuffers, StoresBeforeTheQueueRunsAreMergedIntoOneWriteOfTheLastText)
{
    // These first stores make both keys known, so the ones behind the gate are background writes.
    // Their own records are then discarded.
    ASSERT_TRUE(store->store(largeText('0'), "K"));
    ASSERT_TRUE(store->store(largeText('0'), "L"));
    recorder.taken();
    {
        QueueGate gate(store->queue());
        // Each store replaces the pending text of its key, so the texts of '1' and '2' never reach
        // the disk and five stores end in two writes.
        for (char c : {'1', '2', '3'}) ASSERT_TRUE(store->store(largeText(c), "K"));
        ASSERT_TRUE(store->store(largeText('x'), "L"));
    }
    idle();
    const auto writes = recorder.taken();
    ASSERT_EQ(writes.size(), 2u) << "one write per key";
    EXPECT_EQ(fileText(path("K")), largeText('3'));
    EXPECT_EQ(fileText(path("L")), largeText('x'));
}

TEST_F(UnsavedBuffers, AfterARestartTheFirstStoreOfAKeyWritesAtOnceAgain)
{
    ASSERT_TRUE(store->store(largeText('a'), "K"));
    // The new store is built before the old one is destroyed, and the recorder already points to
    // the new one. It knows nothing of K, although the file exists.
    store = makeStore(); // a new process
    recorder.taken();
    ASSERT_TRUE(store->store(largeText('b'), "K"));
    const auto writes = recorder.taken();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].onQueue);
    EXPECT_EQ(fileText(path("K")), largeText('b'));
    EXPECT_EQ(store->readText("K"), largeText('b'));
}

TEST_F(UnsavedBuffers, FailedFirstWriteReportsFalseAndKeepsTheEarlierFile)
{
    // Written directly and not through the recorder, so the store under test has no part in this
    // file.
    ASSERT_TRUE(writeFileAtomically(path("K"), "from an earlier run"));
    recorder.failOnCaller = true;
    EXPECT_FALSE(store->store(largeText('a'), "K"));
    // The caller has been told of the failure and still has the text, so nothing is kept pending.
    // A failed background write behaves differently and keeps its text.
    EXPECT_FALSE(store->pendingText("K"));
    EXPECT_EQ(fileText(path("K")), "from an earlier run");
}

TEST_F(UnsavedBuffers, FailedBackgroundWriteIsReportedKeptAndRetriedNeverTakenAsDone)
{
    ASSERT_TRUE(store->store(largeText('a'), "K"));
    recorder.failOnQueue = true;
    // Returns true although the write is going to fail, because the failure only happens later on
    // the queue. takeWriteFailures is then the way to learn of it.
    ASSERT_TRUE(store->store(largeText('b'), "K"));
    idle();
    EXPECT_EQ(fileText(path("K")), largeText('a')) << "the old backup is intact";
    const auto failures = store->takeWriteFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].key, "K");
    EXPECT_EQ(failures[0].error.code, 28);
    // Each failure is handed out once; the first call emptied the list.
    EXPECT_TRUE(store->takeWriteFailures().empty());
    EXPECT_EQ(store->readText("K"), largeText('b')) << "the text is still held";

    // The next store of the key writes at once and tells its caller.
    recorder.failOnCaller = true;
    recorder.taken();
    EXPECT_FALSE(store->store(largeText('c'), "K"));
    // The failed call made exactly one attempt, on the caller, and did not also queue a second
    // write.
    ASSERT_EQ(recorder.taken().size(), 1u);
    recorder.failOnCaller = false;
    EXPECT_TRUE(store->store(largeText('d'), "K"));
    EXPECT_EQ(fileText(path("K")), largeText('d'));
}

TEST_F(UnsavedBuffers, DrainWritesWhatAFailedBackgroundWriteLeftPending)
{
    ASSERT_TRUE(store->store(largeText('a'), "K"));
    recorder.failOnQueue = true;
    ASSERT_TRUE(store->store(largeText('b'), "K"));
    idle();
    // The fault is gone but no new store follows, so the drain itself has to retry the text that
    // was kept.
    recorder.failOnQueue = false;
    store->drainBlocking(); // termination
    EXPECT_EQ(fileText(path("K")), largeText('b'));
    EXPECT_FALSE(store->pendingText("K"));
}

// A text stored as its source (an editor's snapshot) is written out where
// it is written: on the caller's thread only while the folder has taken no
// write, after that on the store's queue, even for a key new to the store;
// a reader before the write gets the latest text, the drain writes it, and
// a background failure brings the next store of the key back to the caller.
TEST_F(UnsavedBuffers, ATextFromItsSourceIsWrittenOutOnTheQueueOnceTheFolderTakesWrites)
{
    // Counts on which thread its text is asked for, which shows where the cost of building the
    // text falls.
    struct Source {
        std::string text;
        std::atomic<int> onCaller{0};
        std::atomic<int> onQueue{0};
    };
    // The returned function refers to the Source and does not copy it, so the Source must outlive
    // the queue's use of it. The loop below ensures this by calling idle() before later goes out
    // of scope.
    const auto sourceOf = [&](Source &source) {
        return [&]() {
            if (store->queue().isCurrent()) ++source.onQueue;
            else ++source.onCaller;
            return source.text;
        };
    };
    Source first{largeText('a'), 0, 0};
    ASSERT_TRUE(store->storeLater(sourceOf(first), "K"));
    EXPECT_EQ(first.onCaller, 1) << "the first write of the folder is the caller's, so a failure reaches it";
    EXPECT_EQ(fileText(path("K")), largeText('a'));

    // One key already has a file and the other has never been stored; both must go to the queue
    // now that the folder has taken a write.
    for (const std::string key : {"K", "NEW"}) {
        SCOPED_TRACE(key);
        Source later{largeText('b'), 0, 0};
        {
            QueueGate gate(store->queue());
            ASSERT_TRUE(store->storeLater(sourceOf(later), key));
            EXPECT_EQ(later.onCaller, 0) << "the caller wrote the text out";
            EXPECT_TRUE(store->pendsAsSource(key));
            EXPECT_EQ(store->readText(key), largeText('b'));
        }
        idle();
        // The source ran exactly once on the queue, so one store leads to one background
        // write-out.
        EXPECT_EQ(later.onQueue, 1);
        EXPECT_EQ(fileText(path(key)), largeText('b'));
        EXPECT_FALSE(store->pendingText(key));
    }

    // Shared bytes are neither copied nor checked on the caller once the
    // folder takes writes; text that is not UTF-8 is then refused there.
    auto shared = std::make_shared<const std::string>(largeText('c'));
    ASSERT_TRUE(store->store(shared, "K"));
    idle();
    EXPECT_EQ(fileText(path("K")), largeText('c'));
    // The bytes FF and FE never occur in UTF-8. The call still returns true, because the text is
    // examined on the queue, and the refusal arrives as a write failure while the file keeps its
    // earlier text.
    ASSERT_TRUE(store->store(std::make_shared<const std::string>("\xFF\xFE" + largeText('d')), "K"));
    idle();
    const auto refused = store->takeWriteFailures();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(fileText(path("K")), largeText('c')) << "a text that is not UTF-8 was written";

    // A failed write on the queue: the next store goes back to the caller,
    // who learns of the failure.
    recorder.failOnQueue = true;
    Source failing{largeText('e'), 0, 0};
    ASSERT_TRUE(store->storeLater(sourceOf(failing), "NEW"));
    idle();
    EXPECT_EQ(store->takeWriteFailures().size(), 1u);
    EXPECT_EQ(store->readText("NEW"), largeText('e')) << "the failed text is kept for readers";
    recorder.failOnCaller = true;
    Source again{largeText('f'), 0, 0};
    EXPECT_FALSE(store->storeLater(sourceOf(again), "NEW"));
    // The source was asked on this thread, so the write was tried here and its failure could be
    // returned directly.
    EXPECT_EQ(again.onCaller, 1);
    recorder.failOnQueue = false;
    recorder.failOnCaller = false;
    Source drained{largeText('g'), 0, 0};
    ASSERT_TRUE(store->storeLater(sourceOf(drained), "NEW"));
    store->drainBlocking();
    EXPECT_EQ(fileText(path("NEW")), largeText('g'));
}

TEST_F(UnsavedBuffers, TextThatIsNotUtf8IsRefused)
{
    // C3 opens a two-byte sequence, but 28 is not a continuation byte. No write has been made yet,
    // so the check happens on the caller and the result is false at once.
    EXPECT_FALSE(store->store(std::string("bad \xc3\x28 text"), "K"));
    EXPECT_FALSE(fs::exists(path("K")));
}

TEST_F(UnsavedBuffers, WithoutAFolderNothingIsStored)
{
    UnsavedBufferStore homeless(std::nullopt);
    EXPECT_FALSE(homeless.filePath("K"));
    EXPECT_FALSE(homeless.store(largeText('a'), "K"));
    EXPECT_FALSE(homeless.readText("K"));
    // Without a folder the sweep does not count as done, so didSweep stays false.
    homeless.sweep({});
    EXPECT_FALSE(homeless.didSweep());
}

TEST_F(UnsavedBuffers, RemoveDeletesTheFileAndNeverALaterText)
{
    ASSERT_TRUE(store->store(largeText('a'), "K"));
    store->remove("K");
    idle();
    EXPECT_FALSE(fs::exists(path("K")));
    store->remove("never-stored"); // nothing to delete, nothing reported
    idle();
    EXPECT_TRUE(store->takeWriteFailures().empty());

    {
        // Removed, then stored again before the removal ran: the new text stays.
        QueueGate gate(store->queue());
        // The store, the removal and the second store all happen while the queue is held, so the
        // removal cannot run before the newer text is there. It must then leave that text alone.
        ASSERT_TRUE(store->store(largeText('b'), "M"));
        store->remove("M");
        ASSERT_TRUE(store->store(largeText('c'), "M"));
    }
    idle();
    EXPECT_EQ(fileText(path("M")), largeText('c'));
}

class UnsavedBufferSweep : public UnsavedBuffers {
protected:
    double now = 0;

    void SetUp() override
    {
        now = double(::time(nullptr));
        // The manual clock counts from its own reference date, so the offset turns Unix time into
        // its scale. The files below carry real modification times, and their ages only make sense
        // if both clocks agree.
        clock.setWallTime(now - kReferenceDateUnixOffset);
    }
    void makeFile(const std::string &name, double ageSeconds)
    {
        const std::string file = folder + "/" + name;
        ASSERT_TRUE(writeFileAtomically(file, "old text"));
        const double when = now - ageSeconds;
        timespec times[2];
        // Writing the file stamps it with the current time, so both the access and the
        // modification time are set back afterwards, in whole seconds.
        times[0].tv_sec = times[1].tv_sec = time_t(when);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
};

TEST_F(UnsavedBufferSweep, DeletesOnlyOldUnreferencedUnpendingBackups)
{
    constexpr double day = 86400;
    makeFile("referenced.txt", 2 * day);
    makeFile("orphan.txt", 2 * day);
    // 23 hours is still kept, while the two-day-old orphan goes. The temporary files show the same
    // pattern with one hour and two days.
    makeFile("recent.txt", 23 * 3600);
    makeFile("notes.md", 9 * day);
    makeFile("a.b.txt", 9 * day);
    makeFile(".orphan.txt.tmp-Zq81xLm0", 2 * day);
    makeFile(".young.txt.tmp-Zq81xLm1", 3600);

    ASSERT_TRUE(store->store(largeText('n'), "written-now"));
    // The set holds keys, not file names, so "referenced" protects referenced.txt. The freshly
    // stored key is not listed and survives by its age.
    store->sweep({"referenced"});
    EXPECT_TRUE(store->didSweep());
    idle();
    EXPECT_TRUE(fs::exists(folder + "/referenced.txt"));
    EXPECT_FALSE(fs::exists(folder + "/orphan.txt"));
    EXPECT_TRUE(fs::exists(folder + "/recent.txt"));
    EXPECT_TRUE(fs::exists(folder + "/notes.md"));
    EXPECT_TRUE(fs::exists(folder + "/a.b.txt")) << "not a valid key: never deleted";
    EXPECT_FALSE(fs::exists(folder + "/.orphan.txt.tmp-Zq81xLm0")) << "a crash's leftover";
    EXPECT_TRUE(fs::exists(folder + "/.young.txt.tmp-Zq81xLm1"));
    EXPECT_TRUE(fs::exists(folder + "/written-now.txt"));
}

TEST_F(UnsavedBufferSweep, KeepsAnOldBackupWhoseKeyIsPending)
{
    // A known key whose background write failed stays pending.
    ASSERT_TRUE(store->store(largeText('a'), "K"));
    // Replaces the stored file with one two days old. Otherwise its youth alone would save it, and
    // the test would say nothing about pending keys.
    makeFile("K.txt", 2 * 86400);
    recorder.failOnQueue = true;
    ASSERT_TRUE(store->store(largeText('b'), "K"));
    idle();
    ASSERT_TRUE(store->pendingText("K"));
    // K is not in the referenced set and its file is old, so the pending text is the only thing
    // that protects it.
    store->sweep({});
    idle();
    EXPECT_TRUE(fs::exists(path("K")));
}

TEST_F(UnsavedBufferSweep, RunsOncePerStore)
{
    store->sweep({"x"});
    idle();
    // Made after the first sweep and old enough to be deleted, so its survival shows that the
    // second call was ignored.
    makeFile("orphan.txt", 3 * 86400);
    store->sweep({});
    idle();
    EXPECT_TRUE(fs::exists(folder + "/orphan.txt")) << "a second sweep in the same run does nothing";
}

// ---- a real SIGKILL in the middle of background writes

std::string generationText(int generation)
{
    // Every line names its generation and the text grows to at least 3 MiB. That makes a write
    // long enough to be interrupted, and parts of two generations can be told apart.
    const std::string line = "generation " + std::to_string(generation) + " of an unsaved buffer\n";
    std::string text;
    while (text.size() < 3 * 1024 * 1024) text += line;
    return text;
}

int generationOf(const std::string &text)
{
    // Reads the number from the first line, rebuilds the full text for it and compares the whole.
    // A text cut short or mixed from two generations gives -1.
    const int generation = std::atoi(text.c_str() + std::string("generation ").size());
    return text == generationText(generation) ? generation : -1;
}

// The prefix keeps this out of ordinary runs; the crash test starts it by name in a child process
// and passes the folder. After the first store it loops without end, so a kill is what stops it.
TEST(CrashChild, DISABLED_UnsavedBufferWriter)
{
    const char *folder = std::getenv("TAMB_CRASH_CHILD_FOLDER");
    if (!folder) GTEST_SKIP() << "started by UnsavedBufferCrash";
    UnsavedBufferStore store{std::string(folder)};
    if (!store.store(generationText(1), "CRASH-KEY")) std::_Exit(4);
    // Sent only after store has returned true, so the parent knows that one complete backup is on
    // disk before it kills.
    workspace_test::reportToParent("stored 1");
    for (int generation = 2;; ++generation) {
        store.store(generationText(generation), "CRASH-KEY");
        workspace_test::reportToParent("queued " + std::to_string(generation));
        // Waiting here gives each generation a write of its own; without it, pending texts would
        // be merged and fewer writes would run.
        store.queue().waitUntilIdleBlocking();
    }
}

TEST(UnsavedBufferCrash, BackupsSurviveASigkillAndReadBackWhole)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("crash-buffers");
    for (int round = 0; round < 4; ++round) {
        workspace_test::CrashChildRun child("CrashChild.DISABLED_UnsavedBufferWriter", {{"TAMB_CRASH_CHILD_FOLDER", folder}});
        ASSERT_TRUE(child.waitFor("stored 1"));
        if (round % 2) {
            // The moment the next background write has begun.
            child.killWhenCreated(folder, ".CRASH-KEY.txt.tmp-");
        } else {
            // Even rounds wait for a later generation and then a varying moment: round 0 for
            // "queued 3" plus 1.0 ms, round 2 for "queued 5" plus 4.4 ms. Odd rounds are timed by
            // the temporary file instead.
            ASSERT_TRUE(child.waitFor("queued " + std::to_string(3 + round)));
            ::usleep(useconds_t(1000 + 1700 * round)); // somewhere in a write cycle
            child.killHard();
        }

        // A new store holds no pending text, so what it reads comes from the files the killed
        // child left. The folder is shared by the rounds, so later children also start among these
        // leftovers.
        UnsavedBufferStore reader{folder};
        const auto text = reader.readText("CRASH-KEY");
        ASSERT_TRUE(text) << "round " << round;
        // The moment of the kill is not exact, so any whole generation from 1 up is accepted; only
        // a damaged text, reported as -1, fails.
        EXPECT_GE(generationOf(*text), 1) << "round " << round << ": a torn or mixed backup";
    }
}

} // namespace
} // namespace tamb
