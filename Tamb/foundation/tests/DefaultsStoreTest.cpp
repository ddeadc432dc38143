/*
 * Tests the JSON-backed settings store: typed reads, delayed writes, damaged files, observers,
 * links, failed writes and the isolated store that test processes use. Most tests run on a fixture
 * whose clock moves only when told to, so a change stays in memory until the test advances the
 * clock, synchronizes or destroys the store. They then read the file directly or open a second
 * store on it. Tests of threads use real ones, and tests of what happens at process exit run this
 * executable again as a child and inspect what it leaves behind.
 */
#include "foundation/DefaultsStore.h"

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "foundation/tests/DeadProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unreadable file gives a marker text that is not valid JSON, so the comparison that follows
// fails.
std::string readAll(const std::string &path)
{
    Result<std::string> text = readFile(path);
    return text ? *text : std::string("<unreadable>");
}

// The stream is a temporary, so it is flushed and closed before the function returns and a store
// opened next sees the whole text.
void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because directory iteration has no fixed order; callers compare with sorted lists or
// index the result.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A store in its own folder, written through a manual clock on an
// immediate queue, so a test decides exactly when the delayed write runs.
struct StoreFixture : ::testing::Test {
    // Members are initialised in order, and path is built from folder, so folder must come first.
    // Stores hold pointers to the clock and queue below, so they must not outlive the fixture;
    // stores local to a test body end before it.
    std::string folder = testing::makeTemporaryFolder("defaults");
    std::string path = folder + "/defaults.json";
    ManualClock clock;
    ImmediateQueue queue;

    DefaultsStore::Options options() { return {.writeDelay = 250ms, .clock = &clock, .queue = &queue}; }
    // Uses path as it stands at the call, so a test can change it first. Each call loads the file
    // again, which is how the tests play a later launch.
    std::unique_ptr<DefaultsStore> open() { return std::make_unique<DefaultsStore>(path, options()); }
};

