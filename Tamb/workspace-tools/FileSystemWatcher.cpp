#include "workspace-tools/FileSystemWatcher.h"
#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <unordered_map>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace tamb {

namespace {

const Logger &watcherLog()
{
    static const Logger logger = makeLogger("fs");
    return logger;
}

constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                 IN_EXCL_UNLINK;

// Paths this process changed itself, with the time of the change.
// An atomic write of a file goes through ".<name>.tmp-<suffix>" beside it
// (foundation's writeFileAtomically): noting the file covers that too.
bool isAtomicTemporaryOf(const std::string &path, const std::string &file)
{
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return false;
    const std::string prefix = file.substr(0, slash + 1) + "." + file.substr(slash + 1) + ".tmp-";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('/', prefix.size()) == std::string::npos;
}

struct OwnChanges {
    // Each note is timed on the clock it was made with, and only a watcher
    // on that clock weighs it: times of different clocks do not compare.
    // What a finished write of ours left on disk: a file that no longer
    // matches it was changed since by someone else.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        bool operator==(const Stamp &other) const
        {
            return device == other.device && inode == other.inode && size == other.size &&
                   modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    static std::optional<Stamp> stampOf(const std::string &path)
    {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
        return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    struct Entry {
        std::string path;
        Clock::TimePoint at;
        const Clock *clock;
        std::optional<Stamp> written;
        // A write of a file where nothing stood when it was noted: it adds
        // a name to its folder.
        bool adds = false;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    static OwnChanges &shared()
    {
        static OwnChanges changes;
        return changes;
    }
    void note(const std::string &path, const Clock &clock, bool write)
    {
        const Clock::TimePoint now = clock.now();
        const bool adds = write && !stampOf(path);
        std::lock_guard lock(mutex);
        prune(now, clock);
        entries.push_back({path, now, &clock, std::nullopt, adds});
    }
    void written(const std::string &path, const Clock &clock)
    {
        const std::optional<Stamp> stamp = stampOf(path);
        std::lock_guard lock(mutex);
        for (auto &entry : entries)
            if (entry.clock == &clock && entry.path == path) entry.written = stamp;
    }
    // Whether a change of ours put `path` where nothing stood before.
    bool added(const std::string &path, const Clock &clock)
    {
        std::lock_guard lock(mutex);
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry &entry) { return entry.clock == &clock && entry.adds && entry.path == path; });
    }
    bool contains(const std::string &path, const Clock &clock)
    {
        const Clock::TimePoint now = clock.now();
        std::lock_guard lock(mutex);
        prune(now, clock);
        std::optional<std::optional<Stamp>> current;
        for (const auto &entry : entries) {
            if (entry.clock != &clock) continue;
            if (isPathBelow(path, entry.path) || isAtomicTemporaryOf(path, entry.path)) return true;
            if (path != entry.path) continue;
            // Once our write is done, only what it left is ours: another
            // process writing the file a moment later is reported.
            if (!entry.written) return true;
            if (!current) current = stampOf(path);
            if (*current == entry.written) return true;
        }
        return false;
    }
    void prune(Clock::TimePoint now, const Clock &clock)
    {
        std::erase_if(entries, [&](const Entry &entry) {
            if (entry.clock != &clock) return false;
            return now - entry.at > FileSystemWatcher::kOwnChangeWindow || entry.at > now + std::chrono::hours(1);
        });
    }
};

} // namespace

// The part shared with the reader thread and with work queued on the
// delivery queue; it owns no thread, so it may die on any of them.
struct WatcherState {
    FileSystemWatcher::Handler handler;
    Clock *clock = nullptr;
    DispatchQueue *delivery = nullptr;
    std::mutex mutex;
    FileSystemWatcher::Batch pending;
    bool windowOpen = false;
    bool stopped = false;
    std::shared_ptr<WorkItem> flushItem;

