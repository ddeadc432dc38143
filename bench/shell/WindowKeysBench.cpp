// Keys typed into the editor of a real window (the application's delegate,
// window factory and content views, the model wired as the application
// wires it) showing a 100,000-line Python file of a git project and, in the
// same run, a 1,000-line one. Each iteration is one key press and the
// main-queue turn after it: everything the window does for a key on the
// main thread (the editor, the pane's text and title, the tab bar, the
// gutter, the ruler, the paint of every widget the key dirtied).
//
//   cd build && QT_QPA_PLATFORM=offscreen TAMB_ISOLATED_DEFAULTS=1 bench/tamb_window_keys_bench
//
// cpu_ms is the main thread's processor time per key; max_ms the dearest
// key; window_kpx the area painted in the whole window per key, text_kpx
// the text surface's share of it. Budget: 2 ms per key, flat between the
// two files. BM_WindowPageUnderTheBand pages the small file's view, which
// draws the text and the pane's top band (with the text beneath it
// softened) whole for each key; budget: 8 ms per key.

#include "../BenchTemporaryFolder.h"
#include "../BenchWidgetsMain.h"
#include "foundation/testing/PaintedArea.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "shell/AppDelegate.h"
#include "shell/MenuRouter.h"
#include "shell/WindowWiring.h"
#include "shell/WorkspaceWindow.h"
#include "syntax/TreeSitterHighlighter.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace tamb;
using namespace tamb::shell;

namespace {

std::string pythonLines(int lines)
{
    std::string text;
    for (int i = 0; 3 * i < lines; ++i)
        text += "def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n";
    return text;
}

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}


// The project (a git repository of the two files, committed), the stores
// and the delegate live for the run; the window is left for the process to
// end.
struct Workspace {
    benchsupport::TemporaryFolder folder{"tamb-window-keys-bench"};
    std::string project = folder.path() + "/project";
    DefaultsStore defaults{folder.path() + "/defaults.json"};
    UnsavedBufferStore buffers{folder.path() + "/buffers"};
    WorkspaceStore store{defaults, WorkspaceStore::Options{nullptr, nullptr, &buffers, false}};
    AppDelegate delegate{*parseLaunchOptions({"--no-restore"}, nullptr),
                         AppDelegate::Services{&defaults, &store, &buffers, folder.path(), false}};
    WorkspaceWindow *window = nullptr;
    // Every paint of the application's widgets, and the text surface's share.
    tamb::testing::PaintedArea painted;
    QObject *surface = nullptr;

    Workspace()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        delegate.quit = [] {};
        std::filesystem::create_directories(project);
        std::filesystem::create_directories(folder.path() + "/buffers");
        std::ofstream(project + "/large.py", std::ios::binary) << pythonLines(100000);
        std::ofstream(project + "/small.py", std::ios::binary) << pythonLines(1000);
        const std::string git = "git -C '" + project + "' ";
        if (std::system((git + "init -q && " + git + "add -A && " + git +
                         "-c user.name=bench -c user.email=bench@example.com commit -qm files")
                            .c_str()) != 0)
            std::fprintf(stderr, "the project is no git repository: the change bars are left out\n");
        delegate.router().enqueueOpen({PendingOpen::Folder{project}});
        window = delegate.makeMainWindow();
        wireWindowModel(window->model(), &defaults);
        window->resize(1040, 640);
        window->show();
        window->activateWindow();
        QApplication::instance()->installEventFilter(&painted);
    }

    // Shows `name` in the active pane, settled (parsed, faded in, restored),
    // with the caret at the end of the code of `line` and the keyboard in
    // the text.
    NativeEditorView *show(const std::string &name, int line)
    {
        const std::shared_ptr<AppModel> &model = window->model();
        const std::string path = AppModel::canonicalURL(project + "/" + name);
        model->openFile(path);
        NativeEditorView *editor = nullptr;
        const bool shown = tamb::testing::runUntil([&] {
            const std::shared_ptr<EditorPane> pane = model->activePane();
            if (!pane || !pane->activeTab() || pane->activeTab()->url != path) return false;
            auto *content = dynamic_cast<ContentView *>(window->centralWidget());
            EditorColumn *column = content ? content->detail()->column(model->activePaneID()) : nullptr;
            editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
            if (!editor || !editor->textView() || editor->coordinator().initialRestorePending) return false;
            syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
            return highlighter.parsedLength() == editor->textView()->textStorage()->length() &&
                   !highlighter.pendingPrepareGen() && !editor->textView()->graphicsEffect();
        }, std::chrono::minutes(2));
        if (!shown) {
            std::fprintf(stderr, "%s was never shown settled in the window\n", name.c_str());
            std::exit(1);
        }
        editor->textView()->setFocus();
        editor->coordinator().revealRange(line, 20, 0, true, std::nullopt);
        // The git state, the change bars and the first paints settle.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        surface = editor->textView()->documentSurface();
        return editor;
    }
};

