/*
 * Runs one shell command per task without a terminal and keeps its output text, dates and outcome.
 * Starting a task records its state, then hands the spawning, reading and waiting to a reader
 * thread of its own. That thread never touches the maps: it queues steps on the main queue, which
 * append text and finally finish the run. The maps have no lock, so callers must be on the main
 * queue's thread too. Each step carries the generation of its run and does nothing once a newer
 * start or a stop has raised it.
 */
#include "run/HeadlessRunner.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"
#include "foundation/Utf8.h"
#include "run/OutputCoalescer.h"
#include "agents/ChildRegistration.h"
#include "agents/ToolPath.h"

namespace tamb {

namespace {

constexpr std::chrono::seconds stopGrace{2};

} // namespace

// What the main thread and a run's reader thread share: the process once
// the reader has started it, and whether the run was stopped. The start
// happens under the lock, so a stop comes either before it (and nothing
// starts) or after it (and ends what started): a stop that fell between
// the start and the hand-over would end the process only later, perhaps
// once a quit had stopped waiting for the ends.
struct HeadlessRunner::Control {
    // Guards both fields below, which the main thread and the reader thread use.
    std::mutex lock;
    bool stopped = false;
    // Null until the reader has started the shell, and still null if the start failed.
    std::shared_ptr<ProcessHandle> process;