TEST_F(StoreFixture, ValuesOfEveryKindSurviveAReload)
{
    {
        // The inner block destroys this store, so the values checked afterwards can only come from
        // the file.
        auto store = open();
        store->setString("name", "Zoë \"quoted\"");
        store->setBool("flag", true);
        store->setDouble("size", 12.5);
        // 2^53 + 1 is 9007199254740993, the first whole number a double cannot hold. Passing it
        // through a double would give back 9007199254740992.
        store->setInteger("big", (int64_t(1) << 53) + 1);
        store->setStringArray("list", {"a", "b"});
        store->setValue("object", JSONValue::object({{"k", JSONValue::array({1, "two", nullptr})}}));
        store->setString("gone", "soon");
        store->remove("gone");
        ASSERT_TRUE(store->synchronize());
    }
    auto store = open();
    EXPECT_FALSE(store->loadError());
    EXPECT_EQ(store->string("name"), "Zoë \"quoted\"");
    EXPECT_TRUE(store->boolean("flag"));
    EXPECT_EQ(store->number("size"), 12.5);
    EXPECT_EQ(store->integer("big"), (int64_t(1) << 53) + 1);
    EXPECT_EQ(store->stringArray("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store->value("object"), JSONValue::object({{"k", JSONValue::array({1, "two", nullptr})}}));
    EXPECT_FALSE(store->value("gone"));
    EXPECT_FALSE(store->hasStoredValue("gone"));
}

TEST_F(StoreFixture, RegisteredDefaultsAnswerAbsentKeysAndAreNeverWritten)
{
    auto store = open();
    store->registerDefaults({{"editorFontSize", 12}, {"showLineNumbers", true}});
    EXPECT_EQ(store->number("editorFontSize"), 12);
    EXPECT_TRUE(store->boolean("showLineNumbers"));
    EXPECT_FALSE(store->hasStoredValue("editorFontSize"));
    // A stored value hides the registered one: the read goes from 12 to 14, and back to 12 once
    // the stored value is removed.
    store->setDouble("editorFontSize", 14);
    EXPECT_EQ(store->number("editorFontSize"), 14);
    store->remove("editorFontSize");
    EXPECT_EQ(store->number("editorFontSize"), 12);
    store->setBool("other", false);
    ASSERT_TRUE(store->synchronize());
    const JSONValue onDisk = JSONValue::parse(readAll(path));
    EXPECT_EQ(onDisk, JSONValue::object({{"other", false}}));
    // The three keys are the two registered ones and "other". The dictionary merges both sources,
    // while the file above holds only "other".
    EXPECT_EQ(store->dictionaryRepresentation().size(), 3u);
}

// One stored value and what each typed read must make of it. The same value goes through all four
// reads, so a row also fixes the result for the kinds that do not match.
struct Conversion {
    const char *name;
    JSONValue stored;
    bool boolean;
    double number;
    int64_t integer;
    std::optional<std::string> string;
};

class DefaultsConversion : public StoreFixture, public ::testing::WithParamInterface<Conversion> {};

TEST_P(DefaultsConversion, TypedReads)
{
    const Conversion &row = GetParam();
    auto store = open();
    store->setValue("key", row.stored);
    EXPECT_EQ(store->boolean("key"), row.boolean);
    EXPECT_EQ(store->number("key"), row.number);
    EXPECT_EQ(store->integer("key"), row.integer);
    EXPECT_EQ(store->string("key"), row.string);
}

// Fractions are cut toward zero: -2.75 reads as -2, where rounding down would give -3. Text is
// parsed for numbers with blanks around it ignored, so " 42 " reads as 42 while its string keeps
// the blanks. "YES" is true but has no number, so it reads as 0. A boolean reads as 1 but not as a
// string.
INSTANTIATE_TEST_SUITE_P(Rows, DefaultsConversion,
                         ::testing::Values(Conversion{"boolTrue", true, true, 1, 1, std::nullopt},
                                           Conversion{"integer", 3, true, 3, 3, "3"},
                                           Conversion{"zero", 0, false, 0, 0, "0"},
                                           Conversion{"fraction", 2.75, true, 2.75, 2, "2.75"},
                                           Conversion{"negativeFraction", -2.75, true, -2.75, -2, "-2.75"},
                                           Conversion{"stringYes", "YES", true, 0, 0, "YES"},
                                           Conversion{"stringNumber", " 42 ", true, 42, 42, " 42 "},
                                           Conversion{"stringWord", "hello", false, 0, 0, "hello"},
                                           Conversion{"array", JSONValue::array({"x"}), false, 0, 0, std::nullopt},
                                           Conversion{"null", nullptr, false, 0, 0, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

// A save prints the file from a snapshot: while its text is being made (a
// settings file of 100 MB takes a good part of a second), another thread's
// read of a setting and its change are not held up, and the change is
// written by the next save.
TEST_F(StoreFixture, ReadsAndChangesDoNotWaitForASaveToPrintTheFile)
{
    // The callback goes into the options before the store exists, so it reaches the store through
    // this pointer, which is filled in right after construction and before the first change.
    std::atomic<DefaultsStore *> shared{nullptr};
    std::atomic<bool> readInTime{false};
    std::atomic<int> prints{0};
    // The reader, joined once the save is over (a reader held up by it
    // goes on then).
    std::thread reader;
    DefaultsStore::Options options;
    options.writeDelay = 0ms;
    options.whilePrinting = [&] {
        // Only the first print starts the reader. Later saves print too, and assigning to a thread
        // that is still joinable would end the process.
        if (prints++ != 0) return;
        // Shared with the thread because the callback gives up after 10 seconds and returns. A
        // reader still held up then would otherwise set a promise that no longer exists.
        auto read = std::make_shared<std::promise<int64_t>>();
        std::future<int64_t> answer = read->get_future();
        reader = std::thread([store = shared.load(), read] {
            // The change comes before the read, so an answer in time shows that neither had to
            // wait for the save.
            store->setInteger("changedMeanwhile", 7);
            read->set_value(store->integer("windowCount", -1));
        });
        // The future is read only when it is ready; calling get after a timeout would block the
        // save on the reader, which may itself be waiting for the save.
        readInTime = answer.wait_for(10s) == std::future_status::ready && answer.get() == 2;
    };
    DefaultsStore store(path, options);
    shared = &store;
    store.setInteger("windowCount", 2);
    const bool synchronized = bool(store.synchronize());
    // Joined before any assertion can return: destroying a joinable thread ends the process, and
    // the thread still uses the store.
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(synchronized);
    EXPECT_TRUE(readInTime) << "a read made while the file's text was printed waited for the save";
    ASSERT_TRUE(store.synchronize());
    // The fallback of -1 tells a missing key from a saved one.
    DefaultsStore reloaded(path);
    EXPECT_EQ(reloaded.integer("windowCount", -1), 2);
    EXPECT_EQ(reloaded.integer("changedMeanwhile", -1), 7) << "the change made meanwhile was saved next";
}

TEST_F(StoreFixture, AbsentKeysGiveTheFallback)
{
    auto store = open();
    EXPECT_FALSE(store->string("none"));
    EXPECT_TRUE(store->boolean("none", true));
    EXPECT_EQ(store->number("none", 8), 8);
    EXPECT_EQ(store->integer("none", -1), -1);
    EXPECT_FALSE(store->stringArray("none"));
    store->setValue("mixed", JSONValue::array({"a", 1}));
    EXPECT_FALSE(store->stringArray("mixed")) << "an array holding a non-string is not a string array";
}

TEST_F(StoreFixture, ChangesAreCoalescedIntoOneDelayedAtomicWrite)
{
    auto store = open();
    store->setString("a", "1");
    store->setString("b", "2");
    store->setBool("c", true);
    // The first change starts the delay and the next two join it, so one write carries all three.
    EXPECT_EQ(clock.pendingCount(), 1u) << "one write for a burst of changes";
    EXPECT_FALSE(fs::exists(path)) << "nothing is written before the delay";
    // 249 ms and then 1 ms add up to exactly the delay of 250 ms, so the write may come neither
    // early nor late.
    clock.advance(249ms);
    EXPECT_FALSE(fs::exists(path));
    clock.advance(1ms);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(JSONValue::parse(readAll(path)), JSONValue::object({{"a", "1"}, {"b", "2"}, {"c", true}}));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.json"}) << "no temporary file left behind";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file can hold private text, so a new one is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A change after the write schedules the next one.
    store->setString("a", "changed");
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(250ms);
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("a"), "changed");
}

TEST_F(StoreFixture, SettingTheSameValueWritesNothing)
{
    auto store = open();
    store->setString("a", "1");
    // Lets the first write land, so that the count below only shows what the repeated value and
    // the removal of a missing key would schedule.
    clock.advance(1s);
    store->setString("a", "1");
    store->remove("missing");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(StoreFixture, SynchronizeAndDestructionFlushPendingChanges)
{
    auto store = open();
    store->setString("a", "1");
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("a"), "1");
    store->setString("b", "2");
    // Destroying the store must write "b" at once, because the clock has not moved since it was
    // set. Advancing the clock afterwards must not disturb the file, although the store is gone.
    store.reset();
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("b"), "2");
    clock.advance(1s); // the delayed write finds nothing left to do
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("b"), "2");
}

TEST_F(StoreFixture, WritesFromManyThreadsAllLand)
{
    {
        // The real clock and the shared write queue, with a short delay so
        // delayed writes interleave with the changes.
        DefaultsStore store(path, {.writeDelay = 1ms, .clock = nullptr, .queue = nullptr});
        std::vector<std::thread> threads;
        // The keys run from k0.0 to k3.99, all different, so 4 threads with 100 changes each must
        // leave 400 entries. A lost update shows as a smaller count.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&store, t] {
                for (int i = 0; i < 100; ++i) store.setInteger("k" + std::to_string(t) + "." + std::to_string(i), i);
            });
        // The threads hold a reference to the store, so they must end before the block destroys
        // it.
        for (auto &thread : threads) thread.join();
    }
    const JSONValue onDisk = JSONValue::parse(readAll(path));
    ASSERT_TRUE(onDisk.isObject());
    EXPECT_EQ(onDisk.asObject()->size(), 400u) << "the destructor flushed what the delayed writes had not";
}