    // Reader thread: the first batch after a quiet spell goes at once, the
    // rest wait for the window to close.
    void submit(const std::shared_ptr<WatcherState> &self, FileSystemWatcher::Batch batch)
    {
        std::unique_lock lock(mutex);
        if (stopped) return;
        pending.directories.merge(batch.directories);
        pending.needsFullRescan = pending.needsFullRescan || batch.needsFullRescan;
        pending.watchesExhausted = pending.watchesExhausted || batch.watchesExhausted;
        pending.renames.insert(pending.renames.end(), batch.renames.begin(), batch.renames.end());
        if (windowOpen) return;
        windowOpen = true;
        FileSystemWatcher::Batch ready = std::exchange(pending, {});
        scheduleFlush(self);
        lock.unlock();
        delivery->async([self, ready = std::move(ready)] { self->handler(ready); });
    }
    // Called with the mutex held.
    void scheduleFlush(const std::shared_ptr<WatcherState> &self)
    {
        std::weak_ptr<WatcherState> weak = self;
        flushItem = clock->schedule(FileSystemWatcher::kLatency, *delivery, [weak] {
            if (auto state = weak.lock()) state->flush(state);
        });
    }
    // On the delivery queue, when the window closes.
    void flush(const std::shared_ptr<WatcherState> &self)
    {
        std::unique_lock lock(mutex);
        if (stopped) return;
        if (pending.directories.empty() && !pending.needsFullRescan && !pending.watchesExhausted && pending.renames.empty()) {
            windowOpen = false;
            return;
        }
        FileSystemWatcher::Batch ready = std::exchange(pending, {});
        scheduleFlush(self);
        lock.unlock();
        handler(ready);
    }
};

struct FileSystemWatcher::Private {
    std::string root;
    std::shared_ptr<WatcherState> state;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> watchedCount{0};
    size_t budget = 0;
    std::function<bool(const std::string &)> skipsFolder;
    bool stopped = false;
    // Reader thread: whether running out has been logged and reported.
    bool reportedWatchLimit = false;
    std::atomic<bool> exhausted{false};

    // Reader thread only.
    std::unordered_map<int, std::string> pathOfWatch;
    std::unordered_map<std::string, int> watchOfPath;

    ~Private() { stop(); }

    // Running out of watches: logged once; the next batch says so.
    void noteExhausted(const std::string &path, const std::string &reason)
    {
        exhausted.store(true);
        if (reportedWatchLimit) return;
        reportedWatchLimit = true;
        watcherLog().error("[watcher] no more inotify watches for " + FileSystemWatcher::shownPath(path) + ": " + reason);
    }

    bool watchFolder(const std::string &path, bool &failed)
    {
        if (pathOfWatch.size() >= budget && !watchOfPath.contains(path)) {
            failed = true;
            noteExhausted(path, "this window's share of " + std::to_string(budget) + " is in use");
            return false;
        }
        const int wd = ::inotify_add_watch(inotifyFd, path.c_str(), kFolderMask);
        if (wd < 0) {
            if (errno == ENOSPC || errno == ENOMEM) {
                failed = true;
                noteExhausted(path, std::strerror(errno));
            }
            return false;
        }
        if (auto known = pathOfWatch.find(wd); known != pathOfWatch.end()) watchOfPath.erase(known->second);
        pathOfWatch[wd] = path;
        watchOfPath[path] = wd;
        watchedCount.store(pathOfWatch.size());
        return true;
    }

    // Watches `folder` and every folder below it (links are not followed),
    // level by level: when watches run out, the shallow folders, those a
    // tree shows first, have theirs.
    void watchTree(const std::string &folder, std::vector<std::string> *added, bool &failed)
    {
        std::deque<std::string> queue{folder};
        while (!queue.empty() && !stopping.load()) {
            std::string path = std::move(queue.front());
            queue.pop_front();
            if (skipsFolder && path != root && skipsFolder(path)) continue;
            if (!watchFolder(path, failed)) {
                if (exhausted.load()) return; // the rest would be refused too
                continue;
            }
            if (added) added->push_back(path);
            DIR *directory = ::opendir(path.c_str());
            if (!directory) continue;
            while (const dirent *entry = ::readdir(directory)) {
                const char *name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                std::string child = path + "/" + name;
                bool folderEntry = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    folderEntry = ::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                }
                if (folderEntry) queue.push_back(std::move(child));
            }
            ::closedir(directory);
        }
    }

