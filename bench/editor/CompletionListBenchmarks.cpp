// The completion list as the user types and moves through it: each
// iteration installs a full list (120 ranked rows, the most the popup
// keeps) and draws the rows in view, or moves the selection one row and
// draws again. Only the rows in view are built, so the times should not
// grow with the number of rows.

#include "editor/completion/CompletionListModel.h"
#include "../BenchWidgetsMain.h"
#include "editor/completion/CompletionListView.h"
#include "editor/completion/PopupRowList.h"
#include "language/CompletionRanking.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tamb;

namespace {

std::vector<LSPCompletionItem> completionItems(int count)
{
    std::vector<LSPCompletionItem> items;
    for (int i = 0; i < count; ++i) {
        LSPCompletionItem item;
        item.label = "configurationValue" + std::to_string(i) + "ForTheWorkspace";
        item.filterText = item.sortText = item.insertText = item.label;
        item.kind = LSPCompletionItem::Kind(1 + i % 25);
        item.detail = "(property) Settings.configurationValue" + std::to_string(i) + ": string | undefined";
        items.push_back(std::move(item));
    }
    return items;
}

void drawRows(PopupRowList &list, QImage &image)
{
    image.fill(Qt::transparent);
    QPainter painter(&image);
    list.paintRows(painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
}

void BM_ShowRankedRows(benchmark::State &state)
{
    const auto items = completionItems(int(state.range(0)));
    const auto ranked = CompletionRanking::rank(items, "cVW", CompletionRanking::popupCap);
    CompletionListModel model;
    CompletionListView view(model, false);
    view.resize(CompletionListView::cardWidth, 320);
    model.replaceRows(ranked);
    view.resize(CompletionListView::cardWidth, view.fitTo(320));
    view.show(); // lays the list out
    QImage image(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        model.replaceRows(ranked);
        drawRows(*view.list(), image);
    }
    state.counters["rowsDrawn"] = view.list()->rowsPainted();
}

void BM_MoveSelection(benchmark::State &state)
{
    const auto ranked = CompletionRanking::rank(completionItems(int(state.range(0))), "", CompletionRanking::popupCap);
    CompletionListModel model;
    CompletionListView view(model, false);
    model.replaceRows(ranked);
    view.resize(CompletionListView::cardWidth, view.fitTo(320));
    view.show();
    QImage image(view.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        model.moveSelection(1);
        drawRows(*view.list(), image);
    }
}

} // namespace

BENCHMARK(BM_ShowRankedRows)->Arg(12)->Arg(120)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveSelection)->Arg(12)->Arg(120)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
