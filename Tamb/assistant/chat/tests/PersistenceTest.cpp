#include "ChatTestSupport.h"
#include "foundation/testing/HeapInUse.h"

#include <malloc.h>
#include <unistd.h>

#include <QBuffer>
#include <filesystem>
#include <functional>
#include <QImage>
#include <fcntl.h>
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using chat_testing::ChatFixture;

PersistedAssistantMessage savedMessage(Role role, std::vector<ContentBlock> content)
{
    PersistedAssistantMessage message;
    message.role = role;
    message.content = std::move(content);
    return message;
}

std::string encodedImage(int width, int height, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

const std::string kPNG = encodedImage(2, 2);

struct PersistenceTest : ChatFixture {
    std::shared_ptr<ChatMessage> add(Role role, std::vector<ContentBlock> content)
    {
        ChatMessage::Init init;
        init.role = role;
        init.content = std::move(content);
        auto message = std::make_shared<ChatMessage>(std::move(init), &clock);
        chat->appendMessage(message);
        return message;
    }
    void addPlain(int count)
    {
        for (int index = 0; index < count; ++index)
            add(index % 2 ? Role::Assistant : Role::User, {ContentBlock::text("message " + std::to_string(index))});
    }
    std::shared_ptr<AssistantState> freshChat() { return AssistantState::make(hub); }
    static std::string base64(const std::string &bytes)
    {
        static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
            for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
        }
        if (i + 1 == bytes.size()) {
            const unsigned v = (unsigned char)bytes[i] << 16;
            out += alphabet[(v >> 18) & 63];
            out += alphabet[(v >> 12) & 63];
            out += "==";
        } else if (i + 2 == bytes.size()) {
            const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
            for (int s : {18, 12, 6}) out += alphabet[(v >> s) & 63];
            out += "=";
        }
        return out;
    }
};

