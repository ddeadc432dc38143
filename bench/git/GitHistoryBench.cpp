// History and blame: a 200-commit page of a generated 100,000-commit
// repository and the blame of a 10,000-line file. Each is measured as git's
// own run through the runner (GitLogRun, GitBlameRun) and as our parser
// alone over the captured output (ParseLogPage, ParseBlame); the parse
// overhead is Parse* / *Run.
//
// Commit search: the app's search (the order listed once, its ranges read
// side by side matching message and author, stopping at the list's 300)
// against git's own `log --grep` of the same text with the same limit, for
// a query no commit holds (the whole history read) and one that many
// commits hold ("change", or TAMB_HISTORY_BENCH_QUERY); with and without
// the commit-graph kept for the order; and the app's search until its answer
// is certain (SearchAnsweredInTheApp, with the kept graph, and with or
// without the newest stretch the repository window keeps as it shows),
// which the window shows while the gits it no longer needs end. What a
// search of the kept stretch costs in its place: matching its records
// (MatchKeptStretch) and the parse it no longer makes (ParseMatchedRecords).
// TAMB_HISTORY_BENCH_REPOSITORY=PATH
// runs the search benchmarks on that repository instead (a real history).
//
// The repository is built once per run in $TMPDIR with `git fast-import`:
// 100,000 commits, every 10th of which appends 10 lines to one file until
// it holds 10,000 lines, each commit with a message body and, on every
// 7th, a co-author trailer.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include "foundation/Utf8.h"
#include "git/GitBlame.h"
#include "git/GitCommand.h"
#include "git/GitHistoryWalk.h"
#include "git/GitLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace tamb;

constexpr int kCommits = 100'000;
constexpr int kLines = 10'000;
constexpr int kLinesPerChange = 10;

