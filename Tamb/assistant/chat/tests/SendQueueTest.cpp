// The send queue as a whole: editing a queued message in place, where a
// dragged row lands, and reordering.

#include "ChatTestSupport.h"

namespace tamb::chat_testing {
namespace {

std::string landingText(const QueuedDrag::Landing &landing)
{
    if (std::holds_alternative<QueuedDrag::Here>(landing)) return "here";
    if (std::holds_alternative<QueuedDrag::End>(landing)) return "end";
    return "before " + std::get<QueuedDrag::Before>(landing).id;
}

class SendQueueTest : public ChatFixture {
protected:
    void queue(std::vector<std::string> ids)
    {
        std::vector<PendingMessage> messages;
        for (const std::string &id : ids) messages.push_back(PendingMessage{id, "text " + id, {}, std::nullopt});
        chat->setQueued(std::move(messages));
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> ids;
        for (const PendingMessage &message : chat->queued()) ids.push_back(message.id);
        return ids;
    }
    void user(const std::string &text)
    {
        ChatMessage::Init init;
        init.role = Role::User;
        init.content = {ContentBlock::text(text)};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(init), &clock));
    }
};

TEST_F(SendQueueTest, AQueuedMessageThatCannotGoOutStaysQueuedWithTheReason)
{
    sendAndOpen("first");
    chat->send("second", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_EQ(chat->queued().size(), 1u);
    // The chat is on the Messages API now, and no key is set.
    chat->backendSession().sessionProviderKind = ProviderKind::Claude;
    finish();
    EXPECT_EQ(chat->errorText(), "No API key set. Add one in Assistant settings.");
    ASSERT_EQ(chat->queued().size(), 1u);
    EXPECT_EQ(chat->queued()[0].text, "second");
    EXPECT_EQ(provider->requests.size(), 1u);

    // Once it can, the drain sends it.
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    chat->sendNextQueued();
    drain();
    EXPECT_TRUE(chat->queued().empty());
    EXPECT_EQ(provider->requests.size(), 2u);
}

TEST_F(SendQueueTest, DragLandingKeepsASixPointBand)
{
    // Three rows, none measured: 40 points each. A row counts as passed
    // once the dragged edge is 6 points beyond its middle, and stops
    // counting only 6 points back.
    queue({"A", "B", "C"});
    const std::vector<QueuedSlot> slots = chat->queuedSlots();
    ASSERT_EQ(slots, (std::vector<QueuedSlot>{{"A", 40}, {"B", 40}, {"C", 40}}));
    struct Row {
        int row;
        QueuedDrag::Landing current;
        double dy;
        std::string expected;
    };
    const QueuedDrag::Landing here = QueuedDrag::Here{}, end = QueuedDrag::End{};
    const QueuedDrag::Landing beforeB = QueuedDrag::Before{"B"}, beforeC = QueuedDrag::Before{"C"};
    const std::vector<Row> rows = {
        {0, here, 0, "here"},
        {0, here, 26, "here"},          // 0.5 h + 6 exactly
        {0, here, 26.5, "before C"},
        {0, here, 66, "before C"},      // 1.5 h + 6 exactly
        {0, here, 66.5, "end"},
        {0, beforeC, 15, "before C"},   // coming back: still passed
        {0, beforeC, 14, "here"},       // 0.5 h - 6
        {0, end, 55, "end"},
        {0, end, 54, "before C"},
        {0, beforeB, 30, "before C"},   // an unknown landing id counts as here
        {2, here, -25.5, "here"},       // dragging the last row up
        {2, here, -26, "before B"},
        {2, here, -66, "before A"},
        {2, beforeB, -13.5, "here"},
        {2, beforeB, -14, "before B"},
        {-1, here, 50, "here"},
        {3, here, 50, "here"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.row) + " " + landingText(row.current) + " dy " + std::to_string(row.dy));
        EXPECT_EQ(landingText(AssistantState::queuedDropLanding(row.row, slots, row.current, row.dy)), row.expected);
    }

    // A measured row's height counts.
    chat->presentation().transcriptRowHeights()[AssistantState::queuedRowKey("b")] = 100;
    queue({"a", "b"});
    EXPECT_EQ(chat->queuedSlots(), (std::vector<QueuedSlot>{{"a", 40}, {"b", 100}}));
    EXPECT_EQ(landingText(AssistantState::queuedDropLanding(0, chat->queuedSlots(), here, 56)), "here");
    EXPECT_EQ(landingText(AssistantState::queuedDropLanding(0, chat->queuedSlots(), here, 56.5)), "end");
}

