/*
 * Watches a set of files through inotify and hands batches of changed paths to a handler on the
 * main queue. Calls such as watch() post their work to a private thread, which owns the tables, so
 * these need no lock. There arm() puts a watch on a path, and events lead to noteChange(), which
 * collects paths until flush() sends them on. A file that vanishes or is replaced is armed again
 * after a delay, and one that stays missing has its folder watched until it can be armed.
 * Destruction joins the thread before the inotify descriptor is closed.
 */
#include "foundation/OpenFileWatcher.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PathComponents.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <utility>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamb {

namespace {

// kqueue's write, extend, delete, rename, revoke, link and attrib on the file.
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Entries added, removed or renamed in the folder, or the folder itself gone.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Events after which a watch no longer serves its path. IN_IGNORED is not in the masks asked for:
// the kernel sends it unasked when a watch is removed.
constexpr uint32_t kRemovalMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

std::optional<std::string> resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// The watcher's serial queue: a thread that runs posted work and reads the
// inotify descriptor, so events and delayed steps share one owner.
class WatchQueue final : public DispatchQueue {
public:
    WatchQueue() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WatchQueue() override
    {
        retire();
        if (m_wake >= 0) ::close(m_wake);
    }

    void async(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return; // the watcher is gone; its steps end here
        m_tasks.push_back(std::move(work));
        wake();
    }
    const std::string &label() const override { return m_label; }

    int wakeDescriptor() const { return m_wake; }
    // The counter is drained before the tasks are taken. Work posted in between costs one empty
    // wake-up at most; in the opposite order its wake-up could be swallowed and the work would sit
    // until the next post.
    std::deque<std::function<void()>> take()
    {
        uint64_t count = 0;
        while (::read(m_wake, &count, sizeof count) > 0) {
        }
        std::lock_guard lock(m_mutex);
        return std::exchange(m_tasks, {});
    }
    // Drops the work not yet taken and wakes the thread, whose poll has no timeout and would
    // otherwise not see the flag.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_tasks.clear();
        wake();
    }
    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    // Called with m_mutex held. The result can be ignored: a write fails for a full counter, and
    // then the descriptor is readable anyway.
    void wake()
    {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    const std::string m_label = "org.tamb.filewatch";
    int m_wake;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_closed = false;
};

// Shared with the blocks posted to the main queue, which may run after the watcher is gone; they
// check `alive` before calling the handler.
struct Delivery {
    OpenFileWatcher::ChangeHandler onChange;
    std::atomic<bool> alive{true};
};

} // namespace

struct OpenFileWatcher::Private {
    std::shared_ptr<WatchQueue> queue = std::make_shared<WatchQueue>();
    std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();
    Clock *clock = nullptr;
    int inotify = -1;
    std::thread thread;

    // Everything below belongs to the queue's thread.
    struct FileWatch {
        // The device and inode found when the watch was armed, to tell later whether the path
        // still names the same file.
        int descriptor;
        dev_t device;
        ino_t inode;
    };
    std::set<std::string> wanted;
    std::map<std::string, FileWatch> watches;
    // Keyed by the missing file's path, not by the folder's.
    std::map<std::string, int> directoryWatches;
    // inotify gives one watch per inode, so several paths can share one.
    std::map<int, std::set<std::string>> filesByDescriptor;
    std::map<int, std::set<std::string>> foldersByDescriptor;
    // Paths with a delayed arming step outstanding, at most one step for each.
    std::set<std::string> arming;
    std::set<std::string> pending;
    bool flushScheduled = false;
    int openAttempts = 0;

    void run();
    void readEvents();
    void post(std::function<void()> work) { queue->async(std::move(work)); }
    void after(std::chrono::milliseconds delay, std::function<void()> work)
    {
        // The step keeps the queue alive for the clock; it runs only while
        // the queue's thread does, which ends before this object does.
        (void)clock->schedule(delay, *queue, [keep = queue, work = std::move(work)] { work(); });
    }

