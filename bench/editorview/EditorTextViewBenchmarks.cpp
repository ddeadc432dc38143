// Per-key cost of the editor's text view, with its typing aids, in files of
// growing size: typing, Return (auto-indent) and Backspace (pair deletion
// checks) in the middle of the file. The time per key must stay flat as the
// file grows.

#include "editor/view/EditorTextView.h"

#include "foundation/DefaultsStore.h"

#include "../BenchWidgetsMain.h"
#include "../support/BenchKeyedTextView.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tamb;

QString documentOf(int lines)
{
    return benchsupport::numberedLines(lines, QStringLiteral("    call(%1, \"of the document\");\n"));
}

struct Editor : benchsupport::KeyedTextView<EditorTextView> {
    explicit Editor(int lines) : defaults(directory.filePath(QStringLiteral("defaults.json")).toStdString())
    {
        auto made = std::make_unique<EditorTextView>(documentOf(lines), benchsupport::benchTextFont(), Qt::black, 1.0, false, true,
                                                     true, 1.0, false, nullptr, nullptr, &clock);
        made->setDefaults(&defaults);
        show(std::move(made));
    }
    // The view goes before the defaults it writes to.
    ~Editor() { view.reset(); }

    QTemporaryDir directory;
    DefaultsStore defaults;
};

void BM_EditorTypeIntoTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    editor.typeLetters(state);
    state.counters["lines"] = double(state.range(0));
}

void BM_EditorReturnInTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    editor.pressEachIteration(state, Qt::Key_Return, QStringLiteral("\r"));
    state.counters["lines"] = double(state.range(0));
}

void BM_EditorBackspaceInTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    editor.pressEachIteration(state, Qt::Key_Backspace);
    state.counters["lines"] = double(state.range(0));
}

BENCHMARK(BM_EditorTypeIntoTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorReturnInTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorBackspaceInTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