TEST_F(PersistenceTest, SnapshotEncodeDecodeRestoreGivesTheSameChat)
{
    const std::string secret = "sk-ant-api03-abcdefghijklmnop";
    add(Role::User, {ContentBlock::text("Fix the build"), ContentBlock::image("image/png", base64(kPNG))});
    JSONValue input = JSONValue::object();
    input["command"] = "curl -H 'x-api-key: " + secret + "'";
    auto reply = add(Role::Assistant, {ContentBlock::toolUse("tu1", "Bash", input),
                                       ContentBlock::toolResult("tu1", "token " + secret, false), ContentBlock::text("Done.")});
    reply->setPlan(std::vector<TodoItem>{{"build", TodoItem::Status::Completed}});
    reply->setStats(TurnStats{1200, 10, 20, std::nullopt, std::nullopt});
    add(Role::Assistant, {}); // an empty placeholder is never saved
    chat->setDraft("more to say");
    chat->setAttachments({{"A1", kPNG, "image/png", kPNG}});
    chat->setQueued({{"0B9F2B6E-0000-4000-8000-000000000001", "next", {}, std::string("selected")}});
    chat->setGeneratedTitle(std::string("Build fix"));
    chat->backendSession().forkParent = "PARENT";
    chat->backendSession().forkCut = "cut-1";
    AssistantPermissionRequest card;
    card.id = "p1";
    card.toolName = "ExitPlanMode";
    card.isPlanApproval = true;
    chat->setPendingPermissions({card});
    chat->setPlanProgress(PlanCardProgress{"p1", true, true, "shorter", 40});
    AssistantQuestionRequest question;
    question.id = "q1";
    question.questions = {{"Q", "Which?", "Pick", true, {{"O1", "A", std::nullopt}, {"O2", "B", std::string("bee")}}}};
    chat->setPendingQuestion(question);
    chat->setQuestionProgress(AssistantQuestionProgress{"q1", 0, {{"Which?", {"B", "A"}}}, {}, false});
    chat->setUnreadAnchorID(reply->id());
    chat->presentation().savedScroll() = SavedScroll{false, transcriptRowKey(reply->id(), 2, 1), 12.5, TranscriptMode::Verbose};
    chat->presentation().blockCounts()[reply->id()] = {messageRenderSignature(*reply, settings.transcriptMode, false, false), 3, std::nullopt};
    chat->setTaskSuggestions({{"s1", "T", "P", std::nullopt, true}});
    chat->setShownTaskSuggestionID(std::string("s1"));
    chat->agentWork().userActedTasks = {"t0"};

    PersistedAssistantSession record = chat->snapshot(0, true);
    ASSERT_EQ(record.messages.size(), 2u);
    // Credentials never reach the disk, in tool inputs or results.
    const std::string encoded = record.encode();
    EXPECT_EQ(encoded.find(secret), std::string::npos);
    EXPECT_NE(encoded.find("sk-ant-[redacted]"), std::string::npos);
    // Images are stored once, by key, privately.
    const std::string key = AssistantImageStore::keyFor(kPNG);
    EXPECT_EQ(record.messages[0].content[1].as<ContentBlock::Image>()->data, key);
    ASSERT_TRUE(record.attachments);
    EXPECT_EQ((*record.attachments)[0].key, key);
    struct stat info {};
    ASSERT_EQ(::stat((storageFolder + "/AssistantImages/" + key).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(record.unreadAnchorIndex, 1);
    ASSERT_TRUE(record.scroll);
    EXPECT_EQ(record.scroll->messageIndex, 1);
    EXPECT_EQ(record.scroll->member, 1);
    EXPECT_EQ(record.scroll->mode, "verbose");
    ASSERT_TRUE(record.blockCounts);
    EXPECT_EQ((*record.blockCounts)[0], (PersistedBlockCount{"", 0, 8}));
    EXPECT_EQ(record.pendingRequest->progress->picks.at("Which?"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ((*record.pendingRequest->permissions)[0].feedback, "shorter");
    EXPECT_EQ(record.fastMode, false);
    EXPECT_FALSE(record.needsAction);

    Result<PersistedAssistantSession> decoded = PersistedAssistantSession::decode(encoded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // The original goes away first, as when the window closed: a live chat
    // would keep its conversation to itself.
    const std::string id = chat->conversationID;
    chat.reset();
    auto copy = freshChat();
    // The agent process lived through it: its acted-on tasks come back.
    provider->adoptsBackgroundWork = true;
    copy->restore(*decoded);
    composer_images::imageQueue().waitUntilIdleBlocking(); // the composer's picture arrives from there
    drain();
    EXPECT_EQ(copy->conversationID, id);
    ASSERT_EQ(copy->messages().size(), 2u);
    EXPECT_EQ(copy->messages()[0]->content()[1].as<ContentBlock::Image>()->data, base64(kPNG));
    EXPECT_EQ(copy->messages()[1]->plan(), reply->plan());
    EXPECT_EQ(copy->draft(), "more to say");
    ASSERT_EQ(copy->attachments().size(), 1u);
    EXPECT_EQ(copy->attachments()[0].data, kPNG);
    ASSERT_EQ(copy->queued().size(), 1u);
    EXPECT_TRUE(copy->queueHeld());
    EXPECT_EQ(copy->backendSession().forkParent, "PARENT");
    EXPECT_EQ(copy->unreadAnchorID(), copy->messages()[1]->id());
    EXPECT_EQ(copy->presentation().savedScroll().rowKey, transcriptRowKey(copy->messages()[1]->id(), 2, 1));
    EXPECT_TRUE(copy->pendingPermissions()[0].isRestored);
    EXPECT_EQ(copy->planProgress(), (PlanCardProgress{"p1", true, true, "shorter", 40}));
    ASSERT_TRUE(copy->questionProgress());
    EXPECT_EQ(copy->questionProgress()->picks.at("Which?"), (std::set<std::string>{"A", "B"}));
    EXPECT_TRUE(copy->needsAction());
    EXPECT_EQ(copy->lastStats(), reply->stats());

    // The restored chat saves the same record (its new message ids aside).
    PersistedAssistantSession again = copy->snapshot(0, true);
    record.needsAction = true; // the open cards ask for the user
    EXPECT_EQ(again, record);
}

// A stored schedule that cannot be read is set aside alone: the chat and its
// other schedules are read, and the log says what was dropped.
TEST_F(PersistenceTest, AnUnreadableScheduleIsSetAsideAlone)
{
    sendAndOpen("go");
    const Date now{clock.secondsSinceReferenceDate()};
    chat->applySchedules({AssistantSchedule{AssistantCronJob{"j1", "*/5 * * * *", "poll", true, now, std::nullopt}}});
    JSONValue json = chat->snapshot(0, true).toJSON();
    JSONValue::Array schedules = *json.find("schedules")->asArray();
    ASSERT_EQ(schedules.size(), 1u);
    schedules.push_back(JSONValue::object({{"cron", JSONValue::object({{"id", JSONValue(int64_t(7))}})}}));
    schedules.push_back(JSONValue::object({{"other", JSONValue(true)}}));
    json["schedules"] = JSONValue::array(std::move(schedules));
    std::vector<std::string> lines;
    setAssistantLogObserver([&](const std::string &line) { lines.push_back(line); });
    Result<PersistedAssistantSession> decoded = PersistedAssistantSession::decode(json.serialize());
    setAssistantLogObserver({});
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_TRUE(decoded->schedules);
    ASSERT_EQ(decoded->schedules->size(), 1u);
    EXPECT_EQ(std::get<AssistantCronJob>(decoded->schedules->front()).id, "j1");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("set aside 2 schedule(s) that could not be read"), std::string::npos) << lines[0];
}

TEST_F(PersistenceTest, SnapshotKeepsTheLastHundredAndIndexesFromThere)
{
    addPlain(150);
    chat->setUnreadAnchorID(chat->messages()[60]->id());
    PersistedAssistantSession record = chat->snapshot(0, true);
    ASSERT_EQ(record.messages.size(), 100u);
    EXPECT_EQ(record.messages[0].content[0].as<ContentBlock::Text>()->text, "message 50");
    EXPECT_EQ(record.unreadAnchorIndex, 10);
    chat->setUnreadAnchorID(chat->messages()[20]->id());
    EXPECT_FALSE(chat->snapshot(0, true).unreadAnchorIndex);
    // A partial snapshot (a fork at a stable point) takes the first messages.
    EXPECT_EQ(chat->snapshot(30, false).messages.size(), 30u);
}

TEST_F(PersistenceTest, LongToolOutputIsCutWithAMarker)
{
    std::string exactly(1000, 'x');
    std::string over(1001, 'y');
    JSONValue input = JSONValue::object();
    input["list"] = JSONValue::array({JSONValue(std::string(5000, 'z')), JSONValue(3)});
    add(Role::Assistant, {ContentBlock::toolResult("a", exactly, false), ContentBlock::toolResult("b", over, true),
                          ContentBlock::toolUse("c", "Write", input)});
    const PersistedAssistantSession record = chat->snapshot(0, true);
    const auto &content = record.messages[0].content;
    EXPECT_EQ(content[0].as<ContentBlock::ToolResult>()->content, exactly);
    const std::string cut = content[1].as<ContentBlock::ToolResult>()->content;
    EXPECT_EQ(cut, std::string(1000, 'y') + "\n\xE2\x80\xA6 [truncated]");
    const JSONValue &saved = content[2].as<ContentBlock::ToolUse>()->input;
    EXPECT_EQ((*saved.find("list")->asArray())[0].asString()->size(), 1000u + 16u);
    EXPECT_EQ((*saved.find("list")->asArray())[1], JSONValue(3));
}

// A plan of 20,000 items saved: the record keeps what it does not cut as
// the message holds it, with no second copy of the items (the record and
// the memo of saved messages together take a few kilobytes, the plan
// megabytes); a long string beside them is cut as ever.
TEST_F(PersistenceTest, ASavedToolInputSharesWhatItLeavesAsItWas)
{
    const size_t empty = testing::heapBytesInUse();
    JSONValue::Array todos;
    for (int k = 0; k < 20000; ++k)
        todos.push_back(JSONValue::object({{"content", JSONValue("Check module " + std::to_string(k))},
                                           {"activeForm", JSONValue("Checking module " + std::to_string(k))},
                                           {"status", JSONValue(k % 3 ? "pending" : "completed")}}));
    JSONValue input = JSONValue::object({{"todos", JSONValue(std::move(todos))}, {"note", JSONValue(std::string(5000, 'n'))}});
    const size_t planBytes = testing::heapBytesInUse() - empty;
    add(Role::Assistant, {ContentBlock::toolUse("t", "TodoWrite", input)});
    const size_t before = testing::heapBytesInUse();
    const PersistedAssistantSession record = chat->snapshot(0, true);
    // The snapshot may also let go of what an earlier one held: the heap can shrink.
    const ptrdiff_t grown = ptrdiff_t(testing::heapBytesInUse()) - ptrdiff_t(before);
    EXPECT_LT(grown, ptrdiff_t(planBytes / 20)) << "the plan takes " << planBytes << " bytes";
    const JSONValue &saved = record.messages[0].content[0].as<ContentBlock::ToolUse>()->input;
    EXPECT_EQ(*saved.find("todos"), *input.find("todos"));
    EXPECT_EQ(saved.find("note")->asString()->size(), 1000u + 16u);
    EXPECT_EQ(saved.find("todos")->asArray()->size(), 20000u);
}

TEST_F(PersistenceTest, TheSignatureDecidesSaves)
{
    addPlain(150);
    EXPECT_TRUE(chat->persistIfChanged());
    EXPECT_FALSE(chat->persistIfChanged());

    const struct {
        const char *change;
        std::function<void()> apply;
        bool saves;
    } rows[] = {
        {"an old message beyond the last hundred", [&] { chat->messages()[9]->setSummary(std::string("s")); }, false},
        {"a recent message", [&] { chat->messages()[139]->setSummary(std::string("s")); }, true},
        {"scrolling to another row",
         [&] { chat->presentation().savedScroll() = SavedScroll{false, transcriptRowKey(chat->messages()[140]->id(), 0, std::nullopt), 3, std::nullopt}; },
         true},
        {"the draft", [&] { chat->setDraft("draft"); }, true},
        {"a queued message", [&] { chat->setQueued({{"0B9F2B6E-0000-4000-8000-000000000001", "q", {}, std::nullopt}}); }, true},
        {"the images of a queued message",
         [&] { chat->setQueued({{"0B9F2B6E-0000-4000-8000-000000000001", "q", {{"I", kPNG, "image/png", kPNG}}, std::nullopt}}); },
         false},
        {"a task suggestion", [&] { chat->setTaskSuggestions({{"s1", "T", "P", std::nullopt, false}}); }, true},
        {"folding it", [&] { chat->setTaskSuggestions({{"s1", "T", "P", std::nullopt, true}}); }, true},
        {"the live turn id while no turn runs", [&] { chat->backendSession().liveTurnID = "turn-1"; }, false},
        {"nothing", [] {}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.change);
        row.apply();
        EXPECT_EQ(chat->persistIfChanged().has_value(), row.saves);
    }
    // A restore forgets the last signature: the next call always saves.
    auto copy = freshChat();
    copy->restore(chat->snapshot(0, true));
    EXPECT_TRUE(copy->persistIfChanged());
    EXPECT_FALSE(copy->persistIfChanged());
}

TEST_F(PersistenceTest, ANewComposerImageIsStoredWhileTheSignatureIsTaken)
{
    chat->setAttachments({{"A1", kPNG, "image/png", kPNG}});
    chat->persistenceSignature();
    EXPECT_EQ(chat->saving().attachmentKeys.at("A1"), AssistantImageStore::keyFor(kPNG));
}

TEST_F(PersistenceTest, PersistNowWritesTheFileAndKeepsTheRecentListShort)
{
    chat->persistNow(); // no messages: nothing
    EXPECT_TRUE(hub->history().empty());

    std::vector<AssistantSessionSummary> history;
    std::set<std::string> bookmarks;
    for (int index = 0; index < 65; ++index) {
        const std::string id = "old" + std::to_string(index);
        history.push_back({id, id, {}, {}, {}, {}, {}});
        if (index % 6 == 0 && bookmarks.size() < 10) bookmarks.insert(id);
    }
    ASSERT_EQ(bookmarks.size(), 10u);
    hub->setBookmarks(bookmarks);
    hub->setHistory(history);
    add(Role::User, {ContentBlock::text("  Hello\nworld")});
    chat->presentation().savedScroll() = SavedScroll{false, transcriptRowKey(chat->messages()[0]->id(), 0, std::nullopt),
                                    std::numeric_limits<double>::quiet_NaN(), std::nullopt};
    chat->persistNow();
    ASSERT_EQ(hub->history().size(), 60u);
    const AssistantSessionSummary &top = hub->history().front();
    EXPECT_EQ(top.conversationID, chat->conversationID);
    EXPECT_EQ(top.title, "Hello");
    EXPECT_EQ(top.opening, "Hello\nworld");
    EXPECT_EQ(top.providerKind, "claudeCodeStreaming");
    size_t bookmarked = 0;
    for (const auto &entry : hub->history()) bookmarked += bookmarks.count(entry.conversationID);
    EXPECT_EQ(bookmarked, 10u);
    // Bookmarks are old0, old6 … old54: the six oldest others, old59 to old64, went.
    EXPECT_EQ(hub->history().back().conversationID, "old58");
    for (const char *gone : {"old64", "old63", "old62", "old61", "old60", "old59"})
        EXPECT_TRUE(std::none_of(hub->history().begin(), hub->history().end(),
                                 [&](const AssistantSessionSummary &entry) { return entry.conversationID == gone; }));
    EXPECT_TRUE(std::any_of(hub->history().begin(), hub->history().end(),
                            [&](const AssistantSessionSummary &entry) { return entry.conversationID == "old54"; }));

    // The file is written, private, and reads back — a NaN scroll offset included.
    transcripts->flush();
    const std::optional<PersistedAssistantSession> saved = loadStoredChat(*transcripts, chat->conversationID);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->scroll->offset, 0);
    struct stat info {};
    ASSERT_EQ(::stat(transcripts->fileURL(chat->conversationID)->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PersistenceTest, RestoreRules)
{
    PersistedAssistantSession record;
    record.conversationID = "C1";
    record.messages = {savedMessage(Role::User, {ContentBlock::text("hi")})};
    record.forkParentID = "P";
    record.stableEntryUUID = "entry";
    record.permissionMode = "fullAccess";
    record.providerKind = "nonsense";
    record.scroll = PersistedScrollPosition{1, 0, std::nullopt, 5, std::nullopt}; // index == message count
    record.unreadAnchorIndex = 7;

    auto first = freshChat();
    first->restore(record);
    EXPECT_EQ(first->backendSession().forkParent, "P");
    EXPECT_FALSE(first->backendSession().sessionProviderKind);
    EXPECT_FALSE(first->backendSession().sessionRunner);
    EXPECT_EQ(first->chosenPermissionMode(), AssistantPermissionMode::BypassPermissions);
    EXPECT_TRUE(first->presentation().savedScroll().atBottom);
    EXPECT_FALSE(first->unreadAnchorID());
    ASSERT_TRUE(first->stablePoint());
    EXPECT_EQ(first->stablePoint()->messageCount, 1);

    // The same conversation opened a second time continues under a fresh id.
    record.started = true;
    record.backendSessionID = "sess";
    record.inFlightTurn = PersistedTurnInFlight{std::string("t"), false};
    std::vector<std::string> lines;
    setAssistantLogObserver([&](const std::string &line) { lines.push_back(line); });
    auto second = freshChat();
    second->restore(record);
    setAssistantLogObserver({});
    EXPECT_NE(second->conversationID, "C1");
    EXPECT_FALSE(second->backendSession().conversationStarted);
    EXPECT_FALSE(second->backendSession().backendSessionID);
    EXPECT_FALSE(second->backendSession().forkParent);
    EXPECT_FALSE(second->stablePoint());
    ASSERT_TRUE(second->backendSession().pendingContextRecap);
    EXPECT_NE(second->backendSession().pendingContextRecap->find("User: hi"), std::string::npos);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("conversation C1 is already live in another chat"), std::string::npos);
    EXPECT_EQ(first->conversationID, "C1");

    // Once the first chat is gone its id is free again.
    first.reset();
    auto third = freshChat();
    third->restore(record);
    EXPECT_EQ(third->conversationID, "C1");
    EXPECT_EQ(third->backendSession().sessionProviderKind, ProviderKind::ClaudeCodeStreaming);
    ASSERT_TRUE(third->backendSession().sessionRunner);
    EXPECT_EQ(third->backendSession().sessionRunner->command, "");
    EXPECT_FALSE(third->backendSession().forkParent);
}

TEST_F(PersistenceTest, RestoredImagesNeedAWellFormedKeyAndAReadableFile)
{
    const std::string key = *images->store(kPNG);
    const std::string missing = std::string(64, 'a') + ".png";
    std::vector<PersistedAssistantAttachment> attachments;
    for (int index = 0; index < 12; ++index) attachments.push_back({key, "image/png"});
    attachments.insert(attachments.begin(), {{std::string(63, 'a') + ".png", "image/png"},
                                             {std::string(63, 'a') + "g.png", "image/png"},
                                             {std::string(64, 'a') + ".jpg", "image/png"},
                                             {"../" + key, "image/png"}});
    EXPECT_EQ(chat->restoredAttachments(attachments).size(), 4u); // only the first eight records are looked at

    // A stored file must decode as a picture: the signature alone is not
    // enough. The decoding runs on the image queue after the restore; what
    // fails goes then, a queued message left with nothing with it.
    const std::string cut = *images->store(kPNG.substr(0, kPNG.size() / 2));
    const std::string jpeg = *images->store(encodedImage(3, 1, "JPEG"));
    PersistedAssistantSession record;
    record.conversationID = "0B9F2B6E-0000-4000-8000-0000000000AA";
    record.attachments = std::vector<PersistedAssistantAttachment>{{cut, "image/png"}, {jpeg, "image/jpeg"}};
    record.queued = std::vector<PersistedPendingMessage>{
        {"0B9F2B6E-0000-4000-8000-000000000003", "", std::vector<PersistedAssistantAttachment>{{cut, "image/png"}}, {}},
        {"0B9F2B6E-0000-4000-8000-000000000004", "kept", std::vector<PersistedAssistantAttachment>{{cut, "image/png"}}, {}}};
    auto restored = freshChat();
    restored->restore(record);
    EXPECT_EQ(restored->attachments().size(), 2u) << "nothing read or decoded on the main thread";
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    ASSERT_EQ(restored->attachments().size(), 1u);
    EXPECT_EQ(restored->attachments()[0].mediaType, "image/jpeg");
    EXPECT_EQ(restored->attachments()[0].data, encodedImage(3, 1, "JPEG"));
    ASSERT_EQ(restored->queued().size(), 1u);
    EXPECT_EQ(restored->queued()[0].text, "kept");
    EXPECT_TRUE(restored->queued()[0].images.empty());

    const auto message = chat->restoredMessage(savedMessage(Role::User, {ContentBlock::image("image/png", missing), ContentBlock::text("kept")}));
    EXPECT_EQ(message->content()[0], ContentBlock::image("image/png", ""));
    EXPECT_EQ(message->content()[1], ContentBlock::text("kept"));

    PersistedAssistantSession queued;
    queued.conversationID = "0B9F2B6E-0000-4000-8000-0000000000AB";
    queued.queued = std::vector<PersistedPendingMessage>{
        {"0B9F2B6E-0000-4000-8000-000000000001", "", std::vector<PersistedAssistantAttachment>{{missing, "image/png"}}, {}},
        {"0B9F2B6E-0000-4000-8000-000000000002", "text", std::vector<PersistedAssistantAttachment>{{missing, "image/png"}}, {}}};
    auto withQueue = freshChat();
    withQueue->restore(queued);
    composer_images::imageQueue().waitUntilIdleBlocking();
    drain();
    const auto &queue = withQueue->queued();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].text, "text");
    EXPECT_TRUE(queue[0].images.empty());
}

TEST_F(PersistenceTest, RestoreWithoutARecordStopsAndEmptiesTheChat)
{
    sendAndOpen("hello");
    ASSERT_TRUE(chat->isResponding());
    EXPECT_FALSE(chat->canFork()); // responding, no stable point
    chat->setDraft("draft");
    const std::string before = chat->conversationID;
    const int persistsBefore = persists;
    chat->restore(std::nullopt);
    drain();
    EXPECT_FALSE(chat->isResponding());
    EXPECT_FALSE(chat->hasTurn());
    EXPECT_NE(chat->conversationID, before);
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(chat->queued().empty());
    EXPECT_FALSE(chat->hasPendingDraftSave());
    EXPECT_EQ(persists, persistsBefore);
    EXPECT_FALSE(chat->canFork());
}

TEST_F(PersistenceTest, LoadChatFindsPendingSavesAndDropsChatsThatCannotBeOpened)
{
    add(Role::User, {ContentBlock::text("saved a moment ago")});
    chat->persistNow();
    const std::string id = chat->conversationID;
    auto loaded = hub->loadChat(id); // the write may still be queued
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->opening(), "saved a moment ago");

    hub->setHistory({{"bad/id", "x", {}, {}, {}, {}, {}}, {"broken", "y", {}, {}, {}, {}, {}}, {id, "z", {}, {}, {}, {}, {}}});
    EXPECT_FALSE(hub->loadChat("bad/id"));
    transcripts->flush();
    ASSERT_TRUE(writeFileAtomically(*transcripts->fileURL("broken"), "not JSON"));
    EXPECT_FALSE(hub->loadChat("broken"));
    transcripts->flush();
    ASSERT_EQ(hub->history().size(), 1u);
    EXPECT_EQ(hub->history()[0].conversationID, id);
    // The unreadable file is kept aside for the user, never deleted.
    EXPECT_EQ(::access((*transcripts->fileURL("broken") + ".unreadable-1").c_str(), F_OK), 0);
}

TEST_F(PersistenceTest, AChatThatCannotBeReadNowStaysListedAndOnDisk)
{
    add(Role::User, {ContentBlock::text("a good chat")});
    chat->persistNow();
    const std::string id = chat->conversationID;
    transcripts->flush();
    ASSERT_EQ(hub->history().size(), 1u);
    // Out of descriptors for a moment.
    std::optional<PersistedAssistantSession> loaded;
    ASSERT_TRUE(testing::withNoFreeDescriptor([&] { loaded = hub->loadChat(id); }));
    EXPECT_FALSE(loaded);
    transcripts->flush();
    EXPECT_EQ(hub->history().size(), 1u) << "still listed";
    ASSERT_TRUE(hub->loadChat(id)) << "and opened once the read works again";
}

TEST_F(PersistenceTest, AChatWhoseTranscriptFolderIsNotPrivateIsNotSavedAndSaysSo)
{
    const std::string elsewhere = testing::makeTemporaryFolder("elsewhere");
    const std::string linked = storageFolder + "/LinkedTranscripts";
    ASSERT_EQ(::symlink(elsewhere.c_str(), linked.c_str()), 0);
    AssistantTranscripts store(linked, decodeStoredChat, clock);
    ASSERT_TRUE(store.refusal());
    AssistantHub::Environment environment = hub->environment();
    environment.transcripts = &store;
    chat = AssistantState::make(std::make_shared<AssistantHub>(std::move(environment)));
    add(Role::User, {ContentBlock::text("keep me")});
    chat->persistNow();
    store.flush();
    ASSERT_TRUE(chat->errorText());
    EXPECT_TRUE(chat->errorText()->starts_with("This chat is not saved: " + linked + " is a symbolic link")) << *chat->errorText();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing written through the link";

    // Another error on the line is not covered up.
    chat->setErrorText(std::string("The model declined to respond."));
    chat->persistNow();
    EXPECT_EQ(chat->errorText(), "The model declined to respond.");
}

// A chat whose file cannot be written (here a folder stands where it goes,
// which the store's atomic write cannot replace, as a full disk or a
// failing device would refuse it) is not dropped: the record stays
// pending, the chat says it is not saved, the store tries again, and once
// a write works the file holds the chat and the line goes.
TEST_F(PersistenceTest, AChatThatFailsToWriteSaysSoKeepsItsRecordAndIsWrittenOnceItCan)
{
    add(Role::User, {ContentBlock::text("keep me")});
    const std::string file = *transcripts->fileURL(chat->conversationID);
    std::filesystem::create_directories(file + "/in the way");
    const auto settle = [&] {
        transcripts->waitUntilIdle();
        drain();
    };
    chat->persistNow();
    settle();
    ASSERT_TRUE(chat->errorText());
    EXPECT_TRUE(chat->errorText()->starts_with("This chat is not saved: ")) << *chat->errorText();
    EXPECT_TRUE(transcripts->pendingSession(chat->conversationID)) << "the record is kept for the next try";
    ASSERT_TRUE(hub->loadChat(chat->conversationID)) << "and reopening the chat in this run finds it";

    advance(AssistantTranscripts::retrySeconds);
    settle();
    ASSERT_TRUE(chat->errorText()) << "still failing, still said";
    EXPECT_TRUE(chat->errorText()->starts_with("This chat is not saved: "));

    std::filesystem::remove_all(file);
    advance(AssistantTranscripts::retrySeconds);
    settle();
    EXPECT_FALSE(chat->errorText()) << "a write worked";
    EXPECT_FALSE(transcripts->pendingSession(chat->conversationID));
    EXPECT_FALSE(transcripts->writeFailure(chat->conversationID));
    const std::optional<PersistedAssistantSession> saved = loadStoredChat(*transcripts, chat->conversationID);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 1u);
    EXPECT_EQ(saved->messages[0].content[0].toJSON().string("text"), "keep me");

    // Another error on the line is not covered up, nor cleared by a save that works.
    chat->setErrorText(std::string("The model declined to respond."));
    chat->persistNow();
    settle();
    EXPECT_EQ(chat->errorText(), "The model declined to respond.");
}

