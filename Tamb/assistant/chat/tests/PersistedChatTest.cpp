#include "assistant/chat/PersistedChat.h"

#include <cmath>
#include <limits>

#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

std::string golden(const std::string &name)
{
    Result<std::string> text = readFile(testing::sourceDir() + "/Tamb/assistant/chat/tests/testdata/" + name);
    EXPECT_TRUE(text) << name;
    return text.valueOr(std::string());
}

Result<PersistedAssistantSession> decodeGolden(const std::string &name) { return PersistedAssistantSession::decode(golden(name)); }

PersistedAssistantMessage userText(std::string text)
{
    PersistedAssistantMessage message;
    message.role = Role::User;
    message.content = {ContentBlock::text(std::move(text))};
    return message;
}

TEST(PersistedChatTest, TheMinimalFileDecodesWithNothingElseSet)
{
    Result<PersistedAssistantSession> session = decodeGolden("minimal.json");
    ASSERT_TRUE(session) << session.error().message;
    PersistedAssistantSession expected;
    expected.conversationID = "chat-1";
    EXPECT_EQ(*session, expected);
    // And a chat with no optional values writes exactly the three keys.
    EXPECT_EQ(expected.encode(), R"({"conversationID":"chat-1","messages":[],"started":false})");
}

// Each broken rule is named whole, nested records inside their parent's
// words: a chat file written by any earlier build fails with the same text.
TEST(PersistedChatTest, FilesThatBreakARuleDoNotDecode)
{
    const std::pair<const char *, const char *> rows[] = {
        {"missing-started.json", "the chat \"started\" is required"},
        {"missing-messages.json", "the chat \"messages\" is required"},
        {"bad-uuid.json", "the chat \"queued\" item 0 could not be read: a queued message \"id\" must be a UUID"},
        {"unknown-block-kind.json", "the chat \"messages\" item 0 could not be read: a message \"content\" item 0 could not be read: "
                                    "Unknown content block kind \"video\"."},
        {"unknown-role.json", "the chat \"messages\" item 0 could not be read: a message \"role\" is not \"user\" or \"assistant\""},
        {"fraction-for-integer.json", "the chat \"unreadAnchorIndex\" must be a whole number"},
        {"string-for-flag.json", "the chat \"started\" must be true or false"},
        {"unknown-task-kind.json",
         "the chat \"backgroundTasks\" item 0 could not be read: a background task \"kind\" is not a known task kind"},
    };
    for (const auto &[file, problem] : rows) {
        SCOPED_TRACE(file);
        Result<PersistedAssistantSession> session = decodeGolden(file);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().message, problem);
    }
    EXPECT_FALSE(PersistedAssistantSession::decode("{\"conversationID\":"));
    const Result<PersistedAssistantSession> list = PersistedAssistantSession::decode("[]");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "the chat is not a JSON object");
}

TEST(PersistedChatTest, NullReadsAsAbsentAndUnknownKeysAreSkipped)
{
    Result<PersistedAssistantSession> session = decodeGolden("nulls-and-unknown-keys.json");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_FALSE(session->draft);
    EXPECT_FALSE(session->title);
    EXPECT_FALSE(session->scroll);
    ASSERT_EQ(session->messages.size(), 1u);
    EXPECT_FALSE(session->messages[0].stats);
    ASSERT_TRUE(session->pendingRequest);
    EXPECT_EQ(*session->pendingRequest, PersistedAssistantRequest{});
}

TEST(PersistedChatTest, LegacyKeysStillDecode)
{
    Result<PersistedAssistantSession> session = decodeGolden("legacy.json");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->transcriptMode, "verbose");
    ASSERT_TRUE(session->scheduledWakeup);
    EXPECT_EQ(session->scheduledWakeup->until, Date::fromReference(86400));
    EXPECT_EQ(session->scheduledWakeup->reason, "check the build");
    // Unchecked enumerations are kept as text; the restore decides.
    EXPECT_EQ(session->permissionMode, "fullAccess");
    EXPECT_EQ(session->effort, "Ultra");
}

