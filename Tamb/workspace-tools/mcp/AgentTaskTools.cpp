/*
 * Answers two tools, suggest_task and dismiss_task, for two kinds of agent session. One route
 * hands a whole JSON-RPC message to handle, which unwraps the call, passes it to run and wraps the
 * text again. The other calls run directly with a tool name and arguments. Either way run returns
 * the text for the agent and, on success, an event that carries the card's change to the chat.
 * Nothing about issued tasks is kept here, and install connects both routes and the captions.
 */
#include "workspace-tools/mcp/AgentTaskTools.h"

#include <QString>

#include <cstdio>

#include "assistant/codex/CodexAgentTools.h"
#include "assistant/ui/background/AssistantSuggester.h"
#include "foundation/Graphemes.h"
#include "foundation/KernelRandom.h"

namespace tamb::TambAgentTools {
namespace {

// Gives an empty object when the member is missing or of another type, so callers can read on
// without a check and a malformed request ends in the ordinary "needs a ..." answers.
JSONValue objectMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.isObject() ? value.find(key) : nullptr;
    return member && member->isObject() ? *member : JSONValue::object();
}

// Nothing means there is no such text, while an empty string means it was blank. Callers have to
// handle both.
std::optional<std::string> trimmedString(const JSONValue &arguments, std::string_view key)
{
    const auto text = arguments.isObject() ? arguments.string(key) : std::nullopt;
    if (!text) return std::nullopt;
    return QString::fromStdString(*text).trimmed().toStdString();
}

JSONValue property(const std::string &description)
{
    JSONValue out = JSONValue::object();
    out["type"] = "string";
    out["description"] = description;
    return out;
}

// Builds one tool entry with its JSON Schema. Names in required should also be keys of properties,
// as nothing here compares the two.
JSONValue definition(const std::string &name, const std::string &description, JSONValue::Object properties,
                     std::vector<std::string> required)
{
    JSONValue schema = JSONValue::object();
    schema["type"] = "object";
    schema["properties"] = JSONValue(std::move(properties));
    JSONValue names = JSONValue::array();
    for (auto &item : required) names.push(JSONValue(item));
    schema["required"] = std::move(names);
    JSONValue out = JSONValue::object();
    out["name"] = name;
    out["description"] = description;
    out["inputSchema"] = std::move(schema);
    return out;
}

} // namespace

const std::vector<JSONValue> &toolDefinitions()
{
    // Built on first use, which C++ makes thread-safe, and kept until the program ends, so the
    // returned reference stays valid.
    static const std::vector<JSONValue> definitions{
        definition(
            "suggest_task",
            "Flag a piece of work as a suggested task. A card appears in the chat and the user chooses: run it in this "
            "conversation, or start it in a new one. Your current turn continues uninterrupted \u2014 do not wait for an "
            "answer, and do not do the work yourself.\n\n"
            "Reach for it in two cases. **Something you noticed in passing** that isn't what you were asked for: a bug "
            "spotted on the way past, a refactor the change invites, a test that should exist. **Or when you are asked "
            "to propose, file, or hand off work** \u2014 \"propose a task\", \"file this\", \"make that a background "
            "task\", \"let's do this later\". In that second case the card *is* the deliverable: a note in a file is not "
            "one, because nobody can run it.\n\n"
            "The prompt must stand alone: include file paths and enough context to act on it without this "
            "conversation, since it may run in a session that can't see any of this. For work big enough to need a "
            "design, write the design down first (a plan doc alongside the code) and have the prompt point at that file "
            "\u2014 but the prompt still carries the baseline numbers, the constraints and the guards, because the "
            "reader starts cold.",
            {{"title", property("Short label for the card, imperative and under ~60 characters.")},
             {"prompt", property("The self-contained prompt to run. Include file paths.")},
             {"rationale", property("One line on why it's worth doing. Shown under the title.")}},
            {"title", "prompt"}),
        definition("dismiss_task",
                   "Withdraw a task you suggested earlier, by the id `suggest_task` returned \u2014 for when it turns "
                   "out to be unnecessary, or you've since done the work yourself. Does nothing if the user already "
                   "acted on it.",
                   {{"task_id", property("The id returned by suggest_task.")},
                    {"reason", property("Why it's being withdrawn.")}},
                   {"task_id"}),
    };
    return definitions;
}