std::string mustRunData(const std::vector<std::string> &arguments, const std::string &directory,
                        const std::optional<std::string> &input = std::nullopt)
{
    GitResult<std::string> result = GitCommand::runData(arguments, directory, input, std::chrono::minutes(10));
    if (!result) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments.front().c_str(), result.error().message().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

struct Repository {
    benchsupport::TemporaryFolder folder{"tamb-history-bench"};
    std::string root = folder.path();

    Repository()
    {
        std::fprintf(stderr, "building a %d-commit repository in %s\n", kCommits, root.c_str());
        mustRunData({"-c", "init.defaultBranch=main", "init", "-q"}, root);
        std::string stream;
        stream.reserve(size_t(kCommits) * 260);
        std::string content;
        int lines = 0;
        for (int commit = 1; commit <= kCommits; ++commit) {
            const bool changes = commit % kLinesPerChange == 0 && lines < kLines;
            if (changes)
                for (int line = 0; line < kLinesPerChange; ++line)
                    content += "line " + std::to_string(++lines) + " written by commit " + std::to_string(commit) + "\n";
            std::string message = "Change number " + std::to_string(commit) + "\n\nA body explaining change "
                                  + std::to_string(commit) + ".\n";
            if (commit % 7 == 0) message += "\nCo-authored-by: Helper Person <helper@example.com>\n";
            const std::string time = std::to_string(1'600'000'000 + commit * 60);
            stream += "commit refs/heads/main\nmark :" + std::to_string(commit) + "\n";
            stream += "author Bench Author <bench@example.com> " + time + " +0000\n";
            stream += "committer Bench Author <bench@example.com> " + time + " +0000\n";
            stream += "data " + std::to_string(message.size()) + "\n" + message;
            if (commit > 1) stream += "from :" + std::to_string(commit - 1) + "\n";
            if (changes || commit == 1)
                stream += "M 100644 inline file.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
            stream += "\n";
        }
        mustRunData({"fast-import", "--quiet"}, root, stream);
        mustRunData({"checkout", "-q", "main"}, root);
        std::fprintf(stderr, "file.txt holds %d lines\n", lines);
    }

    std::vector<std::string> pageArguments() const
    {
        return *GitCommit::historyArguments(std::nullopt, std::nullopt, 50'000, 200);
    }
    std::vector<std::string> blameArguments() const
    {
        return {"blame", "--porcelain", "-w", "-M", "--contents", "-", "--", "file.txt"};
    }
    std::string text() const
    {
        return mustRunData({"show", "HEAD:file.txt"}, root);
    }
};

const Repository &repository()
{
    static const Repository instance;
    return instance;
}

void GitLogRun(benchmark::State &state)
{
    const Repository &repo = repository();
    for (auto _ : state) benchmark::DoNotOptimize(mustRunData(repo.pageArguments(), repo.root));
}

void ParseLogPage(benchmark::State &state)
{
    const Repository &repo = repository();
    const std::string output = mustRunData(repo.pageArguments(), repo.root);
    size_t count = 0;
    for (auto _ : state) {
        const std::vector<GitCommit> commits = GitLog::parse(decodeUtf8Lossy(output));
        count = commits.size();
        benchmark::DoNotOptimize(commits.data());
    }
    state.counters["commits"] = double(count);
}

void GitBlameRun(benchmark::State &state)
{
    const Repository &repo = repository();
    const std::string text = repo.text();
    for (auto _ : state) benchmark::DoNotOptimize(mustRunData(repo.blameArguments(), repo.root, text));
}

void ParseBlame(benchmark::State &state)
{
    const Repository &repo = repository();
    const std::string output = mustRunData(repo.blameArguments(), repo.root, repo.text());
    size_t lines = 0;
    for (auto _ : state) {
        const BlameData data = GitBlame::parsePorcelain(decodeUtf8Lossy(output));
        lines = data.lines.size();
        benchmark::DoNotOptimize(data.commits.size());
    }
    state.counters["lines"] = double(lines);
}

constexpr long long kSearchLimit = 300; // what the repository window lists

const std::string &searchRoot()
{
    static const std::string root = [] {
        if (const char *given = std::getenv("TAMB_HISTORY_BENCH_REPOSITORY"); given && *given) return std::string(given);
        return repository().root;
    }();
    return root;
}

const char *searchQuery(const benchmark::State &state)
{
    if (state.range(0) == 0) return "no commit says this";
    const char *given = std::getenv("TAMB_HISTORY_BENCH_QUERY");
    return given && *given ? given : "change";
}

void SearchInTheApp(benchmark::State &state)
{
    const std::string &root = searchRoot();
    // With the commit-graph the repository window keeps for a repository
    // without its own (graph:1), or without it (graph:0): the order then
    // costs a walk of its own.
    if (const std::optional<std::string> kept = GitHistoryWalk::keptGraphFolder(root)) {
        std::error_code error;
        std::filesystem::remove_all(*kept, error);
        if (state.range(1) == 1) GitHistoryWalk::keepOrderGraph(root);
    }
    size_t found = 0;
    for (auto _ : state) {
        const auto commits = GitCommit::search(root, std::nullopt, std::nullopt, searchQuery(state), kSearchLimit);
        found = commits ? commits->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}

// The app's search until its answer is certain, as the repository window
// gets it (the gits it no longer needs then end behind it, untimed).
// With the newest stretch kept (kept:1) as the repository window keeps it
// while it shows, or read by the search's own git (kept:0).
void SearchAnsweredInTheApp(benchmark::State &state)
{
    const std::string &root = searchRoot();
    if (const std::optional<std::string> kept = GitHistoryWalk::keptGraphFolder(root)) {
        std::error_code error;
        std::filesystem::remove_all(*kept, error);
        GitHistoryWalk::keepOrderGraph(root);
    }
    GitHistoryWalk::forgetKeptStretches();
    if (state.range(1) == 1 && !GitCommit::keepSearchedNewest(root, std::nullopt)) state.SkipWithError("the stretch was not kept");
    size_t found = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> answered;
        const auto commits = GitCommit::search(root, std::nullopt, std::nullopt, searchQuery(state), kSearchLimit, {},
                                               [&](const std::vector<GitCommit> &) { answered = std::chrono::steady_clock::now(); });
        const auto until = answered.value_or(std::chrono::steady_clock::now());
        state.SetIterationTime(std::chrono::duration<double>(until - started).count());
        found = commits ? commits->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}

// The newest stretch's records, as the window keeps them, matched against
// the query (a common one: the search of a kept stretch is this, the
// refs' stamp beside it, and the parse of what matched).
void MatchKeptStretch(benchmark::State &state)
{
    const std::string &root = searchRoot();
    const std::string records = mustRunData({"log", "--no-show-signature", "--format=" + GitHistoryWalk::recordFormat(), "-n",
                                             std::to_string(GitHistoryWalk::rangeSize(0))},
                                            root);
    size_t matched = 0;
    size_t read = 0;
    for (auto _ : state) {
        WalkMatcher matcher(searchQuery(state));
        std::vector<std::string> found;
        matcher.take(records, [&](std::string record) {
            found.push_back(std::move(record));
            return static_cast<long long>(found.size()) < kSearchLimit;
        });
        matched = found.size();
        read = matcher.records();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matched"] = double(matched);
    state.counters["read"] = double(read);
}

// The records a common query matched in the newest stretch, parsed into
// the commits the list shows.
void ParseMatchedRecords(benchmark::State &state)
{
    const std::string &root = searchRoot();
    const std::string records = mustRunData({"log", "--no-show-signature", "--format=" + GitHistoryWalk::recordFormat(), "-n",
                                             std::to_string(GitHistoryWalk::rangeSize(0))},
                                            root);
    WalkMatcher matcher(searchQuery(state));
    std::vector<std::string> found;
    matcher.take(records, [&](std::string record) {
        found.push_back(std::move(record));
        return static_cast<long long>(found.size()) < kSearchLimit;
    });
    size_t parsed = 0;
    for (auto _ : state) {
        std::vector<GitCommit> commits;
        for (const std::string &record : found)
            if (std::optional<GitCommit> commit = GitLog::parseRecord(decodeUtf8Lossy(record))) commits.push_back(std::move(*commit));
        parsed = commits.size();
        benchmark::DoNotOptimize(commits.data());
    }
    state.counters["parsed"] = double(parsed);
}

void SearchByGitsOwnGrep(benchmark::State &state)
{
    const std::string &root = searchRoot();
    for (auto _ : state)
        benchmark::DoNotOptimize(mustRunData({"log", "--no-show-signature", "--format=" + GitLog::format(), "-n",
                                              std::to_string(kSearchLimit), "--regexp-ignore-case", "--fixed-strings",
                                              std::string("--grep=") + searchQuery(state)},
                                             root));
}

BENCHMARK(GitLogRun)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchByGitsOwnGrep)->ArgName("common")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchInTheApp)->ArgNames({"common", "graph"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(SearchAnsweredInTheApp)->ArgNames({"common", "kept"})->ArgsProduct({{0, 1}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MatchKeptStretch)->ArgName("common")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseMatchedRecords)->ArgName("common")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseLogPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(GitBlameRun)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseBlame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
