/*
 * Runs a dbus-daemon and a gnome-keyring-daemon as children and makes this process use them as its
 * session bus and Secret Service. start() writes the bus configuration, reads the address the bus
 * prints, brings the keyring up through startService() and changes DBUS_SESSION_BUS_ADDRESS last,
 * so a start that fails leaves the variable alone. stopService() and startService() can then
 * replace the keyring under a living bus. Private holds the state they share; a pid of -1 there
 * means no such child.
 */
#include "foundation/testing/PrivateKeyring.h"

#include "foundation/AtomicFile.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EndsWithTheTest.h"
#include "foundation/testing/TestEnvironment.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tamb::testing {

namespace {

using namespace std::chrono_literals;

// start() puts its temporary folder in place of @FOLDER@. No service directories are listed, so
// the bus has nothing it could activate by itself.
constexpr const char *kBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@FOLDER@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Asks over a connection of its own, leaving GLib's shared session-bus connection out of it. A
// failed connection or call counts as "no owner": the loop in startService() then tries again, and
// the one in stopService() ends.
bool nameHasOwner(const std::string &address, const char *name)
{
    GError *error = nullptr;
    // The message-bus flag makes GLib say Hello while connecting, which a bus demands before other
    // calls.
    GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
        address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    GVariant *reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean value = FALSE;
        g_variant_get(reply, "(b)", &value);
        owned = value;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

// Returns only once the child is reaped: SIGTERM gets three seconds, then SIGKILL and a wait
// without limit. The caller's pid becomes -1, so a second call does nothing.
void endChild(pid_t &pid)
{
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so
    // neither may get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!waitForExitBlocking(pid, 3000ms)) {
        ::kill(pid, SIGKILL);
        (void)waitForExitBlocking(pid);
    }
    pid = -1;
}

} // namespace

struct PrivateKeyring::Private {
    std::string folder;
    std::string address;
    pid_t bus = -1;
    pid_t keyring = -1;
    std::map<std::string, std::string> environment;
    // Empty when the variable was unset before start(), in which case stop() unsets it instead of
    // leaving an empty value.
    std::optional<std::string> previousAddress;
    bool addressSet = false;
    // True only within restartServiceUnderClient(); keeps stopService() and startService() from
    // disconnecting libsecret.
    bool keepClient = false;
};

PrivateKeyring::PrivateKeyring() : d(std::make_unique<Private>()) {}

PrivateKeyring &PrivateKeyring::shared()
{
    // Never destroyed; the daemons are ended by the exit handler.
    static PrivateKeyring *keyring = [] {
        auto *created = new PrivateKeyring;
        std::atexit([] { shared().stop(); });
        return created;
    }();
    return *keyring;
}

PrivateKeyring::~PrivateKeyring() { stop(); }

bool PrivateKeyring::isRunning() const { return d->keyring > 0; }

const std::string &PrivateKeyring::busAddress() const { return d->address; }

std::vector<pid_t> PrivateKeyring::daemons() const
{
    std::vector<pid_t> running;
    for (const pid_t pid : {d->bus, d->keyring})
        if (pid > 0) running.push_back(pid);
    return running;
}