TEST_F(SendQueueTest, MovesAndDropsWriteOnlyRealChanges)
{
    struct Row {
        std::string id;
        std::optional<std::string> before;
        bool moved;
        std::vector<std::string> order;
    };
    const std::vector<Row> rows = {
        {"A", "B", false, {"A", "B", "C"}}, // before the very next one: no move
        {"A", "A", false, {"A", "B", "C"}},
        {"C", std::nullopt, false, {"A", "B", "C"}},
        {"X", "A", false, {"A", "B", "C"}},
        {"A", "C", true, {"B", "A", "C"}},
        {"A", std::nullopt, true, {"B", "C", "A"}},
        {"C", "A", true, {"C", "A", "B"}},
        {"B", "gone", true, {"A", "C", "B"}}, // an unknown target means the end
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id + " before " + row.before.value_or("(end)"));
        queue({"A", "B", "C"});
        int writes = 0;
        auto watch = chat->changed.connect([&](AssistantState::Field field) { writes += field == AssistantState::Field::Queued; });
        EXPECT_EQ(chat->moveQueued(row.id, row.before), row.moved);
        EXPECT_EQ(order(), row.order);
        EXPECT_EQ(writes, row.moved ? 1 : 0);
    }

    // A drop runs the landing's move and forgets the drag either way.
    queue({"A", "B", "C"});
    EXPECT_FALSE(chat->dropQueuedDrag());
    chat->setQueuedDrag(QueuedDrag{"A", QueuedDrag::Here{}});
    EXPECT_FALSE(chat->dropQueuedDrag());
    EXPECT_FALSE(chat->queuedDrag());
    chat->setQueuedDrag(QueuedDrag{"A", QueuedDrag::Before{"B"}});
    EXPECT_FALSE(chat->dropQueuedDrag());
    chat->setQueuedDrag(QueuedDrag{"A", QueuedDrag::End{}});
    EXPECT_TRUE(chat->dropQueuedDrag());
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_FALSE(chat->queuedDrag());
    // Any write of the queue ends a drag.
    chat->setQueuedDrag(QueuedDrag{"A", QueuedDrag::End{}});
    EXPECT_TRUE(chat->moveQueued("C", "B"));
    EXPECT_FALSE(chat->queuedDrag());
}

TEST_F(SendQueueTest, TheRowUnderEditIsNeitherListedNorDraggable)
{
    struct Row {
        std::vector<std::string> queue;
        std::optional<std::string> editing;
        bool canReorder;
        std::vector<std::string> visible;
    };
    const std::vector<Row> rows = {
        {{"A", "B"}, std::nullopt, true, {"A", "B"}},
        {{"A", "B"}, "B", false, {"A"}},
        {{"A", "B", "C"}, "B", true, {"A", "C"}},
        {{"A"}, std::nullopt, false, {"A"}},
    };
    sendAndOpen("keep the chat busy, so nothing drains");
    for (const Row &row : rows) {
        queue(row.queue);
        chat->setEditingQueuedID(row.editing);
        EXPECT_EQ(chat->canReorderQueue(), row.canReorder);
        std::vector<std::string> visible;
        for (const auto &message : chat->visibleQueue()) visible.push_back(message.id);
        EXPECT_EQ(visible, row.visible);
        EXPECT_EQ(chat->queuedSlots().size(), row.visible.size());
    }
}

TEST_F(SendQueueTest, EditingAQueuedMessageInPlace)
{
    sendAndOpen("busy");
    queue({"A", "B"});
    chat->setDraft("my draft");
    EXPECT_FALSE(chat->beginQueuedEdit("nope"));
    EXPECT_EQ(chat->draft(), "my draft");
    ASSERT_TRUE(chat->beginQueuedEdit("B"));
    EXPECT_EQ(chat->draft(), "text B");
    EXPECT_EQ(chat->editingQueuedID(), "B");
    EXPECT_EQ(chat->composer().historyIndex, 2); // one sent text, then the queue
    EXPECT_TRUE(chat->beginQueuedEdit("B"));
    // Typing keeps the place; cancelling brings the draft back, unchanged B.
    chat->setDraft("text B, changed");
    EXPECT_EQ(chat->composer().historyIndex, 2);
    EXPECT_TRUE(chat->cancelQueuedEdit());
    EXPECT_FALSE(chat->cancelQueuedEdit());
    EXPECT_EQ(chat->draft(), "my draft");
    EXPECT_EQ(chat->queued()[1].text, "text B");
    EXPECT_FALSE(chat->composer().historyIndex);
    EXPECT_FALSE(chat->composer().stashedDraft);

    // Opening another message writes the open one back first.
    ASSERT_TRUE(chat->beginQueuedEdit("A"));
    chat->setDraft("A, edited");
    ASSERT_TRUE(chat->beginQueuedEdit("B"));
    EXPECT_EQ(chat->queued()[0].text, "A, edited");
    EXPECT_EQ(chat->draft(), "text B");
    EXPECT_TRUE(chat->cancelQueuedEdit());
    EXPECT_EQ(chat->draft(), "my draft");
}

