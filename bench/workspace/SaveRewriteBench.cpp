// A save whose editorconfig rules rewrite the text, through the window
// model as the window runs it: a 10 MB document with trailing blanks on
// its first line, its last line and every hundredth line between is saved
// under trim_trailing_whitespace; the rules and the write run on the save
// queue (a worker, kept out of the figure), and the pane takes the written
// text back with its carets carried along. "mainMs" is the main thread's
// time per save: the save asked for, and the completion handed back.

#include "../BenchTemporaryFolder.h"
#include "../BenchTurnQueue.h"
#include "../support/BenchWindowStores.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/model/EditorPane.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "../support/BenchTiming.h"

namespace {

using namespace tamb;

std::string blankEndedText()
{
    const std::string line = "    const auto value = compute(left, right) + offset * scale; // plain text\n";
    const size_t lines = (10u << 20) / line.size();
    std::string text;
    text.reserve(lines * (line.size() + 4));
    for (size_t i = 0; i < lines; ++i) {
        if (i % 100 == 0 || i + 1 == lines) text += line.substr(0, line.size() - 1) + "   \n";
        else text += line;
    }
    return text;
}

using benchsupport::timedMs;

void saveWithRewritingRules(benchmark::State &state)
{
    benchsupport::TemporaryFolder folder("tamb-save-rewrite-bench");
    benchsupport::WindowStores stores(folder.path());
    benchsupport::TurnQueue main("bench.main"), background("bench.background"), save("bench.save");
    ManualClock clock;
    const std::string root = folder.path() + "/w";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/.editorconfig") << "root = true\n[*]\ntrim_trailing_whitespace = true\n";
    const std::string file = root + "/large.txt";
    const std::string text = blankEndedText();
    std::ofstream(file) << "x\n";
    AppModel::Services services = stores.services(main, background);
    services.computeQueue = &background;
    services.saveQueue = &save;
    services.clock = &clock;
    services.scanGitStatus = false;
    std::shared_ptr<AppModel> model = AppModel::make(services);
    model->openFile(file);
    const auto opened = [&] { return model->activeDocumentPane() && model->activeDocumentPane()->openedURL() == file; };
    for (int turn = 0; turn < 1000 && !opened(); ++turn) {
        background.runAll();
        main.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<EditorPane> pane = model->activeDocumentPane();
    if (!pane || pane->openedURL() != file) {
        state.SkipWithError("the document did not open");
        return;
    }
    double mainMs = 0;
    for (auto _ : state) {
        pane->setText(text);
        double took = timedMs([&] { model->saveActiveDocument(); });
        save.runAll(); // the rules and the write: the save queue's, not the main thread's
        took += timedMs([&] { main.runAll(); });
        background.clear();
        state.SetIterationTime(took / 1000);
        mainMs += took;
        if (pane->isDirty() || pane->text().size() >= text.size()) {
            state.SkipWithError("the save did not take the rewritten text back");
            return;
        }
    }
    state.counters["mainMs"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(saveWithRewritingRules)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

BENCHMARK_MAIN();
