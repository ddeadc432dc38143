#pragma once

#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/Registry.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace wlsupervisor {

struct KeeperSettings {
    int protocolVersion = 2;
    size_t outCap = 8388608;  // "stdout" and any role but "stderr" and "pty"
    size_t errCap = 262144;   // "stderr"
    size_t ptyCap = 1048576;  // "pty", keeps the tail
    int pruneInterval = 256;
    double grace = 2.0;       // seconds between SIGTERM and SIGKILL
    std::chrono::milliseconds holdTick{250};
    // A claimant that stops reading cannot stall the keeper (and with it
    // the hold window) for longer than this per write.
    std::chrono::seconds claimantSendTimeout{5};
    // The longest hold window honoured, whatever the application asks.
    double maximumHoldSeconds = 86400;
};

// The session keeper: one thread, two poll loops. While the application is
// attached it records children; when the application's channel ends it
// terminates what may not outlive the application, holds the rest for a
// claimant on the rendezvous socket, then terminates what nobody claimed.
class Keeper {
public:
    explicit Keeper(int applicationChannel = STDIN_FILENO, KeeperSettings settings = {});
    ~Keeper();
    Keeper(const Keeper &) = delete;
    Keeper &operator=(const Keeper &) = delete;

    // The whole life after start-up: bind, attached loop, detach, hold,
    // close. Returns the exit status (always 0).
    int run(const std::optional<std::string> &rendezvousPath);

    // Failures are logged; the keeper then goes on without a socket.
    bool openRendezvousSocket(const std::string &path);
    void closeRendezvousSocket();
    void runAttached();
    void runHoldPhase();

    // Consumes `descriptors` (recorded by a successful register, closed
    // otherwise). Never writes anything back.
    void handleAppMessage(std::string_view line, std::vector<int> descriptors);

    enum class ClaimantOutcome {
        Continue,   // go on reading the claimant's lines
        Finished,   // bye, or a refused hello: the hold ends
        Broken,     // a hand-over could not be written: drop the connection
    };
    ClaimantOutcome handleClaimantMessage(std::string_view line, int connection);

    void bufferHeldOutput(Registration &registration, const std::string &role);
    Json listEntry(const Registration &registration) const;
    enum class HandOverResult { NoSuchSession, Handed, Vanished };
    HandOverResult handOver(const std::optional<std::string> &key, int connection);

    Registry &registry() { return m_registry; }
    const KeeperSettings &settings() const { return m_settings; }
    std::optional<double> detachHoldSeconds() const { return m_detachHoldSeconds; }
    int listener() const { return m_listener; }

private:
    void handleRegister(const Json &message, std::vector<int> &descriptors);
    size_t capForRole(const std::string &role) const;
    // Accepts one connection; -1 when that fails or the peer is another user.
    int acceptSameUser();
    void sendReply(int connection, const Json &reply);

    int m_applicationChannel;
    KeeperSettings m_settings;
    Registry m_registry;
    std::optional<double> m_detachHoldSeconds;
    int m_listener = -1;
    std::optional<std::string> m_listenerPath;
};

} // namespace wlsupervisor
