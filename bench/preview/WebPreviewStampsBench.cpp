// What a web preview's file tracking costs.
//   Batch in the page's folder: the anchor; the 512 stamps of the folder's
//   files are read again.
//   Batch elsewhere: a watcher batch of folders the page does not use; the
//   budget is one set test, far below the anchor.
//   Stylesheet references: the url() and @import references of a 4 MiB
//   stylesheet, read at most once for each sheet a page uses.

#include "../BenchTemporaryFolder.h"

#include "preview/WebPreviewPolicy.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <set>
#include <string>

namespace {

using namespace tamb;
namespace Policy = WebPreviewPolicy;

struct Site {
    benchsupport::TemporaryFolder folder{"webstamps"};
    benchsupport::TemporaryFolder other{"webstamps-other"};
    Policy::FileStamps stamps;
    std::string sheet;

    Site()
    {
        for (int i = 0; i < 512; ++i) {
            const std::string path = folder.path() + "/asset" + std::to_string(i) + ".png";
            std::ofstream(path) << i;
            stamps.track(path);
        }
        sheet = folder.path() + "/big.css";
        std::ofstream out(sheet);
        for (size_t written = 0; written < 4 * 1024 * 1024;) {
            const std::string rule = ".r" + std::to_string(written) + " { background: url('img/p" + std::to_string(written % 700) +
                                     ".png') no-repeat; color: rgb(1, 2, 3); }\n";
            out << rule;
            written += rule.size();
        }
    }
};

Site &site()
{
    static Site *shared = new Site;
    return *shared;
}

void batchInThePagesFolder(benchmark::State &state)
{
    Site &shown = site();
    const std::set<std::string> directories{shown.folder.path()};
    for (auto _ : state) benchmark::DoNotOptimize(shown.stamps.stale(&directories));
}

void batchElsewhere(benchmark::State &state)
{
    Site &shown = site();
    const std::set<std::string> directories{shown.other.path(), shown.other.path() + "/a", shown.other.path() + "/b"};
    for (auto _ : state) benchmark::DoNotOptimize(shown.stamps.stale(&directories));
}

void stylesheetReferences(benchmark::State &state)
{
    Site &shown = site();
    for (auto _ : state) benchmark::DoNotOptimize(Policy::cssReferences(shown.sheet));
}

} // namespace

BENCHMARK(batchInThePagesFolder)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(batchElsewhere)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(stylesheetReferences)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK_MAIN();
