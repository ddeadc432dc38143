/*
 * Finds a test session's processes by scanning /proc for an exact XDG_RUNTIME_DIR entry, and
 * reaches the session's keeper through a rendezvous rebuilt from the same runtime folder. Ending a
 * session alternates the two: scan, tell the keeper bye, pause, scan again until nothing is left
 * or time runs out. No state is kept between calls, so the runtime folder has to be unique to one
 * test, or another's processes would be counted and killed.
 */
#include "SessionProcesses.h"

#include "agents/SupervisorHandover.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace tamb::shell::on_display {

namespace {

// Where a tamb of the built tree whose runtime folder is `runtime` left
// its keeper's socket: the folder's "sv", named after the binary's path.
SupervisorRendezvous keeperRendezvous(const std::string &runtime)
{
    SupervisorRendezvous::Location location;
    location.socketDirectory = runtime + "/org.tamb.Tamb/sv";
    std::error_code error;
    const std::string path = testing::binaryDir() + "/bin/tamb";
    const std::filesystem::path binary = std::filesystem::canonical(path, error);
    // If the binary can't be resolved, the name comes from the unresolved path.
    location.instanceName = SupervisorRendezvous::instanceNameFor(error ? path : binary.string());
    location.processId = ::getpid();
    return SupervisorRendezvous(std::move(location));
}

bool isZombie(const std::string &pid)
{
    // A process may end while it is read: its files then read as nothing.
    const Result<std::string> stat = readFile("/proc/" + pid + "/stat");
    const std::string line = stat ? *stat : std::string();
    // The state follows the command name, which is in parentheses and may hold any byte.
    const size_t close = line.rfind(')');
    // The last parenthesis counts: in "12 (a) b) Z 1" the first one would give 'b' as the state,
    // the last gives 'Z'.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

std::vector<pid_t> processesWithRuntimeFolder(const std::string &runtime)
{
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime;
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" or "12x" stop the number early and are skipped, as is the test
        // itself.
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
        // An environment that can't be read counts as empty, so that process is not listed.
        const Result<std::string> read = readFile("/proc/" + std::string(entry->d_name) + "/environ");
        std::istringstream environ(read ? *read : std::string());
        // Entries are compared whole: a folder "/tmp/a" does not match a process running with
        // "/tmp/ab".
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == marker) {
                if (!isZombie(entry->d_name)) found.push_back(pid_t(pid));
                break;
            }
    }
    ::closedir(proc);
    return found;
}

std::string describeProcesses(const std::vector<pid_t> &pids)
{
    std::string text;
    for (const pid_t pid : pids) {
        const Result<std::string> read = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command = read ? *read : std::string();
        std::replace(command.begin(), command.end(), '\0', ' ');
        text += "\n  " + std::to_string(pid) + ": " + command;
    }
    return text;
}

std::vector<std::string> heldSessionKeys(const std::string &runtime)
{
    SupervisorHandover handover(keeperRendezvous(runtime));
    std::vector<std::string> keys;
    if (handover.connect())
        for (const SupervisorOffer &offer : handover.offers("")) keys.push_back(offer.key);
    return keys;
}

bool endSessionProcesses(const std::string &runtime, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    // The scan comes before the clock, so even a zero timeout looks once.
    while (!(ended = processesWithRuntimeFolder(runtime).empty()) && std::chrono::steady_clock::now() < deadline) {
        // Each round connects anew, so a keeper not reached this time is asked again 50 ms later.
        SupervisorHandover handover(keeperRendezvous(runtime));
        if (handover.connect()) handover.bye();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<pid_t> left = processesWithRuntimeFolder(runtime);
    EXPECT_TRUE(left.empty()) << "still running after tamb quit and its keeper was told to let go:" << describeProcesses(left);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    // True needs both scans empty: the one that ended the loop and the one after it.
    return ended && left.empty();
}

} // namespace tamb::shell::on_display
