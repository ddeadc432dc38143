/*
 * Gathers a Codex turn's streamed text and reasoning into finished content blocks and reads the
 * reply back as one string. Flushing moves the pending text to the end of `blocks`, where
 * replyText looks before it adds what is still pending.
 */
#include "assistant/codex/CodexTurnState.h"

namespace tamb {

void CodexTurnState::flushText()
{
    if (text.empty())
        return;
    blocks.push_back(ContentBlock::text(std::move(text)));
    // A moved-from string has no promised value; clearing makes the next delta start empty.
    text.clear();
}

void CodexTurnState::flushReasoning()
{
    if (reasoning.empty())
        return;
    blocks.push_back(ContentBlock::thinking(std::move(reasoning)));
    reasoning.clear();
}

void CodexTurnState::noteCompaction(std::optional<std::string> trigger, const CodexEventSink &sink)
{
    if (compacted)
        return;
    // Set before the sink is tested, so a turn without one counts its compaction too.
    compacted = true;
    if (!sink)
        return;
    sink(assistant_event::Compacting{});
    CompactSummary summary;
    summary.trigger = std::move(trigger);
    sink(assistant_event::Compacted{std::move(summary)});
}

std::string CodexTurnState::replyText() const
{
    std::string out;
    const auto add = [&](const std::string &piece) {
        if (piece.empty())
            return;
        if (!out.empty())
            out += '\n';
        out += piece;
    };
    for (const ContentBlock &block : blocks)
        if (const auto *textBlock = block.as<ContentBlock::Text>())
            add(textBlock->text);
    add(text);
    return out;
}

std::optional<bool> codexReplyPhase(const JSONValue &item)
{
    // A missing phase equals neither literal and falls through to nothing.
    const std::optional<std::string> phase = item.string("phase");
    if (phase == "final_answer")
        return true;
    if (phase == "commentary")
        return false;
    return std::nullopt;
}

} // namespace tamb
