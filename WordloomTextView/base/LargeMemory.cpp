#include "WordloomTextView/base/LargeMemory.h"

#include <cstdint>
#include <cstdlib>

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
    return block;
}

void freeLarge(void *block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < kMappedFrom)
        std::free(block);
    else
        munmap(block, mappedLength(bytes));
}

} // namespace wordloom
