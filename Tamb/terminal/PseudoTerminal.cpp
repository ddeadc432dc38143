#include "terminal/PseudoTerminal.h"

#include "foundation/Log.h"
#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamb {

namespace {

// The reader stays at most this far ahead of the main thread (bounded
// memory under a flood of output), and the main thread takes at most this
// much per turn of its event loop, so painting, timers and input get their
// turn in between.
constexpr size_t maximumBytesInFlight = 262144;
constexpr size_t deliveryBudgetPerTurn = 8192;

} // namespace

struct PseudoTerminal::Private : std::enable_shared_from_this<PseudoTerminal::Private> {
    Callbacks callbacks;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    int master = -1;
    pid_t pid = -1;
    // The shell, watched and signalled through the foundation's pidfd
    // path; a shell of ours is reaped by the process-wide reaper.
    std::shared_ptr<ProcessHandle> process;
    bool owned = false;
    bool running = false;
    uint64_t generation = 0;

    // Exit bookkeeping of the current shell.
    bool exitSeen = false;
    bool readerEnded = false;
    std::optional<int> exitCode;

    // Writing.
    std::string pendingInput;
    std::unique_ptr<QSocketNotifier> writeNotifier;

    // Reading. The reader thread queues what it reads and signals `ready`
    // (an eventfd) when the queue stops being empty; the main thread takes
    // a budget's worth per activation and signals itself again while more
    // is queued.
    struct Reader {
        int wake = -1;  // wakes the reader (stop, drain)
        int ready = -1; // wakes the main thread
        std::atomic<bool> stop{false};
        std::atomic<bool> drain{false};
        std::mutex mutex;
        std::condition_variable space;
        size_t inFlight = 0;
        std::deque<std::string> queue;
        bool ended = false;
        std::thread thread;
    };
    std::unique_ptr<Reader> reader;
    std::unique_ptr<QSocketNotifier> readyNotifier;

    ~Private()
    {
        stopReader();
        context.reset();
    }

    void begin(int descriptor, pid_t shell, bool ownsShell)
    {
        ++generation;
        master = descriptor;
        pid = shell;
        owned = ownsShell;
        running = true;
        exitSeen = false;
        readerEnded = false;
        exitCode.reset();
        pendingInput.clear();
        const int flags = ::fcntl(master, F_GETFL);
        if (flags >= 0) ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        startReader();
        watchExit();
    }

    static void signal(int eventDescriptor)
    {
        uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(eventDescriptor, &one, sizeof one);
    }

