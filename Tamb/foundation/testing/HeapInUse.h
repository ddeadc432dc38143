#pragma once

#include <malloc.h>

#include <cstddef>

namespace tamb::testing {

// The bytes the allocator holds for live blocks, in all its heaps: what a
// test that bounds the memory something keeps reads before and after.
inline std::size_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace tamb::testing
