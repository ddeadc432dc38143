#include "foundation/SharedCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tamb {
namespace {

TEST(SharedCache, KeepsWhatIsStoredAndGivesItBackWhileUsable)
{
    SharedCache<int> cache;
    EXPECT_EQ(cache.find("a"), std::nullopt);
    cache.store("a", 1);
    cache.store("b", 2);
    cache.store("a", 3); // a later value replaces the kept one
    EXPECT_EQ(cache.find("a"), 3);
    EXPECT_EQ(cache.find("b", [](int kept) { return kept == 2; }), 2);
    EXPECT_EQ(cache.find("b", [](int kept) { return kept != 2; }), std::nullopt) << "kept but not usable";
    cache.erase("b");
    EXPECT_EQ(cache.find("b"), std::nullopt);
    EXPECT_EQ(cache.size(), 1u);
}

// Past its count the entry used longest ago goes; a key it holds is
// replaced without a loss.
TEST(SharedCache, PastItsCountTheLeastRecentlyUsedGoes)
{
    SharedCache<int> cache(2);
    cache.store("a", 1);
    cache.store("b", 2);
    cache.store("b", 20);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("a"), 1); // "a" is now the more recently used
    cache.store("c", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("b"), std::nullopt);
    EXPECT_EQ(cache.find("a"), 1);
    EXPECT_EQ(cache.find("c"), 3);
}

// Past its cost in all the least recently used go too; a value costlier
// than the whole is not kept.
TEST(SharedCache, PastItsCostTheLeastRecentlyUsedGo)
{
    SharedCache<int> cache(10, 100);
    cache.store("a", 1, 40);
    cache.store("b", 2, 40);
    EXPECT_EQ(cache.cost(), 80u);
    cache.store("c", 3, 40);
    EXPECT_EQ(cache.find("a"), std::nullopt);
    EXPECT_EQ(cache.cost(), 80u);
    cache.store("d", 4, 101);
    EXPECT_EQ(cache.find("d"), std::nullopt);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.cost(), 0u);
}

TEST(SharedCache, ThreadsReadAndStoreAtOnce)
{
    SharedCache<int> cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string key = std::to_string(t) + "/" + std::to_string(i);
                cache.store(key, i);
                EXPECT_EQ(cache.find(key), i);
            }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(cache.size(), 8u * 500u);
}

} // namespace
} // namespace tamb
