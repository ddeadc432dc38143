/*
 * Keeps one long-running node process that formats and lints on request, so that tools need not be
 * started for each document. request() launches node when none runs, writes one JSON line with an
 * id and waits on a semaphore; a detached reader thread matches each reply line to its waiting
 * request by that id. A serial counts the launches, so that a late event from an ended node cannot
 * disturb its successor. m_lock guards the process, its stdin and the waiting requests, while
 * m_writeLock only keeps lines whole. The worker must be owned by a shared_ptr, since its threads
 * hold weak references.
 */
#include "language/formatting/FormatWorker.h"

#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <semaphore>
#include <thread>

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PerfLog.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/XdgFolders.h"
#include "language/formatting/FormatTool.h"
#include "agents/ToolPath.h"

namespace tamb {

// One waiting request, shared by its caller and the reader thread. The serial names the launch it
// was sent to, so that the end of that node releases it and no newer request. A wake-up with reply
// still empty means that node ended without answering.
struct FormatWorker::Pending {
    std::binary_semaphore signal{0};
    uint64_t serial = 0;
    std::optional<JSONValue> reply;
};

namespace {

// The write end of node's stdin, closed when the last writer lets go.
struct StdinPipe {
    // Negative when no descriptor could be had; the destructor then does nothing.
    int descriptor;
    explicit StdinPipe(int descriptor) : descriptor(descriptor) {}
    ~StdinPipe()
    {
        if (descriptor >= 0) ::close(descriptor);
    }
};

std::optional<std::string> locateOnToolPath(std::string_view name) { return ToolPath::locate(name); }

} // namespace

// Returns the path of the script. A folder that is given is used as it is; the fallbacks below
// apply only to an empty one.
Result<std::string> FormatWorker::writeDriver(const std::string &given)
{
    std::string folder = given;
    if (folder.empty()) {
        folder = xdg::cacheHome() + "/" + appIdentifier();
        if (auto ready = storage::ensurePrivateFolder(folder); !ready) {
            // No usable cache folder: the private runtime folder, never a
            // shared temporary one.
            auto runtime = appRuntimeDirectory();
            if (!runtime) return runtime.error();
            folder = *runtime;
        }
    }
    const std::string path = folder + "/format-worker.js";
    // Every folder a window opens asks for the script: one already there
    // as written is kept, since a write waits for the disk twice (tens of
    // milliseconds on a busy disk, before the window's first frame).
    if (fileHoldsAlready(path, scriptText(), 0600)) return path;
    AtomicWriteOptions options;
    options.newFileMode = 0600;
    options.alwaysUseNewFileMode = true;
    // Losing the new name in a crash costs nothing: the script can be written again from
    // scriptText().
    options.syncDirectory = false;
    if (auto written = writeFileAtomically(path, scriptText(), options); !written) return written.error();
    return path;
}

FormatWorker::FormatWorker(std::string cwd, std::map<std::string, std::string> environment, Options options)
    : m_cwd(std::move(cwd)), m_environment(std::move(environment)), m_options(std::move(options))
{
    // launchLocked() calls locate without a check, and calling an empty std::function throws.
    if (!m_options.locate) m_options.locate = locateOnToolPath;
}

// Starts no node; the first request does. If the script cannot be written the worker is still
// returned, but without a driver path its first launch fails and its requests report Unavailable.
std::shared_ptr<FormatWorker> FormatWorker::create(std::string cwd, std::map<std::string, std::string> environment,
                                                   Options options)
{
    std::shared_ptr<FormatWorker> worker(new FormatWorker(std::move(cwd), std::move(environment), std::move(options)));
    auto written = writeDriver(worker->m_options.scriptFolder);
    if (written) worker->m_driverPath = *written;
    else Log::app().error("format worker script not written: " + written.error().message);
    return worker;
}

FormatWorker::~FormatWorker()
{
    // Dropping a worker does not end its node; its owner stops it first.
    // Whatever still runs is ended here all the same, so none is left.
    if (m_process) endProcess(m_process);
}

// Takes the process away from the worker only if it is still the one the caller means. When two
// requests time out on launch 3, the first detaches it and a new request may start launch 4; the
// second, still asking for 3, then gets nothing and leaves launch 4 alone. The task is returned so
// that it can be ended after the lock is released.
std::shared_ptr<ChildTask> FormatWorker::detachProcess(uint64_t serial)
{
    std::lock_guard guard(m_lock);
    if (serial != m_serial || !m_process) return nullptr;
    // The next request starts a fresh node at once; the requests still
    // waiting on this one are released when its output ends.
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
    return std::exchange(m_process, nullptr);
}

// Accepts null, so the result of detachProcess() can be passed straight in. The methods here call
// it without holding m_lock, so the grace period does not hold up other requests.
void FormatWorker::endProcess(const std::shared_ptr<ChildTask> &task) const
{
    if (task && task->isRunning()) task->end(m_options.killGrace);
}

pid_t FormatWorker::processIdentifier() const
{
    std::lock_guard guard(m_lock);
    return m_process ? m_process->pid() : -1;
}

int FormatWorker::launches() const
{
    std::lock_guard guard(m_lock);
    return m_launches;
}

// The caller must hold m_lock, so two requests arriving together start one node between them.
bool FormatWorker::launchLocked()
{
    // A failed launch is remembered, and request() then returns at once without looking for node
    // again.
    const auto fail = [this] {
        m_launchFailed = true;
        return false;
    };
    if (!m_driverPath || m_stopped) return fail();
    const auto node = m_options.locate(std::string_view("node"));
    if (!node) return fail();
    SpawnRequest request;
    request.executable = *node;
    request.arguments = {*m_driverPath};
    request.workingDirectory = m_cwd;
    request.environment = m_environment;
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) {
        Log::app().error("format worker: node could not start: " + started.error().message);
        return fail();
    }
    m_process = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(m_process, ChildProcesses::label(request.executable, request.arguments));
    m_stdin = started->takeStdin();
    // Raised before the threads below copy it, so that their events carry the number of this
    // launch.
    ++m_serial;
    ++m_launches;
    const int output = started->takeStdout();
    const int errors = started->takeStderr();
    // The threads hold only weak references: a blocked read must not keep the worker alive after
    // its owner has let go.
    std::thread([weak = weak_from_this(), output, serial = m_serial] { readReplies(weak, output, serial); }).detach();
    // The termination handler: node's end resets the worker even while a
    // process it left behind holds its output open. Stopping detaches it.
    std::thread([weak = weak_from_this(), task = m_process, serial = m_serial] {
        setCurrentThreadName("org.tamb.fmt-exit");
        task->waitUntilExit();
        if (auto worker = weak.lock()) worker->processExited(serial);
    }).detach();
    // What node writes to stderr is thrown away, but it has to be read: once the pipe was full,
    // node would block in its write and stop answering.
    std::thread([errors] {
        setCurrentThreadName("org.tamb.fmt-err");
        char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(errors, buffer, sizeof buffer);
            if (count > 0 || (count < 0 && errno == EINTR)) continue;
            break;
        }
        ::close(errors);
    }).detach();
    return true;
}

