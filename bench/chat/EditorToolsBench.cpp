// A Messages-API reply's grep over a large workspace: 100,000 files that all
// match, so ripgrep's output is far above what the tool keeps.
//
//   build/bench/tamb_chat_tools_bench
//
// BM_GrepHundredThousandFiles: the whole tool call (ripgrep run, output
// read and capped, paths made relative), on the calling thread.
// BM_GrepMainThreadShare: the same call made by a chat's runEditorTools; the
// time counted (manual time) is only what runs on the main thread: the call
// itself, the answer and the result message. Budget: one frame (16 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "../BenchTurnQueue.h"
#include "../support/BenchChatHub.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/WorkspaceContext.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "workspace-tools/mcp/WorkspaceTools.h"
#include "../support/BenchMain.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int fileCount = 100000;

double seconds(SteadyClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// 100,000 small files in 100 folders, made once per run and removed at exit.
const std::string &workspaceFolder()
{
    static const std::string root = [] {
        const fs::path folder = fs::temp_directory_path() / ("tamb-grep-bench-" + std::to_string(::getpid()));
        for (int k = 0; k < fileCount; ++k) {
            const fs::path file = folder / ("d" + std::to_string(k % 100)) / ("f" + std::to_string(k) + ".txt");
            if (k < 100) fs::create_directories(file.parent_path());
            std::ofstream(file) << "first line\nthe needle of file " << k << "\nlast line\n";
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("tamb-grep-bench-" + std::to_string(::getpid())), ignored);
        });
        return folder.string();
    }();
    return root;
}

JSONValue grepInput()
{
    JSONValue input = JSONValue::object();
    input["pattern"] = "needle";
    return input;
}

void BM_GrepHundredThousandFiles(benchmark::State &state)
{
    const std::string &root = workspaceFolder();
    size_t kept = 0;
    for (auto _ : state) {
        WorkspaceToolResult result = WorkspaceTools::grep(grepInput(), root);
        if (result.isError) state.SkipWithError(result.text.c_str());
        kept = result.text.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["kept_bytes"] = double(kept);
}
BENCHMARK(BM_GrepHundredThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

using MainQueue = benchsupport::SharedTurnQueue;

// The window's side of the tools, timing the main-thread step that takes
// the answer.
struct TimedWorkspace final : WorkspaceContext {
    std::string root;
    double *mainThread = nullptr;
    std::optional<std::string> rootFolder() const override { return root; }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &name, const JSONValue &input, const std::string &folder,
                          std::function<void(ToolOutcome)> done) override
    {
        WorkspaceTools::runOnMainThread(name, input, folder, [this, done = std::move(done)](WorkspaceToolResult result) {
            const auto start = SteadyClock::now();
            done({std::move(result.text), result.isError});
            *mainThread += seconds(SteadyClock::now() - start);
        });
    }
};

void BM_GrepMainThreadShare(benchmark::State &state)
{
    MainQueue queue;
    benchsupport::ChatHubParts parts;
    auto hub = std::make_shared<AssistantHub>(parts.environment(queue));
    auto chat = AssistantState::make(hub);
    double mainThread = 0;
    auto workspace = std::make_shared<TimedWorkspace>();
    workspace->root = workspaceFolder();
    workspace->mainThread = &mainThread;
    chat->links().workspace = workspace;
    const std::vector<ContentBlock> reply{ContentBlock::toolUse("t1", "grep", grepInput())};
    double worst = 0;

    for (auto _ : state) {
        mainThread = 0;
        bool done = false;
        const auto start = SteadyClock::now();
        chat->runEditorTools(reply, [&] { done = true; });
        mainThread += seconds(SteadyClock::now() - start);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto step = SteadyClock::now();
            const bool ran = queue.runOne();
            if (ran) mainThread += seconds(SteadyClock::now() - step);
        }
        worst = std::max(worst, mainThread);
        state.SetIterationTime(mainThread);
        chat->setMessages({});
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_GrepMainThreadShare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tamb

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
