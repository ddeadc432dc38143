#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "language/Diagnostic.h"
#include "language/formatting/FormatOutcome.h"
#include "language/formatting/FormatterRegistry.h"

namespace tamb {

class Clock;
class DispatchQueue;
class FormatWorker;
class SerialQueue;

// Runs the steps the registry resolved: a chain of formatters over a text
// (serial, the newest run superseding older ones, each tool with a hard
// time-out), one linter over a text, or a quiet warm-up command. Children
// run through the spawn layer and are registered with the application's
// child registry; at the time-out a tool gets SIGTERM, then SIGKILL after
// `killGrace`, so the queue always moves on. Output cut at `outputLimit` is
// a failure, never a text to save.
//
// Called on the main thread; completions come back on the main queue.
// Destroying the runner ends the children of its runs still going; their
// outcomes are dropped.
class FormatRunner {
public:
    struct LintResult {
        bool ok = false;
        std::vector<Diagnostic> diagnostics; // ok
        std::string message;                 // failed
        std::string linted;                  // the text the result belongs to
    };

    struct Options {
        DispatchQueue *mainQueue = nullptr; // required
        Clock *clock = nullptr;             // the slow notice's timer; null: the system clock
        DispatchQueue *lintQueue = nullptr; // null: the shared "org.tamb.subprocess" queue
    };

    explicit FormatRunner(Options options);
    ~FormatRunner();
    FormatRunner(const FormatRunner &) = delete;
    FormatRunner &operator=(const FormatRunner &) = delete;

    std::chrono::milliseconds slowThreshold{2000};
    std::chrono::milliseconds hardTimeout{10000};
    std::chrono::milliseconds killGrace{500};
    size_t outputLimit = 64u << 20;

    using Environment = std::map<std::string, std::string>;

    // `completion` gets the outcome once on the main queue; a run that a
    // later one superseded gets `superseded`. Withheld steps are passed
    // over. `onSlow` comes at most once,
    // `slowThreshold` after the start, unless superseded by then.
    void format(std::string text, std::string path, std::vector<FormatStep> steps, Environment environment,
                std::shared_ptr<FormatWorker> worker, std::function<void()> onSlow,
                std::function<void(FormatOutcome)> completion);
    // Runs one linter step; nothing happens for a tool without a lint
    // command. The result comes on the main queue.
    void lint(FormatStep step, std::string text, std::string path, Environment environment,
              std::function<void(LintResult)> completion);
    // A command with no input or output, to warm a tool's caches. Blocking,
    // with no time-out: off the main thread only.
    static void runQuietlyBlocking(const std::string &executable, const std::vector<std::string> &arguments,
                                   const std::string &workingDirectory, const Environment &environment);

    // The outcome of a finished formatter process, by the tool's rules.
    static FormatOutcome outcome(const std::string &standardOutput, const std::string &standardError, int exitCode,
                                 const FormatTool &tool, const std::string &text);

private:
    struct Shared;
    Options m_options;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace tamb
