// The editor's colouring paths on a real text storage and layout manager,
// 1 MB of TypeScript shown about 40 lines at a time in the middle:
// - a keystroke: the edit announced, made in the storage, reparsed
//   incrementally, the visible lines recoloured and laid out again (in a
//   comment, and inside an identifier), then the main-queue turn after it,
//   where the edit settles (counted apart: key_ms and turn_ms per edit);
// - one step of a live scroll by a line: the exposed line coloured into
//   the glide table and typeset through the render delegate.

#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorHighlightView.h"
#include "editor/host/HighlightRenderDelegate.h"

#include "syntax/TreeSitterHighlighter.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"
#include "../support/BenchMain.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include "../support/BenchSampleText.h"

using namespace tamb;
using namespace tamb::editor;

namespace {

std::u16string typeScriptText(size_t minimum)
{
    const std::string text = benchsupport::typeScriptSample(minimum, false);
    return std::u16string(text.begin(), text.end());
}

// A text storage, layout manager and highlighting, parsed and coloured,
// the view in the middle of the text.
struct Editor {
    wordloom::TextStorage storage;
    wordloom::MultiStorageDelegate delegates;
    wordloom::testing::FakeTextView view;
    std::unique_ptr<wordloom::TextLayoutManager> manager;
    std::unique_ptr<EditorHighlighting> highlighting;
    double lineHeight = 0;
    double middleY = 0;

    Editor() : storage(typeScriptText(1 << 20))
    {
        manager = std::make_unique<wordloom::TextLayoutManager>(&storage, 1.0, false, &view, &view);
        manager->setFragmentView(&view);
        storage.setDelegate(&delegates);
        delegates.addDelegate(manager.get());
        view.visible = QRectF(0, 0, 900, 700);
        highlighting = std::make_unique<EditorHighlighting>(storage, *manager, delegates, std::filesystem::path("/bench/big.ts"), false,
                                                            std::nullopt);
        highlighting->highlighter().waitForBackgroundParsesBlocking();
        while (highlighting->highlighter().parsedLength() != storage.length()) QCoreApplication::processEvents();
        lineHeight = manager->estimateLineHeight();
        middleY = manager->textLineForOffset(storage.length() / 2)->yPos;
        view.visible.moveTop(middleY);
        highlighting->viewportChanged();
        QCoreApplication::processEvents();
        manager->layoutLines();
    }
};

// Arg 0 types inside a comment, arg 1 inside an identifier (which the
// carried locals cannot follow, so they are solved again).
void BM_Keystroke_TypeScript1MB(benchmark::State &state)
{
    Editor editor;
    const TextRange visible = *editor.highlighting->view().visibleTextRange();
    const std::u16string text = editor.storage.string();
    const std::u16string_view target = state.range(0) == 0 ? u"// fall back" : u"label.length";
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(text.find(target, static_cast<size_t>(visible.location))) + 3;
    double keyMilliseconds = 0;
    double turnMilliseconds = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Type a character and delete it again: two edits per iteration,
        // each followed by the main-queue turn that settles it.
        for (const auto &[range, replacement] : {std::pair<TextRange, std::u16string_view>{{at, 0}, u"x"}, {{at, 1}, u""}}) {
            timer.start();
            editor.highlighting->replaceCharacters(range, replacement);
            editor.manager->layoutLines();
            keyMilliseconds += double(timer.nsecsElapsed()) / 1e6;
            timer.start();
            QCoreApplication::processEvents();
            editor.manager->layoutLines();
            turnMilliseconds += double(timer.nsecsElapsed()) / 1e6;
        }
    }
    editor.highlighting->flushEditPass();
    const double edits = static_cast<double>(state.iterations() * 2);
    state.counters["edits"] = benchmark::Counter(edits, benchmark::Counter::kIsRate);
    // Per edit: until the visible lines are coloured and laid out, and the
    // turn after it.
    state.counters["key_ms"] = keyMilliseconds / edits;
    state.counters["turn_ms"] = turnMilliseconds / edits;
}

void BM_LiveScrollStep_TypeScript1MB(benchmark::State &state)
{
    Editor editor;
    editor.highlighting->liveScrollWillStart();
    editor.highlighting->viewportChanged();
    double y = editor.middleY;
    for (auto _ : state) {
        y += editor.lineHeight;
        editor.view.visible.moveTop(y);
        editor.highlighting->viewportChanged();
        editor.manager->layoutLines();
    }
    editor.highlighting->liveScrollDidEnd();
    state.counters["overlaid"] = static_cast<double>(editor.highlighting->renderDelegate().overlaidLineCount());
}

} // namespace

BENCHMARK(BM_Keystroke_TypeScript1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveScrollStep_TypeScript1MB)->Unit(benchmark::kMicrosecond)->Iterations(2000);

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QGuiApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
