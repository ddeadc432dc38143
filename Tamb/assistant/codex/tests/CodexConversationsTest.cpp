/*
 * Checks how Codex threads turn into conversation summaries and persisted chat records, and how
 * one conversation offered by several accounts is listed once. The first tests feed JSON rows
 * straight to the conversion functions. The fixture tests run the blocking list and load calls on
 * a worker thread, against a scripted server taken from a connection pool. Such a call borrows the
 * server under the account's key and has to give it back on success and on failure alike, which
 * the borrow counts confirm.
 */
#include "assistant/codex/CodexConversations.h"

#include <gtest/gtest.h>

#include <thread>

#include "assistant/chat/PersistedChat.h"
#include "CodexStandIn.h"
#include "CodexTestEvents.h"

namespace tamb {
namespace {

using codex_testing::StandInTest;

TEST(CodexConversationSummaryTest, ThreadsBecomeSummariesWithTheirDefaults)
{
    struct Row {
        const char *name;
        const char *thread;
        // Empty when the thread must be refused, which happens without a usable id.
        std::optional<CodexConversationSummary> summary;
    };
    // The date is the first numeric one of recencyAt, updatedAt and createdAt: 300 wins over 200
    // and 100, and a textual updatedAt falls through to createdAt. With none it is Unix time 0.
    // Fields of the wrong kind count as missing and do not refuse the thread.
    const std::vector<Row> rows = {
        {"no id", R"({"name":"x"})", std::nullopt},
        {"empty id", R"({"id":""})", std::nullopt},
        {"id of another kind", R"({"id":7})", std::nullopt},
        {"bare", R"({"id":"t1"})", CodexConversationSummary{"t1", "", "", "", std::nullopt, Date::fromUnix(0)}},
        {"recency first", R"({"id":"t1","recencyAt":300,"updatedAt":200,"createdAt":100,"name":"N","preview":"P","cwd":"/w","model":"m"})",
         CodexConversationSummary{"t1", "N", "P", "/w", "m", Date::fromUnix(300)}},
        {"created when updated is text", R"({"id":"t1","updatedAt":"yesterday","createdAt":1700000000})",
         CodexConversationSummary{"t1", "", "", "", std::nullopt, Date::fromUnix(1700000000)}},
        {"fields of other kinds", R"({"id":"t1","name":3,"preview":null,"model":{}})",
         CodexConversationSummary{"t1", "", "", "", std::nullopt, Date::fromUnix(0)}},
    };
    for (const Row &row : rows) {
        // Adds the row's name to any failure below, since all rows share the same check.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CodexConversationSummary::fromThread(JSONValue::parse(row.thread)), row.summary);
    }
}

TEST(CodexConversationSummaryTest, DisplayTitlesFallBackToThePreviewsFirstLine)
{
    struct Row {
        std::string title;
        std::string preview;
        std::string shown;
    };
    const std::string longLine = std::string(150, 'a');
    // A title that is blank after trimming gives way to the first preview line with text in it.
    // U+2028, U+2029 and U+0085 end a line just as \n does: in the fourth row the leading breaks
    // are skipped, " x" is trimmed to "x" and U+2029 cuts off "y". The 150 character line is cut
    // to 100, with nothing added to mark the cut.
    const std::vector<Row> rows = {
        {" Named ", "ignored", "Named"},
        {" \n ", "\n\nFix the build\nmore text", "Fix the build"},
        {"", "first\u2028second", "first"},
        {"", "\r\n\u0085 x\u2029y", "x"},
        {"", longLine + "\nrest", std::string(100, 'a')},
        {"  ", "", "Untitled conversation"},
        {"", " \n\n ", "Untitled conversation"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title + "|" + row.preview);
        CodexConversationSummary summary;
        summary.id = "t";
        summary.title = row.title;
        summary.preview = row.preview;
        EXPECT_EQ(summary.displayTitle(), row.shown);
    }
}

TEST(CodexConversationSummaryTest, EachConversationIsListedOnce)
{
    auto reference = [](std::string account, std::string id) {
        CodexConversationReference made;
        made.accountID = std::move(account);
        made.conversation.id = std::move(id);
        return made;
    };
    EXPECT_EQ(reference("a", "t1").identity(), "a:t1");
    // Both input and output: ids already in the set are skipped, and the ids that are kept get
    // added, so a further call with the same set would skip those too.
    std::set<std::string> seen = {"open-chat"};
    // The conversation id decides, not the account. a:t1 comes first and stays, b:t1 repeats it,
    // open-chat was seen before, and b:t2 is new. The order of the input is kept.
    const auto kept = uniqueByConversation({reference("a", "t1"), reference("b", "t1"), reference("a", "open-chat"), reference("b", "t2")}, seen);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].identity(), "a:t1");
    EXPECT_EQ(kept[1].identity(), "b:t2");
    EXPECT_EQ(seen, (std::set<std::string>{"open-chat", "t1", "t2"}));
}

