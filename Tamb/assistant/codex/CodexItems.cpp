/*
 * Turns the completed items of a Codex turn into chat blocks and events. applyCompletedItem()
 * picks a branch by item type; most branches build a tool use and a result under one id and pass
 * both to appendToolBlocks(), which stores them in the turn state and then emits them to the sink.
 * Agent names noted from one item are kept in that state and label later agent calls. The
 * remaining functions derive display text from the JSON alone, falling back to a default or to
 * nothing when a member is absent.
 */
#include <algorithm>
#include <set>

#include "assistant/codex/CodexTurnState.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/JoinedText.h"
#include "foundation/LineUtilities.h"
#include "foundation/PathComponents.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// The objects of a list member; a missing or mistyped member is empty.
std::vector<const JSONValue *> objectsOf(const JSONValue *list)
{
    // The pointers lead into the caller's JSON, so they hold only while that value lives
    // unchanged.
    std::vector<const JSONValue *> out;
    if (!list || !list->isArray())
        return out;
    for (const JSONValue &entry : *list->asArray())
        if (entry.isObject())
            out.push_back(&entry);
    return out;
}

std::vector<std::string> stringsOf(const JSONValue *list)
{
    // Entries that are not strings are skipped, so the result can be shorter than the list.
    std::vector<std::string> out;
    if (!list || !list->isArray())
        return out;
    for (const JSONValue &entry : *list->asArray())
        if (auto text = entry.asString())
            out.push_back(std::move(*text));
    return out;
}

