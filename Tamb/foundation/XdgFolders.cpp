/*
 * Finds the user's folders from the environment afresh on each call. The config, data and cache
 * folders fall back to a place under the home folder, which itself falls back to the password
 * database and then to the root.
 */
#include "foundation/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tamb::xdg {

namespace {

std::string absoluteVariable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::string underHome(const char *variable, const char *relative)
{
    std::string value = absoluteVariable(variable);
    if (!value.empty()) return value;
    return homeFolder() + "/" + relative;
}

} // namespace

std::string homeFolder()
{
    std::string home = absoluteVariable("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when no entry matches, leaving found null, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string configHome() { return underHome("XDG_CONFIG_HOME", ".config"); }
std::string dataHome() { return underHome("XDG_DATA_HOME", ".local/share"); }
std::string cacheHome() { return underHome("XDG_CACHE_HOME", ".cache"); }
std::string runtimeDirectory() { return absoluteVariable("XDG_RUNTIME_DIR"); }

} // namespace tamb::xdg
