// 16 panes (four stacks of four, side by side) in a 1600 × 1000 container.
//
//   build/bench/tamb_window_panes_bench
//
// BM_LayoutPassGeometry: the widget-free pass (frames, dividers, collapsed
// panes). BM_ContainerLayoutPass: the container's pass applying it to 16
// host widgets and 15 handles; it fails when a pass creates any widget.
// BM_DividerStep: one mouse move on a divider of the root split and the
// single layout pass it requests; BM_DividerStepPainted also repaints the
// window, as the next frame would.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include "window/PaneGeometry.h"
#include "window/view/panes/DividerHandleView.h"
#include "window/view/panes/PaneContainerView.h"
#include "workspace/AppModel.h"
#include "../support/BenchMain.h"

namespace {

using namespace tamb;

struct SixteenPanes {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::vector<std::shared_ptr<EditorPane>> panes;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PaneContainerView *container = new PaneContainerView(window.get());
    Uuid rootID = Uuid::random();

    SixteenPanes()
    {
        std::vector<PaneLayout> stacks;
        for (int column = 0; column < 4; ++column) {
            std::vector<PaneLayout> leaves;
            for (int row = 0; row < 4; ++row) {
                panes.push_back(std::make_shared<EditorPane>(model));
                leaves.push_back(PaneLayout::leaf(panes.back()->id));
            }
            stacks.push_back(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {1, 1, 1, 1}, leaves));
        }
        model->setPanes(panes);
        model->setLayout(PaneLayout::makeSplit(rootID, SplitOrientation::Horizontal, {1, 1, 1, 1}, stacks));
        window->resize(1600, 1000);
        container->setGeometry(0, 0, 1600, 1000);
        PaneContainerView::HostFactory factory;
        factory.make = [](const std::shared_ptr<EditorPane> &, const LeafInfo &) { return new QWidget; };
        container->configure(model, model->layout(), 0, std::nullopt, false, factory);
        window->show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

SixteenPanes &world()
{
    static SixteenPanes panes;
    return panes;
}

void BM_LayoutPassGeometry(benchmark::State &state)
{
    SixteenPanes &w = world();
    const PaneRect area = paneArea({0, 0, 1600, 1000});
    for (auto _ : state) {
        PaneLayoutPass pass = layoutPanes(w.model->layout(), area, {}, {});
        benchmark::DoNotOptimize(pass);
    }
}
BENCHMARK(BM_LayoutPassGeometry)->Unit(benchmark::kMicrosecond);

void BM_ContainerLayoutPass(benchmark::State &state)
{
    SixteenPanes &w = world();
    const qsizetype before = w.container->children().size();
    for (auto _ : state) w.container->layoutPanes();
    if (w.container->children().size() != before) state.SkipWithError("a layout pass made a view");
    state.counters["hosts"] = double(w.container->hosts().size());
    state.counters["handles"] = double(w.container->handles().size());
}
BENCHMARK(BM_ContainerLayoutPass)->Unit(benchmark::kMicrosecond);

void dividerSteps(benchmark::State &state, bool paint)
{
    SixteenPanes &w = world();
    DividerHandleView *handle = w.container->handles().at({w.rootID, 1});
    const QPointF start(5.5, 500);
    QMouseEvent press(QEvent::MouseButtonPress, start, start, handle->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    int step = 0;
    for (auto _ : state) {
        // Back and forth across 200 points, clear of detents and snaps.
        const double x = 700 + (step++ % 200);
        const QPointF local = handle->mapFrom(w.container, QPointF(x, 500));
        QMouseEvent move(QEvent::MouseMove, local, local, handle->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QCoreApplication::sendPostedEvents(w.container, QEvent::LayoutRequest);
        if (paint) w.window->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, start, handle->mapToGlobal(start), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}
void BM_DividerStep(benchmark::State &state) { dividerSteps(state, false); }
BENCHMARK(BM_DividerStep)->Unit(benchmark::kMicrosecond);
// The same step with the window painted afterwards (plain hosts).
void BM_DividerStepPainted(benchmark::State &state) { dividerSteps(state, true); }
BENCHMARK(BM_DividerStepPainted)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    QApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