// Flattens a message into one line, the role and then its parts divided by "|", so that a row can
// state a whole message as text and a mismatch is easy to read.
std::string describe(const PersistedAssistantMessage &message)
{
    std::string out = message.role == Role::User ? "user" : "assistant";
    for (const ContentBlock &block : message.content) {
        // Images are handled here to show the media type and whether any bytes came along; other
        // blocks go to the shared helper.
        if (const auto *image = block.as<ContentBlock::Image>())
            out += "|image:" + image->mediaType + (image->data.empty() ? "" : "+data");
        else
            out += "|" + codex_testing::describe(block);
    }
    if (message.compact)
        out += "|compact";
    if (message.plan)
        out += "|plan:" + std::to_string(message.plan->size());
    // Prints "no" for anything but an explicit true, and marks a failure that was recognised as a
    // usage limit.
    if (message.failure)
        out += std::string("|failed:") + (message.failed == true ? "yes" : "no") + ":" + message.failure->text
               + (message.failure->isUsageLimit ? ":limit" : "");
    return out;
}

TEST(CodexConversationRecordTest, TurnsBecomeUserMessagesNoticesAndReplies)
{
    struct Row {
        const char *name;
        const char *turns;
        std::vector<std::string> messages;
    };
    // In the first row a skill becomes "$review" and a mention "@src/a.c", while the unknown
    // "wave" and the text that is a number are dropped. Shot.JPG gives image/jpeg whatever the
    // case of its extension; images with no path or with a url fall back to image/png, and none
    // carries data. Further down, a turn without an id is skipped whole, and a compaction ends up
    // in a message of its own ahead of the reply.
    const std::vector<Row> rows = {
        {"user parts",
         R"([{"id":"u1","items":[{"type":"userMessage","content":[{"type":"text","text":"Review this"},{"type":"skill","name":"review"},
             {"type":"wave"},{"type":"text","text":5},{"type":"mention","path":"src/a.c"},{"type":"localImage","path":"/x/Shot.JPG"},
             {"type":"localImage"},{"type":"image","url":"data:..."}]}]}])",
         {"user|text:Review this|text:$review|text:@src/a.c|image:image/jpeg|image:image/png|image:image/png"}},
        {"turn without id", R"([{"items":[{"type":"userMessage","content":[{"type":"text","text":"lost"}]}]}, "not a turn"])", {}},
        {"reply", R"([{"id":"u1","items":[{"type":"userMessage","content":[{"type":"text","text":"hi"}]},
             {"type":"agentMessage","id":"a1","text":"Hello"}]}])",
         {"user|text:hi", "assistant|text:Hello"}},
        {"nothing to reply", R"([{"id":"u1","items":[{"type":"userMessage","content":[{"type":"text","text":"hi"}]}]}])", {"user|text:hi"}},
        {"empty user message", R"([{"id":"u1","items":[{"type":"userMessage","content":[{"type":"wave"}]},{"type":"userMessage"}]}])", {}},
        {"compaction then reply", R"([{"id":"u1","items":[{"type":"contextCompaction","id":"c1"},{"type":"agentMessage","id":"a1","text":"Done"}]}])",
         {"assistant|compact", "assistant|text:Done"}},
        {"failure", R"([{"id":"u1","status":"failed","error":{"message":"You've hit your usage limit."},"items":[]}])",
         {"assistant|failed:yes:You've hit your usage limit.:limit"}},
    };
    // Shared by all rows. Its account, folder and permission mode are checked on the record built
    // after the loop.
    CodexAccountServer server;
    server.accountID = "cx";
    server.configDir = "/homes/cx";
    server.permissionMode = AssistantPermissionMode::Plan;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue thread = JSONValue::object();
        thread["id"] = "T9";
        thread["turns"] = JSONValue::parse(row.turns);
        const PersistedAssistantSession record = codexConversationRecord(thread, server);
        std::vector<std::string> got;
        for (const PersistedAssistantMessage &message : record.messages)
            got.push_back(describe(message));
        EXPECT_EQ(got, row.messages);
    }

    const JSONValue thread = JSONValue::parse(
        R"({"id":"T9","name":"Parser","model":"gpt-x","reasoningEffort":"high","updatedAt":1700000000,"turns":[{"id":"u1"},{"id":"u2"}]})");
    const PersistedAssistantSession record = codexConversationRecord(thread, server);
    // 36 characters is the length of a UUID in text form. It is made anew on each call, so
    // importing a thread twice gives two separate chats, while backendSessionID keeps the thread's
    // own id.
    EXPECT_EQ(record.conversationID.size(), 36u);
    EXPECT_NE(record.conversationID, codexConversationRecord(thread, server).conversationID);
    EXPECT_TRUE(record.started);
    EXPECT_EQ(record.model, "gpt-x");
    EXPECT_EQ(record.selectedModel, "gpt-x");
    EXPECT_EQ(record.effort, "high");
    EXPECT_EQ(record.title, "Parser");
    EXPECT_EQ(record.updated, Date::fromUnix(1700000000));
    EXPECT_EQ(record.permissionMode, "plan");
    EXPECT_EQ(record.sessionStoreDir, "/homes/cx");
    EXPECT_EQ(record.accountID, "cx");
    EXPECT_EQ(record.pickedAccountID, "cx");
    // The account server has no runner command set, and the record shows that as absent, not as
    // empty text.
    EXPECT_EQ(record.runnerCommand, std::nullopt);
    EXPECT_EQ(record.providerKind, "codex");
    EXPECT_EQ(record.backendSessionID, "T9");
    // Taken from the last turn, u2, not from the first.
    EXPECT_EQ(record.stableEntryUUID, "u2");
    EXPECT_FALSE(record.draft);
    EXPECT_FALSE(record.inFlightTurn);
}