std::string capitalisedFirst(std::string text)
{
    // Only ASCII letters change: "read a.c" becomes "Read a.c", while a first byte of a multi-byte
    // character is left alone.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

JSONValue stringObject(std::initializer_list<std::pair<const char *, std::string>> members)
{
    JSONValue object = JSONValue::object();
    for (const auto &[key, value] : members)
        object[key] = value;
    return object;
}

void applyAgentMessage(CodexTurnState &state, const JSONValue &item, const CodexEventSink &sink)
{
    // The item's text replaces what the state has gathered, rather than adding to it; without a
    // text member the gathered text stands and is what gets flushed.
    if (auto text = item.string("text"))
        state.text = std::move(*text);
    state.flushText();
    codexEmit(sink, assistant_event::ReplyPhase{codexReplyPhase(item)});
}

void applyReasoning(CodexTurnState &state, const JSONValue &item)
{
    // Reasoning already gathered wins, so the item's copy does not show it twice. Otherwise the
    // summary is used, and the content only when the summary has no strings.
    if (state.reasoning.empty()) {
        std::vector<std::string> lines = stringsOf(item.find("summary"));
        if (lines.empty())
            lines = stringsOf(item.find("content"));
        state.reasoning = joined(lines, "\n");
    }
    state.flushReasoning();
}

void applyCommand(CodexTurnState &state, const JSONValue &item, const CodexEventSink &sink)
{
    const std::string id = codexItemID(item);
    JSONValue input = stringObject({{"command", item.string("command").value_or("")}});
    const JSONValue *actions = item.find("commandActions");
    // At most one of the two members is set: a description is preferred, and the command to
    // display is tried only when there is none.
    if (auto description = codexCommandDescription(actions))
        input["description"] = *description;
    else if (auto display = codexDisplayCommand(actions))
        input["display_command"] = *display;
    // Stays empty when the code is absent or not an integer, and an empty code is not an error: 1
    // marks the result as failed, 0 or no code does not.
    const std::optional<int64_t> exitCode = [&]() -> std::optional<int64_t> {
        const JSONValue *code = item.find("exitCode");
        return code && code->isInteger() ? code->asInteger() : std::nullopt;
    }();
    state.appendToolBlocks(ContentBlock::toolUse(id, "Bash", std::move(input)),
                           ContentBlock::toolResult(id, item.string("aggregatedOutput").value_or(""), exitCode && *exitCode != 0),
                           sink);
}

void applyFileChange(CodexTurnState &state, const JSONValue &item, const CodexEventSink &sink)
{
    const std::string id = codexItemID(item);
    const std::vector<const JSONValue *> changes = objectsOf(item.find("changes"));
    std::vector<std::string> paths, diffs;
    // Starts false for an empty list, which would otherwise pass as all additions and be labelled
    // "Write". One added file beside one edited file gives "Edit".
    bool allAdds = !changes.empty();
    for (const JSONValue *change : changes) {
        if (auto path = change->string("path"))
            paths.push_back(*path);
        // The number of changes is passed along because a diff needs file headers once it is
        // joined with others.
        if (auto diff = codexChangeDiff(*change, changes.size()))
            diffs.push_back(std::move(*diff));
        allAdds = allAdds && codexChangeIsAdd(*change);
    }
    // The status word itself is the result's text; a missing one reads as "completed".
    const std::string status = item.string("status").value_or("completed");
    state.appendToolBlocks(
        ContentBlock::toolUse(id, allAdds ? "Write" : "Edit",
                              stringObject({{"file_path", joined(paths, ", ")}, {"unified_diff", joined(diffs, "\n")}})),
        ContentBlock::toolResult(id, status, status == "failed"), sink);
}

void applyToolCall(CodexTurnState &state, const JSONValue &item, std::string_view type, const CodexEventSink &sink)
{
    const std::string id = codexItemID(item);
    const JSONValue *arguments = item.find("arguments");
    JSONValue input = arguments ? *arguments : JSONValue::object();
    std::string content;
    const JSONValue *contentItems = item.find("contentItems");
    const JSONValue *result = item.find("result");
    const JSONValue *error = item.find("error");
    // The sources are tried in order: the item's own content list, the result's content list, then
    // the error message. One entry that is not an object disqualifies a whole list and moves on to
    // the next source, while an empty list qualifies and gives empty text.
    if (contentItems && contentItems->isArray()
        && std::all_of(contentItems->asArray()->begin(), contentItems->asArray()->end(),
                       [](const JSONValue &entry) { return entry.isObject(); })) {
        content = joined(codexEntryTexts(contentItems), "\n");
    } else if (const JSONValue *resultContent = result && result->isObject() ? result->find("content") : nullptr;
               resultContent && resultContent->isArray()
               && std::all_of(resultContent->asArray()->begin(), resultContent->asArray()->end(),
                              [](const JSONValue &entry) { return entry.isObject(); })) {
        content = joined(codexEntryTexts(resultContent), "\n");
    } else if (error && error->isObject() && error->string("message")) {
        content = *error->string("message");
    }
    const bool isError = item.boolean("success") == false || error != nullptr;
    // A call without a tool name is labelled with its item type, such as "mcpToolCall".
    state.appendToolBlocks(ContentBlock::toolUse(id, item.string("tool").value_or(std::string(type)), std::move(input)),
                           ContentBlock::toolResult(id, std::move(content), isError), sink);
}

void applyCollabAgentCall(CodexTurnState &state, const JSONValue &item, const CodexEventSink &sink)
{
    const std::string prompt = std::string(tamb::trimmed(item.string("prompt").value_or(""), WhiteSpace::Unicode));
    // A call without a prompt leaves no block in the chat, only a log line.
    if (prompt.empty()) {
        assistantLog("codex: collab " + item.string("tool").value_or("?") + " (no prompt to show)");
        return;
    }
    const std::vector<std::string> receivers = stringsOf(item.find("receiverThreadIds"));
    JSONValue input = stringObject({{"description", prompt}});
    // The first receiver with a known name labels the call. Names come from earlier
    // "subAgentActivity" items, so if none has arrived for these threads the member is left out.
    for (const std::string &receiver : receivers) {
        if (auto found = state.agentNames.find(receiver); found != state.agentNames.end()) {
            input["subagent_type"] = found->second;
            break;
        }
    }
    const JSONValue *states = item.find("agentsStates");
    const CodexAgentRunResult run = codexAgentRunResult(receivers, states && states->isObject() ? states : nullptr,
                                                        item.string("status"));
    const std::string id = codexItemID(item);
    state.appendToolBlocks(ContentBlock::toolUse(id, "Task", std::move(input)), ContentBlock::toolResult(id, run.content, run.isError),
                           sink);
}

} // namespace

void CodexTurnState::appendToolBlocks(ContentBlock toolUse, std::optional<ContentBlock> toolResult, const CodexEventSink &sink)
{
    // Copied into the state first and moved into the event after, so the state already holds both
    // blocks when the sink hears of the first. The use precedes its result in both places.
    blocks.push_back(toolUse);
    if (toolResult)
        blocks.push_back(*toolResult);
    codexEmit(sink, assistant_event::ToolBlock{std::move(toolUse)});
    if (toolResult)
        codexEmit(sink, assistant_event::ToolBlock{std::move(*toolResult)});
}

