// The sidebar's source-control pane over 20,000 changed files, on the path
// the application runs: a window model on a real repository, its pane
// state, and the pane view (branch bar, changes list, commit box) at the
// sidebar's size, painted as the window paints it.
//
//   FirstPaint       the pane made over a loaded state, laid out and painted
//                    (the sidebar switching to source control); the first
//                    showing in the process apart, as it loads fonts
//                    and glyphs once
//   ScanApply        a rescan's result applied to the shown pane, and the
//                    frame after it
//   ScrollEndToEnd   one frame per half screen, first row to last
//   HoldDownTwoSecs  60 key repeats of the down arrow (2 s at 30 a second),
//                    a frame after each; only the last row opens
//   StageAll         the heading menu's Stage All: the pending stage shown,
//                    git's add, the refresh and its rescan applied, and the
//                    frame after
//
// Each reports longestEventMs, the longest the main thread is held at once
// by one piece of work (a queued hand-back, an event, a frame): the budget
// is 16 ms. git runs off the main thread, on a queue the benchmark turns
// untimed; `git status` and `git add` of the same files are the anchors,
// in the same run.
//
// The repository is built once per run in $TMPDIR: 20,000 committed files
// in 200 folders, every one of them edited.

#include "../BenchTemporaryFolder.h"
#include "../support/BenchGitWindow.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "foundation/testing/HeldQueue.h"
#include "git/GitCommand.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitPaneView.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "../support/BenchMain.h"

namespace {

using namespace tamb;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kPaneWidth = 280, kPaneHeight = 800;

using benchsupport::mustRunGit;

struct Repository {
    benchsupport::TemporaryFolder folder{"tamb-git-pane-bench"};
    std::string root = folder.path() + "/repo";

    Repository()
    {
        std::fprintf(stderr, "building a repository of %d changed files in %s\n", kFolders * kFilesPerFolder, root.c_str());
        std::vector<std::string> files;
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file)
                files.push_back("folder-" + std::to_string(folder) + "/source-file-" + std::to_string(file) + ".txt");
        benchsupport::makeEditedRepository(root, files, [](size_t) { return std::string("file\n"); });
    }
};

const Repository &repository()
{
    static const Repository value;
    return value;
}

double millisecondsSince(Steady::time_point start) { return std::chrono::duration<double, std::milli>(Steady::now() - start).count(); }

// The application, timing every event it delivers at the outermost level
// (a posted call, a timer, a layout request, a paint) while asked to.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    double *longestEventMs = nullptr;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !longestEventMs) {
            ++m_depth;
            const bool done = QApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        ++m_depth;
        const Steady::time_point start = Steady::now();
        const bool done = QApplication::notify(receiver, event);
        *longestEventMs = std::max(*longestEventMs, millisecondsSince(start));
        --m_depth;
        return done;
    }

private:
    int m_depth = 0;
};

TimedApplication *timedApplication() { return static_cast<TimedApplication *>(qApp); }

// The longest single piece of main-thread work seen: a piece the benchmark
// runs itself (a queued hand-back, a key press, a frame), or an event the
// application delivers while the benchmark turns its loop.
struct Longest {
    double ms = 0;
    template <typename Work> void time(Work &&work)
    {
        const Steady::time_point start = Steady::now();
        work();
        ms = std::max(ms, millisecondsSince(start));
    }
    void turnEvents()
    {
        timedApplication()->longestEventMs = &ms;
        QApplication::processEvents();
        timedApplication()->longestEventMs = nullptr;
    }
};

// The main thread's queue, turned by the benchmark so each turn is timed.
using TurnQueue = testing::HeldQueue;

// A window model on the repository whose git work waits on `work` until
// the benchmark runs it, untimed, with the pane shown over its state.
struct Window : benchsupport::GitWindowModel {
    TurnQueue main;
    TurnQueue work;
    std::unique_ptr<GitPaneView> pane;
    QImage frame{kPaneWidth, kPaneHeight, QImage::Format_ARGB32_Premultiplied};

    Window() : GitWindowModel(repository().folder.path())
    {
        open(main, work, repository().root);
        model->gitPane().addChangeReader(GitPaneState::ChangeReader::Sidebar);
        settle();
    }
    // The model goes before the queues its work is on.
    ~Window() { model.reset(); }
    // The sidebar switching to the mode: the pane made and shown (one
    // event), the layout and posted work it leaves (the next), the frame.
    void show(Longest &longest)
    {
        longest.time([&] {
            pane = std::make_unique<GitPaneView>(model->gitPaneFace(), GitPaneView::Actions());
            pane->resize(kPaneWidth, kPaneHeight);
            pane->show();
        });
        longest.turnEvents();
        longest.time([&] { paint(); });
    }
    void show()
    {
        Longest untimed;
        show(untimed);
    }
    // A frame of the whole pane, as the window draws it.
    void paint()
    {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        pane->render(&painter);
    }
    void settle()
    {
        for (bool ran = true; ran;) {
            ran = false;
            while (work.runOne()) ran = true;
            while (main.runOne()) ran = true;
            QApplication::processEvents();
        }
    }
    // Runs everything, timing each main-thread hand-back and the events
    // each leaves behind.
    void settleTimed(Longest &longest)
    {
        for (bool ran = true; ran;) {
            ran = false;
            while (work.runOne()) ran = true;
            for (bool one = true; one;) {
                longest.time([&] { one = main.runOne(); });
                ran = ran || one;
            }
            longest.turnEvents();
        }
    }
    GitChangesListView &list() { return *pane->list(); }
};