TEST_F(SendQueueTest, OpeningWhileBrowsingKeepsTheBrowsingStash)
{
    user("sent before");
    sendAndOpen("busy");
    queue({"A"});
    chat->setDraft("typed before browsing");
    ASSERT_TRUE(chat->stepHistory(true)); // A, opened in place
    ASSERT_TRUE(chat->stepHistory(true)); // "busy"
    EXPECT_EQ(chat->draft(), "busy");
    ASSERT_TRUE(chat->beginQueuedEdit("A"));
    EXPECT_TRUE(chat->cancelQueuedEdit());
    EXPECT_EQ(chat->draft(), "typed before browsing");
}

TEST_F(SendQueueTest, OpeningTheNextMessageWhenTheDrainSendsTheOpenOne)
{
    // Idle, [A, B] queued, A under edit (so it could not be sent). Opening
    // B commits A, the drain sends A, and B opens at index 0 of the
    // shorter queue, counted after the sent texts that now include A.
    queue({"A", "B"});
    chat->setEditingQueuedID(std::string("A"));
    chat->setDraft("A as edited");
    ASSERT_TRUE(chat->beginQueuedEdit("B"));
    drain();
    ASSERT_FALSE(chat->messages().empty());
    EXPECT_EQ(chat->messages().front()->text(), "A as edited");
    EXPECT_EQ(chat->queued().size(), 1u);
    EXPECT_EQ(chat->editingQueuedID(), "B");
    EXPECT_EQ(chat->composer().historyIndex, 1);
    EXPECT_EQ(chat->draft(), "text B");

    // When the drain sends the very message being opened, the stash comes back.
    chat = AssistantState::make(hub);
    queue({"C", "D"});
    chat->setEditingQueuedID(std::string("D"));
    chat->setDraft("D edited");
    chat->composer().historyIndex = 1; // browsing: the stash is what the composer held before
    chat->composer().stashedDraft = "mine";
    EXPECT_FALSE(chat->beginQueuedEdit("C"));
    drain();
    EXPECT_EQ(chat->messages().front()->text(), "text C");
    EXPECT_EQ(chat->queued().at(0).text, "D edited");
    EXPECT_EQ(chat->draft(), "mine");
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_FALSE(chat->composer().historyIndex);
}

TEST_F(SendQueueTest, HistoryOfSentTextsOverADraft)
{
    for (const char *text : {"a", "b", "b", "c"}) {
        sendAndOpen(text);
        finish();
    }
    chat->setDraft("x");
    std::vector<std::string> seen;
    while (chat->stepHistory(true)) seen.push_back(chat->draft());
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(chat->stepHistory(false));
    EXPECT_TRUE(chat->stepHistory(false));
    EXPECT_EQ(chat->draft(), "c");
    EXPECT_TRUE(chat->stepHistory(false));
    EXPECT_EQ(chat->draft(), "x");
    EXPECT_FALSE(chat->composer().historyIndex);
    EXPECT_FALSE(chat->stepHistory(false));

    // Typing while b shows ends the browsing and keeps the typed text.
    chat->stepHistory(true);
    chat->stepHistory(true);
    ASSERT_EQ(chat->draft(), "b");
    chat->setDraft("b and more");
    EXPECT_FALSE(chat->stepHistory(false));
    EXPECT_EQ(chat->draft(), "b and more");
}

TEST_F(SendQueueTest, HistoryStepsIntoTheQueueWhileATurnRuns)
{
    // No sent texts in the history besides the running one's; one queued Q.
    sendAndOpen("running");
    chat->setMessages({}); // the history holds only what the test adds
    queue({"Q"});
    chat->setDraft("draft");
    ASSERT_TRUE(chat->stepHistory(true));
    EXPECT_EQ(chat->editingQueuedID(), "Q");
    EXPECT_EQ(chat->draft(), "text Q");
    chat->setDraft("Q rewritten");
    ASSERT_TRUE(chat->stepHistory(false));
    EXPECT_EQ(chat->queued().at(0).text, "Q rewritten");
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_EQ(chat->draft(), "draft");
}

} // namespace
} // namespace tamb::chat_testing
