#pragma once

// What the benchmarks of a window's git work set up alike: git run or the
// run ended, a repository of many committed files every one of them then
// edited, `git status` as the application runs it (their anchor), and a
// window model on that repository whose work runs on queues the benchmark
// turns.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PerfLog.h"
#include "git/GitCommand.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "BenchWindowStores.h"

namespace benchsupport {

// Runs git in `directory`, ending the benchmark when it fails.
inline void mustRunGit(const std::vector<std::string> &arguments, const std::string &directory,
                       const std::optional<std::string> &input = std::nullopt)
{
    tamb::GitResult<tamb::GitOutput> result = tamb::GitCommand::run(arguments, directory, std::chrono::minutes(5), input);
    if (!result || result->status != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", arguments.front().c_str(),
                     result ? result->standardError.c_str() : result.error().message().c_str());
        std::exit(1);
    }
}

// Makes a repository at `root` holding `files` (relative paths, each with
// the text `content` gives it), commits them, then edits every one.
inline void makeEditedRepository(const std::string &root, const std::vector<std::string> &files,
                                 const std::function<std::string(size_t)> &content)
{
    namespace fs = std::filesystem;
    fs::create_directories(root);
    mustRunGit({"-c", "init.defaultBranch=main", "init", "-q"}, root);
    for (size_t index = 0; index < files.size(); ++index) {
        const fs::path path = fs::path(root) / files[index];
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content(index);
    }
    mustRunGit({"add", "-A"}, root);
    mustRunGit({"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "initial"}, root);
    for (const std::string &file : files) std::ofstream(root + "/" + file, std::ios::app) << "edited\n";
    mustRunGit({"update-index", "-q", "--refresh"}, root);
}

// `git status` of the repository at `root`, as the application runs it.
inline void gitStatusAnchor(benchmark::State &state, const std::string &root)
{
    for (auto _ : state) {
        tamb::GitResult<std::string> output = tamb::GitCommand::runData(
            {"status", "--porcelain=v1", "-z", "--no-renames", "--untracked-files=all"}, root);
        if (!output) state.SkipWithError("git status failed");
    }
}

// The stores a window model writes to, in `folder`, and the model: its main
// work on `main`, git's and the files' work on `work`, on `root` with the
// watcher stopped (the benchmark hands batches in itself). The queues are
// the caller's: it resets `model` before they go.
struct GitWindowModel : WindowStores {
    tamb::PerfLog log;
    tamb::ManualClock clock;
    std::shared_ptr<tamb::AppModel> model;

    explicit GitWindowModel(const std::string &folder)
        : WindowStores(folder), log(false, folder + "/perf.log", false)
    {
    }
    void open(tamb::DispatchQueue &main, tamb::DispatchQueue &work, const std::string &root)
    {
        tamb::AppModel::Services services = this->services(main, work);
        services.perfLog = &log;
        services.clock = &clock;
        model = tamb::AppModel::make(services);
        model->openFolder(root);
        model->watcher().stopWatchingWorkspace();
    }
};

} // namespace benchsupport
