// The main thread's share of a chatty headless run with its output popover
// open: 20 MB of coloured build output arrives in the runner's batches
// (about a tenth of a second of output each, 200 KB at 2 MB/s). Each update
// is a turn of the main loop: a delivery (the runner's append with its
// decoding and 256 KiB cap, then the popover's first render step and a
// paint), or one of the render steps the popover queues after it (a paint
// each), as many as the tenth of a second until the next delivery holds.
// Counters: the slowest single turn (the budget: 16 ms) and the mean. The anchor is ANSITextParser alone over the same 20 MB in
// the same run, in batches of the same size.

#include "../BenchWidgetsMain.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "foundation/ANSITextParser.h"
#include "run/HeadlessRunner.h"
#include "run/view/RunOutputPopover.h"

namespace {

constexpr size_t totalBytes = 20 * 1024 * 1024;
constexpr size_t batchBytes = 200 * 1024;

const std::string &colouredOutput()
{
    static const std::string text = [] {
        std::string out;
        out.reserve(totalBytes + 256);
        for (size_t line = 0; out.size() < totalBytes; ++line) {
            out += "\x1b[1;34m[" + std::to_string(line % 100) + "%]\x1b[0m compiling \x1b[32msrc/module_" + std::to_string(line) +
                   ".cpp\x1b[0m";
            if (line % 7 == 0) out += " \x1b[33mwarning:\x1b[0m unused variable 'x'";
            out += line % 13 == 0 ? "\r" : "\n";
        }
        return out;
    }();
    return text;
}

void BM_PopoverFollowsTwentyMegabytes(benchmark::State &state)
{
    const std::string &all = colouredOutput();
    double slowest = 0;
    double total = 0;
    size_t updates = 0;
    for (auto _ : state) {
        // The popover's output area: the text view between the header's
        // and footer's bands, with the ghost of what runs on under them.
        tamb::RunOutputContainerView area;
        area.resize(458, 304);
        area.applyInsets(38, 48);
        area.show();
        tamb::RunOutputTextView &view = *area.textView();
        // The popover is open: its fonts and first paint are done.
        view.setOutput(all.substr(0, 4096), false, true);
        area.repaint();
        view.setOutput(std::string(), false, true);
        tamb::HeadlessRunner::Output output;
        const auto turn = [&](const std::function<void()> &work) {
            const auto started = std::chrono::steady_clock::now();
            work();
            area.repaint();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            slowest = std::max(slowest, ms);
            total += ms;
            ++updates;
            return ms;
        };
        for (size_t at = 0; at < all.size(); at += batchBytes) {
            double spent = turn([&] {
                tamb::HeadlessRunner::appendOutput(output, std::string_view(all).substr(at, batchBytes));
                view.setOutput(output.text, output.truncated, true);
            });
            while (view.renderPending() && spent < 100) spent += turn([&] { view.renderStep(); });
        }
        while (view.renderPending()) turn([&] { view.renderStep(); });
        benchmark::DoNotOptimize(view.document()->characterCount());
    }
    state.counters["maxUpdateMs"] = slowest;
    state.counters["meanUpdateMs"] = updates ? total / double(updates) : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_PopoverFollowsTwentyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_AnchorParserAlone(benchmark::State &state)
{
    const std::string &all = colouredOutput();
    const tamb::ANSIStyles styles;
    double slowest = 0;
    for (auto _ : state) {
        tamb::ANSITextParser parser;
        std::string pending;
        for (size_t at = 0; at < all.size(); at += batchBytes) {
            const auto started = std::chrono::steady_clock::now();
            pending.append(std::string_view(all).substr(at, batchBytes));
            const auto result = parser.parse(pending, styles);
            pending.erase(0, result.consumed);
            benchmark::DoNotOptimize(result.ops.size());
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        }
    }
    state.counters["maxUpdateMs"] = slowest;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_AnchorParserAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runWidgetBenchmarks(argc, argv);
}
