/*
 * Tests a transcript store that writes, prunes and moves files on a queue of its own while readers
 * call it directly. A save counts as stored at once: reads, openings and the list of ids include
 * it before its file exists. Tests therefore wait for the store with flush or waitUntilIdle before
 * they look at the folder. Where order matters, a fake record blocks its own encoding, which holds
 * the queue until the test lets go.
 */
#include "assistant/model/AssistantTranscripts.h"

#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

// A record whose file text is "<opening>|<body>"; it can be made to hold its
// write until the test lets it go.
class FakeTranscript final : public StoredTranscript {
public:
    FakeTranscript(std::string id, std::string opening, std::string body = {})
        : m_id(std::move(id)), m_opening(std::move(opening)), m_body(std::move(body))
    {
    }
    const std::string &conversationID() const override { return m_id; }
    Result<std::string> encode() const override
    {
        // Set before the wait, so a test can tell that the queue has reached this record and is
        // now held by it.
        entered = true;
        if (gate) gate->wait();
        // This body stands for a record that fails to encode, which lets a test check that the
        // earlier file survives.
        if (m_body == "unencodable") return Error("no form for it");
        return m_opening + "|" + m_body;
    }
    std::string opening() const override { return m_opening; }
    // Null means no waiting. Otherwise it points at a future owned by the test, which must be set
    // before the save and stay alive until the write is over.
    std::shared_future<void> *gate = nullptr;
    mutable std::atomic<bool> entered{false}; // its write has begun

private:
    std::string m_id, m_opening, m_body;
};

// Splits at the first bar, so "old|x" gives the opening "old" and the body "x". Text without a bar
// is an error, which is how the tests make a damaged file. The id is left empty, since the file's
// text does not contain it.
Result<std::shared_ptr<const StoredTranscript>> decodeFake(std::string_view text)
{
    const size_t bar = text.find('|');
    if (bar == std::string_view::npos) return Error("not a transcript");
    return std::shared_ptr<const StoredTranscript>(
        std::make_shared<FakeTranscript>("", std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))));
}

struct AssistantTranscriptsTest : ::testing::Test {
    // Members are initialised in the order declared, and the store is built from the clock and the
    // folder, so both must stay above it.
    ManualClock clock;
    std::string folder = testing::makeTemporaryFolder("transcripts") + "/AssistantTranscripts";
    std::unique_ptr<AssistantTranscripts> store = std::make_unique<AssistantTranscripts>(folder, decodeFake, clock);

    std::string path(const std::string &id) const { return folder + "/" + id + ".json"; }
    bool exists(const std::string &file) const { return ::access(file.c_str(), F_OK) == 0; }
    std::string contents(const std::string &id) const { return readFile(path(id)).valueOr(std::string("<none>")); }
    // Writes a file directly, past the store, and backdates it against the manual clock. Set the
    // clock before calling this, as the age is worked out at the time of the call. The offset
    // turns reference-date seconds into the Unix time that utimensat expects.
    void writeAged(const std::string &name, double ageSeconds)
    {
        const std::string file = folder + "/" + name;
        ASSERT_TRUE(writeFileAtomically(file, "old|x"));
        const double when = clock.secondsSinceReferenceDate() - ageSeconds + kReferenceDateUnixOffset;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(when);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
};

TEST_F(AssistantTranscriptsTest, ConversationIDsThatNameAFile)
{
    // An id becomes a file name, so separators, dots and spaces are refused and it cannot lead out
    // of the folder. 64 characters is the longest allowed. Letters outside ASCII are accepted, but
    // bytes that are not valid UTF-8, such as a lone 0xff, are not.
    const std::pair<std::string, bool> rows[] = {
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"a/b", false},
        {"a.b", false},
        {"a b", false},
        {"..", false},
        {"\xCE\xA9-1_x", true}, // Greek capital omega, hyphen, digit, underscore, Latin letter
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"\xff", false},
    };
    for (const auto &[id, valid] : rows) {
        SCOPED_TRACE(id);
        EXPECT_EQ(AssistantTranscripts::isValidConversationID(id), valid);
        EXPECT_EQ(store->fileURL(id).has_value(), valid);
    }
    EXPECT_EQ(*store->fileURL("abc"), folder + "/abc.json");
    // A store without a folder still answers: no file, no list of ids, and an empty opening for
    // each id asked about.
    AssistantTranscripts withoutStorage(std::nullopt, decodeFake, clock);
    EXPECT_FALSE(withoutStorage.fileURL("abc"));
    EXPECT_FALSE(withoutStorage.storedIDs());
    EXPECT_EQ(withoutStorage.openings({"abc"}).at("abc"), "");
}

