#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/Uuid.h"

namespace tamb {

class DispatchQueue;

// Runs a window's run tasks without a terminal: each task's command through
// the user's login shell, its output (standard output and error together)
// kept as text, and how it ended. One per window; used on the main thread
// (a reader thread per run hands output and the end back through the main
// queue). Destroying the runner ends the processes it still runs.
class HeadlessRunner {
public:
    // The most output kept per task; older output is dropped a line at a time.
    static constexpr size_t outputLimit = 262144;

    struct Outcome {
        enum class Kind { Exited, Stopped };
        Kind kind = Kind::Exited;
        int32_t exitCode = 0; // Exited only
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };
    struct Output {
        std::string text;
        bool truncated = false;
        std::optional<Outcome> outcome; // none while running
    };

    // `retireWindow`: how long a finished run counts as just finished.
    explicit HeadlessRunner(double retireWindow);
    HeadlessRunner(double retireWindow, DispatchQueue &mainQueue);
    ~HeadlessRunner();
    HeadlessRunner(const HeadlessRunner &) = delete;
    HeadlessRunner &operator=(const HeadlessRunner &) = delete;

    double retireWindow() const { return m_retireWindow; }

    // Starts the command through the login shell in `directory` (the
    // shell's own when none), unless the task is running. Its earlier
    // output, failure mark and end are dropped. A shell that cannot start
    // ends the run at once as a failure, with the reason as its output.
    void start(const Uuid &taskID, const std::string &command, const std::optional<std::string> &directory);
    // Started and not yet ended.
    bool isRunning(const Uuid &taskID) const;
    // Ends the task's process group (SIGTERM, SIGKILL after 2 s) and records
    // the run as stopped. Nothing when it is not running.
    void stop(const Uuid &taskID);
    // Drops the task's output, failure mark, start and end.
    void forget(const Uuid &taskID);
    std::optional<Output> output(const Uuid &taskID) const;
    // Tasks whose last run failed (a non-zero exit, or no start at all).
    const std::set<Uuid> &failedIDs() const { return m_failed; }
    std::optional<std::chrono::system_clock::time_point> startDate(const Uuid &taskID) const;
    std::optional<std::chrono::system_clock::time_point> endDate(const Uuid &taskID) const;

    // Appends output the way the runner keeps it: past the limit only the
    // last `limit` bytes stay, cut after their first line feed.
    static void appendOutput(Output &output, std::string_view chunk, size_t limit = outputLimit);

private:
    struct Run;
    void finish(const Uuid &taskID, uint64_t generation, Outcome outcome);
    void append(const Uuid &taskID, uint64_t generation, const std::string &chunk);

    double m_retireWindow;
    DispatchQueue *m_mainQueue;
    // Work handed back from reader threads runs only while this lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::map<Uuid, Run> m_runs; // the current run of each task, running or not
    std::map<Uuid, std::chrono::system_clock::time_point> m_starts, m_ends;
    std::map<Uuid, Output> m_outputs;
    std::set<Uuid> m_failed;
    uint64_t m_nextGeneration = 0;
};

} // namespace tamb
