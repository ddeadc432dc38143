#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "foundation/Result.h"

namespace tamb::testing {

// A real Secret Service for one test process: a private D-Bus session bus
// (its own configuration, so nothing is auto-started on it) and a
// gnome-keyring-daemon serving it, with a "login" keyring created and
// unlocked under the test's private XDG_DATA_HOME. start() points
// DBUS_SESSION_BUS_ADDRESS of this process at the private bus; stop() (or
// the destructor) ends both daemons, reaps them and restores the variable.
//
// GLib keeps one session-bus connection per process and does not let go
// of it once it is closed, so a process should start one keyring only:
// tests use shared().
class PrivateKeyring {
public:
    // The process's keyring, started on first use and ended at exit.
    static PrivateKeyring &shared();

    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Blocking, a few seconds at most.
    Result<void> start();
    void stop();
    bool isRunning() const;

    // Ends only the keyring daemon, leaving the bus: the Secret Service is
    // then unreachable, as on a desktop without a keyring. startService()
    // brings it back with the same keyring files.
    void stopService();
    Result<void> startService();
    // Ends the keyring daemon and starts it again while this process's
    // Secret Service client keeps its connection and session, as when a
    // desktop restarts its keyring under a running program.
    Result<void> restartServiceUnderClient();
    const std::string &busAddress() const;
    // The bus and keyring daemons' process ids, while they run. Each ends
    // with the thread that started it (and so with a test process that is
    // killed and runs no exit handler).
    std::vector<pid_t> daemons() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tamb::testing