TEST_F(AssistantTranscriptsTest, SavesArePrivateAtomicAndTheNewestWins)
{
    store->save(std::make_shared<FakeTranscript>("chat1", "first"));
    store->save(std::make_shared<FakeTranscript>("chat1", "second"));
    // An invalid id is dropped without an error; the list of ids below shows that it left no file.
    store->save(std::make_shared<FakeTranscript>("bad/id", "never"));
    // Saves are written in the background, so the folder may be inspected only after this.
    store->flush();
    EXPECT_EQ(contents("chat1"), "second|");
    EXPECT_FALSE(store->pendingSession("chat1"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path("chat1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(*store->storedIDs(), std::set<std::string>{"chat1"});

    // A file an older build left readable to others is tightened on the next save.
    ::chmod(path("chat1").c_str(), 0644);
    store->save(std::make_shared<FakeTranscript>("chat1", "third"));
    store->flush();
    ASSERT_EQ(::stat(path("chat1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A record that cannot be encoded leaves the previous file.
    store->save(std::make_shared<FakeTranscript>("chat1", "fourth", "unencodable"));
    store->flush();
    EXPECT_EQ(contents("chat1"), "third|");
}

TEST_F(AssistantTranscriptsTest, ReadersSeeASaveThatIsStillOnItsWay)
{
    // The save cannot finish until this promise is fulfilled, so the checks before that see it
    // while it is still pending.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto slow = std::make_shared<FakeTranscript>("chat2", "on its way");
    slow->gate = &gate;
    store->save(slow);
    // Compares pointers: the reader gets the very record that was handed to save, not a decoded
    // copy.
    EXPECT_EQ(store->pendingSession("chat2"), slow);
    // An id with neither a file nor a pending save still gets an entry, with an empty opening.
    EXPECT_EQ(store->openings({"chat2", "missing"}), (std::map<std::string, std::string>{{"chat2", "on its way"}, {"missing", ""}}));
    EXPECT_TRUE(store->storedIDs()->count("chat2"));
    EXPECT_EQ(store->load("chat2"), slow);
    // Must come before the flush, which would otherwise wait for a write that cannot end.
    release.set_value();
    store->flush();
    EXPECT_FALSE(store->pendingSession("chat2"));
    ASSERT_TRUE(store->load("chat2"));
    EXPECT_EQ(store->load("chat2")->opening(), "on its way");
}

TEST_F(AssistantTranscriptsTest, StoredIDsListOnlyJSONFiles)
{
    for (const char *name : {"a.json", "b.txt", "c.json.bak"}) ASSERT_TRUE(writeFileAtomically(folder + "/" + name, "x|y"));
    store->save(std::make_shared<FakeTranscript>("p", "pending"));
    // The list joins files on disk with pending saves, so it holds whether or not "p" has been
    // written yet. "c.json.bak" is left out because its name does not end in ".json".
    EXPECT_EQ(*store->storedIDs(), (std::set<std::string>{"a", "p"}));
    store->remove("a");
    store->flush();
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(*store->storedIDs(), (std::set<std::string>{"p"}));
}

TEST_F(AssistantTranscriptsTest, AnUnreadableTranscriptIsMovedAsideAndLogged)
{
    std::vector<std::string> lines;
    // The observer refers to a local vector, so it is taken off again below, but only after the
    // queue is idle, because the move is logged from there.
    setAssistantLogObserver([&](const std::string &line) { lines.push_back(line); });
    ASSERT_TRUE(writeFileAtomically(path("broken"), "not a transcript"));
    const AssistantTranscripts::Read first = store->read("broken");
    EXPECT_FALSE(first.transcript);
    EXPECT_FALSE(first.unreadable) << "damaged, not unreadable for now";
    ASSERT_TRUE(first.damaged);
    EXPECT_EQ(first.keptAs, path("broken") + ".unreadable-1") << "the read names the file it is kept as";
    store->waitUntilIdle(); // set aside on the store's queue
    setAssistantLogObserver({});
    EXPECT_FALSE(exists(path("broken")));
    ASSERT_TRUE(exists(path("broken") + ".unreadable-1"));
    EXPECT_EQ(readFile(path("broken") + ".unreadable-1").valueOr(std::string()), "not a transcript");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept as"), std::string::npos);
    EXPECT_EQ(store->openings({"broken"}).at("broken"), "");
    EXPECT_FALSE(store->storedIDs()->count("broken"));

    // A second broken copy does not overwrite the first.
    ASSERT_TRUE(writeFileAtomically(path("broken"), "again"));
    // The number goes up until a name is free: "-1" is taken by the first copy, so this one
    // becomes "-2". The read reports the name before the move has been carried out.
    EXPECT_EQ(store->read("broken").keptAs, path("broken") + ".unreadable-2");
    store->waitUntilIdle();
    EXPECT_TRUE(exists(path("broken") + ".unreadable-2"));
    EXPECT_EQ(readFile(path("broken") + ".unreadable-2").valueOr(std::string()), "again");

    // The prune never deletes what was moved aside, however old.
    const double old = clock.secondsSinceReferenceDate() - 10 * AssistantTranscripts::pruneAge + kReferenceDateUnixOffset;
    // Both access and modification time are set to ten times the pruning age, so the file's age
    // alone cannot be what saves it.
    timespec times[2] = {{time_t(old), 0}, {time_t(old), 0}};
    ::utimensat(AT_FDCWD, (path("broken") + ".unreadable-1").c_str(), times, 0);
    store->prune({});
    store->waitUntilIdle();
    EXPECT_TRUE(exists(path("broken") + ".unreadable-1"));
}

TEST_F(AssistantTranscriptsTest, PruneRemovesOnlyOldUnreferencedFilesOnce)
{
    // Has to come before the files are written, because writeAged counts back from this time.
    clock.setWallTime(800'000'000);
    // 23 and 25 hours lie on either side of the age limit. The two files of 400 days are far past
    // it: one is kept because its id is passed to prune, the other because it is not a JSON file.
    writeAged("fresh.json", 23 * 3600);
    writeAged("stale.json", 25 * 3600);
    writeAged("kept.json", 400 * 86400);
    writeAged("notes.txt", 400 * 86400);
    store->prune({"kept"});
    store->waitUntilIdle();
    EXPECT_TRUE(exists(path("fresh")));
    EXPECT_FALSE(exists(path("stale")));
    EXPECT_TRUE(exists(path("kept")));
    EXPECT_TRUE(exists(folder + "/notes.txt"));

    // Only the first call of a store's life has an effect.
    writeAged("stale2.json", 25 * 3600);
    store->prune({});
    store->waitUntilIdle();
    EXPECT_TRUE(exists(path("stale2")));
    EXPECT_TRUE(exists(path("fresh")));
}

TEST_F(AssistantTranscriptsTest, PruneKeepsAnOldFileWhoseSaveIsStillOnItsWay)
{
    clock.setWallTime(800'000'000);
    writeAged("pendingOld.json", 400 * 86400);
    writeAged("stale.json", 400 * 86400);
    // A save of another chat holds the queue, so the prune runs before the
    // pending save of "pendingOld" is written.
    std::promise<void> releaseFirst, releaseSecond;
    // Two gates are needed: the first lets the prune run, while the second still stops the new
    // text from replacing the old file.
    std::shared_future<void> firstGate = releaseFirst.get_future().share(), secondGate = releaseSecond.get_future().share();
    auto holding = std::make_shared<FakeTranscript>("holding", "h");
    holding->gate = &firstGate;
    store->save(holding);
    while (!holding->entered) ::usleep(1000);
    // Called before "pendingOld" is saved, with no ids to keep. The prune can spare that file only
    // by looking at pending saves when it runs, not when it is requested.
    store->prune({});
    auto pending = std::make_shared<FakeTranscript>("pendingOld", "new");
    pending->gate = &secondGate;
    store->save(pending);
    releaseFirst.set_value();
    // The prune has run once the unreferenced old file is gone; the save
    // waits behind it.
    for (int wait = 0; wait < 1000 && exists(path("stale")); ++wait) ::usleep(5000);
    // The loop above gives up after 1000 waits of 5 ms, about five seconds, and then this
    // assertion fails instead of the test hanging.
    ASSERT_FALSE(exists(path("stale")));
    EXPECT_EQ(contents("pendingOld"), "old|x") << "the old file is still there, kept for its pending save";
    releaseSecond.set_value();
    store->waitUntilIdle();
    EXPECT_EQ(contents("pendingOld"), "new|");
}

TEST_F(AssistantTranscriptsTest, AFailedReadLeavesTheFileAlone)
{
    ASSERT_TRUE(writeFileAtomically(path("good"), "opening|body"));
    // Out of descriptors.
    AssistantTranscripts::Read read;
    // With no descriptor free the file cannot be opened, though its content is sound. This must be
    // reported as unreadable, with the system's reason, and not as damaged, since a damaged file
    // gets moved aside.
    ASSERT_TRUE(testing::withNoFreeDescriptor([&] { read = store->read("good"); }));
    EXPECT_FALSE(read.transcript);
    ASSERT_TRUE(read.unreadable);
    EXPECT_NE(read.unreadable->find("Too many open files"), std::string::npos) << *read.unreadable;
    store->waitUntilIdle();
    EXPECT_EQ(contents("good"), "opening|body");
    EXPECT_FALSE(exists(path("good") + ".unreadable-1"));
    ASSERT_TRUE(store->load("good")) << "read again once it can be";

    // No file at all is no chat, not a failure.
    const AssistantTranscripts::Read missing = store->read("missing");
    EXPECT_FALSE(missing.transcript);
    EXPECT_FALSE(missing.unreadable);
}

TEST_F(AssistantTranscriptsTest, AFileReplacedAfterItWasReadIsNotSetAside)
{
    ASSERT_TRUE(writeFileAtomically(path("chat"), "not a transcript"));
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto holding = std::make_shared<FakeTranscript>("holding", "h");
    holding->gate = &gate;
    store->save(holding);
    // The load finds the file damaged and asks for it to be set aside, but the held save keeps
    // that step waiting on the queue.
    EXPECT_FALSE(store->load("chat"));
    // Before the store's queue gets to the broken file, a good one replaces it.
    ASSERT_TRUE(writeFileAtomically(path("chat"), "good|one"));
    release.set_value();
    store->waitUntilIdle();
    // The queued step must notice that the file is no longer the one that was read; moving it by
    // name alone would take away the good replacement.
    EXPECT_EQ(contents("chat"), "good|one");
    EXPECT_FALSE(exists(path("chat") + ".unreadable-1"));
}

} // namespace
} // namespace tamb