// A reply that streams on without a pause is saved as it goes: every delta
// is in a save requested at most draftSaveLongestWait after it came,
// however long the stream runs; a turn that stops saves nothing more.
TEST_F(PersistenceTest, AReplyThatStreamsOnIsSavedAsItGoes)
{
    std::vector<double> asked;
    double now = 0;
    chat->links().onPersist = [&] { asked.push_back(now); };
    sendAndOpen("tell me");
    asked.clear();
    std::vector<double> deltas;
    for (int step = 0; step < 60; ++step) {
        if (step < 50) {
            feed({chat_testing::text("word ")});
            deltas.push_back(now);
        }
        advance(0.1);
        now += 0.1;
        for (double at : deltas) {
            const bool saved = std::any_of(asked.begin(), asked.end(), [&](double when) { return when >= at - 1e-9; });
            if (!saved) {
                ASSERT_LE(now - at, AssistantState::draftSaveLongestWait + 1e-9) << "the delta at " << at << " s";
            }
        }
    }
    EXPECT_GE(asked.size(), 3u);
}

// A reply that grows between saves is stored as a save from nothing
// stores it, whatever changed (text streaming on, tool calls with long
// inputs, results with a credential, the last text handed over changed,
// the whole content handed over anew, the reply cut shorter); a save
// after a call joined a reply of thousands makes only the new blocks'
// stored form and that of the block before.
TEST_F(PersistenceTest, AReplyThatGrowsIsStoredAsASaveFromNothingStoresIt)
{
    add(Role::User, {ContentBlock::text("check everything")});
    auto reply = add(Role::Assistant, {ContentBlock::text("Looking")});
    JSONValue input = JSONValue::object();
    input["command"] = JSONValue(std::string(3000, 'c'));
    const std::vector<std::function<void()>> steps{
        [&] { reply->appendText(" at it."); },
        [&] { reply->appendBlock(ContentBlock::toolUse("t1", "Bash", input)); },
        [&] { reply->appendBlock(ContentBlock::toolResult("t1", "token sk-ant-api03-" + std::string(90, 'a') + " " + std::string(2000, 'r'), false)); },
        [&] { reply->appendText("Done"); },
        [&] { reply->appendText(", all of it."); },
        [&] {
            std::vector<ContentBlock> content = reply->content();
            content.back() = ContentBlock::text("Done, every one.");
            reply->setContent(std::move(content));
        },
        [&] { reply->setContent({ContentBlock::text("Started over."), ContentBlock::toolUse("t2", "Read", JSONValue::object())}); },
        [&] { reply->setContent({ContentBlock::text("Started over.")}); },
        [&] { reply->appendBlock(ContentBlock::toolResult("orphan", std::string(1500, 'o'), true)); },
    };
    chat->snapshot(0, true);
    for (size_t step = 0; step < steps.size(); ++step) {
        steps[step]();
        const PersistedAssistantSession saved = chat->snapshot(0, true);
        const PersistedAssistantSession fresh = chat->snapshot(int(chat->messages().size()), false);
        ASSERT_EQ(saved.messages.size(), fresh.messages.size()) << step;
        for (size_t index = 0; index < saved.messages.size(); ++index)
            EXPECT_TRUE(saved.messages[index] == fresh.messages[index]) << "step " << step << ", message " << index;
        EXPECT_EQ(saved.toJSON().serialize(), fresh.toJSON().serialize()) << step;
    }

    // The cost: a call joins a reply of 2,000 calls.
    std::vector<ContentBlock> calls{ContentBlock::text("Checking.")};
    for (int k = 0; k < 2000; ++k) {
        calls.push_back(ContentBlock::toolUse("c" + std::to_string(k), "Bash", input));
        calls.push_back(ContentBlock::toolResult("c" + std::to_string(k), "ok", false));
    }
    reply->setContent(std::move(calls));
    chat->snapshot(0, true);
    const size_t made = chat_detail::storedBlocksMade();
    reply->appendBlock(ContentBlock::toolUse("last", "Bash", input));
    chat->snapshot(0, true);
    EXPECT_EQ(chat_detail::storedBlocksMade() - made, 2u);
}

