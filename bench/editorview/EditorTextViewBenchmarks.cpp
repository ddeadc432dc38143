// Per-key cost of the editor's text view, with its typing aids, in files of
// growing size: typing, Return (auto-indent) and Backspace (pair deletion
// checks) in the middle of the file. The time per key must stay flat as the
// file grows.

#include "editor/view/EditorTextView.h"

#include "foundation/DefaultsStore.h"

#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tamb;

QString documentOf(int lines)
{
    QString text;
    text.reserve(lines * 32);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("    call(%1, \"of the document\");\n").arg(i);
    return text;
}

struct Editor {
    explicit Editor(int lines) : defaults(directory.filePath(QStringLiteral("defaults.json")).toStdString())
    {
        wordloom::EngineClock::setShared(&clock);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = std::make_unique<EditorTextView>(documentOf(lines), font, Qt::black, 1.0, false, true, true, 1.0, false, nullptr, nullptr,
                                                &clock);
        view->setDefaults(&defaults);
        view->resize(1000, 800);
        view->show();
        QApplication::processEvents();
        view->becomeFirstResponder();
        const auto middle = view->textStorage()->length() / 2;
        view->selectionManager()->setSelectedRange(wordloom::TextRange(middle, 0));
        view->scrollSelectionToVisible();
        view->layoutIfNeeded();
    }
    ~Editor()
    {
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }

    void key(int key, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &release);
        view->layoutIfNeeded();
        clock.advance(1.0 / 60.0);
    }

    QTemporaryDir directory;
    DefaultsStore defaults;
    wordloom::ManualEngineClock clock;
    std::unique_ptr<EditorTextView> view;
};

void BM_EditorTypeIntoTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    int typed = 0;
    for (auto _ : state) {
        const char letter = char('a' + typed % 26);
        editor.key(Qt::Key_A + typed % 26, QString(QChar(letter)));
        ++typed;
    }
    state.counters["lines"] = double(state.range(0));
}

void BM_EditorReturnInTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    for (auto _ : state)
        editor.key(Qt::Key_Return, QStringLiteral("\r"));
    state.counters["lines"] = double(state.range(0));
}

void BM_EditorBackspaceInTheMiddle(benchmark::State &state)
{
    Editor editor(int(state.range(0)));
    for (auto _ : state)
        editor.key(Qt::Key_Backspace);
    state.counters["lines"] = double(state.range(0));
}

BENCHMARK(BM_EditorTypeIntoTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorReturnInTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorBackspaceInTheMiddle)->Arg(1000)->Arg(100000)->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
