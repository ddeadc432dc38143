// Keys typed into a pane's live editor showing a 100,000-line Python file
// (and, for comparison in the same run, a 1,000-line one) read from disk: each iteration is one key press through the whole editor
// (the text view's key handling, the edit, the highlighter's incremental
// reparse and recolour, the layout) and the main-queue turn that follows it
// (the pane's text brought up to date, the coalesced passes). The argument
// is where the caret types: near the top, in the middle, near the end; the
// times should not depend on it. BM_GlideFramesAfterAKey times the frames
// a key at a line's end draws after it.

#include "foundation/Utf8.h"
#include "../BenchWidgetsMain.h"
#include "foundation/testing/PaintedArea.h"
#include "../BenchTemporaryFolder.h"
#include "../support/BenchEditorView.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneTextWriter.h"
#include "foundation/ScrollSmoother.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>
#include <memory>
#include <string>
#include <vector>

using namespace tamb;

namespace {

constexpr int kLines = 100000;

std::string pythonLines(int lines)
{
    std::string text;
    for (int i = 0; 3 * i < lines; ++i)
        text += "def function_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n";
    return text;
}

// The hosted file's folder lives in a plain static: the editor around it is
// left for the process to end (its widgets cannot outlive the application),
// but the folder must go at exit.
const benchsupport::TemporaryFolder &hostedFolder()
{
    static const benchsupport::TemporaryFolder folder("tamb-editor-host-bench");
    return folder;
}

// The text surface's painted area: what a key costs the raster engine.
using PaintedPixels = tamb::testing::PaintedArea;

struct HostedFile {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    std::unique_ptr<NativeEditorView> editor;

    const int lines;

    // `broken`: the file holds a syntax error near its top when it is
    // opened, as a file someone was halfway through editing does.
    explicit HostedFile(int lineCount, bool broken = false)
        : HostedFile(lineCount, std::string("file") + std::to_string(lineCount) + (broken ? "-broken" : "") + ".py",
                     (broken ? std::string("def broken(value:\n    return [value,\n\n") : std::string()) + pythonLines(lineCount))
    {
    }
    // A file of that name in the hosted folder holding `text`.
    HostedFile(int lineCount, const std::string &name, const std::string &text) : lines(lineCount)
    {
        const std::string path = hostedFolder().path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        editor = benchsupport::showDocument(model, pane, path, file.readAll().toStdString());
        syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
        highlighter.waitForBackgroundParsesBlocking();
        // A highlighter that never parses (its grammars not found beside the
        // binary) would hold every run here: it ends the run with a word.
        QElapsedTimer parsing;
        parsing.start();
        while (highlighter.parsedLength() != editor->textView()->textStorage()->length() || highlighter.pendingPrepareGen()) {
            if (parsing.elapsed() > 120000) {
                std::fprintf(stderr, "the %d-line file was never parsed: are the grammars found from %s?\n", lines,
                             qPrintable(QCoreApplication::applicationDirPath()));
                std::exit(1);
            }
            QCoreApplication::processEvents();
        }
        // The editor fades in once coloured; keys are timed on the settled
        // editor, as a user's keys come after the fade.
        QElapsedTimer fading;
        fading.start();
        while (editor->textView()->graphicsEffect() && fading.elapsed() < 5000) QCoreApplication::processEvents();
        editor->textView()->documentSurface()->installEventFilter(&painted);
    }
    PaintedPixels painted;

    // Puts the caret at the end of the code on a line (1-based) and brings
    // it into view.
    void placeCaret(int line)
    {
        editor->coordinator().revealRange(line, 20, 0, true, std::nullopt);
        QCoreApplication::processEvents();
    }

    // Milliseconds spent in the key handling and in the turn after it, the
    // main thread's processor time for both, and each key's processor time
    // in order (so the first keys of a run, on a short word, can be set
    // beside the last, on a long one). Processor time is what the key costs
    // the main thread; the machine's other load does not add to it.
    double keyMilliseconds = 0;
    double turnMilliseconds = 0;
    double cpuMilliseconds = 0;
    std::vector<double> keyCosts;