// A turn of thousands of tool calls is stored as the calls join it: the
// save at its end stores only the blocks from the last call's result on,
// and what it stores is what a save from nothing stores (long results cut,
// a credential scrubbed).
TEST_F(PersistenceTest, ATurnOfThousandsOfCallsIsStoredAsTheyJoinIt)
{
    sendAndOpen("check every module");
    JSONValue input = JSONValue::object();
    input["command"] = JSONValue("grep -n offset src/module.ts");
    input["description"] = JSONValue(std::string(1200, 'd'));
    std::vector<AssistantEvent> events{chat_testing::text("Checking.")};
    for (int k = 0; k < 2000; ++k) {
        const std::string id = "c" + std::to_string(k);
        events.push_back(assistant_event::ToolBlock{ContentBlock::toolUse(id, "Bash", input)});
        const std::string output = k == 7 ? "token sk-ant-api03-" + std::string(90, 'a') : k % 2 ? std::string(1500, 'r') : "ok";
        events.push_back(assistant_event::ToolBlock{ContentBlock::toolResult(id, output, false)});
    }
    feed(std::move(events));
    feed({chat_testing::text("Checked them all.")});
    finish();
    ASSERT_EQ(last().content().size(), 4002u);

    const size_t made = chat_detail::storedBlocksMade();
    const PersistedAssistantSession saved = chat->snapshot(0, true);
    // The last call's blocks and the closing text, of 4,002.
    EXPECT_LE(chat_detail::storedBlocksMade() - made, 3u);
    const PersistedAssistantSession fresh = chat->snapshot(int(chat->messages().size()), false);
    ASSERT_EQ(saved.messages.size(), fresh.messages.size());
    for (size_t index = 0; index < saved.messages.size(); ++index)
        EXPECT_TRUE(saved.messages[index] == fresh.messages[index]) << "message " << index;
    EXPECT_EQ(saved.toJSON().serialize(), fresh.toJSON().serialize());
    const std::string stored = saved.toJSON().serialize();
    EXPECT_EQ(stored.find("sk-ant-api03-"), std::string::npos);
    EXPECT_EQ(stored.find(std::string(1200, 'd')), std::string::npos);
}

