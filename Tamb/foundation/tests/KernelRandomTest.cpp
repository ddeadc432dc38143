#include "foundation/KernelRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamb {

// More than one getrandom call gives at once for some sizes: the whole
// buffer is filled, and two fills are not the same bytes.
TEST(KernelRandom, FillsTheWholeBufferWithFreshBytes)
{
    for (const size_t size : {size_t(1), size_t(16), size_t(4096), size_t(1 << 20)}) {
        std::vector<unsigned char> first(size, 0), second(size, 0);
        EXPECT_EQ(fillFromKernelRandom(first.data(), size), size);
        EXPECT_EQ(fillFromKernelRandom(second.data(), size), size);
        if (size < 16) continue;
        EXPECT_NE(first, second) << size;
        // Zeros left unfilled would show as far more than one byte in 256.
        const auto zeros = size_t(std::count(first.begin(), first.end(), 0));
        EXPECT_LT(zeros, size / 32 + 4) << size;
    }
}

} // namespace tamb
