/*
 * Decides from the environment and the file system alone, without connecting to a bus; a non-empty
 * address is taken at its word.
 */
#include "foundation/SessionBus.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

bool sessionBusExists()
{
    if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    // As libdbus takes it: a socket, and this user's.
    struct stat status {};
    const std::string socket = std::string(runtime) + "/bus";
    // lstat does not follow links, so a symbolic link to a socket does not count.
    return ::lstat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

} // namespace tamb
