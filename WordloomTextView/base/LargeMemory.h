#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace wordloom {

// Memory for the bulk builds of a large file (its decoded text, its line
// starts, its line nodes). Blocks of a megabyte or more are mapped on their
// own with transparent huge pages asked for: writing a large block for the
// first time costs one fault per 4 KiB page otherwise, and those faults, not
// decoding, are most of what opening a large file costs. Smaller blocks come
// from the ordinary heap. Throws std::bad_alloc when no memory is left.
void *allocateLarge(std::size_t bytes);
// `bytes` must be what the block was allocated with.
void freeLarge(void *block, std::size_t bytes) noexcept;

// A standard allocator over allocateLarge, for the arrays of a bulk build.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(allocateLarge(count * sizeof(T)));
    }
    void deallocate(T *block, std::size_t count) noexcept { freeLarge(block, count * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U> &) const noexcept
    {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace wordloom
