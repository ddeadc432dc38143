// The find scan over a large document, as the match queue runs it.

#include "editor/find/FindMatching.h"
#include "editor/find/ProseMatching.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::u16string largeDocument(int lines)
{
    std::u16string text;
    for (int i = 0; i < lines; ++i)
        text += u"    let value" + std::u16string(1, char16_t(u'0' + i % 10)) + u" = compute(index, Offset) + other;\n";
    return text;
}

// Every match of `pattern` in a document of as many lines as the
// benchmark's argument.
void matchAll(benchmark::State &state, const tamb::FindPattern &pattern)
{
    const std::u16string text = largeDocument(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matchesIn(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void literalCaseInsensitive(benchmark::State &state)
{
    matchAll(state, tamb::FindPattern::compile(u"offset", false, false));
}
BENCHMARK(literalCaseInsensitive)->Arg(100000)->Unit(benchmark::kMillisecond);

void regularExpression(benchmark::State &state)
{
    matchAll(state, tamb::FindPattern::compile(u"value\\d\\s*=", true, true));
}
BENCHMARK(regularExpression)->Arg(100000)->Unit(benchmark::kMillisecond);

// The diff view's count: the first 1001 matches of a query, literal, with
// composed and decomposed letters matching alike; and a query found rarely,
// which scans the whole text.
void diffCount(benchmark::State &state, const char *query, bool accented)
{
    // One accented letter sends the whole text through decomposition.
    const std::u16string text = largeDocument(int(state.range(0))) + (accented ? u"caf\u00e9\n" : u"");
    const tamb::ProseQuery prose{query, false, false};
    for (auto _ : state) benchmark::DoNotOptimize(tamb::findMatchRanges(text, prose, 1001, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK_CAPTURE(diffCount, common, "offset", false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(diffCount, rare, "value7 = compute(index, offset) + others", false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(diffCount, rareAccented, "value7 = compute(index, offset) + others", true)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
