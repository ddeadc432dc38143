// Language-server traffic on the reader thread: 1,000 small framed messages
// arriving in 64 KiB reads, one 8 MiB reply arriving in 64 KiB reads, and
// the conversion of a publishDiagnostics of 1,000 diagnostics.

#include <benchmark/benchmark.h>

#include "foundation/JSONValue.h"
#include "language/LSPFraming.h"
#include "language/LSPServerKind.h"
#include "language/LSPState.h"

#include <string>

namespace {

using namespace tamb;

constexpr size_t kReadSize = 65536;

size_t drainInReads(const std::string &wire)
{
    LSPFraming::Reader reader;
    size_t bodies = 0;
    for (size_t offset = 0; offset < wire.size(); offset += kReadSize) {
        reader.buffer.append(wire, offset, kReadSize);
        while (reader.next()) ++bodies;
    }
    return bodies;
}

void ManySmallMessages(benchmark::State &state)
{
    std::string wire;
    for (int i = 0; i < 1000; ++i)
        wire += LSPFraming::frame(R"({"jsonrpc":"2.0","method":"$/progress","params":{"token":)" + std::to_string(i) +
                                  R"(,"value":{"kind":"report","message":"indexing"}}})");
    for (auto _ : state) benchmark::DoNotOptimize(drainInReads(wire));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
}
BENCHMARK(ManySmallMessages);

void OneLargeReply(benchmark::State &state)
{
    const std::string wire = LSPFraming::frame(std::string(8u << 20, 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(drainInReads(wire));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
}
BENCHMARK(OneLargeReply)->Unit(benchmark::kMillisecond);

void PublishedDiagnostics(benchmark::State &state)
{
    JSONValue::Array diagnostics;
    for (int i = 0; i < 1000; ++i)
        diagnostics.push_back(JSONValue::parse(
            R"({"range":{"start":{"line":)" + std::to_string(i) +
            R"(,"character":4},"end":{"line":)" + std::to_string(i) +
            R"(,"character":9}},"severity":1,"code":2304,"source":"typescript","message":"Cannot find name 'x'.","tags":[1]})"));
    for (auto _ : state) {
        size_t kept = 0;
        for (const JSONValue &diagnostic : diagnostics)
            if (LSPState::lspDiagnostic(diagnostic, LSPServerKind::typescript())) ++kept;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(PublishedDiagnostics)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