std::vector<JSONValue> codexDynamicTools()
{
    // Works on a copy, so the added "type" member does not leak into the shared definitions that
    // tools/list sends.
    std::vector<JSONValue> tools = toolDefinitions();
    for (auto &tool : tools) tool["type"] = "function";
    return tools;
}

// Gives "task_" and eight hex digits, two for each of four random bytes. The bytes 0a, ff, 00 and
// 3c make "task_0aff003c".
std::string newTaskID()
{
    std::string id = "task_";
    for (int i = 0; i < 4; ++i) {
        uint64_t value = 0;
        // Anything but a full read is tried again, so a partly filled value is never used.
        while (fillFromKernelRandom(&value, sizeof value) != sizeof value) {
        }
        // Two digits and the terminating zero. The mask to one byte below is what keeps "%02x"
        // within two digits.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(value & 0xff));
        id += pair;
    }
    return id;
}

// Copies the id as it came, since JSON-RPC ids may be numbers or strings and the client matches on
// them. Without an id the reply carries 0.
JSONValue reply(const JSONValue *id, JSONValue result)
{
    JSONValue out = JSONValue::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id ? *id : JSONValue(0);
    out["result"] = std::move(result);
    return out;
}

// A failed tool call is still a JSON-RPC result, with isError set. The error member is kept for
// unknown methods, so the agent gets to read the failure text.
JSONValue toolCallReply(const JSONValue *id, const std::string &text, bool isError)
{
    JSONValue item = JSONValue::object();
    item["type"] = "text";
    item["text"] = text;
    JSONValue result = JSONValue::object();
    result["content"] = JSONValue::array({item});
    result["isError"] = isError;
    return reply(id, std::move(result));
}

// Returns an event only on success. Every error path leaves it empty, so a rejected call changes
// nothing in the chat.
ToolRun run(const std::string &name, const JSONValue &arguments)
{
    if (name == "suggest_task") {
        const std::string title = trimmedString(arguments, "title").value_or("");
        const std::string prompt = trimmedString(arguments, "prompt").value_or("");
        // Checked after trimming, so a title of spaces counts as missing.
        if (title.empty() || prompt.empty()) return {"suggest_task needs a non-empty title and prompt.", true, std::nullopt};
        std::optional<std::string> rationale = trimmedString(arguments, "rationale");
        // A blank rationale is treated like an absent one, so the card does not get an empty line.
        if (rationale && rationale->empty()) rationale.reset();
        AssistantTaskSuggestion suggestion;
        suggestion.id = newTaskID();
        // Cuts by grapheme and not by byte, so an emoji or accented letter at the limit is not
        // split. Longer text is shortened without an error.
        suggestion.title = leadingGraphemes(title, 200);
        suggestion.prompt = leadingGraphemes(prompt, 8000);
        if (rationale) suggestion.rationale = leadingGraphemes(*rationale, 200);
        suggestion.folded = false;
        // Has to be built before the suggestion is moved into the event, because it reads the id.
        const std::string text = "Suggested task " + suggestion.id +
                                 " is showing in the chat as a card. The user decides whether to run it, here or in a "
                                 "new conversation \u2014 you will not be told either way. Carry on with the current turn.";
        return {text, false, AssistantEvent{assistant_event::TaskSuggested{std::move(suggestion)}}};
    }
    if (name == "dismiss_task") {
        // The id is not looked up. Any non-blank one gives the same answer and an event, and it is
        // left to the event's receiver to find the card.
        const auto id = trimmedString(arguments, "task_id");
        if (!id || id->empty()) return {"dismiss_task needs a task_id.", true, std::nullopt};
        return {"Suggested task " + *id + " is no longer showing.", false,
                AssistantEvent{assistant_event::TaskSuggestionWithdrawn{*id}}};
    }
    return {"Unknown tool " + name, true, std::nullopt};
}

