#include "WordloomTextView/base/LargeMemory.h"

#include <cstdint>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/mman.h>

namespace wordloom {

namespace {

constexpr std::size_t kMappedFrom = std::size_t(1) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
constexpr std::size_t kPage = 4096;

std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + kPage - 1) & ~(kPage - 1);
}

// A heap profiler sees what the allocator hands out, not blocks mapped here,
// which hold most of a large file's memory (its units, its line index).
// Heaptrack, when it runs the process, offers entry points for such blocks;
// they are looked up once and are absent otherwise, so the memory script's
// account by part holds those blocks too.
struct HeapProfiler {
    void (*allocated)(void *, std::size_t) = nullptr;
    void (*freed)(void *) = nullptr;
};

const HeapProfiler &heapProfiler()
{
    static const HeapProfiler profiler = [] {
        HeapProfiler found;
        found.allocated = reinterpret_cast<void (*)(void *, std::size_t)>(dlsym(RTLD_DEFAULT, "heaptrack_malloc"));
        found.freed = reinterpret_cast<void (*)(void *)>(dlsym(RTLD_DEFAULT, "heaptrack_free"));
        if (!found.allocated || !found.freed)
            found = {};
        return found;
    }();
    return profiler;
}

} // namespace

void *allocateLarge(std::size_t bytes)
{
    if (bytes < kMappedFrom) {
        if (void *block = std::malloc(bytes == 0 ? 1 : bytes))
            return block;
        throw std::bad_alloc();
    }
    const std::size_t length = mappedLength(bytes);
    // Over-map by a huge page and trim both ends, so the block starts on a
    // huge-page boundary and can be backed by huge pages from its start.
    const std::size_t mapped = length + std::size_t(kHugePage);
    void *region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        munmap(region, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + length)
        munmap(reinterpret_cast<void *>(aligned + length), end - (aligned + length));
    void *block = reinterpret_cast<void *>(aligned);
#if defined(MADV_HUGEPAGE)
    // Only advice: without huge pages the block still works, page by page.
    madvise(block, length, MADV_HUGEPAGE);
#endif
    if (const HeapProfiler &profiler = heapProfiler(); profiler.allocated)
        profiler.allocated(block, length);
    return block;
}

void freeLarge(void *block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < kMappedFrom) {
        std::free(block);
        return;
    }
    if (const HeapProfiler &profiler = heapProfiler(); profiler.freed)
        profiler.freed(block);
    munmap(block, mappedLength(bytes));
}

} // namespace wordloom
