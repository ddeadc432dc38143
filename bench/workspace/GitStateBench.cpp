// The window's git state with 20,000 changed files: the main thread's share
// of a watcher flush, of applying a status scan, of applying the
// source-control pane's change scan, and of Stage All. Each reports
// longestTurnMs, the longest the main thread is held at once (the budget is
// a frame, 16 ms); git's own work runs off the main thread and is not in
// those figures. The anchors, in the same run: `git status` and `git add`
// of the same 20,000 files, as the application runs them, and `git add -A`,
// which Stage All as a whole (git's run included) is measured against.
//
// The repository is built once per run in $TMPDIR: 20,000 committed files
// in 200 folders, every one of them then edited.

#include "../BenchTurnQueue.h"
#include "../BenchTemporaryFolder.h"
#include "../support/BenchGitWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "foundation/testing/HeldQueue.h"
#include "git/GitCommand.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

using benchsupport::mustRunGit;

struct Repository {
    benchsupport::TemporaryFolder folder{"tamb-git-state-bench"};
    std::string root = folder.path() + "/repo";
    std::vector<std::string> files; // paths relative to the root
    std::string pathInput;          // the files, NUL-separated, as `git add` reads them

    Repository()
    {
        std::fprintf(stderr, "building a %d-file repository in %s\n", kFolders * kFilesPerFolder, root.c_str());
        for (int folderIndex = 0; folderIndex < kFolders; ++folderIndex)
            for (int file = 0; file < kFilesPerFolder; ++file)
                files.push_back("folder-" + std::to_string(folderIndex) + "/file-" + std::to_string(file) + ".txt");
        benchsupport::makeEditedRepository(root, files, [](size_t index) {
            return "file " + std::to_string(index / kFilesPerFolder) + "/" + std::to_string(index % kFilesPerFolder) + "\n";
        });
        for (const std::string &file : files) {
            pathInput += file;
            pathInput.push_back('\0');
        }
    }
};

const Repository &repository()
{
    static const Repository value;
    return value;
}

// The main thread's queue, turned by the benchmark so each turn is timed.
using TurnQueue = testing::HeldQueue;

// The main thread's queue when git's work runs on threads of its own, as
// in the application.
using SharedTurnQueue = benchsupport::SharedTurnQueue;

// Times every piece of main-thread work and remembers the longest.
struct TurnTimer {
    double longestMs = 0;
    void operator()(const std::function<void()> &work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
};

// A window model on the repository whose git work waits on `work` until
// the benchmark runs it, untimed.
struct Window : benchsupport::GitWindowModel {
    TurnQueue main;
    TurnQueue work;

