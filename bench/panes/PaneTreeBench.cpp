// The pane tree's work while a tab is dragged over a full window: on every
// drag-over event the drop zones ask, for the pane under the mouse and the
// outer edges, whether a split is allowed and whether a drop would change
// anything. Each question rebuilds trees (removal, insertion, split) and
// compares shapes. A full window: 16 panes, 4 columns of 4, 2 levels.

#include <benchmark/benchmark.h>

#include "foundation/panes/PaneLayout.h"

namespace {

using namespace tamb;

struct FullWindow {
    FullWindow()
    {
        std::vector<PaneLayout> columns;
        for (int column = 0; column < 4; ++column) {
            std::vector<PaneLayout> cells;
            for (int row = 0; row < 4; ++row) {
                panes.push_back(Uuid::random());
                cells.push_back(PaneLayout::leaf(panes.back()));
            }
            columns.push_back(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {1, 2, 3, 4},
                                                    std::move(cells)));
        }
        layout = PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {1, 1, 1, 1}, std::move(columns));
    }
    std::vector<Uuid> panes;
    PaneLayout layout = PaneLayout::leaf(Uuid());
};

const SplitEdge kEdges[] = {SplitEdge::Left, SplitEdge::Right, SplitEdge::Top, SplitEdge::Bottom};

// Would dropping pane `source`'s only tab at each edge of every other pane
// leave the layout as it is? (64 questions per iteration.)
void BM_EdgeDropQuestions(benchmark::State &state)
{
    FullWindow window;
    const Uuid source = window.panes[5];
    for (auto _ : state) {
        int unchanged = 0;
        for (const auto &target : window.panes) {
            if (target == source) continue;
            auto removal = window.layout.removingLeaf(source);
            for (SplitEdge edge : kEdges) {
                auto moved = removal->layout.insertingLeaf(target, axisOf(edge), isLeadingEdge(edge), source);
                unchanged += moved && window.layout.sameShape(*moved);
            }
        }
        benchmark::DoNotOptimize(unchanged);
    }
}
BENCHMARK(BM_EdgeDropQuestions);

// May a new pane go at each outer edge of every node? (Split, then depth.)
void BM_OuterEdgeQuestions(benchmark::State &state)
{
    FullWindow window;
    std::vector<Uuid> nodes = window.panes;
    for (const auto &child : window.layout.asSplit()->children) nodes.push_back(child.nodeID());
    nodes.push_back(window.layout.nodeID());
    for (auto _ : state) {
        int allowed = 0;
        for (const auto &node : nodes)
            for (SplitEdge edge : kEdges) {
                auto split = window.layout.splitNode(Uuid::random(), node, edge);
                allowed += split && split->depth() <= 3;
            }
        benchmark::DoNotOptimize(allowed);
    }
}
BENCHMARK(BM_OuterEdgeQuestions);

// One equal-weight split of a pane and its removal again: what a split
// command and a pane close do to the tree.
void BM_SplitAndClose(benchmark::State &state)
{
    FullWindow window;
    const Uuid added = Uuid::random();
    for (auto _ : state) {
        auto split = window.layout.insertingLeaf(window.panes[10], SplitOrientation::Horizontal, false, added);
        auto even = split->equalizingParent(added);
        auto removal = even.removingLeaf(added);
        benchmark::DoNotOptimize(removal->focusPaneID);
    }
}
BENCHMARK(BM_SplitAndClose);

} // namespace

BENCHMARK_MAIN();