// Replies are lines of JSON, while a read may end anywhere. If a chunk holds one whole line and
// half of the next, the first is delivered and the half stays in the buffer for the next read. An
// unfinished line at the end of output is dropped. Reading goes on even when the worker is gone.
void FormatWorker::readReplies(std::weak_ptr<FormatWorker> weak, int descriptor, uint64_t serial)
{
    setCurrentThreadName("org.tamb.fmt-out");
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        buffer.append(chunk, size_t(count));
        size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (auto worker = weak.lock()) worker->acceptReply(line);
        }
    }
    ::close(descriptor);
    if (auto worker = weak.lock()) worker->resetAfterExit(serial);
}

// Lines that are not a JSON object with an integer id are ignored, so stray output does no harm.
// An unknown id belongs to a request already given up, and a second reply to the same id is
// dropped. No serial is needed, as ids keep counting across launches.
void FormatWorker::acceptReply(std::string_view line)
{
    auto parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->isObject()) return;
    const JSONValue *id = parsed->find("id");
    if (!id || !id->isNumber() || !id->asInteger()) return;
    std::lock_guard guard(m_lock);
    const auto found = m_pending.find(*id->asInteger());
    if (found == m_pending.end() || found->second->reply) return;
    // Stored before the release, since the waiting thread reads the reply as soon as it wakes.
    found->second->reply = std::move(*parsed);
    found->second->signal.release();
}