Workspace &workspace()
{
    static Workspace *shared = new Workspace;
    return *shared;
}

struct Keys {
    NativeEditorView *editor;
    std::vector<double> costs{};
    double windowPixels = 0, textPixels = 0;

    void press(int key, const QString &text)
    {
        const tamb::testing::PaintedArea &painted = workspace().painted;
        const double window = double(painted.pixels), surface = double(painted.of(workspace().surface));
        const double before = threadMilliseconds();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor->textView(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor->textView(), &up);
        QCoreApplication::processEvents();
        costs.push_back(threadMilliseconds() - before);
        windowPixels += double(painted.pixels) - window;
        textPixels += double(painted.of(workspace().surface)) - surface;
    }

    void report(benchmark::State &state) const
    {
        const double keys = double(std::max<std::size_t>(costs.size(), 1));
        state.counters["cpu_ms"] = std::accumulate(costs.begin(), costs.end(), 0.0) / keys;
        state.counters["max_ms"] = costs.empty() ? 0 : *std::max_element(costs.begin(), costs.end());
        state.counters["window_kpx"] = windowPixels / keys / 1000;
        state.counters["text_kpx"] = textPixels / keys / 1000;
    }
};

// Characters go 40 to a line, the caret taken untimed to the end of the
// next line after each 40, so that no key scrolls the text sideways (the
// right edge has a benchmark of its own); Returns run down from the middle
// of the view and scroll it a line each once at its bottom edge.
void typeInto(benchmark::State &state, const std::string &name, int line, int key, const QString &text, int perLine = 0)
{
    Keys keys{.editor = workspace().show(name, line)};
    int onLine = 0;
    for (auto _ : state) {
        if (perLine && ++onLine > perLine) {
            state.PauseTiming();
            Keys untimed{.editor = keys.editor};
            untimed.press(Qt::Key_Down, QString());
            untimed.press(Qt::Key_End, QString());
            onLine = 1;
            state.ResumeTiming();
        }
        keys.press(key, text);
    }
    keys.report(state);
}

// Page Down and Page Up in turn in the middle of the small file: each key
// moves the whole view, so the pane's top band, which the text passes
// under, is drawn again with each, its softening of the text beneath it
// included.
void BM_WindowPageUnderTheBand(benchmark::State &state)
{
    Keys keys{.editor = workspace().show("small.py", 500)};
    bool down = true;
    for (auto _ : state) {
        keys.press(down ? Qt::Key_PageDown : Qt::Key_PageUp, QString());
        down = !down;
    }
    keys.report(state);
}

void BM_WindowTypeCharacter(benchmark::State &state) { typeInto(state, "large.py", 50000, Qt::Key_A, "a", 40); }
void BM_WindowReturn(benchmark::State &state) { typeInto(state, "large.py", 40000, Qt::Key_Return, "\r"); }
void BM_WindowBackspace(benchmark::State &state) { typeInto(state, "large.py", 30000, Qt::Key_Backspace, QString()); }
void BM_WindowTypeCharacterSmallFile(benchmark::State &state) { typeInto(state, "small.py", 500, Qt::Key_A, "a", 40); }
void BM_WindowReturnSmallFile(benchmark::State &state) { typeInto(state, "small.py", 400, Qt::Key_Return, "\r"); }

} // namespace

BENCHMARK(BM_WindowTypeCharacter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_WindowReturn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_WindowBackspace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_WindowTypeCharacterSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_WindowReturnSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_WindowPageUnderTheBand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
