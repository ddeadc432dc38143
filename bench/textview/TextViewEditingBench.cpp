// Per-keystroke cost of the text view in files of growing size: typing into
// the middle of the file, and holding a movement key that walks across it.
// The time per key must stay flat as the file grows. A key in the middle of
// one long wrapped line is timed with the paint it causes.

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include "../BenchWidgetsMain.h"
#include "../support/BenchKeyedTextView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wordloom;

QString documentOf(int lines) { return benchsupport::numberedLines(lines, QStringLiteral("    line %1 of the document;\n")); }

// One line of `units` units: words of prose, a few thousand to a row.
QString longLineOf(int units)
{
    static const QString words = QStringLiteral("the quick brown fox jumps over a lazy dog while seven wizards quietly hex ");
    QString text;
    text.reserve(units);
    while (text.size() + words.size() <= units)
        text += words;
    text += QString(units - text.size(), QLatin1Char('x'));
    return text;
}

struct Editor : benchsupport::KeyedTextView<TextView> {
    explicit Editor(int lines) : Editor(documentOf(lines), false) {}
    Editor(const QString &text, bool wrap)
    {
        show(std::make_unique<TextView>(text, benchsupport::benchTextFont(), Qt::black, 1.0, wrap, true, true, 1.0, false, nullptr,
                                        nullptr, &clock));
    }
};

void BM_TypeIntoTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    editor.typeLetters(state);
    state.counters["lines"] = double(state.range(0));
}

// A key in the middle of one long wrapped line, its rows wrapped again and
// painted (the events the key leaves are handled before the next).
void BM_TypeIntoAWrappedLongLine(benchmark::State &state)
{
    Editor editor(longLineOf(int(state.range(0))), true);
    QApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        const char letter = char('a' + typed % 26);
        editor.key(Qt::Key_A + typed % 26, QString(QChar(letter)));
        QApplication::processEvents();
        ++typed;
    }
    state.counters["units"] = double(state.range(0));
}

// A paste of 20,000 units into the middle of one long wrapped line, and its
// undo, each with the paint it causes.
void BM_PasteIntoAWrappedLongLine(benchmark::State &state)
{
    Editor editor(longLineOf(int(state.range(0))), true);
    QApplication::processEvents();
    const std::u16string pasted = longLineOf(20000).toStdU16String();
    bool undo = false;
    for (auto _ : state) {
        const TextRange caret = editor.view->selectionManager()->selectedRanges().front();
        if (undo)
            editor.view->replaceCharacters(TextRange(caret.location - TextOffset(pasted.size()), TextOffset(pasted.size())), u"");
        else
            editor.view->replaceCharacters(caret, pasted);
        editor.view->layoutIfNeeded();
        QApplication::processEvents();
        undo = !undo;
    }
    state.counters["units"] = double(state.range(0));
}

// `key` pressed once an iteration in the middle of a text of as many
// lines as the benchmark's argument.
void pressInTheMiddle(benchmark::State &state, Qt::Key key)
{
    Editor editor(int(state.range(0)));
    editor.pressEachIteration(state, key);
    state.counters["lines"] = double(state.range(0));
}

void BM_HoldDownAcrossTheMiddle(benchmark::State &state)
{
    pressInTheMiddle(state, Qt::Key_Down);
}

void BM_HoldRightAcrossTheMiddle(benchmark::State &state)
{
    pressInTheMiddle(state, Qt::Key_Right);
}

void BM_BackspaceInTheMiddle(benchmark::State &state)
{
    pressInTheMiddle(state, Qt::Key_Backspace);
}

// A key and its colours landing, as a highlighter's reparse lands after
// each key: the typed line's colours change (two colours in turn) and the
// pass that follows lays out that line. Neither pass may cost a walk over
// every shown line.
void BM_TypeAndRecolourTheLine(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    TextStorage &storage = *editor.view->textStorage();
    TextLayoutManager &layout = *editor.view->layoutManager();
    int typed = 0;
    for (auto _ : state) {
        const char letter = char('a' + typed % 26);
        editor.key(Qt::Key_A + typed % 26, QString(QChar(letter)));
        const TextOffset caret = editor.view->selectionManager()->selectedRanges().front().location;
        const auto line = layout.textLineForOffset(caret);
        storage.setForegroundColor(line->range, typed % 2 ? 0xff2060c0u : 0xffc02060u);
        editor.view->layoutIfNeeded();
        ++typed;
    }
    state.counters["lines"] = double(state.range(0));
}

// The snapshot every key takes of the text (a background parse reads it),
// each after a character typed into the middle: it must stay a pass over
// the file's chunks, never a lookup of each one.
void BM_SnapshotAfterAKey(benchmark::State &state)
{
    TextStorage storage(documentOf(int(state.range(0))).toStdU16String());
    const TextOffset middle = storage.length() / 2;
    for (auto _ : state) {
        storage.replaceCharacters(TextRange(middle, 0), u"a");
        benchmark::DoNotOptimize(storage.snapshot());
    }
    state.counters["lines"] = double(state.range(0));
}

// The same, the way a key in the app finds the text: between two keys the
// processor's caches have held the paint, the glides and the reparse, so
// the snapshot reads the chunks from memory. 64 MB are written between
// iterations (not timed) to push the text's chunks out of the caches.
void BM_SnapshotAfterAKeyFromMemory(benchmark::State &state)
{
    TextStorage storage(documentOf(int(state.range(0))).toStdU16String());
    const TextOffset middle = storage.length() / 2;
    std::vector<char> other(std::size_t(64) << 20, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < other.size(); i += 64)
            other[i] = char(other[i] + 1);
        benchmark::ClobberMemory();
        storage.replaceCharacters(TextRange(middle, 0), u"a");
        state.ResumeTiming();
        benchmark::DoNotOptimize(storage.snapshot());
    }
    state.counters["lines"] = double(state.range(0));
}

// 1,000 keys per run, in files of 1,000, 10,000 and 100,000 lines (typing
// and deleting also in one of 3,000,000 lines, a large file's size, whose
// lines stay in shared runs until they are looked at).
BENCHMARK(BM_TypeIntoTheMiddle)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(3000000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeIntoAWrappedLongLine)->Arg(100000)->Arg(3000000)->Arg(20000000)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasteIntoAWrappedLongLine)->Arg(3000000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldDownAcrossTheMiddle)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoldRightAcrossTheMiddle)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotAfterAKey)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(3000000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotAfterAKeyFromMemory)->Arg(100000)->Arg(3000000)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAndRecolourTheLine)->Arg(1000)->Arg(100000)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackspaceInTheMiddle)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(3000000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
