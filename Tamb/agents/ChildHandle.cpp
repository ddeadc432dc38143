/*
 * Watches, signals and waits for child processes of two kinds. Started children go through a
 * process handle; adopted ones are known by pid and start time, and are checked against both
 * before each signal and at each poll. ChildHandle picks the path by looking at which kind its
 * variant holds, and treats an empty task pointer as a child that has already ended.
 */
#include "agents/ChildHandle.h"

#include "foundation/ProcessStartTime.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace tamb {

ChildTask::ChildTask(pid_t pid, std::string executable, std::vector<std::string> arguments)
    : ChildTask(ProcessHandle::open(pid, ProcessHandle::Reaping::ByCaller), std::move(executable), std::move(arguments))
{
}

ChildTask::ChildTask(std::shared_ptr<ProcessHandle> process, std::string executable, std::vector<std::string> arguments)
    : m_process(std::move(process))
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
{
}

std::shared_ptr<ChildTask> ChildTask::fromSpawned(const SpawnedProcess &process, const SpawnRequest &request)
{
    // The reaping mode decides who collects the exit status: Here leaves it to the handle's side,
    // ByCaller in the public constructor leaves it to the code that started the child.
    return std::shared_ptr<ChildTask>(new ChildTask(ProcessHandle::open(process.pid(), ProcessHandle::Reaping::Here),
                                                    request.executable, request.arguments));
}

bool ChildTask::isRunning() const
{
    return !m_process->hasEnded();
}

void ChildTask::terminate() const
{
    // Set before the signal goes out, so whoever sees the child end because of it already finds
    // the request recorded.
    m_endRequested = true;
    (void)m_process->signal(SIGTERM);
}

void ChildTask::signalGroup(int signal) const
{
    // Only these four count as a request to end; another signal, such as SIGWINCH, leaves the flag
    // as it was.
    if (signal == SIGTERM || signal == SIGKILL || signal == SIGHUP || signal == SIGINT) m_endRequested = true;
    (void)m_process->signalGroup(signal);
}

void ChildTask::end(std::chrono::milliseconds grace) const
{
    m_endRequested = true;
    m_process->end(grace);
}

ExitStatus ChildTask::waitUntilExit()
{
    m_process->waitForExit();
    return m_process->exitStatus().value_or(ExitStatus{});
}

std::optional<ExitStatus> ChildTask::waitUntilExit(std::chrono::milliseconds timeout)
{
    // An empty result means the time ran out; an ended child without a known status gives a blank
    // ExitStatus instead.
    if (!m_process->waitForExit(timeout)) return std::nullopt;
    return m_process->exitStatus().value_or(ExitStatus{});
}

bool isSameProcessAt(pid_t pid, double start)
{
    if (pid <= 0) return false;
    const auto microseconds = processStartTimeMicroseconds(pid);
    if (!microseconds || !isSameProcess(pid, *microseconds)) return false;
    // Whole seconds and the rest are converted apart, as in ChildProcesses::startTime, so both
    // give the same double: 1700000000123456 becomes 1700000000 + 0.123456. Doubles of that size
    // lie about 0.00000024 apart, hence a tolerance instead of equality.
    const double seconds = double(*microseconds / 1000000) + double(*microseconds % 1000000) / 1000000.0;
    return std::fabs(seconds - start) < 0.000001;
}

bool signalIfSameProcess(pid_t pid, double start, int signal)
{
    return signalCheckedProcess(pid, signal, [&] { return isSameProcessAt(pid, start); });
}

pid_t ChildHandle::pid() const
{
    if (const auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) return *task ? (*task)->pid() : -1;
    return std::get<Adopted>(m_child).pid;
}

bool ChildHandle::isRunning() const
{
    if (const auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) return *task && (*task)->isRunning();
    const Adopted &adopted = std::get<Adopted>(m_child);
    return isSameProcessAt(adopted.pid, adopted.start);
}

void ChildHandle::end() const
{
    if (const auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) {
        if (*task) (*task)->end();
        return;
    }
    // Not our child: nothing here reaps it, but it must not linger either.
    const Adopted adopted = std::get<Adopted>(m_child);
    // When the process is already gone or its pid belongs to another one, no thread is started.
    if (!signalIfSameProcess(adopted.pid, adopted.start, SIGTERM)) return;
    // The thread is detached and may outlive this handle, so it works on its own copy of the pid
    // and start time.
    std::thread([adopted] {
        const auto deadline = std::chrono::steady_clock::now() + ChildTask::terminationGrace;
        // Polls until the process is gone or the grace is over; the final SIGKILL checks the
        // identity once more, as the pid may have been reused since the last poll.
        while (isSameProcessAt(adopted.pid, adopted.start)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                (void)signalIfSameProcess(adopted.pid, adopted.start, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
}

void ChildHandle::waitUntilExit()
{
    if (auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) {
        if (*task) (*task)->waitUntilExit();
        return;
    }
    const Adopted &adopted = std::get<Adopted>(m_child);
    // The wait is bounded and reports nothing, so a caller that must know whether an adopted child
    // ended needs waitForExit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (isSameProcessAt(adopted.pid, adopted.start) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool ChildHandle::waitForExit(std::chrono::milliseconds limit) const
{
    if (const auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child))
        return !*task || (*task)->waitUntilExit(limit).has_value();
    const Adopted &adopted = std::get<Adopted>(m_child);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The process is checked before the clock, so a limit of zero is a plain test; a longer one
    // may be overrun by about one 20 ms pause.
    while (isSameProcessAt(adopted.pid, adopted.start)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace tamb
