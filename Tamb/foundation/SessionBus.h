#pragma once

namespace tamb {

// Whether this login session has a D-Bus session bus to talk to: one named
// by DBUS_SESSION_BUS_ADDRESS, or the user bus, the socket "bus" of this
// user's in XDG_RUNTIME_DIR. Without either, libdbus and GDBus would start
// a bus for the display at the first ask (dbus-launch --autolaunch), and
// that bus, with the daemons it activates, outlives the application: the
// application asks no bus then.
bool sessionBusExists();

} // namespace tamb
