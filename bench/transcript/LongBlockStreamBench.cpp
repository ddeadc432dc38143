// One block of 100 KB that never settles on a blank line, streamed in
// deltas the way the transcript takes them: after each delta the message's
// blocks are refreshed (only those past the ones that stayed are handed
// over), and each block handed over is rendered and set in the column as
// the transcript does it: a prose run through the run's text under its key
// in the shared render cache, the streaming tail as prose block text, each
// set as the canvas sets a row's rich text (its links inked, laid out in
// the row's kept layout, its decorations found). A delta must cost what it
// adds, not the block so far.
//
//   build/bench/tamb_transcript_long_block_bench --benchmark_repetitions=5
//
// Shapes: a numbered list, a table, lines without a blank line between,
// a bullet list (which already settles item by item), and one table row of
// cells that never ends its line. Counters
// (milliseconds): delta_mean_ms, delta_last1000_ms, first1000_ms and
// their ratio last_over_first, slowest_ms and the delta it was
// (slowest_at); the anchor in the same run,
// whole_once_ms, renders and sets the finished block once.
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageBlockItems.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/transcript/ProseBlocks.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "../support/BenchMain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>
#include "../support/BenchTiming.h"

namespace tamb {
namespace {

constexpr std::size_t kBlockBytes = 100 << 10;
constexpr std::size_t kDeltaBytes = 32;
constexpr double kSize = 15;
constexpr double kColumn = 720;

enum Shape { NumberedList, Table, Lines, BulletList, WideRow };

std::string block(Shape shape)
{
    std::string out = "Here is what changed:\n\n";
    if (shape == Table) out += "| file | before | after | note |\n|---|--:|--:|---|\n";
    if (shape == WideRow) {
        // One row of cells that never ends its line.
        out += "| name | value |\n|---|---|\n|";
        while (out.size() < kBlockBytes) out += " c |";
        return out;
    }
    for (int k = 1; out.size() < kBlockBytes; ++k) {
        const std::string n = std::to_string(k);
        switch (shape) {
        case NumberedList: out += n + ". update `module_" + n + "` so the **parser** keeps its offsets\n"; break;
        case Table: out += "| src/m" + n + ".ts | " + n + " ms | " + std::to_string(k / 2) + " ms | *kept* `x" + n + "` |\n"; break;
        case Lines: out += "Step " + n + " moved `module_" + n + "` and kept the **offsets** as written\n"; break;
        case BulletList: out += "- update `module_" + n + "` so the **parser** keeps its offsets\n"; break;
        case WideRow: break;
        }
    }
    return out;
}

using benchsupport::millisecondsSince;

// The transcript's side: the items it holds, and the rendered text of each
// prose run by its row, made when the row's run is new.
struct Screen {
    std::vector<MessageBlockItem> items;
    uint64_t revision = 0;
    struct Memo {
        std::shared_ptr<const std::vector<MarkdownChunk>> chunks;
        std::shared_ptr<const AttrString> rich;
        QString plain;
    };
    // By row: a run's memo gives way to the next run's in its row, as the
    // transcript sweeps the memos of runs no row shows any more.
    std::map<std::size_t, Memo> runs;
    QFont font = systemFont(kSize);
    const std::shared_ptr<const AssistantOpenActions> &open = AssistantOpenActions::defaults();
    // Each row's layout, kept by its place as the canvas keeps a row's by
    // its key, and given the row's new text; the decorations found on it.
    struct Row {
        RichTextLayout layout;
        TextDecorations decorations;
        std::shared_ptr<const AttrString> source;
        bool linksInked = false;
    };
    std::map<std::size_t, Row> rows;

