#include "WordloomTextView/base/LargeMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

// Stands in for heaptrack's entry points: the test executable exports them
// (as heaptrack's library does when it runs a process), so the blocks the
// engine maps are told to them.
namespace {

struct ProfilerLog {
    std::mutex lock;
    std::map<void *, std::size_t> held;
    std::size_t reports = 0;
};

ProfilerLog &profilerLog()
{
    static ProfilerLog log;
    return log;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void heaptrack_malloc(void *block, std::size_t bytes)
{
    ProfilerLog &log = profilerLog();
    std::lock_guard guard(log.lock);
    log.held[block] = bytes;
    ++log.reports;
}

extern "C" __attribute__((visibility("default"))) void heaptrack_free(void *block)
{
    ProfilerLog &log = profilerLog();
    std::lock_guard guard(log.lock);
    log.held.erase(block);
    ++log.reports;
}

namespace wordloom {
namespace {

std::optional<std::size_t> reported(void *block)
{
    ProfilerLog &log = profilerLog();
    std::lock_guard guard(log.lock);
    const auto found = log.held.find(block);
    if (found == log.held.end())
        return std::nullopt;
    return found->second;
}

std::size_t reports()
{
    ProfilerLog &log = profilerLog();
    std::lock_guard guard(log.lock);
    return log.reports;
}

// A mapped block is told to the heap profiler with its whole mapped length
// and let go of there before it is unmapped; a heap block is not told again
// (the profiler sees the heap's own calls), however it is asked for.
TEST(LargeMemoryTest, MappedBlocksAreToldToAHeapProfilerAndHeapBlocksAreNot)
{
    struct Row {
        const char *name;
        std::size_t bytes;
        std::optional<std::size_t> told;
    };
    const Row rows[] = {
        {"a small block from the heap", 4096, std::nullopt},
        {"just under the mapped size", (std::size_t(1) << 20) - 1, std::nullopt},
        {"the mapped size", std::size_t(1) << 20, std::size_t(1) << 20},
        {"a mapped block rounded up to its pages", (std::size_t(3) << 20) + 5, (std::size_t(3) << 20) + 4096},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = reports();
        void *block = allocateLarge(row.bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reported(block), row.told);
        freeLarge(block, row.bytes);
        EXPECT_EQ(reported(block), std::nullopt);
        EXPECT_EQ(reports() - before, row.told ? 2u : 0u);
    }
}

// The arrays of a bulk build (a large file's line starts) are counted the
// same way, and a grown one is counted once, at its new block.
TEST(LargeMemoryTest, ALargeVectorsBlockIsCountedOnceWhereItLives)
{
    LargeVector<std::uint32_t> starts;
    starts.reserve(std::size_t(1) << 19); // 2 MiB
    void *first = starts.data();
    EXPECT_EQ(reported(first), std::size_t(2) << 20);
    starts.reserve(std::size_t(1) << 20); // 4 MiB
    EXPECT_EQ(reported(first), std::nullopt);
    EXPECT_EQ(reported(starts.data()), std::size_t(4) << 20);
    void *last = starts.data();
    starts = {};
    starts.shrink_to_fit();
    EXPECT_EQ(reported(last), std::nullopt);
}

} // namespace
} // namespace wordloom
