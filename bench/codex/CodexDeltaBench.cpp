// 10,000 "item/agentMessage/delta" lines, as a server writes them, in 64 KiB
// chunks. Baseline: our JSON reader parsing the same lines. Measured: the
// connection's per-line work (cutting lines, parsing, handing each message
// through a thread stream) plus the turn's translation into events.

#include <benchmark/benchmark.h>

#include "assistant/codex/CodexLineSplitter.h"
#include "assistant/codex/CodexMessageStream.h"
#include "assistant/codex/CodexTurnState.h"
#include "foundation/JSONValue.h"

namespace {

// Both benchmarks walk the same text and report items per second from this count, so their rates
// compare directly; it has to equal the number of lines built below.
constexpr int kDeltas = 10000;

const std::string &serverOutput()
{
    // Built on the first call and kept; both benchmarks call this before their loops, so building
    // the text is not timed.
    static const std::string output = [] {
        std::string text;
        // Item ids cycle through msg_0 to msg_6, so neighbouring deltas name different items: i =
        // 8 gives msg_1 with "word 8 ".
        for (int i = 0; i < kDeltas; ++i)
            text += R"({"method":"item/agentMessage/delta","params":{"threadId":"019a-thread","turnId":"turn-1","itemId":"msg_)"
                    + std::to_string(i % 7) + R"(","delta":"word )" + std::to_string(i) + R"( "}})" + "\n";
        return text;
    }();
    return output;
}

void JSONReaderAlone(benchmark::State &state)
{
    const std::string &output = serverOutput();
    for (auto _ : state) {
        std::size_t start = 0;
        int parsed = 0;
        while (start < output.size()) {
            // Relies on the newline that ends each line: without one, find gives npos, feed + 1
            // wraps to 0 and the loop starts over.
            const std::size_t feed = output.find('\n', start);
            auto value = tamb::JSONValue::parseStrict(std::string_view(output).substr(start, feed - start));
            parsed += value.hasValue();
            start = feed + 1;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(JSONReaderAlone)->Unit(benchmark::kMillisecond);

void ConnectionAndTranslation(benchmark::State &state)
{
    const std::string &output = serverOutput();
    constexpr std::size_t kChunk = 65536;
    for (auto _ : state) {
        // Made anew in each iteration, so no turn text carries over from one pass to the next.
        tamb::CodexLineSplitter splitter(64 * 1024 * 1024);
        tamb::CodexMessageStream stream;
        tamb::CodexTurnState turn;
        std::size_t events = 0;
        const tamb::CodexEventSink sink = [&](tamb::AssistantEvent) { ++events; };
        std::vector<std::string> lines;
        // Chunks are cut by size, not at line ends, so one splitter has to take them in order;
        // substr shortens the last one.
        for (std::size_t offset = 0; offset < output.size(); offset += kChunk) {
            lines.clear();
            splitter.take(std::string_view(output).substr(offset, kChunk), lines);
            for (const std::string &line : lines) {
                auto parsed = tamb::JSONValue::parseStrict(line);
                if (parsed && parsed->isObject())
                    stream.yield(std::move(*parsed));
            }
            // This thread both fills and drains the stream, so the zero wait lets the loop end
            // once nothing is queued.
            while (auto message = stream.next(std::chrono::milliseconds(0)))
                turn.apply(*message, "turn-1", sink);
        }
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(turn.text.size());
    }
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(ConnectionAndTranslation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
