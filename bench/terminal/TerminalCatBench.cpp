// `cat` of a 50 MB file into a terminal (pty driver + emulator + scrollback
// on the Qt main thread) against the same cat into a pty read by a bare
// loop. Also reports the longest stretch the main thread went without
// turning its event loop ("maxBlockedMs", wall time, which includes time
// the scheduler gave to other processes; the goal is at most 16 ms) and the
// most CPU time the main thread spent between two turns ("maxWorkPerTurnMs").
#include "../BenchTemporaryFolder.h"

#include "foundation/Spawn.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "../support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// CPU time of the calling thread: what the main thread itself spent, apart
// from time the scheduler gave to other processes on a loaded machine.
double threadCPUMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

const std::string &catFile()
{
    // Declared first, so the 50 MB file goes with it at exit.
    static const benchsupport::TemporaryFolder folder("tamb-terminal-bench");
    static const std::string path = [] {
        const std::string file = folder.path() + "/cat.txt";
        std::ofstream out(file);
        std::string line;
        size_t written = 0, number = 0;
        while (written < 50u * 1024 * 1024) {
            line = "line " + std::to_string(++number) + " \x1b[32mgreen\x1b[0m the quick brown fox jumps over the lazy dog 0123456789\n";
            out << line;
            written += line.size();
        }
        return file;
    }();
    return path;
}

void BM_CatIntoBarePtyLoop(benchmark::State &state)
{
    const std::string file = catFile();
    for (auto _ : state) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        char name[128];
        ::ptsname_r(master, name, sizeof name);
        tamb::SpawnRequest request;
        request.executable = "/bin/cat";
        request.arguments = {file};
        request.environment = tamb::currentEnvironment();
        request.newSession = true;
        request.terminalDevicePath = name;
        auto process = tamb::spawnProcess(request);
        if (!process) {
            state.SkipWithError("spawn failed");
            return;
        }
        std::string buffer(tamb::PseudoTerminal::chunkSize, '\0');
        size_t total = 0;
        for (;;) {
            const ssize_t count = ::read(master, buffer.data(), buffer.size());
            if (count <= 0) break;
            total += size_t(count);
        }
        tamb::waitForExitBlocking(process->pid());
        ::close(master);
        benchmark::DoNotOptimize(total);
        state.SetBytesProcessed(state.bytes_processed() + int64_t(total));
    }
}
BENCHMARK(BM_CatIntoBarePtyLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatIntoTerminal(benchmark::State &state)
{
    const std::string file = catFile();
    double maxBlocked = 0;
    double maxWork = 0;
    int longTurns = 0;
    for (auto _ : state) {
        tamb::TerminalModel terminal;
        terminal.resize(120, 40);
        bool ended = false;
        size_t total = 0;
        terminal.setOutputObserver("bench", [] {});
        tamb::TerminalModel::Delegate delegate;
        delegate.processTerminated = [&](std::optional<int>) { ended = true; };
        terminal.setDelegate(delegate);
        terminal.setTrimming(false);
        tamb::PseudoTerminal::Launch launch;
        launch.executable = "/bin/cat";
        launch.arguments = {file};
        launch.environment = tamb::currentEnvironment();
        if (!terminal.driver().start(launch, 120, 40)) {
            state.SkipWithError("start failed");
            return;
        }
        QElapsedTimer sinceStart;
        sinceStart.start();
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        double cpuAtTurn = threadCPUMilliseconds();
        // A queued call that queues itself again: it runs once per turn of
        // the event loop, right where input and paint events are handled.
        QObject pingContext;
        bool pinging = true;
        std::function<void()> ping = [&] {
            const double gap = double(sinceTurn.nsecsElapsed()) / 1e6;
            maxBlocked = std::max(maxBlocked, gap);
            if (gap > 16) ++longTurns;
            sinceTurn.restart();
            const double cpu = threadCPUMilliseconds();
            maxWork = std::max(maxWork, cpu - cpuAtTurn);
            if (std::getenv("BENCH_TRACE") && cpu - cpuAtTurn > 5)
                std::fprintf(stderr, "turn work %.1f ms at %.0f ms\n", cpu - cpuAtTurn, double(sinceStart.elapsed()));
            cpuAtTurn = cpu;
            if (pinging) QMetaObject::invokeMethod(&pingContext, ping, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&pingContext, ping, Qt::QueuedConnection);
        while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        pinging = false;
        QCoreApplication::processEvents();
        total = size_t(terminal.emulator().droppedLines() + int64_t(terminal.emulator().scrollbackCount()));
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(50u * 1024 * 1024));
    state.counters["maxBlockedMs"] = maxBlocked;
    state.counters["turnsOver16ms"] = longTurns;
    state.counters["maxWorkPerTurnMs"] = maxWork;
}
BENCHMARK(BM_CatIntoTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return benchsupport::runSelectedBenchmarks(argc, argv);
}
