/*
 * Gives the test process a temporary root of its own: the first testRoot() call makes it, records
 * its maker in it, clears roots left by dead processes and points the environment into it. That
 * call has to come before code reads HOME or TMPDIR, and before installRootCleanup(), whose
 * handlers delete the tree. The other functions stand apart from this state. They put files and
 * folders where tests need them, starve the process of descriptors, read process facts from /proc,
 * and read descriptors against a deadline.
 */
#include "foundation/testing/TestEnvironment.h"

#include "foundation/AtomicFile.h"
#include "foundation/testing/ProcessesByCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb::testing {

namespace detail {
// BuildFolders.cpp: the folders this build was configured with.
const char *defaultSourceDir();
const char *defaultBinaryDir();
} // namespace detail

namespace fs = std::filesystem;

namespace {

// Both the making of a root and the search for old ones use this prefix; a root under another
// prefix would not be found again.
constexpr const char *rootPrefix = "tamb-test-";
constexpr const char *ownerFile = ".owner";

std::string firstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Who made a root: the process, on this boot, in this process namespace. A
// root whose maker is gone was left by a run that crashed or was killed.
std::string ownerRecord(pid_t pid)
{
    // A link that cannot be read gives an empty last field, the same when the record is written as
    // when it is compared.
    std::error_code ignored;
    const std::string namespaceLink = fs::read_symlink("/proc/self/ns/pid", ignored).string();
    return std::to_string(pid) + " " + firstLine("/proc/sys/kernel/random/boot_id") + " " + namespaceLink;
}

// The record is rebuilt from its own process number and this process's boot and namespace. One
// from another boot or container differs, and its root stays, since the number would mean a
// different process here.
bool isLeftBehind(const fs::path &root)
{
    const std::string record = firstLine((root / ownerFile).string());
    // A root without a record is being made right now, or by a build that
    // kept none: not ours to judge.
    if (record.empty()) return false;
    std::istringstream fields(record);
    long pid = 0;
    fields >> pid;
    if (pid <= 0 || record != ownerRecord(pid_t(pid))) return false;
    // Signal 0 delivers nothing and only looks the process up. Only ESRCH counts as gone: EPERM
    // means it runs under another user.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Roots of this user's earlier runs whose process is gone, beside the new one.
void removeLeftBehindRoots(const fs::path &folder)
{
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        // lstat does not follow links, so a link that bears the prefix is passed over and its
        // target left alone.
        if (name.rfind(rootPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::getuid())
            continue;
        if (!isLeftBehind(entry.path())) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

bool &madeRootHere()
{
    static bool made = false;
    return made;
}

void removeRoot()
{
    // Asked before testRoot(), which would otherwise make a new root only to remove it. The keep
    // variable counts when set at all, even to nothing.
    if (!madeRootHere() || getenv("TAMB_KEEP_TEST_ROOT")) return;
    std::error_code ignored;
    fs::remove_all(testRoot(), ignored);
}

std::string makeRoot()
{
    // Read before TMPDIR changes below, so the root lands beside those of earlier runs and the
    // sweep looks in the right folder.
    const fs::path folder = fs::temp_directory_path();
    std::string pattern = (folder / (std::string(rootPrefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen letters over the X's in place, so `pattern` is the real path from
    // here on.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test root folder");
    const fs::path root(pattern);
    // The unnamed stream closes at the end of this statement, so the record is written out before
    // the sweep and other runs can read it.
    std::ofstream(root / ownerFile) << ownerRecord(::getpid()) << "\n";
    madeRootHere() = true;
    removeLeftBehindRoots(folder);
    const auto make = [&](const char *name) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        return folder.string();
    };
    setenv("HOME", make("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", make("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", make("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", make("home/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", make("home/.local/state").c_str(), 1);
    const std::string runtime = make("runtime");
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", make("tmp").c_str(), 1);
    if (!getenv("TAMB_ISOLATED_DEFAULTS")) setenv("TAMB_ISOLATED_DEFAULTS", "1", 1);
    return pattern;
}

class RootCleanup : public ::testing::Environment {
public:
    void TearDown() override { removeRoot(); }
};

} // namespace

// The static makes the root once, even when threads call together; if makeRoot throws, the next
// call tries again.
const std::string &testRoot()
{
    static const std::string root = makeRoot();
    return root;
}

void writeTextFile(const std::string &path, const std::string &text, bool executable)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Replaces what the file held. The stream is closed before the chmod, so a script or program
    // can be started at once.
    std::ofstream(path) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

std::string makeTemporaryFolder(const std::string &prefix)
{
    std::string pattern = testRoot() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

std::string sourceDir()
{
    const char *value = getenv("TAMB_SOURCE_DIR");
    return value ? value : detail::defaultSourceDir();
}

std::string binaryDir()
{
    const char *value = getenv("TAMB_BINARY_DIR");
    return value ? value : detail::defaultBinaryDir();
}

// Exit handlers run in reverse order of registration. With testRoot() called earlier, its string
// is still alive when removeRoot reads it.
void installRootCleanup()
{
    ::testing::AddGlobalTestEnvironment(new RootCleanup);
    // Again at exit: a run that only lists its tests skips the environments,
    // and settings written back as the process ends would make the folders
    // again. Registered this early, it runs after the later statics go.
    std::atexit(removeRoot);
}

bool withNoFreeDescriptor(const std::function<void()> &work)
{
    // dup takes the lowest free number. If that is 7, then 0 to 6 are in use, and a limit of 7
    // refuses the next open.
    const int lowest = ::dup(0);
    if (lowest < 0) return false;
    ::close(lowest);
    rlimit saved {};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return false;
    rlimit tight = saved;
    // Only the soft limit drops; the hard one stays, so the process may raise it again without
    // privileges.
    tight.rlim_cur = rlim_t(lowest);
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return false;
    work();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return true;
}

bool processRuns(int pid)
{
    const std::optional<std::string> fields = processStatFields(pid);
    return fields && !fields->empty() && (*fields)[0] != 'Z';
}

std::optional<std::string> processStatFields(int pid)
{
    // read(2), not a stream: a process that vanishes mid-read fails the
    // read with ESRCH, which a stream would throw for.
    std::string text;
    const int descriptor = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    char buffer[1024];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    // A failed or empty read leaves `text` empty, and the search below then gives none.
    if (count > 0) text.assign(buffer, size_t(count));
    // The name may hold spaces and parentheses itself, so the last one ends it: "42 (a) b) S 1 42"
    // gives "S 1 42".
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return std::nullopt;
    return text.substr(paren + 2);
}

// The kernel ends each argument with a zero byte, so "sleep 60" does not match a command run as
// two arguments, while "sleep" does.
std::vector<int> processesWhoseCommandHolds(const std::string &text)
{
    std::vector<int> found;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const Result<std::string> line = readFile((entry.path() / "cmdline").string());
        if (line && line->find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<int> liveMembersOfGroup(int group)
{
    std::vector<int> live;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int pid = std::stoi(name);
        const std::optional<std::string> fields = processStatFields(pid);
        char state = 0;
        long parent = 0, memberOf = 0;
        // "S 1 42 ..." reads as state S, parent 1, group 42; the parent is read only to reach the
        // group. A process that ended since the listing is skipped.
        if (!fields || std::sscanf(fields->c_str(), "%c %ld %ld", &state, &parent, &memberOf) != 3) continue;
        if (state != 'Z' && memberOf == group) live.push_back(pid);
    }
    return live;
}

size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    // The kernel counts in kB: "VmRSS: 5120 kB" gives 5120 * 1024 = 5242880 bytes.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

std::string readUntil(int descriptor, const std::string &needle, std::chrono::milliseconds timeout)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    // Searches all bytes so far, since the needle may straddle two reads. An empty needle is found
    // at once and nothing is read.
    while (bytes.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, int(left.count())) <= 0) break;
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count <= 0) break;
        bytes.append(chunk, size_t(count));
    }
    return bytes;
}

std::optional<std::string> readLine(int descriptor, std::chrono::milliseconds timeout)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{descriptor, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At least 1 ms, so the last fraction of a millisecond is not spent spinning. A timeout or
        // an interrupted poll goes back to the deadline check.
        if (::poll(&entry, 1, int(std::max<int64_t>(left.count(), 1))) <= 0) continue;
        char c = 0;
        const ssize_t count = ::read(descriptor, &c, 1);
        if (count <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

} // namespace tamb::testing