class CodexConversationsTest : public StandInTest {
protected:
    // The pool key and the config folder have to describe the same home, or the call would borrow
    // one server and record another folder.
    CodexAccountServer server() const
    {
        CodexAccountServer made;
        made.accountID = "cx";
        made.key = key();
        made.configDir = home;
        return made;
    }
    // Runs the blocking call on a second thread and waits for it. The calling thread is stuck in
    // join meanwhile, so the body has to finish without any help from it.
    template<class Body> auto offMain(Body body)
    {
        // The result type needs a starting value. An error is used, so a body that did not run
        // cannot pass for a success.
        decltype(body()) result = Error("not run");
        std::thread worker([&] { result = body(); });
        worker.join();
        return result;
    }
};

// Pages are followed until a page has no cursor or repeats any cursor seen
// before (a server going round in a circle stops too); the server started
// only for the listing is closed once it is given back.
TEST_F(CodexConversationsTest, ListingFollowsCursorsUntilOneRepeats)
{
    // The requests carry no cursor, then "a", then "b". The third page names "a" again, which was
    // seen two pages earlier, so no fourth request follows. Its data is not a list and adds
    // nothing, but does not fail the listing either.
    scenario({R"({"expect":{"method":"thread/list"}})",
              R"({"send":{"id":"$id","result":{"data":[{"id":"t1","name":"One"},{"name":"no id"}],"nextCursor":"a"}}})",
              R"({"expect":{"method":"thread/list"}})", R"({"send":{"id":"$id","result":{"data":[{"id":"t2"}],"nextCursor":"b"}}})",
              R"({"expect":{"method":"thread/list"}})", R"({"send":{"id":"$id","result":{"data":"nonsense","nextCursor":"a"}}})",
              R"({"hang":true})"});
    auto listed = offMain([&] { return listCodexConversationsBlocking(*pool, server(), "/work/project/"); });
    ASSERT_TRUE(listed) << listed.error().message;
    // Three entries arrived, and the one without an id is left out.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "t1");
    EXPECT_EQ((*listed)[0].title, "One");
    EXPECT_EQ((*listed)[1].id, "t2");
    const auto pages = stdinLines("thread/list");
    ASSERT_EQ(pages.size(), 3u);
    // The folder was passed with a trailing slash and is sent without it.
    EXPECT_EQ(pages[0].find("params")->serialize(),
              R"({"cwd":"/work/project","limit":100,"sortDirection":"desc","sortKey":"updated_at"})");
    EXPECT_EQ(pages[1].find("params")->string("cursor"), "a");
    EXPECT_EQ(pages[2].find("params")->string("cursor"), "b");
    EXPECT_EQ(pool->borrowCount(key()), 0);
    EXPECT_FALSE(pool->isWarm(key())) << "nothing else was on the server";
}

