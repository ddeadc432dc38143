#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/tests/PostedQueue.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

using namespace tamb;
using tamb::testing::PostedQueue;
using namespace std::chrono_literals;

namespace {

std::string joinedPatterns(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &item : list) text += "[" + item + "]";
    return text;
}

// A search state over a real folder and the real ripgrep; its clock moves
// only when the test says, and deliveries run when the test drains.
struct StateHarness {
    std::string root = tamb::testing::makeTemporaryFolder("wsearch");
    DefaultsStore defaults{root + "/.defaults.json"};
    ManualClock clock;
    PostedQueue main;
    std::map<std::string, std::string> buffers; // unsaved buffers: url -> text
    std::mutex readLock;
    std::vector<std::thread::id> readOn; // where each buffer's text was read
    // While closed, a read waits (up to 2 s): the scan stays under way.
    bool gateClosed = false;
    std::condition_variable gateOpened;
    void holdReads(bool hold)
    {
        {
            std::lock_guard<std::mutex> guard(readLock);
            gateClosed = hold;
        }
        gateOpened.notify_all();
    }
    ~StateHarness() { holdReads(false); }
    std::unique_ptr<WorkspaceSearchState> state;

    StateHarness()
    {
        write("a.txt", "alpha needle\nneedlework\n");
        write("b.txt", "no match here\n");
        write("sub/c.txt", "a needle\n");
        write("ignored/d.txt", "needle\n");
        write(".gitignore", "ignored/\n");
        make();
    }
    void make()
    {
        state = std::make_unique<WorkspaceSearchState>(defaults, clock, main);
        state->unsavedURLs = [this] {
            std::vector<std::string> urls;
            for (const auto &[url, text] : buffers) urls.push_back(url);
            return urls;
        };
        state->unsavedText = [this](const std::string &url) -> WorkspaceSearchState::TextReader {
            const auto found = buffers.find(url);
            if (found == buffers.end()) return {};
            return [this, text = std::make_shared<const std::string>(found->second)] {
                std::unique_lock<std::mutex> guard(readLock);
                readOn.push_back(std::this_thread::get_id());
                // Bounded, so that a read made here, on the test's thread,
                // fails the test rather than hangs it.
                gateOpened.wait_for(guard, 2s, [&] { return !gateClosed; });
                return text;
            };
        };
    }
    void write(const std::string &relative, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative)) << text;
    }
    std::string path(const std::string &relative) const { return root + "/" + relative; }
    // Lets the debounce fall due and the run end.
    bool settle()
    {
        clock.advance(500ms);
        return main.drainUntil([&] {
            clock.advance(1ms);
            return !state->isSearching();
        });
    }
    // Lets the edit pause end and the buffer scan come back.
    bool editPass()
    {
        clock.advance(WorkspaceSearchState::overlayDelay);
        return main.drainUntil([&] { return !state->isScanningBuffers(); });
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &file : state->results()) names.push_back(file.url.substr(root.size() + 1));
        return names;
    }
    void open(const std::string &query)
    {
        state->setRoot(root);
        state->setQuery(query);
        state->present();
        ASSERT_TRUE(settle());
    }
};

} // namespace

TEST(WorkspaceSearchState, PatternListsSplitOnSeparatorsAndKeepQuotes)
{
    const std::pair<const char *, const char *> rows[] = {
        {"*.swift, src/", "[*.swift][src/]"},
        {"a,b c\td\ne", "[a][b][c][d][e]"},
        {"\"My Sources/\", lib", "[My Sources/][lib]"},
        {"x'a b'y", "[xa by]"},
        {"'unclosed quote, runs", "[unclosed quote, runs]"},
        {" , ,\t", ""},
        {"\"it's\"", "[it's]"},
    };
    for (const auto &[text, patterns] : rows) EXPECT_EQ(joinedPatterns(WorkspaceSearchState::parsePatternList(text)), patterns) << text;
    StateHarness h;
    EXPECT_FALSE(h.state->filtersActive());
    h.state->setIncludeGlobs(" , ");
    EXPECT_FALSE(h.state->filtersActive()) << "separators alone are no pattern";
    h.state->setSearchHidden(true);
    EXPECT_TRUE(h.state->filtersActive());
}

