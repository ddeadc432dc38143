#include "foundation/CallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tamb {

std::string demangledName(const char *name)
{
    if (!name) return "?";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> result(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && result ? std::string(result.get()) : std::string(name);
}

namespace {

// The functions of the running executable, from its own symbol table: the
// libraries linked into it statically export nothing, so the dynamic
// loader cannot name their frames. Read once, on first use; empty when the
// executable is stripped or cannot be read.
class ExecutableSymbols {
public:
    static const ExecutableSymbols &shared()
    {
        static const ExecutableSymbols table;
        return table;
    }
    // The function holding `address` (an address of this executable loaded
    // at `base`), with its start; null when none does.
    const char *find(std::uintptr_t address, std::uintptr_t base, std::uintptr_t &start) const
    {
        const std::uintptr_t key = m_relative ? address - base : address;
        auto after = std::upper_bound(m_symbols.begin(), m_symbols.end(), key,
                                      [](std::uintptr_t value, const Symbol &symbol) { return value < symbol.start; });
        if (after == m_symbols.begin()) return nullptr;
        const Symbol &symbol = *(after - 1);
        if (key >= symbol.start + std::max<std::uintptr_t>(symbol.size, 1)) return nullptr;
        start = m_relative ? symbol.start + base : symbol.start;
        return m_names + symbol.name;
    }

private:
    struct Symbol {
        std::uintptr_t start = 0, size = 0;
        std::size_t name = 0;
    };

    ExecutableSymbols()
    {
        const int descriptor = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC); // own copy: the running image itself, not its path (a rebuilt file there has other symbols)
        if (descriptor < 0) return;
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && status.st_size > off_t(sizeof(Elf64_Ehdr))) {
            const std::size_t length = std::size_t(status.st_size);
            void *mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (mapped != MAP_FAILED) {
                read(static_cast<const unsigned char *>(mapped), length, descriptor);
                ::munmap(mapped, length);
            }
        }
        ::close(descriptor);
    }

    // Every bound checked: a file that is not a sound ELF image names nothing.
    void read(const unsigned char *file, std::size_t length, int descriptor)
    {
        Elf64_Ehdr header;
        std::memcpy(&header, file, sizeof header);
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return;
        if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0 ||
            header.e_shoff > length || header.e_shnum > (length - header.e_shoff) / sizeof(Elf64_Shdr))
            return;
        m_relative = header.e_type == ET_DYN;
        const auto section = [&](std::size_t index) {
            Elf64_Shdr value;
            std::memcpy(&value, file + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof value);
            return value;
        };
        const auto inside = [&](std::uint64_t offset, std::uint64_t size) { return offset <= length && size <= length - offset; };
        for (std::size_t index = 0; index < header.e_shnum; ++index) {
            const Elf64_Shdr table = section(index);
            if (table.sh_type != SHT_SYMTAB || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header.e_shnum) continue;
            const Elf64_Shdr strings = section(table.sh_link);
            if (!inside(table.sh_offset, table.sh_size) || !inside(strings.sh_offset, strings.sh_size) || strings.sh_size == 0 ||
                file[strings.sh_offset + strings.sh_size - 1] != '\0')
                continue;
            // The names stay in the file, mapped on their own and read only
            // when a stack is named: a copy would hold megabytes of them
            // (every symbol's) for the whole run. The kernel refuses writes
            // to a running executable, so the mapping keeps its bytes.
            const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
            const std::size_t from = std::size_t(strings.sh_offset) / page * page;
            const std::size_t span = std::size_t(strings.sh_offset) - from + std::size_t(strings.sh_size);
            void *names = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE, descriptor, off_t(from));
            if (names == MAP_FAILED) continue;
            m_names = static_cast<const char *>(names) + (std::size_t(strings.sh_offset) - from);
            m_namesSize = std::size_t(strings.sh_size);
            const std::size_t count = table.sh_size / sizeof(Elf64_Sym);
            m_symbols.reserve(count / 2);
            for (std::size_t at = 0; at < count; ++at) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, file + table.sh_offset + at * sizeof(Elf64_Sym), sizeof symbol);
                if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 ||
                    symbol.st_name >= m_namesSize)
                    continue;
                m_symbols.push_back({std::uintptr_t(symbol.st_value), std::uintptr_t(symbol.st_size), symbol.st_name});
            }
            m_symbols.shrink_to_fit();
            break;
        }
        std::sort(m_symbols.begin(), m_symbols.end(), [](const Symbol &a, const Symbol &b) { return a.start < b.start; });
    }

    std::vector<Symbol> m_symbols;
    // The string table, NUL-ended, mapped from the executable for good.
    const char *m_names = nullptr;
    std::size_t m_namesSize = 0;
    bool m_relative = true;
};

// The load address of the executable this code is linked into.
std::uintptr_t executableBase()
{
    static const std::uintptr_t base = [] {
        Dl_info self {};
        return ::dladdr(reinterpret_cast<void *>(&executableBase), &self) != 0 ? reinterpret_cast<std::uintptr_t>(self.dli_fbase)
                                                                                : std::uintptr_t(0);
    }();
    return base;
}

} // namespace

void loadExecutableSymbolsBlocking()
{
    (void)ExecutableSymbols::shared();
    (void)executableBase();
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
            std::uintptr_t start = 0;
            const char *own = nullptr;
            // The executable's own functions are named from its symbol
            // table; the return address is looked up a byte back, inside
            // the call.
            if (!info.dli_sname && info.dli_fbase && reinterpret_cast<std::uintptr_t>(info.dli_fbase) == executableBase())
                own = ExecutableSymbols::shared().find(address - 1, executableBase(), start);
            if (info.dli_sname) {
                symbol = demangledName(info.dli_sname) + " + "
                    + std::to_string(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
            } else if (own) {
                symbol = demangledName(own) + " + " + std::to_string(address - start);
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
