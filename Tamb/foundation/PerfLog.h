#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace tamb {

class SerialQueue;

// The developer timing log: one plain-text line per launch step, tab switch
// or main-thread stall. Off unless TAMB_PERF is "1", the launch asked for
// it ("--perf": requestAtLaunch), or the defaults Boolean "perfLog" is set; when off, a call
// costs one check of a Boolean and never builds its message.
//
// The file is TAMB_PERF_FILE when set, else "wl-perf.log" in the per-user
// private runtime folder (never a fixed name in the shared temporary
// folder, where another user could plant a link). The default file is
// opened without following a link and is created 0600; either file is
// emptied at every launch with the log on.
class PerfLog {
public:
    static constexpr double stallThresholdMs = 30;
    static constexpr std::string_view defaultFileName = "wl-perf.log";

    // A log that writes to `path` when `enabled` (the file emptied first).
    // `followLinks` false refuses a final path component that is a link.
    PerfLog(bool enabled, std::optional<std::string> path, bool followLinks);
    ~PerfLog();
    PerfLog(const PerfLog &) = delete;
    PerfLog &operator=(const PerfLog &) = delete;

    // The process-wide log, decided once (thread-safe) from the environment,
    // the launch's request and the application's defaults.
    static PerfLog &shared();
    // The launch's arguments ask for the log; the program says so before
    // anything asks for shared().
    static void requestAtLaunch();

    // The decisions behind shared(), as plain functions for tests.
    // `tambPerf`: TAMB_PERF (null when unset); `requested`: by the launch;
    // `storedDefault`: "perfLog".
    static bool decideEnabled(const char *tambPerf, bool requested, std::optional<bool> storedDefault);
    // TAMB_PERF_FILE when set, else the runtime folder's file; nothing when
    // the runtime folder is unusable.
    static std::optional<std::string> decidePath(const char *perfFile, const Result<std::string> &runtimeFolder);
    // Creates or empties `path` for writing, mode 0600 for a new file.
    static Result<int> openFile(const std::string &path, bool followLinks);

    bool enabled() const { return m_enabled; }
    // True while lines can reach a file.
    bool writing() const { return m_file != nullptr; }
    const std::optional<std::string> &path() const { return m_path; }

    // Evaluates `message` only when the log is on; appends a line feed.
    template<class Build>
    void log(Build &&message)
    {
        if (!m_file) return;
        writeLine(std::string(message()));
    }
    // "<label> <ms with 2 decimals> ms", ms = (now - start) x 1000.
    void elapsed(std::string_view label, double start);

    // Seconds on the reference-date clock, the start values of elapsed().
    static double now();
    // "%.Nf" of a number, the fixed lines' formatting.
    static std::string fixed(double value, int decimals);

    // Fixed lines that this subsystem writes.
    static std::string finishRestoreStartLine(int directories, double milliseconds);
    // A stall's line gives the turn's wall time and, where the system tells
    // them, the main thread's processor time in it and how long it stood
    // ready waiting for a processor: a turn that only waited for one is the
    // machine's load, not the app's work; and how many of its pages the
    // main thread had to read back from disk in it (a machine short of
    // memory blocks a turn that way). Negative figures are not shown.
    static std::string stallLine(double busyMilliseconds, double now, double cpuMilliseconds = -1,
                                 double waitingMilliseconds = -1, long pageReads = -1);
    // A main-thread turn (logged with TAMB_PERF_TURNS=1): its processor
    // time, whether it handled a key or painted, and whether it stepped a
    // glide's frame (the frame's paint may come in a turn of its own).
    static std::string turnLine(double cpuMilliseconds, bool key, bool paint, bool glide, double now);
    // Marks the main thread's current turn as one that stepped a glide's
    // frame; costs a store when the log is off.
    static void noteGlideStep() { s_glideStepped = true; }
    // Whether the turn stepped a glide since the last call (the monitor's
    // question at each turn's end and start).
    static bool takeGlideStep() { return std::exchange(s_glideStepped, false); }
    // Logs a turn's line without formatting or writing it on the calling
    // thread: the main thread logs one every turn, and the turns it times
    // must not hold the log's own work. A worker writes the lines soon
    // after, in order with every other line.
    void logTurn(double cpuMilliseconds, bool key, bool paint, bool glide, double now);
    // Blocks until every turn logged so far is in the file.
    void flushTurns();
    // The files of the launch-time parse benchmark: the value of
    // "--perf-parse" split at ",", empty parts dropped (a trailing "/"
    // keeps a folder a folder).
    static std::vector<std::string> benchmarkFiles(std::string_view list);
    // True when a main-thread turn of `busyMilliseconds` is a stall.
    static bool isStall(double busyMilliseconds) { return busyMilliseconds >= stallThresholdMs; }

private:
    struct Turn {
        double cpuMilliseconds;
        bool key;
        bool paint;
        bool glide;
        double now;
    };
    // Set by noteGlideStep, read and cleared by the main thread's monitor.
    static inline bool s_glideStepped = false;
    void writeLine(const std::string &line);
    // Writes the turns logged so far; the file's lock is held.
    void writePendingTurns();

    bool m_enabled;
    std::optional<std::string> m_path;
    std::FILE *m_file = nullptr;
    std::mutex m_mutex; // lines from several threads stay whole; taken before m_turnsMutex
    std::mutex m_turnsMutex;
    std::vector<Turn> m_pendingTurns;
    std::unique_ptr<SerialQueue> m_turnWriter;
};

// The process-wide log's switch and writers, as the rest of the code uses them.
inline bool perfLogEnabled() { return PerfLog::shared().enabled(); }
template<class Build>
inline void perfLog(Build &&message)
{
    PerfLog::shared().log(std::forward<Build>(message));
}
inline void perfLogElapsed(std::string_view label, double start) { PerfLog::shared().elapsed(label, start); }

// Process-wide counters of file-tree folder loads (only counted while the
// log is on): how many folders had their children read, and the total
// milliseconds spent.
struct FolderLoadCounters {
    int folders = 0;
    double milliseconds = 0;
};
FolderLoadCounters folderLoadCounters();
void addFolderLoad(double milliseconds);

// Writes a "[stall]" line whenever one turn of the Qt main event loop
// (from waking to blocking again) takes 30 ms or more. Does nothing when
// the log is off or there is no application object yet. Main thread, once.
void installMainThreadMonitor();
// The same for a given log (tests); every call adds its own observers.
void installMainThreadMonitor(PerfLog &log);

} // namespace tamb
