#pragma once

#include "foundation/ShellQuoting.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::shell {

// Base64 with the URL-safe alphabet and no padding, both ways. Decoding
// gives nothing for text that is not Base64 or bytes that are not UTF-8.
std::string encodeBase64URLString(std::string_view text);
std::optional<std::string> decodeBase64URLString(std::string_view text);

// The waits of the `tamb -w` shell command: each sentinel file the command
// polls, with the files whose tabs must all close before the application
// deletes the sentinel and the command returns. While it waits on a
// sentinel, the application holds a lock on it (flock, exclusive): the
// kernel lets go of the lock when the process ends however it ends, so the
// command tells a Tamb that died (the lock free, the sentinel still there)
// from one that released it (the sentinel gone), and a Tamb started later
// never takes over a wait it was not handed. Main thread only.
class CLIWait {
public:
    static constexpr std::string_view sentinelPrefix = "tamb-wait.";

    // `runtimeFolder`: the only folder a sentinel may lie in (the per-user
    // private folder); `openURLs` opens the accepted paths of a request, in
    // their order.
    CLIWait(std::string runtimeFolder, std::function<void(const std::vector<std::string> &paths)> openURLs);
    ~CLIWait();
    CLIWait(const CLIWait &) = delete;
    CLIWait &operator=(const CLIWait &) = delete;

    // A "tamb://wait?s=…&f=…" request. Ignored unless the sentinel is a
    // regular file of this user named "tamb-wait.*" directly inside the
    // runtime folder; files are kept only when they are regular files or
    // folders this user can read, or files not made yet in a folder that
    // exists (new documents); when none is, the sentinel is deleted so the
    // command does not wait for ever. Returns the paths it opened.
    std::vector<std::string> handleURL(const std::string &url);
    // No tab of a window shows `path` any more.
    void fileClosed(const std::string &path);
    // Every wait ends (termination).
    void releaseAll();

    const std::map<std::string, std::set<std::string>> &pending() const { return m_pending; }
    // Whether a wait still holds `path` (compared resolved, as fileClosed does).
    bool holds(const std::string &path) const;

private:
    bool acceptableSentinel(const std::string &path) const;
    // Deletes the sentinel, then lets go of its lock: the command sees the
    // sentinel gone before it could see the lock free.
    void release(const std::string &sentinel);

    std::string m_runtimeFolder;
    std::function<void(const std::vector<std::string> &)> m_openURLs;
    std::map<std::string, std::set<std::string>> m_pending;
    std::map<std::string, int> m_locks; // sentinel -> the descriptor holding its lock
};

// Follows the files one window shows and reports the ones that stopped
// being shown; fed with each new set of open files of that window.
class OpenFilesTracker {
public:
    explicit OpenFilesTracker(std::function<void(const std::string &path)> closed) : m_closed(std::move(closed)) {}
    void update(const std::set<std::string> &open);
    // The window went away: every file it showed closed.
    void closeAll() { update({}); }

private:
    std::function<void(const std::string &)> m_closed;
    std::set<std::string> m_open;
};

// The second line of the `tamb` command, by which an installation knows
// the file it may replace.
inline constexpr std::string_view shellScriptMarker = "# Tamb CLI \u2014 opens files and folders in Tamb.";

// The text of the installed `tamb` command: plain opens hand the paths to
// `executable` with --detach (a running instance takes them over, else it
// starts in the background) and return; `-w`/`--wait` makes a sentinel in
// the private runtime folder the executable names when the script runs,
// sends a "tamb://wait" request and polls until the application deletes
// it, and ends at once when the request is refused or the start fails. It
// also ends, with a message and status 1, once no Tamb holds the sentinel's
// lock while the sentinel is still there: the Tamb that took the wait is
// gone. The executable's path is quoted so that no character of it runs as
// code.
std::string makeShellScript(const std::string &executable);

// Why the file at `path` must not be replaced by the command: it is the
// running `executable` itself, or anything but an earlier `tamb` command.
// Nothing when `path` is free or holds the command.
std::optional<std::string> existingCommandProblem(const std::string &path, const std::string &executable);

// Writes the script to `folder`/tamb (the folder created as needed),
// atomically, mode 0755, unless existingCommandProblem forbids it. The
// error is the message for the user.
std::optional<std::string> installShellScript(const std::string &folder, const std::string &script, const std::string &executable,
                                              std::string *installedPath = nullptr);

} // namespace tamb::shell