    void applyWanted(std::set<std::string> paths);
    void arm(const std::string &path, int retries);
    void handleFileEvent(const std::string &path, uint32_t mask);
    void rearmAfterRemoval(const std::string &path);
    void watchFolder(const std::string &path);
    void noteChange(const std::string &path);
    void flush();
    void cancelFileWatch(const std::string &path);
    void cancelFolderWatch(const std::string &path);
    void release(int descriptor);
    void stopAll();
};

void OpenFileWatcher::Private::run()
{
    // poll ignores a negative descriptor, so when inotify could not be opened the loop still
    // serves posted work.
    pollfd descriptors[2] = {{inotify, POLLIN, 0}, {queue->wakeDescriptor(), POLLIN, 0}};
    while (!queue->isClosed()) {
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Log::app().error(std::string("file watcher stopped: poll failed: ") + std::strerror(errno));
            return;
        }
        if (descriptors[1].revents & POLLIN) {
            for (auto &work : queue->take()) {
                // Checked before each task, because close() cannot clear a batch that has already
                // been taken.
                if (queue->isClosed()) return;
                work();
            }
        }
        if (descriptors[0].revents & POLLIN) readEvents();
    }
}

void OpenFileWatcher::Private::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: report every watched file and check that
                // each watch still names the file at its path.
                std::vector<std::string> paths;
                // The paths are copied first, since handleFileEvent() may erase from `watches`.
                for (const auto &[path, watch] : watches) paths.push_back(path);
                for (const std::string &path : paths) handleFileEvent(path, IN_ATTRIB);
                continue;
            }
            // An event with a name concerns an entry inside a watched folder; one about the
            // watched object itself has length 0. A descriptor can be in both tables, so both are
            // looked up.
            if (auto files = filesByDescriptor.find(event->wd); files != filesByDescriptor.end() && event->len == 0) {
                const std::set<std::string> paths = files->second; // handlers change the table
                for (const std::string &path : paths) handleFileEvent(path, event->mask);
            }
            if (auto folders = foldersByDescriptor.find(event->wd); folders != foldersByDescriptor.end() && (event->mask & (kFolderMask | IN_IGNORED))) {
                const std::set<std::string> paths = folders->second;
                // Cancelled before arm() runs, because watchFolder() returns early for a path that
                // still has an entry and could not set up a new watch.
                if (event->mask & IN_IGNORED) {
                    // The kernel dropped the folder's watch (the folder is gone).
                    for (const std::string &path : paths) cancelFolderWatch(path);
                }
                for (const std::string &path : paths) {
                    noteChange(path);
                    arm(path, kOpenRetries);
                }
            }
        }
    }
}

// Removes the kernel's watch only when neither table uses the descriptor any more, so callers take
// their own entry out first.
void OpenFileWatcher::Private::release(int descriptor)
{
    const bool files = filesByDescriptor.count(descriptor) != 0;
    const bool folders = foldersByDescriptor.count(descriptor) != 0;
    if (!files && !folders) ::inotify_rm_watch(inotify, descriptor); // may already be gone; harmless
}

// The path is used after its entry is erased, so callers pass a copy and not a reference to the
// key in `watches`.
void OpenFileWatcher::Private::cancelFileWatch(const std::string &path)
{
    auto found = watches.find(path);
    if (found == watches.end()) return;
    const int descriptor = found->second.descriptor;
    watches.erase(found);
    if (auto entry = filesByDescriptor.find(descriptor); entry != filesByDescriptor.end()) {
        entry->second.erase(path);
        if (entry->second.empty()) filesByDescriptor.erase(entry);
    }
    release(descriptor);
}

void OpenFileWatcher::Private::cancelFolderWatch(const std::string &path)
{
    auto found = directoryWatches.find(path);
    if (found == directoryWatches.end()) return;
    const int descriptor = found->second;
    directoryWatches.erase(found);
    if (auto entry = foldersByDescriptor.find(descriptor); entry != foldersByDescriptor.end()) {
        entry->second.erase(path);
        if (entry->second.empty()) foldersByDescriptor.erase(entry);
    }
    release(descriptor);
}

