#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace tamb {

// Where the session keeper's rendezvous socket lives and how the next
// instance finds it. Sockets and pointer files live in the per-user 0700
// runtime folder ("sv"); each install location has its own instance name,
// each application process its own socket, and a pointer file
// "<instance>.current" names the newest keeper's socket.
class SupervisorRendezvous {
public:
    struct Location {
        // Nothing when no private folder could be made: then no keeper is
        // given a socket and no predecessor is looked for.
        std::optional<std::string> socketDirectory;
        std::string instanceName;
        // Older folder, only read and swept.
        std::optional<std::string> legacyDirectory;
        pid_t processId = 0;
    };

    explicit SupervisorRendezvous(Location location) : m_location(std::move(location)) {}
    // The runtime folder's "sv", the instance name of this executable's
    // path, this process's id.
    static SupervisorRendezvous forThisProcess();

    // Eight lowercase hex digits: the low 32 bits of FNV-1a over the
    // install path followed by "#".
    static std::string instanceNameFor(std::string_view installPath);

    const Location &location() const { return m_location; }
    // "<instance>-<pid>.sock" in the socket folder.
    std::optional<std::string> newSocketPath() const;
    std::optional<std::string> pointerPath() const;
    std::optional<std::string> legacyPointerPath() const;
    // The pointer files to try, newest scheme first.
    std::vector<std::string> candidatePointerPaths() const;

    // Writes the pointer file (atomically), then sweeps both folders in the
    // background (synchronously when `sweepNow`).
    void publishSocketPath(const std::string &socketPath, bool sweepNow = false) const;
    // The first pointer file naming an existing socket other than our own.
    static std::optional<std::string> findPredecessor(const std::vector<std::string> &pointerFiles, const std::string &ownSocketPath);
    // A connected socket with a 5 s receive time-out whose peer runs as this
    // user, or -1. A socket of ours that refuses connections is stale and
    // removed.
    static int connectSocket(const std::string &path);
    // Removes pointer files naming nothing, and sockets of this user older
    // than `maximumAgeSeconds` that no pointer file names.
    static void sweepStale(const std::string &folder, const std::string &ownPointerFile, double maximumAgeSeconds = 3600);
    // Both sweeps, then the legacy folder when it is empty.
    void sweepAll() const;

    static constexpr size_t maxSocketPathBytes = 103;

private:
    Location m_location;
};

} // namespace tamb