TEST_F(CodexConversationsTest, AFailedPageFailsTheWholeListing)
{
    scenario({R"({"expect":{"method":"thread/list"}})", R"({"send":{"id":"$id","result":{"data":[{"id":"t1"}],"nextCursor":"a"}}})",
              R"({"expect":{"method":"thread/list"}})", R"({"send":{"id":"$id","error":{"code":-1,"message":"index corrupt"}}})",
              R"({"hang":true})"});
    auto listed = offMain([&] { return listCodexConversationsBlocking(*pool, server(), "/work/project"); });
    ASSERT_FALSE(listed);
    // The entry from the good first page is not returned: a partial list would look complete. The
    // server's own message has to survive in the error.
    EXPECT_NE(listed.error().message.find("index corrupt"), std::string::npos) << listed.error().message;
    EXPECT_EQ(pool->borrowCount(key()), 0);
}

TEST_F(CodexConversationsTest, ReadingImportsTheThreadAndRefusesAnotherOne)
{
    // Both reads ask for t1, but the second answer holds t2.
    scenario({R"({"expect":{"method":"thread/read"}})",
              R"({"send":{"id":"$id","result":{"thread":{"id":"t1","model":"gpt-x","turns":[{"id":"u1","items":[{"type":"agentMessage","id":"a","text":"Hi"}]}]}}}})",
              R"({"expect":{"method":"thread/read"}})", R"({"send":{"id":"$id","result":{"thread":{"id":"t2"}}}})", R"({"hang":true})"});
    // Another listing keeps the server up between the two reads.
    pool->attach("T1", "chat-1", key());
    CodexConversationSummary summary;
    summary.id = "t1";
    auto loaded = offMain([&] { return loadCodexConversationBlocking(*pool, server(), summary); });
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->backendSessionID, "t1");
    ASSERT_EQ(loaded->messages.size(), 1u);
    EXPECT_EQ(describe(loaded->messages[0]), "assistant|text:Hi");
    EXPECT_EQ(params("thread/read"), R"({"includeTurns":true,"threadId":"t1"})");

    // The second scripted answer can be reached because the attached chat kept the same server
    // running after the first read.
    auto wrong = offMain([&] { return loadCodexConversationBlocking(*pool, server(), summary); });
    ASSERT_FALSE(wrong);
    // A well-formed thread with another id is treated as an unreadable response, so it cannot be
    // imported under the chosen summary.
    EXPECT_EQ(wrong.error().message, "The response could not be read.");
    EXPECT_EQ(pool->borrowCount(key()), 0);
    // Giving the borrow back does not close a server that a chat is attached to, unlike in the
    // listing test, where nothing else held it.
    EXPECT_TRUE(pool->isWarm(key())) << "a chat session is on the server";
}

TEST_F(CodexConversationsTest, AServerThatCannotStartFailsTheListingAndGivesTheBorrowBack)
{
    CodexAccountServer broken = server();
    // /bin/false exits at once with a failure status, so the handshake cannot complete.
    broken.runner.command = "/bin/false";
    // The key names the same runner as the command, which keeps this server apart from the default
    // one on the same home. The borrow is counted under this key below.
    broken.key = {home, "/bin/false"};
    auto listed = offMain([&] { return listCodexConversationsBlocking(*pool, broken, "/w"); });
    EXPECT_FALSE(listed);
    EXPECT_EQ(pool->borrowCount(broken.key), 0);
}

} // namespace
} // namespace tamb