Result<void> PrivateKeyring::start()
{
    if (isRunning()) return success();
    d->folder = makeTemporaryFolder("keyring");
    std::string configuration = kBusConfiguration;
    // 8 is the length of "@FOLDER@": with the folder /tmp/k the line reads unix:dir=/tmp/k.
    configuration.replace(configuration.find("@FOLDER@"), 8, d->folder);
    const std::string configurationPath = d->folder + "/bus.conf";
    if (Result<void> written = writeFileAtomically(configurationPath, configuration); !written) return written.error();

    std::map<std::string, std::string> environment = currentEnvironment();
    environment.erase("DBUS_SESSION_BUS_ADDRESS");

    SpawnRequest bus;
    bus.executable = "dbus-daemon";
    // With --nofork the spawned process stays the daemon itself, so its pid is the one to signal
    // and reap. The address goes to descriptor 1, the pipe read below.
    bus.arguments = {"--config-file=" + configurationPath, "--nofork", "--nopidfile", "--print-address=1"};
    bus.environment = environment;
    bus.stdoutMode = SpawnRequest::Stdio::Pipe;
    bus.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> busProcess = spawnProcess(endingWithTheTest(bus));
    if (!busProcess) return Error("cannot start dbus-daemon: " + busProcess.error().message);
    d->bus = busProcess->pid();
    // The daemon picks the socket's name within the folder, so the address is known only from this
    // line.
    std::optional<std::string> address = readLine(busProcess->stdoutDescriptor(), 5000ms);
    if (!address || address->empty()) {
        stop();
        return Error("dbus-daemon did not print its address");
    }
    d->address = *address;

    d->environment = environment;
    if (Result<void> service = startService(); !service) {
        stop();
        return service;
    }

    // Copied into a string before setenv() replaces the value that getenv() points to.
    if (const char *previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) d->previousAddress = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", d->address.c_str(), 1);
    d->addressSet = true;
    return success();
}

// Needs a running bus and does nothing when the keyring already runs. Success means that the
// Secret Service name is owned on the bus, not merely that the process was spawned.
Result<void> PrivateKeyring::startService()
{
    if (d->keyring > 0) return success();
    if (d->bus <= 0) return Error("the private bus is not running");
    // --unlock reads the login password from stdin and creates the "login"
    // keyring with it when there is none; it becomes the default collection.
    std::map<std::string, std::string> environment = d->environment;
    environment["DBUS_SESSION_BUS_ADDRESS"] = d->address;
    SpawnRequest keyring;
    keyring.executable = "gnome-keyring-daemon";
    keyring.arguments = {"--foreground", "--unlock", "--components=secrets"};
    keyring.environment = environment;
    keyring.stdinMode = SpawnRequest::Stdio::Pipe;
    keyring.stdoutMode = SpawnRequest::Stdio::Null;
    keyring.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> keyringProcess = spawnProcess(endingWithTheTest(keyring));
    if (!keyringProcess) return Error("cannot start gnome-keyring-daemon: " + keyringProcess.error().message);
    d->keyring = keyringProcess->pid();
    const std::string password = "tamb-test";
    (void)!::write(keyringProcess->stdinDescriptor(), password.data(), password.size());
    // Closing the pipe ends the password, which is written without a newline.
    keyringProcess->closeStdin();

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!nameHasOwner(d->address, "org.freedesktop.secrets")) {
        if (tryReap(d->keyring)) {
            // tryReap() has already collected the child, so the pid is only forgotten: the system
            // may give the number to another process, which endChild() would then signal.
            d->keyring = -1;
            return Error("gnome-keyring-daemon ended before it served the private bus");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            endChild(d->keyring);
            return Error("gnome-keyring-daemon did not come up on the private bus");
        }
        std::this_thread::sleep_for(20ms);
    }
    // libsecret caches its service proxy; make it look the service up again.
    if (!d->keepClient) secret_service_disconnect();
    return success();
}

// The flag spans both halves, so neither drops the client, and it is reset even when the new
// daemon fails to start.
Result<void> PrivateKeyring::restartServiceUnderClient()
{
    d->keepClient = true;
    stopService();
    Result<void> started = startService();
    d->keepClient = false;
    return started;
}

void PrivateKeyring::stopService()
{
    if (!d->keepClient) secret_service_disconnect();
    endChild(d->keyring);
    // Wait until the bus has noticed, so the next call fails at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Without a bus there is nothing to ask. After five seconds the wait ends without an error,
    // even if the name still has an owner.
    while (d->bus > 0 && nameHasOwner(d->address, "org.freedesktop.secrets") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
}

// Also cleans up after a start() that failed halfway: addressSet is still false then, so only the
// daemons are ended.
void PrivateKeyring::stop()
{
    if (d->addressSet) {
        // libsecret keeps one connection per process; drop it with the bus.
        secret_service_disconnect();
        if (d->previousAddress)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", d->previousAddress->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        d->addressSet = false;
    }
    endChild(d->keyring);
    endChild(d->bus);
}

} // namespace tamb::testing
