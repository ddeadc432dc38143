#pragma once

namespace tamb::shell {

// Keeps the process off a session bus that does not exist. On a display
// without one (sessionBusExists() is false), libdbus starts a bus for the
// display (dbus-launch --autolaunch) the first time anything in the
// process asks for the session bus, Qt's own accessibility bridge and
// menus included, and that bus outlives the application.
//
// Made before the application object: while no bus exists, libdbus is
// pointed at an address that cannot be reached and cannot start a bus.
// settle(), once the application object exists, makes Qt's session
// connection there: it fails at once, and both Qt and libdbus keep that
// answer for the process's life, so every later ask fails at once too.
// The address is then taken out of the environment again, and children
// see the session as it was. With a bus, neither step does anything.
class SessionBusGuard {
public:
    SessionBusGuard();
    SessionBusGuard(const SessionBusGuard &) = delete;
    SessionBusGuard &operator=(const SessionBusGuard &) = delete;

    void settle();

private:
    bool m_keptOff = false;
};

} // namespace tamb::shell