void CodexTurnState::applyCompletedItem(const JSONValue &item, std::string_view type, const CodexEventSink &sink)
{
    if (type == "agentMessage") {
        applyAgentMessage(*this, item, sink);
    } else if (type == "reasoning") {
        applyReasoning(*this, item);
    } else if (type == "commandExecution") {
        applyCommand(*this, item, sink);
    } else if (type == "fileChange") {
        applyFileChange(*this, item, sink);
    } else if (type == "webSearch") {
        // The id is taken once and shared, as it is what ties the empty result to its tool use.
        const std::string id = codexItemID(item);
        appendToolBlocks(ContentBlock::toolUse(id, "WebSearch", stringObject({{"query", item.string("query").value_or("")}})),
                         ContentBlock::toolResult(id, "", false), sink);
    } else if (type == "mcpToolCall" || type == "dynamicToolCall") {
        applyToolCall(*this, item, type, sink);
    } else if (type == "subAgentActivity") {
        // Shows nothing; it only notes the name for later agent calls. Both members are required,
        // and a later path for the same thread replaces the earlier name.
        const auto thread = item.string("agentThreadId");
        const auto path = item.string("agentPath");
        if (thread && path)
            agentNames[*thread] = codexAgentName(*path);
    } else if (type == "collabAgentToolCall") {
        applyCollabAgentCall(*this, item, sink);
    } else if (type == "contextCompaction") {
        noteCompaction(std::nullopt, sink);
    } else if (type == "userMessage" || type == "plan") {
        // Already part of the conversation elsewhere.
    } else if (type == "imageView") {
        const std::string id = codexItemID(item);
        appendToolBlocks(ContentBlock::toolUse(id, "Read", stringObject({{"file_path", item.string("path").value_or("")}})),
                         ContentBlock::toolResult(id, "", false), sink);
    } else if (type == "sleep") {
        const JSONValue *duration = item.find("durationMs");
        // A missing or non-integer duration counts as 0. The division below drops the fraction, so
        // 2500 ms is passed on as 2 seconds.
        const long long milliseconds = duration && duration->isInteger() ? *duration->asInteger() : 0;
        const std::string id = codexItemID(item);
        appendToolBlocks(ContentBlock::toolUse(id, "Sleep", stringObject({{"description", "Waited " + elapsedText(milliseconds / 1000)}})),
                         ContentBlock::toolResult(id, "", false), sink);
    } else if (type == "hookPrompt") {
        // Empty fragments are removed before joining, so they leave no stray blank lines, and a
        // prompt with nothing left adds no block.
        const std::string hook = joined(nonEmptyStrings(codexEntryTexts(item.find("fragments"))), "\n\n");
        if (!hook.empty()) {
            const std::string id = codexItemID(item);
            appendToolBlocks(ContentBlock::toolUse(id, "Hook", JSONValue::object()), ContentBlock::toolResult(id, hook, false), sink);
        }
    } else if (type == "enteredReviewMode") {
        const std::string review = std::string(tamb::trimmed(item.string("review").value_or(""), WhiteSpace::Unicode));
        codexEmit(sink, assistant_event::Notice{review.empty() ? std::string("Reviewing.") : "Reviewing: " + review});
    } else if (type == "exitedReviewMode" || type == "functionCallOutput" || type == "imageGeneration") {
        // Nothing to show.
    } else {
        // An unknown kind is logged and otherwise ignored, so a new item type does not disturb the
        // turn.
        assistantLog("codex: item kind " + std::string(type) + " completed (not rendered)");
    }
}

std::string codexItemID(const JSONValue &item)
{
    if (auto id = item.string("id"))
        return *id;
    // Without an id each call gives a different random one, so callers must call once per item and
    // reuse the value for both blocks.
    return Uuid::random().toString();
}

bool codexChangeIsAdd(const JSONValue &change)
{
    const JSONValue *kind = change.find("kind");
    return kind && kind->isObject() && kind->string("type") == "add";
}

namespace {

// Whether a change's text is a unified diff already: a hunk header first,
// or file headers before one.
bool readsAsUnifiedDiff(std::string_view text)
{
    // "--- " alone is not enough, since an ordinary text may begin that way; a later line starting
    // with "+++ " must follow.
    return text.starts_with("@@ ") || text.starts_with("diff --git ") ||
           (text.starts_with("--- ") && text.find("\n+++ ") != std::string_view::npos);
}

// An added or deleted file's text as the one hunk that makes or removes it.
// The server gives such a change as the file's whole text, not a diff: read
// as a diff, its lines would count as added for a deleted file, lines that
// begin with "+" or "-" would be taken for file headers, and beside another
// file's hunk the text would be dropped as a preamble.
std::string wholeFileHunk(std::string_view text, bool added)
{
    // A final line feed leaves an empty last piece, which is no line of the file and must not be
    // counted. An added "a\nb\n" gives "@@ -0,0 +1,2 @@", then "+a" and "+b"; deleted, it gives
    // "@@ -1,2 +0,0 @@" with "-a" and "-b". Empty lines within the text still count.
    std::vector<std::string> lines = splitAtLineFeeds(text);
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    const std::string count = std::to_string(lines.size());
    std::string hunk = added ? "@@ -0,0 +1," + count + " @@\n" : "@@ -1," + count + " +0,0 @@\n";
    for (const std::string &line : lines)
        hunk += (added ? "+" : "-") + line + "\n";
    return hunk;
}

} // namespace