    static double threadMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    // Lines typeset for the keys: a key should typeset its own line, not
    // the screen.
    std::size_t typesetLines = 0;
    // The turns timed after each key: more where a key's work goes on in
    // work it queues (another pane's editor taking the edit).
    int turns = 1;

    void press(int key, const QString &text)
    {
        wordloom::TextLayoutManager *layout = editor->textView()->layoutManager();
        const std::size_t typesetBefore = layout->typesetCount();
        const double cpuBefore = threadMilliseconds();
        QElapsedTimer timer;
        timer.start();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor->textView(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(editor->textView(), &up);
        const double handling = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
        const double turn = double(timer.nsecsElapsed()) / 1e6;
        const double cpu = threadMilliseconds() - cpuBefore;
        keyMilliseconds += handling;
        turnMilliseconds += turn;
        cpuMilliseconds += cpu;
        keyCosts.push_back(cpu);
        typesetLines += layout->typesetCount() - typesetBefore;
    }

    void report(benchmark::State &state)
    {
        state.counters["key_ms"] = benchmark::Counter(keyMilliseconds, benchmark::Counter::kAvgIterations);
        state.counters["turn_ms"] = benchmark::Counter(turnMilliseconds, benchmark::Counter::kAvgIterations);
        state.counters["cpu_ms"] = benchmark::Counter(cpuMilliseconds, benchmark::Counter::kAvgIterations);
        state.counters["typeset"] = benchmark::Counter(double(typesetLines), benchmark::Counter::kAvgIterations);
        state.counters["painted_kpx"] = benchmark::Counter(double(painted.pixels) / 1000, benchmark::Counter::kAvgIterations);
        // The main thread's mean over the first and over the last 20 keys:
        // flat when the word's growth costs nothing.
        if (keyCosts.size() >= 40) {
            const auto mean = [](auto begin, auto end) { return std::accumulate(begin, end, 0.0) / double(end - begin); };
            state.counters["first20_ms"] = mean(keyCosts.begin(), keyCosts.begin() + 20);
            state.counters["last20_ms"] = mean(keyCosts.end() - 20, keyCosts.end());
            state.counters["max_ms"] = *std::max_element(keyCosts.begin(), keyCosts.end());
        }
        forget();
    }
    // `key` pressed once an iteration, the caret first at `line`: each key
    // is counted with the work and the paint it causes.
    void pressEachIteration(benchmark::State &state, int line, int key, const QString &text)
    {
        placeCaret(line);
        report(state);
        for (auto _ : state) press(key, text);
        report(state);
    }
    // Drops what the keys so far counted.
    void forget()
    {
        keyMilliseconds = turnMilliseconds = cpuMilliseconds = 0;
        typesetLines = 0;
        painted.pixels = 0;
        keyCosts.clear();
    }
};

// The same 100,000-line file shown in a second pane as well (Open in Other
// Pane): each key typed in the first pane reaches the second one's editor
// in the turn after it. The timed turn holds both.
struct MirroredHostedFile {
    HostedFile &first;
    std::shared_ptr<EditorPane> second;
    std::unique_ptr<NativeEditorView> secondEditor;

