#include "foundation/SharedTable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tamb {
namespace {

TEST(SharedTable, KeepsWhatIsStoredAndGivesItBackWhileUsable)
{
    SharedTable<int> table;
    EXPECT_EQ(table.find("a"), std::nullopt);
    table.store("a", 1);
    table.store("b", 2);
    table.store("a", 3); // a later value replaces the kept one
    EXPECT_EQ(table.find("a"), 3);
    EXPECT_EQ(table.find("b", [](int kept) { return kept == 2; }), 2);
    EXPECT_EQ(table.find("b", [](int kept) { return kept != 2; }), std::nullopt) << "kept but not usable";
    table.erase("b");
    EXPECT_EQ(table.find("b"), std::nullopt);
    EXPECT_EQ(table.size(), 1u);
}

// At its limit a table starts afresh with the new entry; a key it already
// holds is replaced without forgetting the others.
TEST(SharedTable, AtItsLimitAStoreForgetsTheRest)
{
    SharedTable<int> table(2);
    table.store("a", 1);
    table.store("b", 2);
    table.store("b", 20);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("a"), 1);
    table.store("c", 3);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find("a"), std::nullopt);
    EXPECT_EQ(table.find("c"), 3);
}

TEST(SharedTable, ThreadsReadAndStoreAtOnce)
{
    SharedTable<int> table;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&table, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string key = std::to_string(t) + "/" + std::to_string(i);
                table.store(key, i);
                EXPECT_EQ(table.find(key), i);
            }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(table.size(), 8u * 500u);
}

} // namespace
} // namespace tamb
