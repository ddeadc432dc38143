// Benchmarks of the text layout engine on a large document: building the
// line storage, the three line lookups, random single-character edits, a
// layout pass of one screen at the start, middle and end, and a line of
// 300,000 units, and a line of 100,000,000 units: its first screen and a
// scroll along it, drawn; and the first screen of a long line of thousands
// of characters never measured before; and a coloured line of code typeset
// as a key leaves it, and the caret's clusters in it, each with its anchor.

#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"
#include "../support/BenchMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace wordloom {
namespace {

constexpr int kLines = 1000000;
constexpr int kUnitsPerLine = 100; // with its line feed: a 100 MB file of 1,000,000 lines

std::u16string makeDocument(int lines, int unitsPerLine)
{
    std::u16string text;
    text.reserve(std::size_t(lines) * std::size_t(unitsPerLine));
    const std::u16string_view words = u"the quick brown fox jumps over the lazy dog while typing into a buffer; ";
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < unitsPerLine - 1; ++i)
            text.push_back(words[std::size_t((line * 7 + i) % int(words.size()))]);
        text.push_back(u'\n');
    }
    return text;
}

// One large document shared by the benchmarks (it takes a few hundred MB).
struct Document {
    Document() : storage(makeDocument(kLines, kUnitsPerLine))
    {
        view.visible = QRectF(0, 0, 1200, 900);
        view.viewport = QSizeF(1200, 900);
        manager = std::make_unique<TextLayoutManager>(&storage, 1.0, false, &view, &view);
        manager->setFragmentView(&view);
        storage.setDelegate(manager.get());
    }
    TextStorage storage;
    testing::FakeTextView view;
    std::unique_ptr<TextLayoutManager> manager;
};

Document &document()
{
    static Document instance;
    return instance;
}

