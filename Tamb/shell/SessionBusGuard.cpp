#include "shell/SessionBusGuard.h"

#include "foundation/SessionBus.h"

#include <QtCore/QtGlobal>
#include <QtDBus/QDBusConnection>

namespace tamb::shell {

namespace {

constexpr const char *addressVariable = "DBUS_SESSION_BUS_ADDRESS";
// A socket path under a file: the connect fails at once on every system,
// and no bus is started for an address that names its socket.
constexpr const char *unreachableAddress = "unix:path=/dev/null/no-session-bus";

} // namespace

SessionBusGuard::SessionBusGuard()
{
    if (sessionBusExists()) return;
    m_keptOff = true;
    qputenv(addressVariable, unreachableAddress);
}

void SessionBusGuard::settle()
{
    if (!m_keptOff) return;
    (void)QDBusConnection::sessionBus();
    qunsetenv(addressVariable);
}

} // namespace tamb::shell