    void startReader()
    {
        reader = std::make_unique<Reader>();
        reader->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        reader->ready = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        readyNotifier = std::make_unique<QSocketNotifier>(reader->ready, QSocketNotifier::Read);
        QObject::connect(readyNotifier.get(), &QSocketNotifier::activated, context.get(), [this] { takeOutput(); });
        Reader *state = reader.get();
        const int descriptor = master;
        reader->thread = std::thread([state, descriptor] {
            std::vector<char> buffer(chunkSize);
            auto queue = [&](std::string chunk, bool end) {
                bool wasEmpty = false;
                {
                    std::lock_guard lock(state->mutex);
                    wasEmpty = state->queue.empty() && !state->ended;
                    state->inFlight += chunk.size();
                    if (!chunk.empty()) state->queue.push_back(std::move(chunk));
                    if (end) state->ended = true;
                }
                if (wasEmpty || end) signal(state->ready);
            };
            for (;;) {
                if (state->stop.load()) return;
                {
                    std::unique_lock lock(state->mutex);
                    state->space.wait(lock, [&] {
                        return state->inFlight < maximumBytesInFlight || state->stop.load() || state->drain.load();
                    });
                }
                if (state->stop.load()) return;
                pollfd entries[2] = {{descriptor, POLLIN, 0}, {state->wake, POLLIN, 0}};
                const bool draining = state->drain.load();
                const int ready = ::poll(entries, 2, draining ? 0 : -1);
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (entries[1].revents & POLLIN) {
                    uint64_t value;
                    [[maybe_unused]] auto ignored = ::read(state->wake, &value, sizeof value);
                    if (state->stop.load()) return;
                }
                if (ready == 0 && draining) break;
                if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
                if (count > 0) {
                    queue(std::string(buffer.data(), size_t(count)), false);
                } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                    break; // end of file, or EIO once the last slave side closed
                } else if (draining) {
                    break;
                }
            }
            queue(std::string(), true);
        });
    }

    // Ends the reader thread; what it had read and the main thread had not
    // taken yet is handed back.
    std::deque<std::string> stopReader()
    {
        if (!reader) return {};
        readyNotifier.reset();
        reader->stop.store(true);
        {
            std::lock_guard lock(reader->mutex);
        }
        reader->space.notify_all();
        signal(reader->wake);
        if (reader->thread.joinable()) reader->thread.join();
        std::deque<std::string> unread = std::move(reader->queue);
        ::close(reader->wake);
        ::close(reader->ready);
        reader.reset();
        return unread;
    }

    void finishReading()
    {
        if (!reader) return;
        const uint64_t current = generation;
        std::deque<std::string> pieces = stopReader();
        // What the shell has written by now and nobody has read, up to one
        // queue's worth: a shell that floods its terminal cannot hold this
        // up, and the rest waits in the pseudo-terminal.
        std::vector<char> buffer(chunkSize);
        size_t taken = 0;
        while (master >= 0 && taken < maximumBytesInFlight) {
            const ssize_t count = ::read(master, buffer.data(), std::min(buffer.size(), maximumBytesInFlight - taken));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break; // nothing more now (the descriptor does not block), or the end
            pieces.emplace_back(buffer.data(), size_t(count));
            taken += size_t(count);
        }
        for (const std::string &piece : pieces) {
            if (callbacks.output) callbacks.output(piece);
            // The callback may have ended this shell.
            if (generation != current) return;
        }
    }

    // One activation: at most the budget, in order, then the end of reading.
    void takeOutput()
    {
        if (!reader) return;
        uint64_t value;
        [[maybe_unused]] auto ignored = ::read(reader->ready, &value, sizeof value);
        const uint64_t current = generation;
        size_t budget = deliveryBudgetPerTurn;
        while (budget > 0) {
            std::string piece;
            {
                std::lock_guard lock(reader->mutex);
                if (reader->queue.empty()) break;
                std::string &front = reader->queue.front();
                if (front.size() <= budget) {
                    piece = std::move(front);
                    reader->queue.pop_front();
                } else {
                    piece = front.substr(0, budget);
                    front.erase(0, budget);
                }
                reader->inFlight -= std::min(reader->inFlight, piece.size());
            }
            reader->space.notify_all();
            budget -= piece.size();
            if (callbacks.output) callbacks.output(piece);
            // The callback may have ended this shell (terminate, a new start).
            if (!reader || generation != current) return;
        }
        bool more = false, ended = false;
        {
            std::lock_guard lock(reader->mutex);
            more = !reader->queue.empty();
            ended = reader->ended && reader->queue.empty();
        }
        if (more) signal(reader->ready);
        else if (ended) readingEnded(current);
    }

    void readingEnded(uint64_t current)
    {
        if (current != generation) return;
        readerEnded = true;
        finishIfDone();
    }

    void watchExit()
    {
        process = ProcessHandle::open(pid, owned ? ProcessHandle::Reaping::Here : ProcessHandle::Reaping::ByCaller);
        std::weak_ptr<Private> weak = weak_from_this();
        const uint64_t current = generation;
        // Runs on the reaper thread: the news goes to the main thread,
        // where this terminal lives.
        process->whenEnded([weak, current] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, current] {
                    if (auto strong = weak.lock(); strong && strong->generation == current) strong->processExited();
                },
                Qt::QueuedConnection);
        });
    }

    void processExited()
    {
        if (exitSeen) return;
        exitSeen = true;
        // A shell of ours has been reaped by now; one reaped elsewhere, or
        // adopted, reports 0.
        const std::optional<ExitStatus> status = owned && process ? process->exitStatus() : std::nullopt;
        if (!status) exitCode = 0;
        else if (status->exited) exitCode = status->code;
        else exitCode.reset();
        // Whatever the shell wrote last is still in the pseudo-terminal:
        // read it out, then report.
        if (reader) {
            reader->drain.store(true);
            reader->space.notify_all();
            uint64_t one = 1;
            [[maybe_unused]] auto ignored = ::write(reader->wake, &one, sizeof one);
        }
        finishIfDone();
    }

    void finishIfDone()
    {
        if (!exitSeen || !readerEnded || !running) return;
        running = false;
        closeShell();
        if (callbacks.terminated) callbacks.terminated(exitCode);
    }

    // Closes everything of the current shell. A shell of ours that is
    // still running is reaped by the process-wide reaper when it ends.
    void closeShell()
    {
        stopReader();
        writeNotifier.reset();
        pendingInput.clear();
        if (master >= 0) ::close(master);
        master = -1;
        process.reset();
        running = false;
    }

    void flushInput()
    {
        while (!pendingInput.empty() && master >= 0) {
            const ssize_t written = ::write(master, pendingInput.data(), pendingInput.size());
            if (written > 0) {
                pendingInput.erase(0, size_t(written));
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EAGAIN) {
                if (!writeNotifier) {
                    writeNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
                    QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, context.get(), [this] { flushInput(); });
                }
                writeNotifier->setEnabled(true);
                return;
            }
            pendingInput.clear(); // the terminal is gone
        }
        if (writeNotifier) writeNotifier->setEnabled(false);
    }
};

