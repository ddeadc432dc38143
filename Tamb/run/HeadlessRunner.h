#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Observable.h"
#include "foundation/Uuid.h"

namespace tamb {

class Clock;
class DispatchQueue;

// Runs a window's run tasks without a terminal: each task's command through
// the user's login shell, its output (standard output and error together)
// kept as text, and how it ended. One per window; used on the main thread.
// Each run has a reader thread of its own, which also looks up the login
// search path (never awaited on the main thread) and starts the shell; it
// hands output back at most about ten times a second, and the end, through
// the main queue. Every event of a run carries the generation it was
// started with, so nothing of a stopped or earlier run reaches a later one.
// Destroying the runner ends the process groups it still runs.
class HeadlessRunner {
public:
    // The most output kept per task, in UTF-8 bytes.
    static constexpr size_t outputCap = 262144;

    struct Outcome {
        enum class Kind { Exited, Stopped };
        Kind kind = Kind::Exited;
        int32_t exitCode = 0; // Exited only
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };
    struct Output {
        std::string text; // valid UTF-8
        bool truncated = false;
        std::optional<Outcome> outcome; // none while running
        friend bool operator==(const Output &, const Output &) = default;
    };

    // The login shell and its arguments for a command: `shell` (the
    // environment's SHELL) when set, else /bin/zsh; zsh runs as an
    // interactive login shell ("-ilc"), every other shell as a login shell
    // ("-lc").
    struct ShellInvocation {
        std::string executable;
        std::vector<std::string> arguments;
        friend bool operator==(const ShellInvocation &, const ShellInvocation &) = default;
    };
    static ShellInvocation shellInvocation(const std::optional<std::string> &shell, const std::string &command);

    // `retireWindow`: how long the dates of a finished run are kept; with
    // the queue the readers hand back to and the clock of the dates and the
    // retire step. `searchPath` gives the shells' PATH, on the reader
    // thread (the login search path, ToolPath's, when none is given).
    HeadlessRunner(double retireWindow, DispatchQueue &mainQueue, Clock &clock, std::function<std::string()> searchPath = {});
    ~HeadlessRunner();
    HeadlessRunner(const HeadlessRunner &) = delete;
    HeadlessRunner &operator=(const HeadlessRunner &) = delete;

    // Emitted after every change of what the runner reports.
    Signal<> changed;

    double retireWindow() const { return m_retireWindow; }

    // Starts the command through the login shell in `directory` (the
    // children's scratch folder when none), unless the task is running.
    // A shell that cannot start ends the run as failed (status 127), with
    // the reason as its output.
    void start(const Uuid &taskID, const std::string &command, const std::optional<std::string> &directory);
    // Started and not yet ended.
    bool isRunning(const Uuid &taskID) const;
    // Ends the run's process group (SIGTERM now, SIGKILL after 2 s) and
    // records the run as stopped, never failed; its dates go at once.
    // Nothing when the task is not running.
    void stop(const Uuid &taskID);
    // Stops every run (the window goes away).
    void stopAll();
    // Drops the task's output, failure mark, start and end.
    void forget(const Uuid &taskID);
    std::optional<Output> output(const Uuid &taskID) const;
    const std::map<Uuid, Output> &outputs() const { return m_outputs; }
    // Tasks whose last run ended with a non-zero status.
    const std::set<Uuid> &failedIDs() const { return m_failed; }
    const std::map<Uuid, Date> &startDates() const { return m_starts; }
    const std::map<Uuid, Date> &endDates() const { return m_ends; }
    std::optional<Date> startDate(const Uuid &taskID) const;
    std::optional<Date> endDate(const Uuid &taskID) const;
    // The shell's pid of a running task, once it has started (tests).
    std::optional<int> processID(const Uuid &taskID) const;

    // Appends a batch of output bytes the way the runner keeps it: decoded
    // as UTF-8 with U+FFFD for ill-formed bytes; past `cap` bytes only the
    // last ones stay, starting after their first line feed when they hold
    // one (else as they are, never cut inside a character).
    static void appendOutput(Output &output, std::string_view bytes, size_t cap = outputCap);

    struct Control;

private:
    struct Run {
        uint64_t generation = 0;
        std::shared_ptr<Control> control;
    };
    uint64_t raiseGeneration(const Uuid &taskID);
    void append(const Uuid &taskID, uint64_t generation, const std::string &bytes);
    void finish(const Uuid &taskID, uint64_t generation, int32_t status);
    void retire(const Uuid &taskID, uint64_t generation);
    Date now() const;

    double m_retireWindow;
    DispatchQueue *m_mainQueue;
    Clock *m_clock;
    std::function<std::string()> m_searchPath;
    // Work handed back from reader threads and delayed steps runs only
    // while this lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::map<Uuid, Run> m_runs; // tasks with a process not yet ended
    std::map<Uuid, uint64_t> m_generation;
    std::map<Uuid, Date> m_starts, m_ends;
    std::map<Uuid, Output> m_outputs;
    std::set<Uuid> m_failed;
};

std::ostream &operator<<(std::ostream &, const HeadlessRunner::Outcome &);

} // namespace tamb
