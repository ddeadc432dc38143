#pragma once

#include "wl-supervisor/WireNames.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace wlsupervisor::testing {

using namespace std::chrono_literals;

// The test process adopts orphans (PR_SET_CHILD_SUBREAPER) and one thread
// reaps every child, recording how each ended, so that children of a
// killed "application" disappear from /proc at once and tests can ask how
// they died.
struct ExitRecord {
    bool exited = false;
    int code = 0;
    bool signaled = false;
    int signal = 0;
};
void startReaper();
std::optional<ExitRecord> waitForExit(pid_t pid, std::chrono::milliseconds timeout = 5s);
bool hasExited(pid_t pid);

// A /bin/sh child running `script` as leader of its own process group.
// Descriptors in `stdio` become its 0, 1 and 2 (-1: /dev/null).
struct ShellChild {
    std::string script;
    int stdinDescriptor = -1;
    int stdoutDescriptor = -1;
    int stderrDescriptor = -1;
    bool ownGroup = true;
};
pid_t spawnShell(const ShellChild &child);

// A shell on a fresh pseudo-terminal; `master` is our side.
struct PtyChild {
    pid_t pid = -1;
    int master = -1;
};
PtyChild spawnOnPty(const std::string &script);

double startTimeOf(pid_t pid);

struct Pipe {
    int read = -1;
    int write = -1;
};
Pipe makePipe();
void closeIfOpen(int &descriptor);

// Reads until `expected` bytes arrived or the time-out passed.
std::string readExactly(int descriptor, size_t expected, std::chrono::milliseconds timeout = 5s);
// Reads what arrives until `needle` is seen or the time-out passed.
std::string readUntil(int descriptor, const std::string &needle, std::chrono::milliseconds timeout = 5s);

// The real wl-supervisor executable, its standard input one end of a
// socket pair whose other end the test holds as the application, its
// standard error captured in a file.
class KeeperProcess {
public:
    // Empty path: started without an argument.
    explicit KeeperProcess(const std::string &rendezvousPath);
    ~KeeperProcess();

    pid_t pid() const { return m_pid; }
    int applicationChannel() const { return m_channel; }
    const std::string &path() const { return m_path; }

    bool send(const Json &message, const std::vector<int> &descriptors = {});
    bool sendRaw(const std::string &bytes, const std::vector<int> &descriptors = {});
    // Waits until the keeper has read everything sent so far, so that what
    // is sent next comes in a read of its own.
    bool waitUntilRead(std::chrono::milliseconds timeout = 5s) const;
    // The application goes away.
    void detach();
    std::optional<ExitRecord> waitForExit(std::chrono::milliseconds timeout = 10s);

    std::string log() const;
    std::vector<std::string> logLines() const;
    bool waitForLog(const std::string &text, std::chrono::milliseconds timeout = 5s) const;
    int countLog(const std::string &text) const;

private:
    pid_t m_pid = -1;
    int m_channel = -1;
    std::string m_path;
    std::string m_logPath;
};

// A claimant on the rendezvous socket.
class Claimant {
public:
    explicit Claimant(const std::string &path);
    ~Claimant();
    bool connected() const { return m_socket >= 0; }
    int socket() const { return m_socket; }
    bool send(const Json &message);
    bool sendRaw(const std::string &bytes);
    // The next reply line; nothing when none arrived in time. Descriptors
    // that came with it are appended to `descriptors`.
    std::optional<Json> reply(std::chrono::milliseconds timeout = 5s, std::vector<int> *descriptors = nullptr);
    std::optional<Json> request(const Json &message, std::vector<int> *descriptors = nullptr);
    // Exactly `count` raw bytes after a reply (some may sit in the buffer).
    std::string rawBytes(size_t count, std::chrono::milliseconds timeout = 5s);
    // True when the keeper closed the connection (end of file) in time.
    bool waitForClose(std::chrono::milliseconds timeout = 5s);
    void close();

private:
    int m_socket = -1;
    std::string m_pending;
};

std::string keeperExecutable();
// A fresh private folder for one test's sockets.
std::string socketFolder();

} // namespace wlsupervisor::testing
