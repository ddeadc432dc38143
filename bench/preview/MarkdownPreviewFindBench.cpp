// Find in the rendered page of a 5,000-line markdown document.
//   First search: the anchor; the page's segments are built for the text.
//   Second query: another word over the same text, the segments reused;
//   the budget is a frame (16 ms) on the main thread.

#include "../BenchWidgetsMain.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "preview/markdown/MarkdownPreviewFinder.h"
#include "preview/markdown/MarkdownPreviewView.h"
#include "workspace/AppModel.h"
#include "workspace/tests/preview/PreviewedMarkdown.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace tamb;

// 5,000 lines: headings, paragraphs, lists, quotes and fences.
std::string document()
{
    std::string text;
    int lines = 0;
    for (int section = 0; lines < 5000; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n";
        text += "Some **prose** with `code`, a [link](https://example.com/" + std::to_string(section) + ") and words to find.\n";
        text += "A second line of the paragraph with the needle in it.\n\n";
        text += "- an item\n- another item with filler\n\n";
        text += "> a quoted filler line\n\n";
        text += "```\nint needle = " + std::to_string(section) + ";\n```\n\n";
        lines += 16;
    }
    return text;
}

struct Page : PreviewedMarkdown {
    std::unique_ptr<MarkdownPreviewView> view;

    Page() : PreviewedMarkdown(QStringLiteral("big.md"), document())
    {
        view = std::make_unique<MarkdownPreviewView>(model->previewFace(), pane, tab, MarkdownPreviewView::Settings{});
        view->resize(1000, 800);
        view->show();
        QCoreApplication::processEvents();
    }
};

Page &page()
{
    static Page *shared = new Page;
    return *shared;
}

void firstSearch(benchmark::State &state)
{
    Page &shown = page();
    auto engine = shown.view->engine();
    int round = 0;
    for (auto _ : state) {
        // A new render key: the segments are built again, as for a new text.
        shown.view->finder()->renderKey = "bench" + std::to_string(round++);
        engine->search(round % 2 ? "needle" : "filler");
        shown.view->viewport()->repaint();
    }
    state.counters["matches"] = double(engine->matches().size());
}

void secondQuery(benchmark::State &state)
{
    Page &shown = page();
    auto engine = shown.view->engine();
    engine->search("needle");
    int round = 0;
    for (auto _ : state) {
        engine->search(round++ % 2 ? "needle" : "filler");
        shown.view->viewport()->repaint();
    }
    state.counters["matches"] = double(engine->matches().size());
}

} // namespace

BENCHMARK(firstSearch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(secondQuery)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
