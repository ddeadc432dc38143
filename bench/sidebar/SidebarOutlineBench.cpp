// The main thread's share of the Files outline over a 100,000-file folder,
// per frame (the budget is 16 ms):
//
// BM_ExpandToDepth5/<view>: every folder expanded one by one, down to depth
//   5 (1,365 folders). Folders are read off the main thread as the app
//   reads them: one level ahead of the open ones, or as a folder opens
//   before its listing landed. The main thread's share of one expand is the
//   expand with its paint plus every turn of the main loop until the reads
//   it started have landed (the waits between turns are not timed).
//   Counters: the slowest single turn (the budget: 16 ms), the slowest and
//   the mean expand (all its turns), in ms, and the rows shown.
// BM_ScrollPage/<view>: with everything expanded (about 101,000 rows), one
//   page scrolled and the viewport painted: one frame per iteration.
// BM_FolderOf10000Changes/<view>: a folder whose 10,000 entries all appear
//   at once (a watcher batch): the rows brought in step, one frame.
//
// <view> 0 is the outline as the sidebar shows it (its delegate, band and
// compact folders); 1 is the anchor: the same rows model in a bare
// QTreeView with Qt's own delegate, reading as the outline reads; 2 (the
// expand only) is the outline reading every folder on the main thread as
// it opens, as it did before folders were read in the background. Beside
// the clock's milliseconds, the expand counters give the main thread's own
// processor time (`Cpu`), which other work on the machine does not swell.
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
#include <thread>

#include <time.h>
#include <filesystem>
#include <fstream>

#include "foundation/Dispatch.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The calling thread's processor time, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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

    Subject(bool bare, const std::string &root, bool readsAtOnce = false)
    {
        auto tree = FileNode::makeRoot(root, true);
        tree->loadChildren();
        if (bare) {
            auto *made = new QTreeView;
            rows = new FileOutlineModel(made);
            // Read off the main thread as the outline reads its folders.
            // Its rows come in as the outline brings them: the row opened
            // again over the landed listing.
            FileOutlineModel *held = rows;
            const auto read = [held, made](const std::shared_ptr<FileNode> &folder) {
                if (folder->didLoad) return;
                std::weak_ptr<FileNode> weak = folder;
                folder->loadChildrenInBackground(computeQueue(), mainQueue(), [held, made, weak](bool) {
                    const auto listed = weak.lock();
                    const QModelIndex index = listed ? held->indexOf(listed.get()) : QModelIndex();
                    if (!index.isValid() || !held->isLoading(index)) return;
                    held->finishLoading(index);
                    made->collapse(index);
                    made->expand(index);
                });
            };
            rows->loadInBackground = read;
            // One level ahead of the open folders, as the outline reads.
            QObject::connect(made, &QTreeView::expanded, made, [held, read](const QModelIndex &index) {
                const auto node = held->node(index);
                if (node && node->children)
                    for (const auto &child : *node->children)
                        if (child->isDirectory) read(child);
            });
            for (const auto &child : *tree->children)
                if (child->isDirectory) read(child);
            rows->setRoot(tree, true);
            made->setModel(rows);
            made->setUniformRowHeights(true);
            view.reset(made);
        } else {
            model = AppModel::make();
            model->setRoot(tree);
            auto *made = new FileOutlineView(model->fileOutlineFace(), SidebarServices{});
            rows = made->outlineModel();
            if (readsAtOnce) rows->loadInBackground = nullptr;
            view.reset(made);
        }
        view->resize(300, 800);
        view->show();
        QApplication::processEvents();
        while (readsPending(tree)) QApplication::processEvents();
    }
    // Whether a folder, or a folder inside it, is still being read.
    static bool readsPending(const std::shared_ptr<FileNode> &folder)
    {
        if (!folder || folder->isLoadingInBackground()) return folder != nullptr;
        if (folder->children)
            for (const auto &child : *folder->children)
                if (child->isDirectory && child->isLoadingInBackground()) return true;
        return false;
    }
};

// Expands every folder down to depth 5, parents before children, timing
// each expand with the paint it causes and then, once the folder's read
// has landed, the turn that brings its rows in with their paint.
struct CpuShare {
    double slowestTurn = 0, slowestExpand = 0, total = 0;
};

void expandAll(Subject &subject, double &slowest, double &total, int &count, double *slowestTurn = nullptr, CpuShare *cpu = nullptr)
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
            const double cpuStart = threadCpuMs();
            subject.view->expand(index);
            subject.view->viewport()->repaint();
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            double cpuMs = threadCpuMs() - cpuStart;
            double turn = ms, cpuTurn = cpuMs;
            // The read runs on its own thread; each turn of the main loop
            // while it is under way is timed, the one that applies it too.
            while (subject.rows->isLoading(index) || Subject::readsPending(node)) {
                const auto turnStart = Clock::now();
                const double cpuTurnStart = threadCpuMs();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                const bool landed = !subject.rows->isLoading(index) && !Subject::readsPending(node);
                if (landed) subject.view->viewport()->repaint();
                const double spent = std::chrono::duration<double, std::milli>(Clock::now() - turnStart).count();
                const double cpuSpent = threadCpuMs() - cpuTurnStart;
                ms += spent;
                turn = std::max(turn, spent);
                cpuMs += cpuSpent;
                cpuTurn = std::max(cpuTurn, cpuSpent);
                if (!landed) std::this_thread::yield();
            }
            if (slowestTurn) *slowestTurn = std::max(*slowestTurn, turn);
            if (cpu) {
                cpu->slowestTurn = std::max(cpu->slowestTurn, cpuTurn);
                cpu->slowestExpand = std::max(cpu->slowestExpand, cpuMs);
                cpu->total += cpuMs;
            }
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
    double slowest = 0, total = 0, slowestTurn = 0;
    CpuShare cpu;
    int count = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Subject subject(state.range(0) == 1, root, state.range(0) == 2);
        state.ResumeTiming();
        expandAll(subject, slowest, total, count, &slowestTurn, &cpu);
        state.PauseTiming();
        shown = 0;
        for (QModelIndex index = subject.rows->index(0, 0); index.isValid(); index = subject.view->indexBelow(index)) ++shown;
        state.ResumeTiming();
    }
    state.counters["slowestTurnMs"] = slowestTurn;
    state.counters["slowestTurnCpuMs"] = cpu.slowestTurn;
    state.counters["slowestExpandCpuMs"] = cpu.slowestExpand;
    state.counters["meanExpandCpuMs"] = count ? cpu.total / count : 0;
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

BENCHMARK(BM_ExpandToDepth5)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScrollPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderOf10000Changes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