struct DamagedFile {
    const char *name;
    std::string text;
};

class DefaultsDamagedFile : public StoreFixture, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DefaultsDamagedFile, IsSetAsideReportedAndNeverReplacedByAnEmptyStore)
{
    // Written before the store is opened, because the constructor loads the file.
    writeText(path, GetParam().text);
    auto store = open();
    ASSERT_TRUE(store->loadError());
    EXPECT_NE(store->loadError()->message.find("set aside"), std::string::npos) << store->loadError()->message;
    EXPECT_TRUE(store->storedValues().empty());
    EXPECT_TRUE(store->isWritable());

    std::vector<std::string> names = namesIn(folder);
    // A single name means that the damaged file was moved and not copied: defaults.json itself is
    // gone until the next save creates it.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("defaults.json.corrupt-")) << names[0];
    EXPECT_EQ(readAll(folder + "/" + names[0]), GetParam().text) << "the damaged text is kept byte for byte";

    // The store stays usable after the failed load. Its save makes a new defaults.json and must
    // not touch the copy set aside.
    store->setString("fresh", "value");
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("fresh"), "value");
    EXPECT_EQ(readAll(folder + "/" + names[0]), GetParam().text);
}

// The rows fail in different ways: cut off, valid JSON that is not an object, bytes that are not
// UTF-8, and text after a complete object. deepNesting is balanced, with 10000 brackets each way,
// and must end in a load error and not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(Rows, DefaultsDamagedFile,
                         ::testing::Values(DamagedFile{"truncated", "{\"recentFolders\": [\"/a\", "},
                                           DamagedFile{"notAnObject", "[1, 2, 3]"},
                                           DamagedFile{"invalidUtf8", std::string("{\"a\": \"\xff\xfe\"}")},
                                           DamagedFile{"deepNesting", std::string(10000, '[') + std::string(10000, ']')},
                                           DamagedFile{"trailingGarbage", "{\"a\": 1} x"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, TwoDamagedLoadsKeepBothCopies)
{
    writeText(path, "{bad one");
    // The returned store is destroyed at the end of the statement, so this is a full load and
    // close. The two loads follow each other quickly, so the names of the copies must differ even
    // when their times are the same.
    open();
    writeText(path, "{bad two");
    open();
    std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    // Compared as a set, since the sorted names need not follow the order of the loads.
    std::set<std::string> contents{readAll(folder + "/" + names[0]), readAll(folder + "/" + names[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"{bad one", "{bad two"}));
}

TEST_F(StoreFixture, AnUnreadableFileIsReportedAndLeftUntouched)
{
    // A folder where the file should be: it exists but can't be read as a
    // file, whatever the user's privileges.
    fs::create_directory(path);
    // A file inside the folder shows later that nothing replaced or emptied it.
    writeText(path + "/keep", "precious");
    auto store = open();
    ASSERT_TRUE(store->loadError());
    EXPECT_FALSE(store->isWritable());
    store->setString("a", "1");
    EXPECT_EQ(store->string("a"), "1") << "the store keeps working in memory";
    // Synchronizing reports success although nothing reaches the disk: a store that is not
    // writable has no write to fail. Callers who need to know must ask isWritable.
    EXPECT_TRUE(store->synchronize());
    clock.advance(1s);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(readAll(path + "/keep"), "precious");
}

TEST_F(StoreFixture, ABlankFileIsAnEmptyStore)
{
    // Blank text is not valid JSON, yet it counts as an empty store and not as damage, so no copy
    // is set aside.
    writeText(path, "  \n");
    auto store = open();
    EXPECT_FALSE(store->loadError());
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.json"});
}

TEST_F(StoreFixture, DiscardRemovesTheFileAndStopsWriting)
{
    auto store = open();
    store->setString("a", "1");
    ASSERT_TRUE(store->synchronize());
    // Leaves a change waiting when the file is discarded. Neither the delay running out nor a
    // synchronize may bring the file back.
    store->setString("b", "2");
    store->discardAndRemoveFile();
    clock.advance(1s);
    EXPECT_TRUE(store->synchronize());
    EXPECT_FALSE(fs::exists(path));
}

// MARK: - Most-recent lists

TEST_F(StoreFixture, PushRecent)
{
    auto store = open();
    const std::string key = "recentFolders";

    store->setStringArray(key, {"x", "y"});
    // Writes what the setup changed, so that the pending count below belongs to the push alone.
    clock.advance(1s);
    EXPECT_FALSE(store->pushRecent("x", key, 10)) << "already first";
    EXPECT_EQ(clock.pendingCount(), 0u) << "nothing written";

    EXPECT_TRUE(store->pushRecent("y", key, 10));
    EXPECT_EQ(store->stringArray(key), (std::vector<std::string>{"y", "x"}));

    std::vector<std::string> full;
    // The list is full with /folder0 to /folder9. Adding /new makes eleven, and the limit of 10
    // drops /folder9 from the end.
    for (int i = 0; i < 10; ++i) full.push_back("/folder" + std::to_string(i));
    store->setStringArray(key, full);
    EXPECT_TRUE(store->pushRecent("/new", key, 10));
    std::vector<std::string> expected{"/new"};
    expected.insert(expected.end(), full.begin(), full.end() - 1);
    EXPECT_EQ(store->stringArray(key), expected) << "the oldest is dropped";

    // Only copies of the pushed value are removed: pushing "c" leaves both "a" entries, and
    // pushing "a" then takes out both.
    store->setStringArray(key, {"a", "b", "a", "c"});
    EXPECT_TRUE(store->pushRecent("c", key, 10));
    EXPECT_EQ(store->stringArray(key), (std::vector<std::string>{"c", "a", "b", "a"}));
    EXPECT_TRUE(store->pushRecent("a", key, 10));
    EXPECT_EQ(store->stringArray(key), (std::vector<std::string>{"a", "c", "b"})) << "every copy removed";

    store->setValue(key, JSONValue::array({"a", 7}));
    EXPECT_TRUE(store->pushRecent("z", key, 10)) << "a value that is not a string array reads as empty";
    EXPECT_EQ(store->stringArray(key), std::vector<std::string>{"z"});

    // An absent key starts from an empty list, so the first push creates it.
    EXPECT_TRUE(store->pushRecent("first", "fresh.key", 3));
    EXPECT_EQ(store->stringArray("fresh.key"), std::vector<std::string>{"first"});
}

TEST_F(StoreFixture, RemoveRecent)
{
    auto store = open();
    const std::string key = "preview.sourceFiles";
    store->setStringArray(key, {"a", "b", "a"});
    clock.advance(1s);
    store->removeRecent("missing", key);
    EXPECT_EQ(clock.pendingCount(), 0u) << "removing an absent value writes nothing";
    // Removes both copies of "a", not just the first, and schedules one write.
    store->removeRecent("a", key);
    EXPECT_EQ(store->stringArray(key), std::vector<std::string>{"b"});
    EXPECT_EQ(clock.pendingCount(), 1u);
    // Removing from a list that does not exist must not create an empty one.
    store->removeRecent("x", "absent.key");
    EXPECT_FALSE(store->hasStoredValue("absent.key"));
}

TEST_F(StoreFixture, ObserversHearEveryChangeOfAValueAsRead)
{
    auto store = open();
    // Set before the observer is connected, so it is not heard.
    store->setString("kept", "1");
    std::vector<std::string> heard;
    auto observing = store->observeChanges([&](const std::string &key) {
        // Reads the store from inside the callback, so the store must not call observers while
        // holding a lock that reading needs. The new value must also be visible by then: a removed
        // key is heard as "-".
        heard.push_back(key + "=" + store->string(key).value_or("-")); // reading from the handler is allowed
    });
    store->setString("a", "x");
    store->setString("a", "x"); // the same value: no change
    store->setInteger("n", 2);
    store->remove("a");
    store->remove("absent");
    // Registering "shown" changes what a read gives, so it is heard. "kept" has a stored value
    // that hides the new default, so its reading stays the same and nothing is sent.
    store->registerDefaults({{"shown", JSONValue("d")}, {"kept", JSONValue("hidden by the stored value")}});
    store->registerDefaults({{"shown", JSONValue("d")}}); // registered again, unchanged
    EXPECT_EQ(heard, (std::vector<std::string>{"a=x", "n=2", "a=-", "shown=d"}));

    observing.reset();
    store->setString("a", "y");
    EXPECT_EQ(heard.size(), 4u) << "a disconnected observer hears nothing more";
}

TEST_F(StoreFixture, ObserversHearChangesMadeOnOtherThreadsAndMayDisconnectThemselves)
{
    auto store = open();
    std::atomic<int> heard{0};
    // Declared on its own so that the callback can refer to it. The callback disconnects itself
    // while it is being called, which must not upset the call to the observer after it.
    Connection selfDisconnecting;
    selfDisconnecting = store->observeChanges([&](const std::string &) { selfDisconnecting.reset(); });
    auto counting = store->observeChanges([&](const std::string &) { ++heard; });
    store->setString("first", "1");
    EXPECT_FALSE(selfDisconnecting.isConnected());
    // Drops the count from the change above, so only the changes from the threads are counted.
    heard = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            // Each thread has its own key and counts from 1 to 50, so no value repeats and all 4 ×
            // 50 = 200 changes must be heard. The count is read right after the joins, so
            // observers must have run by the time setInteger returns.
            for (int i = 0; i < 50; ++i) store->setInteger("k" + std::to_string(t), i + 1);
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(heard.load(), 200);
}

// MARK: - The process-wide store and its isolation

TEST(DefaultsIsolation, WhoGetsTheIsolatedSuite)
{
    // Text other than "0" asks for isolation, so "yes" works like "1", while a null pointer does
    // not. True as the second argument overrides the text.
    EXPECT_TRUE(defaults::wantsIsolation("1", false));
    EXPECT_TRUE(defaults::wantsIsolation("", false)) << "the empty string isolates";
    EXPECT_TRUE(defaults::wantsIsolation("yes", false));
    EXPECT_FALSE(defaults::wantsIsolation("0", false));
    EXPECT_FALSE(defaults::wantsIsolation(nullptr, false));
    EXPECT_FALSE(defaults::wantsIsolation("1", true)) << "an empty environment uses the standard store";
}

TEST(DefaultsIsolation, SuiteProcessText)
{
    struct Row {
        const char *text;
        std::optional<int32_t> pid;
    };
    // Only a positive decimal number that fits 32 bits is accepted: 2147483647 is the largest, and
    // one more gives none. Leading zeros do not mean octal, so "0012" is 12. A plus sign is
    // allowed, but a leading blank or trailing letter is not.
    const Row rows[] = {{"4242", 4242},        {"+12", 12},           {"0", std::nullopt},   {"-5", std::nullopt},
                        {"abc", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},    {"+", std::nullopt},
                        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {" 12", std::nullopt}, {"0012", 12}};
    for (const Row &row : rows) EXPECT_EQ(defaults::suiteProcessId(row.text), row.pid) << row.text;
}

TEST(DefaultsIsolation, TheTestProcessUsesItsOwnSuite)
{
    // An ASSERT, so that the test stops before the write below could reach the standard store.
    ASSERT_TRUE(appDefaultsIsolated());
    const std::string expected = defaults::configFolder() + "/org.tamb.Tamb.isolated-tests." + std::to_string(::getpid()) + ".json";
    EXPECT_EQ(appDefaults().filePath(), expected);
    EXPECT_EQ(defaults::configFolder(), testing::testRoot() + "/home/.config/org.tamb.Tamb");
    // Both calls must return the same object; two stores on one file would overwrite each other's
    // changes.
    EXPECT_EQ(&appDefaults(), &appDefaults());
    appDefaults().setString("isolation.probe", "here");
    ASSERT_TRUE(appDefaults().synchronize());
    EXPECT_TRUE(fs::exists(expected));
    EXPECT_FALSE(fs::exists(defaults::standardFilePath())) << "the standard store is untouched";
}

TEST(DefaultsIsolation, StaleSuitesOfDeadProcessesAreSwept)
{
    const std::string folder = testing::makeTemporaryFolder("suites");
    // Taken from a child that has ended and been reaped, so the number names no process unless the
    // system hands it out again.
    const pid_t dead = testing::deadProcessId();
    const std::string prefix = "org.tamb.Tamb.isolated-tests.";
    // Names the sweep must leave alone: processes that still run, numbers that do not parse or are
    // zero, other endings, and files that are no suites. The copies set aside from damaged files
    // stay even when their process is dead.
    const std::vector<std::string> kept = {
        prefix + std::to_string(::getpid()) + ".json", // alive: this process
        prefix + "1.json",                             // alive (init); or refused probe
        prefix + "abc.json",
        prefix + "0.json",
        prefix + ".json",
        prefix + std::to_string(dead) + ".plist",      // other suffix
        prefix + std::to_string(dead) + ".json.corrupt-20240101-000000",
        "defaults.json",
    };
    for (const std::string &name : kept) writeText(folder + "/" + name, "{}");
    // Only this file and the next may go. The second spells the number with a plus sign, which the
    // parser accepts, so both name the same dead process.
    writeText(folder + "/" + prefix + std::to_string(dead) + ".json", "{}");
    writeText(folder + "/" + prefix + "+" + std::to_string(dead) + ".json", "{}");

    defaults::removeStaleIsolatedSuites(folder);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);

    defaults::removeStaleIsolatedSuites(folder + "/missing"); // an unreadable folder is skipped
}

