#include "agents/ChildHandle.h"

#include "foundation/ProcessStartTime.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tamb {

ChildTask::ChildTask(pid_t pid, std::string executable, std::vector<std::string> arguments)
    : m_pid(pid)
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
{
}

std::shared_ptr<ChildTask> ChildTask::fromSpawned(const SpawnedProcess &process, const SpawnRequest &request)
{
    return std::make_shared<ChildTask>(process.pid(), request.executable, request.arguments);
}

bool ChildTask::isRunning() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exit || m_pid <= 0) return false;
    }
    siginfo_t info{};
    // WNOWAIT: look without reaping. ECHILD: someone else reaped it.
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void ChildTask::terminate() const
{
    if (isRunning()) ::kill(m_pid, SIGTERM);
}

ExitStatus ChildTask::waitUntilExit()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exit) return *m_exit;
    }
    const std::optional<ExitStatus> status = waitForExitBlocking(m_pid);
    std::lock_guard lock(m_mutex);
    if (!m_exit) m_exit = status.value_or(ExitStatus{});
    return *m_exit;
}

bool isSameProcessAt(pid_t pid, double start)
{
    if (pid <= 0) return false;
    const auto microseconds = processStartTimeMicroseconds(pid);
    if (!microseconds || !isSameProcess(pid, *microseconds)) return false;
    const double seconds = double(*microseconds / 1000000) + double(*microseconds % 1000000) / 1000000.0;
    return std::fabs(seconds - start) < 0.000001;
}

void signalLeaderOrProcess(pid_t pid, int signal)
{
    if (pid <= 1) return;
    ::kill(::getpgid(pid) == pid ? -pid : pid, signal);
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

void ChildHandle::terminate() const
{
    if (const auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) {
        if (*task) (*task)->terminate();
        return;
    }
    const Adopted &adopted = std::get<Adopted>(m_child);
    if (isSameProcessAt(adopted.pid, adopted.start)) signalLeaderOrProcess(adopted.pid, SIGTERM);
}

void ChildHandle::waitUntilExit()
{
    if (auto *task = std::get_if<std::shared_ptr<ChildTask>>(&m_child)) {
        if (*task) (*task)->waitUntilExit();
        return;
    }
    const Adopted &adopted = std::get<Adopted>(m_child);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (isSameProcessAt(adopted.pid, adopted.start) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace tamb
