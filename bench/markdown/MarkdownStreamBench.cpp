// A 1 MB agent reply streamed in 10,000 deltas, the way the transcript takes
// it: each delta is appended to the reply's markdown stream, and the prose
// it changes is rendered, the settled blocks once and the growing block
// again. What matters is that late deltas cost what early ones do: the
// counters compare deltas 1,001-2,000 with the last 1,000 and give the
// slowest. The anchor renders the finished reply whole, once.
#include "assistant/ui/markdown/MarkdownStream.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "../support/BenchMain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace tamb;

constexpr std::size_t kReplyBytes = 1 << 20;
constexpr std::size_t kDeltas = 10000;
constexpr double kSize = 15;

// Sections of the shapes agents write: headings, wrapped paragraphs with
// inline markup, nested lists, tables, fenced code, quotes. Without fences
// the reply is one prose segment of a megabyte, which only the resumed
// block parse keeps cheap.
std::string reply(bool fences = true)
{
    std::string text;
    for (int section = 0; text.size() < kReplyBytes; ++section) {
        const std::string n = std::to_string(section);
        text += "## Step " + n + ": update the `parser` module\n\n";
        text += "The function `parse_" + n + "()` in src/parser_" + n + ".ts:12 now keeps **whitespace** as written,\n"
                "so a *hard-wrapped* line stays what it was; see [the notes](https://example.org/notes/" + n + ")\n"
                "and commit abc" + n + "def1 for the reasons. Nothing else changes in this step.\n\n";
        text += "- read the input line by line\n- keep the `offsets` in UTF-16 units\n  1. for the view\n  2. for the undo stack\n"
                "- [x] write the tests\n- [ ] run them on the large file\n\n";
        text += "| case | before | after |\n|---|:-:|--:|\n";
        for (int row = 0; row < 4; ++row)
            text += "| row " + std::to_string(row) + " | " + std::to_string(row * 3) + " ms | " + std::to_string(row) + " ms |\n";
        text += fences ? "\n```ts\n" : "\n";
        for (int line = 0; line < 14; ++line)
            text += std::string(fences ? "" : "    ") + "export function step" + n + "_" + std::to_string(line)
                + "(input: string): number { return input.length * " + std::to_string(line) + "; }\n";
        text += fences ? "```\n\n" : "\n";
        text += "> Note: the old behaviour is kept behind a flag for one release.\n\n";
    }
    return text;
}

// The transcript's side of one reply: what it rendered of each prose
// segment, the settled blocks once.
struct Transcript {
    MarkdownStream stream;
    struct Rendered {
        std::size_t settledChunks = 0;
    };
    std::vector<Rendered> rendered;
    std::size_t settledRenders = 0;

    void render(const std::vector<MarkdownChunk> &chunks)
    {
        for (const ProseGroup &group : AssistantMarkdown::proseGroups(chunks))
            if (const auto *run = group.run())
                benchmark::DoNotOptimize(proseRunAttributedString(run->chunks, kSize, kSize * 0.32, std::nullopt, false, {}, std::nullopt,
                                                                  std::string("bench")));
    }

    void take(std::string_view delta)
    {
        stream.append(delta);
        const auto &segments = stream.segments();
        rendered.resize(segments.size());
        for (std::size_t k = stream.firstChangedSegment(); k < segments.size(); ++k) {
            if (!segments[k].prose()) continue;
            const std::vector<MarkdownChunk> &chunks = stream.chunks(k);
            const std::size_t settled = std::min(stream.settledChunkCount(k), chunks.size());
            Rendered &done = rendered[k];
            if (settled < done.settledChunks) done.settledChunks = 0;
            if (settled > done.settledChunks) {
                render({chunks.begin() + std::ptrdiff_t(done.settledChunks), chunks.begin() + std::ptrdiff_t(settled)});
                settledRenders += settled - done.settledChunks;
                done.settledChunks = settled;
            }
            render({chunks.begin() + std::ptrdiff_t(settled), chunks.end()});
        }
    }
};

double mean(const std::vector<double> &values, std::size_t from, std::size_t to)
{
    return std::accumulate(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to), 0.0) / double(to - from);
}