TEST_F(PersistenceTest, AForkContinuesFromItsParent)
{
    PersistedAssistantSession source;
    source.conversationID = "PARENT";
    source.started = true;
    source.backendSessionID = "backend";
    source.stableEntryUUID = "entry";
    source.sessionStoreDir = "/store";
    source.title = std::string(250, 't');
    source.draft = "draft";
    source.pickedAccountID = "acct";
    source.effort = "high";
    source.pendingRequest = PersistedAssistantRequest{};
    source.messages = {savedMessage(Role::User, {ContentBlock::text("hi")})};
    const PersistedAssistantSession fork = source.forked(Date::fromReference(5));
    EXPECT_NE(fork.conversationID, "PARENT");
    EXPECT_FALSE(fork.started);
    EXPECT_EQ(fork.forkParentID, "PARENT");
    EXPECT_EQ(fork.forkParentBackendID, "backend");
    EXPECT_EQ(fork.forkCutUUID, "entry");
    EXPECT_EQ(fork.sessionStoreDir, "/store");
    EXPECT_FALSE(fork.backendSessionID);
    EXPECT_EQ(*fork.title, std::string(193, 't') + " (fork)");
    EXPECT_FALSE(fork.draft);
    EXPECT_FALSE(fork.pendingRequest);
    EXPECT_EQ(fork.pickedAccountID, "acct");
    EXPECT_EQ(fork.effort, "high");
    EXPECT_EQ(fork.updated, Date::fromReference(5));

    source.started = false;
    const PersistedAssistantSession unstarted = source.forked(Date::fromReference(5));
    EXPECT_FALSE(unstarted.forkParentID);
    EXPECT_FALSE(unstarted.sessionStoreDir);

    // The forked record restores with its fork fields, as it never started.
    auto copy = freshChat();
    copy->restore(fork);
    EXPECT_EQ(copy->backendSession().forkParent, "PARENT");
    EXPECT_EQ(copy->backendSession().forkCut, "entry");
}

