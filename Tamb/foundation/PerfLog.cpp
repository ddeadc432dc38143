#include "foundation/PerfLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/StorageDirectories.h"
#include "foundation/LineUtilities.h"

namespace tamb {

namespace {

// How long the turn writer waits, once woken, for more turns to write.
constexpr std::chrono::milliseconds kTurnWriteDelay{50};

// Set by the program's main from its one read of the arguments.
std::atomic<bool> g_requestedAtLaunch{false};

std::optional<bool> storedPerfLogDefault()
{
    auto value = appDefaults().value("perfLog");
    if (!value) return std::nullopt;
    return appDefaults().boolean("perfLog", false);
}

std::mutex g_counterMutex;
FolderLoadCounters g_counters;

} // namespace

PerfLog::PerfLog(bool enabled, std::optional<std::string> path, bool followLinks)
    : m_enabled(enabled), m_path(std::move(path))
{
    if (!m_enabled || !m_path) return;
    auto descriptor = openFile(*m_path, followLinks);
    if (!descriptor) return; // no failure is reported: the lines are dropped
    m_file = ::fdopen(*descriptor, "w");
    if (!m_file) ::close(*descriptor);
}

PerfLog::~PerfLog()
{
    // The writer finishes what was logged before the file closes.
    m_turnWriter.reset();
    if (m_file) std::fclose(m_file);
}

PerfLog &PerfLog::shared()
{
    static PerfLog *log = [] {
        const bool enabled = decideEnabled(std::getenv("TAMB_PERF"), g_requestedAtLaunch.load(), storedPerfLogDefault());
        const char *perfFile = std::getenv("TAMB_PERF_FILE");
        std::optional<std::string> path;
        if (enabled) path = decidePath(perfFile, appRuntimeDirectory());
        // Never released: lines may be written until the process ends.
        return new PerfLog(enabled, path, /*followLinks=*/perfFile != nullptr);
    }();
    return *log;
}

void PerfLog::requestAtLaunch() { g_requestedAtLaunch = true; }

bool PerfLog::decideEnabled(const char *tambPerf, bool requested, std::optional<bool> storedDefault)
{
    if (tambPerf && std::string_view(tambPerf) == "1") return true;
    return requested || storedDefault.value_or(false);
}

std::optional<std::string> PerfLog::decidePath(const char *perfFile, const Result<std::string> &runtimeFolder)
{
    if (perfFile) return std::string(perfFile);
    if (!runtimeFolder) return std::nullopt;
    return *runtimeFolder + "/" + std::string(defaultFileName);
}

Result<int> PerfLog::openFile(const std::string &path, bool followLinks)
{
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (!followLinks) flags |= O_NOFOLLOW;
    const int descriptor = ::open(path.c_str(), flags, 0600);
    if (descriptor < 0) return Error("cannot open the performance log " + path + ": " + std::strerror(errno));
    return descriptor;
}

void PerfLog::elapsed(std::string_view label, double start)
{
    if (!m_file) return;
    writeLine(std::string(label) + " " + fixed((now() - start) * 1000, 2) + " ms");
}

double PerfLog::now() { return Clock::system().secondsSinceReferenceDate(); }

std::string PerfLog::fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string PerfLog::finishRestoreStartLine(int directories, double milliseconds)
{
    return "[launch] finishRestore START \u2014 file-tree reload so far: " + std::to_string(directories) + " dirs, " +
           fixed(milliseconds, 0) + " ms (main-thread)";
}

std::string PerfLog::stallLine(double busyMilliseconds, double now, double cpuMilliseconds, double waitingMilliseconds,
                               long pageReads)
{
    std::string line = "[stall] main busy " + fixed(busyMilliseconds, 1) + " ms  (ended t=" + fixed(now, 3) + ")";
    if (cpuMilliseconds >= 0) line += " cpu " + fixed(cpuMilliseconds, 1) + " ms";
    if (waitingMilliseconds >= 0) line += " waiting for a processor " + fixed(waitingMilliseconds, 1) + " ms";
    if (pageReads >= 0) line += " page reads " + std::to_string(pageReads);
    return line;
}

std::string PerfLog::turnLine(double cpuMilliseconds, bool key, bool paint, bool glide, double now)
{
    return "[turn] cpu " + fixed(cpuMilliseconds, 3) + " ms key " + (key ? "1" : "0") + " paint " + (paint ? "1" : "0") +
           " glide " + (glide ? "1" : "0") + "  (ended t=" + fixed(now, 3) + ")";
}

std::vector<std::string> PerfLog::benchmarkFiles(std::string_view list)
{
    std::vector<std::string> files;
    for (std::string_view file : nonEmptyParts(list, ',')) files.emplace_back(file);
    return files;
}

void PerfLog::writeLine(const std::string &line)
{
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    // The turns logged before this line come before it.
    writePendingTurns();
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

void PerfLog::writePendingTurns()
{
    std::vector<Turn> turns;
    {
        std::lock_guard lock(m_turnsMutex);
        turns.swap(m_pendingTurns);
    }
    for (const Turn &turn : turns) {
        const std::string line = turnLine(turn.cpuMilliseconds, turn.key, turn.paint, turn.glide, turn.now);
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fputc('\n', m_file);
    }
}

void PerfLog::logTurn(double cpuMilliseconds, bool key, bool paint, bool glide, double now)
{
    if (!m_file) return;
    SerialQueue *writer = nullptr;
    {
        std::lock_guard lock(m_turnsMutex);
        m_pendingTurns.push_back({cpuMilliseconds, key, paint, glide, now});
        // A write is on its way already while others wait.
        if (m_pendingTurns.size() > 1) return;
        if (!m_turnWriter) m_turnWriter = std::make_unique<SerialQueue>("org.tamb.perf-turns");
        writer = m_turnWriter.get();
    }
    writer->async([this] {
        // The turns of the next few frames are written together: waking
        // the writer at every turn costs the main thread more than the
        // turns it logs, and that cost would count in what they measure.
        std::this_thread::sleep_for(kTurnWriteDelay);
        std::lock_guard lock(m_mutex);
        writePendingTurns();
        std::fflush(m_file);
    });
}

void PerfLog::flushTurns()
{
    SerialQueue *writer = nullptr;
    {
        std::lock_guard lock(m_turnsMutex);
        writer = m_turnWriter.get();
    }
    if (writer) writer->waitUntilIdleBlocking();
}

FolderLoadCounters folderLoadCounters()
{
    std::lock_guard lock(g_counterMutex);
    return g_counters;
}

void addFolderLoad(double milliseconds)
{
    if (!perfLogEnabled()) return;
    std::lock_guard lock(g_counterMutex);
    ++g_counters.folders;
    g_counters.milliseconds += milliseconds;
}

void installMainThreadMonitor()
{
    static std::atomic<bool> installed{false};
    if (!perfLogEnabled() || !QCoreApplication::instance() || installed.exchange(true)) return;
    installMainThreadMonitor(PerfLog::shared());
}

namespace {

// A turn of the main loop runs from the first thing it handles after
// waking to the moment it is about to block again. The first thing handled
// is either the dispatcher's "awake" (the plain Unix dispatcher says so
// before it dispatches) or the first event delivered (the GLib dispatcher
// says "awake" only after dispatching), whichever comes first.
//
// With TAMB_PERF_TURNS=1 every turn is logged as well, with the main
// thread's processor time in it and whether it handled a key or painted a
// window: the app bench tells a key's own work from the frames drawn after
// it that way.
class MainThreadMonitor final : public QObject {
public:
    MainThreadMonitor(PerfLog &log, QObject *parent) : QObject(parent), m_log(log)
    {
        const char *turns = std::getenv("TAMB_PERF_TURNS");
        m_logTurns = turns && std::string_view(turns) == "1";
        // Made on the main thread: this names its own scheduler figures.
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    ~MainThreadMonitor() override
    {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }

    void woke()
    {
        if (!m_blocked) return;
        m_blocked = false;
        m_turnStart = PerfLog::now();
        m_turnScheduled = scheduled();
        if (m_logTurns) {
            m_turnCpuStart = threadCpuMilliseconds();
            m_turnKey = m_turnPaint = false;
            (void)PerfLog::takeGlideStep();
        }
    }
    void aboutToBlock()
    {
        const double now = PerfLog::now();
        if (!m_blocked) {
            const double busy = (now - m_turnStart) * 1000;
            if (PerfLog::isStall(busy)) {
                const Scheduled end = scheduled();
                const bool known = end.cpuMilliseconds >= 0 && m_turnScheduled.cpuMilliseconds >= 0;
                const double cpu = known ? end.cpuMilliseconds - m_turnScheduled.cpuMilliseconds : -1;
                const double waiting = known ? end.waitingMilliseconds - m_turnScheduled.waitingMilliseconds : -1;
                const long pageReads = end.pageReads >= 0 && m_turnScheduled.pageReads >= 0
                                           ? end.pageReads - m_turnScheduled.pageReads
                                           : -1;
                m_log.log([&] { return PerfLog::stallLine(busy, now, cpu, waiting, pageReads); });
            }
            if (m_logTurns) {
                m_log.logTurn(threadCpuMilliseconds() - m_turnCpuStart, m_turnKey, m_turnPaint, PerfLog::takeGlideStep(), now);
            }
        }
        m_blocked = true;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_blocked) woke();
        if (m_logTurns) {
            const QEvent::Type type = event->type();
            if (type == QEvent::KeyPress || type == QEvent::KeyRelease) m_turnKey = true;
            // A widget drawn: a window's update request may be held for
            // the next frame and draw nothing in this turn.
            else if (type == QEvent::Paint) m_turnPaint = true;
        }
        return false;
    }

private:
    static double threadCpuMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    // The main thread's processor time and its time ready to run but
    // waiting for a processor, both since it started; -1 where the kernel
    // keeps no scheduler figures.
    struct Scheduled {
        double cpuMilliseconds = -1;
        double waitingMilliseconds = -1;
        long pageReads = -1; // major page faults
    };
    Scheduled scheduled() const
    {
        Scheduled figures;
        rusage usage{};
        if (::getrusage(RUSAGE_THREAD, &usage) == 0) figures.pageReads = usage.ru_majflt;
        if (m_schedstat < 0) return figures;
        char text[96];
        const ssize_t got = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (got <= 0) return figures;
        text[got] = '\0';
        unsigned long long cpuNanoseconds = 0, waitingNanoseconds = 0;
        if (std::sscanf(text, "%llu %llu", &cpuNanoseconds, &waitingNanoseconds) != 2) return figures;
        figures.cpuMilliseconds = double(cpuNanoseconds) / 1e6;
        figures.waitingMilliseconds = double(waitingNanoseconds) / 1e6;
        return figures;
    }

    PerfLog &m_log;
    int m_schedstat = -1;
    Scheduled m_turnScheduled;
    double m_turnStart = PerfLog::now();
    bool m_blocked = false;
    bool m_logTurns = false;
    double m_turnCpuStart = 0;
    bool m_turnKey = false;
    bool m_turnPaint = false;
};

} // namespace

void installMainThreadMonitor(PerfLog &log)
{
    if (!log.enabled()) return;
    auto *application = QCoreApplication::instance();
    auto *dispatcher = QAbstractEventDispatcher::instance(application ? application->thread() : nullptr);
    if (!application || !dispatcher) return;
    auto *monitor = new MainThreadMonitor(log, application);
    application->installEventFilter(monitor);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, monitor, [monitor] { monitor->woke(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, monitor, [monitor] { monitor->aboutToBlock(); });
}

} // namespace tamb