// The median shows the trend on a busy machine, where a few deltas that
// wait for the processor or for fresh pages swing the means.
double median(const std::vector<double> &values, std::size_t from, std::size_t to)
{
    std::vector<double> part(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to));
    std::nth_element(part.begin(), part.begin() + std::ptrdiff_t(part.size() / 2), part.end());
    return part[part.size() / 2];
}

void BM_StreamReplyInDeltas(benchmark::State &state)
{
    const std::string text = reply(state.range(0) != 0);
    // The application has drawn text before a reply streams: fonts are
    // loaded and measured once, outside the deltas.
    benchmark::DoNotOptimize(proseRunAttributedString(MarkdownStream().chunks(0), kSize, kSize * 0.32, std::nullopt, false));
    {
        Transcript warm;
        warm.take(std::string_view(text).substr(0, 4096));
    }
    const std::size_t step = text.size() / kDeltas;
    for (auto _ : state) {
        InlineRenderMemo::clear();
        Transcript transcript;
        std::vector<double> micros;
        micros.reserve(kDeltas);
        for (std::size_t i = 0; i < kDeltas; ++i) {
            const std::size_t start = i * step;
            const std::size_t length = i + 1 == kDeltas ? text.size() - start : step;
            const auto begin = std::chrono::steady_clock::now();
            transcript.take(std::string_view(text).substr(start, length));
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        }
        const double early = mean(micros, 1000, 2000);
        const double late = mean(micros, kDeltas - 1000, kDeltas);
        state.counters["delta_1001_2000_us"] = early;
        state.counters["delta_last_1000_us"] = late;
        state.counters["late_over_early"] = late / early;
        state.counters["median_late_over_early"] = median(micros, kDeltas - 1000, kDeltas) / median(micros, 1000, 2000);
        const auto slowest = std::max_element(micros.begin(), micros.end());
        state.counters["slowest_delta_ms"] = *slowest / 1000;
        state.counters["slowest_delta_index"] = double(slowest - micros.begin());
        state.counters["settled_chunks_rendered"] = double(transcript.settledRenders);
        if (transcript.stream.segments() != AssistantMarkdown::streamSegments(text)) state.SkipWithError("stream differs from the whole text");
    }
}

void BM_RenderWholeReplyOnce(benchmark::State &state)
{
    const std::string text = reply();
    for (auto _ : state) {
        InlineRenderMemo::clear();
        std::size_t chunks = 0;
        for (const StreamSegment &segment : AssistantMarkdown::streamSegments(text)) {
            const auto *prose = segment.prose();
            if (!prose) continue;
            const auto lines = AssistantMarkdown::lines(prose->text);
            const std::vector<MarkdownChunk> parsed = AssistantMarkdown::chunks(lines);
            chunks += parsed.size();
            for (const ProseGroup &group : AssistantMarkdown::proseGroups(parsed))
                if (const auto *run = group.run())
                    benchmark::DoNotOptimize(proseRunAttributedString(run->chunks, kSize, kSize * 0.32, std::nullopt, false, {},
                                                                      std::nullopt, std::string("bench")));
        }
        state.counters["chunks"] = double(chunks);
    }
}

// A table streamed the way agents stream it, 20 bytes a delta, through the
// stream alone: each delta appended and every changed prose segment's
// chunks asked for. A delta must cost what it adds: the table's rows, or
// the cells of its one long row, are read once, not again from the table's
// start at every delta. Shapes: 0, 5,000 rows (64 KB); 1, one row of 20,000
// columns (80 KB); 2, the anchor, 100 KB of prose paragraphs.
std::string streamedTable(int shape)
{
    std::string text = "The results:\n\n";
    if (shape == 0) {
        text += "| case | ms | note |\n|---|--:|---|\n";
        for (int row = 0; row < 5000; ++row) text += "| r" + std::to_string(row % 1000) + " | " + std::to_string(row % 97) + " | ok |\n";
    } else if (shape == 1) {
        text += "| name | value |\n|---|---|\n|";
        for (int column = 0; column < 20000; ++column) text += " c |";
        text += "\n";
    } else if (shape == 3) {
        text += "|";
        for (int column = 0; column < 20000; ++column) text += " c |";
        text += "\n";
    } else if (shape == 4) {
        text += "|";
        for (int column = 0; column < 10000; ++column) text += " c |";
        text += "\n|";
        for (int column = 0; column < 10000; ++column) text += "---|";
        text += "\n";
    } else {
        for (int paragraph = 0; text.size() < 100 << 10; ++paragraph)
            text += "Paragraph " + std::to_string(paragraph) + " says what changed in `module_" + std::to_string(paragraph) +
                    "` and why the **offsets** stay.\nIt wraps onto a second line of the same paragraph.\n\n";
    }
    return text + "\nThat is all.\n";
}