// Replaces the whole set. Paths watched before and still wanted keep their watch, as arm() returns
// at once for them; a delayed step for a path no longer wanted ends there too.
void OpenFileWatcher::Private::applyWanted(std::set<std::string> paths)
{
    wanted = std::move(paths);
    std::vector<std::string> gone;
    for (const auto &[path, watch] : watches)
        if (!wanted.count(path)) gone.push_back(path);
    for (const std::string &path : gone) cancelFileWatch(path);
    gone.clear();
    for (const auto &[path, descriptor] : directoryWatches)
        if (!wanted.count(path)) gone.push_back(path);
    for (const std::string &path : gone) cancelFolderWatch(path);
    for (const std::string &path : std::set<std::string>(wanted)) arm(path, kOpenRetries);
}

// Tries to watch the file itself, then retries, then falls back to its folder. With `retries` at 2
// and the file missing throughout, there are three attempts, kRetryDelay apart, before the change
// is noted and the folder watched.
void OpenFileWatcher::Private::arm(const std::string &path, int retries)
{
    if (!wanted.count(path) || watches.count(path)) return;
    ++openAttempts;
    std::optional<std::string> target = resolved(path);
    int descriptor = -1;
    struct stat info {};
    if (target) {
        // IN_MASK_ADD matters when the inode already has a watch: without it the new mask would
        // replace the old one and the other user of the descriptor would lose events.
        descriptor = ::inotify_add_watch(inotify, target->c_str(), kFileMask | IN_DONT_FOLLOW | IN_MASK_ADD);
        if (descriptor >= 0 && ::stat(target->c_str(), &info) != 0) {
            release(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0) {
        if (retries > 0 && arming.insert(path).second) {
            after(kRetryDelay, [this, path, retries] {
                // Must come before arm(), which could not schedule the next retry while the path
                // is still in the set.
                arming.erase(path);
                arm(path, retries - 1);
            });
            return;
        }
        // Missing after every try: its window hears of it, as of a
        // deletion. A file deleted after the window opened it but before
        // its watch was armed (the queue runs late on a busy machine) would
        // otherwise never be reported, and its tab would never learn that
        // its text is the only copy left.
        noteChange(path);
        watchFolder(path);
        return;
    }
    // The folder was watched only while the file was missing.
    cancelFolderWatch(path);
    watches[path] = FileWatch{descriptor, info.st_dev, info.st_ino};
    filesByDescriptor[descriptor].insert(path);
}

// Notes the change in every case, then re-arms if the path lost its file. Later events for the
// same removal, such as the IN_IGNORED after IN_DELETE_SELF, find no watch and return.
void OpenFileWatcher::Private::handleFileEvent(const std::string &path, uint32_t mask)
{
    auto found = watches.find(path);
    if (found == watches.end()) return;
    noteChange(path);
    bool removed = (mask & kRemovalMask) != 0;
    if (!removed) {
        // An unlink while others hold the file open, or a rename over it,
        // shows up only as an attribute change: check the path still names
        // the watched file.
        struct stat info {};
        removed = ::stat(path.c_str(), &info) != 0 || info.st_dev != found->second.device || info.st_ino != found->second.inode;
    }
    if (removed) rearmAfterRemoval(path);
}

// Arms again after a delay, with the full number of retries. If a step is already outstanding for
// the path, that one does the arming.
void OpenFileWatcher::Private::rearmAfterRemoval(const std::string &path)
{
    if (!watches.count(path)) return;
    cancelFileWatch(path);
    if (arming.insert(path).second) {
        after(kRetryDelay, [this, path] {
            arming.erase(path);
            arm(path, kOpenRetries);
        });
    }
}

void OpenFileWatcher::Private::watchFolder(const std::string &path)
{
    if (!wanted.count(path) || directoryWatches.count(path)) return;
    std::optional<std::string> folder = resolved(parentFolder(path));
    if (!folder) return; // unwatched until the owner's next watch()
    const int descriptor = ::inotify_add_watch(inotify, folder->c_str(), kFolderMask | IN_ONLYDIR | IN_MASK_ADD);
    if (descriptor < 0) return;
    directoryWatches[path] = descriptor;
    foldersByDescriptor[descriptor].insert(path);
}

// The first change starts the delay and later ones join its batch without extending it, so a file
// written to continuously is still reported.
void OpenFileWatcher::Private::noteChange(const std::string &path)
{
    pending.insert(path);
    if (flushScheduled) return;
    flushScheduled = true;
    after(kFlushDelay, [this] { flush(); });
}

void OpenFileWatcher::Private::flush()
{
    // Cleared first, so that the next change schedules a new flush.
    flushScheduled = false;
    std::set<std::string> batch = std::exchange(pending, {});
    // stopAll() may have emptied the set after this flush was scheduled.
    if (batch.empty()) return;
    mainQueue().async([delivery = delivery, batch = std::move(batch)] {
        if (delivery->alive.load() && delivery->onChange) delivery->onChange(batch);
    });
}

// Delayed steps are not cancelled: an arming step finds its path no longer wanted, and a flush
// finds nothing pending.
void OpenFileWatcher::Private::stopAll()
{
    wanted.clear();
    for (const std::string &path : [&] {
             std::vector<std::string> paths;
             for (const auto &[path, watch] : watches) paths.push_back(path);
             return paths;
         }())
        cancelFileWatch(path);
    for (const std::string &path : [&] {
             std::vector<std::string> paths;
             for (const auto &[path, descriptor] : directoryWatches) paths.push_back(path);
             return paths;
         }())
        cancelFolderWatch(path);
    pending.clear();
}

OpenFileWatcher::OpenFileWatcher(ChangeHandler onChange, Clock *clock) : d(std::make_shared<Private>())
{
    d->delivery->onChange = std::move(onChange);
    d->clock = clock ? clock : &Clock::system();
    d->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->inotify < 0) Log::app().error(std::string("cannot watch open files: inotify_init1 failed: ") + std::strerror(errno));
    // The thread reads the handler, clock and descriptor without a lock, so all are set before it
    // starts.
    Private *state = d.get();
    d->thread = std::thread([state] {
        // Linux limits a thread name to 15 characters and rejects longer ones; the label becomes
        // "org.tamb.filewa".
        const std::string name = state->queue->label().substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
        state->run();
    });
}

// The order matters: deliveries still queued are silenced, the thread is told to end and joined,
// and only then is the descriptor it reads closed. Must not run on the watcher's own thread, which
// cannot join itself.
OpenFileWatcher::~OpenFileWatcher()
{
    d->delivery->alive = false;
    d->queue->close();
    if (d->thread.joinable()) d->thread.join();
    if (d->inotify >= 0) ::close(d->inotify); // drops every watch
}

void OpenFileWatcher::watch(std::set<std::string> paths)
{
    // A plain pointer is enough, as the task runs only on the thread that the destructor joins
    // before the state goes away.
    Private *state = d.get();
    d->post([state, paths = std::move(paths)]() mutable { state->applyWanted(std::move(paths)); });
}

void OpenFileWatcher::stopAll()
{
    Private *state = d.get();
    d->post([state] { state->stopAll(); });
}

// Waits its turn behind work already posted, so the snapshot includes the effect of an earlier
// watch(). Calling it on the watcher's own thread would wait forever.
OpenFileWatcher::State OpenFileWatcher::stateBlocking() const
{
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<State>>();
    std::future<State> result = promise->get_future();
    Private *state = d.get();
    d->post([state, promise] {
        State snapshot;
        snapshot.wanted = state->wanted;
        for (const auto &[path, watch] : state->watches) snapshot.watched.insert(path);
        for (const auto &[path, descriptor] : state->directoryWatches) snapshot.folderWatched.insert(path);
        snapshot.arming = state->arming;
        snapshot.pending = state->pending;
        snapshot.flushScheduled = state->flushScheduled;
        snapshot.openAttempts = state->openAttempts;
        promise->set_value(std::move(snapshot));
    });
    return result.get();
}

} // namespace tamb
