#include "run/HeadlessRunner.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"
#include "terminal/ChildRegistration.h"
#include "terminal/ToolPath.h"

namespace tamb {

namespace {

constexpr std::chrono::seconds stopGrace{2};

} // namespace

struct HeadlessRunner::Run {
    uint64_t generation = 0;
    std::shared_ptr<ProcessHandle> process;
};

HeadlessRunner::HeadlessRunner(double retireWindow) : HeadlessRunner(retireWindow, mainQueue()) {}

HeadlessRunner::HeadlessRunner(double retireWindow, DispatchQueue &mainQueue)
    : m_retireWindow(retireWindow), m_mainQueue(&mainQueue)
{
}

HeadlessRunner::~HeadlessRunner()
{
    // Nothing the readers hand back runs on a runner that is gone; the
    // processes end, and the reaper thread reaps them.
    m_alive.reset();
    for (auto &[id, run] : m_runs)
        if (run.process) run.process->end(stopGrace);
}

void HeadlessRunner::appendOutput(Output &output, std::string_view chunk, size_t limit)
{
    output.text.append(chunk);
    if (output.text.size() <= limit) return;
    std::string kept = output.text.substr(output.text.size() - limit);
    const size_t newline = kept.find('\n');
    // Whole lines only: the partial first line goes (all of it when the
    // kept text holds no line feed at all).
    output.text = newline == std::string::npos ? std::string() : kept.substr(newline + 1);
    output.truncated = true;
}

void HeadlessRunner::start(const Uuid &taskID, const std::string &command, const std::optional<std::string> &directory)
{
    if (isRunning(taskID)) return;
    const uint64_t generation = ++m_nextGeneration;
    m_outputs[taskID] = Output{};
    m_failed.erase(taskID);
    m_ends.erase(taskID);
    m_starts[taskID] = std::chrono::system_clock::now();
    m_runs[taskID] = Run{generation, nullptr};

    SpawnRequest request;
    request.executable = ToolPath::defaultShell();
    request.arguments = {"-l", "-c", command};
    request.environment = currentEnvironment();
    if (directory) request.workingDirectory = *directory;
    request.stdinMode = SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.mergeStderrIntoStdout = true;
    request.newProcessGroup = true;
    Result<SpawnedProcess> spawned = spawnProcess(request);
    if (!spawned) {
        appendOutput(m_outputs[taskID], "Could not start " + request.executable + ": " + spawned.error().message + "\n");
        finish(taskID, generation, Outcome{Outcome::Kind::Exited, 127});
        return;
    }
    Run &run = m_runs[taskID];
    run.process = ProcessHandle::open(spawned->pid(), ProcessHandle::Reaping::Here);
    // Registered until reaped, so that the child never outlives the
    // application.
    std::shared_ptr<ChildTask> registration = registerUnheldChild(spawned->pid(), request.executable, request.arguments);
    const int descriptor = spawned->takeStdout();

    // The reader owns the pipe and ends when the child's side closes; then
    // it waits for the reaper and hands the end back.
    std::weak_ptr<int> alive = m_alive;
    // Through a handle: a main queue gone before the child ends drops what
    // the reader hands back.
    std::shared_ptr<DispatchQueue::Handle> main = m_mainQueue->handle();
    std::thread([this, alive, main, taskID, generation, descriptor, process = run.process, registration] {
        setCurrentThreadName("org.tamb.run-output");
        char buffer[65536];
        while (true) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            DispatchQueue::asyncIfAlive(main, [this, alive, taskID, generation, chunk = std::string(buffer, size_t(count))] {
                if (alive.lock()) append(taskID, generation, chunk);
            });
        }
        ::close(descriptor);
        process->waitForExit();
        Outcome outcome;
        if (const std::optional<ExitStatus> status = process->exitStatus()) {
            // A death by signal reads as the shell would report it.
            outcome.exitCode = status->exited ? status->code : 128 + status->signal;
        }
        DispatchQueue::asyncIfAlive(main, [this, alive, taskID, generation, outcome] {
            if (alive.lock()) finish(taskID, generation, outcome);
        });
    }).detach();
}

void HeadlessRunner::append(const Uuid &taskID, uint64_t generation, const std::string &chunk)
{
    auto run = m_runs.find(taskID);
    if (run == m_runs.end() || run->second.generation != generation) return;
    appendOutput(m_outputs[taskID], chunk);
}

void HeadlessRunner::finish(const Uuid &taskID, uint64_t generation, Outcome outcome)
{
    auto run = m_runs.find(taskID);
    if (run == m_runs.end() || run->second.generation != generation) return;
    auto output = m_outputs.find(taskID);
    if (output == m_outputs.end() || output->second.outcome) return; // stopped already
    output->second.outcome = outcome;
    m_ends[taskID] = std::chrono::system_clock::now();
    if (outcome.kind == Outcome::Kind::Exited && outcome.exitCode != 0) m_failed.insert(taskID);
}

bool HeadlessRunner::isRunning(const Uuid &taskID) const
{
    return m_starts.contains(taskID) && !m_ends.contains(taskID);
}

void HeadlessRunner::stop(const Uuid &taskID)
{
    if (!isRunning(taskID)) return;
    auto run = m_runs.find(taskID);
    if (run != m_runs.end() && run->second.process) run->second.process->end(stopGrace);
    m_outputs[taskID].outcome = Outcome{Outcome::Kind::Stopped, 0};
    m_ends[taskID] = std::chrono::system_clock::now();
    m_failed.erase(taskID);
}

void HeadlessRunner::forget(const Uuid &taskID)
{
    m_outputs.erase(taskID);
    m_failed.erase(taskID);
    m_starts.erase(taskID);
    m_ends.erase(taskID);
    // A run still going keeps its process; its output and end are dropped
    // from here on.
    if (auto run = m_runs.find(taskID); run != m_runs.end()) run->second.generation = 0;
}

std::optional<HeadlessRunner::Output> HeadlessRunner::output(const Uuid &taskID) const
{
    auto found = m_outputs.find(taskID);
    if (found == m_outputs.end()) return std::nullopt;
    return found->second;
}

std::optional<std::chrono::system_clock::time_point> HeadlessRunner::startDate(const Uuid &taskID) const
{
    auto found = m_starts.find(taskID);
    return found == m_starts.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::chrono::system_clock::time_point> HeadlessRunner::endDate(const Uuid &taskID) const
{
    auto found = m_ends.find(taskID);
    return found == m_ends.end() ? std::nullopt : std::optional(found->second);
}

} // namespace tamb
