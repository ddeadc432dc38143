// The Settings window switching between its Appearance and Editor panes,
// as a click in its sidebar does: the model moves to the section, the
// window builds the section's pane, lays it out and paints it.
//
// BM_SwitchAppearanceEditor: 100 switches, Appearance → Editor → … , one
//   per iteration, in one window. Each iteration's time is the main
//   thread's whole switch (the clock from the click to the painted pane).
//   Counters: first_ms, the first switch (the anchor: the first use of
//   each pane, its fonts and its captions in this run); max_ms and
//   median_ms over the other 99 (the budget: 16 ms each); cpu_max_ms, the
//   slowest switch's own processor time on the main thread;
//   caption_parses, the captions parsed over the run (at most the distinct
//   captions of both panes, `captions`); and reparses, the captions parsed
//   after each pane was first shown (each caption parsed once: 0).
//
// The settings are read from and written to a store in a fresh folder, so
// the user's own never take part.

#include "../BenchTemporaryFolder.h"
#include "../BenchWidgetsMain.h"

#include "foundation/DefaultsStore.h"
#include "settings/SettingsModel.h"
#include "settings/view/SettingsRows.h"
#include "settings/view/SettingsWindowController.h"

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include <time.h>

namespace {

using namespace tamb;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

DefaultsStore &benchDefaults()
{
    static benchsupport::TemporaryFolder folder("tamb-settings-bench");
    static DefaultsStore store(folder.path() + "/defaults.json");
    return store;
}

size_t distinctCaptions(QWidget *window)
{
    std::set<QString> texts;
    for (QLabel *label : window->findChildren<QLabel *>())
        if (dynamic_cast<SettingsCaption *>(label)) texts.insert(label->text());
    return texts.size();
}

void BM_SwitchAppearanceEditor(benchmark::State &state)
{
    SettingsWindowController &controller = SettingsWindowController::shared();
    controller.defaults = &benchDefaults();
    const int parsesBefore = SettingsCaption::parseCount();
    controller.show(SettingsSection::appearance);
    QWidget *window = controller.window();
    QApplication::processEvents();
    window->repaint();

    std::vector<double> wall, cpu;
    size_t captions = distinctCaptions(window);
    int parsesAfterFirstVisits = 0;
    SettingsSection next = SettingsSection::editor;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        SettingsModel::shared().navigate(next);
        QApplication::processEvents();
        window->repaint();
        const double cpuSpent = threadCpuSeconds() - cpuStart;
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(spent);
        wall.push_back(spent * 1000);
        cpu.push_back(cpuSpent * 1000);
        if (wall.size() == 1) captions += distinctCaptions(window);
        if (wall.size() == 2) parsesAfterFirstVisits = SettingsCaption::parseCount();
        next = next == SettingsSection::editor ? SettingsSection::appearance : SettingsSection::editor;
    }
    if (wall.empty()) return;
    state.counters["first_ms"] = wall.front();
    std::vector<double> rest(wall.begin() + 1, wall.end());
    if (!rest.empty()) {
        std::sort(rest.begin(), rest.end());
        state.counters["max_ms"] = rest.back();
        state.counters["median_ms"] = rest[rest.size() / 2];
        state.counters["cpu_max_ms"] = *std::max_element(cpu.begin() + 1, cpu.end());
    }
    state.counters["caption_parses"] = SettingsCaption::parseCount() - parsesBefore;
    state.counters["captions"] = double(captions);
    state.counters["reparses"] = SettingsCaption::parseCount() - parsesAfterFirstVisits;
    controller.close();
}
BENCHMARK(BM_SwitchAppearanceEditor)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
