// The launch of a large workspace: opening a folder of 100,000 files (in
// 100 top-level folders of 1,000 files, three of them expanded) and
// restoring 20 remembered tabs of 40 KB each in two panes. The remembered
// files are read on a real background thread; every piece of main-thread
// work (the open itself, then each hand-back) is timed, and the longest one
// is reported as max_main_turn_ms — it must stay under 50 ms — with the
// thread's own CPU time of the longest turn (max_turn_cpu_ms), which tells
// work from waiting for a core on a loaded machine. The
// "[launch]" lines of the timing log are reported as counters too.
//
//     build/bench/tamb_workspace_launch_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <time.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "foundation/testing/WaitingQueue.h"

#include "../support/BenchWindowStores.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;

// The main thread's queue: the benchmark's thread runs and times each item.
using MainLoop = tamb::testing::WaitingQueue;

struct LargeWorkspace {
    std::string base, root;
    WorkspaceState record;

    LargeWorkspace()
    {
        std::string pattern = (fs::temp_directory_path() / "tamb-launch-bench-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        root = base + "/big";
        const std::string body(40 * 1024, 'x');
        PersistedPane left, right;
        for (int folder = 0; folder < 100; ++folder) {
            const std::string dir = root + "/module-" + std::to_string(folder);
            fs::create_directories(dir);
            for (int file = 0; file < 1000; ++file) {
                const std::string path = dir + "/file-" + std::to_string(file) + ".c";
                std::ofstream out(path);
                if (folder < 20 && file == 0) {
                    out << body << "\n";
                    PersistedTab tab;
                    tab.path = path;
                    (folder % 2 ? right : left).openTabs.push_back(tab);
                }
            }
            if (folder < 3) record.expanded.push_back(dir);
        }
        left.activeTabIndex = 4;
        right.activeTabIndex = 2;
        record.panes = {left, right};
        record.layout = PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    }
    ~LargeWorkspace()
    {
        std::error_code error;
        fs::remove_all(base, error);
    }
};

LargeWorkspace &workspace()
{
    static LargeWorkspace large;
    return large;
}

void BM_OpenLargeFolderAndRestoreTwentyTabs(benchmark::State &state)
{
    LargeWorkspace &large = workspace();
    benchsupport::WindowStores stores(large.base);
    OperationQueue background("org.tamb.bench.restore", 2);
    PerfLog log(true, large.base + "/perf.log", false);
    double maxTurnMs = 0, maxOpenMs = 0, maxHandBackMs = 0, maxTurnCpuMs = 0;
    auto threadCpuMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    };
    std::map<std::string, double> launchMs;
    int rounds = 0;
    for (auto _ : state) {
        stores.store.save(large.record, large.root, stores.defaults);
        MainLoop main{"bench.main"};
        AppModel::Services services = stores.services();
        services.mainQueue = &main;
        services.backgroundQueue = &background;
        services.perfLog = &log;
        services.scanGitStatus = false;
        auto model = AppModel::make(services);

        auto timeTurn = [&](const std::function<void()> &work, double &kindMax) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            work();
            maxTurnCpuMs = std::max(maxTurnCpuMs, threadCpuMs() - cpuStart);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            maxTurnMs = std::max(maxTurnMs, ms);
            kindMax = std::max(kindMax, ms);
        };
        timeTurn([&] { model->persistence().restoreLastWorkspace(large.root); }, maxOpenMs);
        while (!model->launchOpenSettled()) {
            auto work = main.take(std::chrono::seconds(30));
            if (!work) {
                state.SkipWithError("the restore never handed back");
                return;
            }
            timeTurn(work, maxHandBackMs);
        }
        benchmark::DoNotOptimize(model->panes().size());
        ++rounds;
        model.reset();
        background.waitUntilIdleBlocking();
        while (auto work = main.take(std::chrono::milliseconds(0))) work();
    }
    std::ifstream in(large.base + "/perf.log");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("[launch]") || !line.ends_with(" ms")) continue;
        const size_t space = line.rfind(' ', line.size() - 4);
        launchMs[line.substr(0, space)] += std::atof(line.c_str() + space + 1);
    }
    state.counters["max_main_turn_ms"] = maxTurnMs;
    state.counters["max_open_turn_ms"] = maxOpenMs;
    state.counters["max_turn_cpu_ms"] = maxTurnCpuMs;
    state.counters["max_handback_turn_ms"] = maxHandBackMs;
    for (const auto &[label, total] : launchMs) {
        std::string name = label.substr(9); // without "[launch] "
        while (!name.empty() && (name.front() == ' ' || name.front() == '\xc2' || name.front() == '\xb7')) name.erase(0, 1);
        state.counters[name + "_ms"] = rounds ? total / rounds : 0;
    }
    if (maxTurnMs >= 50) state.SkipWithError("the main thread was blocked for 50 ms or more");
}
BENCHMARK(BM_OpenLargeFolderAndRestoreTwentyTabs)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
