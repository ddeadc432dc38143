/*
 * Checks the search engine by running the real ripgrep over small folders made for each test, and
 * checks the pure helpers that build its arguments, expand globs, word its errors and answer its
 * filters. The harness gathers what the engine delivers through its callbacks; deliveries posted
 * to the queue run on the test thread while it drains, so the gathered fields need no lock. A test
 * that searches more than once has to clear those fields between searches, since waiting ends as
 * soon as one ending is on record.
 */
#include <gtest/gtest.h>

#include "agents/ChildHandle.h"
#include "foundation/JoinedText.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/search/RipgrepSearch.h"
#include "workspace-tools/search/tests/PostedQueue.h"

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <utility>

using namespace tamb;
using tamb::testing::PostedQueue;

namespace {

// A search engine over a real folder, with the real ripgrep.
struct SearchHarness {
    std::string root = tamb::testing::makeTemporaryFolder("rgsearch");
    PostedQueue main;
    // Declared after `main`, which it is given: members are built in order and destroyed in
    // reverse, so the queue outlives the engine.
    RipgrepSearch engine{main};
    std::vector<SearchFileResult> results;
    int batches = 0;
    std::vector<std::pair<std::optional<std::string>, bool>> finishes;
    // Stays empty unless the engine replaces its answer, so a test can tell no replacement from a
    // replacement with no files.
    std::optional<std::vector<SearchFileResult>> replaced;

    SearchHarness()
    {
        // The callbacks hold `this`, so a harness has to stay where it was built.
        engine.onReplace = [this](std::vector<SearchFileResult> answer) { replaced = std::move(answer); };
        engine.onResults = [this](std::vector<SearchFileResult> batch) {
            ++batches;
            // Files pile up across batches, and across searches too, until a test clears them.
            for (auto &file : batch) results.push_back(std::move(file));
        };
        // Records each ending instead of the latest, so a test can assert that a search ended
        // exactly once.
        engine.onFinished = [this](const std::optional<std::string> &error, bool capped) { finishes.emplace_back(error, capped); };
    }
    void write(const std::string &relative, const std::string &text)
    {
        // An output stream does not create folders and would fail without a word, leaving the file
        // out of the tree.
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative) << text;
    }
    // Returns at once when an ending from an earlier search is still recorded, hence the clearing
    // before a new one; false when none came within the queue's default time-out.
    bool finish() { return main.drainUntil([&] { return !finishes.empty(); }); }
};

} // namespace

TEST(RipgrepArguments, ListsGlobsAndMessages)
{
    SearchOptions options;
    options.includeGlobs = {"src"};
    options.excludeGlobs = {"*.min.js"};
    // A plain included name gives two globs, one for the entry itself and one for what lies below
    // it, while the wildcard exclusion gives a single one marked with `!`. The `--` closes the
    // options before the query and the folder.
    EXPECT_EQ(joined(ripgrepArguments("foo", "/w", options), " "),
              "--json --no-require-git --glob !.git --ignore-case --fixed-strings --glob src --glob **/src/** --glob !*.min.js -- foo /w");
    SearchOptions regex;
    regex.caseSensitive = true;
    regex.regex = true;
    regex.searchHidden = true;
    EXPECT_EQ(joined(ripgrepArguments("-e", "/w", regex), " "), "--json --no-require-git --glob !.git --case-sensitive --engine auto -uu -- -e /w")
        << "a query that looks like an option stays the pattern";

    const std::pair<const char *, const char *> rows[] = {
        {"src", "src **/src/**"},
        {"docs/", "docs **/docs/**"},
        {"src/gen", "src/gen **/src/gen **/src/gen/**"},
        {"*.json", "*.json"},
        {"lib/*.js", "lib/*.js **/lib/*.js"},
        {"**/build/", "**/build **/build/**"},
        {"My Sources/", "My Sources **/My Sources/**"},
        {"   ", ""},
        {"/", ""},
    };
    for (const auto &[pattern, expansions] : rows) EXPECT_EQ(joined(expandSearchGlob(pattern), " "), expansions) << pattern;
    // Three expansions, each behind its own `--glob`, make six arguments.
    EXPECT_EQ(ripgrepFilterArguments({"src/gen"}, {}, false).size(), 6u);

    // Of a report with several lines only the telling one is shown: the pattern echoed above
    // `error:` is left out, and a PCRE2 line wins over the `error:` line before it. Blank output
    // still yields a message.
    const std::pair<const char *, const char *> messages[] = {
        {"error: unclosed group\n", "Invalid pattern: unclosed group"},
        {"regex parse error:\n    (\n    ^\nerror: unclosed group\n", "Invalid pattern: unclosed group"},
        {"error: first\nPCRE2: second\n", "Invalid pattern: second"},
        {"rg: x: No such file or directory\n", "x: No such file or directory"},
        {"\n  \r\n", "ripgrep failed"},
        {"", "ripgrep failed"},
    };
    for (const auto &[errors, shown] : messages) EXPECT_EQ(ripgrepErrorMessage(errors), shown) << errors;
    // Long messages are cut to 140 characters: 139 kept and the ellipsis, which is one character
    // but three bytes in UTF-8.
    const std::string shown = ripgrepErrorMessage(std::string(200, 'x'));
    EXPECT_EQ(shown, std::string(139, 'x') + "…");
}

