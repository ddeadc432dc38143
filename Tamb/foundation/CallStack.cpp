#include "foundation/CallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tamb {

std::string demangledName(const char *name)
{
    if (!name) return "?";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> result(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && result ? std::string(result.get()) : std::string(name);
}

// Kept out of line so that the frame skipped below is always this one.
[[gnu::noinline]] std::vector<std::string> currentCallStackLines(std::size_t maxFrames)
{
    std::vector<void *> addresses(maxFrames + 1);
    const int depth = ::backtrace(addresses.data(), int(addresses.size()));
    std::vector<std::string> lines;
    // Frame 0 is this function; the caller is the innermost frame reported.
    for (int i = 1; i < depth && lines.size() < maxFrames; ++i) {
        Dl_info info {};
        const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        std::string image = "???";
        std::string symbol;
        if (::dladdr(addresses[i], &info) != 0) {
            if (info.dli_fname) {
                image = info.dli_fname;
                if (auto slash = image.rfind('/'); slash != std::string::npos) image.erase(0, slash + 1);
                for (char &c : image)
                    if (c == ' ') c = '_';
            }
            if (info.dli_sname) {
                symbol = demangledName(info.dli_sname) + " + "
                    + std::to_string(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
            } else if (info.dli_fbase) {
                symbol = image + " + " + std::to_string(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
            }
        }
        if (symbol.empty()) symbol = "???";
        char addressText[32];
        std::snprintf(addressText, sizeof addressText, "0x%016llx", static_cast<unsigned long long>(address));
        lines.push_back(std::to_string(lines.size()) + " " + image + " " + addressText + " " + symbol);
    }
    return lines;
}

} // namespace tamb
