#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "language/Diagnostic.h"
#include "language/formatting/FormatOutcome.h"

namespace tamb {

class ChildTask;
struct FormatTool;

// One long-lived `node` running the worker script for a workspace root: it
// loads the project's own prettier, eslint, stylelint and ember-template-
// lint once and then fixes and lints documents in-process. One JSON object
// per line each way over stdin and stdout, matched by an integer id. When
// it cannot serve a request (no node, the process died, the script says
// "COLD") the caller runs the tool as a process of its own.
//
// Node starts with the first request. A request that times out ends the
// process (SIGTERM, then SIGKILL after `killGrace`); so does `recycle`, and
// the next request starts a fresh one. `stop` ends it for good; the owner
// calls it before dropping the worker. Thread-safe: requests block their
// callers (never the main thread) for up to their time-out.
class FormatWorker : public std::enable_shared_from_this<FormatWorker> {
public:
    struct RequestResult {
        enum class Kind { Reply, TimedOut, Unavailable };
        Kind kind = Kind::Unavailable;
        JSONValue reply; // an object, for Reply
    };

    struct Options {
        // Finds `node`; nothing: not there. Default: the tools' search path.
        std::function<std::optional<std::string>(std::string_view name)> locate;
        // Where the script is written; empty: the user's cache folder.
        std::string scriptFolder;
        std::chrono::milliseconds killGrace{500};
        std::chrono::milliseconds warmUpTimeout{30000};
    };

    // Writes the script (node is not started yet).
    static std::shared_ptr<FormatWorker> create(std::string cwd, std::map<std::string, std::string> environment,
                                                Options options);
    static std::shared_ptr<FormatWorker> create(std::string cwd, std::map<std::string, std::string> environment)
    {
        return create(std::move(cwd), std::move(environment), Options());
    }
    ~FormatWorker();
    FormatWorker(const FormatWorker &) = delete;
    FormatWorker &operator=(const FormatWorker &) = delete;

    // `object` without "id". Blocking.
    RequestResult request(JSONValue object, std::chrono::milliseconds timeout);
    // The tool's fix in the worker; nothing when it must run as a process
    // of its own. Blocking.
    std::optional<FormatOutcome> format(const FormatTool &tool, const std::string &projectFolder, const std::string &path,
                                        const std::string &text, std::chrono::milliseconds timeout);
    // The tool's lint in the worker, through its diagnose request; nothing
    // when the worker cannot serve it (the caller then runs the linter as a
    // process of its own). Blocking. For the diagnostics state's live lint.
    std::optional<std::vector<Diagnostic>> diagnose(const FormatTool &tool, const std::string &projectFolder,
                                                    const std::string &path, const std::string &text,
                                                    std::chrono::milliseconds timeout);
    // Loads the tools ahead of the first real request, on a thread of its
    // own; returns at once.
    void warmUp(std::vector<const FormatTool *> tools, const std::string &root);
    // Ends node; the next request starts a fresh process.
    void recycle();
    // Ends node for good.
    void stop();

    const std::optional<std::string> &driverPath() const { return m_driverPath; }
    // The running node's pid, or -1.
    pid_t processIdentifier() const;
    // How many node processes this worker has started.
    int launches() const;

    // The script's text, and where it is written: format-worker.js in
    // $XDG_CACHE_HOME/org.tamb.Tamb (else the private runtime folder),
    // atomically, mode 0600, never through a link.
    static const std::string &scriptText();
    static Result<std::string> writeDriver(const std::string &folder = {});

private:
    struct Pending;
    FormatWorker(std::string cwd, std::map<std::string, std::string> environment, Options options);
    bool launchLocked();
    void acceptReply(std::string_view line);
    void resetAfterExit(uint64_t serial);
    void processExited(uint64_t serial);
    void endProcess(const std::shared_ptr<ChildTask> &task) const;
    std::shared_ptr<ChildTask> detachProcess(uint64_t serial);
    static void readReplies(std::weak_ptr<FormatWorker> weak, int descriptor, uint64_t serial);

    std::string m_cwd;
    std::map<std::string, std::string> m_environment;
    Options m_options;
    std::optional<std::string> m_driverPath;

    mutable std::mutex m_lock;
    std::mutex m_writeLock;
    std::shared_ptr<ChildTask> m_process;
    int m_stdin = -1;
    uint64_t m_serial = 0; // which process: pending requests belong to one
    int64_t m_nextID = 0;
    bool m_launchFailed = false;
    bool m_stopped = false;
    int m_launches = 0;
    std::map<int64_t, std::shared_ptr<Pending>> m_pending;
};

} // namespace tamb
