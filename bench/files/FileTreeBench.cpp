// The file tree over a 100,000-file workspace: listing the first level,
// expanding every folder down to depth 5, and the main thread's share of
// one watcher batch made by 10,000 file changes, refreshed as the window
// does it (foldersToReload, then reloadInSlices: reloaded where expanded,
// marked elsewhere).
//
// The tree is built once per run in $TMPDIR: 1,365 folders (four
// subfolders each, five levels deep) holding 73 files each, under a root
// ".gitignore" with a few patterns.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"
#include "workspace-tools/FileTreeRefresh.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace tamb;
namespace fs = std::filesystem;

constexpr int kFanOut = 4;
constexpr int kDepth = 5;
constexpr int kFilesPerFolder = 73;

struct Tree {
    std::string root;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

void build(const std::string &folder, int depth, Tree &tree)
{
    fs::create_directories(folder);
    tree.folders.push_back(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 ? ".cpp" : ".txt");
        std::ofstream(path) << "x";
        tree.files.push_back(path);
    }
    if (depth == kDepth) return;
    for (int i = 0; i < kFanOut; ++i) build(folder + "/dir" + std::to_string(i), depth + 1, tree);
}

const Tree &tree()
{
    // Declared first, so it goes after the tree, taking its files along.
    static const benchsupport::TemporaryFolder folder("tamb-files-bench");
    static const Tree built = [] {
        Tree t;
        t.root = folder.path();
        std::ofstream(t.root + "/.gitignore") << "*.o\nbuild/\n/dist\n**/cache/\n";
        build(t.root + "/w", 0, t);
        t.root += "/w";
        std::ofstream(t.root + "/.gitignore") << "*.log\n!keep.log\n";
        return t;
    }();
    return built;
}

void loadDown(FileNode &node, int depth)
{
    node.loadChildren();
    node.setExpanded(true);
    if (depth == kDepth || !node.children) return;
    for (const auto &child : *node.children)
        if (child->isDirectory) loadDown(*child, depth + 1);
}

void FirstLevel(benchmark::State &state)
{
    const Tree &t = tree();
    for (auto _ : state) {
        auto root = FileNode::makeRoot(t.root, false);
        root->loadChildren();
        benchmark::DoNotOptimize(root->children);
    }
}
BENCHMARK(FirstLevel)->Unit(benchmark::kMicrosecond);

void ExpandToDepth5(benchmark::State &state)
{
    const Tree &t = tree();
    for (auto _ : state) {
        auto root = FileNode::makeRoot(t.root, false);
        loadDown(*root, 0);
        benchmark::DoNotOptimize(root->children);
    }
    state.counters["entries"] = double(t.files.size() + t.folders.size());
}
BENCHMARK(ExpandToDepth5)->Unit(benchmark::kMillisecond);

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

// A queue turned by hand, to time each slice the main thread would run.
struct StepQueue final : DispatchQueue {
    std::vector<std::function<void()>> items;
    std::string name = "step";
    ~StepQueue() override { retire(); }
    void async(std::function<void()> work) override { items.push_back(std::move(work)); }
    const std::string &label() const override { return name; }
};

// One batch refreshed as the window refreshes it, every slice run; the
// longest slice (the longest time the main thread is held at once) and the
// number of slices are noted.
void refreshBatch(const std::shared_ptr<FileNode> &root, const std::set<std::string> &folders, bool fullRescan,
                  double &longestMs, int &slices)
{
    StepQueue queue;
    auto started = std::chrono::steady_clock::now();
    reloadInSlices(root, fullRescan ? loadedFoldersToReload(*root) : foldersToReload(*root, folders), queue, {}, {});
    auto note = [&] {
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        ++slices;
    };
    note();
    while (!queue.items.empty()) {
        auto work = std::move(queue.items.front());
        queue.items.erase(queue.items.begin());
        started = std::chrono::steady_clock::now();
        work();
        note();
    }
}

// Every folder expanded: each named folder reloads (the worst case).
void RefreshBatch10kExpanded(benchmark::State &state)
{
    const Tree &t = tree();
    auto root = FileNode::makeRoot(t.root, false);
    loadDown(*root, 0);
    const auto folders = batchFolders();
    double longestMs = 0;
    int slices = 0;
    for (auto _ : state) refreshBatch(root, folders, false, longestMs, slices);
    state.counters["folders"] = double(folders.size());
    state.counters["longestSliceMs"] = longestMs;
    state.counters["slices"] = benchmark::Counter(slices, benchmark::Counter::kAvgIterations);
}
BENCHMARK(RefreshBatch10kExpanded)->Unit(benchmark::kMillisecond);

// Only the first level expanded: the named folders are marked for later.
void RefreshBatch10kCollapsed(benchmark::State &state)
{
    const Tree &t = tree();
    auto root = FileNode::makeRoot(t.root, false);
    loadDown(*root, 0);
    root->forEachExpandedDirectory(true, [&](FileNode &node, bool) {
        if (&node != root.get()) node.setExpanded(false);
    });
    const auto folders = batchFolders();
    double longestMs = 0;
    int slices = 0;
    for (auto _ : state) refreshBatch(root, folders, false, longestMs, slices);
    state.counters["longestSliceMs"] = longestMs;
}
BENCHMARK(RefreshBatch10kCollapsed)->Unit(benchmark::kMillisecond);

// A real burst: 10,000 files written under the watched tree, each batch
// refreshed in slices. Measures the longest slice (the main thread's
// share), reported as a counter; the iteration time includes the writes and the watcher's
// thread.
void WatcherBurst10k(benchmark::State &state)
{
    const Tree &t = tree();
    ManualClock clock;
    ImmediateQueue delivery;
    auto root = FileNode::makeRoot(t.root, false);
    loadDown(*root, 0);
    std::mutex mutex;
    std::set<std::string> seen;
    double longestMs = 0;
    std::atomic<int> batches{0};
    bool overflowed = false; // the kernel's queue overflowed: a full rescan covers everything
    int overflows = 0;
    auto watcher = FileSystemWatcher::create(
        t.root,
        [&](const FileSystemWatcher::Batch &batch) {
            std::lock_guard lock(mutex);
            int slices = 0;
            refreshBatch(root, batch.directories, batch.needsFullRescan, longestMs, slices);
            if (batch.needsFullRescan) overflowed = true;
            seen.insert(batch.directories.begin(), batch.directories.end());
            ++batches;
        },
        {&clock, &delivery});
    while (watcher->watchedFolderCount() < t.folders.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto wanted = batchFolders();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (size_t i = 0; i < 10000; ++i)
            std::ofstream(t.files[(i * 7919) % t.files.size()]) << round;
        for (int tries = 0; tries < 2000; ++tries) {
            {
                std::lock_guard lock(mutex);
                if (overflowed || std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end())) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clock.advance(FileSystemWatcher::kLatency);
        }
        std::lock_guard lock(mutex);
        seen.clear();
        overflows += overflowed ? 1 : 0;
        overflowed = false;
    }
    state.counters["fullRescans"] = overflows;
    state.counters["longestSliceMs"] = longestMs;
    state.counters["batches"] = double(batches.load());
}
BENCHMARK(WatcherBurst10k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
