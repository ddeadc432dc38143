// Merges the windows of rate-limit events into the usage store, as each
// chat does for every event of a turn, over 20 accounts with saved plans.
// Most events repeat what the account's plan already shows; one in ten moves
// a window, which rewrites the saved usage of all accounts.
//
//   build/bench/tamb_accounts_bench
//
// BM_IngestWindows/10000: 10,000 events (items/s is events/s).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "assistant/accounts/AccountUsageStore.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"

namespace tamb {
namespace {

void BM_IngestWindows(benchmark::State &state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tamb-usage-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ManualClock clock;
    clock.setWallTime(800000000);
    DefaultsStore defaults((folder / "defaults.json").string());
    AccountUsageStore store(&defaults, &clock);
    constexpr int accounts = 20;
    std::vector<std::string> ids;
    for (int index = 0; index < accounts; ++index) ids.push_back("account-" + std::to_string(index));
    const Date reset{800000000 + 3600};
    for (const std::string &id : ids) {
        store.ingestWindows({{PlanUsage::Bucket::session(), UsageWindow{0.1, reset, false}},
                             {PlanUsage::Bucket::weekly(), UsageWindow{0.2, reset.addingSeconds(86400), false}},
                             {PlanUsage::Bucket::forModel("Opus"), UsageWindow{0.3, reset.addingSeconds(86400), false}}},
                            id);
    }
    const int64_t events = state.range(0);
    int64_t step = 0;
    for (auto _ : state) {
        for (int64_t event = 0; event < events; ++event, ++step) {
            const std::string &id = ids[size_t(step % accounts)];
            const double fraction = 0.1 + (step % 10 == 0 ? 0.0001 * double(step % 1000) : 0.0);
            store.ingestWindows({{PlanUsage::Bucket::session(), UsageWindow{fraction, reset, false}},
                                 {PlanUsage::Bucket::weekly(), UsageWindow{0.2, reset.addingSeconds(86400), false}}},
                                id);
        }
    }
    state.SetItemsProcessed(state.iterations() * events);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_IngestWindows)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