TEST(PersistedChatTest, UUIDsReadInEitherCaseAndAreWrittenUpperCase)
{
    Result<PersistedAssistantSession> session = decodeGolden("lower-case-uuid.json");
    ASSERT_TRUE(session) << session.error().message;
    ASSERT_TRUE(session->queued);
    EXPECT_EQ((*session->queued)[0].id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(session->editingQueuedID, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_NE(session->encode().find("\"editingQueuedID\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""), std::string::npos);
}

TEST(PersistedChatTest, DatesCountSecondsFrom2001)
{
    Result<PersistedAssistantSession> session = decodeGolden("dates.json");
    ASSERT_TRUE(session) << session.error().message;
    ASSERT_TRUE(session->messages[0].wakeup);
    EXPECT_EQ(session->messages[0].wakeup->scheduledFor.unixTime(), 978307200.0); // 2001-01-01 00:00:00 UTC
    EXPECT_EQ(session->messages[0].wakeup->wokeAt.unixTime(), 978393600.0);       // 2001-01-02 00:00:00 UTC
    EXPECT_EQ(session->updated, Date::fromReference(86400.5));
}

TEST(PersistedChatTest, TheTruncatedReplyMarkerIsAnEmptyObject)
{
    Result<PersistedAssistantSession> session = decodeGolden("truncated-marker.json");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_TRUE(session->messages[0].truncatedReply);
    EXPECT_FALSE(session->messages[1].truncatedReply);
    EXPECT_NE(session->encode().find("\"truncatedReply\":{}"), std::string::npos);
}

// A row for output the agent's turn lost is kept with the chat, its reason
// by name; a reason this version does not know fails the message.
TEST(PersistedChatTest, TheDroppedOutputNoticeKeepsItsReason)
{
    using R = DroppedOutputNotice::Reason;
    for (R reason : {R::OverCap, R::Undecodable, R::UnknownShape}) {
        SCOPED_TRACE(std::string(rawValue(reason)));
        PersistedAssistantSession session;
        session.conversationID = "chat-1";
        PersistedAssistantMessage notice;
        notice.role = Role::Assistant;
        notice.droppedOutput = DroppedOutputNotice{reason};
        session.messages = {userText("go"), notice};
        const std::string encoded = session.encode();
        EXPECT_NE(encoded.find("\"droppedOutput\":{\"reason\":\"" + std::string(rawValue(reason)) + "\"}"), std::string::npos) << encoded;
        Result<PersistedAssistantSession> again = PersistedAssistantSession::decode(encoded);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(*again, session);
    }
    Result<PersistedAssistantSession> unknown = PersistedAssistantSession::decode(
        R"({"conversationID":"c","started":false,"messages":[{"role":"assistant","content":[],"droppedOutput":{"reason":"eaten"}}]})");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message.find("eaten"), std::string::npos) << unknown.error().message;
}

TEST(PersistedChatTest, AFullFileSurvivesDecodeEncodeDecode)
{
    Result<PersistedAssistantSession> session = decodeGolden("full.json");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->messages.size(), 3u);
    ASSERT_TRUE(session->pendingRequest && session->pendingRequest->progress);
    EXPECT_EQ(session->pendingRequest->progress->picks.at("Which?"), std::vector<std::string>{"A"});
    EXPECT_EQ((*session->schedules).size(), 2u);
    ASSERT_TRUE(session->backgroundTasks);
    EXPECT_EQ((*session->backgroundTasks)[0].schedule, std::optional<std::string>("*/5 * * * *"));
    EXPECT_EQ(session->scroll->offset, -12.5);
    EXPECT_EQ(session->messages[1].plan->at(0).status, TodoItem::Status::InProgress);
    const std::string encoded = session->encode();
    EXPECT_NE(encoded.find("\"picks\":{\"Which?\":[\"A\"]}"), std::string::npos);
    EXPECT_NE(encoded.find("\"other\":{}"), std::string::npos); // an empty map is written, never left out
    EXPECT_EQ(encoded.find("null"), std::string::npos);
    Result<PersistedAssistantSession> again = PersistedAssistantSession::decode(encoded);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *session);
    EXPECT_EQ(JSONValue::parse(encoded), JSONValue::parse(golden("full.json")));
}

// A file holding every key of every record is written back byte for byte,
// so a chat saved by this version reads the same in an older one and the
// other way round.
TEST(PersistedChatTest, AFileWithEveryKeyIsWrittenBackByteForByte)
{
    std::string stored = golden("every-key.json");
    while (!stored.empty() && stored.back() == '\n') stored.pop_back();
    Result<PersistedAssistantSession> session = PersistedAssistantSession::decode(stored);
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->encode(), stored);
    EXPECT_EQ(session->forkCutUUID, "fc");
    ASSERT_TRUE(session->pendingRequest && session->pendingRequest->permissions);
    EXPECT_EQ(session->pendingRequest->permissions->at(0).scrollY, 2.5);
    EXPECT_EQ(session->pendingRequest->progress->other.at("Which?"), "own");
    ASSERT_TRUE(session->backgroundTasks);
    EXPECT_EQ(session->backgroundTasks->at(0).progress.durationMs, 3);
    EXPECT_EQ(session->messages.at(1).peerMessage->handbackTaskID, "h");
}