// Runs twice for a launch, once when its output ends and once when it exits, in either order; the
// second call finds nothing left to do. For a node already detached or replaced, only its waiting
// requests are released and the current process stays.
void FormatWorker::resetAfterExit(uint64_t serial)
{
    std::vector<std::shared_ptr<Pending>> released;
    {
        std::lock_guard guard(m_lock);
        if (serial == m_serial) {
            m_process.reset();
            if (m_stdin >= 0) ::close(m_stdin);
            m_stdin = -1;
        }
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second->serial == serial) {
                released.push_back(it->second);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Signalled after the lock is dropped, because each woken request takes m_lock itself to
    // remove its entry.
    for (const auto &pending : released) pending->signal.release();
}

// After stop() the waiting requests are released by the reader thread instead, when node's output
// ends.
void FormatWorker::processExited(uint64_t serial)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stopped) return;
    }
    resetAfterExit(serial);
}

// Sends one request and blocks until its reply, the timeout or the end of node. The timeout covers
// only the wait that starts once the line is written.
FormatWorker::RequestResult FormatWorker::request(JSONValue object, std::chrono::milliseconds timeout)
{
    RequestResult unavailable;
    std::shared_ptr<Pending> pending;
    int64_t id = 0;
    int descriptor = -1;
    {
        std::lock_guard guard(m_lock);
        if (m_launchFailed || m_stopped) return unavailable;
        if (!m_process && !launchLocked()) return unavailable;
        id = m_nextID++;
        pending = std::make_shared<Pending>();
        pending->serial = m_serial;
        // Entered before the line is written, so that even an immediate reply finds its request.
        m_pending[id] = pending;
        // A duplicate, so that a reset closing ours cannot pull the
        // descriptor from under this write.
        descriptor = m_stdin >= 0 ? ::fcntl(m_stdin, F_DUPFD_CLOEXEC, 0) : -1;
    }
    const StdinPipe pipe(descriptor);
    const auto forget = [&] {
        std::lock_guard guard(m_lock);
        m_pending.erase(id);
    };
    if (descriptor < 0) {
        forget();
        return unavailable;
    }
    // Sets the id on the caller's object, replacing one it may already have.
    object["id"] = JSONValue(id);
    std::string line = object.serialize();
    line.push_back('\n');
    int error = 0;
    {
        // A lock of its own keeps lines from mixing. Under m_lock a write to a full pipe would
        // also stop the reader from delivering replies, and node, blocked on its own output, might
        // never empty that pipe.
        std::lock_guard writing(m_writeLock);
        error = writeWhole(descriptor, line);
    }
    if (error != 0) {
        endProcess(detachProcess(pending->serial));
        forget();
        return unavailable;
    }
    if (!pending->signal.try_acquire_for(timeout)) {
        // Ending node ends every other request in flight too.
        endProcess(detachProcess(pending->serial));
        forget();
        return {RequestResult::Kind::TimedOut, {}};
    }
    // With the entry removed, acceptReply() can no longer reach it, so the reply can be moved out
    // below without the lock.
    forget();
    if (!pending->reply) return unavailable;
    return {RequestResult::Kind::Reply, std::move(*pending->reply)};
}

// Nothing means that the worker could not do the job; a failed outcome means that the tool was
// tried. A timeout counts as a failure, such as "eslint timed out".
std::optional<FormatOutcome> FormatWorker::format(const FormatTool &tool, const std::string &projectFolder,
                                                  const std::string &path, const std::string &text,
                                                  std::chrono::milliseconds timeout)
{
    if (!tool.warm || !tool.warm->fixes) return std::nullopt;
    const std::string name(FormatTool::rawValue(tool.id));
    JSONValue object = JSONValue::object();
    object["tool"] = JSONValue(name);
    object["cwd"] = JSONValue(projectFolder);
    object["filename"] = JSONValue(path);
    object["text"] = JSONValue(text);
    RequestResult result = request(std::move(object), timeout);
    switch (result.kind) {
    case RequestResult::Kind::TimedOut: return FormatOutcome::failed(name + " timed out");
    case RequestResult::Kind::Unavailable: return std::nullopt;
    case RequestResult::Kind::Reply: break;
    }
    const JSONValue &reply = result.reply;
    // New text is returned only when the reply says changed and also carries the text; any other
    // successful reply counts as unchanged.
    if (reply.boolean("ok") == std::optional<bool>(true)) {
        const auto changed = reply.boolean("changed");
        const auto formatted = reply.string("text");
        if (changed == std::optional<bool>(true) && formatted) return FormatOutcome::formatted(*formatted);
        return FormatOutcome::unchanged();
    }
    const auto code = reply.string("code");
    // These two codes are treated like an unavailable worker and not as an error of the tool.
    if (code == std::optional<std::string>("COLD") || code == std::optional<std::string>("MODULE_NOT_FOUND")) return std::nullopt;
    if (const auto error = reply.string("error")) return FormatOutcome::failed(*error);
    return FormatOutcome::failed("format worker failed");
}

