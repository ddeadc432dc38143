// Files nested thousands of levels deep, opened in a pane's live editor
// (the app's path: the text view's keys, the editor's highlighting, the
// highlighter's passes): each iteration opens the file afresh, waits for
// its first screen, presses Ctrl+End and types a letter there. A grammar
// family each (Lua tables, JSON arrays, SQL subqueries, PHP arrays, YAML
// flow lists, bash command substitutions, make functions, Python and C
// brackets, Markdown block quotes), at 3,000 and 10,000 levels, the
// generated text one line as such files come; beside them a one-line Lua
// file (the floor of opening, its fade-in included) and a Markdown line as
// long as the nested one without its nest.
//
// Counters (milliseconds, min / median / max over the iterations):
// open: showing the file until its first screen is coloured and the
// editor's fade-in (180 ms) has ended; shown: until the editor first draws
// the text (its fade-in begins: the first screen the user sees); end_key and
// type_key: the main thread's processor time in the key's own handling
// and the turn after it; end_wait and type_wait: the longest single turn
// of the event loop from the key until the highlighter has settled, what
// the window waits at worst.

#include "../BenchWidgetsMain.h"
#include "../BenchTemporaryFolder.h"
#include "../support/BenchEditorView.h"
#include "../support/BenchTiming.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"
#include "editor/view/EditorTextView.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace tamb;

namespace {

std::string repeated(const std::string &piece, int count)
{
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

struct DeepGrammar {
    const char *name;
    const char *file;
    std::string (*text)(int levels);
};

const DeepGrammar kDeepGrammars[] = {
    {"lua", "nested.lua", [](int n) { return "t = " + repeated("{", n) + "1" + repeated("}", n) + "\n"; }},
    {"json", "nested.json", [](int n) { return repeated("[", n) + "1" + repeated("]", n) + "\n"; }},
    {"sql", "nested.sql", [](int n) { return "SELECT " + repeated("(SELECT ", n) + "1" + repeated(")", n) + ";\n"; }},
    {"php", "nested.php", [](int n) { return "<?php\n$a = " + repeated("[", n) + "1" + repeated("]", n) + ";\n"; }},
    {"yaml", "nested.yaml", [](int n) { return "a: " + repeated("[", n) + "1" + repeated("]", n) + "\n"; }},
    {"bash", "nested.sh", [](int n) { return "echo " + repeated("$(", n) + "true" + repeated(")", n) + "\n"; }},
    {"make", "Makefile", [](int n) { return "X := " + repeated("$(strip ", n) + "a" + repeated(")", n) + "\n"; }},
    {"python", "nested.py", [](int n) { return "x = " + repeated("(", n) + "1" + repeated(")", n) + "\n"; }},
    {"c", "nested.c", [](int n) { return "int x = " + repeated("(", n) + "1" + repeated(")", n) + ";\n"; }},
    {"markdown", "nested.md", [](int n) { return repeated("> ", n) + "*deep* `text`\n"; }},
    // The floor, timed in the same run: a one-line file of the same grammar.
    {"lua-anchor", "small.lua", [](int) { return std::string("t = {{{1}}}\n"); }},
    // The same length of one line without a nest, beside it.
    {"markdown-flat", "flat.md", [](int n) { return repeated("a ", n) + "*deep* `text`\n"; }},
};

const benchsupport::TemporaryFolder &deepFolder()
{
    static const benchsupport::TemporaryFolder folder("tamb-deep-nesting-bench");
    return folder;
}

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    void report(benchmark::State &state, const std::string &name)
    {
        if (values.empty()) return;
        std::sort(values.begin(), values.end());
        state.counters[name + "_min"] = values.front();
        state.counters[name + "_med"] = values[values.size() / 2];
        state.counters[name + "_max"] = values.back();
    }
};

// One opened file in a fresh pane.
struct DeepFile {
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    std::unique_ptr<NativeEditorView> editor;
    // Settles that ran out of time: the highlighter never came to rest.
    int unsettled = 0;

    syntax::TreeSitterHighlighter &highlighter() const { return editor->coordinator().highlighting->highlighter(); }
    bool settled() const
    {
        const syntax::TreeSitterHighlighter &h = highlighter();
        return h.parsedLength() == editor->textView()->textStorage()->length() && !h.pendingPrepareGen() && !h.editUnsettled() &&
               !h.editReparseHandedOff() && !editor->textView()->graphicsEffect();
    }
    // Whether the editor draws its text: an editor held hidden for its
    // first colouring has begun to fade in (or was never held).
    bool drawsItsText() const
    {
        const auto *held = qobject_cast<const QGraphicsOpacityEffect *>(editor->textView()->graphicsEffect());
        return !held || held->opacity() > 0;
    }
    // Turns of the event loop until the highlighter has settled and a
    // quiet spell has passed; the longest turn, in milliseconds.
    double settle()
    {
        double longest = 0;
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        while (total.elapsed() < 10000) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            const double ms = double(turn.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            if (!settled() || ms > 1) quiet.restart();
            if (quiet.elapsed() > 150) return longest;
        }
        ++unsettled;
        return longest;
    }
    // The key's own work: its handling and the turn after it, on the main thread's clock.
    double press(int key, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        const double before = benchsupport::threadMilliseconds();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(editor->textView(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(editor->textView(), &up);
        QCoreApplication::processEvents();
        return benchsupport::threadMilliseconds() - before;
    }
};

void deepNesting(benchmark::State &state, const DeepGrammar &grammar, int levels)
{
    const std::string text = grammar.text(levels);
    // A folder a depth, the file keeping the name its grammar is known by.
    const std::string folder = deepFolder().path() + "/" + std::to_string(levels);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + grammar.file;
    std::ofstream(path, std::ios::binary) << text;
    Figures open, shown, endKey, endWait, typeKey, typeWait;
    int unsettled = 0;
    for (auto _ : state) {
        DeepFile file;
        QElapsedTimer opening;
        opening.start();
        file.editor = benchsupport::showDocument(file.model, file.pane, path, text);
        std::optional<double> drawn;
        while (!file.settled() && opening.elapsed() < 10000) {
            QCoreApplication::processEvents();
            if (!drawn && file.drawsItsText()) drawn = double(opening.nsecsElapsed()) / 1e6;
        }
        open.add(double(opening.nsecsElapsed()) / 1e6);
        shown.add(drawn.value_or(double(opening.nsecsElapsed()) / 1e6));
        file.settle();
        endKey.add(file.press(Qt::Key_End, Qt::ControlModifier, QString()));
        endWait.add(file.settle());
        typeKey.add(file.press(Qt::Key_A, Qt::NoModifier, "a"));
        typeWait.add(file.settle());
        state.SetIterationTime(double(opening.nsecsElapsed()) / 1e9);
        unsettled += file.unsettled;
    }
    state.counters["unsettled"] = unsettled;
    open.report(state, "open");
    shown.report(state, "shown");
    endKey.report(state, "end_key");
    endWait.report(state, "end_wait");
    typeKey.report(state, "type_key");
    typeWait.report(state, "type_wait");
}

void registerDeepNesting()
{
    for (const DeepGrammar &grammar : kDeepGrammars) {
        for (int levels : {3000, 10000}) {
            const std::string name = std::string("BM_DeepNesting/") + grammar.name + "/" + std::to_string(levels);
            benchmark::RegisterBenchmark(name.c_str(), [&grammar, levels](benchmark::State &state) { deepNesting(state, grammar, levels); })
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerDeepNesting();
    return benchsupport::runWidgetBenchmarks(argc, argv);
}
