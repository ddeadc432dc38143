/*
 * Exercises an event stream from both ends: a producer yields events and closes with finish or
 * fail, while a consumer hands over one callback for events and one for the end. Events yielded
 * before a consumer arrives are held for it. Without a queue argument delivery runs on the main
 * thread, so those tests have to pump the Qt loop before their callbacks run. A test queue takes
 * the loop's place when it matters exactly when deliveries run.
 */
#include "assistant/model/AssistantEventStream.h"

#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb {
namespace {

// Pumps the Qt loop in steps of up to 10 ms until the condition holds or five seconds pass. It
// returns in both cases without reporting a timeout, so callers must assert on the outcome
// themselves.
void spinMainLoopUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Turns an event into a short log entry so that order can be compared as strings. The tool branch
// dereferences the block as a ToolUse without a check, so a ToolBlock passed here must carry one.
std::string describe(const AssistantEvent &event)
{
    using namespace assistant_event;
    if (auto *e = std::get_if<TextDelta>(&event)) return "text:" + e->text;
    if (auto *e = std::get_if<ToolBlock>(&event)) return "tool:" + e->block.as<ContentBlock::ToolUse>()->name;
    if (std::get_if<Starting>(&event)) return "starting";
    return "other";
}

} // namespace

TEST(AssistantEventStream, DeliversInOrderOnTheMainThreadThenEnds)
{
    auto stream = AssistantEventStream::make();
    std::vector<std::string> log;
    std::vector<AssistantEventStream::Termination> terminations;
    stream->setOnTermination([&](auto how) { terminations.push_back(how); });
    stream->yield(assistant_event::Starting{}); // buffered before the consumer arrives
    // The thread captures the stream by value and so shares its ownership while it yields.
    std::thread producer([stream] {
        for (int i = 0; i < 100; ++i) stream->yield(assistant_event::TextDelta{std::to_string(i)});
        stream->yield(assistant_event::ToolBlock{ContentBlock::toolUse("t1", "Bash", JSONValue::object())});
        stream->finish();
        // Once finished, the stream refuses further events; "late" must not show up in the count
        // below.
        EXPECT_FALSE(stream->yield(assistant_event::TextDelta{"late"}));
    });
    bool ended = false;
    stream->consume(
        [&](AssistantEvent &&event) {
            EXPECT_TRUE(isMainThread());
            log.push_back(describe(event));
        },
        [&](const std::optional<AssistantError> &failure) {
            EXPECT_FALSE(failure);
            log.push_back("end");
            ended = true;
        });
    // The loop is pumped before the join, as delivery needs this thread; the join then ensures
    // that the late yield has been tried too.
    spinMainLoopUntil([&] { return ended; });
    producer.join();
    // 1 starting + 100 texts + 1 tool + 1 end = 103, so text i sits at index i + 1.
    ASSERT_EQ(log.size(), 103u);
    EXPECT_EQ(log.front(), "starting");
    EXPECT_EQ(log[1], "text:0");
    EXPECT_EQ(log[100], "text:99");
    EXPECT_EQ(log[101], "tool:Bash");
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(terminations, (std::vector{AssistantEventStream::Termination::Finished}));
}

TEST(AssistantEventStream, FailureReachesTheConsumerOnce)
{
    auto stream = AssistantEventStream::make();
    int ends = 0;
    std::optional<AssistantError> seen;
    stream->consume([](AssistantEvent &&) {}, [&](const auto &failure) { ++ends; seen = failure; });
    // The first ending wins: the finish and the second failure after it must neither add an end
    // nor replace the message.
    stream->fail(AssistantError::cli("The assistant session ended. Try again."));
    stream->finish();
    stream->fail(AssistantError::malformedResponse());
    spinMainLoopUntil([&] { return ends > 0; });
    // One more pass gives a wrongly posted second end the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->message, "The assistant session ended. Try again.");
}