TEST(RipgrepSearch, FindsAcrossTheFolderAndEndsOnce)
{
    SearchHarness h;
    h.write("a.txt", "one needle\ntwo\nneedle again\n");
    h.write("sub/b.txt", "NEEDLE\n");
    h.write("c.txt", "nothing\n");
    h.write(".git/config", "needle\n");
    // The explicit length, 6 letters and 3 bytes, keeps what follows the NUL, where a plain
    // literal would end. The NUL is what makes ripgrep take the file for binary.
    h.write("bin.dat", std::string("needle\0\1\2", 9));
    ::mkfifo((h.root + "/pipe").c_str(), 0600); // a FIFO in the tree must not hang the search
    // Default options ignore case, which is why the upper-case `NEEDLE` in sub/b.txt counts as a
    // hit.
    h.engine.search("needle", h.root, {});
    ASSERT_TRUE(h.finish());
    ASSERT_EQ(h.finishes.size(), 1u);
    EXPECT_EQ(h.finishes[0], (std::pair<std::optional<std::string>, bool>{std::nullopt, false}));
    std::vector<std::string> paths;
    for (const auto &file : h.results) paths.push_back(file.url);
    // ripgrep searches files on several threads, so the order of arrival is not fixed.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{h.root + "/a.txt", h.root + "/sub/b.txt"})) << "no .git, no binary file";
    for (const auto &file : h.results) {
        if (file.url.ends_with("a.txt")) {
            EXPECT_EQ(file.matches.size(), 2u);
        }
    }
    EXPECT_EQ(h.engine.runs(), 1);
}

