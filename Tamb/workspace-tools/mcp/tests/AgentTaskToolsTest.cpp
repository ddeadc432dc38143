/*
 * Drives the task tools directly, with no session or process. JSON-RPC messages go through the
 * handler, which yields an optional reply for the agent and an optional event for the chat, and
 * the tool runner is also called by itself to look at how arguments are cleaned. The last test
 * covers captions and definitions, then installs the tools and reaches them through the two
 * process-wide entry points, one for chat sessions and one for Codex threads. Both are reset once
 * used, so that later tests in the same process find them empty.
 */
#include <gtest/gtest.h>

#include <regex>

#include "assistant/codex/CodexAgentTools.h"
#include "workspace-tools/mcp/AgentTaskTools.h"

using namespace tamb;

namespace {

JSONValue message(const std::string &text)
{
    return JSONValue::parse(text);
}

} // namespace

TEST(AgentTaskToolsTest, MessagesTable)
{
    struct Row {
        std::string name;
        std::string message;
        // Compared as text, so a row must list the keys in the sorted order that `serialize()`
        // writes: `id` comes before `jsonrpc`, and `error` before both.
        std::optional<std::string> reply; // compact JSON, or nothing for no reply
    };
    // Rows worth knowing: `initialize` echoes the client's protocol version and falls back to a
    // fixed one without params; a message with no id gets no reply when it is a notification, but
    // a `tools/call` without one is answered under id 0; a missing tool name is treated as empty,
    // which leaves the trailing space in "Unknown tool ". A number as task id is refused and not
    // converted to text.
    const std::vector<Row> rows{
        {"initialize without params", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tamb","version":"1"}}})"},
        {"initialize echoes", R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         R"({"id":"a","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tamb","version":"1"}}})"},
        {"ping is unknown", R"({"jsonrpc":"2.0","id":7,"method":"ping"})",
         R"({"error":{"code":-32601,"message":"Unknown method ping"},"id":7,"jsonrpc":"2.0"})"},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"call without name or id", R"({"jsonrpc":"2.0","method":"tools/call"})",
         R"({"id":0,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool ","type":"text"}],"isError":true}})"},
        {"blank title", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"suggest_task","arguments":{"title":" \n ","prompt":"p"}}})",
         R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"suggest_task needs a non-empty title and prompt.","type":"text"}],"isError":true}})"},
        {"numeric task id", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"dismiss_task","arguments":{"task_id":42}}})",
         R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"dismiss_task needs a task_id.","type":"text"}],"isError":true}})"},
        {"trimmed task id", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"dismiss_task","arguments":{"task_id":"  task_0a0b0c0d "}}})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Suggested task task_0a0b0c0d is no longer showing.","type":"text"}],"isError":false}})"},
    };
    for (const auto &row : rows) {
        const auto outcome = TambAgentTools::handle(message(row.message));
        if (row.reply) {
            ASSERT_TRUE(outcome.reply) << row.name;
            EXPECT_EQ(outcome.reply->serialize(), *row.reply) << row.name;
        } else {
            EXPECT_FALSE(outcome.reply) << row.name;
        }
    }
    // `rows.back()` and `rows[5]` are picked by position: the first must stay the successful
    // dismissal and the second the blank title. New rows belong between them, or these indexes
    // have to move too.
    const auto withdrawn = TambAgentTools::handle(message(rows.back().message));
    ASSERT_TRUE(withdrawn.event);
    EXPECT_EQ(std::get<assistant_event::TaskSuggestionWithdrawn>(*withdrawn.event).id, "task_0a0b0c0d");
    EXPECT_FALSE(TambAgentTools::handle(message(rows[5].message)).event) << "a refusal shows no card";

    const auto listed = TambAgentTools::handle(message(R"({"jsonrpc":"2.0","method":"tools/list"})"));
    // The request has no id, and as with `tools/call` the reply then carries 0.
    EXPECT_EQ(listed.reply->integer("id"), 0);
    EXPECT_EQ(listed.reply->find("result")->find("tools")->asArray()->size(), 2u);
}

TEST(AgentTaskToolsTest, SuggestionIsCutAndCarriesAFreshID)
{
    JSONValue arguments = JSONValue::object();
    std::string title;
    // Alternates a one-byte character with a three-byte one made of two code points. The 250
    // characters are 500 bytes, and the first 200 are 400 bytes. A limit counted in bytes or code
    // points would stop elsewhere: 200 code points reach just the 133rd character.
    for (int i = 0; i < 250; ++i) title += i % 2 ? "e\u0301" : "x"; // a combining accent is part of its character
    // The padding must go before the title is cut. If it were counted, the two leading spaces
    // would use up part of the 200 characters and the result would fall short of `expected`.
    arguments["title"] = "  " + title + "\n";
    arguments["prompt"] = "Do it";
    // Blank text counts as no rationale at all, so the field ends up unset and not as an empty
    // string.
    arguments["rationale"] = "   ";
    const auto run = TambAgentTools::run("suggest_task", arguments);
    ASSERT_FALSE(run.isError);
    ASSERT_TRUE(run.event);
    const auto &suggestion = std::get<assistant_event::TaskSuggested>(*run.event).suggestion;
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += i % 2 ? "e\u0301" : "x";
    EXPECT_EQ(suggestion.title, expected);
    EXPECT_EQ(suggestion.prompt, "Do it");
    EXPECT_FALSE(suggestion.rationale);
    EXPECT_FALSE(suggestion.folded);
    EXPECT_TRUE(std::regex_match(suggestion.id, std::regex("task_[0-9a-f]{8}"))) << suggestion.id;
    // `rfind` with position 0 can match at the start only, which makes this a prefix test; the
    // rest of the sentence is checked in the session test.
    EXPECT_EQ(run.text.rfind("Suggested task " + suggestion.id + " is showing in the chat as a card.", 0), 0u);
    EXPECT_NE(TambAgentTools::newTaskID(), TambAgentTools::newTaskID());
}

