// The window model's share of one watcher batch made by 10,000 file
// changes in a 100,000-file workspace whose every folder is expanded (the
// worst case: every named folder is on screen and reloads). The counter
// longestTurnMs is the longest the main thread is held at once; the
// folders are read in slices, so it stays near the slice budget.
//
// The tree is built once per run in $TMPDIR: 1,365 folders (four
// subfolders each, five levels deep) holding 73 files each.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;

struct Tree {
    std::string base, root;
    std::vector<std::string> files;
};

void build(const std::string &folder, int depth, Tree &tree)
{
    fs::create_directories(folder);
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

// The main thread's queue, turned by the benchmark so each turn is timed.
class TurnQueue final : public DispatchQueue {
public:
    ~TurnQueue() override { retire(); }
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    std::deque<std::function<void()>> m_work;

private:
    std::string m_label = "bench.main";
};

void expandAll(const std::shared_ptr<FileNode> &node, AppModel &model)
{
    if (!node->children) return;
    for (const auto &child : *node->children)
        if (child->isDirectory) {
            model.expandTreeTo(child->url);
            expandAll(child, model);
        }
}

void BM_WatcherBatch10kAllExpanded(benchmark::State &state)
{
    const Tree &t = tree();
    DefaultsStore defaults(t.base + "/defaults.json");
    UnsavedBufferStore buffers(t.base + "/UnsavedBuffers");
    WorkspaceStore store(defaults, {nullptr, nullptr, &buffers, false});
    PerfLog log(false, t.base + "/perf.log", false);
    TurnQueue main;
    ImmediateQueue background;
    AppModel::Services services;
    services.defaults = &defaults;
    services.store = &store;
    services.buffers = &buffers;
    services.mainQueue = &main;
    services.backgroundQueue = &background;
    services.perfLog = &log;
    services.scanGitStatus = false;
    auto model = AppModel::make(services);
    model->openFolder(t.root);
    model->stopWatchingWorkspace(); // the batch is handed in by hand
    expandAll(model->root(), *model);
    main.m_work.clear();

    std::set<std::string> folders;
    for (size_t i = 0; i < 10000; ++i) {
        const std::string &file = t.files[(i * 7919) % t.files.size()];
        folders.insert(file.substr(0, file.find_last_of('/')));
    }
    double longestMs = 0;
    int turns = 0;
    for (auto _ : state) {
        auto timed = [&](const std::function<void()> &work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ++turns;
        };
        // Each round comes more than a second after the last flush.
        model->stopWatchingWorkspace();
        timed([&] { model->receiveWatcherBatch(folders, false, model->root()->url); });
        while (!main.m_work.empty()) {
            auto work = std::move(main.m_work.front());
            main.m_work.pop_front();
            timed(work);
        }
    }
    state.counters["folders"] = double(folders.size());
    state.counters["longestTurnMs"] = longestMs;
    state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WatcherBatch10kAllExpanded)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
