#pragma once

// Waits for an entry of a folder to appear, be made or be renamed in, as
// the kernel tells it (inotify): a test acts the moment another process, or
// the code under test on another thread, reaches a step of a file write.
// Header only.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tamb::testing {

class FolderWatch {
public:
    // Watches `folder` for `events` (IN_CREATE, IN_MOVED_TO, ...) from now
    // on, so that nothing done after this call is missed.
    FolderWatch(const std::string &folder, uint32_t events)
        : m_watch(::inotify_init1(IN_CLOEXEC)),
          m_watched(m_watch >= 0 && ::inotify_add_watch(m_watch, folder.c_str(), events) >= 0)
    {
    }
    ~FolderWatch()
    {
        if (m_watch >= 0) ::close(m_watch);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Whether the watch holds (the folder is there and this process may
    // watch it).
    bool watching() const { return m_watched; }

    // Blocks until an event names an entry starting with `prefix`; false
    // when none came within `timeout`. May be called from another thread
    // than the one that made the watch.
    bool waitFor(const std::string &prefix, std::chrono::milliseconds timeout)
    {
        if (!m_watched) return false;
        const auto end = std::chrono::steady_clock::now() + timeout;
        alignas(inotify_event) char events[8192];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{m_watch, POLLIN, 0};
            if (::poll(&entry, 1, int(left.count())) <= 0) continue;
            const ssize_t n = ::read(m_watch, events, sizeof events);
            for (ssize_t offset = 0; offset < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + offset);
                if (event->len && std::string(event->name).starts_with(prefix)) return true;
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_watch;
    bool m_watched;
};

} // namespace tamb::testing
