/*
 * Exercises a signal that runs its slots before emit returns, and a value holder that emits such a
 * signal when its content changes. A subscription lives as long as the Connection that connect
 * returned, so the tests keep these objects in locals and end them by scope, reset or
 * reassignment. The slots write to captured locals, which then show the calls and their order.
 */
#include "foundation/Observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamb {

TEST(Signal, DeliversToEveryConnectedSlotInOrder)
{
    Signal<int, std::string> signal;
    std::vector<std::string> log;
    Connection a = signal.connect([&](int n, const std::string &s) { log.push_back("a" + std::to_string(n) + s); });
    Connection b = signal.connect([&](int n, const std::string &s) { log.push_back("b" + std::to_string(n) + s); });
    signal.emit(1, "x");
    // Calling the signal like a function is the same as emit.
    signal(2, "y");
    EXPECT_EQ(log, (std::vector<std::string>{"a1x", "b1x", "a2y", "b2y"}));
    EXPECT_EQ(signal.connectionCount(), 2u);
}

TEST(Signal, DestroyingOrResettingTheConnectionDisconnects)
{
    Signal<> signal;
    int calls = 0;
    {
        Connection scoped = signal.connect([&] { ++calls; });
        signal.emit();
    }
    signal.emit();
    EXPECT_EQ(calls, 1);

    Connection kept = signal.connect([&] { ++calls; });
    EXPECT_TRUE(kept.isConnected());
    kept.reset();
    EXPECT_FALSE(kept.isConnected());
    signal.emit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signal.connectionCount(), 0u);

    // Moving a connection moves the ownership, not the subscription count.
    Connection first = signal.connect([&] { ++calls; });
    Connection second = std::move(first);
    EXPECT_FALSE(first.isConnected());
    signal.emit();
    EXPECT_EQ(calls, 2);
    // Assigning over a live connection has to end the subscription it held, so calls stays at 2.
    second = Connection();
    signal.emit();
    EXPECT_EQ(calls, 2);
}

TEST(Signal, ConnectionOutlivingTheSignalIsHarmless)
{
    Connection connection;
    {
        Signal<int> signal;
        connection = signal.connect([](int) {});
    }
    connection.reset(); // the signal is gone: nothing to do, nothing to crash
    EXPECT_FALSE(connection.isConnected());
}

TEST(Signal, ChangesDuringEmission)
{
    Signal<> signal;
    std::vector<std::string> log;
    // Both are declared before first because its slot captures them by reference and uses them
    // during emission.
    Connection late;
    Connection second;
    Connection first = signal.connect([&] {
        log.push_back("first");
        // Connected during emission: not called for this emission.
        if (!late.isConnected()) late = signal.connect([&] { log.push_back("late"); });
        // Disconnected during emission: not called any more, even now.
        second.reset();
    });
    second = signal.connect([&] { log.push_back("second"); });
    signal.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    log.clear();
    // By now late is connected, so first adds no further slot, and late runs once.
    signal.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));

    // A slot that disconnects itself while running.
    Signal<> once;
    int calls = 0;
    Connection self;
    // The slot captures self, which is assigned only after connect returns; the first emission
    // comes later, so the reset finds the real connection.
    self = once.connect([&] {
        ++calls;
        self.reset();
    });
    once.emit();
    once.emit();
    EXPECT_EQ(calls, 1);
}

TEST(ObservedValue, NotifiesOnlyOnChangeWithThePreviousValue)
{
    ObservedValue<std::string> title("a");
    std::vector<std::pair<std::string, std::string>> changes;
    // Each pair holds the new value first, then the one it replaced.
    Connection c = title.changed.connect([&](const std::string &now, const std::string &before) { changes.emplace_back(now, before); });
    EXPECT_FALSE(title.set("a"));
    EXPECT_TRUE(title.set("b"));
    EXPECT_TRUE(title.set("c"));
    EXPECT_FALSE(title.set("c"));
    EXPECT_EQ(title.get(), "c");
    const std::string &asRef = title;
    EXPECT_EQ(asRef, "c");
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, std::string>>{{"b", "a"}, {"c", "b"}}));
}

TEST(ObservedValue, ObserverSeesTheStoredValueWhenNotified)
{
    ObservedValue<int> count(0);
    int seen = -1;
    Connection c = count.changed.connect([&](const int &, const int &) { seen = count.get(); });
    // The slot reads the value back through get(), so it has to be stored before the signal fires;
    // in the other order seen would be 0.
    count.set(5);
    EXPECT_EQ(seen, 5);
}

} // namespace tamb
