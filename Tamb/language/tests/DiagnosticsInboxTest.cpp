// The inbox between a language server's reader and the tabs: the latest
// list of each document, taken at most once a frame.

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "language/DiagnosticsInbox.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace tamb {
namespace {

using namespace std::chrono_literals;

// A list told apart by its first message.
DiagnosticsInbox::Report report(const std::string &key, const std::string &message, size_t count = 1)
{
    DiagnosticsInbox::Report made{key, std::vector<Diagnostic>(count)};
    made.diagnostics.front().message = message;
    return made;
}

struct InboxFixture : ::testing::Test {
    ManualClock clock;
    ImmediateQueue queue;
    // What each take got, "key:message" a report; how much the taker
    // delivers of a take (everything unless told), the rest put back.
    std::vector<std::vector<std::string>> takes;
    size_t delivers = SIZE_MAX;
    // Run once while a take is delivered (a reader putting meanwhile).
    std::function<void()> duringTake;
    std::shared_ptr<DiagnosticsInbox> inbox = DiagnosticsInbox::create(clock, queue, 16ms, [this](DiagnosticsInbox &taken) {
        std::vector<DiagnosticsInbox::Report> reports = taken.take();
        std::vector<std::string> got;
        for (size_t index = 0; index < reports.size() && index < delivers; ++index)
            got.push_back(reports[index].key + ":" + reports[index].diagnostics.front().message);
        takes.push_back(got);
        if (duringTake) std::exchange(duringTake, nullptr)();
        if (reports.size() > delivers) {
            reports.erase(reports.begin(), reports.begin() + std::ptrdiff_t(delivers));
            taken.putBack(std::move(reports));
        }
    });
};

using Takes = std::vector<std::vector<std::string>>;

TEST_F(InboxFixture, TheLatestListOfEachDocumentIsTakenAtMostOnceAFrame)
{
    // After a quiet frame the first report is taken at once.
    inbox->put(report("a", "a1"));
    EXPECT_EQ(takes, (Takes{{"a:a1"}}));

    // Within the frame they wait; a document's newer list replaces its
    // older one, and documents keep the order of their first report.
    inbox->put(report("b", "b1"));
    inbox->put(report("a", "a2"));
    inbox->put(report("c", "c1"));
    inbox->put(report("a", "a3", 100000));
    clock.advance(15ms);
    EXPECT_EQ(takes.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(takes, (Takes{{"a:a1"}, {"b:b1", "a:a3", "c:c1"}}));

    // A report a whole frame after the last take goes at once again.
    clock.advance(40ms);
    inbox->put(report("b", "b2"));
    EXPECT_EQ(takes.back(), (std::vector<std::string>{"b:b2"}));
    EXPECT_EQ(takes.size(), 3u);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(InboxFixture, WhatATakeLeavesWaitsForTheNextFrameUnlessANewerListCame)
{
    inbox->put(report("first", "f1"));
    ASSERT_EQ(takes.size(), 1u);
    inbox->put(report("a", "a1"));
    inbox->put(report("b", "b1"));
    inbox->put(report("c", "c1"));
    delivers = 1;
    // c's newer list comes while a is delivered: it wins over the one put
    // back, which would otherwise come first.
    duringTake = [&] { inbox->put(report("c", "c2")); };
    clock.advance(16ms);
    EXPECT_EQ(takes.back(), (std::vector<std::string>{"a:a1"}));

    // b went back in front; a newer list of b takes its place there, and
    // a document new since then comes last.
    inbox->put(report("b", "b2"));
    inbox->put(report("d", "d1"));
    delivers = SIZE_MAX;
    clock.advance(15ms);
    EXPECT_EQ(takes.size(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(takes.back(), (std::vector<std::string>{"b:b2", "c:c2", "d:d1"}));
    EXPECT_EQ(takes.size(), 3u);
}

// A delivery that outlasts a frame (its thread descheduled on a loaded
// machine) is not followed at once by the next: what came while it ran
// waits a frame after its end, so the window draws between the two.
TEST_F(InboxFixture, ADeliveryLongerThanAFrameIsFollowedAFrameAfterItsEnd)
{
    inbox->put(report("a", "a1"));
    ASSERT_EQ(takes.size(), 1u);
    clock.advance(40ms);
    duringTake = [&] {
        clock.advance(30ms);
        inbox->put(report("a", "a3"));
    };
    inbox->put(report("a", "a2"));
    EXPECT_EQ(takes, (Takes{{"a:a1"}, {"a:a2"}})) << "the list that came during the delivery waits";
    clock.advance(15ms);
    EXPECT_EQ(takes.size(), 2u);
    clock.advance(1ms);
    EXPECT_EQ(takes, (Takes{{"a:a1"}, {"a:a2"}, {"a:a3"}}));
}

TEST_F(InboxFixture, ReportsPutFromOtherThreadsAllArrive)
{
    // The taker on the main queue, reports from four threads at once: each
    // document's last list is the one left when they are done.
    std::vector<std::string> last(4);
    std::shared_ptr<DiagnosticsInbox> threaded =
        DiagnosticsInbox::create(clock, queue, 16ms, [&](DiagnosticsInbox &taken) {
            for (auto &got : taken.take()) last.at(size_t(std::stoi(got.key))) = got.diagnostics.front().message;
        });
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back([&, writer] {
            for (int list = 1; list <= 2000; ++list) threaded->put(report(std::to_string(writer), std::to_string(list)));
        });
    for (auto &writer : writers) writer.join();
    clock.advance(16ms);
    EXPECT_EQ(last, (std::vector<std::string>(4, "2000")));
}

} // namespace
} // namespace tamb