std::optional<std::string> codexChangeDiff(const JSONValue &change, std::size_t changeCount)
{
    // An empty diff yields nothing, so an added file with no text contributes no hunk.
    std::optional<std::string> diff = change.string("diff");
    if (!diff || diff->empty())
        return std::nullopt;
    const JSONValue *kind = change.find("kind");
    const std::optional<std::string> type = kind && kind->isObject() ? kind->string("type") : std::nullopt;
    // Only additions and deletions are rewritten; other kinds keep their text as it came.
    if ((type == "add" || type == "delete") && !readsAsUnifiedDiff(*diff))
        diff = wholeFileHunk(*diff, type == "add");
    // With two or more changes each diff names its file, so the joined text shows where one file
    // ends and the next begins. A single change, or one without a path, is returned without added
    // headers.
    if (changeCount >= 2)
        if (const auto path = change.string("path"))
            return "--- " + *path + "\n+++ " + *path + "\n" + *diff;
    return diff;
}

std::optional<std::string> codexActionSummary(std::string_view type, const std::vector<const JSONValue *> &actions)
{
    // Guards the front() below, which needs at least one action.
    if (actions.empty())
        return std::nullopt;
    const std::string count = std::to_string(actions.size());
    const JSONValue &action = *actions.front();
    // Several actions are only counted, as in "read 3 files". A single one is named by its name,
    // else by the last part of its path, else in general words.
    if (type == "read") {
        if (actions.size() > 1)
            return "read " + count + " files";
        if (auto name = action.string("name"))
            return "read " + *name;
        if (auto path = action.string("path"))
            return "read " + lastPathComponent(*path);
        return "read a file";
    }
    // Unlike a read, a listing shows the path in full.
    if (type == "listFiles") {
        if (actions.size() > 1)
            return "listed " + count + " paths";
        if (auto path = action.string("path"))
            return "listed " + *path;
        return "listed files";
    }
    if (type == "search") {
        if (actions.size() > 1)
            return "ran " + count + " searches";
        // Either part may be missing: both give "searched src for foo", the query alone "searched
        // for foo", the path alone "searched src".
        const auto query = action.string("query");
        const auto path = action.string("path");
        if (query && path)
            return "searched " + *path + " for " + *query;
        if (query)
            return "searched for " + *query;
        if (path)
            return "searched " + *path;
        return "searched";
    }
    // Any other type has no phrase, and the caller decides what to show instead.
    return std::nullopt;
}

std::string codexActionsSentence(const std::vector<std::string> &summaries)
{
    if (summaries.empty())
        return "Ran commands";
    // Only the first phrase is capitalised, as the others continue the sentence.
    const std::string first = capitalisedFirst(summaries.front());
    if (summaries.size() == 1)
        return first;
    if (summaries.size() == 2)
        return first + " and " + summaries[1];
    // At least three phrases remain here, so the range between the first and last is not empty:
    // "Read a.c, listed src, and searched for foo".
    std::vector<std::string> middle(summaries.begin() + 1, summaries.end() - 1);
    return first + ", " + joined(middle, ", ") + ", and " + summaries.back();
}