TEST_F(PersistenceTest, TheForkCommandNeedsSomethingToFork)
{
    std::vector<std::string> forks;
    chat->links().onFork = [&](const std::string &text) { forks.push_back(text); };
    chat->forkChat("x");
    EXPECT_EQ(chat->errorText(), "Nothing to fork \xE2\x80\x94 this chat is empty.");
    sendAndOpen("hello");
    chat->forkChat("x");
    EXPECT_EQ(chat->errorText(), "Nothing to fork yet \xE2\x80\x94 this chat's first reply is still coming.");
    chat->setStablePoint(AssistantState::StablePoint{"entry", 1});
    chat->backendSession().conversationStarted = true;
    chat->forkChat("  My fork  ");
    EXPECT_FALSE(chat->errorText());
    EXPECT_EQ(forks, std::vector<std::string>{"  My fork  "});
    const PersistedAssistantSession fork = chat->forkRecord("  My fork  ");
    EXPECT_EQ(fork.title, "My fork");
    EXPECT_EQ(fork.messages.size(), 1u); // cut at the stable point
    EXPECT_EQ(fork.forkCutUUID, "entry");
    EXPECT_EQ(fork.forkParentID, chat->conversationID);
}

TEST_F(PersistenceTest, AnAgentThatCannotCutForksAtTheParentsTip)
{
    chat->backendSession().forkParent = "PARENT";
    chat->backendSession().forkParentBackendID = "backend";
    chat->backendSession().forkCut = "entry";
    sendAndOpen("continue");
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].forkCut, "entry");
    fail(AssistantError::cli("error: unknown option '--resume-session-at'"));
    EXPECT_FALSE(chat->backendSession().forkCut);
    ASSERT_EQ(provider->requests.size(), 2u);
    EXPECT_FALSE(provider->requests[1].forkCut);
    EXPECT_EQ(provider->requests[1].forkFrom, "backend");
    EXPECT_TRUE(chat->isResponding());
}

