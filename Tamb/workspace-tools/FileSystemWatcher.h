#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tamb {

class Clock;
class DispatchQueue;

// Reports changes on disk below a workspace root, as the folders in which
// something changed. Every folder of the tree carries an inotify watch
// that we maintain ourselves: folders created or moved in are watched (and
// reported with their subfolders, since changes inside them may have come
// before their watch); folders moved out or deleted lose theirs.
//
// Watches are a per-user resource of the system: one watcher takes at most
// its budget (a share of the system's limit), shallow folders first, and
// when the budget or the system runs out, the batch says
// `watchesExhausted` once: the folders left over are not watched, and the
// owner keeps what it shows fresh another way.
//
// Events are collected on the watcher's own thread ("org.tamb.fswatch")
// into batches. The first change after a quiet spell is handed over at
// once; later ones are gathered for kLatency and handed over together.
// A batch that cannot be trusted (the kernel's queue overflowed, the root
// itself was renamed or deleted, a folder could not be watched) says
// `needsFullRescan`.
//
// Changes this process made itself (recorded with noteOwnChange) are not
// reported: the code that made them updates the tree itself. A write of a
// file's bytes (noteOwnWrite) that makes the file is the one exception:
// its folder lists a name more, and a save is no operation on the tree.
//
// create() and stop() are called on the main thread; the handler runs on
// the main queue. Batches already handed to the main queue when stop()
// runs are still delivered.
class FileSystemWatcher {
public:
    struct Batch {
        std::set<std::string> directories;
        bool needsFullRescan = false;
        // Some folders could not be watched (said once per watcher).
        bool watchesExhausted = false;
        // Files renamed within the watched folders, both ends seen, in the
        // order they happened: (from, to).
        std::vector<std::pair<std::string, std::string>> renames;
        bool operator==(const Batch &) const = default;
    };
    using Handler = std::function<void(const Batch &)>;

    static constexpr std::chrono::milliseconds kLatency{300};
    // How long an own change hides the events it causes.
    static constexpr std::chrono::seconds kOwnChangeWindow{2};

    struct Options {
        Clock *clock = nullptr;          // system clock when null
        DispatchQueue *delivery = nullptr; // main queue when null
        // The most watches this watcher takes; 0: defaultWatchBudget().
        size_t watchBudget = 0;
        // Folders below the root whose changes the owner has no use for:
        // neither they nor any folder inside them is watched.
        std::function<bool(const std::string &folder)> skipsFolder;
    };
    // A quarter of the system's per-user limit (fs.inotify.max_user_watches,
    // 8192 when it cannot be read): other windows and programs need theirs.
    static size_t defaultWatchBudget();

    // Starts watching `root`. Nothing (and one log line) when inotify
    // refuses; the handler is then never called.
    static std::unique_ptr<FileSystemWatcher> create(const std::string &root, Handler handler, Options options);
    static std::unique_ptr<FileSystemWatcher> create(const std::string &root, Handler handler)
    {
        return create(root, std::move(handler), Options{});
    }
    ~FileSystemWatcher();
    FileSystemWatcher(const FileSystemWatcher &) = delete;
    FileSystemWatcher &operator=(const FileSystemWatcher &) = delete;

    // Stops watching; harmless when called again.
    void stop();
    // Number of folders currently watched.
    size_t watchedFolderCount() const;
    // Whether some folder went unwatched for want of watches.
    bool watchesExhausted() const;

    // Records that this process is about to change `path` (a file or a
    // folder with everything below it); events for it in the next
    // kOwnChangeWindow are not reported. Thread-safe.
    static void noteOwnChange(const std::string &path, Clock *clock = nullptr);
    // As noteOwnChange, for a write of the file `path` (a save): when
    // nothing stands at the path yet, its folder is reported once the
    // file appears. Thread-safe.
    static void noteOwnWrite(const std::string &path, Clock *clock = nullptr);
    // Records that the write noted for the file `path` is done: from now on
    // an event for it is ours only while the file is as that write left it.
    static void noteOwnWriteDone(const std::string &path, Clock *clock = nullptr);

    // A path as the log shows it: whole up to 80 characters, else "…", its
    // last 60 characters and its length.
    static std::string shownPath(const std::string &path);

    struct Private;

private:
    explicit FileSystemWatcher(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
};

} // namespace tamb
