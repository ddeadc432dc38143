// The back/forward history: when a place refines the current stop and when
// it adds one, and walking past stops that lead nowhere.

#include "editor/model/NavigationHistory.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Cause = NavigationHistory::Cause;
using Location = NavigationHistory::Location;

Location at(const char *file, int line, int column = 0)
{
    Location location(std::string(file), line, true);
    location.column = column;
    return location;
}

TEST(NavigationHistory, CausesRefineOrAddStops)
{
    struct Row {
        const char *what;
        Location from;
        Location to;
        Cause cause;
        size_t entries; // after recording `to` over `from`
    };
    const Row rows[] = {
        {"arrows within ten lines refine", at("a", 40), at("a", 49), Cause::caretMove, 1},
        {"arrows ten lines away add", at("a", 40), at("a", 50), Cause::caretMove, 2},
        {"arrows upwards within ten lines refine", at("a", 40), at("a", 31), Cause::caretMove, 1},
        {"a click on another line adds", at("a", 40), at("a", 41), Cause::click, 2},
        {"a click on the same line refines", at("a", 41, 2), at("a", 41, 7), Cause::click, 1},
        {"a jump on the same line refines", at("a", 5), at("a", 5, 3), Cause::jump, 1},
        {"another file adds", at("a", 5), at("b", 5), Cause::caretMove, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        NavigationHistory history;
        history.record(row.from, Cause::jump);
        EXPECT_EQ(history.index(), 0);
        EXPECT_FALSE(history.canGoForward());
        history.record(row.to, row.cause);
        EXPECT_EQ(history.entries().size(), row.entries);
        EXPECT_EQ(history.current(), row.to);
    }

    // Documents compare by file; other stops by tab.
    Location tab(std::nullopt, 0, false);
    tab.tabID = Uuid::random();
    Location sameTab = tab;
    sameTab.paneID = Uuid::random();
    Location otherTab = tab;
    otherTab.tabID = Uuid::random();
    EXPECT_TRUE(NavigationHistory::samePlace(tab, sameTab));
    EXPECT_FALSE(NavigationHistory::samePlace(tab, otherTab));
    Location inOtherTab = at("a", 3);
    inOtherTab.tabID = Uuid::random();
    EXPECT_TRUE(NavigationHistory::samePlace(at("a", 9), inOtherTab));
    EXPECT_FALSE(NavigationHistory::samePlace(at("a", 9), tab));
}

TEST(NavigationHistory, BackAndForwardSkipWhatIsGone)
{
    NavigationHistory history;
    for (const char *file : {"a", "b", "c", "d"}) history.record(at(file, 1), Cause::jump);
    const auto all = [](const Location &) { return true; };

    auto back = history.back(all);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, "c");
    EXPECT_TRUE(history.canGoForward());
    // Arriving at the target refines it and keeps the forward stops.
    history.record(at("c", 30), Cause::caretMove);
    EXPECT_EQ(history.entries().size(), 4u);
    EXPECT_EQ(history.current(), at("c", 30));
    EXPECT_TRUE(history.canGoForward());

    // "b" is gone: back drops it and lands on "a".
    back = history.back([](const Location &stop) { return stop.url != "b"; });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, "a");
    EXPECT_EQ(history.entries().size(), 3u);
    EXPECT_FALSE(history.back(all)) << "nothing before the first stop";

    // Forward past a gone stop.
    auto forward = history.forward([](const Location &stop) { return stop.url != "c"; });
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->url, "d");
    EXPECT_EQ(history.entries().size(), 2u);
    EXPECT_FALSE(history.forward(all));

    // A different record after back drops the forward stops.
    history.back(all);
    history.record(at("e", 1), Cause::click);
    EXPECT_EQ(history.entries().size(), 2u);
    EXPECT_EQ(history.current(), at("e", 1));
    EXPECT_FALSE(history.canGoForward());

    // When the only stop before is gone, back returns nothing.
    NavigationHistory gone;
    gone.record(at("x", 1));
    gone.record(at("y", 1));
    EXPECT_FALSE(gone.back([](const Location &stop) { return stop.url != "x"; }));
    EXPECT_EQ(gone.entries().size(), 1u);
    EXPECT_EQ(gone.index(), 0);
}

TEST(NavigationHistory, KeepsAtMostAHundredStops)
{
    NavigationHistory history;
    for (int i = 0; i < 101; ++i) history.record(at("a", 1 + i * 20), Cause::click);
    ASSERT_EQ(history.entries().size(), NavigationHistory::maxEntries);
    EXPECT_EQ(history.entries().front().line, 21);
    EXPECT_EQ(history.index(), 99);
}

} // namespace
} // namespace tamb