// Deletes one file or brings it back, so that every scan finds a list that
// differs from the last one.
void toggleOneFile()
{
    const std::string path = repository().root + "/folder-0/source-file-0.txt";
    if (fs::exists(path)) fs::remove(path);
    else std::ofstream(path) << "file\nedited\n";
}

void GitStatusAnchor(benchmark::State &state) { benchsupport::gitStatusAnchor(state, repository().root); }
BENCHMARK(GitStatusAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void GitAddAnchor(benchmark::State &state)
{
    for (auto _ : state) {
        mustRunGit({"add", "-u"}, repository().root);
        state.PauseTiming();
        mustRunGit({"reset", "-q"}, repository().root);
        state.ResumeTiming();
    }
}
BENCHMARK(GitAddAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first showing in the process pays for fonts and glyphs once
// (firstShowingMs); the later ones are the pane's own cost.
void FirstPaint(benchmark::State &state)
{
    Window window;
    Longest longest;
    double first = -1;
    for (auto _ : state) {
        window.pane.reset();
        Longest showing;
        window.show(showing);
        if (first < 0) first = showing.ms;
        else longest.ms = std::max(longest.ms, showing.ms);
    }
    state.counters["changes"] = double(window.list().inputs().changes.size());
    state.counters["firstShowingMs"] = first;
    state.counters["longestEventMs"] = longest.ms;
}
BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void ScanApply(benchmark::State &state)
{
    Window window;
    window.show();
    Longest longest;
    for (auto _ : state) {
        state.PauseTiming();
        toggleOneFile();
        state.ResumeTiming();
        window.model->gitPane().refresh();
        window.settleTimed(longest);
        longest.time([&] { window.paint(); });
    }
    state.counters["longestEventMs"] = longest.ms;
}
BENCHMARK(ScanApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void ScrollEndToEnd(benchmark::State &state)
{
    Window window;
    window.show();
    Longest longest;
    int frames = 0;
    for (auto _ : state) {
        QScrollBar *bar = window.list().verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += kPaneHeight / 2) {
            longest.time([&] {
                bar->setValue(value);
                window.paint();
            });
            ++frames;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["longestEventMs"] = longest.ms;
}
BENCHMARK(ScrollEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void HoldDownTwoSeconds(benchmark::State &state)
{
    Window window;
    window.show();
    int opened = 0;
    window.list().onOpen = [&](const GitChange &, bool) { ++opened; };
    window.list().setClock(&window.clock);
    Longest longest;
    for (auto _ : state) {
        window.list().setFocus();
        window.list().selectRow(1);
        for (int repeat = 0; repeat < 60; ++repeat) {
            longest.time([&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeat > 0);
                QApplication::sendEvent(&window.list(), &press);
                window.paint();
            });
            window.clock.advance(std::chrono::milliseconds(33));
        }
        longest.time([&] { window.clock.advance(std::chrono::seconds(1)); });
    }
    state.counters["opened"] = double(opened);
    state.counters["longestEventMs"] = longest.ms;
}
BENCHMARK(HoldDownTwoSeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void StageAll(benchmark::State &state)
{
    Window window;
    window.show();
    Longest longest;
    size_t staged = 0;
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu(window.pane->headingMenu());
        QAction *stageAll = menu->actions().isEmpty() ? nullptr : menu->actions().front();
        if (!stageAll || stageAll->text() != QStringLiteral("Stage All")) {
            state.SkipWithError("no Stage All in the heading menu");
            break;
        }
        // The menu's choice is one event, the frame after it another.
        longest.time([&] { stageAll->trigger(); });
        longest.time([&] { window.paint(); });
        window.settleTimed(longest);
        longest.time([&] { window.paint(); });
        staged = 0;
        for (const GitChange &change : window.model->gitPane().changes()) staged += change.staged == StagedState::Staged;
        state.PauseTiming();
        mustRunGit({"reset", "-q"}, repository().root);
        window.model->gitPane().refresh();
        window.settle();
        state.ResumeTiming();
    }
    state.counters["staged"] = double(staged);
    state.counters["longestEventMs"] = longest.ms;
}
BENCHMARK(StageAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::useOffscreenUnlessSet();
    qputenv("TAMB_ISOLATED_DEFAULTS", "1");
    TimedApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
