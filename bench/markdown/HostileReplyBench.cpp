// Finished agent replies built to make the transcript's rendering crawl,
// put on screen the way the transcript puts a finished reply there: the
// markdown cut into blocks and prose runs, each run rendered (inline
// markdown, link, path and commit detection, the room around code pills),
// its links inked, then set in the column by the typesetter with the
// plates and markers it draws, and the first screen painted. Each family
// comes in a ladder of 10 KB, 100 KB and 1 MB; rendering must grow with the
// text, not its square.
//
//   build/bench/tamb_markdown_hostile_bench --benchmark_repetitions=5
//
// Families: a reply of "]" alone; a list of file names with commit
// hashes; a paragraph of inline code spans; 100 links a 10 KB (bare hosts,
// paths with lines, URLs in brackets); and all of them mixed.
// Counters (milliseconds): parse_ms, render_ms, typeset_ms, paint_ms (the
// first screen of the column painted, each row clipped to it as the canvas
// clips), their sum on_screen_ms, longest_step_ms (the longest of those
// steps, each one main-thread work the transcript does in one go), and the
// anchor in the same run, plain_typeset_ms: the same bytes set as plain
// text by the same typesetter at the same width; over_plain is on_screen
// over it.
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/ProseText.h"
#include "assistant/ui/markdown/StreamSegments.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include "HostileReplies.h"
#include "../support/BenchMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include "../support/BenchTiming.h"

namespace {

using namespace tamb;

constexpr double kSize = 15;
constexpr double kColumn = 720;

using namespace hostile;

using benchsupport::millisecondsSince;

// Links in the link colour, as the transcript's canvas inks them.
AttrString inked(const AttrString &source)
{
    std::vector<AttrString::Range> ranges;
    source.forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (attributes.link && !attributes.link->empty()) ranges.push_back(range);
    });
    AttrString out = source;
    const RichColor ink(QColor(10, 132, 255));
    out.modifyEach(ranges, [&](std::size_t, TextAttributes &attributes) { attributes.foreground = ink; });
    return out;
}

void BM_HostileReplyOnScreen(benchmark::State &state)
{
    const Family family = Family(state.range(0));
    const std::string text = reply(family, std::size_t(state.range(1)));
    const PathPredicate resolve = [](const std::string &path) { return workspaceFiles().count(path) > 0; };
    const QFont font = systemFont(kSize);
    std::size_t linkRuns = 0, commitRuns = 0;
    QImage screen(int(kColumn), 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        InlineRenderMemo::clear();
        auto start = std::chrono::steady_clock::now();
        const std::vector<MarkdownChunk> chunks = AssistantMarkdown::chunks(AssistantMarkdown::lines(text));
        std::vector<ProseGroup> groups = AssistantMarkdown::proseGroups(chunks);
        const double parse = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::vector<AttrString> rendered;
        for (const ProseGroup &group : groups) {
            if (const auto *run = group.run())
                rendered.push_back(inked(proseRunAttributedString(run->chunks, kSize, kSize * 0.32, std::nullopt, false, resolve)));
            else if (const auto *single = std::get_if<ProseGroup::Block>(&group.value))
                rendered.push_back(inked(proseRunAttributedString({single->chunk}, kSize, kSize * 0.32, std::nullopt, false, resolve)));
        }
        const double render = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        double height = 0;
        std::vector<RichTextLayout> layouts;
        layouts.reserve(rendered.size());
        for (const AttrString &run : rendered) {
            layouts.emplace_back(run, kColumn);
            layouts.back().setDefaultFont(font);
            layouts.back().setColoursInkedOver(true); // as the transcript's canvas sets prose
            height += layouts.back().height();
            benchmark::DoNotOptimize(findTextDecorations(layouts.back()));
        }
        const double typeset = millisecondsSince(start);

        // The first screen painted as the canvas paints it: each row that
        // meets the window drawn with the window as its clip.
        start = std::chrono::steady_clock::now();
        {
            QPainter painter(&screen);
            painter.fillRect(screen.rect(), Qt::white);
            double top = 0;
            for (const RichTextLayout &layout : layouts) {
                if (top >= screen.height()) break;
                layout.draw(painter, QPointF(0, top), QRectF(screen.rect()));
                top += layout.height();
            }
        }
        const double paint = millisecondsSince(start);

        start = std::chrono::steady_clock::now();
        RichTextLayout plain(AttrString(QString::fromStdString(text), TextAttributes{font, {}, {}, {}, 0, {}, {}, {}, {}, false, {}, {}, {}, {}, {}, {}}),
                             kColumn);
        plain.setDefaultFont(font);
        benchmark::DoNotOptimize(plain.height());
        const double anchor = millisecondsSince(start);

        linkRuns = commitRuns = 0;
        for (const AttrString &run : rendered)
            run.forEachRun([&](AttrString::Range, const TextAttributes &a) {
                linkRuns += a.link.has_value();
                commitRuns += a.commitCandidate.has_value();
            });
        state.counters["parse_ms"] = parse;
        state.counters["render_ms"] = render;
        state.counters["typeset_ms"] = typeset;
        state.counters["paint_ms"] = paint;
        state.counters["on_screen_ms"] = parse + render + typeset + paint;
        state.counters["longest_step_ms"] = std::max({parse, render, typeset, paint});
        state.counters["plain_typeset_ms"] = anchor;
        state.counters["over_plain"] = (parse + render + typeset + paint) / anchor;
        benchmark::DoNotOptimize(height);
    }
    state.counters["link_runs"] = double(linkRuns);
    state.counters["commit_runs"] = double(commitRuns);
}

void ladder(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"family", "bytes"});
    for (int family : {Brackets, Hashes, Pills, Links, Mixed})
        for (int bytes : {10 << 10, 100 << 10, 1 << 20}) bench->Args({family, bytes});
}

BENCHMARK(BM_HostileReplyOnScreen)->Apply(ladder)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