TEST(AgentTaskToolsTest, CaptionsAndDefinitions)
{
    JSONValue input = JSONValue::object();
    input["title"] = "Add tests";
    const std::string fixed = "Tamb suggest_task: put a task card in the chat for the user to run";
    EXPECT_EQ(TambAgentTools::caption("mcp__tamb__suggest_task", input), fixed + " \u2014 \"Add tests\"");
    // Input that isn't an object has no title to quote, so the caption falls back to its fixed
    // part instead of failing.
    EXPECT_EQ(TambAgentTools::caption("mcp__tamb__suggest_task", JSONValue("x")), fixed);
    EXPECT_EQ(TambAgentTools::caption("mcp__tamb__dismiss_task", input), "Tamb dismiss_task: took a task card down");
    // An unknown tool under the `mcp__tamb__` prefix still gets a caption built from its bare
    // name, whereas a name without the prefix, such as "Bash" below, gets none and is left to
    // other code.
    EXPECT_EQ(TambAgentTools::caption("mcp__tamb__other", input), "Tamb other");
    EXPECT_FALSE(TambAgentTools::caption("Bash", input));

    const auto &definitions = TambAgentTools::toolDefinitions();
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0].string("name"), std::string("suggest_task"));
    // The order of the definitions is part of what is checked: suggest_task is first and
    // dismiss_task second, here and in the Codex list.
    EXPECT_EQ(definitions[1].find("inputSchema")->find("required")->serialize(), "[\"task_id\"]");
    // The descriptions are what the model reads to decide when to call a tool, so they are pinned
    // word for word; a change of wording has to be made here as well.
    EXPECT_EQ(definitions[0].string("description"),
              std::string("Flag a piece of work as a suggested task. A card appears in the chat and the user chooses: run it in this "
                          "conversation, or start it in a new one. Your current turn continues uninterrupted \u2014 do not wait for an "
                          "answer, and do not do the work yourself.\n\n"
                          "Reach for it in two cases. **Something you noticed in passing** that isn't what you were asked for: a "
                          "bug spotted on the way past, a refactor the change invites, a test that should exist. **Or when you are "
                          "asked to propose, file, or hand off work** \u2014 \"propose a task\", \"file this\", \"make that a "
                          "background task\", \"let's do this later\". In that second case the card *is* the deliverable: a note "
                          "in a file is not one, because nobody can run it.\n\n"
                          "The prompt must stand alone: include file paths and enough context to act on it without this "
                          "conversation, since it may run in a session that can't see any of this. For work big enough to need "
                          "a design, write the design down first (a plan doc alongside the code) and have the prompt point at that "
                          "file \u2014 but the prompt still carries the baseline numbers, the constraints and the guards, because "
                          "the reader starts cold."));
    EXPECT_EQ(definitions[1].string("description"),
              std::string("Withdraw a task you suggested earlier, by the id `suggest_task` returned \u2014 for when it turns out "
                          "to be unnecessary, or you've since done the work yourself. Does nothing if the user already acted on it."));
    EXPECT_EQ(TambAgentTools::codexDynamicTools()[1].string("type"), std::string("function"));

    TambAgentTools::install();
    const auto outcome = handleTambAgentToolsMessage(JSONValue::parse(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})"));
    EXPECT_TRUE(outcome.reply && outcome.reply->find("result")) << "the chat sessions' door now reaches the tools";
    // Clears the chat handler alone. The Codex tools read next are still in place, so the two
    // registrations are held apart and each needs its own reset.
    installTambAgentToolsHandler(nullptr);

    // A Codex thread starts with the same two tools and its calls run them.
    const CodexAgentTools codex = codexAgentTools();
    ASSERT_EQ(codex.dynamicTools.size(), 2u);
    EXPECT_EQ(codex.dynamicTools[0].serialize(), TambAgentTools::codexDynamicTools()[0].serialize());
    ASSERT_TRUE(codex.run);
    JSONValue arguments = JSONValue::object();
    arguments["title"] = "Add tests";
    arguments["prompt"] = "Cover the parser";
    const CodexToolRun suggested = codex.run("suggest_task", arguments);
    EXPECT_FALSE(suggested.isError);
    ASSERT_TRUE(suggested.event);
    EXPECT_EQ(std::get<assistant_event::TaskSuggested>(*suggested.event).suggestion.title, "Add tests");
    // A name that isn't a tool comes back as an ordinary error result that quotes the name, so the
    // agent can read what went wrong.
    const CodexToolRun unknown = codex.run("rm_rf", JSONValue::object());
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.text, "Unknown tool rm_rf");
    // An empty value takes the Codex tools down again, since they too are kept for the whole
    // process.
    installCodexAgentTools({});
}
