#pragma once

#include <string>

namespace tamb {

// A shared library opened when it is first needed (dlopen), never closed,
// and the functions taken from it (dlsym): for a library most runs never
// use, which a link would have every launch load and relocate before main.
// Its functions' names are looked up in it and in the libraries it brings.
class LoadedLibrary {
public:
    // Opens `soname` at once, on the calling thread.
    explicit LoadedLibrary(const std::string &soname);
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // The function called `name`, or null (then `failure` says why).
    template<class Function>
    void take(Function *&slot, const char *name)
    {
        slot = reinterpret_cast<Function *>(symbol(name));
    }

    // Empty while the library and every function taken were found; else
    // what was missing first, in words for an error message.
    const std::string &failure() const { return m_failure; }

private:
    void *symbol(const char *name);

    std::string m_soname;
    void *m_handle = nullptr;
    std::string m_failure;
};

} // namespace tamb
