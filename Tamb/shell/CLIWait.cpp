/*
 * Ties a blocking shell command to the tabs opened for it, through a sentinel file that both sides
 * watch. The script text built here creates the sentinel and sends its path and the files' paths
 * in a URL. The URL handler decodes and checks them, locks the sentinel, records the files as
 * pending and then opens them. Closed tabs, which a tracker finds by comparing successive sets of
 * open files, shrink the pending sets until an empty one deletes its sentinel and ends the
 * script's polling. The install functions write the script without replacing a foreign file.
 */
#include "shell/CLIWait.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"
#include "shell/MenuRouter.h"
#include "workspace/DocumentFiles.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb::shell {

namespace {

// A character's position is its 6-bit value, for encoding and decoding alike, so the order must
// not change.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Needs the path to exist; gives nothing otherwise.
std::optional<std::string> realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// Uses lstat, so a link is not regular even when its target is.
bool isRegularFile(const std::string &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Bytes enter the buffer from the right and leave in groups of six from the left. "Hi" is 01001000
// 01101001, giving 18, 6 and a remainder 1001, which is filled to 100100 = 36: "SGk". Bits already
// written out shift off the top of the unsigned buffer harmlessly.
std::string encodeBase64URLString(std::string_view text)
{
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : text) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 0x3F];
        }
    }
    // Two or four bits can be left over; they are filled with zeros on the right, which the
    // decoder checks for.
    if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// Reverses the encoder: "SGk" holds 18 bits, which give two bytes and two leftover zero bits.
