#include "../BenchTemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Spawn.h"
#include "language/LSPConnection.h"
#include "language/LSPState.h"
#include "language/TSServerConnection.h"

namespace {

using namespace tamb;

struct Window {
    explicit Window(Clock *timers = nullptr)
    {
        LSPState::setSpawnsServers(false);
        folder = owned.path();
        file = (folder / "big.yaml").string();
        text.assign(500000, 'a');
        for (size_t at = 80; at < text.size(); at += 80) text[at] = '\n';
        state = LSPState::create(timers ? timers : &clock);
        state->setRoot(folder.string());
        state->openDocument(file, text);
        state->trackingHandle(file)->ready = true; // messages are built and dropped, not queued
    }
    benchsupport::TemporaryFolder owned{"tamb-lsp-bench"};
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

// One character changed and the change sent each iteration; `settle`,
// untimed, lets the peer take what was sent, as a pause in typing does.
template<typename Settle>
void sendChanges(benchmark::State &bench, Window &window, const std::shared_ptr<LSPState::Handle> &handle, Settle settle)
{
    size_t at = 0;
    for (auto _ : bench) {
        ++at;
        window.text[at % window.text.size()] = char('c' + at % 2);
        window.state->sendChange(handle, window.file, window.text);
        bench.PauseTiming();
        settle();
        bench.ResumeTiming();
    }
}

// The same change to a running server, as the app sends it once the
// typing pauses or a completion asks for the text: what the main thread
// pays (the message's encoding belongs to the writer thread). The server
// reads and drops everything; between changes it is let to take them.
void BM_SendChangeToServer(benchmark::State &bench)
{
    Window window;
    auto server = LSPConnection::launch("/bin/sh", {"-c", "cat > /dev/null"}, window.folder.string());
    if (!server) {
        bench.SkipWithError(server.error().message.c_str());
        return;
    }
    const auto handle = window.state->trackingHandle(window.file);
    handle->connection = *server;
    sendChanges(bench, window, handle, [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    handle->connection = nullptr;
    (*server)->close();
}
BENCHMARK(BM_SendChangeToServer)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The same change on a handle with a bridge tsserver: its end position and
// the "change" and "geterr" requests (encoded off the main thread). The
// bridge is node answering every request line; between changes, as between
// typing pauses, the bridge is let to take everything sent.
void BM_SendChangeToBridge(benchmark::State &bench)
{
    const char *path = std::getenv("PATH");
    const auto node = findExecutable("node", path ? path : "/usr/bin:/bin");
    if (!node) {
        bench.SkipWithError("node is not installed");
        return;
    }
    Window window;
    const std::string script = (window.folder / "answer.js").string();
    std::ofstream(script) << R"(let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  for (let end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
    const request = JSON.parse(input.slice(0, end));
    input = input.slice(end + 1);
    const json = JSON.stringify({ type: 'response', request_seq: request.seq, success: true, body: {} });
    process.stdout.write('Content-Length: ' + (Buffer.byteLength(json) + 1) + '\r\n\r\n' + json + '\n');
  }
});
)";
    auto bridge = TSServerConnection::launch(*node, script, "none", {}, window.folder.string());
    if (!bridge) {
        bench.SkipWithError(bridge.error().message.c_str());
        return;
    }
    const auto handle = window.state->trackingHandle(window.file);
    handle->tsserver = *bridge;
    const auto settle = [&] {
        std::atomic<bool> answered{false};
        (*bridge)->request("ping", JSONValue::object(), std::nullopt, [&](std::optional<JSONValue>) { answered = true; });
        while (!answered) std::this_thread::yield();
    };
    sendChanges(bench, window, handle, settle);
    handle->tsserver = nullptr;
    (*bridge)->close();
}
BENCHMARK(BM_SendChangeToBridge)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