    // Ends the process after the lock is released, so that however long ending takes, neither the
    // reader nor pid() waits for it. With no process yet, the flag alone keeps one from starting.
    void stop()
    {
        std::shared_ptr<ProcessHandle> running;
        {
            std::lock_guard guard(lock);
            stopped = true;
            running = process;
        }
        if (running) running->end(stopGrace);
    }
    // Runs `start` (which gives the process, or none when it could not
    // start) unless the run was stopped; false when it was.
    template<class Start> bool startUnlessStopped(Start &&start)
    {
        // True means only that `start` ran: the process may still be null, so the caller has to
        // look at its own spawn result.
        std::lock_guard guard(lock);
        if (stopped) return false;
        process = start();
        return true;
    }
    std::optional<int> pid()
    {
        std::lock_guard guard(lock);
        if (!process) return std::nullopt;
        return int(process->pid());
    }
};

// Without a shell given, /bin/zsh is used. The choice of flags goes by the last path component:
// /usr/local/bin/zsh gets -ilc, /bin/bash gets -lc. The added i makes zsh interactive, which it
// must be to read .zshrc; a login shell alone does not read it.
HeadlessRunner::ShellInvocation HeadlessRunner::shellInvocation(const std::optional<std::string> &shell,
                                                                const std::string &command)
{
    ShellInvocation invocation;
    invocation.executable = shell ? *shell : std::string("/bin/zsh");
    const char *flags = lastPathComponent(invocation.executable) == "zsh" ? "-ilc" : "-lc";
    invocation.arguments = {flags, command};
    return invocation;
}

HeadlessRunner::HeadlessRunner(double retireWindow, DispatchQueue &mainQueue, Clock &clock, std::function<std::string()> searchPath)
    : m_retireWindow(retireWindow), m_mainQueue(&mainQueue), m_clock(&clock), m_searchPath(std::move(searchPath))
{
    // An empty function would throw when the reader thread calls it, so the default is put in
    // here.
    if (!m_searchPath) m_searchPath = [] { return ToolPath::searchPath(); };
}

HeadlessRunner::~HeadlessRunner()
{
    // Nothing the readers hand back runs on a runner that is gone; the
    // process groups end, and the reaper thread reaps the shells.
    m_alive.reset();
    for (auto &[id, run] : m_runs) run.control->stop();
}

Date HeadlessRunner::now() const
{
    return Date::fromReference(m_clock->secondsSinceReferenceDate());
}

// Makes the steps still queued for an earlier run of this task stale. The counter stays when a
// task is forgotten, so a number never comes back for a later run.
uint64_t HeadlessRunner::raiseGeneration(const Uuid &taskID)
{
    return ++m_generation[taskID];
}

// Adds a batch and, once the text is over the cap in bytes, keeps its tail from the start of a
// line. With a cap of 10, the 12 bytes "abc\ndefgh\nij" are first cut to "c\ndefgh\nij", then the
// partial first line goes and "defgh\nij" stays. A tail without a newline is kept as it is.
void HeadlessRunner::appendOutput(Output &output, std::string_view bytes, size_t cap)
{
    // Each batch decodes by itself: a character split between two batches
    // reads as replacement characters.
    output.text += decodeUtf8Lossy(bytes);
    if (output.text.size() <= cap) return;
    std::string_view kept = utf8SuffixWithin(output.text, cap);
    if (const size_t newline = kept.find('\n'); newline != std::string_view::npos) kept.remove_prefix(newline + 1);
    // The view points into the text being replaced, so the tail is copied to a string of its own
    // first.
    output.text = std::string(kept);
    output.truncated = true;
}

// Does nothing while the task is running. Otherwise the new run replaces the output, dates and
// failure mark of the last one, and the new generation keeps that run's pending retirement from
// clearing the new dates.
void HeadlessRunner::start(const Uuid &taskID, const std::string &command, const std::optional<std::string> &directory)
{
    if (isRunning(taskID)) return;
    const uint64_t generation = raiseGeneration(taskID);
    auto control = std::make_shared<Control>();
    m_runs[taskID] = Run{generation, control};
    m_ends.erase(taskID);
    m_starts[taskID] = now();
    m_outputs[taskID] = Output{};
    m_failed.erase(taskID);

    const char *shellVariable = std::getenv("SHELL");
    const ShellInvocation invocation =
        shellInvocation(shellVariable ? std::optional<std::string>(shellVariable) : std::nullopt, command);
    const std::string folder = directory ? *directory : ChildProcesses::scratchDirectory();

    std::weak_ptr<int> alive = m_alive;
    // Through a handle: a main queue gone before the child ends drops what
    // the reader hands back.
    std::shared_ptr<DispatchQueue::Handle> main = m_mainQueue->handle();
    const auto handBack = [this, alive, main, taskID, generation](
                              std::function<void(HeadlessRunner &, const Uuid &, uint64_t)> step) {
        // Whether the runner is still there is asked when the step runs, not when it is queued,
        // since it may be destroyed in between.
        DispatchQueue::asyncIfAlive(main, [this, alive, taskID, generation, step = std::move(step)] {
            if (alive.lock()) step(*this, taskID, generation);
        });
    };
    // The search path function is copied into the thread, which may outlive the runner.
    detachLargeStackThread([handBack, control, invocation, folder, searchPath = m_searchPath] {
        setCurrentThreadName("org.tamb.run-output");
        SpawnRequest request;
        request.executable = invocation.executable;
        request.arguments = invocation.arguments;
        request.environment = currentEnvironment();
        // The login search path may take the shell seconds to report; it is
        // looked up here, never on the main thread.
        request.environment["PATH"] = searchPath();
        request.workingDirectory = folder;
        request.stdinMode = SpawnRequest::Stdio::Null;
        request.stdoutMode = SpawnRequest::Stdio::Pipe;
        request.mergeStderrIntoStdout = true;
        request.newProcessGroup = true;
        std::optional<Result<SpawnedProcess>> spawned;
        std::shared_ptr<ProcessHandle> process;
        // Declared outside the lambda below so that it lasts until the thread is done, after the
        // wait for the exit.
        std::shared_ptr<ChildTask> registration;
        const bool started = control->startUnlessStopped([&] {
            spawned = spawnProcess(request);
            if (!*spawned) return process;
            process = ProcessHandle::open((*spawned)->pid(), ProcessHandle::Reaping::Here);
            // Registered until reaped, so that the child never outlives the
            // application.
            registration = registerUnheldChild((*spawned)->pid(), request.executable, request.arguments);
            return process;
        });
        if (!started) return; // stopped before its shell started: it never does
        if (!*spawned) {
            const std::string reason = "Could not start " + request.executable + ": " + spawned->error().message + "\n";
            handBack([reason](HeadlessRunner &runner, const Uuid &id, uint64_t run) {
                // The reason becomes the run's output, and 127 is the status shells give for a
                // command not found, so the run counts as failed.
                runner.append(id, run, reason);
                runner.finish(id, run, 127);
            });
            return;
        }
        const int descriptor = (*spawned)->takeStdout();

        OutputCoalescer coalescer;
        const auto deliver = [&](std::optional<std::string> batch) {
            if (batch)
                handBack([bytes = std::move(*batch)](HeadlessRunner &runner, const Uuid &id, uint64_t run) {
                    runner.append(id, run, bytes);
                });
        };
        char buffer[65536];
        while (true) {
            // Waits without limit while the coalescer holds nothing that is due; otherwise only
            // until its batch is.
            int timeout = -1;
            if (const auto due = coalescer.dueAt()) {
                // Rounded up: with 3.2 ms left the wait is 4 ms. Rounding down would wake too
                // early and then spin with a timeout of 0 until the batch is due. A time already
                // past gives 0.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
                timeout = int(std::max<int64_t>(left.count(), 0));
            }
            pollfd watched{descriptor, POLLIN, 0};
            const int ready = ::poll(&watched, 1, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                deliver(coalescer.fire(std::chrono::steady_clock::now()));
                continue;
            }
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of output comes only when all writers have closed the pipe, so a background
            // child that inherited it keeps the loop going after the shell has exited.
            if (count <= 0) break;
            deliver(coalescer.append(std::string_view(buffer, size_t(count)), std::chrono::steady_clock::now()));
        }
        // What is left goes out before the finish step is queued, so the text is complete when the
        // outcome appears.
        deliver(coalescer.flush(std::chrono::steady_clock::now()));
        ::close(descriptor);
        process->waitForExit();
        int32_t status = 0;
        // Signal 15, for example, gives 128 + 15 = 143, which finish counts as a failure.
        if (const std::optional<ExitStatus> exit = process->exitStatus()) {
            // A death by signal reads as the shell would report it.
            status = exit->exited ? exit->code : 128 + exit->signal;
        }
        handBack([status](HeadlessRunner &runner, const Uuid &id, uint64_t run) { runner.finish(id, run, status); });
    });
    changed();
}

void HeadlessRunner::append(const Uuid &taskID, uint64_t generation, const std::string &bytes)
{
    auto current = m_generation.find(taskID);
    if (current == m_generation.end() || current->second != generation) return;
    auto output = m_outputs.find(taskID);
    if (output == m_outputs.end()) return;
    appendOutput(output->second, bytes);
    changed();
}

// Ends a run that exited by itself or could not start. The start and end dates stay for the retire
// window; the output and the failure mark outlast it.
void HeadlessRunner::finish(const Uuid &taskID, uint64_t generation, int32_t status)
{
    auto current = m_generation.find(taskID);
    if (current == m_generation.end() || current->second != generation) return;
    m_runs.erase(taskID);
    m_ends[taskID] = now();
    if (auto output = m_outputs.find(taskID); output != m_outputs.end())
        output->second.outcome = Outcome{Outcome::Kind::Exited, status};
    if (status != 0) m_failed.insert(taskID);
    else m_failed.erase(taskID);
    std::weak_ptr<int> alive = m_alive;
    // A task started again within the window has a higher generation by then, so this timer leaves
    // it alone.
    m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(m_retireWindow)),
                      *m_mainQueue, [this, alive, taskID, generation] {
                          if (alive.lock()) retire(taskID, generation);
                      });
    changed();
}

