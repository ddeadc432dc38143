// The window model's share of watcher batches in a 100,000-file workspace,
// through the model as the window runs it (AppModel: the batch merged and
// flushed, the named folders reloaded in slices on the main queue):
// - one batch made by 10,000 file changes with every folder expanded (the
//   worst case: every named folder is on screen and reloads);
// - the same batch with only the first level expanded (the named folders
//   are marked to reload when next shown);
// - a real burst: 10,000 files written under the folder the model watches,
//   its own watcher's batches flushed through the model.
// The counter longestTurnMs is the longest the main thread is held at
// once; the folders are read in slices, so it stays near the slice budget.
//
// The tree is built once per run in $TMPDIR: 1,365 folders (four
// subfolders each, five levels deep) holding 73 files each.

#include "../BenchTemporaryFolder.h"
#include "../BenchTurnQueue.h"
#include "../support/BenchWindowStores.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;

struct Tree {
    std::string base, root;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

void build(const std::string &folder, int depth, Tree &tree)
{
    fs::create_directories(folder);
    tree.folders.push_back(folder);
    for (int i = 0; i < 73; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) + ".txt";
        std::ofstream(path) << "x";
        tree.files.push_back(path);
    }
    if (depth == 5) return;
    for (int i = 0; i < 4; ++i) build(folder + "/dir" + std::to_string(i), depth + 1, tree);
}

const Tree &tree()
{
    // Declared first, so it goes after the tree, taking its files along.
    static const benchsupport::TemporaryFolder folder("tamb-watch-bench");
    static const Tree built = [] {
        Tree t;
        t.base = folder.path();
        t.root = t.base + "/w";
        build(t.root, 0, t);
        return t;
    }();
    return built;
}

// The folders a batch of 10,000 file changes names.
std::set<std::string> batchFolders()
{
    std::set<std::string> folders;
    const Tree &t = tree();
    for (size_t i = 0; i < 10000; ++i) {
        const std::string &file = t.files[(i * 7919) % t.files.size()];
        folders.insert(file.substr(0, file.find_last_of('/')));
    }
    return folders;
}

// Runs every turn the main thread's queue holds, also those the turns
// queue, timing each. The watcher hands its batches over from its own
// thread.
void turnAll(benchsupport::SharedTurnQueue &queue, double &longestMs, int &turns)
{
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        if (!queue.runOne()) return;
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++turns;
    }
}

// The tree's node of `folder`, a folder below `rootPath`.
std::shared_ptr<FileNode> nodeAt(std::shared_ptr<FileNode> node, const std::string &rootPath, const std::string &folder)
{
    if (folder == rootPath) return node;
    for (const fs::path &part : fs::path(folder).lexically_relative(rootPath)) {
        if (!node) break;
        node = node->child(part.string());
    }
    return node;
}

void expandAll(const std::shared_ptr<FileNode> &node, AppModel &model)
{
    if (!node->children) return;
    for (const auto &child : *node->children)
        if (child->isDirectory) {
            model.sidebar().expandTreeTo(child->url);
            expandAll(child, model);
        }
}

// A window's model of the tree's folder, on a clock and a main queue the
// benchmark turns.
struct Window {
    const Tree &t = tree();
    benchsupport::WindowStores stores{t.base};
    PerfLog log{false, t.base + "/perf.log", false};
    ManualClock clock;
    benchsupport::SharedTurnQueue main{"bench.main"};
    ImmediateQueue background;
    std::shared_ptr<AppModel> model;

    explicit Window(bool watching)
    {
        AppModel::Services services = stores.services();
        services.mainQueue = &main;
        services.backgroundQueue = &background;
        services.perfLog = &log;
        services.clock = &clock;
        services.scanGitStatus = false;
        model = AppModel::make(services);
        model->openFolder(t.root);
        if (!watching) model->watcher().stopWatchingWorkspace(); // the batch is handed in by hand
    }
    ~Window() { model->watcher().stopWatchingWorkspace(); }
};

void refreshBatch(benchmark::State &state, bool allExpanded)
{
    Window window(false);
    AppModel &model = *window.model;
    if (allExpanded) expandAll(model.root(), model);
    window.main.clear();
    const std::set<std::string> folders = batchFolders();
    double longestMs = 0;
    int turns = 0;
    for (auto _ : state) {
        // Each round comes more than a second after the last flush.
        window.clock.advance(std::chrono::seconds(2));
        const auto start = std::chrono::steady_clock::now();
        model.watcher().receiveWatcherBatch(folders, false, model.root()->url);
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ++turns;
        turnAll(window.main, longestMs, turns);
    }
    state.counters["folders"] = double(folders.size());
    state.counters["longestTurnMs"] = longestMs;
    state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}

void BM_WatcherBatch10kAllExpanded(benchmark::State &state) { refreshBatch(state, true); }
BENCHMARK(BM_WatcherBatch10kAllExpanded)->Unit(benchmark::kMillisecond);

void BM_WatcherBatch10kFirstLevelExpanded(benchmark::State &state) { refreshBatch(state, false); }
BENCHMARK(BM_WatcherBatch10kFirstLevelExpanded)->Unit(benchmark::kMillisecond);

// A real burst under the watched folder: every round writes 10,000 new
// files (each in one of the folders a batch names), and the model's own
// watcher hands its batches to the model, which flushes them at most once
// a second and reloads the named folders in slices. A round ends when the
// tree lists every new file. The iteration time includes the writes and
// the watcher's thread; longestTurnMs is the main thread's share.
void BM_WatcherBurst10k(benchmark::State &state)
{
    Window window(true);
    AppModel &model = *window.model;
    expandAll(model.root(), model);
    const Tree &t = window.t;
    while (!model.watcher().fileWatcher() || model.watcher().fileWatcher()->watchedFolderCount() < t.folders.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window.main.clear();
    double longestMs = 0;
    int turns = 0;
    int round = 0;
    bool listed = true;
    for (auto _ : state) {
        ++round;
        std::vector<std::pair<std::string, std::string>> written; // folder, name
        for (size_t i = 0; i < 10000; ++i) {
            const std::string &file = t.files[(i * 7919) % t.files.size()];
            const std::string folder = file.substr(0, file.find_last_of('/'));
            const std::string name = "new" + std::to_string(round) + "_" + std::to_string(i) + ".txt";
            std::ofstream(folder + "/" + name) << round;
            written.emplace_back(folder, name);
        }
        auto allListed = [&] {
            for (const auto &[folder, name] : written) {
                const std::shared_ptr<FileNode> node = nodeAt(model.root(), t.root, folder);
                if (!node || !node->child(name)) return false;
            }
            return true;
        };
        bool done = false;
        for (int tries = 0; tries < 4000 && !done; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The watcher's latency and the model's once-a-second flush both
            // run on the model's clock.
            window.clock.advance(FileSystemWatcher::kLatency);
            turnAll(window.main, longestMs, turns);
            done = tries % 20 == 19 && allListed();
        }
        listed = listed && (done || allListed());
    }
    if (!listed) state.SkipWithError("the tree did not list every new file");
    state.counters["longestTurnMs"] = longestMs;
    state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WatcherBurst10k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