void BM_StreamTableInDeltas(benchmark::State &state)
{
    const std::string text = streamedTable(int(state.range(0)));
    constexpr std::size_t deltaBytes = 20;
    for (auto _ : state) {
        MarkdownStream stream;
        std::vector<double> micros;
        micros.reserve(text.size() / deltaBytes + 1);
        std::size_t chunks = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t start = 0; start < text.size(); start += deltaBytes) {
            const auto deltaBegin = std::chrono::steady_clock::now();
            stream.append(std::string_view(text).substr(start, deltaBytes));
            for (std::size_t k = stream.firstChangedSegment(); k < stream.segments().size(); ++k) {
                chunks += stream.chunks(k).size();
                benchmark::DoNotOptimize(stream.settledChunkCount(k));
            }
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - deltaBegin).count());
        }
        state.counters["total_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        state.counters["deltas"] = double(micros.size());
        const std::size_t tenth = micros.size() / 10;
        state.counters["first_tenth_delta_us"] = mean(micros, 0, tenth);
        state.counters["last_tenth_delta_us"] = mean(micros, micros.size() - tenth, micros.size());
        state.counters["slowest_delta_us"] = *std::max_element(micros.begin(), micros.end());
        benchmark::DoNotOptimize(chunks);
        for (std::size_t k = 0; k < stream.segments().size(); ++k)
            if (const auto *prose = stream.segments()[k].prose();
                prose && describe(stream.chunks(k)) != describe(AssistantMarkdown::chunks(AssistantMarkdown::lines(prose->text))))
                state.SkipWithError("the stream's chunks differ from the whole text's");
    }
}
BENCHMARK(BM_StreamTableInDeltas)->ArgName("shape")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// A reply of one line of block quotes nested thousands deep (the argument)
// streamed 20 bytes a delta through the transcript's side, each delta's
// changed prose rendered; a negative argument streams a line as long
// without the nest, beside it.
void BM_StreamDeepQuotesInDeltas(benchmark::State &state)
{
    const int levels = int(std::abs(state.range(0)));
    std::string text = "The nest:\n\n";
    for (int level = 0; level < levels; ++level) text += state.range(0) > 0 ? "> " : "a ";
    text += "*deep* `text`\n\nThat is all.\n";
    benchmark::DoNotOptimize(proseRunAttributedString(MarkdownStream().chunks(0), kSize, kSize * 0.32, std::nullopt, false));
    constexpr std::size_t deltaBytes = 20;
    for (auto _ : state) {
        InlineRenderMemo::clear();
        Transcript transcript;
        std::vector<double> micros;
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t start = 0; start < text.size(); start += deltaBytes) {
            const auto deltaBegin = std::chrono::steady_clock::now();
            transcript.take(std::string_view(text).substr(start, deltaBytes));
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - deltaBegin).count());
        }
        state.counters["total_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        state.counters["slowest_delta_ms"] = *std::max_element(micros.begin(), micros.end()) / 1000;
        state.counters["median_delta_us"] = median(micros, 0, micros.size());
    }
}
BENCHMARK(BM_StreamDeepQuotesInDeltas)->Arg(3000)->Arg(10000)->Arg(-10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Argument 1: fenced code; 0: the same reply with indented code instead.
BENCHMARK(BM_StreamReplyInDeltas)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderWholeReplyOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QGuiApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
