/*
 * Names the rendezvous sockets and pointer files, publishes the pointer, connects to an earlier
 * keeper's socket and removes leftovers. The path getters build on the one Location held by the
 * object and give nothing when the folder they need is absent. The list from candidatePointerPaths
 * is what findPredecessor searches, and a path found there is what connectSocket opens and checks
 * for a peer of the same user. Publishing writes the pointer before it sweeps, and the sweep
 * spares sockets that the other pointer files still name.
 */
#include "agents/SupervisorRendezvous.h"

#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/FolderNames.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace tamb {

namespace {

// A pointer file's text; nothing when unreadable. Never follows a link.
std::optional<std::string> readPointer(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        // The size test comes before the append, so the text ends at no more than 65536 + 4096
        // bytes; a longer file is cut there, not refused.
        if (count == 0 || text.size() > 65536) break;
        text.append(chunk, size_t(count));
    }
    ::close(descriptor);
    return text;
}

// Follows links and accepts a file of whatever type; whether somebody listens shows only in
// connectSocket.
bool exists(const std::string &path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

// Only this user's sockets are ever removed, never through a link.
bool isOwnSocket(const std::string &path, struct stat *out = nullptr)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return false;
    if (out) *out = info;
    return true;
}

} // namespace

SupervisorRendezvous SupervisorRendezvous::forThisProcess()
{
    Location location;
    if (Result<std::string> runtime = appRuntimeDirectory()) {
        const std::string folder = *runtime + "/sv";
        // A folder that cannot be made private leaves socketDirectory empty, and the getters then
        // give neither a socket nor a pointer path.
        if (storage::ensurePrivateFolder(folder)) location.socketDirectory = folder;
    }
    location.instanceName = instanceNameFor(ownExecutablePath());
    const std::string dataHome = xdg::dataHome();
    if (!dataHome.empty()) location.legacyDirectory = dataHome + "/Tamb/supervisor";
    location.processId = ::getpid();
    return SupervisorRendezvous(std::move(location));
}

std::string SupervisorRendezvous::instanceNameFor(std::string_view installPath)
{
    // The low bits of a product depend only on the low bits of its factors, so 64-bit FNV
    // constants cut to 32 bits give the same digits as cutting the full hash at the end.
    uint32_t hash = 0x84222325u;
    const auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x1B3u;
    };
    for (const char byte : installPath) mix((unsigned char)byte);
    mix('#');
    // Eight digits and the closing NUL; %08x pads with zeros, so a hash of 0x1b3 gives 000001b3.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

std::optional<std::string> SupervisorRendezvous::newSocketPath() const
{
    if (!m_location.socketDirectory) return std::nullopt;
    // Instance 0a1b2c3d in process 4242 gives 0a1b2c3d-4242.sock; sweepStale recognises sockets by
    // that ending.
    return *m_location.socketDirectory + "/" + m_location.instanceName + "-" + std::to_string(m_location.processId) + ".sock";
}

std::optional<std::string> SupervisorRendezvous::pointerPath() const
{
    if (!m_location.socketDirectory) return std::nullopt;
    return *m_location.socketDirectory + "/" + m_location.instanceName + ".current";
}

std::optional<std::string> SupervisorRendezvous::legacyPointerPath() const
{
    if (!m_location.legacyDirectory) return std::nullopt;
    return *m_location.legacyDirectory + "/sv-" + m_location.instanceName + ".current";
}

std::vector<std::string> SupervisorRendezvous::candidatePointerPaths() const
{
    std::vector<std::string> paths;
    // findPredecessor stops at the first match, so this order decides which pointer wins.
    if (auto path = pointerPath()) paths.push_back(*path);
    if (auto path = legacyPointerPath()) paths.push_back(*path);
    return paths;
}