std::string selfExecutable() { return ownExecutablePath(); }

// Runs one test of this executable in a child process that keeps its
// private world, and returns its standard output.
CapturedRun runChildTest(const std::string &test, std::map<std::string, std::string> extra = {})
{
    SpawnRequest request;
    request.executable = selfExecutable();
    request.arguments = {"--gtest_filter=" + test};
    request.environment = currentEnvironment();
    // Keeps the child's folder after it exits, so the caller can look for the suite in it. The
    // caller then has to remove that folder.
    request.environment["TAMB_KEEP_TEST_ROOT"] = "1";
    request.environment["TAMB_DEFAULTS_CHILD"] = "1";
    // Applied last, so the caller's entries win over the ones above.
    for (auto &[key, value] : extra) request.environment[key] = value;
    Result<CapturedRun> run = runAndCaptureBlocking(request, CaptureOptions{.timeout = std::chrono::seconds(20)});
    EXPECT_TRUE(run);
    // A run that could not start gives empty output. The callers then find no marker and stop at
    // their own assertion.
    return run ? *run : CapturedRun{};
}

// For "SUITE=/a.json\nROOT=/r\n" and "SUITE=" the value starts at 6 and the newline is at 13, so 7
// characters are returned: "/a.json". Without a newline the count becomes huge and substr stops at
// the end of the text. A missing marker gives an empty string.
std::string lineAfter(const std::string &text, const std::string &marker)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return text.substr(start, text.find('\n', start) - start);
}

