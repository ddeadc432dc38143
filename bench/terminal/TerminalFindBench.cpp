// A find keystroke in a terminal holding 10,000 scrollback lines, on the
// main thread as the find bar runs it (the next match, then the count),
// against its anchor: the same two walks through one compiled expression
// over the lines' text, prepared beforehand.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalModel.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>

#include <string>
#include <vector>

namespace {

constexpr int scrollbackLines = 10'000;
// Found nowhere: the keystroke walks every line, twice.
const std::string missing = "unicorn-7";

tamb::TerminalModel &filledTerminal()
{
    static tamb::TerminalModel *terminal = [] {
        auto *made = new tamb::TerminalModel;
        made->resize(120, 40);
        std::string text;
        for (int line = 0; line < scrollbackLines + 40; ++line)
            text += "line " + std::to_string(line) + " \x1b[32mgreen\x1b[0m the quick brown fox jumps over the lazy dog 0123456789\r\n";
        made->feed(text);
        return made;
    }();
    return *terminal;
}

void BM_TerminalFindKeystroke(benchmark::State &state)
{
    tamb::TerminalModel &terminal = filledTerminal();
    const tamb::TerminalSearchOptions options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terminal.findNext(missing, options));
        benchmark::DoNotOptimize(terminal.findAll(missing, options, 1000));
    }
    state.counters["lines"] = double(terminal.emulator().bufferLineCount());
}
BENCHMARK(BM_TerminalFindKeystroke)->Unit(benchmark::kMillisecond);

void BM_TerminalFindAnchorOneCompiledExpression(benchmark::State &state)
{
    tamb::TerminalModel &terminal = filledTerminal();
    const tamb::TerminalEmulator &emulator = terminal.emulator();
    std::vector<QString> lines;
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
        lines.push_back(QString::fromStdString(emulator.lineText(row)));
    const QRegularExpression expression(QRegularExpression::escape(QString::fromStdString(missing)),
                                        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    for (auto _ : state) {
        int found = 0;
        for (int walk = 0; walk < 2; ++walk)
            for (const QString &line : lines) {
                auto iterator = expression.globalMatch(line);
                while (iterator.hasNext()) found += int(iterator.next().capturedLength() > 0);
            }
        benchmark::DoNotOptimize(found);
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_TerminalFindAnchorOneCompiledExpression)->Unit(benchmark::kMillisecond);

} // namespace