TEST(WorkspaceSearchState, OptionsAreStoredForEveryWindow)
{
    StateHarness h;
    h.state->setQuery("kept");
    h.state->setCaseSensitive(true);
    h.state->setExcludeGlobs("*.lock");
    EXPECT_EQ(h.defaults.string("workspaceSearch.query"), "kept");
    EXPECT_TRUE(h.defaults.boolean("workspaceSearch.caseSensitive"));
    WorkspaceSearchState other(h.defaults, h.clock, h.main);
    EXPECT_EQ(other.query(), "kept");
    EXPECT_TRUE(other.caseSensitive());
    EXPECT_EQ(other.excludeGlobs(), "*.lock");
    EXPECT_EQ(h.state->fullRunCount(), 0) << "changes while hidden are only stored";
}

TEST(WorkspaceSearchState, RunsNarrowsAndFindsNothing)
{
    StateHarness h;
    h.open("needle");
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"})) << "ignored folders stay out";
    EXPECT_EQ(h.state->matchCount(), 3);
    EXPECT_EQ(h.state->fullRunCount(), 1);
    EXPECT_FALSE(h.state->foundNothing());

    // Typing on over a whole answer narrows it without a run.
    h.state->setQuery("needlew");
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(h.state->matchCount(), 1);
    EXPECT_EQ(h.state->results()[0].matches[0].byteRanges, (std::vector<ByteRange>{{0, 7}}));
    h.state->setQuery("needlewx");
    EXPECT_TRUE(h.state->results().empty());
    EXPECT_TRUE(h.state->foundNothing());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.state->fullRunCount(), 1);

    // Deleting a character runs again; the old rows stay until its answer.
    h.state->setQuery("needlew");
    EXPECT_TRUE(h.state->results().empty());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.state->fullRunCount(), 2);
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt"}));

    // Showing the panel again over the same complete answer runs nothing.
    h.state->dismiss();
    h.state->present();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.state->fullRunCount(), 2);

    // An empty query clears everything and runs nothing.
    h.state->setQuery("");
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.state->results().empty());
    EXPECT_FALSE(h.state->foundNothing());
    EXPECT_EQ(h.state->fullRunCount(), 2);
}

TEST(WorkspaceSearchState, RegexErrorsAndTheSlowDebounce)
{
    StateHarness h;
    h.state->setRegex(true);
    h.open("needle|alpha");
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"}));
    h.state->setQuery("needle|alphaq");
    EXPECT_EQ(h.files().size(), 2u) << "regular expressions are never narrowed";
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.state->fullRunCount(), 2);

    h.state->setQuery("(");
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.state->errorMessage());
    EXPECT_TRUE(h.state->errorMessage()->starts_with("Invalid pattern: ")) << *h.state->errorMessage();
    EXPECT_FALSE(h.state->foundNothing());

    EXPECT_EQ(h.state->nextDebounce(), 150ms);
    h.state->setRegex(false);
    h.state->setQuery("needle");
    h.clock.advance(150ms);
    h.main.drain(); // the debounce falls due: the run starts
    ASSERT_TRUE(h.state->isSearching());
    h.clock.advance(2500ms); // the run takes 2.5 s on the window's clock
    ASSERT_TRUE(h.main.drainUntil([&] { return !h.state->isSearching(); }));
    EXPECT_GT(*h.state->lastRunSeconds(), 1.0);
    EXPECT_EQ(h.state->nextDebounce(), 450ms);
}

// Edits are recorded only while a query is set, and the state says so
// beforehand, so the editor names the edited file only then.
TEST(WorkspaceSearchState, EditsAreNotedOnlyWhileAQueryIsSet)
{
    StateHarness h;
    EXPECT_FALSE(h.state->notesBufferEdits());
    h.state->noteBufferEdited(h.path("a.txt"));
    EXPECT_EQ(h.clock.pendingCount(), 0u) << "no overlay pass without a query";
    h.open("needle");
    EXPECT_TRUE(h.state->notesBufferEdits());
    h.state->setQuery("");
    EXPECT_FALSE(h.state->notesBufferEdits());
}