// Picks the answer by method. A message that is no object, or has no text method, is treated as
// the method "", so it gets an error if it has an id and silence if it does not.
Outcome handle(const JSONValue &message)
{
    const std::string method = message.isObject() ? message.string("method").value_or("") : "";
    // Points into message, so it is good only as long as message is.
    const JSONValue *id = message.isObject() ? message.find("id") : nullptr;
    Outcome outcome;
    if (method == "initialize") {
        const JSONValue params = objectMember(message, "params");
        JSONValue result = JSONValue::object();
        // Echoes the version the client asked for and falls back to the default only when none was
        // sent.
        result["protocolVersion"] = params.string("protocolVersion").value_or(defaultProtocolVersion);
        // An empty object is enough in MCP to announce that tools are supported, with no further
        // options.
        result["capabilities"]["tools"] = JSONValue::object();
        result["serverInfo"]["name"] = "tamb";
        result["serverInfo"]["version"] = "1";
        outcome.reply = reply(id, std::move(result));
    } else if (method == "tools/list") {
        JSONValue result = JSONValue::object();
        result["tools"] = JSONValue::array(toolDefinitions());
        outcome.reply = reply(id, std::move(result));
    } else if (method == "tools/call") {
        const JSONValue params = objectMember(message, "params");
        const std::string name = params.string("name").value_or("");
        ToolRun result = run(name, objectMember(params, "arguments"));
        outcome.reply = toolCallReply(id, result.text, result.isError);
        // The event travels beside the reply, not inside it: the reply is for the agent, the event
        // for the chat.
        outcome.event = std::move(result.event);
    } else if (id) {
        // Reached only with an id. An unknown message without one is a notification, which
        // JSON-RPC says must not be answered, so the outcome stays empty.
        JSONValue error = JSONValue::object();
        error["jsonrpc"] = "2.0";
        error["id"] = *id;
        // The JSON-RPC code for "method not found".
        error["error"]["code"] = JSONValue(-32601);
        error["error"]["message"] = "Unknown method " + method;
        outcome.reply = std::move(error);
    }
    return outcome;
}

// Gives the log line for a call of these tools and nothing for other tools.
// "mcp__tamb__dismiss_task" loses its 11-character prefix and is matched as "dismiss_task". A name
// shorter than the prefix compares unequal, so it is safely passed over.
std::optional<std::string> caption(const std::string &toolName, const JSONValue &input)
{
    const std::string prefix = toolPrefix;
    if (toolName.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string name = toolName.substr(prefix.size());
    if (name == "suggest_task") {
        std::string text = "Tamb suggest_task: put a task card in the chat for the user to run";
        // The title is the agent's raw input, which run may yet reject, so it is optional here.
        if (const auto title = input.isObject() ? input.string("title") : std::nullopt)
            text += " \u2014 \"" + leadingGraphemes(*title, 160) + "\"";
        return text;
    }
    if (name == "dismiss_task") return "Tamb dismiss_task: took a task card down";
    // Keeps a tool added later from going unlogged before it has wording of its own.
    return "Tamb " + name;
}

void install()
{
    installTambAgentToolsHandler([](const JSONValue &message) { return handle(message); });
    // The definitions are copied once, at install. These calls arrive already unpacked, so they go
    // to run without the JSON-RPC envelope that handle deals with.
    installCodexAgentTools({codexDynamicTools(), [](const std::string &tool, const JSONValue &arguments) {
                                ToolRun done = run(tool, arguments);
                                return CodexToolRun{std::move(done.text), done.isError, std::move(done.event)};
                            }});
    // The next-move suggester logs these tools' calls in their own words.
    AssistantSuggester::installAgentToolLine(&caption);
}

} // namespace tamb::TambAgentTools