    // As the canvas sets a row's rich text: its links inked (only past
    // the start it shares with the row's text before, when that needed no
    // ink), laid out, its decorations (code plates, bars, markers) found,
    // keeping those on the lines the layout left standing.
    double set(const std::shared_ptr<const AttrString> &text, std::optional<std::size_t> row = std::nullopt)
    {
        if (!row) {
            RichTextLayout layout(withLinksInked(*text), kColumn);
            layout.setDefaultFont(font);
            layout.setColoursInkedOver(true);
            benchmark::DoNotOptimize(findTextDecorations(layout));
            return layout.height();
        }
        auto [slot, added] = rows.try_emplace(*row);
        Row &shown = slot->second;
        if (added) {
            shown.layout.setWidth(kColumn);
            shown.layout.setDefaultFont(font);
            shown.layout.setColoursInkedOver(true);
        }
        InkedText inked = inkedAfter(*text, shown.source && shown.linksInked ? shown.source.get() : nullptr);
        shown.linksInked = inked.asIs;
        shown.source = text;
        shown.layout.setText(std::move(inked.text));
        const double height = shown.layout.height();
        shown.decorations = findTextDecorations(shown.layout, added ? nullptr : &shown.decorations);
        return height;
    }

    void take(const ChatMessage &message)
    {
        const std::size_t unchanged = refreshMessageBlockItems(message, TranscriptMode::Normal, false, items, revision);
        for (std::size_t k = unchanged; k < items.size(); ++k) {
            const MessageBlock &shown = items[k].block;
            if (const auto *run = shown.as<MessageBlock::ProseRun>()) {
                Memo &held = runs[k];
                if (held.chunks != run->chunks) {
                    const std::string key = ProseRun::runKey(run->cacheKeySeed, kSize, kSize * 0.32, *open, false);
                    held.chunks = run->chunks;
                    held.rich = ProseRun::text({run->chunks, kSize, kSize * 0.32, std::nullopt, key}, *open, false);
                    held.plain = held.rich->text();
                    benchmark::DoNotOptimize(set(held.rich, k));
                }
            } else if (const auto *tail = shown.as<MessageBlock::StreamingTail>()) {
                benchmark::DoNotOptimize(
                    set(std::make_shared<const AttrString>(proseBlockText(tail->text, open->resolvePath, std::nullopt, std::nullopt, kSize, kSize * 0.32)), k));
            }
        }
    }
};

// Streams `text` into a fresh reply and screen, timing each delta.
std::vector<double> streamed(const std::string &text, Screen &screen, std::size_t deltaBytes = kDeltaBytes)
{
    MessageRow::resetMemos();
    forgetGrowingTexts();
    // Each round is a reply streamed afresh, as in the app: no table
    // rendered in the round before is at hand.
    forgetRenderedTables();
    MarkdownRenderCache::shared().clear();
    // The run renderer keeps the last text it built, to read only what a
    // growing run adds for links. Here the round before's text is held by
    // nothing else, so letting it go would free a whole table inside the
    // first delta; in the app that reply is still on screen and keeps it.
    benchmark::DoNotOptimize(ProseRun::text({nullptr, kSize, kSize * 0.32, std::nullopt, std::nullopt}, *screen.open, false));
    ChatMessage::Init init;
    init.isStreaming = true;
    ChatMessage message(std::move(init));
    std::vector<double> costs;
    for (std::size_t at = 0; at < text.size(); at += deltaBytes) {
        message.appendText(text.substr(at, deltaBytes));
        const auto start = std::chrono::steady_clock::now();
        screen.take(message);
        costs.push_back(millisecondsSince(start));
    }
    return costs;
}

// The deltas' costs as counters: the mean of the first and of the last
// `edge` deltas (named `firstName` and `lastName`), how much dearer the
// last are, the slowest delta and where it came, and how many there were.
// The mean of them all.
double countCosts(benchmark::State &state, const std::vector<double> &costs, std::ptrdiff_t edge, const char *firstName, const char *lastName)
{
    const auto mean = [](auto first, auto last) { return std::accumulate(first, last, 0.0) / double(std::distance(first, last)); };
    const double first = mean(costs.begin(), costs.begin() + edge);
    const double last = mean(costs.end() - edge, costs.end());
    state.counters[firstName] = first;
    state.counters[lastName] = last;
    state.counters["last_over_first"] = last / first;
    const auto slowest = std::max_element(costs.begin(), costs.end());
    state.counters["slowest_ms"] = *slowest;
    state.counters["slowest_at"] = double(slowest - costs.begin());
    state.counters["deltas"] = double(costs.size());
    return mean(costs.begin(), costs.end());
}

void BM_StreamOneLongBlock(benchmark::State &state)
{
    const std::string text = block(Shape(state.range(0)));
    {
        // What the process does once, at the first reply it shows (fonts
        // opened, shaping tables read), is not a delta's cost.
        Screen warm;
        streamed(text.substr(0, 4096), warm);
    }
    for (auto _ : state) {
        Screen screen;
        const std::vector<double> costs = streamed(text, screen);
        state.counters["delta_mean_ms"] = countCosts(state, costs, 1000, "first1000_ms", "delta_last1000_ms");
        state.counters["rows"] = double(screen.items.size());

        const auto start = std::chrono::steady_clock::now();
        const std::vector<MarkdownChunk> chunks = AssistantMarkdown::chunks(AssistantMarkdown::lines(text));
        benchmark::DoNotOptimize(screen.set(ProseRun::text({std::make_shared<const std::vector<MarkdownChunk>>(chunks), kSize, kSize * 0.32, std::nullopt, std::nullopt}, *screen.open, false)));
        state.counters["whole_once_ms"] = millisecondsSince(start);
    }
}
BENCHMARK(BM_StreamOneLongBlock)->ArgName("shape")->DenseRange(NumberedList, WideRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// Tables streamed in 20-byte deltas beside prose of 100 KB: a delta must
// cost what it adds, for a table's rows, one row's cells and a head's cells
// and rule as for prose. Each round is a reply streamed afresh; the
// round's time is the benchmark's, min/median/max over the repetitions.
enum TableShape { ManyRows, OneWideRow, WideHead, Prose };

std::string tableText(TableShape shape)
{
    std::string out = "Here is the table:\n\n";
    switch (shape) {
    case ManyRows:
        out += "| file | ms |\n|---|--:|\n";
        for (int k = 1; k <= 5000; ++k) out += "| m" + std::to_string(k) + " | " + std::to_string(k % 97) + " |\n";
        break;
    case OneWideRow:
        out += "| name | value |\n|---|---|\n|";
        for (int k = 0; k < 20000; ++k) out += " c |";
        break;
    case WideHead:
        out += "|";
        for (int k = 0; k < 10000; ++k) out += " h |";
        out += "\n|";
        for (int k = 0; k < 10000; ++k) out += "---|";
        out += "\n";
        break;
    case Prose:
        for (int k = 1; out.size() < kBlockBytes; ++k) {
            const std::string n = std::to_string(k);
            out += "Step " + n + " moved `module_" + n + "` and kept the **offsets** as written.";
            out += k % 4 == 0 ? "\n\n" : " ";
        }
        break;
    }
    return out;
}

void BM_StreamTableInDeltas(benchmark::State &state)
{
    constexpr std::size_t kTableDelta = 20;
    const std::string text = tableText(TableShape(state.range(0)));
    {
        Screen warm;
        streamed(text.substr(0, 4096), warm, kTableDelta);
    }
    for (auto _ : state) {
        Screen screen;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<double> costs = streamed(text, screen, kTableDelta);
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        countCosts(state, costs, 500, "first500_ms", "last500_ms");
    }
}
BENCHMARK(BM_StreamTableInDeltas)
    ->ArgName("shape")
    ->DenseRange(ManyRows, Prose)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double> &values) { return *std::min_element(values.begin(), values.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); });

} // namespace
} // namespace tamb

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