TEST_F(PersistenceTest, RecentEntriesAreCompletedFromTheirStoredChats)
{
    PersistedAssistantSession record;
    record.conversationID = "R1";
    record.pickedAccountID = "picked";
    record.accountID = "session";
    record.backendSessionID = "backend";
    record.messages = {savedMessage(Role::User, {ContentBlock::text("opening words")})};
    transcripts->save(std::make_shared<StoredChat>(record)); // may still be pending: it wins either way
    hub->setHistory({{"R1", "t", {}, {}, {}, {}, {}}, {"missing", "m", {}, {}, {}, {}, {}},
                     {"done", "d", {}, {}, {}, std::string("codex"), std::string("kept")}});
    EXPECT_TRUE(hub->backfillSummaries());
    EXPECT_EQ(hub->history()[0].providerKind, "claudeCodeStreaming");
    EXPECT_EQ(hub->history()[0].accountID, "picked");
    EXPECT_EQ(hub->history()[0].backendSessionID, "backend");
    EXPECT_FALSE(hub->history()[1].providerKind);
    EXPECT_EQ(hub->history().size(), 3u);
    EXPECT_EQ(hub->idsWithoutOpening(), (std::vector<std::string>{"R1", "missing"}));
    const auto openings = transcripts->openings(hub->idsWithoutOpening());
    // Every line lands in one change of the list (it may hold thousands).
    int changes = 0;
    const Connection counted = hub->changed.connect([&](AssistantHub::Field field) { changes += field == AssistantHub::Field::History; });
    EXPECT_TRUE(hub->applyOpenings(openings));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(hub->history()[0].opening, "opening words");
    EXPECT_EQ(hub->history()[1].opening, "");
    EXPECT_FALSE(hub->applyOpenings({{"done", "other"}, {"nowhere", "x"}}));
    EXPECT_EQ(hub->history()[2].opening, "kept");
}

TEST_F(PersistenceTest, TogglingABookmarkTwiceLeavesTheSetAsItWas)
{
    int notices = 0;
    Connection connection = hub->changed.connect([&](AssistantHub::Field field) { notices += field == AssistantHub::Field::Bookmarks; });
    hub->toggleBookmark("a");
    EXPECT_EQ(hub->bookmarks(), std::set<std::string>{"a"});
    hub->toggleBookmark("a");
    EXPECT_TRUE(hub->bookmarks().empty());
    EXPECT_EQ(notices, 3);
}

