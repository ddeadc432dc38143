/*
 * Writes one tagged line straight to standard error, then passes the bare text, without tag or
 * line feed, to the observer if one is set.
 */
#include "wl-supervisor/SupervisorLog.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace wlsupervisor {

namespace {
std::function<void(std::string_view)> &observer()
{
    static std::function<void(std::string_view)> instance;
    return instance;
}
} // namespace

void supervisorLog(std::string_view text)
{
    std::string line;
    // The tag takes 16 bytes and the line feed one, so appending needs no second allocation.
    line.reserve(text.size() + 18);
    line.append("[wl-supervisor] ").append(text).push_back('\n');
    const char *data = line.data();
    size_t left = line.size();
    // One write in the normal case; a pipe may take a long line in parts.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        // A failed write drops the rest of the line; logging never stops the caller.
        if (written <= 0) break;
        data += written;
        left -= size_t(written);
    }
    if (observer()) observer()(text);
}

void setSupervisorLogObserver(std::function<void(std::string_view)> newObserver)
{
    observer() = std::move(newObserver);
}

} // namespace wlsupervisor