TEST(AssistantEventStream, ConsumerCancelRunsTheProducersTermination)
{
    auto stream = AssistantEventStream::make();
    std::optional<AssistantEventStream::Termination> how;
    stream->setOnTermination([&](auto termination) { how = termination; });
    int events = 0;
    bool ended = false;
    stream->consume([&](AssistantEvent &&) { ++events; }, [&](const auto &) { ended = true; });
    stream->yield(assistant_event::Requesting{});
    // Nothing has pumped the loop since the yield, so that event is still undelivered and the
    // cancel must drop it. The termination handler has to run before cancel returns, as the next
    // line checks it at once.
    stream->cancel();
    EXPECT_EQ(how, AssistantEventStream::Termination::Cancelled);
    EXPECT_FALSE(stream->yield(assistant_event::Requesting{}));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 0);
    // A consumer that cancels does not get its own end callback.
    EXPECT_FALSE(ended);
}

TEST(AssistantEventStream, AConsumerQueueThatIsGoneReceivesNothing)
{
    auto stream = AssistantEventStream::make();
    int delivered = 0;
    {
        SerialQueue queue("org.tamb.test.gone");
        stream->consume([&](AssistantEvent &&) { ++delivered; }, [&](const auto &) { ++delivered; }, &queue);
        // Lets any work that consume put on the queue finish before the scope destroys the queue.
        queue.waitUntilIdleBlocking();
    }
    // The stream itself has not ended, so the yield is still accepted although nobody can receive
    // it.
    EXPECT_TRUE(stream->yield(assistant_event::Requesting{}));
    stream->fail(AssistantError::cli("gone"));
    EXPECT_EQ(delivered, 0);
}

TEST(AssistantEventStream, SynchronousDrainForTests)
{
    auto stream = AssistantEventStream::make();
    stream->yield(assistant_event::TextDelta{"a"});
    stream->yield(assistant_event::Compacting{});
    stream->finish();
    auto events = stream->takeBuffered();
    // The end is not an event: two yields and a finish leave two entries.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<assistant_event::Compacting>(events[1]));
}

// A burst of events is handed over a slice at a time: once a turn of the
// consumer's queue has spent its slice, the rest waits for later turns, in
// order, so the queue's other work (a frame, a key) comes between them.
TEST(AssistantEventStream, ABurstIsHandedOverInSlices)
{
    // A queue that runs its work only when told, one item a turn, as the
    // main loop runs one posted item after another with its frames between
    // them.
    tamb::testing::HeldQueue queue{"org.tamb.test.turned"};
    auto stream = AssistantEventStream::make();
    constexpr int burst = 60;
    const auto eventCost = std::chrono::milliseconds(1);
    for (int i = 0; i < burst; ++i) stream->yield(assistant_event::TextDelta{std::to_string(i)});
    stream->finish();
    std::vector<std::string> seen;
    int inThisTurn = 0;
    int mostInATurn = 0;
    bool ended = false;
    stream->consume(
        [&](AssistantEvent &&event) {
            seen.push_back(std::get<assistant_event::TextDelta>(event).text);
            mostInATurn = std::max(mostInATurn, ++inThisTurn);
            std::this_thread::sleep_for(eventCost);
        },
        [&](const auto &) { ended = true; }, &queue);
    int turns = 0;
    // The limit of 600 turns, and the break on an empty queue, keep a stream that never ends from
    // hanging the test.
    while (!ended && turns < 10 * burst) {
        inThisTurn = 0;
        if (!queue.runOne()) break;
        ++turns;
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(seen.size(), size_t(burst));
    for (int i = 0; i < burst; ++i) EXPECT_EQ(seen[size_t(i)], std::to_string(i));
    // Each event takes a millisecond at least: a turn hands over no more
    // than its slice holds, and the burst takes several turns.
    EXPECT_LE(mostInATurn, int(AssistantEventStream::deliverySlice / eventCost) + 1);
    // The extra one allows for an event begun just before the slice runs out. A slice of 8 ms,
    // say, would permit 9 events a turn and so require at least 60 / 9 = 6 turns.
    EXPECT_GE(turns, burst / (int(AssistantEventStream::deliverySlice / eventCost) + 1));
}

} // namespace tamb
