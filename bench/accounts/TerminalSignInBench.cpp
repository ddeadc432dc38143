// The terminal sign-in's reader: 8 MiB of escape-heavy agent output (cursor
// moves between words, colour changes, redraws) read 4 KiB at a time, as a
// token run reads its pseudo-terminal. Each read is decoded, stripped of
// escapes and scanned with the carried tail, so the time per read must not
// grow with what came before.
//
//   build/bench/tamb_accounts_bench --benchmark_filter=Terminal
//
// BM_TerminalReader/whole: all 2048 reads (items/s is reads/s).
// BM_TerminalReader/first and /last: the first and the last 256 reads
//   (2048 reads in, the same state as the run leaves): equal per-read
//   times show the cost is flat.
// BM_PlainTextAnchor: ANSITextParser::plainText alone over the same reads,
//   the floor the reader stands on.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assistant/accounts/AssistantTokenMinter.h"
#include "foundation/ANSITextParser.h"

namespace tamb {
namespace {

constexpr size_t readSize = 4096;
constexpr size_t outputSize = 8u << 20;

// What an interactive agent draws: words placed with cursor moves, colour
// on and off around them, a redraw of the screen now and then.
const std::string &agentOutput()
{
    static const std::string output = [] {
        std::string text;
        text.reserve(outputSize + 256);
        const char *words[] = {"Browser", "didn't", "open?", "Use", "the", "url", "below", "to", "sign", "in", "(c", "to", "copy)"};
        int column = 2;
        size_t word = 0;
        while (text.size() < outputSize) {
            text += "\x1b[" + std::to_string(column) + "G\x1b[37m\x1b[2m";
            text += words[word % 13];
            text += "\x1b[22m\x1b[39m";
            column += 8;
            if (++word % 13 == 0) {
                text += "\r\r\n";
                column = 2;
                if (word % 390 == 0) text += "\x1b[2J\x1b[H\x1b]8;id=x;https://example.org/\x07\x1b[?25l";
            }
        }
        text.resize(outputSize);
        return text;
    }();
    return output;
}

void BM_TerminalReader(benchmark::State &state, size_t firstRead, size_t reads)
{
    const std::string &output = agentOutput();
    for (auto _ : state) {
        state.PauseTiming();
        AssistantTokenMinter::TerminalReader reader;
        std::vector<AssistantTokenMinter::Event> events;
        for (size_t read = 0; read < firstRead; ++read) reader.feed(std::string_view(output).substr(read * readSize, readSize), events);
        state.ResumeTiming();
        for (size_t read = firstRead; read < firstRead + reads; ++read)
            benchmark::DoNotOptimize(reader.feed(std::string_view(output).substr(read * readSize, readSize), events));
        benchmark::DoNotOptimize(events.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * reads));
    state.SetBytesProcessed(int64_t(state.iterations() * reads * readSize));
}
BENCHMARK_CAPTURE(BM_TerminalReader, whole, 0, outputSize / readSize)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalReader, first, 0, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalReader, last, outputSize / readSize - 256, 256)->Unit(benchmark::kMillisecond);

void BM_PlainTextAnchor(benchmark::State &state)
{
    const std::string &output = agentOutput();
    for (auto _ : state)
        for (size_t at = 0; at < output.size(); at += readSize)
            benchmark::DoNotOptimize(ANSITextParser::plainText(std::string_view(output).substr(at, readSize)));
    state.SetItemsProcessed(int64_t(state.iterations() * (outputSize / readSize)));
    state.SetBytesProcessed(int64_t(state.iterations() * outputSize));
}
BENCHMARK(BM_PlainTextAnchor)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tamb
