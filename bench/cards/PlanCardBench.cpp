// The plan approval card as the band shows it, with a 2,000-line plan:
// folding and expanding it, and one scroll step of its plan, each on the
// main thread and each within a frame (16 ms); a card built again for the
// same plan parses nothing, against the first build in the same run.

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "../support/BenchMain.h"
#include "assistant/chat/testing/RealBackEndChat.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace tamb;

// The whole text is markdown with inline code and bold in each list item, so that a parse has real
// work to do. The line count ends the loop, not the size: an item is at most 72 bytes, so 2,000 of
// them stay near 144,000, under the 200,000 cap.
std::string longPlan()
{
    std::string plan = "# Plan\n\n";
    for (int line = 1; plan.size() < 200000 && line <= 2000; ++line) {
        if (line % 40 == 1) plan += "\n## Step " + std::to_string(line / 40 + 1) + "\n\n";
        else plan += "- change `file" + std::to_string(line) + ".cpp` so that the card keeps **its** place, line " + std::to_string(line) + "\n";
    }
    return plan;
}

// A chat with one plan approval pending before any band is built on it. The benchmarks declare it
// ahead of their window, so the window and the band it owns are destroyed first, while the chat
// still lives.
struct PlanChat : tamb::chat_testing::RealBackEndChat {
    PlanChat()
    {
        AssistantPermissionRequest request;
        request.id = "plan-bench";
        request.toolName = "ExitPlanMode";
        request.detail = longPlan();
        request.isPlanApproval = true;
        chat->setPendingPermissions({request});
    }

    // The band with the plan card, in a shown window of 900 × 700.
    CardBandView *band = nullptr; // owned by the window
    CardBandView &shownIn(QWidget &window)
    {
        window.resize(900, 700);
        band = new CardBandView(chat, nullptr, false, &window);
        band->setAvailableHeight(700);
        band->resize(900, 400);
        window.show();
        // Works off the events that showing the window posted, so that their cost stays out of the
        // first timed step.
        QApplication::processEvents();
        return *band;
    }
};

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The main thread's own time: what a step costs it, whatever else the
// machine runs meanwhile.
double threadMilliseconds()
{
    // This clock advances only while the calling thread runs, so waits and other threads' work are
    // left out. Only differences between two readings mean anything.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The first card of the run parses the plan; every card after it reuses
// that work.
void BM_PlanCardFirstBuildAndRebuild(benchmark::State &state)
{
    PlanChat plan;
    QWidget window;
    window.resize(900, 700);
    window.show();
    double first = 0, rebuilt = 0;
    int parsesAfterFirst = 0;
    for (auto _ : state) {
        // The count is a running total, so each round compares it with its own start.
        const int before = PlanProseView::parses();
        auto started = std::chrono::steady_clock::now();
        {
            // The inner scope destroys the band before the clock is read: a time covers building,
            // laying out and tearing down, and the next round has to build a new card.
            CardBandView band(plan.chat, nullptr, false, &window);
            band.resize(900, band.heightForWidth(900));
            QApplication::processEvents();
        }
        // Zero means no build has been timed yet, so the first round lands here and the rest go to
        // the maximum.
        if (first == 0) first = milliseconds(std::chrono::steady_clock::now() - started);
        else {
            rebuilt = std::max(rebuilt, milliseconds(std::chrono::steady_clock::now() - started));
            parsesAfterFirst += PlanProseView::parses() - before;
        }
    }
    state.counters["first_ms"] = first;
    state.counters["rebuild_max_ms"] = rebuilt;
    state.counters["parses_after_first"] = parsesAfterFirst;
    if (parsesAfterFirst != 0) state.SkipWithError("a rebuilt plan card parsed its plan again");
}
// A fixed count gives one first build and 19 rebuilds; a single iteration would leave nothing to
// compare.
BENCHMARK(BM_PlanCardFirstBuildAndRebuild)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PlanCardFoldAndExpand(benchmark::State &state)
{
    PlanChat plan;
    QWidget window;
    CardBandView &band = plan.shownIn(window);
    double worst = 0, worstWall = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        const double cpu = threadMilliseconds();
        // Calls the title's handler directly, without a mouse event. The card keeps its state
        // between rounds, so folds and expands take turns.
        band.permissionCard()->title()->onClick();
        QApplication::processEvents();
        // Paints at once instead of queueing an update, so the drawing falls inside the measured
        // time.
        band.repaint();
        worst = std::max(worst, threadMilliseconds() - cpu);
        worstWall = std::max(worstWall, milliseconds(std::chrono::steady_clock::now() - started));
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_wall_ms"] = worstWall;
    // The limit is held against processor time; wall time is only reported, since a busy machine
    // can stretch it.
    if (worst > 16) state.SkipWithError(("a fold or an expand took more than a frame: " + std::to_string(worst) + " ms").c_str());
}
BENCHMARK(BM_PlanCardFoldAndExpand)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PlanCardScrollStep(benchmark::State &state)
{
    PlanChat plan;
    QWidget window;
    CardBandView &band = plan.shownIn(window);
    QScrollBar *bar = band.permissionCard()->planBody()->verticalScrollBar();
    double worst = 0, worstWall = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        const double cpu = threadMilliseconds();
        // Moves three single steps and wraps near the end: with a maximum of 1000 and a step of
        // 20, 980 goes to 1040 % 1000 = 40. The lower bound of 1 avoids a division by zero when
        // nothing scrolls.
        bar->setValue((bar->value() + bar->singleStep() * 3) % std::max(bar->maximum(), 1));
        band.permissionCard()->planBody()->viewport()->repaint();
        worst = std::max(worst, threadMilliseconds() - cpu);
        worstWall = std::max(worstWall, milliseconds(std::chrono::steady_clock::now() - started));
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_wall_ms"] = worstWall;
    // A range of 0 here would reveal that the plan fitted its view and the steps moved nothing.
    state.counters["range"] = bar->maximum();
    if (worst > 16) state.SkipWithError(("a scroll step took more than a frame: " + std::to_string(worst) + " ms").c_str());
}
BENCHMARK(BM_PlanCardScrollStep)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application is constructed, because Qt picks its platform plugin there.
    benchsupport::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
