/*
 * Turns resolved steps into child processes and reads what they print as outcomes. `format` sends
 * a text through a chain of tools on one serial queue, each step getting the text the last one
 * left, while `lint` runs a single tool on another queue. Both copy their limits on the calling
 * thread, block on the child off it, and post the result back to the main queue. Queued work
 * refers to the runner only through a weak pointer to `Shared`, so it can tell when the runner has
 * gone and then drops its result. A counter in `Shared` tells the newest format run from older
 * ones.
 */
#include "language/formatting/FormatRunner.h"

#include <atomic>
#include <thread>

#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/IgnoreRules.h"
#include "language/formatting/FormatWorker.h"
#include "language/formatting/ToolServers.h"
#include "agents/ChildRegistration.h"

namespace tamb {

// The runner holds the one lasting strong reference, so a failed `lock()` in queued work means the
// runner was destroyed. `generation` goes up by one with each `format` call.
struct FormatRunner::Shared {
    std::atomic<int64_t> generation{0};
    // Set when the runner goes: the children of its runs are ended.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// `standardOutput`, `standardError` and `exitCode` are filled only for `Completed`, and
// `launchError` only for `LaunchFailed`. Look at `kind` first: the default `exitCode` of 0 does
// not mean success.
struct RunResult {
    enum class Kind { Completed, LaunchFailed, TimedOut, Cancelled, Truncated };
    Kind kind = Kind::Completed;
    std::string standardOutput, standardError;
    int exitCode = 0;
    std::string launchError;
};

// A copy of the runner's public limits, taken when a run is queued, so changing them later affects
// only later runs. It owns a share of the cancel flag, which therefore outlives `Shared` while a
// child is still being waited for.
struct RunLimits {
    std::chrono::milliseconds timeout, killGrace;
    size_t outputLimit;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// A formatter or linter run in `workingDirectory` with the environment it
// was given; its input is `stdinMode`.
SpawnRequest toolRequest(const std::string &executable, const std::vector<std::string> &arguments,
                         const std::string &workingDirectory, const FormatRunner::Environment &environment,
                         SpawnRequest::Stdio stdinMode)
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.environment = environment;
    request.stdinMode = stdinMode;
    return request;
}

// Feeds `input` to the child, captures both streams and returns when the run is over. It blocks
// for as long as the tool takes, so call it from a queue other than the main one.
RunResult runBlocking(const std::string &executable, const std::vector<std::string> &arguments, const std::string &input,
                      const std::string &workingDirectory, const FormatRunner::Environment &environment,
                      const RunLimits &limits)
{
    SpawnRequest request = toolRequest(executable, arguments, workingDirectory, environment, SpawnRequest::Stdio::Pipe);
    CaptureOptions options;
    options.timeout = limits.timeout;
    options.killGrace = limits.killGrace;
    options.outputLimit = limits.outputLimit;
    options.input = input;
    options.feedInput = true;
    options.cancel = limits.cancel;
    options.registerChild = [](pid_t pid, const SpawnRequest &started) -> std::shared_ptr<void> {
        return registerUnheldChild(pid, started.executable, started.arguments);
    };
    auto run = runAndCaptureBlocking(std::move(request), options);
    RunResult result;
    if (!run) {
        result.kind = RunResult::Kind::LaunchFailed;
        result.launchError = run.error().message;
        return result;
    }
    // The order decides when several flags are set: a cancelled run that also timed out counts as
    // `Cancelled`, which the callers drop without a word. For these kinds the partial output is
    // not copied, so cut text can't be taken for a result.
    if (run->cancelled) result.kind = RunResult::Kind::Cancelled;
    else if (run->timedOut) result.kind = RunResult::Kind::TimedOut;
    else if (run->outputTruncated) result.kind = RunResult::Kind::Truncated;
    if (result.kind != RunResult::Kind::Completed) return result;
    result.standardOutput = decodeUtf8Lossy(run->standardOutput);
    result.standardError = decodeUtf8Lossy(run->standardError);
    // A child ended by a signal reports the signal's number here. Killed by signal 9 it gives 9,
    // which is not zero, so the checks on the exit code see a failure.
    result.exitCode = run->status.exited ? run->status.code : run->status.signal;
    return result;
}

// Covers only runs that did not reach a normal end. A tool that ran and exited with an error gives
// nothing here, because what an exit code means depends on the tool and is judged by `outcome` or
// `lint`.
std::optional<FormatOutcome> failureOf(const RunResult &run, const FormatTool &tool)
{
    switch (run.kind) {
    case RunResult::Kind::LaunchFailed: return FormatOutcome::failed(tool.executableName + ": " + run.launchError);
    case RunResult::Kind::TimedOut: return FormatOutcome::failed(tool.executableName + " timed out");
    case RunResult::Kind::Truncated:
        return FormatOutcome::failed(tool.executableName + ": its output was too long and was cut off");
    case RunResult::Kind::Cancelled: return FormatOutcome::failed(tool.executableName + " stopped");
    case RunResult::Kind::Completed: break;
    }
    return std::nullopt;
}

bool isBlank(std::string_view text) { return trimmed(text, WhiteSpace::Ascii).empty(); }

} // namespace

// With a single serial queue two format runs never overlap: a second call waits until the first
// chain is through.
FormatRunner::FormatRunner(Options options)
    : m_options(options), m_shared(std::make_shared<Shared>()), m_queue(std::make_shared<SerialQueue>("org.tamb.format"))
{
}

FormatRunner::~FormatRunner()
{
    // Must come before the queue is handed over. The running job watches this flag through its own
    // `RunLimits`, and queued jobs test it before they start, so the queue drains without working
    // through its backlog.
    m_shared->cancel->store(true);
    // The queue finishes what it holds (children ending at once) and joins
    // off the main thread.
    std::thread([queue = std::move(m_queue)]() mutable { queue.reset(); }).detach();
}

FormatOutcome FormatRunner::outcome(const std::string &standardOutput, const std::string &standardError, int exitCode,
                                    const FormatTool &tool, const std::string &text)
{
    const auto stderrLine = FormatterRegistry::firstLine(standardError);
    switch (tool.runSemantics) {
    case FormatTool::RunSemantics::PlainStdout:
        // Here the exit code decides first: whatever was printed to standard output by a failing
        // tool is ignored, and the first line of standard error becomes the message when there is
        // one.
        if (exitCode != 0)
            return FormatOutcome::failed(stderrLine.value_or(tool.executableName + " failed (exit " + std::to_string(exitCode) + ")"));
        // Empty output with exit code 0 leaves the text alone. For the text "a=1" and no output
        // the result is `unchanged`, so a silent tool can't wipe the file.
        if (standardOutput.empty() || canonicallyEqual(standardOutput, text)) return FormatOutcome::unchanged();
        return FormatOutcome::formatted(standardOutput);
    // The exit code is not consulted for these tools: the fixed text on standard output is what
    // counts, and empty output is the sign of failure.
    case FormatTool::RunSemantics::FixToStdoutReportToStderr:
        if (standardOutput.empty()) return FormatOutcome::failed(stderrLine.value_or(tool.executableName + " failed"));
        if (canonicallyEqual(standardOutput, text)) return FormatOutcome::unchanged();
        return FormatOutcome::formatted(standardOutput);
    case FormatTool::RunSemantics::ESLintFixJSON:
        // ESLint exits with an error code when problems remain, even if it fixed others, so the
        // JSON report decides and not `exitCode`. A report without a fixed output means there was
        // nothing to fix, while a blank one means that eslint itself failed.
        if (const auto fixed = FormatterRegistry::eslintFixedOutput(standardOutput))
            return canonicallyEqual(*fixed, text) ? FormatOutcome::unchanged() : FormatOutcome::formatted(*fixed);
        if (isBlank(standardOutput)) return FormatOutcome::failed(stderrLine.value_or("eslint failed"));
        return FormatOutcome::unchanged();
    }
    return FormatOutcome::unchanged();
}

void FormatRunner::format(std::string text, std::string path, std::vector<FormatStep> steps, Environment environment,
                          std::shared_ptr<FormatWorker> worker, std::function<void()> onSlow,
                          std::function<void(FormatOutcome)> completion)
{
    // Bumped before anything is queued, so a run still in progress becomes superseded at this
    // moment. Its tools are not stopped by this; only its delivery changes.
    const int64_t generation = ++m_shared->generation;
    const std::weak_ptr<Shared> weak = m_shared;
    auto main = m_options.mainQueue->handle();
    m_options.mainQueue->asyncAfter(
        slowThreshold,
        [weak, generation, onSlow = std::move(onSlow)] {
            const auto shared = weak.lock();
            if (shared && shared->generation.load() == generation && onSlow) onSlow();
        },
        m_options.clock);
    const RunLimits limits{hardTimeout, killGrace, outputLimit, m_shared->cancel};
    // The job owns all it needs by value. `text` stays as it was sent, for the comparison and the
    // caret map at the end, while `current` moves along the chain.
    m_queue->async([weak, generation, main, limits, text = std::move(text), path = std::move(path), steps = std::move(steps),
                    environment = std::move(environment), worker = std::move(worker),
                    completion = std::move(completion)]() mutable {
        // The strong reference lives only for this test, so a long job does not keep `Shared`
        // alive. Leaving here means the completion is not called, since the runner it belonged to
        // is going.
        if (auto shared = weak.lock(); !shared || shared->cancel->load()) return;
        std::string current = text;
        std::optional<FormatOutcome> failure;
        for (const FormatStep &step : steps) {
            const FormatTool &tool = *step.tool;
            // A tool that would run the workspace's own code is passed
            // over; the caller says why.
            if (step.withheld) continue;
            // The step is left out and not failed, so later tools in the chain still see the text.
            if (tool.honorsIgnoreFiles && IgnoreChain::isPathIgnored(path, step.configDir, {".prettierignore"})) continue;
            std::optional<FormatOutcome> result;
            // The worker gets the first try. An empty result means it did not handle this tool,
            // and the step falls through to a process of its own.
            if (worker) result = worker->format(tool, step.configDir, path, current, limits.timeout);
            if (!result) {
                // Without command arguments a tool can't be run as a process, so it is skipped
                // when the worker did not take it.
                if (!tool.makeArguments) continue;
                // Order on the command line: leading arguments, configuration, the tool's own
                // arguments for the path, then the step's extra ones.
                std::vector<std::string> arguments = step.leadingArgs;
                arguments.insert(arguments.end(), step.configArgs.begin(), step.configArgs.end());
                for (auto &argument : tool.makeArguments(path)) arguments.push_back(std::move(argument));
                for (const auto &argument : step.extraArgs) arguments.push_back(argument);
                ToolServers::shared().noteRun(step, environment);
                const RunResult run = runBlocking(step.executable, arguments, current, step.configDir, environment, limits);
                // The cancel flag is raised only by the destructor, so there is nobody left to
                // report to.
                if (run.kind == RunResult::Kind::Cancelled) return;
                result = failureOf(run, tool);
                if (!result) result = outcome(run.standardOutput, run.standardError, run.exitCode, tool, current);
            }
            // The chain is all or nothing. If the first tool rewrites the text and the second
            // fails, the first rewrite is dropped too and the caller gets only the message.
            if (result->kind == FormatOutcome::Kind::Failed) {
                failure = std::move(result);
                break;
            }
            if (result->kind == FormatOutcome::Kind::Formatted) current = std::move(result->text);
        }
        // Compared with the text as sent, not step by step: if one tool changes "a" to "b" and the
        // next changes it back, the run as a whole is `unchanged`.
        FormatOutcome delivered = failure ? std::move(*failure)
                                          : (canonicallyEqual(current, text) ? FormatOutcome::unchanged() : FormatOutcome::formatted(current));
        // The carets' map of a rewrite is a diff of the whole text: made
        // here, not on the main thread that applies it.
        if (delivered.kind == FormatOutcome::Kind::Formatted)
            delivered.caretMap = std::make_shared<const FormatCaretMap::Mapping>(FormatCaretMap::make(text, delivered.text));
        DispatchQueue::asyncIfAlive(main, [weak, generation, delivered = std::move(delivered),
                                           completion = std::move(completion)]() mutable {
            // `asyncIfAlive` covers the main queue and this covers the runner, which may have gone
            // while the block was waiting. The generation is compared only here, so a `format`
            // call made before delivery still turns the result into `superseded`.
            const auto shared = weak.lock();
            if (!shared) return;
            completion(shared->generation.load() == generation ? std::move(delivered) : FormatOutcome::superseded());
        });
    });
}

void FormatRunner::lint(FormatStep step, std::string text, std::string path, Environment environment,
                        std::function<void(LintResult)> completion)
{
    if (!step.tool || !step.tool->diagnostics) return;
    const std::weak_ptr<Shared> weak = m_shared;
    auto main = m_options.mainQueue->handle();
    const RunLimits limits{hardTimeout, killGrace, outputLimit, m_shared->cancel};
    // A queue other than the formatters' one, so linting does not wait behind a format chain.
    DispatchQueue &queue = m_options.lintQueue ? *m_options.lintQueue : subprocessQueue();
    queue.async([weak, main, limits, step = std::move(step), text = std::move(text), path = std::move(path),
                 environment = std::move(environment), completion = std::move(completion)]() mutable {
        if (auto shared = weak.lock(); !shared || shared->cancel->load()) return;
        const FormatTool &tool = *step.tool;
        const FormatTool::Diagnostics &lint = *tool.diagnostics;
        // The text the diagnostics' positions refer to. For a linter that reads the file itself
        // this is the disk content, which may differ from the editor's; if it can't be read or is
        // not valid UTF-8, the editor's text stands in.
        std::string linted = text;
        if (lint.fromDisk)
            if (auto contents = readFile(path); contents && isValidUtf8(*contents)) linted = std::move(*contents);
        std::vector<std::string> arguments = step.leadingArgs;
        arguments.insert(arguments.end(), step.configArgs.begin(), step.configArgs.end());
        for (auto &argument : lint.arguments(path)) arguments.push_back(std::move(argument));
        ToolServers::shared().noteRun(step, environment);
        // A linter that reads from disk gets empty input; the others get the editor's text.
        const RunResult run = runBlocking(step.executable, arguments, lint.fromDisk ? std::string() : text, step.configDir,
                                          environment, limits);
        if (run.kind == RunResult::Kind::Cancelled) return;
        LintResult result;
        // A newer lint does not supersede an older one, so the caller needs this to match a result
        // to its text.
        result.linted = linted;
        if (const auto failure = failureOf(run, tool)) {
            result.message = failure->message;
        } else {
            const std::string &report = lint.useStderr ? run.standardError : run.standardOutput;
            const std::string &other = lint.useStderr ? run.standardOutput : run.standardError;
            // Parsing comes before the exit code because linters commonly exit with an error code
            // just for having found problems. A report that parses is a success whatever the code:
            // exit 1 with two findings gives `ok` and two diagnostics.
            if (auto parsed = lint.parse(report, linted)) {
                result.ok = true;
                result.diagnostics = std::move(*parsed);
            } else if (!isBlank(report)) {
                result.message = "Couldn't read " + tool.executableName + " output";
            } else if (run.exitCode != 0) {
                // The report stream is blank, so the reason is looked for on the other one.
                result.message = FormatterRegistry::firstLine(other).value_or(tool.executableName + " failed");
            } else {
                // Nothing reported and exit code 0: a success with no diagnostics.
                result.ok = true;
            }
        }
        DispatchQueue::asyncIfAlive(main, [weak, result = std::move(result), completion = std::move(completion)]() mutable {
            if (weak.lock()) completion(std::move(result));
        });
    });
}

void FormatRunner::runQuietlyBlocking(const std::string &executable, const std::vector<std::string> &arguments,
                                      const std::string &workingDirectory, const Environment &environment)
{
    SpawnRequest request = toolRequest(executable, arguments, workingDirectory, environment, SpawnRequest::Stdio::Null);
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    auto started = spawnProcess(request);
    // A launch failure is ignored, as a warm-up has no one to tell.
    if (!started) return;
    // Held in a local so that the child stays registered until the wait below has returned.
    const auto registration = registerUnheldChild(started->pid(), executable, arguments);
    (void)waitForExitBlocking(started->pid());
}

} // namespace tamb