TEST(WorkspaceSearchState, UnsavedBuffersReplaceTheirFilesMatches)
{
    StateHarness h;
    h.open("needle");
    // a.txt's buffer no longer holds the word; b.txt's buffer gained it.
    h.buffers[h.path("a.txt")] = "alpha\n";
    h.buffers[h.path("b.txt")] = "now a needle\n";
    h.state->noteBufferEdited(h.path("a.txt"));
    h.state->noteBufferEdited(h.path("b.txt"));
    ASSERT_TRUE(h.editPass());
    EXPECT_EQ(h.files(), (std::vector<std::string>{"sub/c.txt"})) << "b.txt waits for the walk";
    ASSERT_TRUE(h.main.drainUntil([&] { return h.files().size() == 2; }));
    EXPECT_EQ(h.files(), (std::vector<std::string>{"b.txt", "sub/c.txt"}));
    EXPECT_EQ(h.state->walkCount(), 1);
    const int scans = h.state->bufferScanCount();
    EXPECT_EQ(scans, 2);
    {
        // The texts are read and searched on the scan's worker, never here.
        std::lock_guard<std::mutex> guard(h.readLock);
        ASSERT_EQ(h.readOn.size(), 2u);
        for (const std::thread::id &thread : h.readOn) EXPECT_NE(thread, std::this_thread::get_id());
    }

    // Only the edited buffer is scanned again.
    h.buffers[h.path("b.txt")] = "needle needle\nneedle\n";
    h.state->noteBufferEdited(h.path("b.txt"));
    ASSERT_TRUE(h.editPass());
    EXPECT_EQ(h.state->bufferScanCount(), scans + 1);
    EXPECT_EQ(h.state->matchCount(), 3);

    // A buffer of an ignored file never shows.
    h.buffers[h.path("ignored/d.txt")] = "needle\n";
    h.state->noteBufferEdited(h.path("ignored/d.txt"));
    ASSERT_TRUE(h.editPass());
    ASSERT_TRUE(h.main.drainUntil([&] { return h.state->walkCount() == 2; }));
    h.main.drainUntil([] { return false; }, 300ms);
    EXPECT_EQ(h.files(), (std::vector<std::string>{"b.txt", "sub/c.txt"}));

    // A buffer closed without saving took its file's disk matches away.
    h.buffers.erase(h.path("a.txt"));
    h.state->noteBufferEdited(h.path("b.txt"));
    ASSERT_TRUE(h.editPass());
    EXPECT_TRUE(h.state->resultsAreStale());
}

TEST(WorkspaceSearchState, PassesAskedWhileBuffersAreScannedRunWhenTheScanIsBack)
{
    StateHarness h;
    h.open("needle");
    h.holdReads(true);
    h.buffers[h.path("a.txt")] = "alpha\n";
    h.state->noteBufferEdited(h.path("a.txt"));
    h.clock.advance(WorkspaceSearchState::overlayDelay);
    h.main.drain();
    ASSERT_TRUE(h.state->isScanningBuffers());
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"})) << "the disk's matches until the scan is back";

    // Another buffer's edit and a narrowing keystroke wait for the scan.
    h.buffers[h.path("sub/c.txt")] = "gone\n";
    h.state->noteBufferEdited(h.path("sub/c.txt"));
    h.clock.advance(WorkspaceSearchState::overlayDelay);
    h.main.drain();
    h.state->setQuery("needlew");
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt"}));
    h.holdReads(false);
    ASSERT_TRUE(h.main.drainUntil([&] { return !h.state->isScanningBuffers(); }));
    // What the passes would have left one after the other: both buffers
    // searched for the newest query, neither file's disk matches shown.
    EXPECT_TRUE(h.files().empty());
    EXPECT_EQ(h.state->matchCount(), 0);
    EXPECT_TRUE(h.state->foundNothing());
    EXPECT_FALSE(h.state->resultsAreStale());
    EXPECT_EQ(h.state->bufferScanCount(), 3) << "a.txt for each query, sub/c.txt once";
    EXPECT_EQ(h.state->fullRunCount(), 1);
}

TEST(WorkspaceSearchState, ARunSearchesTheUnsavedBuffersWhileRipgrepRuns)
{
    StateHarness h;
    h.buffers[h.path("a.txt")] = "alpha\n";
    h.buffers[h.path("b.txt")] = "a needle\n";
    h.holdReads(true);
    h.state->setRoot(h.root);
    h.state->setQuery("needle");
    h.state->present();
    EXPECT_TRUE(h.state->isScanningBuffers()) << "the scan starts with the run, not at its first results";
    h.holdReads(false);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.main.drainUntil([&] { return !h.state->isScanningBuffers() && h.files().size() == 2; }));
    EXPECT_EQ(h.files(), (std::vector<std::string>{"b.txt", "sub/c.txt"}));
    EXPECT_EQ(h.state->bufferScanCount(), 2);
    EXPECT_EQ(h.state->matchCount(), 2);
}

