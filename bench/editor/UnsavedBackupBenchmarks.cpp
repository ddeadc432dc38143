// The backup of an unsaved document while the user types, as the window
// runs it: a 1 MB and a 100 MB document in a pane's live editor, one key
// typed, then the window's debounced save of its tabs (what fires at most
// 0.6 s after the first unsaved key). The figures:
//
//   BackupOnTheMainThread   the save's share of the main thread (the
//                           editor's text is put away as it is held; its
//                           bytes are written out and written on the
//                           backup store's queue, not timed here). The
//                           first backup of a process writes on the main
//                           thread, as a failure must reach the window:
//                           "first_ms" is that one.
//   AtomicWriteAnchor       one atomic write (temporary file, fsync,
//                           rename) of the same bytes, in the same run.
//   KeyWhileTheBackupWrites a key typed while the queue writes the backup
//   KeyWithNoBackupWriting  beside a key with the queue idle: no key waits
//                           on a backup.
//
// Each is min / median / max of its repetitions.

#include "../BenchTemporaryFolder.h"
#include "../BenchWidgetsMain.h"
#include "../support/BenchWindowStores.h"
#include "../support/BenchEditorView.h"

#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/textview/TextView.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace tamb;

namespace {

std::string documentOf(size_t megabytes)
{
    const std::string line = "    const auto value = compute(left, right) + offset * scale; // unsaved work\n";
    std::string text;
    text.reserve((megabytes << 20) + line.size());
    while (text.size() < (megabytes << 20)) text += line;
    return text;
}

// A window model over stores of its own, showing the document in a live
// editor. The editors are left for the process to end, as their widgets
// cannot outlive the application; the folder goes at exit.
struct BackedUpDocument {
    benchsupport::TemporaryFolder folder{"tamb-unsaved-backup-bench"};
    std::unique_ptr<benchsupport::WindowStores> stores;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<EditorPane> pane;
    std::unique_ptr<NativeEditorView> editor;
    std::string bytes;
    double firstBackupMilliseconds = -1;

    explicit BackedUpDocument(size_t megabytes) : bytes(documentOf(megabytes))
    {
        std::filesystem::create_directories(folder.path() + "/UnsavedBuffers");
        stores = std::make_unique<benchsupport::WindowStores>(folder.path());
        AppModel::Services services = stores->services();
        services.scanGitStatus = false;
        model = AppModel::make(services);
        pane = model->panes().front();
        const std::string path = folder.path() + "/document.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        editor = benchsupport::showDocument(model, pane, path, bytes);
        QElapsedTimer settling;
        settling.start();
        while ((editor->textView()->graphicsEffect() || !pane->hasDocument()) && settling.elapsed() < 120000)
            QCoreApplication::processEvents();
        // The first backup of the process, as the window's first save after
        // a key makes it.
        key();
        QElapsedTimer first;
        first.start();
        model->persistence().persistTabs();
        firstBackupMilliseconds = double(first.nsecsElapsed()) / 1e6;
        settle();
        if (!pane->isDirty()) {
            std::fprintf(stderr, "the key did not reach the document\n");
            std::exit(1);
        }
    }

    // One key through the whole editor, and the main-queue turn after it;
    // its milliseconds.
    double key()
    {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(editor->textView(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(editor->textView(), &up);
        QCoreApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e6;
    }
    // The backups written and the defaults with them.
    void settle()
    {
        stores->buffers.queue().waitUntilIdleBlocking();
        if (Result<void> flushed = stores->store.flushPendingWrites(); !flushed) std::fprintf(stderr, "%s\n", flushed.error().message.c_str());
    }
};

BackedUpDocument &document(size_t megabytes)
{
    static std::map<size_t, BackedUpDocument *> made;
    auto &entry = made[megabytes];
    if (!entry) entry = new BackedUpDocument(megabytes);
    return *entry;
}

void BackupOnTheMainThread(benchmark::State &state)
{
    BackedUpDocument &shown = document(size_t(state.range(0)));
    for (auto _ : state) {
        shown.key();
        QElapsedTimer timer;
        timer.start();
        shown.model->persistence().persistTabs();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        shown.settle();
    }
    state.counters["first_ms"] = shown.firstBackupMilliseconds;
}

void AtomicWriteAnchor(benchmark::State &state)
{
    BackedUpDocument &shown = document(size_t(state.range(0)));
    const std::string path = shown.folder.path() + "/anchor.txt";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Result<void> written = writeFileAtomically(path, shown.bytes, AtomicWriteOptions{.newFileMode = 0600});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!written) state.SkipWithError(written.error().message.c_str());
    }
}

void KeyWhileTheBackupWrites(benchmark::State &state)
{
    BackedUpDocument &shown = document(size_t(state.range(0)));
    double writingOn = 0;
    for (auto _ : state) {
        shown.key();
        shown.model->persistence().persistTabs();
        // The backup now waits for the store's queue, or is being written there.
        const double took = shown.key();
        state.SetIterationTime(took / 1000);
        // How long the write went on after the key was done.
        QElapsedTimer rest;
        rest.start();
        shown.stores->buffers.queue().waitUntilIdleBlocking();
        writingOn += double(rest.nsecsElapsed()) / 1e6;
        shown.settle();
    }
    state.counters["write_after_key_ms"] = benchmark::Counter(writingOn, benchmark::Counter::kAvgIterations);
}

void KeyWithNoBackupWriting(benchmark::State &state)
{
    BackedUpDocument &shown = document(size_t(state.range(0)));
    for (auto _ : state) {
        const double took = shown.key();
        state.SetIterationTime(took / 1000);
        shown.settle();
    }
}

void withStatistics(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double> &values) { return *std::min_element(values.begin(), values.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); })
        ->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BackupOnTheMainThread)->Apply(withStatistics);
BENCHMARK(AtomicWriteAnchor)->Apply(withStatistics);
BENCHMARK(KeyWhileTheBackupWrites)->Apply(withStatistics);
BENCHMARK(KeyWithNoBackupWriting)->Apply(withStatistics);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