    void forgetTree(const std::string &folder)
    {
        for (auto it = watchOfPath.begin(); it != watchOfPath.end();) {
            if (it->first == folder || isPathBelow(it->first, folder)) {
                ::inotify_rm_watch(inotifyFd, it->second);
                pathOfWatch.erase(it->second);
                it = watchOfPath.erase(it);
            } else {
                ++it;
            }
        }
        watchedCount.store(pathOfWatch.size());
    }

    void handleEvents(const char *buffer, ssize_t length, Batch &batch)
    {
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                batch.needsFullRescan = true;
                continue;
            }
            auto found = pathOfWatch.find(event->wd);
            if (found == pathOfWatch.end()) continue;
            const std::string folder = found->second;
            // A volume unmounted under a watched folder takes its folders
            // away unannounced: nothing short of a rescan is trustworthy.
            if (event->mask & IN_UNMOUNT) batch.needsFullRescan = true;
            if (event->mask & IN_IGNORED) {
                watchOfPath.erase(folder);
                pathOfWatch.erase(found);
                watchedCount.store(pathOfWatch.size());
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // A folder below the root is reported by its parent; the
                // root itself has no parent in the tree.
                if (folder == root) {
                    batch.needsFullRescan = true;
                    batch.directories.insert(root);
                }
                continue;
            }
            const std::string path = event->len ? folder + "/" + event->name : folder;
            const bool own = OwnChanges::shared().contains(path, *state->clock);
            if (event->mask & IN_ISDIR) {
                if (event->mask & IN_MOVED_FROM) forgetTree(path);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    std::vector<std::string> added;
                    bool failed = false;
                    watchTree(path, &added, failed);
                    if (!own) batch.directories.insert(added.begin(), added.end());
                    // Without watches its folders are reported as they
                    // are; their later changes go unseen.
                    if (failed && !own) batch.directories.insert(path);
                }
            } else if (event->mask & IN_MOVED_FROM) {
                // Its other end, when it stays under the watch, carries
                // the same cookie.
                movedFrom[event->cookie] = path;
            } else if (event->mask & IN_MOVED_TO) {
                if (auto from = movedFrom.find(event->cookie); from != movedFrom.end()) {
                    if (!own) batch.renames.emplace_back(from->second, path);
                    movedFrom.erase(from);
                }
            }
            // A write of ours that makes its file (a save of a new file, or
            // of one moved away meanwhile) changes what the folder lists,
            // which no operation on the tree tells it: the folder is
            // reported, while the file's own events stay ours.
            const bool listed = own && !(event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                                OwnChanges::shared().added(path, *state->clock);
            if (!own || listed) batch.directories.insert(folder);
        }
    }

    // Files moved away whose other end has not been seen yet, by cookie;
    // the two ends of a rename come in one read of the events.
    std::unordered_map<uint32_t, std::string> movedFrom;

    // Says once that watches ran out.
    void reportExhaustion(Batch &batch)
    {
        if (!exhausted.load() || reportedExhaustion) return;
        reportedExhaustion = true;
        batch.watchesExhausted = true;
    }
    bool reportedExhaustion = false;

    void run()
    {
        setCurrentThreadName("org.tamb.fswatch");
        {
            Batch initial;
            bool failed = false;
            watchTree(root, nullptr, failed);
            reportExhaustion(initial);
            if (initial.watchesExhausted) state->submit(state, std::move(initial));
        }
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stopping.load()) {
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                watcherLog().error(std::string("[watcher] poll failed: ") + std::strerror(errno));
                return;
            }
            if (stopping.load() || (fds[1].revents & POLLIN)) return;
            Batch batch;
            // Drain what is there now, so one burst becomes one batch.
            for (;;) {
                const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
                if (length <= 0) break;
                handleEvents(buffer, length, batch);
            }
            movedFrom.clear();
            reportExhaustion(batch);
            if (!batch.directories.empty() || batch.needsFullRescan || batch.watchesExhausted || !batch.renames.empty())
                state->submit(state, std::move(batch));
        }
    }

    void stop()
    {
        if (stopped) return;
        stopped = true;
        stopping.store(true);
        {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
            if (state->flushItem) state->flushItem->cancel();
        }
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
        }
        if (reader.joinable()) reader.join();
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
        inotifyFd = wakeFd = -1;
    }
};