// One harness serves all the steps, so each clears the endings of the one before.
TEST(RipgrepSearch, CapsSupersedesAndFails)
{
    SearchHarness h;
    std::string many;
    for (int i = 0; i < 2500; ++i) many += "hit\n";
    h.write("big.txt", many);
    h.write("other.txt", "hit\n");
    h.engine.matchCap = 2000;
    h.engine.search("hit", h.root, {});
    ASSERT_TRUE(h.finish());
    EXPECT_TRUE(h.finishes[0].second) << "capped";
    // other.txt holds a single hit, so the cap of 2000 cannot be reached without big.txt, and it
    // must be among the results.
    const auto big = std::find_if(h.results.begin(), h.results.end(), [](const auto &file) { return file.url.ends_with("big.txt"); });
    ASSERT_NE(big, h.results.end());
    EXPECT_EQ(big->matches.size(), 2500u) << "a file is delivered whole";

    // A second search drops everything the first would still deliver.
    h.results.clear();
    h.finishes.clear();
    h.engine.search("hit", h.root, {});
    // Started before the queue is drained, so whatever the first search has posted is still
    // waiting and must be dropped. No file contains the text "other", so a result here could only
    // come from the first search.
    h.engine.search("other", h.root, {});
    ASSERT_TRUE(h.finish());
    // The condition never holds, so this drains for the full 200 ms and gives a late delivery time
    // to show up.
    h.main.drainUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(h.finishes.size(), 1u);
    for (const auto &file : h.results) EXPECT_FALSE(file.url.ends_with("big.txt"));

    h.finishes.clear();
    SearchOptions regex;
    regex.regex = true;
    h.engine.search("(", h.root, regex);
    ASSERT_TRUE(h.finish());
    ASSERT_TRUE(h.finishes[0].first);
    EXPECT_TRUE(h.finishes[0].first->starts_with("Invalid pattern: ")) << *h.finishes[0].first;

    h.finishes.clear();
    // Nothing is drained before the check, so the ending has to arrive within the call itself.
    h.engine.search("", h.root, {});
    ASSERT_EQ(h.finishes.size(), 1u) << "an empty query ends at once";
    EXPECT_EQ(h.finishes[0].first, std::nullopt);

    RipgrepSearch missing(h.main, [] { return std::optional<std::string>("/nonexistent/rg"); });
    std::optional<std::string> error;
    missing.onFinished = [&](const std::optional<std::string> &text, bool) { error = text; };
    // This failure too is reported within the call, with no drain before the check.
    missing.search("hit", h.root, {});
    EXPECT_EQ(error, "ripgrep not found");
}

// Which files reach the cap first depends on ripgrep's threads; the answer
// that replaces them is the first files in path order, each whole, and the
// same every time.
TEST(RipgrepSearch, ACappedRunIsAnsweredByTheFirstFilesInPathOrderEveryTime)
{
    SearchHarness h;
    std::vector<std::string> names;
    for (int dir = 0; dir < 6; ++dir)
        for (int file = 0; file < 60; ++file) {
            // Numbers start at 100 so that all have three digits and sorting by text is also
            // sorting by number.
            const std::string name = "d" + std::to_string(dir) + "/f" + std::to_string(100 + file) + ".txt";
            h.write(name, "hit\nhit\nmiss\nhit\nhit\nhit\n");
            names.push_back(h.root + "/" + name);
        }
    std::sort(names.begin(), names.end());
    // 360 files with 5 hits each hold 1800, so every round passes the cap. The 200 expected files
    // are the 180 of d0 to d2 and the first 20 of d3, ending with d3/f119.txt.
    h.engine.matchCap = 1000;
    // 5 lines a file: the cap is reached by the 200th file in path order.
    const std::vector<std::string> expected(names.begin(), names.begin() + 200);
    // Thread timing differs from run to run, so a single round could come out right by luck.
    for (int round = 0; round < 5; ++round) {
        h.results.clear();
        h.finishes.clear();
        h.replaced.reset();
        const int runs = h.engine.runs();
        h.engine.search("hit", h.root, {});
        ASSERT_TRUE(h.finish()) << "round " << round;
        EXPECT_TRUE(h.finishes[0].second) << "capped";
        ASSERT_TRUE(h.replaced) << "round " << round;
        std::vector<std::string> answered;
        for (const auto &file : *h.replaced) {
            answered.push_back(file.url);
            EXPECT_EQ(file.matches.size(), 5u) << file.url;
        }
        EXPECT_EQ(answered, expected) << "round " << round;
        EXPECT_FALSE(h.results.empty()) << "the first batches showed meanwhile";
        // A capped search costs two runs: the one that reached the cap and the one for the answer
        // that replaces it.
        EXPECT_EQ(h.engine.runs(), runs + 2);
    }

    // A run that ends below the cap is its own answer.
    h.finishes.clear();
    h.replaced.reset();
    // Each file has one such line, 360 in all, well below the cap of 1000.
    h.engine.search("miss", h.root, {});
    ASSERT_TRUE(h.finish());
    EXPECT_FALSE(h.finishes[0].second);
    EXPECT_FALSE(h.replaced);
}