    // `keysFirst` keys typed in the first pane before the second shows the
    // file: the second pane is then made from the edited text.
    MirroredHostedFile(HostedFile &file, int keysFirst) : first(file)
    {
        first.turns = 3;
        if (keysFirst > 0) {
            first.placeCaret(kLines / 2);
            for (int i = 0; i < keysFirst; ++i) first.press(Qt::Key_A, "a");
            first.forget();
        }
        const std::shared_ptr<EditorTab> mirror = first.model->documents().mirrorDocument(first.pane->activeTab());
        if (!mirror || !(second = first.model->panesAndTabs().paneContaining(*mirror))) {
            std::fprintf(stderr, "the file could not be shown in a second pane\n");
            std::exit(1);
        }
        secondEditor = std::make_unique<NativeEditorView>(first.model, second, NativeEditorView::Record{});
        secondEditor->resize(900, 700);
        secondEditor->show();
        syntax::TreeSitterHighlighter &highlighter = secondEditor->coordinator().highlighting->highlighter();
        highlighter.waitForBackgroundParsesBlocking();
        QElapsedTimer settling;
        settling.start();
        while ((highlighter.parsedLength() != secondEditor->textView()->textStorage()->length() ||
                highlighter.pendingPrepareGen() || secondEditor->textView()->graphicsEffect()) &&
               settling.elapsed() < 120000)
            QCoreApplication::processEvents();
        first.model->activatePane(first.pane);
    }
    // Whether the second pane shows the first one's text, under its stamp.
    bool inStep() const
    {
        return first.pane->textVersion() == second->textVersion() &&
               first.editor->textView()->textStorage()->length() == secondEditor->textView()->textStorage()->length();
    }
};

HostedFile &hostedFile()
{
    static HostedFile *file = new HostedFile(kLines);
    return *file;
}

// `key` pressed once an iteration, each press timed with the paint it
// causes; "scrolled" is the share of presses that moved the text along
// `axis`.
void pressCountingScrolls(benchmark::State &state, HostedFile &file, int key, const QString &text, Qt::Orientation axis)
{
    auto along = [&] {
        const QPointF origin = file.editor->textView()->scrollOrigin();
        return axis == Qt::Vertical ? origin.y() : origin.x();
    };
    file.report(state);
    int scrolled = 0;
    for (auto _ : state) {
        const double before = along();
        file.press(key, text);
        scrolled += along() != before;
    }
    file.report(state);
    state.counters["scrolled"] = benchmark::Counter(double(scrolled), benchmark::Counter::kAvgIterations);
}

// The same code, 1,000 lines of it: a key should cost the same.
HostedFile &smallHostedFile()
{
    static HostedFile *file = new HostedFile(1000);
    return *file;
}

// 20,000 lines of nginx server blocks: a key typed on a line of its own
// in a block is a directive's name being typed, which completes from the
// editor's own nginx knowledge on every key.
HostedFile &nginxHostedFile()
{
    static HostedFile *file = [] {
        std::string text;
        int lines = 0;
        for (int n = 0; lines < 20000; ++n, lines += 8)
            text += "# site " + std::to_string(n) + "\nserver {\n    listen 80;\n    server_name site" + std::to_string(n) +
                    ".example.org;\n    location / {\n        proxy_pass http://127.0.0.1:" + std::to_string(n) + ";\n    }\n}\n";
        return new HostedFile(lines, "sites.nginx", text);
    }();
    return *file;
}

int lineFor(int64_t position, int lines = kLines)
{
    return position == 0 ? 10 : position == 1 ? lines / 2 : lines - 10;
}

void BM_TypeCharacter(benchmark::State &state)
{
    HostedFile &file = hostedFile();
    file.pressEachIteration(state, lineFor(state.range(0)), Qt::Key_A, "a");
}

// Keys typed on a new line inside the middle server block's location, each
// one completing the directive name typed so far.
void BM_TypeCharacterNginx(benchmark::State &state)
{
    HostedFile &file = nginxHostedFile();
    file.placeCaret(file.lines / 2 + 6);
    file.press(Qt::Key_Return, "\r");
    file.forget();
    for (auto _ : state) file.press(Qt::Key_A, "a");
    file.report(state);
}

// A character typed with the file shown in a second pane too: the key's
// cost beside BM_TypeCharacter's in the same run is what the second pane
// adds; "in_step" is the share of keys after which both panes held one text
// under one stamp.
void typeMirrored(benchmark::State &state, MirroredHostedFile &mirrored)
{
    HostedFile &file = mirrored.first;
    file.placeCaret(lineFor(state.range(0)));
    file.report(state);
    int inStep = 0;
    for (auto _ : state) {
        file.press(Qt::Key_A, "a");
        inStep += mirrored.inStep();
    }
    file.report(state);
    state.counters["in_step"] = benchmark::Counter(double(inStep), benchmark::Counter::kAvgIterations);
}

void BM_TypeCharacterMirrored(benchmark::State &state)
{
    // A file of its own, shown in the second pane before any key.
    static MirroredHostedFile *mirrored = new MirroredHostedFile(*new HostedFile(kLines), 0);
    typeMirrored(state, *mirrored);
}

// The same with the second pane made once the first had 100 keys typed:
// it starts from the edited text the first pane's editor holds.
void BM_TypeCharacterMirroredAfterEdits(benchmark::State &state)
{
    static MirroredHostedFile *mirrored = new MirroredHostedFile(*new HostedFile(kLines), 100);
    typeMirrored(state, *mirrored);
}

// A 10,000-line file opened with an unclosed bracket near its top: every
// reparse recovers the rest of the file (about a second each here, a
// minute at 100,000 lines), which no key may wait on.
void BM_TypeCharacterInABrokenFile(benchmark::State &state)
{
    static HostedFile *file = new HostedFile(10000, true);
    file->placeCaret(lineFor(state.range(0), file->lines));
    file->report(state);
    for (auto _ : state) file->press(Qt::Key_A, "a");
    file->report(state);
}

void BM_TypeCharacterSmallFile(benchmark::State &state)
{
    HostedFile &file = smallHostedFile();
    file.pressEachIteration(state, lineFor(1, file.lines), Qt::Key_A, "a");
}

void BM_ReturnSmallFile(benchmark::State &state)
{
    HostedFile &file = smallHostedFile();
    file.pressEachIteration(state, lineFor(1, file.lines), Qt::Key_Return, "\r");
}

void BM_Return(benchmark::State &state)
{
    HostedFile &file = hostedFile();
    file.pressEachIteration(state, lineFor(state.range(0)), Qt::Key_Return, "\r");
}

// Returns at the bottom edge of the view, in the middle of the file: each
// scrolls the text a line ("scrolled" is the share of keys that did), which
// should move what is drawn and paint only the rows below the caret.
void BM_ReturnAtTheBottomEdge(benchmark::State &state)
{
    HostedFile &file = hostedFile();
    file.placeCaret(lineFor(1) - 3000);
    // Down to the bottom edge first, untimed.
    for (int i = 0; i < 40; ++i) file.press(Qt::Key_Return, "\r");
    pressCountingScrolls(state, file, Qt::Key_Return, "\r", Qt::Vertical);
}

// Characters typed past the right edge of the view, in the middle of the
// file: each scrolls the text sideways ("scrolled" is the share of keys that
// did), which should move what is drawn and paint only the typed line and
// the band brought in at the right.
void BM_TypeAtTheRightEdge(benchmark::State &state)
{
    HostedFile &file = hostedFile();
    file.placeCaret(lineFor(1) + 2000);
    // Out past the right edge first, untimed.
    const double width = file.editor->textView()->viewport()->width();
    for (int i = 0; i < 400 && file.editor->textView()->scrollOrigin().x() < width / 4; ++i) file.press(Qt::Key_W, "w");
    pressCountingScrolls(state, file, Qt::Key_W, "w", Qt::Horizontal);
}

// The frames a character typed at the end of a long line draws, as the app
// draws them: the editor's display link steps the glides (the caret's, the
// text after it) and the window is painted in that step, the key's own row
// with the first frame. Each iteration types one key, untimed, and times
// its frames until the glides rest; "frame_us" is the main thread's
// processor time a frame (the step and its paint), "frames" how many a key
// drew, "frame_kpx" the area a frame painted. The offscreen platform has no
// display server to hand the pixels to: the app's frame adds that.
void BM_GlideFramesAfterAKey(benchmark::State &state)
{
    HostedFile &file = hostedFile();
    file.placeCaret(lineFor(1));
    // Out to a long line's length first, untimed.
    for (int i = 0; i < 60; ++i) file.press(Qt::Key_X, "x");
    ScrollSmoother *smoother = file.editor->coordinator().smoother.get();
    if (!smoother) {
        state.SkipWithError("the editor has no display link");
        return;
    }
    const auto resting = [&] {
        for (int i = 0; i < 100 && smoother->linkRunning(); ++i) smoother->stepFrame();
        QCoreApplication::processEvents();
    };
    resting();
    int frames = 0;
    double frameMilliseconds = 0;
    int64_t framePixels = 0;
    for (auto _ : state) {
        file.press(Qt::Key_X, "x");
        const int64_t before = file.painted.pixels;
        double elapsed = 0;
        for (int i = 0; i < 100 && smoother->linkRunning(); ++i) {
            const double cpu = HostedFile::threadMilliseconds();
            smoother->stepFrame();
            elapsed += HostedFile::threadMilliseconds() - cpu;
            ++frames;
        }
        framePixels += file.painted.pixels - before;
        frameMilliseconds += elapsed;
        state.SetIterationTime(elapsed / 1e3);
    }
    file.forget();
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["frame_us"] = frames ? frameMilliseconds * 1e3 / frames : 0;
    state.counters["frame_kpx"] = frames ? double(framePixels) / 1000 / frames : 0;
}

void backspaceOn(benchmark::State &state, HostedFile &file, int line)
{
    file.placeCaret(line);
    file.report(state);
    for (auto _ : state) {
        // Something to delete on the line, without timing the typing.
        state.PauseTiming();
        const double key = file.keyMilliseconds, turn = file.turnMilliseconds, cpu = file.cpuMilliseconds;
        const std::size_t typeset = file.typesetLines;
        const int64_t painted = file.painted.pixels;
        file.press(Qt::Key_B, "b");
        file.painted.pixels = painted;
        file.keyMilliseconds = key;
        file.turnMilliseconds = turn;
        file.cpuMilliseconds = cpu;
        file.typesetLines = typeset;
        file.keyCosts.pop_back();
        state.ResumeTiming();
        file.press(Qt::Key_Backspace, QString());
    }
    file.report(state);
}

void BM_Backspace(benchmark::State &state)
{
    backspaceOn(state, hostedFile(), lineFor(state.range(0)));
}

void BM_BackspaceSmallFile(benchmark::State &state)
{
    backspaceOn(state, smallHostedFile(), lineFor(1, smallHostedFile().lines));
}

// The pane's text brought up to date after one typed character, alone: the
// argument is where in the 100,000-line text the character goes (as above).
void BM_PaneTextWrite(benchmark::State &state)
{
    const std::string text = pythonLines(kLines);
    auto storage = std::make_shared<wordloom::TextStorage>(utf16FromUtf8(text));
    wordloom::MultiStorageDelegate delegates;
    storage->setDelegate(&delegates);
    EditorPane pane;
    PaneTextWriter writer;
    writer.attach(&delegates);
    writer.write(pane, *storage);
    const int64_t lines = lineFor(state.range(0));
    int64_t offset = 0;
    for (int64_t line = 1; line < lines; ++line) offset = int64_t(text.find('\n', std::size_t(offset))) + 1;
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(offset++), 0), u"a");
        state.ResumeTiming();
        writer.write(pane, *storage);
    }
    if (writer.lastWriteWasWhole()) state.SkipWithError("wrote the whole text");
}

// The same write done by re-encoding the whole text, for comparison.
void BM_PaneTextWholeWrite(benchmark::State &state)
{
    const std::string text = pythonLines(kLines);
    auto storage = std::make_shared<wordloom::TextStorage>(utf16FromUtf8(text));
    EditorPane pane;
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharacters(wordloom::TextRange(storage->length() / 2, 0), u"a");
        state.ResumeTiming();
        pane.setText(utf8Text(*storage));
    }
}

} // namespace

BENCHMARK(BM_PaneTextWrite)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PaneTextWholeWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TypeCharacter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_TypeCharacterMirrored)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_TypeCharacterMirroredAfterEdits)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_TypeCharacterInABrokenFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_TypeCharacterNginx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_TypeCharacterSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ReturnSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_Return)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ReturnAtTheBottomEdge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_GlideFramesAfterAKey)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_TypeAtTheRightEdge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_Backspace)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_BackspaceSmallFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