FileSystemWatcher::FileSystemWatcher(std::shared_ptr<Private> d) : d(std::move(d)) {}

FileSystemWatcher::~FileSystemWatcher() { stop(); }

void FileSystemWatcher::stop() { d->stop(); }

size_t FileSystemWatcher::watchedFolderCount() const { return d->watchedCount.load(); }

bool FileSystemWatcher::watchesExhausted() const { return d->exhausted.load(); }

size_t FileSystemWatcher::defaultWatchBudget()
{
    size_t limit = 8192;
    if (FILE *file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        unsigned long value = 0;
        if (std::fscanf(file, "%lu", &value) == 1 && value > 0) limit = size_t(value);
        std::fclose(file);
    }
    return std::max<size_t>(limit / 4, 1);
}

std::unique_ptr<FileSystemWatcher> FileSystemWatcher::create(const std::string &root, Handler handler, Options options)
{
    auto d = std::make_shared<Private>();
    d->root = root;
    d->budget = options.watchBudget ? options.watchBudget : defaultWatchBudget();
    d->skipsFolder = std::move(options.skipsFolder);
    d->state = std::make_shared<WatcherState>();
    d->state->handler = std::move(handler);
    d->state->clock = options.clock ? options.clock : &Clock::system();
    d->state->delivery = options.delivery ? options.delivery : &mainQueue();

    errno = 0;
    d->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    d->wakeFd = d->inotifyFd >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (d->inotifyFd < 0 || d->wakeFd < 0) {
        const int error = errno;
        std::string message = "[watcher] inotify refused " + shownPath(root);
        if (error != 0) message += std::string(": ") + std::strerror(error) + " (errno " + std::to_string(error) + ")";
        watcherLog().error(message);
        d->stopped = true;
        if (d->inotifyFd >= 0) ::close(d->inotifyFd);
        if (d->wakeFd >= 0) ::close(d->wakeFd);
        return nullptr;
    }
    // The root's own watch decides whether watching works at all; the rest
    // of the tree is watched on the reader thread.
    if (::inotify_add_watch(d->inotifyFd, root.c_str(), kFolderMask) < 0) {
        const int error = errno;
        watcherLog().error("[watcher] inotify would not watch " + shownPath(root) + ": " + std::strerror(error) +
                           " (errno " + std::to_string(error) + ")");
        d->stop();
        return nullptr;
    }
    Private *raw = d.get();
    d->reader = std::thread([raw] { raw->run(); });
    return std::unique_ptr<FileSystemWatcher>(new FileSystemWatcher(std::move(d)));
}

void FileSystemWatcher::noteOwnChange(const std::string &path, Clock *clock)
{
    OwnChanges::shared().note(path, clock ? *clock : Clock::system(), false);
}

void FileSystemWatcher::noteOwnWrite(const std::string &path, Clock *clock)
{
    OwnChanges::shared().note(path, clock ? *clock : Clock::system(), true);
}

void FileSystemWatcher::noteOwnWriteDone(const std::string &path, Clock *clock)
{
    OwnChanges::shared().written(path, clock ? *clock : Clock::system());
}

std::string FileSystemWatcher::shownPath(const std::string &path)
{
    const size_t count = codePointCount(path);
    if (count <= 80) return path;
    // Back up over 60 characters from the end.
    size_t start = path.size();
    for (size_t kept = 0; kept < 60 && start > 0;) {
        --start;
        if ((static_cast<unsigned char>(path[start]) & 0xC0) != 0x80) ++kept;
    }
    return "\u2026" + path.substr(start) + " (" + std::to_string(count) + " characters)";
}

} // namespace tamb
