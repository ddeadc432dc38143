/*
 * Keeps the record of started and adopted children and mirrors it to a separate keeper process
 * over a socket pair. Registering, releasing and detaching each update the record under the lock
 * and send a message before letting go of it; the first message launches the keeper. Once
 * launching or sending fails, the failure is remembered and later messages are dropped, while the
 * local record goes on working. At quit, terminateUnheld uses that record to stop the running
 * children that were started here and are not held.
 */
#include "agents/ChildProcesses.h"

#include "agents/SupervisorClaimant.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/PathComponents.h"
#include "foundation/ProcessStartTime.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/XdgFolders.h"

#include "wire/FDChannel.h"
#include "wire/WireMessage.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tamb {

ChildProcesses &ChildProcesses::shared()
{
    // Allocated once and not deleted, so the destructor does not run for this instance; its
    // channel to the keeper closes when the process ends.
    static ChildProcesses *instance = new ChildProcesses(Configuration{std::nullopt, SupervisorRendezvous::forThisProcess()});
    return *instance;
}

ChildProcesses::ChildProcesses(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

ChildProcesses::~ChildProcesses()
{
    std::lock_guard lock(m_lock);
    if (m_supervisor && m_supervisor->socket >= 0) ::close(m_supervisor->socket);
    m_supervisor.reset();
}

std::optional<std::string> ChildProcesses::defaultKeeperExecutable()
{
    // The override is returned unchecked; launchSupervisor tests that it is executable, and a
    // wrong path does not fall back to the folders below.
    if (const char *overridden = std::getenv("TAMB_SUPERVISOR_PATH"); overridden && *overridden) return std::string(overridden);
    const std::string folder = parentFolder(ownExecutablePath());
    for (const std::string &candidate : {folder + "/wl-supervisor", folder + "/../libexec/wl-supervisor"})
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

std::optional<double> ChildProcesses::startTime(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    const auto microseconds = processStartTimeMicroseconds(pid);
    if (!microseconds) return std::nullopt;
    return double(*microseconds / 1000000) + double(*microseconds % 1000000) / 1000000.0;
}

std::string ChildProcesses::label(const std::string &executable, const std::vector<std::string> &arguments)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string name = executable.empty() ? std::string("?") : executable.substr(executable.rfind('/') + 1);
    size_t first = 0;
    // For env the first argument names the label: env with git and status gives "git status".
    if (name == "env" && !arguments.empty()) {
        name = arguments.front();
        first = 1;
    }
    for (size_t index = first; index < arguments.size(); ++index) {
        const std::string &argument = arguments[index];
        // Options are passed over, so git with --no-pager and status is also labelled "git
        // status".
        if (!argument.empty() && argument.front() == '-') continue;
        // Counted in characters, not bytes.
        size_t characters = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte é
        // adds one.
        for (const unsigned char byte : argument) characters += (byte & 0xC0) != 0x80;
        // A long first argument ends the search; later ones are not tried, and the label is the
        // bare name.
        if (characters > 20) return name;
        return name + " " + argument;
    }
    return name;
}

std::string ChildProcesses::scratchDirectory()
{
    // Worked out on the first call and kept for the life of the process.
    static const std::string folder = [] {
        if (auto scratch = appStorageDirectoryOrRuntimeFallback("child-scratch")) return *scratch;
        // Never a shared temporary folder: the home folder is at least ours.
        return xdg::homeFolder();
    }();
    return folder;
}

void ChildProcesses::registerChild(const std::shared_ptr<ChildTask> &task, const std::string &label,
                                   const std::optional<HoldRequest> &hold, const DescriptorMap &descriptors)
{
    if (!task) return;
    const pid_t pid = task->pid();
    // Read before taking the lock. A child that is already gone has no start time; it is still
    // recorded here, but the keeper is not told.
    const std::optional<double> start = startTime(pid);
    std::lock_guard lock(m_lock);
    // The map holds weak pointers, so entries outlive their tasks; expired ones are swept out once
    // it reaches 256 entries.
    if (m_live.size() >= 256) std::erase_if(m_live, [](const auto &entry) { return entry.second.expired(); });
    m_live[pid] = task;
    m_descriptions[pid] = ChildDescription{pid, label, Clock::system().secondsSinceReferenceDate(), hold.has_value(), true};
    if (hold) m_held.insert(pid);
    if (start) sendRegister(pid, std::nullopt, *start, hold, descriptors);
}

void ChildProcesses::release(pid_t pid)
{
    std::lock_guard lock(m_lock);
    m_held.erase(pid);
    // This tests whether the optional has a value, not whether it is true. Only adopted children
    // lack one, so only their descriptions are erased here.
    if (const auto found = m_descriptions.find(pid); found != m_descriptions.end() && !found->second.running)
        m_descriptions.erase(found);
    sendToSupervisor(wire::encodeMessage(wire::Json{{"op", "release"}, {"pid", int64_t(pid)}}), {});
}

void ChildProcesses::detach(double holdSeconds)
{
    std::lock_guard lock(m_lock);
    sendToSupervisor(wire::encodeMessage(wire::Json{{"op", "detach"}, {"holdSeconds", holdSeconds}}), {});
}

void ChildProcesses::registerAdopted(const AdoptedChild &child, const std::string &key, const std::string &meta, const std::string &label)
{
    std::lock_guard lock(m_lock);
    // An adopted child is marked held but not put in m_live, as there is no ChildTask for it;
    // terminateUnheld therefore does not reach it.
    m_held.insert(child.pid);
    m_descriptions[child.pid] = ChildDescription{child.pid, label, Clock::system().secondsSinceReferenceDate(), true, std::nullopt};
    DescriptorMap descriptors;
    // Handles that are missing or closed are left out, so that each role named to the keeper comes
    // with an open descriptor.
    for (const auto &[role, handle] : child.handles)
        if (handle && handle->isOpen()) descriptors[role] = handle->descriptor();
    sendRegister(child.pid, ::getpgid(child.pid), child.start, HoldRequest{key, meta, 30}, descriptors);
}

void ChildProcesses::sendRegister(pid_t pid, std::optional<pid_t> processGroup, double start, const std::optional<HoldRequest> &hold,
                                  const DescriptorMap &descriptors)
{
    // Sends one child's record: its pid, process group and start time, and what is to happen to it
    // on detach. The caller must hold m_lock. Descriptors are passed on only for a held child.
    wire::Json message = wire::Json::object();
    message["op"] = "register";
    message["pid"] = int64_t(pid);
    message["pgid"] = int64_t(processGroup.value_or(::getpgid(pid)));
    message["start"] = start;
    std::vector<int> attached;
    if (!hold) {
        message["policy"] = "killOnDetach";
    } else {
        message["policy"] = "hold";
        message["key"] = hold->key;
        message["meta"] = hold->meta;
        message["holdSeconds"] = hold->holdSeconds;
        wire::Json roles = wire::Json::array();
        // Names and descriptors are gathered in one pass, so position n in the message belongs to
        // descriptor n: stdin on 5 and stdout on 6 give the roles stdin, stdout and the list 5, 6.
        for (const auto &[role, descriptor] : descriptors) { // ascending role order
            roles.push_back(role);
            attached.push_back(descriptor);
        }
        message["fds"] = std::move(roles);
    }
    sendToSupervisor(wire::encodeMessage(message), attached);
}

// The caller must hold m_lock, which guards the channel and keeps messages in order; the mutex is
// not recursive, so nothing called from here may take it again.
void ChildProcesses::sendToSupervisor(const std::string &line, const std::vector<int> &descriptors)
{
    if (m_supervisorFailed) return;
    if (!m_supervisor) {
        // The keeper is launched by the first message, so an instance that sends none starts no
        // extra process.
        m_supervisor = launchSupervisor();
        if (!m_supervisor) {
            m_supervisorFailed = true;
            Log::supervisor().error("no wl-supervisor — children won't be reaped if the app is killed");
            return;
        }
    }
    if (wire::FDChannel::send(m_supervisor->socket, line, descriptors)) return;
    ::close(m_supervisor->socket);
    m_supervisor.reset(); // the reaper collects the keeper whenever it ends
    // The failure is final for this object. A new keeper would not know the children registered
    // with the old one, and the messages sent so far are not kept for repeating.
    m_supervisorFailed = true;
    Log::supervisor().error("wl-supervisor channel closed — crash-path reaping is off");
}

std::optional<ChildProcesses::Supervisor> ChildProcesses::launchSupervisor()
{
    const std::optional<std::string> executable =
        m_configuration.keeperExecutable ? m_configuration.keeperExecutable : defaultKeeperExecutable();
    if (!executable || !isExecutableFile(*executable)) return std::nullopt;
    // Without a private folder the keeper still reaps; it just cannot be
    // claimed from (it is never given a path in a shared folder).
    const std::optional<std::string> socketPath = m_configuration.rendezvous.newSocketPath();

    int ends[2];
    // Close-on-exec keeps the application's end out of other children. A copy there would hold the
    // channel open after the application died, and the keeper would not notice its departure.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;

    SpawnRequest request;
    request.executable = *executable;
    if (socketPath) request.arguments = {*socketPath};
    request.environment = currentEnvironment();
    // Its own group: a signal to the application's group (a terminal's
    // Ctrl-C, a test harness) must not take the keeper with it.
    request.newProcessGroup = true;
    // The keeper gets its end of the pair as standard input. The parent closes its own copy after
    // the spawn, so that a keeper that has ended shows up as a failed send.
    request.stdinMode = SpawnRequest::Stdio::Descriptor;
    request.stdinDescriptor = ends[1];
    request.stdoutMode = SpawnRequest::Stdio::Inherit;
    request.stderrMode = SpawnRequest::Stdio::Inherit;
    Result<SpawnedProcess> launched = spawnProcess(request);
    ::close(ends[1]);
    if (!launched) {
        ::close(ends[0]);
        return std::nullopt;
    }
    // Reaped the moment it ends, whether the channel is still in use or not.
    std::shared_ptr<ProcessHandle> keeper = ProcessHandle::open(launched->pid(), ProcessHandle::Reaping::Here);
    // Published only after a successful spawn, so a failed launch leaves no path announced for a
    // keeper that does not exist.
    if (socketPath) m_configuration.rendezvous.publishSocketPath(*socketPath);
    return Supervisor{std::move(keeper), ends[0]};
}

void ChildProcesses::terminateUnheld()
{
    // Strong pointers are collected under the lock and used after it is released. They keep the
    // tasks alive while the signals and the wait, up to a quarter of a second, do not block other
    // users of the registry.
    std::vector<std::shared_ptr<ChildTask>> collected;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_live.begin(); it != m_live.end();) {
            std::shared_ptr<ChildTask> task = it->second.lock();
            if (!task) {
                it = m_live.erase(it);
                continue;
            }
            // Held children are passed over here, since they are meant to outlive the application.
            if (task->isRunning() && !m_held.count(task->pid())) collected.push_back(std::move(task));
            ++it;
        }
    }
    if (collected.empty()) return;
    for (const auto &task : collected) task->terminate();
    // One deadline covers the whole set, so ten slow children cost the same 250 ms as one; the
    // loop below leaves early once none is running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    const auto anyRunning = [&] {
        for (const auto &task : collected)
            if (task->isRunning()) return true;
        return false;
    };
    while (std::chrono::steady_clock::now() < deadline && anyRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto &task : collected)
        task->signalGroup(SIGKILL); // nothing once it has ended
}

std::vector<ChildProcesses::ChildDescription> ChildProcesses::descriptions() const
{
    std::lock_guard lock(m_lock);
    std::vector<ChildDescription> result;
    // Returns copies in ascending pid order, so the caller can use them without the lock.
    for (const auto &[pid, description] : m_descriptions) result.push_back(description);
    return result;
}

bool ChildProcesses::isHeld(pid_t pid) const
{
    std::lock_guard lock(m_lock);
    return m_held.count(pid) > 0;
}

pid_t ChildProcesses::supervisorProcessId() const
{
    std::lock_guard lock(m_lock);
    // Gives -1 before the first message, and again after a failed send has dropped the keeper.
    return m_supervisor && m_supervisor->process ? m_supervisor->process->pid() : -1;
}

bool ChildProcesses::supervisorFailed() const
{
    std::lock_guard lock(m_lock);
    return m_supervisorFailed;
}

} // namespace tamb
