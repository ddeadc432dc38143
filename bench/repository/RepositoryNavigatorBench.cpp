// The repository browser's navigator over a repository of 5,000 branches
// (in 100 folders) and 2,000 tags, on the application's path: a window
// model on the real repository, its browser state and the browser view.
//
//   ForestRebuild   the forest built anew for a changed key (a ref scan
//                   applied), no rows touched
//   RebuildAndSync  the filter cleared after a filter that matched
//                   nothing: the forest rebuilt and every row of the
//                   outline made again, folds applied, the selection found
//   UnchangedSync   a rebuild whose rows show nothing new: the outline
//                   keeps its rows
//   ForEachRef      the anchor: `git for-each-ref` over the same refs
//
// The budget for the navigator's main-thread work is 16 ms.

#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/DefaultsStore.h"
#include "foundation/PerfLog.h"
#include "git/GitCommand.h"
#include "git/pane/GitPaneState.h"
#include "repository/RepositoryState.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "repository/view/RepositoryView.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "../support/BenchMain.h"
#include "../support/BenchWindowStores.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kBranchesPerFolder = 50;
constexpr int kTags = 2000;

void mustRun(const std::vector<std::string> &arguments, const std::string &directory,
             const std::optional<std::string> &input = std::nullopt)
{
    GitResult<GitOutput> result = GitCommand::run(arguments, directory, std::chrono::minutes(5), input);
    if (!result || result->status != 0) {
        std::fprintf(stderr, "git %s failed\n", arguments.front().c_str());
        std::exit(1);
    }
}

struct Repository {
    benchsupport::TemporaryFolder folder{"tamb-repository-bench"};
    std::string root = folder.path() + "/repo";

    Repository()
    {
        std::fprintf(stderr, "building a repository of %d branches and %d tags in %s\n", kFolders * kBranchesPerFolder, kTags,
                     root.c_str());
        fs::create_directories(root);
        mustRun({"-c", "init.defaultBranch=main", "init", "-q"}, root);
        std::ofstream(root + "/story.txt") << "one\n";
        mustRun({"add", "-A"}, root);
        mustRun({"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "initial"}, root);
        GitResult<std::string> head = GitCommand::runData({"rev-parse", "HEAD"}, root);
        const std::string hash = head ? head->substr(0, 40) : std::string();
        std::ostringstream updates;
        for (int folder = 0; folder < kFolders; ++folder)
            for (int branch = 1; branch < kBranchesPerFolder + (folder == 0 ? 0 : 1); ++branch)
                updates << "create refs/heads/area-" << folder << "/topic-" << branch << " " << hash << "\n";
        for (int tag = 0; tag < kTags; ++tag) updates << "create refs/tags/v" << tag / 100 << "." << tag % 100 << " " << hash << "\n";
        mustRun({"update-ref", "--stdin"}, root, updates.str());
        mustRun({"pack-refs", "--all"}, root);
    }
};

const Repository &repository()
{
    static const Repository value;
    return value;
}

bool turnUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Browser {
    benchsupport::WindowStores stores{repository().folder.path()};
    PerfLog log{false, repository().folder.path() + "/perf.log", false};
    std::shared_ptr<AppModel> model;
    std::unique_ptr<RepositoryView> view;

    Browser()
    {
        AppModel::Services services = stores.services();
        services.perfLog = &log;
        model = AppModel::make(services);
        model->openFolder(repository().root);
        model->watcher().stopWatchingWorkspace();
        model->gitPane().refreshBranches();
        model->git().repository().setRoot(AppModel::canonicalURL(repository().root));
        model->git().repository().scanRefs();
        const bool loaded = turnUntil([&] {
            return model->gitPane().branches().size() == size_t(kFolders * kBranchesPerFolder)
                   && model->git().repository().tags().size() == size_t(kTags);
        });
        if (!loaded) {
            std::fprintf(stderr, "the refs never loaded: %zu branches, %zu tags, root %s\n", model->gitPane().branches().size(),
                         model->git().repository().tags().size(), model->git().repository().root().value_or("none").c_str());
            std::exit(1);
        }
        view = std::make_unique<RepositoryView>(model);
        view->resize(1440, 850);
        view->show();
        QApplication::processEvents();
    }
    ~Browser()
    {
        view.reset();
        model->tools().stopMCPServer();
    }
};

// Made on first use, gone before the application is.
std::unique_ptr<Browser> shownBrowser;
Browser &browser()
{
    if (!shownBrowser) shownBrowser = std::make_unique<Browser>();
    return *shownBrowser;
}

void ForestRebuild(benchmark::State &state)
{
    Browser &shown = browser();
    RepositoryState &repository = shown.model->git().repository();
    GitPaneState &pane = shown.model->gitPane();
    bool compact = true;
    size_t rows = 0;
    for (auto _ : state) {
        // A new key each time, as a ref scan's new version gives.
        compact = !compact;
        rows = repository.navigatorNodes(pane, compact)->size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["topLevelRows"] = double(rows);
}
BENCHMARK(ForestRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void RebuildAndSync(benchmark::State &state)
{
    Browser &shown = browser();
    RepositoryState &repository = shown.model->git().repository();
    for (auto _ : state) {
        state.PauseTiming();
        repository.setFilter("no-such-ref");
        state.ResumeTiming();
        repository.setFilter("");
    }
    int rows = 0;
    rows = int(shown.view->navigator()->allItems().size());
    state.counters["rows"] = rows;
}
BENCHMARK(RebuildAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void UnchangedSync(benchmark::State &state)
{
    Browser &shown = browser();
    RepositoryState &repository = shown.model->git().repository();
    const int reloads = shown.view->navigatorReloads();
    for (auto _ : state) {
        // A new key (as a ref scan applied gives) over the same rows: the
        // compact flag changes nothing here, no folder has one child.
        shown.model->setCompactFolders(!shown.model->compactFolders());
        repository.changed.emit(RepositoryState::Property::Refs);
    }
    state.counters["reloads"] = shown.view->navigatorReloads() - reloads;
}
BENCHMARK(UnchangedSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void ForEachRef(benchmark::State &state)
{
    const std::string &root = repository().root;
    size_t bytes = 0;
    for (auto _ : state) {
        GitResult<std::string> output = GitCommand::runData(
            {"for-each-ref", "--format=%(refname:short)%09%(committerdate:unix)%09%(upstream:track,nobracket)"}, root);
        bytes = output ? output->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(ForEachRef)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    qputenv("TAMB_ISOLATED_DEFAULTS", "1");
    QApplication application(argc, argv);
    const int result = benchsupport::runSelectedBenchmarks(argc, argv);
    shownBrowser.reset();
    return result;
}