void SupervisorRendezvous::publishSocketPath(const std::string &socketPath, bool sweepNow) const
{
    const auto pointer = pointerPath();
    if (!pointer) return;
    // A failed write only means no successor will find this keeper.
    (void)writeFileAtomically(*pointer, socketPath, AtomicWriteOptions{.newFileMode = 0600, .syncDirectory = false});
    if (sweepNow) {
        sweepAll();
        return;
    }
    // The job works on a copy, so it does not need this object to live until the queue runs it.
    computeQueue().async([copy = *this] { copy.sweepAll(); });
}

void SupervisorRendezvous::sweepAll() const
{
    // Without a socket folder this is empty and equals no path in the sweep, so no pointer is
    // exempt.
    const std::string ownPointer = pointerPath().value_or("");
    if (m_location.socketDirectory) sweepStale(*m_location.socketDirectory, ownPointer);
    if (m_location.legacyDirectory) {
        const std::string legacy = *m_location.legacyDirectory;
        struct stat info{};
        // A link in place of the folder is left alone, together with whatever it leads to.
        if (::lstat(legacy.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        sweepStale(legacy, ownPointer);
        // rmdir refuses a folder that is not empty, so a file added since the listing survives.
        if (folderEntryNames(legacy).empty()) ::rmdir(legacy.c_str());
    }
}

std::optional<std::string> SupervisorRendezvous::findPredecessor(const std::vector<std::string> &pointerFiles, const std::string &ownSocketPath)
{
    for (const std::string &pointer : pointerFiles) {
        const auto text = readPointer(pointer);
        if (!text) continue;
        const std::string path(trimmed(*text, WhiteSpace::Ascii));
        // A pointer to our own socket does not end the search; a later one may still name a
        // predecessor.
        if (path.empty() || path == ownSocketPath) continue;
        if (exists(path)) return path;
    }
    return std::nullopt;
}

int SupervisorRendezvous::connectSocket(const std::string &path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    if (path.size() > maxSocketPathBytes) {
        ::close(socket);
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most 103 bytes go into the 108 of sun_path, so the path
    // stays NUL-terminated.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // close may change errno, so the reason is saved first.
        const int error = errno;
        ::close(socket);
        // Refused: nobody listens any more. Other failures (a keeper with a
        // full backlog, a socket of someone else) leave the file alone.
        if (error == ECONNREFUSED && isOwnSocket(path)) ::unlink(path.c_str());
        return -1;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel reports the peer's user, so this does not rest on the socket file's owner or
    // mode.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::geteuid()) {
        ::close(socket);
        return -1;
    }
    const timeval timeout{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

void SupervisorRendezvous::sweepStale(const std::string &folder, const std::string &ownPointerFile, double maximumAgeSeconds)
{
    const std::vector<std::string> names = folderEntryNames(folder);
    std::set<std::string> liveSockets;
    for (const std::string &name : names) {
        if (!name.ends_with(".current")) continue;
        const std::string path = folder + "/" + name;
        if (path == ownPointerFile) continue;
        const auto text = readPointer(path);
        const std::string target = text ? std::string(trimmed(*text, WhiteSpace::Ascii)) : std::string();
        if (!target.empty() && exists(target)) {
            // Only the base name is kept, because the second pass compares names within this
            // folder: /run/sv/ab-7.sock becomes ab-7.sock. Without a slash, npos + 1 is 0 and the
            // whole text stays.
            liveSockets.insert(target.substr(target.rfind('/') + 1));
            continue;
        }
        struct stat info{};
        // Reached for an unreadable or blank pointer too, and for a link, which readPointer will
        // not open; unlink then removes the link, not its target.
        if (::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid()) ::unlink(path.c_str());
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With now at 10000 and an age of 3600 the cutoff is 6400: a socket changed at 6399 goes, one
    // changed at 6400 stays.
    const double cutoff = double(now.tv_sec) - maximumAgeSeconds;
    for (const std::string &name : names) {
        if (!name.ends_with(".sock") || liveSockets.count(name)) continue;
        const std::string path = folder + "/" + name;
        struct stat info{};
        if (!isOwnSocket(path, &info)) continue;
        if (double(info.st_mtim.tv_sec) < cutoff) ::unlink(path.c_str());
    }
}

} // namespace tamb
