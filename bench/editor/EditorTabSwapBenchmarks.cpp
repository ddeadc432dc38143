// Switching a pane's live editor between two 30,000-line Python files read
// from disk: each iteration selects the other tab and runs the update pass
// it queues, until the incoming text is in the view. Both documents keep
// their parse when they leave, so every switch after the first finds a
// matching cached parse and finishes inside the pass; the figure is the
// whole tab switch the user sees.

#include "editor/host/EditorCoordinator.h"
#include "../BenchWidgetsMain.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "syntax/TreeSitterHighlighter.h"
#include "workspace/AppModel.h"

#include "WordloomTextView/storage/TextStorage.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using namespace tamb;

namespace {

constexpr int kSwapLines = 30000;

std::string swapPython(int lines, const std::string &name)
{
    std::string text;
    for (int i = 0; 3 * i < lines; ++i)
        text += "def " + name + "_" + std::to_string(i) + "(value):\n    return value * " + std::to_string(i) + "  # note\n\n";
    return text;
}

struct TwoTabs {
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> pane = model->panes().front();
    std::shared_ptr<EditorTab> tabs[2];
    std::unique_ptr<NativeEditorView> editor;

    TwoTabs()
    {
        for (int i = 0; i < 2; ++i) {
            const std::string path = folder.filePath(QString::fromStdString("file" + std::to_string(i) + ".py")).toStdString();
            std::ofstream(path, std::ios::binary) << swapPython(kSwapLines, i == 0 ? "alpha" : "beta");
            QFile file(QString::fromStdString(path));
            file.open(QIODevice::ReadOnly);
            tabs[i] = std::make_shared<EditorTab>(TabKind::Document);
            tabs[i]->url = path;
            tabs[i]->text = file.readAll().toStdString();
            tabs[i]->savedText = tabs[i]->text;
        }
        pane->setTabs({tabs[0], tabs[1]});
        model->selectTab(pane, tabs[0]);
        editor = std::make_unique<NativeEditorView>(model, pane, NativeEditorView::Record{});
        editor->resize(900, 700);
        editor->show();
        waitForParse();
    }

    void waitForParse()
    {
        syntax::TreeSitterHighlighter &highlighter = editor->coordinator().highlighting->highlighter();
        highlighter.waitForBackgroundParsesBlocking();
        while (highlighter.parsedLength() != editor->textView()->textStorage()->length() || highlighter.pendingPrepareGen())
            QCoreApplication::processEvents();
    }

    void show(int index)
    {
        model->selectTab(pane, tabs[index]);
        editor->updateNow();
        const auto expected = QString::fromStdString(tabs[index]->text).toStdU16String();
        while (editor->textView()->textStorage()->length() != int64_t(expected.size())) QCoreApplication::processEvents();
    }
};

void BM_TabSwitchWithCachedParse(benchmark::State &state)
{
    TwoTabs world;
    // Each document is parsed once and leaves its parse behind.
    world.show(1);
    world.waitForParse();
    world.show(0);
    world.waitForParse();
    int next = 1;
    for (auto _ : state) {
        world.show(next);
        next = 1 - next;
    }
}

} // namespace

BENCHMARK(BM_TabSwitchWithCachedParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
