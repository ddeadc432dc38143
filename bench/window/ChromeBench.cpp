// The window's chrome on its hot paths, each beside the anchor it is judged
// against in the same run.
//
//   build/bench/tamb_window_chrome_bench
//
// BM_TabBarLayoutPass: one layout pass of a bar of 200 tabs (titles,
// capsule widths, slot frames, edges, the scrolling choice); it fails when
// a pass makes a widget. Anchor: BM_HBoxLayoutOf200Labels, a QHBoxLayout of
// 200 labels laid out once. Budget: 4 ms.
// BM_CursorDecision: the arbiter's decision under the pointer in a window
// of 2,000 widgets. Anchor: BM_WidgetAt, QApplication::widgetAt at the same
// point. Budget: twice the anchor.
// BM_TitleBandRelayout16Columns: the title band of a window of 16 pane
// columns placing its toggle and its 16 title slots again, as after a
// divider moves. Budget: 2 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/panes/PaneLayout.h"
#include "foundation/view/CursorArbiter.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/root/ContentView.h"
#include "window/view/tabs/TabBarView.h"
#include "workspace/AppModel.h"
#include "../support/BenchMain.h"

namespace {

using namespace tamb;

struct TwoHundredTabs {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    TabBarView *bar = nullptr;

    TwoHundredTabs()
    {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (int i = 0; i < 200; ++i) {
            auto tab = std::make_shared<EditorTab>(TabKind::Document);
            tab->url = "/project/src/module" + std::to_string(i) + "/file_" + std::to_string(i * 7) + ".cpp";
            tabs.push_back(tab);
        }
        pane->setTabs(tabs);
        pane->setActiveTabID(tabs[100]->id);
        bar = new TabBarView(model, pane, TabBarView::Services{}, window.get());
        window->resize(1200, 40);
        bar->setGeometry(0, 0, 1200, 40);
        window->show();
        QCoreApplication::processEvents();
    }
};

void BM_TabBarLayoutPass(benchmark::State &state)
{
    static TwoHundredTabs world;
    const qsizetype before = world.window->findChildren<QWidget *>().size();
    for (auto _ : state) world.bar->relayout();
    if (world.window->findChildren<QWidget *>().size() != before) state.SkipWithError("a layout pass made a widget");
    state.counters["slots"] = double(world.bar->geometry()->slotFrames().size());
}
BENCHMARK(BM_TabBarLayoutPass)->Unit(benchmark::kMicrosecond);

void BM_HBoxLayoutOf200Labels(benchmark::State &state)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    for (int i = 0; i < 200; ++i)
        layout->addWidget(new QLabel(QStringLiteral("file_%1.cpp").arg(i * 7), &window));
    window.resize(1200, 40);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        layout->invalidate();
        layout->activate();
    }
}
BENCHMARK(BM_HBoxLayoutOf200Labels)->Unit(benchmark::kMicrosecond);

// 2,000 widgets: 40 columns of 50 rows of plain views, the pointer over
// one deep in the middle.
struct TwoThousandWidgets {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPoint point{610, 405};

    TwoThousandWidgets()
    {
        window->setGeometry(0, 0, 1200, 800);
        for (int column = 0; column < 40; ++column) {
            auto *stack = new QWidget(window.get());
            stack->setGeometry(column * 30, 0, 30, 800);
            for (int row = 0; row < 49; ++row) (new QWidget(stack))->setGeometry(0, row * 16, 30, 16);
        }
        window->show();
        QCoreApplication::processEvents();
    }
};

TwoThousandWidgets &crowd()
{
    static TwoThousandWidgets world;
    return world;
}

void BM_CursorDecision(benchmark::State &state)
{
    TwoThousandWidgets &world = crowd();
    CursorArbiter &arbiter = CursorArbiter::shared();
    const QPoint global = world.window->mapToGlobal(world.point);
    for (auto _ : state) {
        QWidget *window = arbiter.windowUnderMouse(global);
        benchmark::DoNotOptimize(arbiter.resolveClaim(window, world.point));
    }
}
BENCHMARK(BM_CursorDecision)->Unit(benchmark::kMicrosecond);

void BM_WidgetAt(benchmark::State &state)
{
    TwoThousandWidgets &world = crowd();
    const QPoint global = world.window->mapToGlobal(world.point);
    for (auto _ : state) benchmark::DoNotOptimize(QApplication::widgetAt(global));
}
BENCHMARK(BM_WidgetAt)->Unit(benchmark::kMicrosecond);

struct SixteenColumns {
    QTemporaryDir folder;
    DefaultsStore defaults{folder.filePath(QStringLiteral("defaults.json")).toStdString()};
    std::unique_ptr<ContentView> view;

    SixteenColumns()
    {
        ContentView::Services services;
        services.defaults = &defaults;
        services.makeModel = [this] {
            AppModel::Services model;
            model.defaults = &defaults;
            model.scanGitStatus = false;
            return AppModel::make(model);
        };
        view = std::make_unique<ContentView>(services);
        view->resize(2400, 800);
        view->show();
        const std::shared_ptr<AppModel> &model = view->model();
        std::vector<std::shared_ptr<EditorPane>> panes;
        std::vector<PaneLayout> leaves;
        for (int column = 0; column < 16; ++column) {
            auto pane = std::make_shared<EditorPane>(model);
            auto tab = std::make_shared<EditorTab>(TabKind::Document);
            tab->url = "/project/src/column" + std::to_string(column) + "/parseFileName.cpp";
            pane->setTabs({tab});
            pane->setActiveTabID(tab->id);
            panes.push_back(pane);
            leaves.push_back(PaneLayout::leaf(pane->id));
        }
        model->setPanes(panes);
        model->setLayout(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, std::vector<double>(16, 1), leaves));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

void BM_TitleBandRelayout16Columns(benchmark::State &state)
{
    static SixteenColumns world;
    TitleBandView *band = world.view->titleBand();
    band->relayout();
    if (band->shownSlots().size() != 16) state.SkipWithError("the band does not show 16 titles");
    for (auto _ : state) band->relayout();
    state.counters["slots"] = double(band->shownSlots().size());
}
BENCHMARK(BM_TitleBandRelayout16Columns)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
