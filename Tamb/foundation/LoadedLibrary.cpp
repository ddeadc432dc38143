/*
 * Opens a shared library with dlopen and looks up its functions with dlsym; after a failed open,
 * every lookup returns null.
 */
#include "foundation/LoadedLibrary.h"

#include <dlfcn.h>

namespace tamb {

LoadedLibrary::LoadedLibrary(const std::string &soname) : m_soname(soname)
{
    m_handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = ::dlerror();
        m_failure = soname + " could not be loaded" + (why ? std::string(" (") + why + ")" : std::string());
    }
}

void *LoadedLibrary::symbol(const char *name)
{
    if (!m_handle) return nullptr;
    void *found = ::dlsym(m_handle, name);
    // Only the first failure is kept; later missing names leave it as it is.
    if (!found && m_failure.empty()) m_failure = m_soname + " has no " + name;
    return found;
}

} // namespace tamb