TEST(RipgrepSearch, ListingStopsOnceEveryWantedPathIsSeen)
{
    SearchHarness h;
    h.write("a.txt", "x");
    h.write("b.txt", "x");
    const auto list = [&](std::set<std::string> wanted) {
        SpawnRequest request;
        request.executable = *RipgrepSearch::defaultExecutable();
        request.arguments = {"--files", "--", h.root};
        request.stderrMode = SpawnRequest::Stdio::Null;
        Result<SpawnedProcess> started = spawnProcess(request);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a set.
        EXPECT_TRUE(started);
        const auto task = ChildTask::fromSpawned(*started, request);
        std::optional<std::set<std::string>> found;
        RipgrepSearch::collectListedPaths(started->takeStdout(), std::move(wanted), task, h.main,
                                          [&](std::set<std::string> paths) { found = std::move(paths); });
        EXPECT_TRUE(h.main.drainUntil([&] { return found.has_value(); }));
        return found.value_or(std::set<std::string>{});
    };
    // gone.txt is never listed, so the wanted set is never complete; the answer must still come,
    // holding only what was seen.
    EXPECT_EQ(list({h.root + "/a.txt", h.root + "/gone.txt"}), (std::set<std::string>{h.root + "/a.txt"}));
    // With nothing wanted the callback must still be called, or the wait inside `list` fails.
    EXPECT_TRUE(list({}).empty());
}

// A file that is gone cannot be listed, so the filters answer for its unsaved
// text by themselves: for every file of a tree and every filter set they
// must say what ripgrep's own listing says while the file is there.
TEST(RipgrepArguments, TheFiltersAnswerForAFileAsRipgrepListsIt)
{
    SearchHarness h;
    const std::vector<std::string> files = {
        "a.txt", "src/x.c", "src/gen/y.c", "deep/src/k.c", "lib/m.min.js", "lib/z.js", ".hidden/h.txt", ".env",
        "ignored/d.txt", "build.log", "docs/n.md", "deep/docs/o.md", ".git/HEAD",
    };
    for (const std::string &file : files) h.write(file, "x\n");
    // The two ignore files cover different cases: a whole folder by name here, and files by
    // extension in the next.
    h.write(".gitignore", "ignored/\n");
    h.write(".ignore", "*.log\n");
    struct Row {
        std::vector<std::string> include, exclude;
        bool hidden;
    };
    // The hidden flag also lifts the ignore files, so the second row lists ignored/d.txt and
    // build.log along with .env, while .git/HEAD stays out in every row.
    const Row rows[] = {
        {{}, {}, false},
        {{}, {}, true},
        {{"src"}, {}, false},
        {{"src/gen"}, {}, false},
        {{"*.js"}, {"*.min.js"}, false},
        {{}, {"docs/", "lib/*.js"}, false},
        {{"**/k.c", "*.md"}, {}, false},
        {{}, {"*.txt"}, true},
    };
    const std::optional<std::string> executable = RipgrepSearch::defaultExecutable();
    ASSERT_TRUE(executable);
    for (const Row &row : rows) {
        // The same opening arguments as a search uses, without `--json`, so the listing covers the
        // files a search would look at.
        std::vector<std::string> arguments = {"--files", "--no-require-git", "--glob", "!.git"};
        for (std::string &argument : ripgrepFilterArguments(row.include, row.exclude, row.hidden)) arguments.push_back(std::move(argument));
        arguments.push_back("--");
        arguments.push_back(h.root);
        const Result<CapturedRun> run = runAndCaptureBlocking(ripgrepSpawnRequest(*executable, arguments, h.root, false));
        ASSERT_TRUE(run) << "ripgrep did not start";
        const std::string label = joined(row.include, ",") + " / " + joined(row.exclude, ",") + (row.hidden ? " / hidden" : "");
        for (const std::string &file : files) {
            // The root in front and the line break behind make this a match on a whole listed
            // path, so build.log would not be found inside a longer name such as build.log.old.
            const bool listed = run->standardOutput.find(h.root + "/" + file + "\n") != std::string::npos;
            EXPECT_EQ(searchFiltersInclude(h.root + "/" + file, h.root, row.include, row.exclude, row.hidden), listed)
                << file << " with " << label;
        }
    }
}