TEST(WorkspaceSearchState, SavesCorrectTheirEntryWithoutARun)
{
    StateHarness h;
    h.open("needle");
    h.state->noteFileSaved(h.path("a.txt"), "needle\nneedle\nneedle\n");
    EXPECT_EQ(h.state->results()[0].matches.size(), 3u);
    h.state->noteFileSaved(h.path("sub/c.txt"), "gone\n");
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt"}));
    // A matching save of a file the results lack shows once the walk says
    // the search looks at it.
    h.state->noteFileSaved(h.path("b.txt"), "needle\n");
    ASSERT_TRUE(h.main.drainUntil([&] { return h.files().size() == 2; }));
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "b.txt"}));
    h.state->noteFileSaved(h.path("a.txt"), "");
    h.state->noteFileSaved(h.path("b.txt"), "");
    EXPECT_TRUE(h.state->results().empty());
    EXPECT_TRUE(h.state->foundNothing());
    EXPECT_EQ(h.state->fullRunCount(), 1);

    // A save while a run is in flight only marks the results stale.
    h.state->restartSearch();
    EXPECT_TRUE(h.state->isSearching());
    h.state->noteFileSaved(h.path("a.txt"), "needle\n");
    EXPECT_TRUE(h.state->resultsAreStale());
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.state->resultsAreStale()) << "only a new run clears it";
    h.state->restartSearch();
    EXPECT_FALSE(h.state->resultsAreStale());
    ASSERT_TRUE(h.settle());
}

TEST(WorkspaceSearchState, RootsAndTheWalkOutsideTheRoot)
{
    StateHarness h;
    h.open("needle");
    const uint64_t revision = h.state->resultsRevision();
    h.state->setRoot(h.root);
    EXPECT_EQ(h.state->resultsRevision(), revision) << "the same root changes nothing";
    h.state->dismiss();
    const std::string other = tamb::testing::makeTemporaryFolder("wsearch-other");
    h.state->setRoot(other);
    EXPECT_TRUE(h.state->results().empty());
    EXPECT_EQ(h.state->fullRunCount(), 1) << "hidden: cleared, not run";
    h.state->setRoot(h.root);
    h.state->present();
    ASSERT_TRUE(h.settle());
    // A buffer outside the root is answered at once, without a walk.
    h.buffers["/elsewhere/x.txt"] = "needle\n";
    h.state->noteBufferEdited("/elsewhere/x.txt");
    h.clock.advance(300ms);
    h.main.drain();
    EXPECT_EQ(h.state->walkCount(), 0);
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"}));
}

TEST(WorkspaceSearchState, TheUnsavedTextOfADeletedFileIsSearchedWhereItsFiltersLook)
{
    StateHarness h;
    h.open("needle");
    // Tabs still open on files another program deleted: a.txt's text gained
    // a second match; an ignored file's and a hidden file's never show.
    h.write(".hidden/e.txt", "x\n");
    std::filesystem::remove(h.path("a.txt"));
    std::filesystem::remove(h.path("ignored/d.txt"));
    std::filesystem::remove(h.path(".hidden/e.txt"));
    h.buffers[h.path("a.txt")] = "alpha needle\nneedlework\nneedle\n";
    h.buffers[h.path("ignored/d.txt")] = "needle\n";
    h.buffers[h.path(".hidden/e.txt")] = "needle\n";
    h.state->noteBufferEdited(std::nullopt);
    ASSERT_TRUE(h.editPass());
    h.main.drainUntil([] { return false; }, 200ms);
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"}));
    EXPECT_EQ(h.state->matchCount(), 4);
    EXPECT_EQ(h.state->walkCount(), 0) << "a listing never holds a gone file";

    // A new search shows it too, and leaves it out once excluded.
    h.state->restartSearch();
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.main.drainUntil([&] { return !h.state->isScanningBuffers() && h.state->matchCount() == 4; }));
    EXPECT_EQ(h.files(), (std::vector<std::string>{"a.txt", "sub/c.txt"}));
    h.state->setExcludeGlobs("a.txt");
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.main.drainUntil([&] { return !h.state->isScanningBuffers(); }));
    h.main.drainUntil([] { return false; }, 200ms);
    EXPECT_EQ(h.files(), (std::vector<std::string>{"sub/c.txt"}));
}
