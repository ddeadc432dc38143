/*
 * Checks that the cache stays within a count and a total cost by dropping the entries unused for
 * longest, where a find counts as a use.
 */
#include "foundation/LruCache.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamb;

TEST(LruCache, DropsTheLeastRecentlyUsedPastItsCount)
{
    LruCache<std::string, int> cache(2);
    cache.insert("a", 1);
    cache.insert("b", 2);
    ASSERT_NE(cache.find("a"), nullptr); // "a" is now the most recent
    cache.insert("c", 3);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(LruCache, KeepsItsCostBoundAndReplacesKeys)
{
    LruCache<int, std::string> cache(10, 10);
    cache.insert(1, "x", 4);
    cache.insert(2, "y", 4);
    // The old cost of 4 is given back before the new one is added, so the total stays 8 and not
    // 12.
    cache.insert(1, "z", 4); // replaces: 8 in all
    EXPECT_EQ(cache.cost(), 8u);
    EXPECT_EQ(*cache.find(1), "z");
    cache.insert(3, "w", 4); // 12 > 10: the least recent (2) goes
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(cache.cost(), 8u);
    EXPECT_TRUE(cache.erase(1)); // an entry taken out gives back its cost
    EXPECT_FALSE(cache.erase(1));
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.cost(), 4u);
    cache.insert(1, "z", 4);
    // A cost of 11 exceeds the bound of 10 on its own, so the entry is not kept and the other two
    // stay.
    cache.insert(4, "too big", 11);
    EXPECT_EQ(cache.find(4), nullptr);
    EXPECT_EQ(cache.size(), 2u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.cost(), 0u);
}