std::optional<std::string> decodeBase64URLString(std::string_view text)
{
    // A Base64 text whose length leaves 1 over a multiple of 4 cannot be
    // padded into a valid one.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const size_t value = alphabet.find(c);
        // Padding "=" and the standard "+" and "/" end up here too, as they are not in the
        // alphabet.
        if (value == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, as a strict decoder of the padded form requires.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// The folder is kept resolved because acceptableSentinel compares it with a resolved parent
// folder; if it cannot be resolved, it stays as given.
CLIWait::CLIWait(std::string runtimeFolder, std::function<void(const std::vector<std::string> &)> openURLs)
    : m_runtimeFolder(realPath(runtimeFolder).value_or(runtimeFolder)), m_openURLs(std::move(openURLs))
{
}

// Closes the locks but leaves the sentinels of unfinished waits, which a waiting script reads as
// Tamb having ended. Call releaseAll first to end the waits normally.
CLIWait::~CLIWait()
{
    for (const auto &[sentinel, descriptor] : m_locks) ::close(descriptor);
}

void CLIWait::release(const std::string &sentinel)
{
    if (isRegularFile(sentinel)) ::unlink(sentinel.c_str());
    // A wait may have no lock, when opening or locking its sentinel failed in handleURL.
    if (const auto found = m_locks.find(sentinel); found != m_locks.end()) {
        ::close(found->second);
        m_locks.erase(found);
    }
}

bool CLIWait::acceptableSentinel(const std::string &path) const
{
    if (!lastPathComponent(path).starts_with(sentinelPrefix)) return false;
    struct stat info {};
    // Not through a link, a regular file, this user's.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return false;
    // Links in the folder part are resolved, but the result must equal the runtime folder: with
    // /run/x, /run/x/tamb-wait.ab passes and /run/x/sub/tamb-wait.ab does not.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::optional<std::string> resolved = realPath(folder);
    return resolved && *resolved == m_runtimeFolder;
}

// The whole query is read before the sentinel is checked, so "s" and "f" may come in either order,
// and a refused request changes neither the disk nor the waits.
std::vector<std::string> CLIWait::handleURL(const std::string &url)
{
    constexpr std::string_view scheme = "tamb://";
    if (!url.starts_with(scheme)) return {};
    const std::string rest = url.substr(scheme.size());
    const size_t query = rest.find('?');
    if (query == std::string::npos) return {};
    const std::string host = rest.substr(0, query);
    if (host != "wait" && host != "wait/") return {};

    std::optional<std::string> sentinel;
    std::vector<std::string> files;
    size_t start = query + 1;
    // The last item ends at rest.size(), which puts start one past it and stops the loop. An empty
    // query or a trailing "&" gives one empty item, skipped for lack of "=".
    while (start <= rest.size()) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(start, end - start);
        start = end + 1;
        const size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (value.empty()) continue;
        // The first non-empty "s" counts and later ones are ignored. If it cannot be decoded the
        // whole request is refused, while a bad "f" loses just that file.
        if (name == "s" && !sentinel) {
            sentinel = decodeBase64URLString(value);
            if (!sentinel) return {};
        } else if (name == "f") {
            std::optional<std::string> path = decodeBase64URLString(value);
            if (!path || !path->starts_with("/")) continue;
            // Pending paths are stored in the resolved form that fileClosed and holds look up; any
            // other form would never match and the wait would not end.
            const std::string canonical = resolvedPath(*path);
            struct stat info {};
            // Only what this user could open anyway: a readable regular file
            // or folder, or a file not made yet in a folder that exists (a
            // new document, which the wait waits for as for any other).
            if (isNewFilePath(canonical)) {
                files.push_back(canonical);
                continue;
            }
            if (::stat(canonical.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) continue;
            if (::access(canonical.c_str(), R_OK) != 0) continue;
            files.push_back(canonical);
        }
    }
    if (!sentinel || !acceptableSentinel(*sentinel)) return {};
    if (files.empty()) {
        // Nothing to wait for: let the waiting command return rather than
        // poll for ever.
        if (!m_pending.contains(*sentinel)) ::unlink(sentinel->c_str());
        return {};
    }
    // One lock serves every request for the same sentinel; a second descriptor opened here would
    // conflict with the first, even within this process.
    if (!m_locks.contains(*sentinel)) {
        // Held for as long as this process waits on it; not passed to the
        // children, which may outlive the application.
        const int descriptor = ::open(sentinel->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // LOCK_NB keeps the main thread from blocking on a lock held elsewhere. The wait is
        // recorded below even without a lock.
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) m_locks.emplace(*sentinel, descriptor);
        else if (descriptor >= 0) ::close(descriptor);
    }
    // Recorded before the files are opened, so a file reported closed during the callback already
    // counts. A repeated request adds to the same set.
    auto &waiting = m_pending[*sentinel];
    for (const auto &file : files) waiting.insert(file);
    if (m_openURLs) m_openURLs(files);
    return files;
}

// One closed file can serve several waits. With waits {a, b} and {a}, closing a leaves the first
// with {b} and releases the second.
void CLIWait::fileClosed(const std::string &path)
{
    if (m_pending.empty()) return;
    const std::string canonical = resolvedPath(path);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Keeps waits that did not hold this path as well as those that still have other files.
        if (it->second.erase(canonical) == 0 || !it->second.empty()) {
            ++it;
            continue;
        }
        // release gets a reference to the map's key, so the entry may be erased only afterwards.
        release(it->first);
        it = m_pending.erase(it);
    }
}

bool CLIWait::holds(const std::string &path) const
{
    if (m_pending.empty()) return false;
    const std::string canonical = resolvedPath(path);
    for (const auto &[sentinel, files] : m_pending)
        if (files.contains(canonical)) return true;
    return false;
}

void CLIWait::releaseAll()
{
    // release changes m_locks but not m_pending, so this iteration stays valid.
    for (const auto &[sentinel, files] : m_pending) release(sentinel);
    m_pending.clear();
}

// From {a, b} to {b, c}, a is reported; the new c is just remembered.
void OpenFilesTracker::update(const std::set<std::string> &open)
{
    std::vector<std::string> closed;
    for (const auto &path : m_open)
        if (!open.contains(path)) closed.push_back(path);
    // The new set is stored before the callbacks run, so a callback that calls update again
    // compares with the current state.
    m_open = open;
    for (const auto &path : closed)
        if (m_closed) m_closed(path);
}

std::string makeShellScript(const std::string &executable)
{
    std::string script;
    script += "#!/bin/sh\n";
    // Must stay the second line, directly after "#!/bin/sh": existingCommandProblem recognises the
    // command by these two lines.
    script += std::string(shellScriptMarker) + "\n";
    script += "# Auto-generated; install the command again from Tamb to update.\n";
    script += "# Usage: tamb [-w|--wait] [path ...]   (no path = the current directory)\n";
    script += "#   -w / --wait  block until the opened tab(s) are closed (for use as $EDITOR).\n";
    script += "APP=" + shellQuoted(executable) + "\n";
    script += "SCHEME=\"tamb\"\n";
    script += "\n";
    script += "# Split the wait flag out; rebuild \"$@\" with just the paths. After \"--\"\n";
    script += "# every argument is a path, even one that looks like the flag.\n";
    script += "wait=0\n";
    script += "paths=0\n";
    // The loop takes each original argument from the front and puts the kept ones at the back, so
    // their order survives. "-w a -- -w" becomes "a -- -w" with wait=1.
    script += "count=$#\n";
    script += "while [ \"$count\" -gt 0 ]; do\n";
    script += "  arg=\"$1\"; shift; count=$((count - 1))\n";
    script += "  if [ \"$paths\" -eq 1 ]; then set -- \"$@\" \"$arg\"; continue; fi\n";
    script += "  case \"$arg\" in\n";
    script += "    -w|--wait) wait=1 ;;\n";
    script += "    --) paths=1; set -- \"$@\" \"$arg\" ;;\n";
    script += "    *) set -- \"$@\" \"$arg\" ;;\n";
    script += "  esac\n";
    script += "done\n";
    script += "\n";
    script += "# A bare `tamb` (or just `-w`) opens the current directory as a workspace. A folder\n";
    script += "# has no tab to wait on, so it never takes the wait path.\n";
    script += "if [ $# -eq 0 ]; then\n";
    script += "  exec \"$APP\" --detach \"$(pwd)\"\n";
    script += "fi\n";
    script += "\n";
    script += "# No wait: hand the paths to Tamb and return. A running Tamb takes them over;\n";
    script += "# else Tamb starts in the background, and a start that fails says why.\n";
    script += "if [ \"$wait\" -ne 1 ]; then\n";
    script += "  exec \"$APP\" --detach \"$@\"\n";
    script += "fi\n";
    script += "\n";
    // Produces what decodeBase64URLString accepts: no line breaks, "-" and "_" for "+" and "/",
    // and no "=".
    script += "b64() { printf '%s' \"$1\" | base64 | tr -d '\\n' | tr '+/' '-_' | tr -d '='; }\n";
    // handleURL skips paths that do not start with "/", so relative ones are completed here.
    script += "abspath() { case \"$1\" in /*) printf '%s' \"$1\" ;; *) printf '%s/%s' \"$(pwd)\" \"$1\" ;; esac; }\n";
    script += "\n";
    script += "# The sentinel lives in the private folder of this user's Tamb, which Tamb names.\n";
    script += "RUNTIME=\"$(\"$APP\" --runtime-folder)\" || exit 1\n";
    // The name must begin with CLIWait::sentinelPrefix and lie directly in the runtime folder, or
    // acceptableSentinel refuses the request.
    script += "sentinel=\"$(mktemp \"$RUNTIME/tamb-wait.XXXXXX\")\" || exit 1\n";
    script += "trap 'rm -f \"$sentinel\"' EXIT INT TERM\n";
    script += "url=\"$SCHEME://wait?s=$(b64 \"$sentinel\")\"\n";
    script += "for f in \"$@\"; do\n";
    script += "  [ \"$f\" = \"--\" ] && continue\n";
    script += "  url=\"$url&f=$(b64 \"$(abspath \"$f\")\")\"\n";
    script += "done\n";
    script += "# A running Tamb takes the wait, else Tamb starts in the background; a refusal\n";
    script += "# or a failed start ends the wait here, with its message.\n";
    script += "\"$APP\" --detach \"$url\" || exit 1\n";
    script += "# Block until the app deletes the sentinel (all tracked tabs closed / app quit).\n";
    script += "# The app holds a lock on the sentinel while it waits: a free lock on a\n";
    script += "# sentinel still there means the Tamb that took the wait is gone.\n";
    script += "while [ -e \"$sentinel\" ]; do\n";
    // Getting the lock means nobody holds it. As release deletes the sentinel before unlocking,
    // the second -e test tells a finished wait from a dead Tamb. This needs the lock to be taken
    // before the --detach call above returns. Without a flock command, the loop just polls for the
    // file.
    script += "  if command -v flock >/dev/null 2>&1 && { flock -n 9; } 2>/dev/null 9<\"$sentinel\" && [ -e \"$sentinel\" ]; then\n";
    script += "    echo \"tamb: Tamb ended before the file was closed; not waiting any more.\" >&2\n";
    script += "    exit 1\n";
    script += "  fi\n";
    script += "  sleep 0.15\n";
    script += "done";
    return script;
}

std::optional<std::string> existingCommandProblem(const std::string &path, const std::string &executable)
{
    struct stat info {};
    // lstat also finds a dangling link, which counts as something already there.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt; // nothing there yet
    struct stat own {};
    // Device and inode are compared through links, so a link or hard link to the executable is
    // recognised under any name.
    if (::stat(path.c_str(), &info) == 0 && ::stat(executable.c_str(), &own) == 0 && info.st_dev == own.st_dev &&
        info.st_ino == own.st_ino)
        return path + " is Tamb itself; the command was not written over it.";
    // info was overwritten by the stat above, so the entry itself is examined again; a link is
    // refused whatever it points to.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return path + " exists and is not Tamb\u2019s command; it was left as it is.";
    Result<std::string> contents = readFile(path);
    // The text after these two lines is not compared, so a command with a different body can still
    // be replaced. An unreadable file counts as foreign.
    const std::string expected = "#!/bin/sh\n" + std::string(shellScriptMarker) + "\n";
    if (!contents || !contents->starts_with(expected)) return path + " exists and is not Tamb\u2019s command; it was left as it is.";
    return std::nullopt;
}

std::optional<std::string> installShellScript(const std::string &folder, const std::string &script, const std::string &executable,
                                              std::string *installedPath)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "Couldn\u2019t create " + folder + ": " + error.message();
    const std::string path = folder + "/tamb";
    if (std::optional<std::string> problem = existingCommandProblem(path, executable)) return problem;
    AtomicWriteOptions options;
    options.newFileMode = 0755;
    if (Result<void> written = writeFileAtomically(path, script, options); !written) return written.error().message;
    // chmod ignores the umask, so the mode is exactly 0755 whether the file is new or replaced.
    if (::chmod(path.c_str(), 0755) != 0) return "Couldn\u2019t make " + path + " executable: " + std::strerror(errno);
    // Set on success alone; on an error the caller's string is left untouched.
    if (installedPath) *installedPath = path;
    return std::nullopt;
}

} // namespace tamb::shell