PseudoTerminal::PseudoTerminal() : d(std::make_shared<Private>()) {}

PseudoTerminal::~PseudoTerminal()
{
    if (d->running) d->closeShell();
}

void PseudoTerminal::setCallbacks(Callbacks callbacks) { d->callbacks = std::move(callbacks); }

Result<void> PseudoTerminal::start(const Launch &launch, int columns, int rows)
{
    if (d->running) return Error("A process already runs in this terminal.", EBUSY);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return Error("Cannot open a pseudo-terminal.", errno);
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        ::close(master);
        return Error("Cannot prepare the pseudo-terminal.", error);
    }
    winsize size{};
    size.ws_col = uint16_t(std::max(columns, 1));
    size.ws_row = uint16_t(std::max(rows, 1));
    ::ioctl(master, TIOCSWINSZ, &size);
    termios modes{};
    if (::tcgetattr(master, &modes) == 0) {
        modes.c_iflag |= IUTF8;
        // No flow control: Ctrl+Q is the application's Quit, so the start
        // character that would resume output after a Ctrl+S could never be
        // typed; Ctrl+S reaches the shell instead (bash's forward search).
        modes.c_iflag &= ~tcflag_t(IXON);
        ::tcsetattr(master, TCSANOW, &modes);
    }

    SpawnRequest request;
    request.executable = launch.executable;
    request.arguments = launch.arguments;
    if (!launch.argv0.empty()) request.argv0 = launch.argv0;
    request.environment = launch.environment;
    request.workingDirectory = launch.workingDirectory;
    request.newSession = true;
    request.terminalDevicePath = name;
    auto spawned = spawnProcess(request);
    if (!spawned) {
        ::close(master);
        return spawned.error();
    }
    d->begin(master, spawned->pid(), true);
    return {};
}

bool PseudoTerminal::attach(int descriptor, pid_t pid)
{
    if (d->running || descriptor < 0) return false;
    d->begin(descriptor, pid, false);
    return true;
}

bool PseudoTerminal::isRunning() const { return d->running; }
pid_t PseudoTerminal::shellPid() const { return d->running ? d->pid : -1; }
int PseudoTerminal::descriptor() const { return d->master; }
void PseudoTerminal::send(std::string_view bytes)
{
    if (d->master < 0 || bytes.empty()) return;
    d->pendingInput.append(bytes);
    d->flushInput();
}

bool PseudoTerminal::setWindowSize(int columns, int rows)
{
    if (d->master < 0 || columns < 1 || rows < 1) return false;
    winsize current{};
    if (::ioctl(d->master, TIOCGWINSZ, &current) == 0 && current.ws_col == columns && current.ws_row == rows) return false;
    winsize wanted{};
    wanted.ws_col = uint16_t(columns);
    wanted.ws_row = uint16_t(rows);
    return ::ioctl(d->master, TIOCSWINSZ, &wanted) == 0;
}

std::optional<std::pair<int, int>> PseudoTerminal::windowSize() const
{
    winsize current{};
    if (d->master < 0 || ::ioctl(d->master, TIOCGWINSZ, &current) != 0) return std::nullopt;
    return std::pair<int, int>(current.ws_col, current.ws_row);
}

pid_t PseudoTerminal::foregroundProcessGroup() const
{
    if (d->master < 0) return -1;
    return ::tcgetpgrp(d->master);
}

void PseudoTerminal::finishReading() { d->finishReading(); }

void PseudoTerminal::terminate()
{
    if (!d->running) return;
    const std::shared_ptr<ProcessHandle> process = d->process;
    const bool ours = d->owned && !d->exitSeen;
    d->closeShell();
    // A shell of ours is killed if it outlives the grace; an adopted one is
    // only asked, through its pidfd, never by a pid that may have been
    // handed to another process.
    if (process && ours) process->end(std::chrono::milliseconds(2000));
    else if (process) process->signal(SIGTERM);
    ++d->generation;
}

} // namespace tamb
