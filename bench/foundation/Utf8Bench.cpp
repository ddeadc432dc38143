// Decoding child output: git's names and messages (lossy UTF-8) and the
// terminal-style output of run tasks and agents (the ANSI parser), about
// 8 MB each, mostly non-ASCII so every scalar goes through the decoder.
// And counting the characters of a large source file as an opened
// document's size check does on the main thread.
#include "foundation/ANSITextParser.h"
#include "foundation/Graphemes.h"
#include "foundation/Utf8.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

std::string mixedText(size_t size, bool withFaults)
{
    static const char *pieces[] = {"plain ", "löst ", "naïve ", "→ ", "😀 ", "日本語 ", "\n"};
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::string text;
    while (text.size() < size) {
        text += pieces[pick(random)];
        if (withFaults && random() % 64 == 0) text += "\xE2\x82";
    }
    return text;
}

std::string colouredOutput(size_t size)
{
    std::string plain = mixedText(size, false);
    std::string text;
    text.reserve(size + size / 8);
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == '\n') text += "\x1B[0m\r\n\x1B[1;32m";
        else text += plain[i];
    }
    return text;
}

void BM_DecodeLossyValid(benchmark::State &state)
{
    const std::string text = mixedText(8 << 20, false);
    for (auto _ : state) benchmark::DoNotOptimize(tamb::decodeUtf8Lossy(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeLossyValid)->Unit(benchmark::kMillisecond);

void BM_DecodeLossyWithFaults(benchmark::State &state)
{
    const std::string text = mixedText(8 << 20, true);
    for (auto _ : state) benchmark::DoNotOptimize(tamb::decodeUtf8Lossy(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeLossyWithFaults)->Unit(benchmark::kMillisecond);

void BM_ANSIPlainText(benchmark::State &state)
{
    const std::string text = colouredOutput(8 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(tamb::ANSITextParser::plainText(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ANSIPlainText)->Unit(benchmark::kMillisecond);

void BM_ANSIParse(benchmark::State &state)
{
    const std::string text = colouredOutput(8 << 20);
    const tamb::ANSIStyles styles;
    for (auto _ : state) {
        tamb::ANSITextParser parser;
        benchmark::DoNotOptimize(parser.parse(text, styles));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ANSIParse)->Unit(benchmark::kMillisecond);

// A 2 MB declaration file with an accented word in a comment every 300
// lines, as TypeScript's DOM declarations are.
void BM_GraphemeCountOfASourceFile(benchmark::State &state)
{
    std::string text;
    for (int line = 0; text.size() < (2u << 20); ++line) {
        text += line % 300 == 0 ? "    /** Returns the na\xC3\xAFve value. */\n" : "    readonly value" + std::to_string(line) + ": number;\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(tamb::graphemeCount(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GraphemeCountOfASourceFile)->Unit(benchmark::kMillisecond);

} // namespace
