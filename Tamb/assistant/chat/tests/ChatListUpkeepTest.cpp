/*
 * Covers three list helpers: the order of scheduled rows, the filter that drops history entries
 * without a stored transcript, and the distances by which queued rows move aside during a drag.
 */
#include "assistant/chat/ChatListUpkeep.h"

#include "assistant/chat/PersistedChat.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(ChatListUpkeepTest, ScheduleRowsGoEarliestFirstAndTimelessLast)
{
    const auto row = [](std::string id, std::optional<double> at) {
        AssistantBackgroundTask task;
        task.id = std::move(id);
        if (at) task.firesAt = Date::fromReference(*at);
        return task;
    };
    // The timeless rows must also keep the order they came in, "none1" before "none2".
    std::vector<AssistantBackgroundTask> rows = {row("1005", 605), row("none1", {}), row("1001", 601), row("none2", {})};
    sortByNextFire(rows);
    std::vector<std::string> ids;
    for (const auto &task : rows) ids.push_back(task.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1001", "1005", "none1", "none2"}));
}

TEST(ChatListUpkeepTest, RecentEntriesNeedATranscript)
{
    ManualClock clock;
    const std::string folder = testing::makeTemporaryFolder("recent") + "/AssistantTranscripts";
    AssistantTranscripts store(folder, decodeStoredChat, clock);
    // Only A and C get a file, so B is dropped and C moves up to index 1. An empty JSON object is
    // enough to count as stored.
    ASSERT_TRUE(writeFileAtomically(folder + "/A.json", "{}"));
    ASSERT_TRUE(writeFileAtomically(folder + "/C.json", "{}"));
    const std::vector<AssistantSessionSummary> history = {{"A", "a", {}, {}, {}, {}, {}}, {"B", "b", {}, {}, {}, {}, {}},
                                                          {"C", "c", {}, {}, {}, {}, {}}};
    auto kept = restrictToStoredSessions(history, store);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].conversationID, "C");
    // With no folder there is nothing to check against, so the whole history is kept rather than
    // emptied.
    AssistantTranscripts nowhere(std::nullopt, decodeStoredChat, clock);
    EXPECT_EQ(restrictToStoredSessions(history, nowhere).size(), 3u);
}

TEST(ChatListUpkeepTest, QueuedDragOffsets)
{
    // The other rows move by the size of the dragged one: A (40) going to the end shifts B and C
    // by -40, and C (30) going before A shifts A and B by 30. The dragged row gets no entry.
    // Staying in place, an unknown target or an unknown dragged id gives an empty map.
    const std::vector<QueuedSlot> slots = {{"A", 40}, {"B", 60}, {"C", 30}};
    EXPECT_EQ(queuedDragOffsets("A", QueuedDrag::End{}, slots), (std::map<std::string, double>{{"B", -40}, {"C", -40}}));
    EXPECT_EQ(queuedDragOffsets("C", QueuedDrag::Before{"A"}, slots), (std::map<std::string, double>{{"A", 30}, {"B", 30}}));
    EXPECT_TRUE(queuedDragOffsets("B", QueuedDrag::Here{}, slots).empty());
    EXPECT_TRUE(queuedDragOffsets("B", QueuedDrag::Before{"Z"}, slots).empty());
    EXPECT_TRUE(queuedDragOffsets("Z", QueuedDrag::End{}, slots).empty());
}

} // namespace
} // namespace tamb