// Unlike format(), a timeout or a refused request gives nothing here, with no message. An empty
// messages array is a real answer: the text was linted and nothing was found.
std::optional<std::vector<Diagnostic>> FormatWorker::diagnose(const FormatTool &tool, const std::string &projectFolder,
                                                              const std::string &path, const std::string &text,
                                                              std::chrono::milliseconds timeout)
{
    if (!tool.warm || !tool.warm->diagnose || !tool.warm->diagnose->parse) return std::nullopt;
    JSONValue object = JSONValue::object();
    object["tool"] = JSONValue(tool.warm->diagnose->action);
    object["cwd"] = JSONValue(projectFolder);
    object["filename"] = JSONValue(path);
    object["text"] = JSONValue(text);
    const RequestResult result = request(std::move(object), timeout);
    if (result.kind != RequestResult::Kind::Reply || result.reply.boolean("ok") != std::optional<bool>(true)) return std::nullopt;
    const JSONValue *messages = result.reply.find("messages");
    if (!messages || !messages->isArray()) return std::nullopt;
    // One malformed element rejects the whole reply. The parsers would skip it silently and so
    // pass off an incomplete list as complete.
    for (const JSONValue &message : *messages->asArray())
        if (!message.isObject()) return std::nullopt;
    return tool.warm->diagnose->parse(*messages->asArray());
}

// Sends requests with empty text from a detached thread, so that node and the tools are loaded
// before the first real document; the replies are dropped. The sort makes the order and the log
// line independent of the caller's: Prettier and ESLint always appear as "eslint+prettier".
void FormatWorker::warmUp(std::vector<const FormatTool *> tools, const std::string &root)
{
    std::erase_if(tools, [](const FormatTool *tool) { return !tool->warm; });
    std::sort(tools.begin(), tools.end(),
              [](const FormatTool *a, const FormatTool *b) { return FormatTool::rawValue(a->id) < FormatTool::rawValue(b->id); });
    if (tools.empty()) return;
    std::thread([weak = weak_from_this(), tools, root] {
        setCurrentThreadName("org.tamb.fmt-warm");
        // Held for the whole warm-up, so the worker cannot be destroyed between two requests.
        const auto worker = weak.lock();
        if (!worker) return;
        const auto start = std::chrono::steady_clock::now();
        std::string names;
        for (const FormatTool *tool : tools) {
            // Only a name is sent and no such file is created. "/home/app" gives
            // "/home/app/__tamb_warm__.js" for ESLint; the root folder is special-cased to avoid a
            // double slash.
            const std::string probe = (root == "/" ? std::string() : root) + "/__tamb_warm__." + tool->warm->probeExtension;
            std::vector<std::string> requests;
            if (tool->warm->fixes) requests.emplace_back(FormatTool::rawValue(tool->id));
            if (tool->warm->diagnose) requests.push_back(tool->warm->diagnose->action);
            for (const std::string &name : requests) {
                JSONValue object = JSONValue::object();
                object["tool"] = JSONValue(name);
                object["cwd"] = JSONValue(root);
                object["filename"] = JSONValue(probe);
                object["text"] = JSONValue("");
                (void)worker->request(std::move(object), worker->m_options.warmUpTimeout);
            }
            if (!names.empty()) names += "+";
            names += FormatTool::rawValue(tool->id);
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        perfLog([&] { return "[format] worker warm-up: " + names + " in " + PerfLog::fixed(elapsed, 0) + " ms"; });
    }).detach();
}

// Ends the current node but leaves the worker usable, so the next request starts a fresh one. If
// another launch replaces the node between the two locked steps, its serial differs and it is left
// running.
void FormatWorker::recycle()
{
    uint64_t serial = 0;
    {
        std::lock_guard guard(m_lock);
        serial = m_serial;
    }
    endProcess(detachProcess(serial));
}

// Final, unlike recycle(): m_stopped is set under the same lock that guards launching, so no node
// can be started afterwards.
void FormatWorker::stop()
{
    std::shared_ptr<ChildTask> process;
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        process = std::exchange(m_process, nullptr);
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }
    endProcess(process);
}

} // namespace tamb