void HeadlessRunner::retire(const Uuid &taskID, uint64_t generation)
{
    auto current = m_generation.find(taskID);
    if (current == m_generation.end() || current->second != generation) return;
    m_starts.erase(taskID);
    m_ends.erase(taskID);
    changed();
}

bool HeadlessRunner::isRunning(const Uuid &taskID) const
{
    // A finished run has both dates until it retires, so the start date alone would not tell.
    return m_starts.contains(taskID) && !m_ends.contains(taskID);
}

// Settles the outcome at once, without waiting for the process to end. The raised generation shuts
// out the reader's late batches and its finish step, which would otherwise turn the outcome into
// an exit and mark the task failed.
void HeadlessRunner::stop(const Uuid &taskID)
{
    auto run = m_runs.find(taskID);
    if (run == m_runs.end() || !isRunning(taskID)) return;
    raiseGeneration(taskID);
    // Held here because erasing the run drops the map's reference.
    std::shared_ptr<Control> control = run->second.control;
    m_runs.erase(run);
    m_starts.erase(taskID);
    m_ends.erase(taskID);
    if (auto output = m_outputs.find(taskID); output != m_outputs.end())
        output->second.outcome = Outcome{Outcome::Kind::Stopped, 0};
    m_failed.erase(taskID);
    control->stop();
    changed();
}

void HeadlessRunner::stopAll()
{
    // The ids are copied first, as stop erases from the map being walked.
    std::vector<Uuid> running;
    for (const auto &[id, run] : m_runs) running.push_back(id);
    for (const Uuid &id : running) stop(id);
}

void HeadlessRunner::forget(const Uuid &taskID)
{
    m_outputs.erase(taskID);
    m_failed.erase(taskID);
    m_starts.erase(taskID);
    m_ends.erase(taskID);
    changed();
}

std::optional<HeadlessRunner::Output> HeadlessRunner::output(const Uuid &taskID) const
{
    auto found = m_outputs.find(taskID);
    if (found == m_outputs.end()) return std::nullopt;
    return found->second;
}

std::optional<Date> HeadlessRunner::startDate(const Uuid &taskID) const
{
    auto found = m_starts.find(taskID);
    return found == m_starts.end() ? std::nullopt : std::optional(found->second);
}

std::optional<Date> HeadlessRunner::endDate(const Uuid &taskID) const
{
    auto found = m_ends.find(taskID);
    return found == m_ends.end() ? std::nullopt : std::optional(found->second);
}

// Empty when there is no run or its shell has not started. It takes the control's lock, so it can
// wait while the reader is spawning.
std::optional<int> HeadlessRunner::processID(const Uuid &taskID) const
{
    auto run = m_runs.find(taskID);
    return run == m_runs.end() ? std::nullopt : run->second.control->pid();
}

std::ostream &operator<<(std::ostream &out, const HeadlessRunner::Outcome &outcome)
{
    // The exit code means nothing for a stopped run and is left out; an exit reads as, say,
    // "exited 127".
    if (outcome.kind == HeadlessRunner::Outcome::Kind::Stopped) return out << "stopped";
    return out << "exited " << outcome.exitCode;
}

} // namespace tamb