TEST_F(PersistenceTest, SessionBindingLogsOnlyChangesAndAResumeRecapsAllButTheResentMessage)
{
    std::vector<std::string> lines;
    setAssistantLogObserver([&](const std::string &line) {
        if (line.find("created under account") != std::string::npos) lines.push_back(line);
    });
    chat->backendSessionConfig();
    chat->backendSessionConfig();
    setAssistantLogObserver({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(backend: claudeCodeStreaming, store: "), std::string::npos);
    EXPECT_NE(lines[0].find(", runner: local)"), std::string::npos);

    add(Role::User, {ContentBlock::text("hi")});
    add(Role::Assistant, {ContentBlock::text("yo")});
    add(Role::User, {ContentBlock::text("again")});
    chat->resumeBackendSession("no conversation found");
    ASSERT_TRUE(chat->backendSession().pendingContextRecap);
    EXPECT_NE(chat->backendSession().pendingContextRecap->find("User: hi"), std::string::npos);
    EXPECT_EQ(chat->backendSession().pendingContextRecap->find("again"), std::string::npos);
    ASSERT_EQ(chat->messages().size(), 4u);
    EXPECT_TRUE(chat->messages()[3]->sessionReset());
    EXPECT_EQ(chat->messages()[2]->text(), "again");
}

TEST(AssistantImageStoreTest, StoresOnceAndNeverPrunesAnImageAChatNames)
{
    const std::string root = testing::makeTemporaryFolder("images");
    AssistantImageStore store(root + "/AssistantImages", root + "/AssistantTranscripts");
    const std::string bytes = "image bytes";
    const auto key = store.store(bytes);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, AssistantImageStore::keyFor(bytes));
    EXPECT_EQ(key->size(), 68u);
    EXPECT_EQ(store.store(bytes), key);
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    ASSERT_EQ(::stat((root + "/AssistantImages").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Over the cap: the oldest go first, but not one a saved chat names.
    const std::string big(20 * 1024 * 1024, 'x');
    std::vector<std::string> keys;
    for (char c : {'a', 'b', 'c'}) {
        std::string payload = big;
        payload[0] = c;
        keys.push_back(*store.store(payload));
        const double when = 1000 + keys.size();
        timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimensat(AT_FDCWD, store.fileForKey(keys.back())->c_str(), times, 0);
    }
    ::mkdir((root + "/AssistantTranscripts").c_str(), 0700);
    ASSERT_TRUE(writeFileAtomically(root + "/AssistantTranscripts/c.json", "{\"attachments\":[{\"key\":\"" + keys[0] + "\"}]}"));
    std::string payload = big;
    payload[0] = 'd';
    const auto newest = store.store(payload);
    ASSERT_TRUE(newest);
    store.waitUntilIdle();
    EXPECT_EQ(::access(store.fileForKey(keys[0])->c_str(), F_OK), 0) << "a named image was pruned";
    EXPECT_NE(::access(store.fileForKey(keys[1])->c_str(), F_OK), 0);
    EXPECT_EQ(::access(store.fileForKey(keys[2])->c_str(), F_OK), 0);
    EXPECT_EQ(::access(store.fileForKey(*newest)->c_str(), F_OK), 0);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(PersistenceTest, BlockCountsAreTakenOnlyWhereTheRenderSignatureStillMatches)
{
    PersistedAssistantSession stored;
    stored.conversationID = "5A0C8E2B-1D3F-4A6B-8C9D-0E1F2A3B4C5D";
    stored.messages = {savedMessage(Role::User, {ContentBlock::text("one")}), savedMessage(Role::Assistant, {ContentBlock::text("two!")}),
                       savedMessage(Role::User, {ContentBlock::text("three")})};
    struct Row {
        const char *name;
        std::vector<PersistedBlockCount> counts;
        std::vector<bool> taken;
    };
    // The second message's signature in the mode the transcript shows.
    const std::string second = "1|4|false|" + std::string(rawValue(settings.transcriptMode)) + "|false|false|false|false|false";
    const std::vector<Row> rows = {
        {"only the second matches", {{"stale", 1, 8}, {second, 2, 8}, {"", 0, 8}}, {false, true, false}},
        {"one entry of another splitter spoils the list", {{"stale", 1, 8}, {second, 2, 7}, {"", 0, 8}}, {false, false, false}},
        {"one entry without a splitter spoils the list", {{"stale", 1, 8}, {second, 2, std::nullopt}, {"", 0, 8}}, {false, false, false}},
        {"a list of another length", {{second, 2, 8}}, {false, false, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        stored.blockCounts = row.counts;
        auto restored = freshChat();
        restored->restore(stored);
        for (size_t index = 0; index < row.taken.size(); ++index)
            EXPECT_EQ(restored->presentation().blockCounts().contains(restored->messages()[index]->id()), row.taken[index]) << index;
        if (row.taken[1]) {
            EXPECT_EQ(restored->presentation().blockCounts().at(restored->messages()[1]->id()), (AssistantState::BlockCount{second, 2, std::nullopt}));
        }
    }
}

TEST_F(PersistenceTest, RenderSignature)
{
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.content = {ContentBlock::text("a"), ContentBlock::toolUse("t", "Bash", JSONValue::object()), ContentBlock::text(std::string(120, 'x'))};
    ChatMessage finished(init, &clock);
    EXPECT_EQ(messageRenderSignature(finished, TranscriptMode::Normal, false, false), "3|120|false|normal|false|false|false|false|false");
    EXPECT_EQ(messageRenderSignature(finished, TranscriptMode::Normal, false, true), "3|0|false|normal|false|false|false|false|false");
    init.content = {ContentBlock::thinking("hmm")};
    TurnFailure failure;
    failure.text = "boom";
    init.failure = failure;
    init.failed = true;
    ChatMessage thinking(init, &clock);
    EXPECT_EQ(messageRenderSignature(thinking, TranscriptMode::Normal, true, false), "1|0|false|normal|true|false|false|false|false|f");
    EXPECT_EQ(messageRenderSignature(thinking, TranscriptMode::Verbose, false, false), "1|3|false|verbose|false|false|false|false|false|f");
}

TEST_F(PersistenceTest, ScaledBitmapTruncatesItsSize)
{
    QImage source(2000, 1000, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const QImage scaled = composer_images::scaledBitmap(source, 1000.9, 500.2);
    EXPECT_EQ(scaled.width(), 1000);
    EXPECT_EQ(scaled.height(), 500);
    EXPECT_TRUE(scaled.hasAlphaChannel());
    EXPECT_TRUE(composer_images::scaledBitmap(source, 0.5, 10).isNull());
}

TEST_F(PersistenceTest, SavedModelChoiceNamesTheConcreteModelOfAStartedChat)
{
    const std::string placeholder = AssistantSettings::placeholderModel(chat->providerKind());
    AssistantModelCatalog::Lineup lineup;
    for (const char *id : {placeholder.c_str(), "claude-sonnet-4-5"}) {
        AssistantModel model;
        model.id = id;
        model.name = id;
        lineup.models.push_back(model);
    }
    lineup.defaultModelID = "claude-sonnet-4-5";
    catalog.setLineup(chat->accountID(), lineup);
    chat->chooseModel(placeholder);
    EXPECT_EQ(chat->savedModelChoice(), chat->modelInUse());
    chat->backendSession().conversationStarted = true;
    // Nothing reported yet: the placeholder stays.
    EXPECT_EQ(chat->savedModelChoice(), chat->modelInUse());
    const auto models = chat->availableModels();
    ASSERT_GE(models.size(), 2u);
    const std::string concrete = models[1].id == placeholder ? models[0].id : models[1].id;
    ASSERT_EQ(chat->modelInUse(), placeholder);
    sendAndOpen("hi");
    feed({assistant_event::ResolvedModel{concrete}});
    ASSERT_EQ(chat->resolvedModel(), concrete);
    EXPECT_EQ(chat->savedModelChoice(), concrete);
    EXPECT_EQ(chat->snapshot(0, true).selectedModel, concrete);
}

} // namespace
} // namespace tamb
