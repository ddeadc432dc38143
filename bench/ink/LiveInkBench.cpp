// Forty labels sweeping in live ink for ten seconds (LIVE_INK_SECONDS to
// change it), driven by the shared ink clock as the running application
// drives its tabs, titles and glyphs. Counters: the main thread's CPU time
// as a share of the wall time, the frames the clock ran, and the longest
// frame's paint. The anchor is the same window with the labels in the
// resting colour, which nothing repaints.

#include "../BenchWidgetsMain.h"

#include "assistant/ui/background/LiveInk.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "foundation/Uuid.h"
#include "foundation/view/LiveInkClock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The paint time of the frame under way and the longest so far, in
// milliseconds: every label a frame of the ink clock repaints.
double longestFrame = 0;
double frameTotal = 0;
uint64_t frameIndex = 0;

void notePaint(double milliseconds)
{
    const uint64_t frame = tamb::LiveInkClock::shared().frames();
    if (frame != frameIndex) {
        longestFrame = std::max(longestFrame, frameTotal);
        frameTotal = 0;
        frameIndex = frame;
    }
    frameTotal += milliseconds;
}

class InkLabel final : public QWidget {
public:
    InkLabel(int index, bool live) : m_live(live), m_seed(tamb::LiveInk::seed(tamb::Uuid::random()))
    {
        m_text = QStringLiteral("Chat number %1 is working on it").arg(index);
        setFixedHeight(18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(this);
        const QPoint inWindow = mapTo(window(), QPoint(0, height() / 2));
        const double phase = m_seed + tamb::LiveInk::positionPhase(inWindow.x(), inWindow.y());
        tamb::paintLiveInkText(painter, QRectF(rect()).adjusted(6, 0, -6, 0), m_text, phase, false, 1, !m_live,
                              tamb::LiveInkClock::shared().now());
        notePaint(double(timer.nsecsElapsed()) / 1e6);
    }

private:
    bool m_live;
    double m_seed;
    QString m_text;
};

void sweep(benchmark::State &state, bool live)
{
    const char *configured = std::getenv("LIVE_INK_SECONDS");
    const int seconds = configured ? std::max(1, std::atoi(configured)) : 10;
    for (auto _ : state) {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setSpacing(2);
        for (int i = 0; i < 40; ++i) column->addWidget(new InkLabel(i, live));
        window.resize(360, 40 * 20);
        window.show();
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        longestFrame = frameTotal = 0;
        const uint64_t framesBefore = tamb::LiveInkClock::shared().frames();
        const double cpuBefore = threadSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        state.counters["main_thread_percent"] = 100 * (threadSeconds() - cpuBefore) / elapsed;
        state.counters["frames"] = double(tamb::LiveInkClock::shared().frames() - framesBefore);
        state.counters["longest_frame_ms"] = std::max(longestFrame, frameTotal);
        state.counters["fps"] = double(tamb::LiveInkClock::shared().frames() - framesBefore) / elapsed;
    }
}

void BM_FortyLabelsInLiveInk(benchmark::State &state) { sweep(state, true); }
void BM_FortyLabelsResting(benchmark::State &state) { sweep(state, false); }

} // namespace

BENCHMARK(BM_FortyLabelsResting)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FortyLabelsInLiveInk)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv) { return benchsupport::runWidgetBenchmarks(argc, argv); }
