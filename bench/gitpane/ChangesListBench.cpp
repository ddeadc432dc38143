// The changes list of the source-control pane over 20,000 changed files, on
// the path the app runs: the change scan that feeds it, the rows built from
// the scan, the first paint, one frame per half screen scrolled from the
// first row to the last, holding the down arrow for 2 s (60 repeats), and
// Stage All from the heading menu.
// Each reports the longest single step as "worstStepMs": a main-thread
// event must stay under 16 ms. The anchor is `git status` on the same
// repository in the same run.
//
// The repository is built once per run in $TMPDIR: 20,000 committed files
// in 200 folders, every one of them edited.

#include <benchmark/benchmark.h>

#include "git/GitChanges.h"
#include "git/GitCommand.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/view/GitChangesListView.h"

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tamb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

void mustRun(const std::vector<std::string> &arguments, const std::string &directory)
{
    GitResult<GitOutput> result = GitCommand::run(arguments, directory, std::chrono::minutes(5));
    if (!result || result->status != 0) {
        std::fprintf(stderr, "git %s failed\n", arguments.front().c_str());
        std::exit(1);
    }
}

struct Repository {
    std::string root;
    std::vector<GitChange> changes;

    Repository()
    {
        const char *temporary = getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/tamb-pane-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::exit(1);
        root = pattern;
        std::fprintf(stderr, "building a repository of %d changed files in %s\n", kFolders * kFilesPerFolder, root.c_str());
        mustRun({"-c", "init.defaultBranch=main", "init", "-q"}, root);
        const auto path = [&](int folder, int file) {
            return root + "/folder-" + std::to_string(folder) + "/source-file-" + std::to_string(file) + ".txt";
        };
        for (int folder = 0; folder < kFolders; ++folder) {
            fs::create_directory(root + "/folder-" + std::to_string(folder));
            for (int file = 0; file < kFilesPerFolder; ++file) std::ofstream(path(folder, file)) << "file\n";
        }
        mustRun({"add", "-A"}, root);
        mustRun({"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "initial"}, root);
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file) std::ofstream(path(folder, file), std::ios::app) << "edited\n";
        mustRun({"update-index", "-q", "--refresh"}, root);
        GitChanges::ScanResult scan = GitChanges::scan(root);
        changes = std::move(scan.changes);
        std::fprintf(stderr, "%zu changes\n", changes.size());
    }
    ~Repository()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const Repository &repository()
{
    static const Repository value;
    return value;
}

GitChangesListView::Inputs inputs()
{
    GitChangesListView::Inputs made;
    made.changes = repository().changes;
    made.betweenRows[0] = {GitPaneRow{"Changes", true}};
    return made;
}

// The list of every change, shown at the pane's size.
void showChanges(GitChangesListView &list)
{
    list.resize(300, 800);
    list.apply(inputs());
    list.show();
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void paint(GitChangesListView &list, QImage &image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    list.viewport()->render(&painter);
}

void GitStatusAnchor(benchmark::State &state)
{
    for (auto _ : state) {
        GitResult<std::string> output = GitCommand::runData({"status", "--porcelain=v2", "-z"}, repository().root);
        if (!output) state.SkipWithError("git status failed");
    }
}
BENCHMARK(GitStatusAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void ChangeRescan(benchmark::State &state)
{
    size_t count = 0;
    for (auto _ : state) count = GitChanges::scan(repository().root).changes.size();
    state.counters["changes"] = double(count);
}
BENCHMARK(ChangeRescan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The rows built from a scan and the first frame of a new list: what the
// pane does when it first shows the changes.
void FirstPaint(benchmark::State &state)
{
    const GitChangesListView::Inputs rows = inputs();
    QImage image(300, 800, QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    for (auto _ : state) {
        GitChangesListView list;
        list.resize(300, 800);
        const Clock::time_point start = Clock::now();
        list.apply(rows);
        list.show();
        QApplication::processEvents();
        paint(list, image);
        worst = std::max(worst, millisecondsSince(start));
    }
    state.counters["worstStepMs"] = worst;
}
BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScrollEndToEnd(benchmark::State &state)
{
    GitChangesListView list;
    showChanges(list);
    QApplication::processEvents();
    QImage image(300, 800, QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    int frames = 0;
    for (auto _ : state) {
        QScrollBar *bar = list.verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += 400) {
            const Clock::time_point start = Clock::now();
            bar->setValue(value);
            paint(list, image);
            worst = std::max(worst, millisecondsSince(start));
            ++frames;
        }
    }
    state.counters["worstStepMs"] = worst;
    state.counters["frames"] = double(frames);
}
BENCHMARK(ScrollEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2 s of key repeat at 30 per second: each repeat moves the selection and
// draws the frame; only the row it stops on opens.
void HoldDownTwoSeconds(benchmark::State &state)
{
    GitChangesListView list;
    showChanges(list);
    list.setFocus();
    QApplication::processEvents();
    QImage image(300, 800, QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    for (auto _ : state) {
        list.selectRow(1);
        for (int repeat = 0; repeat < 60; ++repeat) {
            const Clock::time_point start = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeat > 0);
            QApplication::sendEvent(&list, &press);
            paint(list, image);
            worst = std::max(worst, millisecondsSince(start));
        }
    }
    state.counters["worstStepMs"] = worst;
}
BENCHMARK(HoldDownTwoSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stage All from the heading menu, the main thread's share in the pane:
// the menu's item worked out from the pane rows, then the list redrawn with
// every row checked (the pending stage shows at once), then the scan that
// follows git's run applied: the same rows, compared and left as they are.
// git's own `add` runs off the main thread; GitStateBench times it and the
// model's share.
void StageAllInTheList(benchmark::State &state)
{
    GitChangesListView list;
    showChanges(list);
    QApplication::processEvents();
    QImage image(300, 800, QImage::Format_ARGB32_Premultiplied);
    GitChangesListView::Inputs staged = inputs();
    for (GitChange &change : staged.changes) change.staged = StagedState::Staged;
    // The longest of each step, and of all of them.
    double menu = 0, redraw = 0, rescan = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const GitPaneLayout::Rows rows = GitPaneLayout::rows(repository().changes, {}, true, true);
        const std::optional<GitPaneLayout::StageAllItem> item = GitPaneLayout::stageAllItem(rows.others);
        if (!item || item->changes.size() != repository().changes.size()) state.SkipWithError("no Stage All item");
        menu = std::max(menu, millisecondsSince(start));
        start = Clock::now();
        list.apply(staged);
        paint(list, image);
        redraw = std::max(redraw, millisecondsSince(start));
        start = Clock::now();
        list.apply(staged);
        rescan = std::max(rescan, millisecondsSince(start));
        // Back to unstaged for the next round, untimed.
        list.apply(inputs());
    }
    state.counters["menuMs"] = menu;
    state.counters["redrawMs"] = redraw;
    state.counters["rescanApplyMs"] = rescan;
    state.counters["worstStepMs"] = std::max({menu, redraw, rescan});
}
BENCHMARK(StageAllInTheList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
