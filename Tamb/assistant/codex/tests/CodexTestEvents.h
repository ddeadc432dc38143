/*
 * Writes content blocks and assistant events as short prefixed strings, and records what a
 * CodexTurnState makes of a sequence of JSON lines. The event overload of describe calls the block
 * overload for tool blocks and for a finished message's content, so both spell blocks alike.
 * TurnRecorder hands each parsed line to its state and logs what reaches the sink, then the
 * returned event. State and log carry over from one apply to the next, so a recorder should serve
 * one sequence of lines.
 */
#pragma once

// Events of a Codex turn written as short lines, so tests compare whole
// ordered logs and a failure shows what came instead.

#include <string>
#include <vector>

#include "assistant/codex/CodexTurnState.h"

namespace tamb::codex_testing {

inline std::string describe(const ContentBlock &block)
{
    if (const auto *text = block.as<ContentBlock::Text>())
        return "text:" + text->text;
    if (const auto *thinking = block.as<ContentBlock::Thinking>())
        return "thinking:" + thinking->text;
    if (const auto *use = block.as<ContentBlock::ToolUse>())
        return "use:" + use->name + " " + use->input.serialize();
    if (const auto *result = block.as<ContentBlock::ToolResult>())
        return std::string(result->isError ? "error:" : "result:") + result->content.str();
    return "image";
}

inline std::string describe(const AssistantEvent &event)
{
    using namespace assistant_event;
    if (const auto *e = std::get_if<TextDelta>(&event)) return "textDelta:" + e->text;
    if (const auto *e = std::get_if<ThinkingDelta>(&event)) return "thinkingDelta:" + e->text;
    if (const auto *e = std::get_if<ToolUseStarted>(&event)) return "toolUseStarted:" + e->name;
    if (const auto *e = std::get_if<ToolBlock>(&event)) return "toolBlock:" + describe(e->block);
    if (const auto *e = std::get_if<Usage>(&event)) return "usage:" + std::to_string(e->outputTokens);
    if (const auto *e = std::get_if<ContextTokens>(&event)) return "contextTokens:" + std::to_string(e->tokens);
    if (const auto *e = std::get_if<TokenBreakdownEvent>(&event)) return "tokenBreakdown:" + std::to_string(e->breakdown.total);
    // The flag is an optional bool: absent gives "none", which differs from a present false,
    // "commentary".
    if (const auto *e = std::get_if<ReplyPhase>(&event))
        return std::string("replyPhase:") + (e->isFinalAnswer ? (*e->isFinalAnswer ? "final" : "commentary") : "none");
    if (const auto *e = std::get_if<ModelRerouted>(&event)) return "rerouted:" + e->from + ">" + e->to + ":" + e->reason.value_or("-");
    if (const auto *e = std::get_if<PermissionCancelled>(&event)) return "permissionCancelled:" + e->id;
    // Attempt 2 of 5 with the reason "busy" reads "retrying:2/5:busy"; an empty reason drops the
    // last colon too.
    if (const auto *e = std::get_if<Retrying>(&event))
        return "retrying:" + std::to_string(e->attempt) + "/" + std::to_string(e->of) + (e->reason.empty() ? "" : ":" + e->reason);
    if (const auto *e = std::get_if<Checklist>(&event)) {
        std::string out = "checklist:";
        // The status is logged as its enum number, so reordering that enum changes the expected
        // strings.
        for (const TodoItem &item : e->items)
            out += item.text.str() + "=" + std::to_string(static_cast<int>(item.status)) + ";";
        return out;
    }
    if (const auto *e = std::get_if<Notice>(&event)) return "notice:" + e->text;
    if (std::holds_alternative<Compacting>(event)) return "compacting";
    if (const auto *e = std::get_if<Compacted>(&event)) return "compacted:" + e->summary.trigger.value_or("-");
    if (const auto *e = std::get_if<Complete>(&event)) {
        std::string out = "complete:";
        // Every stop reason other than Failed reads "end"; with one text block "Hi" the line is
        // "complete:end|text:Hi".
        out += e->stopReason.kind == StopReason::Kind::Failed ? "failed(" + e->stopReason.detail + ")" : "end";
        for (const ContentBlock &block : e->message.content)
            out += "|" + describe(block);
        return out;
    }
    // The number is the event's position in the variant, so it shifts when alternatives are
    // inserted before it.
    return "other#" + std::to_string(event.index());
}

// Applies each line (a JSON object) in order and logs every event; the
// returned event, if any, is logged last with a "=> " prefix.
struct TurnRecorder {
    CodexTurnState state;
    std::vector<std::string> log;
    std::optional<AssistantEvent> completion;

    void apply(const std::string &line, std::string_view turnID = "turn-1", bool streaming = true)
    {
        const JSONValue message = JSONValue::parse(line);
        // Without streaming the sink stays empty, and only a returned event can reach the log.
        CodexEventSink sink;
        if (streaming)
            sink = [this](AssistantEvent event) { log.push_back(describe(event)); };
        if (auto result = state.apply(message, turnID, sink)) {
            // Described before the move below, which leaves the result's content unspecified.
            log.push_back("=> " + describe(*result));
            completion = std::move(result);
        }
    }
};

} // namespace tamb::codex_testing