    Window() : GitWindowModel(repository().folder.path())
    {
        open(main, work, repository().root);
        settle();
    }
    explicit Window(bool) : GitWindowModel(repository().folder.path()) {}
    // The model goes before the queues its work is on.
    ~Window() { model.reset(); }
    void settle()
    {
        for (bool ran = true; ran;) {
            ran = false;
            while (work.runOne()) ran = true;
            while (main.runOne()) ran = true;
        }
    }
    // Runs everything, timing each main-thread turn.
    void settleTimed(TurnTimer &timer)
    {
        for (bool ran = true; ran;) {
            ran = false;
            while (work.runOne()) ran = true;
            for (bool one = true; one;) {
                timer([&] { one = main.runOne(); });
                ran = ran || one;
            }
        }
    }
};

// Deletes one file or brings it back, so that every scan finds a list
// that differs from the last one and is stored again.
void toggleOneFile()
{
    const std::string path = repository().root + "/" + repository().files.front();
    if (fs::exists(path)) fs::remove(path);
    else std::ofstream(path) << "edited again\n";
}

std::vector<GitChange> allChanges(StagedState staged)
{
    std::vector<GitChange> changes;
    changes.reserve(repository().files.size());
    for (const std::string &file : repository().files)
        changes.push_back(GitChange{repository().root + "/" + file, file, GitStatusKind::Modified, staged, false});
    return changes;
}

// ---- Anchors ----

void GitStatusAnchor(benchmark::State &state) { benchsupport::gitStatusAnchor(state, repository().root); }
BENCHMARK(GitStatusAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void GitAddAnchor(benchmark::State &state)
{
    const Repository &repo = repository();
    for (auto _ : state) {
        mustRunGit({"--literal-pathspecs", "add", "--pathspec-from-file=-", "--pathspec-file-nul"}, repo.root, repo.pathInput);
        state.PauseTiming();
        mustRunGit({"reset", "-q"}, repo.root);
        state.ResumeTiming();
    }
}
BENCHMARK(GitAddAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The fastest and slowest of a benchmark's repetitions, beside the median.
double fastestRound(const std::vector<double> &rounds) { return *std::min_element(rounds.begin(), rounds.end()); }
double slowestRound(const std::vector<double> &rounds) { return *std::max_element(rounds.begin(), rounds.end()); }
// One round a repetition, seven of them, with their min, median and max.
void timedInRounds(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7)
        ->ComputeStatistics("min", fastestRound)
        ->ComputeStatistics("max", slowestRound);
}

// Stage All's own anchor: git's whole-tree add of the same 20,000 files.
void GitAddAllAnchor(benchmark::State &state)
{
    const Repository &repo = repository();
    for (auto _ : state) {
        mustRunGit({"add", "-A"}, repo.root);
        state.PauseTiming();
        mustRunGit({"reset", "-q"}, repo.root);
        state.ResumeTiming();
    }
}
BENCHMARK(GitAddAllAnchor)->Apply(timedInRounds);

// ---- The main thread ----

void WatcherFlush(benchmark::State &state)
{
    Window window;
    // Every folder's row on screen, as after the user expanded them all.
    for (int folderIndex = 0; folderIndex < kFolders; ++folderIndex)
        window.model->sidebar().expandTreeTo(repository().root + "/folder-" + std::to_string(folderIndex));
    window.settle();
    std::set<std::string> folders{repository().root + "/.git"};
    for (int folderIndex = 0; folderIndex < kFolders; ++folderIndex)
        folders.insert(repository().root + "/folder-" + std::to_string(folderIndex));
    TurnTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        window.clock.advance(std::chrono::seconds(2)); // a flush a second at most
        toggleOneFile();
        window.settle();
        state.ResumeTiming();
        timer([&] { window.model->watcher().receiveWatcherBatch(folders, false, window.model->root()->url); });
        window.settleTimed(timer);
    }
    state.counters["folders"] = double(folders.size());
    state.counters["statuses"] = double(window.model->git().gitFileStatus().size());
    state.counters["longestTurnMs"] = timer.longestMs;
}
BENCHMARK(WatcherFlush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void StatusApply(benchmark::State &state)
{
    Window window;
    TurnTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        toggleOneFile();
        state.ResumeTiming();
        window.model->git().refreshGitFileStatus();
        window.settleTimed(timer);
    }
    state.counters["statuses"] = double(window.model->git().gitFileStatus().size());
    state.counters["longestTurnMs"] = timer.longestMs;
}
BENCHMARK(StatusApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void PaneScanApply(benchmark::State &state)
{
    Window window;
    GitPaneState &pane = window.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    window.settle();
    // A stage in flight: the scanned list is overlaid with it.
    std::vector<GitChange> half = allChanges(StagedState::Unstaged);
    half.resize(half.size() / 2);
    pane.markPendingStage(half, StagedState::Staged);
    TurnTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        toggleOneFile();
        state.ResumeTiming();
        pane.refresh();
        window.settleTimed(timer);
    }
    state.counters["changes"] = double(pane.changes().size());
    state.counters["longestTurnMs"] = timer.longestMs;
}
BENCHMARK(PaneScanApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A window whose git work runs as the application's does: on a queue of
// as many threads as the application's subprocess queue has, the main
// thread's work turned and timed here.
struct ThreadedWindow : Window {
    SharedTurnQueue sharedMain;
    OperationQueue threads{"bench.subprocess", subprocessQueueLimit(activeProcessorCount())};
    ThreadedWindow() : Window(true)
    {
        open(sharedMain, threads, repository().root);
        settle();
    }
    ~ThreadedWindow()
    {
        settle();
        model.reset();
    }
    void settle()
    {
        TurnTimer untimed;
        settleTimed(untimed);
    }
    void settleTimed(TurnTimer &timer)
    {
        for (bool ran = true; ran;) {
            ran = false;
            for (bool one = true; one;) {
                timer([&] { one = sharedMain.runOne(); });
                ran = ran || one;
            }
            threads.waitUntilIdleBlocking();
            if (!ran) {
                // Work that finished while the main queue was looked at.
                timer([&] { ran = sharedMain.runOne(); });
            }
        }
    }
};

// Stage All from the source-control pane's heading menu: its item over the
// pane's 20,000 changes, through the model to git and back, timed whole (git
// included), as the user waits for it; one round per repetition, against
// GitAddAllAnchor. Git's work runs on threads, as in the application.
void StageAll(benchmark::State &state)
{
    ThreadedWindow window;
    GitPaneState &pane = window.model->gitPane();
    pane.addChangeReader(GitPaneState::ChangeReader::Sidebar);
    window.settle();
    TurnTimer timer;
    size_t staged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<GitPaneLayout::StageAllItem> item = GitPaneLayout::stageAllItem(pane.changes());
        if (!item || !item->stage) {
            state.SkipWithError("the pane offers no Stage All");
            break;
        }
        staged = item->changes.size();
        state.ResumeTiming();
        timer([&] { window.model->git().stage(item->changes, item->stage, true); });
        window.settleTimed(timer);
        state.PauseTiming();
        mustRunGit({"reset", "-q"}, repository().root);
        pane.refresh();
        window.settle();
        state.ResumeTiming();
    }
    state.counters["changes"] = double(staged);
    state.counters["longestTurnMs"] = timer.longestMs;
}
BENCHMARK(StageAll)->Apply(timedInRounds);

} // namespace

BENCHMARK_MAIN();
