#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tamb {

class Clock;

// Tells a window when a file it has open changes on disk: written,
// extended, renamed, deleted, unmounted, linked or changed in its
// attributes. Each wanted file is watched through inotify; a file that is
// deleted or renamed away is opened again 150 ms later (up to four tries,
// 150 ms apart), and while its path can't be opened its folder is watched
// until the file reappears. Changes are collected on the watcher's own
// serial queue ("org.tamb.filewatch") and handed to the main thread in
// batches, at most one per 200 ms, each naming a path once.
//
// watch() and stopAll() are called on the main thread and return at once;
// onChange runs on the main thread only, and never after the watcher is
// destroyed (on the main thread).
class OpenFileWatcher {
public:
    using ChangeHandler = std::function<void(const std::set<std::string> &paths)>;

    static constexpr std::chrono::milliseconds kRetryDelay{150};
    static constexpr std::chrono::milliseconds kFlushDelay{200};
    static constexpr int kOpenRetries = 3;

    // `clock` must outlive the watcher; the system clock when null.
    explicit OpenFileWatcher(ChangeHandler onChange, Clock *clock = nullptr);
    ~OpenFileWatcher();
    OpenFileWatcher(const OpenFileWatcher &) = delete;
    OpenFileWatcher &operator=(const OpenFileWatcher &) = delete;

    // Replaces the set of watched files (absolute paths). Files already
    // watched keep their watch.
    void watch(std::set<std::string> paths);
    // Forgets every file and every change not yet delivered.
    void stopAll();

    // The watcher's bookkeeping, read on its queue. Blocking; for tests and
    // diagnostics.
    struct State {
        std::set<std::string> wanted;
        std::set<std::string> watched;
        std::set<std::string> folderWatched;
        std::set<std::string> arming;
        std::set<std::string> pending;
        bool flushScheduled = false;
        int openAttempts = 0; // every try to open a path since the watcher was made
    };
    State stateBlocking() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace tamb