void BM_BuildLineStorage1MLines100MB(benchmark::State &state)
{
    const TextStorage &storage = document().storage;
    for (auto _ : state) {
        LineStorage lines;
        buildLineStorage(lines, storage, 19);
        benchmark::DoNotOptimize(lines.count());
        state.PauseTiming();
        lines.removeAll();
        state.ResumeTiming();
    }
    state.counters["lines"] = double(kLines + 1);
    state.counters["MB"] = double(storage.length()) / 1e6;
}
BENCHMARK(BM_BuildLineStorage1MLines100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::int64_t> randomKeys(std::int64_t limit)
{
    std::mt19937_64 engine(42);
    std::uniform_int_distribution<std::int64_t> pick(0, limit - 1);
    std::vector<std::int64_t> keys(4096);
    for (auto &key : keys)
        key = pick(engine);
    return keys;
}

// `find` of one of 4096 random keys below `limit` each iteration.
template <typename Find>
void findRandomKeys(benchmark::State &state, std::int64_t limit, Find find)
{
    const auto keys = randomKeys(limit);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(find(keys[i++ & 4095]));
}

void BM_LineOfOffset(benchmark::State &state)
{
    const LineStorage &lines = document().manager->lineStorage();
    findRandomKeys(state, lines.length(), [&](std::int64_t key) { return lines.getLine(key); });
}
BENCHMARK(BM_LineOfOffset);

void BM_LineOfIndex(benchmark::State &state)
{
    const LineStorage &lines = document().manager->lineStorage();
    findRandomKeys(state, lines.count(), [&](std::int64_t key) { return lines.getLineAtIndex(key); });
}
BENCHMARK(BM_LineOfIndex);

void BM_LineOfYPosition(benchmark::State &state)
{
    const LineStorage &lines = document().manager->lineStorage();
    findRandomKeys(state, std::int64_t(lines.height()), [&](std::int64_t key) { return lines.getLineAtPosition(double(key) + 0.5); });
}
BENCHMARK(BM_LineOfYPosition);

// One screen (1200 x 900) laid out from scratch at the start, middle and
// end of the document; the lines typeset are those of the screen plus the
// 150-point padding, whatever the document's size.
void BM_LayoutPassOneScreen(benchmark::State &state)
{
    Document &doc = document();
    const double height = doc.manager->lineStorage().height();
    const double fractions[] = {0.0, 0.5, 1.0};
    const double top = std::max(0.0, fractions[state.range(0)] * height - (state.range(0) == 2 ? 900 : 0));
    const QRectF rect(0, top, 1200, 900);
    std::size_t typeset = 0;
    for (auto _ : state) {
        doc.manager->setNeedsLayout();
        const std::size_t before = doc.manager->typesetCount();
        doc.manager->layoutLines(rect);
        typeset = doc.manager->typesetCount() - before;
    }
    state.counters["linesTypeset"] = double(typeset);
}
BENCHMARK(BM_LayoutPassOneScreen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A small scroll of an already laid-out screen: only entering lines are
// typeset.
void BM_LayoutPassScrollByThreeLines(benchmark::State &state)
{
    Document &doc = document();
    const double lineHeight = doc.manager->estimateLineHeight();
    double top = doc.manager->lineStorage().height() / 3;
    doc.manager->layoutLines(QRectF(0, top, 1200, 900));
    for (auto _ : state) {
        top += 3 * lineHeight;
        doc.manager->layoutLines(QRectF(0, top, 1200, 900));
    }
}
BENCHMARK(BM_LayoutPassScrollByThreeLines)->Unit(benchmark::kMicrosecond);

// 10,000 single-character edits at random places of the 100 MB document,
// each through the text storage and the layout manager's edit path (one in
// eight types a line feed, one in eight deletes a character).
void BM_TenThousandRandomSingleCharacterEdits(benchmark::State &state)
{
    Document &doc = document();
    std::mt19937_64 engine(7);
    for (auto _ : state) {
        for (int edit = 0; edit < 10000; ++edit) {
            const std::int64_t length = doc.storage.length();
            const std::int64_t at = std::int64_t(engine() % std::uint64_t(length));
            switch (engine() % 8) {
            case 0:
                doc.storage.replaceCharacters({at, 0}, u"\n");
                break;
            case 1:
                doc.storage.replaceCharacters({at, 1}, u"");
                break;
            default:
                doc.storage.replaceCharacters({at, 0}, u"x");
                break;
            }
        }
    }
    state.counters["lines"] = double(doc.manager->lineCount());
}
BENCHMARK(BM_TenThousandRandomSingleCharacterEdits)->Unit(benchmark::kMillisecond)->Iterations(3);

// A line of code as a key leaves it, typeset again (the key's own pass and
// the one after its colours land both do this): 80 units in ten coloured
// runs. Arg 0 is the anchor, timed alike: Qt shaping the same units in one
// QTextLayout with one format, the floor under any typesetting of them.
void BM_TypesetColouredCodeLine(benchmark::State &state)
{
    AttributedText line;
    line.text = u"    def handle_request(self, request, *args, **kwargs): return self.dispatch(1)\n";
    constexpr Rgba kColours[] = {0xff0033b3, 0xff067d17, 0xff871094, 0xff1750eb, 0xff8c8c8c};
    const TextOffset length = line.length();
    for (TextOffset start = 0, k = 0; start < length; start += 8, ++k) {
        TextAttributes attributes;
        attributes.foreground = kColours[k % 5];
        if (k % 4 == 0)
            attributes.font = TextFont{{}, 0, true, false, 0};
        line.spans.push_back({{start, std::min<TextOffset>(8, length - start)}, attributes});
    }
    DisplayData data;
    data.estimatedLineHeight = 19;
    const QString string = QString::fromUtf16(line.text.data(), qsizetype(line.text.size()));
    const QFont font = resolvedFont(line.base, {});
    for (auto _ : state) {
        if (state.range(0) == 0) {
            QTextLayout layout(string, font);
            layout.beginLayout();
            QTextLine row = layout.createLine();
            layout.endLayout();
            benchmark::DoNotOptimize(row.naturalTextWidth());
        } else {
            Typesetter typesetter;
            typesetter.typeset(line, {0, length}, data, std::nullopt, {});
            benchmark::DoNotOptimize(typesetter.lineFragments.count());
        }
    }
}
BENCHMARK(BM_TypesetColouredCodeLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The caret's cluster looked up at each unit of that line (each placement
// of the caret asks once). Arg 0 is the anchor: copying the same units out
// of the storage, which every lookup does too.
void BM_CaretClustersInCode(benchmark::State &state)
{
    const std::u16string text = u"    def handle_request(self, request, *args, **kwargs): return self.dispatch(1)\n";
    const TextStorage storage(text);
    const auto length = TextOffset(text.size());
    for (auto _ : state) {
        TextOffset sum = 0;
        for (TextOffset i = 0; i < length; ++i) {
            if (state.range(0) == 0) {
                char16_t unit;
                storage.copyCharacters({i, 1}, &unit);
                sum += unit;
            } else {
                sum += composedCharacterRange(storage, i).length;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CaretClustersInCode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A single line of 300,000 units: typeset unwrapped (about 1,024 runs) and
// wrapped to 1,200 points, then a layout pass of one screen of it.
void BM_TypesetLongLine(benchmark::State &state)
{
    const bool wrap = state.range(0) != 0;
    TextStorage storage(makeDocument(1, 300001));
    testing::FakeTextView view;
    view.viewport = QSizeF(1200, 900);
    TextLayoutManager manager(&storage, 1.0, wrap, &view, &view);
    std::size_t fragments = 0;
    for (auto _ : state) {
        manager.setNeedsLayout();
        manager.layoutLines(QRectF(0, 0, 1200, 900));
        fragments = std::size_t(manager.lineStorage().first()->data->lineFragments().count());
    }
    state.counters["fragments"] = double(fragments);
}
BENCHMARK(BM_TypesetLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A document of one line of 100,000,000 units (a 100 MB file of one line)
// laid out unwrapped, as the editor shows it.
struct LongLine {
    explicit LongLine(bool wrap = false) : storage(makeDocument(1, 100000001))
    {
        view.visible = QRectF(0, 0, 1200, 900);
        view.viewport = QSizeF(1200, 900);
        manager = std::make_unique<TextLayoutManager>(&storage, 1.0, wrap, &view, &view);
        manager->setFragmentView(&view);
        storage.setDelegate(manager.get());
    }
    // The screen whose left edge is at `x`, laid out and its line drawn
    // into `image` as the content view paints it (clipped to the screen).
    void showScreenAt(double x, QImage &image)
    {
        const QRectF screen(x, 0, 1200, 900);
        view.visible = screen;
        manager->layoutLines(screen);
        const LineFragment &row = *manager->lineStorage().first()->data->lineFragments().first()->data;
        QPainter painter(&image);
        painter.translate(-x, 0);
        painter.setClipRect(screen);
        renderer.draw(row, painter, 0);
    }
    // Wrapped: the screen whose top is at `y`, laid out and its rows drawn.
    void showRowsAt(double y, QImage &image)
    {
        const QRectF screen(0, y, 1200, 900);
        view.visible = screen;
        manager->layoutLines(screen);
        const auto line = manager->lineStorage().first();
        const FragmentStorage &rows = line->data->lineFragments();
        QPainter painter(&image);
        painter.translate(0, -y);
        painter.setClipRect(screen);
        for (auto row = rows.getLineAtPosition(y); row && row->yPos < y + 900; row = rows.getLineAtIndex(row->index + 1)) {
            renderer.draw(*row->data, painter, row->yPos);
            if (row->index + 1 >= rows.count())
                break;
        }
    }
    TextStorage storage;
    testing::FakeTextView view;
    std::unique_ptr<TextLayoutManager> manager;
    LineFragmentRenderer renderer{nullptr, nullptr};
};

LongLine &longLine()
{
    static LongLine instance;
    return instance;
}

// Opening: the line typeset from scratch and its first screen drawn.
void BM_LongLineFirstScreen(benchmark::State &state)
{
    LongLine &line = longLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        line.manager->setNeedsLayout();
        line.showScreenAt(0, image);
    }
    state.counters["units"] = double(line.storage.length());
}
BENCHMARK(BM_LongLineFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scrolling right along the line a screen at a time, from its middle (past
// the 33,554,432 points the shaper's fixed point holds), each screen laid
// out and drawn; a new run is shaped every ~70 screens.
void BM_LongLineScrollOneScreen(benchmark::State &state)
{
    LongLine &line = longLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    const double width = line.manager->lineStorage().first()->data->lineFragments().first()->data->width;
    double x = width / 2;
    line.showScreenAt(x, image);
    for (auto _ : state) {
        x += 1200;
        line.showScreenAt(x, image);
    }
    state.counters["lineWidth"] = width;
}
BENCHMARK(BM_LongLineScrollOneScreen)->Unit(benchmark::kMicrosecond);

// Jumping to a far place of the line (a click in the scroll bar): the run
// there is shaped and drawn.
void BM_LongLineJump(benchmark::State &state)
{
    LongLine &line = longLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    const double width = line.manager->lineStorage().first()->data->lineFragments().first()->data->width;
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> pick(0, width - 1200);
    for (auto _ : state)
        line.showScreenAt(std::floor(pick(engine)), image);
}
BENCHMARK(BM_LongLineJump)->Unit(benchmark::kMillisecond)->Iterations(20);

// Opening a line of 20,000,000 units holding 1,000 characters the process
// never measured before (a fresh set each round, from the CJK block, which
// the fonts reach only through their fallbacks): the line typeset and its
// first screen drawn, the main thread's whole stall. Against
// BM_LongLineFirstScreen (plain ASCII, five times the units) in the same
// run. The characters are measured afterwards, in slices, on the event loop.
void BM_LongLineOfNewCharactersFirstScreen(benchmark::State &state)
{
    constexpr TextOffset kUnits = 20000000;
    constexpr int kNewCharacters = 1000;
    static const std::u16string plain = makeDocument(1, int(kUnits) + 1);
    static char16_t next = 0x4E00; // on through the block, round after round
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    double estimated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::u16string text = plain;
        for (int i = 0; i < kNewCharacters; ++i)
            text[std::size_t(i) * std::size_t(kUnits / kNewCharacters) + 7] = next++;
        TextStorage storage(text);
        testing::FakeTextView view;
        view.visible = QRectF(0, 0, 1200, 900);
        view.viewport = QSizeF(1200, 900);
        TextLayoutManager manager(&storage, 1.0, false, &view, &view);
        manager.setFragmentView(&view);
        LineFragmentRenderer renderer{nullptr, nullptr};
        state.ResumeTiming();
        manager.layoutLines(QRectF(0, 0, 1200, 900));
        const LineFragment &row = *manager.lineStorage().first()->data->lineFragments().first()->data;
        QPainter painter(&image);
        painter.setClipRect(QRectF(0, 0, 1200, 900));
        renderer.draw(row, painter, 0);
        painter.end();
        state.PauseTiming();
        estimated = manager.lineStorage().first()->data->typesetter().usesEstimatedWidths() ? 1 : 0;
        // The rest measured now, so the next round meets only new ones.
        while (!ShapedLine::measurePendingAdvances(1.0)) {
        }
        state.ResumeTiming();
    }
    state.counters["estimatedAtFirst"] = estimated;
}
BENCHMARK(BM_LongLineOfNewCharactersFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same line wrapped to 1,200 points (about 830 thousand rows).
LongLine &longWrappedLine()
{
    static LongLine instance(true);
    return instance;
}

// Opening wrapped: the line typeset (its blocks estimated) and its first
// screen wrapped and drawn.
void BM_LongWrappedLineFirstScreen(benchmark::State &state)
{
    LongLine &line = longWrappedLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        line.manager->setNeedsLayout();
        line.showRowsAt(0, image);
    }
    state.counters["height"] = line.manager->lineStorage().height();
}
BENCHMARK(BM_LongWrappedLineFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

// Jumping to a far place of the wrapped line (the scroll bar dragged): the
// blocks there are wrapped and drawn.
void BM_LongWrappedLineJump(benchmark::State &state)
{
    LongLine &line = longWrappedLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    line.showRowsAt(0, image);
    std::mt19937_64 engine(11);
    for (auto _ : state) {
        const double height = line.manager->lineStorage().height();
        line.showRowsAt(std::floor(std::uniform_real_distribution<double>(0, height - 900)(engine)), image);
    }
}
BENCHMARK(BM_LongWrappedLineJump)->Unit(benchmark::kMillisecond)->Iterations(20);

// A key typed in the middle of the 100 M-unit line, unwrapped (0) or
// wrapped (1), and the screen around it laid out and drawn again.
void BM_KeyInLongLine(benchmark::State &state)
{
    const bool wrap = state.range(0) != 0;
    LongLine &line = wrap ? longWrappedLine() : longLine();
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    TextOffset at = 50000000;
    const QRectF caret = *line.manager->rectForOffset(at);
    const double x = wrap ? 0 : std::max(0.0, caret.left() - 600);
    const double y = wrap ? std::max(0.0, caret.top() - 450) : 0;
    auto show = [&] {
        if (wrap)
            line.showRowsAt(y, image);
        else
            line.showScreenAt(x, image);
    };
    show();
    for (auto _ : state) {
        line.storage.replaceCharacters({at, 0}, u"x");
        ++at;
        show();
    }
    state.counters["units"] = double(line.storage.length());
}
BENCHMARK(BM_KeyInLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace wordloom

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QGuiApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
