#include <benchmark/benchmark.h>

#include <filesystem>

#include "foundation/Clock.h"
#include "language/LSPState.h"

namespace {

using namespace tamb;

struct Window {
    explicit Window(Clock *timers = nullptr)
    {
        LSPState::setSpawnsServers(false);
        folder = std::filesystem::temp_directory_path() / "tamb-lsp-bench";
        std::filesystem::create_directories(folder);
        file = (folder / "big.yaml").string();
        text.assign(500000, 'a');
        for (size_t at = 80; at < text.size(); at += 80) text[at] = '\n';
        state = LSPState::create(timers ? timers : &clock);
        state->setRoot(folder.string());
        state->openDocument(file, text);
        state->trackingHandle(file)->ready = true; // messages are built and dropped, not queued
    }
    ManualClock clock;
    std::filesystem::path folder;
    std::string file;
    std::string text;
    std::shared_ptr<LSPState> state;
};

// What every keystroke costs: the document's pending change is replaced.
void BM_DocumentChanged(benchmark::State &bench)
{
    // The real clock: cancelled delays are dropped as the application drops them.
    Window window(&Clock::system());
    size_t at = 0;
    for (auto _ : bench) {
        window.text[at++ % window.text.size()] = 'b';
        window.state->documentChanged(window.file, window.text);
    }
}
BENCHMARK(BM_DocumentChanged)->Unit(benchmark::kMicrosecond);

// What the change costs once the typing pauses: compare, copy, build the message.
void BM_SendChange(benchmark::State &bench)
{
    Window window;
    const auto handle = window.state->trackingHandle(window.file);
    size_t at = 0;
    for (auto _ : bench) {
        ++at;
        window.text[at % window.text.size()] = char('c' + at % 2);
        window.state->sendChange(handle, window.file, window.text);
    }
}
BENCHMARK(BM_SendChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