// Older builds stored a subagent's hand-back as its whole wrapper text; it
// reads as a hand-back from that task with the report alone.
TEST(PersistedChatTest, AnOlderHandBackStoredAsItsWrapperReadsAsAHandBack)
{
    Result<PersistedAssistantSession> session = PersistedAssistantSession::decode(
        R"({"conversationID":"c","started":true,"messages":[{"role":"user","content":[],"peerMessage":)"
        R"({"from":"task-4","text":"[Subagent hand-back] done. The report follows:\n  All green.","receivedAt":1}}]})");
    ASSERT_TRUE(session) << session.error().message;
    const PeerMessage &message = *session->messages.at(0).peerMessage;
    EXPECT_EQ(message.handbackTaskID, "task-4");
    EXPECT_EQ(message.text, "All green.");
}

TEST(PersistedChatTest, NonFiniteNumbersAreStoredAsZeroAndLogged)
{
    PersistedAssistantSession session;
    session.conversationID = "nan";
    session.scroll = PersistedScrollPosition{0, 0, std::nullopt, std::numeric_limits<double>::quiet_NaN(), std::nullopt};
    PersistedAssistantMessage message;
    message.role = Role::Assistant;
    JSONValue input = JSONValue::object();
    input["x"] = std::numeric_limits<double>::infinity();
    message.content = {ContentBlock::toolUse("t", "Tool", input)};
    session.messages = {message};
    std::vector<std::string> lines;
    setAssistantLogObserver([&](const std::string &line) { lines.push_back(line); });
    const std::string text = session.encode();
    setAssistantLogObserver({});
    Result<PersistedAssistantSession> back = PersistedAssistantSession::decode(text);
    ASSERT_TRUE(back) << back.error().message << "\n" << text;
    EXPECT_EQ(back->scroll->offset, 0);
    EXPECT_EQ(back->messages[0].content[0].as<ContentBlock::ToolUse>()->input.number("x"), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("2 non-finite"), std::string::npos);
}

TEST(PersistedChatTest, AToolInputAsDeepAsTheAgentsOutputAllowsReadsBack)
{
    // As deep as the parser of the agents' output takes it on its own.
    std::string input;
    for (int level = 0; level < 511; ++level) input += "[";
    input += "{}";
    for (int level = 0; level < 511; ++level) input += "]";
    const Result<JSONValue> deep = JSONValue::parseStrict(input);
    ASSERT_TRUE(deep) << deep.error().message;
    PersistedAssistantSession record;
    record.conversationID = "4D3C2B1A-0000-4000-8000-000000000001";
    PersistedAssistantMessage reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::toolUse("t1", "Bash", *deep)};
    record.messages = {reply};
    const Result<std::string> text = record.encode();
    ASSERT_TRUE(text);
    const Result<PersistedAssistantSession> back = PersistedAssistantSession::decode(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->messages.at(0).content, reply.content);
}

TEST(PersistedChatTest, OpeningLineAndDisplayTitle)
{
    PersistedAssistantSession session;
    EXPECT_EQ(session.opening(), "");
    EXPECT_EQ(session.displayTitle(), "New chat");

    // An image and a blank text do not count; the next user message does.
    PersistedAssistantMessage imageOnly;
    imageOnly.role = Role::User;
    imageOnly.content = {ContentBlock::image("image/png", ""), ContentBlock::text(" \n ")};
    PersistedAssistantMessage reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::text("assistant words")};
    session.messages = {reply, imageOnly};
    EXPECT_EQ(session.opening(), ""); // assistant text never opens a chat
    session.messages.push_back(userText("\n\n  Hello\nworld  "));
    EXPECT_EQ(session.opening(), "Hello\nworld");
    EXPECT_EQ(session.displayTitle(), "Hello");

    session.messages = {userText(std::string(600, 'x'))};
    EXPECT_EQ(session.opening().size(), 500u);
    EXPECT_EQ(session.displayTitle().size(), 200u);

    session.messages = {userText("first\xE2\x80\xA8second")}; // LINE SEPARATOR
    EXPECT_EQ(session.displayTitle(), "first");
    session.messages = {userText("a\r\nb")};
    EXPECT_EQ(session.displayTitle(), "a");

    session.title = "";
    EXPECT_EQ(session.displayTitle(), "a");
    session.title = "   ";
    EXPECT_EQ(session.displayTitle(), "   ");
}

} // namespace
} // namespace tamb