// Child side of the exit tests: writes its suite, prints its path, then
// exits normally or without running exit handlers.
TEST(DefaultsChild, WriteSuite)
{
    if (!std::getenv("TAMB_DEFAULTS_CHILD")) GTEST_SKIP() << "runs only as a child of the exit tests";
    appDefaults().setString("probe", "value");
    ASSERT_TRUE(appDefaults().synchronize());
    std::printf("SUITE=%s\n", appDefaults().filePath().c_str());
    std::printf("ROOT=%s\n", testing::testRoot().c_str());
    // _Exit does not flush stdio buffers, so without this the crashing child would lose both lines
    // and the parent could not find its suite.
    std::fflush(stdout);
    // Ends the process without running exit handlers, so the suite file stays, as after a crash.
    // The parent checks for the code 3.
    if (std::getenv("TAMB_DEFAULTS_CHILD_CRASH")) std::_Exit(3);
}

TEST(DefaultsIsolation, ASuiteIsRemovedAtExitAndACrashedOneByTheNextSweep)
{
    CapturedRun normal = runChildTest("DefaultsChild.WriteSuite");
    const std::string suite = lineAfter(normal.standardOutput, "SUITE=");
    const std::string root = lineAfter(normal.standardOutput, "ROOT=");
    // Stops here when no path was printed, since the check below would pass for a file that was
    // never named.
    ASSERT_FALSE(suite.empty()) << normal.standardOutput << normal.standardError;
    EXPECT_TRUE(normal.status.exited && normal.status.code == 0);
    EXPECT_FALSE(fs::exists(suite)) << "removed by the exit handler";
    // The folder still being there shows that the suite was removed on its own and not together
    // with the child's whole tree.
    EXPECT_TRUE(fs::exists(fs::path(suite).parent_path()));
    fs::remove_all(root);

    CapturedRun crashed = runChildTest("DefaultsChild.WriteSuite", {{"TAMB_DEFAULTS_CHILD_CRASH", "1"}});
    const std::string leftover = lineAfter(crashed.standardOutput, "SUITE=");
    const std::string crashedRoot = lineAfter(crashed.standardOutput, "ROOT=");
    ASSERT_FALSE(leftover.empty()) << crashed.standardOutput << crashed.standardError;
    EXPECT_EQ(crashed.status.code, 3);
    EXPECT_TRUE(fs::exists(leftover)) << "a crashed process leaves its suite behind";
    // Sweeps the child's own folder. The child has been waited for, so its process number counts
    // as dead.
    defaults::removeStaleIsolatedSuites(fs::path(leftover).parent_path().string());
    EXPECT_FALSE(fs::exists(leftover)) << "its process is gone, so the next sweep removes it";
    fs::remove_all(crashedRoot);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(StoreFixture, AnOlderWiderFileBecomesPrivateAtTheNextWrite)
{
    // Unsaved document text lives in this file: it must never stay readable by others.
    writeText(path, "{}\n");
    ::chmod(path.c_str(), 0644);
    {
        auto store = open();
        store->setString("unsaved", "secret draft");
        ASSERT_TRUE(store->synchronize());
    }
    // A plain atomic replacement keeps the mode of the old file, which is 0644 here. Ending with
    // 0600 shows that the store asks for its own mode on every save.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Settings kept in a dotfiles repository: defaults.json is a link to the
// real file. It is read through the link, and written through it: the
// link stays a link, the file it leads to gets the change, atomically in
// its own folder.
struct LinkedFile {
    const char *name;
    // The links made, in order (defaults.json last), each by its place in
    // the test's folder and what it holds ("": the target's absolute
    // path); the file they lead to, and whether it is there before the
    // store opens.
    std::vector<std::pair<std::string, std::string>> links;
    std::string target;
    bool targetExists = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const LinkedFile &row, std::ostream *out) { *out << row.name; }

class DefaultsLinkedFile : public StoreFixture, public ::testing::WithParamInterface<LinkedFile> {};

TEST_P(DefaultsLinkedFile, IsWrittenThroughToTheFileItLeadsTo)
{
    fs::create_directories(folder + "/dotfiles/tamb");
    const std::string target = folder + "/" + GetParam().target;
    if (GetParam().targetExists) writeText(target, R"({"recentFolders": ["/kept"]})");
    const auto holding = [&](const std::string &holds) { return holds.empty() ? target : holds; };
    // Creating a link does not need its target, so the row whose file is not there yet works the
    // same way.
    for (const auto &[link, holds] : GetParam().links) fs::create_symlink(holding(holds), folder + "/" + link);
    auto store = open();
    EXPECT_FALSE(store->loadError());
    if (GetParam().targetExists) {
        EXPECT_EQ(store->stringArray("recentFolders"), std::vector<std::string>{"/kept"});
    }

    store->setString("theme", "dark");
    ASSERT_TRUE(store->synchronize()) << store->writeFailure().value_or(Error("")).message;
    EXPECT_FALSE(store->writeFailure());
    EXPECT_FALSE(store->hasUnwrittenChanges());
    for (const auto &[link, holds] : GetParam().links) {
        EXPECT_TRUE(fs::is_symlink(folder + "/" + link)) << link << " is still a link";
        // Compares the text held by the link, so a link that was replaced or pointed elsewhere is
        // caught even when it leads to the same file.
        EXPECT_EQ(fs::read_symlink(folder + "/" + link).string(), holding(holds));
    }
    const JSONValue onDisk = JSONValue::parse(readAll(target));
    EXPECT_EQ(onDisk.string("theme"), "dark") << readAll(target);
    if (GetParam().targetExists) {
        EXPECT_EQ(onDisk.find("recentFolders")->serialize(), R"(["/kept"])");
    }
    // The temporary file has to be made beside the target, as a rename only replaces a file
    // atomically within one file system. This checks that it is gone from there.
    EXPECT_EQ(namesIn(folder + "/dotfiles/tamb"), std::vector<std::string>{"settings.json"}) << "no temporary file left";

    // A later launch reads the change back through the link.
    store.reset();
    EXPECT_EQ(open()->string("theme"), "dark");
}

// A relative link is resolved from the folder it lies in: dotfiles/current.json holds
// tamb/settings.json and so leads to dotfiles/tamb/settings.json. The last row starts without a
// target, which the first save must create.
INSTANTIATE_TEST_SUITE_P(Rows, DefaultsLinkedFile,
                         ::testing::Values(LinkedFile{"relative", {{"defaults.json", "dotfiles/tamb/settings.json"}}, "dotfiles/tamb/settings.json"},
                                           LinkedFile{"absolute", {{"defaults.json", ""}}, "dotfiles/tamb/settings.json"},
                                           LinkedFile{"chainOfTwo",
                                                      {{"dotfiles/current.json", "tamb/settings.json"}, {"defaults.json", "dotfiles/current.json"}},
                                                      "dotfiles/tamb/settings.json"},
                                           LinkedFile{"leadingNowhereYet", {{"defaults.json", "dotfiles/tamb/settings.json"}},
                                                      "dotfiles/tamb/settings.json", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The store's folder cannot be written (here a file stands where it
// should be, which stops any user): the change stays, the failure is told
// once, the write is tried again and lands once the folder is there.
TEST_F(StoreFixture, AFailedWriteIsToldOnceAndTriedAgainUntilItLands)
{
    const std::string blocked = folder + "/config";
    // The folder exists while the store opens, so the load is that of a missing file and the store
    // stays writable. It is swapped for a plain file only afterwards.
    fs::create_directory(blocked);
    path = blocked + "/defaults.json";
    auto store = open();
    fs::remove(blocked);
    writeText(blocked, "not a folder");
    std::vector<std::optional<Error>> told;
    Connection watching = store->observeWriteFailure([&](const std::optional<Error> &failure) { told.push_back(failure); });

    store->setString("unsaved", "an untitled tab's text");
    EXPECT_TRUE(store->hasUnwrittenChanges());
    // Runs the delayed write, which fails. The change must stay in memory and marked as unwritten,
    // and a retry takes the place of the write on the clock.
    clock.advance(250ms);
    ASSERT_EQ(told.size(), 1u) << "the failed write is told at once";
    ASSERT_TRUE(told[0]);
    EXPECT_NE(told[0]->message.find(blocked), std::string::npos) << told[0]->message;
    ASSERT_TRUE(store->writeFailure());
    EXPECT_TRUE(store->hasUnwrittenChanges());
    EXPECT_EQ(store->string("unsaved"), "an untitled tab's text") << "the change is kept";
    EXPECT_EQ(clock.pendingCount(), 1u) << "a retry is due";

    // Long enough for a retry to run, as the landing write further down also relies on. The second
    // failure has the same cause, so the observer is not called again.
    clock.advance(2s);
    EXPECT_EQ(told.size(), 1u) << "a retry failing for the same reason is not told again";
    // An explicit save fails as well and says so to its caller. It must not put a second retry
    // beside the one that is waiting.
    EXPECT_FALSE(store->synchronize());
    EXPECT_EQ(clock.pendingCount(), 1u) << "one retry at a time";

    fs::remove(blocked);
    fs::create_directory(blocked);
    clock.advance(2s);
    // Two calls in all: the first carried the error, and the second carries an empty value that
    // says the failure is over.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[1]) << "the write that lands is told too";
    EXPECT_FALSE(store->writeFailure());
    EXPECT_FALSE(store->hasUnwrittenChanges());
    EXPECT_EQ(JSONValue::parse(readAll(path)).string("unsaved"), "an untitled tab's text");
    EXPECT_EQ(clock.pendingCount(), 0u) << "no more retries";
}

TEST_F(StoreFixture, ADamagedFileSaysWhereItWasSetAside)
{
    writeText(path, "{\"recentFolders\": [\"/a\", ");
    auto store = open();
    ASSERT_TRUE(store->setAsidePath());
    // The copy lies beside the original under the same name with an ending added, and the load
    // error names that path, so a user can be told where the old text is.
    EXPECT_TRUE(store->setAsidePath()->starts_with(path + ".corrupt-")) << *store->setAsidePath();
    EXPECT_EQ(readAll(*store->setAsidePath()), "{\"recentFolders\": [\"/a\", ");
    EXPECT_NE(store->loadError()->message.find(*store->setAsidePath()), std::string::npos);
    writeText(path, "{}");
    EXPECT_FALSE(open()->setAsidePath()) << "a clean load sets nothing aside";
}

} // namespace
} // namespace tamb
