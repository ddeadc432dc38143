// The Problems panel over a long list: opening it (the list made, laid
// out and drawn once) and scrolling it a page (the rows in view drawn
// again), for 10,000 problems against an anchor of 20 in the same run.
// Each should stay within a 16 ms frame, and neither should grow much
// with the number of problems: only the rows in view are drawn.

#include "../BenchWidgetsMain.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/formatting/FormatState.h"
#include "language/view/ProblemsListView.h"
#include "workspace/AppModel.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace tamb;

namespace {

struct World {
    FormatState format{&mainQueue()};
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorTab> tab;

    explicit World(int count)
    {
        AppModel::Services services;
        services.formatter = &format;
        services.scanGitStatus = false;
        model = AppModel::make(services);
        tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = "/tmp/problems-bench/big.ts";
        std::string text;
        std::vector<Diagnostic> results;
        for (int index = 0; index < count; ++index) {
            text += "let value" + std::to_string(index) + " = `unused`;\n";
            Diagnostic diagnostic;
            diagnostic.line = index + 1;
            diagnostic.column = 5;
            diagnostic.severity = index % 3 ? Diagnostic::Severity::Warning : Diagnostic::Severity::Error;
            diagnostic.message = "'value" + std::to_string(index) + "' is assigned a value but never used with `let`.";
            diagnostic.ruleId = "no-unused-vars";
            diagnostic.source = "eslint";
            if (index % 10 == 0) diagnostic.related.push_back({"/tmp/problems-bench/other.ts", index + 1, 1, "declared here"});
            results.push_back(std::move(diagnostic));
        }
        tab->setText(text);
        tab->setDiagnostics(DocumentDiagnostics::completed(std::move(results), text));
        auto pane = model->activePane();
        pane->setTabs({tab});
        pane->restoreFromTab(*tab);
    }
};

void BM_OpenProblemsList(benchmark::State &state)
{
    World world(int(state.range(0)));
    QImage image(ProblemsListView::panelWidth, 360, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ProblemsListView list(world.model);
        list.show();
        QPainter painter(&image);
        list.render(&painter);
        benchmark::DoNotOptimize(list.results().size());
    }
}

void BM_ScrollProblemsList(benchmark::State &state)
{
    World world(int(state.range(0)));
    ProblemsListView list(world.model);
    list.show();
    QScrollBar *bar = list.rowsArea()->verticalScrollBar();
    QImage image(list.rowsArea()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        QPainter painter(&image);
        list.rowsArea()->viewport()->render(&painter);
    }
}

} // namespace

BENCHMARK(BM_OpenProblemsList)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollProblemsList)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