std::optional<std::string> codexCommandDescription(const JSONValue *commandActions)
{
    const std::vector<const JSONValue *> actions = objectsOf(commandActions);
    if (actions.empty())
        return std::nullopt;
    std::vector<std::string> types;
    for (const JSONValue *action : actions) {
        const auto type = action->string("type");
        // One action without a type gives up the whole description, as the rest would tell only
        // part of what ran.
        if (!type)
            return std::nullopt;
        // Each type is kept once, in order of first appearance, which is also the order of the
        // phrases in the sentence.
        if (std::find(types.begin(), types.end(), *type) == types.end())
            types.push_back(*type);
    }
    const auto actionsOf = [&](const std::string &type) {
        std::vector<const JSONValue *> out;
        for (const JSONValue *action : actions)
            if (action->string("type") == type)
                out.push_back(action);
        return out;
    };
    if (types.size() == 1) {
        // Nothing is returned for purely unknown actions, which lets applyCommand() fall back to
        // codexDisplayCommand().
        if (types.front() == "unknown")
            return std::nullopt;
        if (auto summary = codexActionSummary(types.front(), actions))
            return capitalisedFirst(*summary);
        return std::nullopt;
    }
    const bool onlyLookups = std::all_of(types.begin(), types.end(), [](const std::string &type) {
        return type == "read" || type == "listFiles" || type == "search";
    });
    // Actions are grouped by type, even when interleaved: a read, a search for foo and another
    // read give "Read 2 files and searched for foo".
    if (onlyLookups) {
        std::vector<std::string> summaries;
        for (const std::string &type : types)
            if (auto summary = codexActionSummary(type, actionsOf(type)))
                summaries.push_back(*summary);
        if (summaries.size() == types.size())
            return codexActionsSentence(summaries);
    }
    // Reached when lookups are mixed with another type, or when several other types meet: one read
    // and one unknown action give "Ran 2 commands".
    return "Ran " + std::to_string(actions.size()) + " commands";
}

std::optional<std::string> codexDisplayCommand(const JSONValue *commandActions)
{
    // The list must hold exactly one entry of any kind, as several commands cannot be shown as
    // one.
    if (!commandActions || !commandActions->isArray() || commandActions->asArray()->size() != 1)
        return std::nullopt;
    const JSONValue &action = commandActions->asArray()->front();
    if (!action.isObject() || action.string("type") != "unknown")
        return std::nullopt;
    auto command = action.string("command");
    // Trimming serves only the test for a blank command; the command is returned with its own
    // spacing.
    if (!command || tamb::trimmed(*command, WhiteSpace::Unicode).empty())
        return std::nullopt;
    return command;
}

std::string codexAgentName(std::string_view path)
{
    const std::string last = lastPathComponent(path);
    // Only the last extension goes: "agents/reviewer.md" gives "reviewer", and "a.b.md" gives
    // "a.b".
    const std::size_t dot = last.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0)
        return last;
    return last.substr(0, dot);
}

CodexAgentRunResult codexAgentRunResult(const std::vector<std::string> &receivers, const JSONValue *agentsStates,
                                        const std::optional<std::string> &status)
{
    // A named local, because the reference below may bind to it and must stay valid until the
    // function returns.
    const JSONValue::Object empty;
    const JSONValue::Object &states = agentsStates && agentsStates->isObject() ? *agentsStates->asObject() : empty;
    std::vector<std::string> ids = receivers;
    // Without listed receivers every agent in the states is reported, in that object's own order.
    if (ids.empty())
        for (const auto &[id, value] : states)
            ids.push_back(id);
    CodexAgentRunResult result;
    // The run's status and the agents' states can each mark an error: one "errored" or "notFound"
    // agent is enough, even if the run did not fail.
    result.isError = status == "failed";
    std::vector<std::string> lines;
    for (const std::string &id : ids) {
        auto entry = states.find(id);
        // A receiver with no usable state is passed over and adds no line.
        if (entry == states.end() || !entry->second.isObject())
            continue;
        const std::string state = entry->second.string("status").value_or("unknown");
        if (state == "errored" || state == "notFound")
            result.isError = true;
        const std::string message = std::string(tamb::trimmed(entry->second.string("message").value_or(""), WhiteSpace::Unicode));
        // The agent's own message replaces the stock sentence; without one, a state of "completed"
        // reads "The agent completed."
        lines.push_back(message.empty() ? "The agent " + state + "." : message);
    }
    // Ensures the result has text even when no agent reported: a status of "failed" gives "The
    // agent run failed.", no status "The agent run ended."
    if (lines.empty())
        lines.push_back("The agent run " + status.value_or("ended") + ".");
    result.content = joined(lines, "\n\n");
    return result;
}

std::vector<std::string> codexEntryTexts(const JSONValue *entries)
{
    std::vector<std::string> out;
    // Entries without a text string are skipped, but empty texts are kept; a caller that minds
    // them uses nonEmptyStrings().
    for (const JSONValue *entry : objectsOf(entries))
        if (auto text = entry->string("text"))
            out.push_back(std::move(*text));
    return out;
}

std::vector<std::string> nonEmptyStrings(const std::vector<std::string> &strings)
{
    std::vector<std::string> out;
    for (const std::string &text : strings)
        if (!text.empty())
            out.push_back(text);
    return out;
}

} // namespace tamb
