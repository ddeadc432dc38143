// The main thread's share of the Files outline over a 100,000-file folder,
// per frame (the budget is 16 ms):
//
// BM_ExpandToDepth5/<view>: every folder expanded one by one, down to depth
//   5 (1,365 folders; the folders are read as they open). Counters: the
//   slowest and the mean single expand, in ms, and the rows shown.
// BM_ScrollPage/<view>: with everything expanded (about 101,000 rows), one
//   page scrolled and the viewport painted: one frame per iteration.
// BM_FolderOf10000Changes/<view>: a folder whose 10,000 entries all appear
//   at once (a watcher batch): the rows brought in step, one frame.
//
// <view> 0 is the outline as the sidebar shows it (its delegate, band and
// compact folders); 1 is the anchor: the same rows model in a bare
// QTreeView with Qt's own delegate.
//
// The tree is built once per run in $TMPDIR: 1,365 folders (four subfolders
// each, five levels deep) holding 73 files each.

#include "../BenchTemporaryFolder.h"
#include "../BenchWidgetsMain.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFanOut = 4;
constexpr int kDepth = 5;
constexpr int kFilesPerFolder = 73;

void build(const std::string &folder, int depth)
{
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder + "/file" + std::to_string(i) + (i % 3 ? ".cpp" : ".txt")) << "x";
    if (depth == kDepth) return;
    for (int i = 0; i < kFanOut; ++i) build(folder + "/dir" + std::to_string(i), depth + 1);
}

const std::string &treeRoot()
{
    static const benchsupport::TemporaryFolder folder("tamb-sidebar-bench");
    static const std::string root = [] {
        build(folder.path() + "/w", 0);
        fs::create_directories(folder.path() + "/big");
        return folder.path() + "/w";
    }();
    return root;
}

// The view under test and what keeps it alive.
struct Subject {
    std::shared_ptr<AppModel> model;
    std::unique_ptr<QTreeView> view;
    FileOutlineModel *rows = nullptr;

    Subject(bool bare, const std::string &root)
    {
        auto tree = FileNode::makeRoot(root, true);
        tree->loadChildren();
        if (bare) {
            auto *made = new QTreeView;
            rows = new FileOutlineModel(made);
            rows->setRoot(tree, true);
            made->setModel(rows);
            made->setUniformRowHeights(true);
            view.reset(made);
        } else {
            model = AppModel::make();
            model->setRoot(tree);
            auto *made = new FileOutlineView(model, SidebarServices{});
            rows = made->outlineModel();
            view.reset(made);
        }
        view->resize(300, 800);
        view->show();
        QApplication::processEvents();
    }
};

// Expands every folder down to depth 5, parents before children, timing
// each expand with the paint it causes.
void expandAll(Subject &subject, double &slowest, double &total, int &count)
{
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        const int rows = subject.rows->rowCount(parent);
        for (int row = rows - 1; row >= 0; --row) {
            const QModelIndex index = subject.rows->index(row, 0, parent);
            auto node = subject.rows->node(index);
            if (!node || !node->isDirectory) continue;
            const auto start = Clock::now();
            subject.view->expand(index);
            subject.view->viewport()->repaint();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            slowest = std::max(slowest, ms);
            total += ms;
            ++count;
            pending.push_back(index);
        }
    }
}

void BM_ExpandToDepth5(benchmark::State &state)
{
    const std::string &root = treeRoot();
    double slowest = 0, total = 0;
    int count = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Subject subject(state.range(0) == 1, root);
        state.ResumeTiming();
        expandAll(subject, slowest, total, count);
        state.PauseTiming();
        shown = 0;
        for (QModelIndex index = subject.rows->index(0, 0); index.isValid(); index = subject.view->indexBelow(index)) ++shown;
        state.ResumeTiming();
    }
    state.counters["slowestExpandMs"] = slowest;
    state.counters["meanExpandMs"] = count ? total / count : 0;
    state.counters["rows"] = shown;
}

void BM_ScrollPage(benchmark::State &state)
{
    Subject subject(state.range(0) == 1, treeRoot());
    double slowest = 0, total = 0;
    int count = 0;
    expandAll(subject, slowest, total, count);
    QScrollBar *bar = subject.view->verticalScrollBar();
    int value = 0;
    double slowestFrame = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        value += subject.view->viewport()->height();
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        subject.view->viewport()->repaint();
        slowestFrame = std::max(slowestFrame, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["slowestFrameMs"] = slowestFrame;
    state.counters["rows"] = bar->maximum() / 24.0;
}

void BM_FolderOf10000Changes(benchmark::State &state)
{
    const std::string big = fs::path(treeRoot()).parent_path().string() + "/big";
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &entry : fs::directory_iterator(big)) fs::remove(entry.path());
        Subject subject(state.range(0) == 1, big);
        for (int i = 0; i < 10000; ++i) std::ofstream(big + "/new" + std::to_string(i) + ".txt") << "x";
        subject.rows->root()->loadChildren();
        state.ResumeTiming();
        subject.rows->reloadDirectories({big});
        subject.view->viewport()->repaint();
        state.PauseTiming();
        if (subject.rows->rowCount() != 10000) state.SkipWithError("the rows did not follow the folder");
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ExpandToDepth5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderOf10000Changes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
