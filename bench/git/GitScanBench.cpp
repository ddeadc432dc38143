// The change scan of a 20,000-file repository: our whole scan (git status
// through the runner, parse, sort) against the same runner running
// `git status --porcelain=v2 -z` alone, and the parsers on their own over
// the captured output. The parse overhead is Parse* / GitStatusAlone.
//
// The repository is built once per run in $TMPDIR: 20,000 committed files
// in 200 folders, then 2,000 edited, 500 of them staged, 1,000 new
// untracked files beside them, 300 deleted.

#include <benchmark/benchmark.h>

#include "git/GitChanges.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tamb;
namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// A failure shows in two ways: no result at all, with the reason in the error, or a result with a
// non-zero status, with the reason in git's standard error. Both end the process, since each later
// step builds on the one before.
void mustRun(const std::vector<std::string> &arguments, const std::string &directory)
{
    GitResult<GitOutput> result = GitCommand::run(arguments, directory, std::chrono::minutes(5));
    if (!result || result->status != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments.front().c_str(),
                     result ? result->standardError.c_str() : result.error().message().c_str());
        std::exit(1);
    }
}

std::string filePath(const std::string &root, int folder, int file)
{
    return root + "/folder-" + std::to_string(folder) + "/source-file-" + std::to_string(file) + ".txt";
}

// Owns the folder on disk: the constructor fills it and the destructor deletes it. The steps
// depend on their order: the commit has to hold the files before edits can show as changes, and an
// edit has to be written before it can be staged.
struct Repository {
    std::string root;

    Repository()
    {
        const char *temporary = getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string ending
        // in them; afterwards it holds the folder's real path.
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/tamb-git-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::exit(1);
        root = pattern;
        std::fprintf(stderr, "building a %d-file repository in %s\n", kFolders * kFilesPerFolder, root.c_str());
        mustRun({"-c", "init.defaultBranch=main", "init", "-q"}, root);
        for (int folder = 0; folder < kFolders; ++folder) {
            fs::create_directory(root + "/folder-" + std::to_string(folder));
            // The temporary stream closes at the end of its statement, so the text is on disk
            // before git reads it.
            for (int file = 0; file < kFilesPerFolder; ++file)
                std::ofstream(filePath(root, folder, file)) << "file " << folder << "/" << file << "\nsecond line\n";
        }
        mustRun({"add", "-A"}, root);
        mustRun({"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "initial"}, root);
        // The remainder picks the folder and the quotient the file, so the edits spread evenly:
        // index 1234 is file 6 of folder 34, and the 2,000 edits cover files 0 to 9 of every
        // folder.
        for (int index = 0; index < 2000; ++index) {
            const int folder = index % kFolders;
            const int file = index / kFolders;
            std::ofstream(filePath(root, folder, file), std::ios::app) << "edited\n";
        }
        // The same mapping keeps these within the edited files: files 0 and 1 of every folder and
        // file 2 of folders 0 to 99.
        std::vector<std::string> staged{"add", "--"};
        for (int index = 0; index < 500; ++index)
            staged.push_back(filePath(root, index % kFolders, index / kFolders));
        mustRun(staged, root);
        for (int index = 0; index < 1000; ++index)
            std::ofstream(root + "/folder-" + std::to_string(index % kFolders) + "/new-" + std::to_string(index) + ".txt")
                << "new\n";
        // Counts down from file 99, so the deletions (file 99 everywhere, file 98 in folders 0 to
        // 99) never meet the edited files 0 to 9. The status then lists 2,000 + 1,000 + 300 =
        // 3,300 paths.
        for (int index = 0; index < 300; ++index) fs::remove(filePath(root, index % kFolders, 99 - index / kFolders));
        // Settle the index's stat data, as a repository in use has it.
        mustRun({"update-index", "-q", "--refresh"}, root);
    }

    ~Repository()
    {
        // The overload taking an error code reports a failed removal there instead of throwing out
        // of a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const Repository &repository()
{
    // Built on the first call and removed at normal process exit. Benchmarks call this before
    // their timed loop, which keeps the building out of the figures.
    static const Repository value;
    return value;
}

std::string captured(const std::vector<std::string> &arguments)
{
    GitResult<std::string> output = GitCommand::runData(arguments, repository().root);
    if (!output) std::exit(1);
    return *output;
}

void GitStatusAlone(benchmark::State &state)
{
    const std::string &root = repository().root;
    size_t bytes = 0;
    for (auto _ : state) {
        GitResult<std::string> output = GitCommand::runData({"status", "--porcelain=v2", "-z"}, root);
        if (!output) state.SkipWithError("git status failed");
        else bytes = output->size();
    }
    state.counters["outputBytes"] = double(bytes);
}
// git works in a child process, whose time this thread's CPU clock misses, so wall time is
// measured.
BENCHMARK(GitStatusAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void ChangeScan(benchmark::State &state)
{
    const std::string &root = repository().root;
    size_t count = 0;
    for (auto _ : state) {
        GitChanges::ScanResult result = GitChanges::scan(root);
        if (result.kind != GitChanges::ScanResult::Kind::Changes) state.SkipWithError("scan failed");
        count = result.changes.size();
    }
    state.counters["changes"] = double(count);
}
BENCHMARK(ChangeScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void ParseChangeScan(benchmark::State &state)
{
    const std::string output =
        captured({"status", "--porcelain=v1", "-z", "--no-renames", "--untracked-files=normal"});
    const std::string &root = repository().root;
    for (auto _ : state) {
        // Parsed afresh each iteration, so the sort never gets a list it has already ordered.
        std::vector<GitChange> changes = GitChanges::parseStatus(output, root, "");
        GitChanges::sortByPath(changes);
        benchmark::DoNotOptimize(changes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
BENCHMARK(ParseChangeScan)->Unit(benchmark::kMicrosecond);

void ParseFileStatusMap(benchmark::State &state)
{
    // Listing all untracked files gives the same paths here as the normal mode, because every new
    // file sits in a folder that also holds tracked ones.
    const std::string output =
        captured({"status", "--porcelain=v1", "-z", "--no-renames", "--untracked-files=all"});
    for (auto _ : state) {
        GitFileStatusMap map = parseFileStatus(output, "");
        benchmark::DoNotOptimize(map.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}
BENCHMARK(ParseFileStatusMap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
