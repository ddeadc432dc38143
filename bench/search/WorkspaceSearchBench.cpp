// Workspace search of a string over this repository, end to end: ripgrep
// started, its JSON stream parsed into results by file, and the state's
// merging on the main thread until the run ends. The anchor is ripgrep
// itself with the same arguments, its output read and dropped. The longest
// single main-thread turn while results stream in is reported as
// "maxMainTurnMs".

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "BenchTemporaryFolder.h"
#include "agents/ChildHandle.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "workspace-tools/search/RipgrepSearch.h"
#include "workspace-tools/search/WorkspaceSearchState.h"

namespace tamb::bench {
// BenchSourceFolder.cpp: the checkout this benchmark searches.
const char *sourceFolder();
} // namespace tamb::bench

namespace {

// The main thread of the benchmark: posted work runs when it drains.
class Posted final : public tamb::DispatchQueue {
public:
    ~Posted() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_work.push_back(std::move(work));
        m_posted.notify_all();
    }
    const std::string &label() const override { return m_label; }
    // Runs what arrives until `done`; returns the longest single turn.
    double drainUntil(const std::function<bool()> &done)
    {
        double longest = 0;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_posted.wait_for(guard, std::chrono::milliseconds(50), [&] { return !m_work.empty(); });
                if (m_work.empty()) continue;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            const auto start = std::chrono::steady_clock::now();
            work();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return longest;
    }

private:
    std::string m_label = "bench.main";
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_work;
};

const std::string kRoot = tamb::bench::sourceFolder();

void rawRipgrep(benchmark::State &state, const char *query)
{
    const std::string executable = tamb::RipgrepSearch::defaultExecutable().value_or("rg");
    for (auto _ : state) {
        tamb::SpawnRequest request;
        request.executable = executable;
        request.arguments = tamb::ripgrepArguments(query, kRoot, {});
        request.workingDirectory = kRoot;
        request.stderrMode = tamb::SpawnRequest::Stdio::Null;
        auto started = tamb::spawnProcess(request);
        if (!started) {
            state.SkipWithError("ripgrep did not start");
            return;
        }
        const int descriptor = started->takeStdout();
        char buffer[65536];
        size_t bytes = 0;
        for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) bytes += size_t(count);
        ::close(descriptor);
        tamb::waitForExitBlocking(started->pid());
        benchmark::DoNotOptimize(bytes);
    }
}

void workspaceSearch(benchmark::State &state, const char *query)
{
    static benchsupport::TemporaryFolder folder("search-bench");
    Posted main;
    tamb::DefaultsStore defaults(folder.path() + "/defaults.json");
    tamb::ManualClock clock;
    tamb::WorkspaceSearchState search(defaults, clock, main);
    search.setRoot(kRoot);
    search.setQuery(query);
    search.present();
    main.drainUntil([&] { return !search.isSearching(); });
    double longest = 0;
    int64_t matches = 0;
    for (auto _ : state) {
        search.restartSearch(); // a run at once, without the debounce
        longest = std::max(longest, main.drainUntil([&] { return !search.isSearching(); }));
        matches = search.matchCount();
    }
    state.counters["maxMainTurnMs"] = longest;
    state.counters["matches"] = double(matches);
}

} // namespace

BENCHMARK_CAPTURE(rawRipgrep, rare, "WorkspaceFileIndexRanker")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(workspaceSearch, rare, "WorkspaceFileIndexRanker")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rawRipgrep, common, "include")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(workspaceSearch, common, "include")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
