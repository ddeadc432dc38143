/*
 * Condenses a conversation whose session was lost into one text that can be put before the user's
 * next message. Each turn becomes a line of its trimmed text and the names of the tools it ran,
 * and turns that have neither are left out. The newest turns are then kept as far as the budget
 * reaches, and framed by a header and a closing line. Limits count user-perceived characters, not
 * bytes.
 */
#include "assistant/ui/transcript/ContextReplay.h"

#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Covers the turns and the gaps between them; the header, omission marker and closing line come on
// top.
constexpr int64_t replayBudget = 12000;
constexpr int64_t turnTextLimit = 1500;
constexpr int64_t toolArgumentLimit = 60;

constexpr std::string_view replayHeader =
    "[Recovered context. This conversation's earlier session was lost, so its history below is a condensed replay \xE2\x80\x94 "
    "text only, with tool calls named but their output omitted. Treat it as a summary of what was said, not as verified "
    "state: re-read files and re-check anything you rely on. Don't redo work it describes as already done.]";
// The literal is split because "ea" are hex digits and would be read as part of the escape before
// them.
constexpr std::string_view omissionMarker = "\n\n[\xE2\x80\xA6" "earlier turns omitted\xE2\x80\xA6]";
constexpr std::string_view closingLine = "\n\n[End of recovered context. The user's message follows.]";

// The first `limit` characters, and whether the text was longer.
std::pair<std::string, bool> cut(std::string_view text, int64_t limit)
{
    std::string kept = leadingGraphemes(text, limit);
    // The kept text is a prefix, so comparing byte sizes is enough to tell whether anything was
    // cut.
    const bool longer = kept.size() < text.size();
    return {std::move(kept), longer};
}

} // namespace

std::string toolCallLabel(std::string_view name, const JSONValue &input)
{
    // The order sets the priority: an input with both "path" and "pattern" is labelled by its
    // path. Missing, empty and non-string values fall through to the next key, and with no match
    // the bare name is used.
    for (std::string_view key : {"file_path", "path", "pattern", "command", "url", "prompt"}) {
        auto value = input.string(key);
        if (!value || value->empty()) continue;
        auto [shown, longer] = cut(*value, toolArgumentLimit);
        return std::string(name) + "(" + shown + (longer ? "\xE2\x80\xA6" : "") + ")";
    }
    return std::string(name);
}

std::optional<std::string> replayTurnText(Role role, const std::vector<ContentBlock> &content)
{
    std::string text;
    std::vector<std::string> tools;
    for (const ContentBlock &block : content) {
        if (const auto *part = block.as<ContentBlock::Text>()) {
            const std::string_view piece = trimmed(part->text, WhiteSpace::Unicode);
            if (piece.empty()) continue;
            if (!text.empty()) text += '\n';
            text += piece;
        } else if (const auto *use = block.as<ContentBlock::ToolUse>()) {
            tools.push_back(toolCallLabel(use->name, use->input));
        }
    }
    // The cut comes before the tool line is added, so a long text cannot push out the record of
    // what was run. It also means the finished turn can exceed 1500 characters.
    if (auto [kept, longer] = cut(text, turnTextLimit); longer) text = kept + " [\xE2\x80\xA6truncated]";
    if (!tools.empty()) {
        std::string line = "(ran ";
        for (size_t i = 0; i < tools.size(); ++i) line += (i ? ", " : "") + tools[i];
        line += ")";
        text = text.empty() ? line : text + "\n" + line;
    }
    if (text.empty()) return std::nullopt;
    return (role == Role::User ? "User: " : "Assistant: ") + text;
}

std::optional<std::string> lostSessionContextReplay(const std::vector<std::pair<Role, std::vector<ContentBlock>>> &turns)
{
    std::vector<std::string> lines;
    for (const auto &[role, content] : turns)
        if (auto line = replayTurnText(role, content)) lines.push_back(std::move(*line));
    if (lines.empty()) return std::nullopt;

    int64_t budget = replayBudget;
    size_t first = lines.size();
    while (first > 0) {
        // Goes from the newest turn back, with 2 for the blank line between turns. With costs of
        // 5000, 6000 and 4000 from old to new, the last two leave 2000 and the oldest is dropped.
        const int64_t cost = graphemeCount(lines[first - 1]) + 2;
        // Stops at the first turn that does not fit, even if an older one would, so the replay has
        // no gap in the middle.
        if (budget < cost) break;
        budget -= cost;
        --first;
    }
    bool shortened = first > 0;
    std::vector<std::string> kept(lines.begin() + long(first), lines.end());
    // Reached when the newest turn alone exceeds the budget, which a long list of tools can cause.
    // Its end is kept, so the replay is never without content.
    if (kept.empty()) {
        kept.push_back(trailingGraphemes(lines.back(), replayBudget));
        shortened = true;
    }
    std::string replay(replayHeader);
    if (shortened) replay += omissionMarker;
    replay += "\n\n";
    for (size_t i = 0; i < kept.size(); ++i) replay += (i ? "\n\n" : "") + kept[i];
    replay += closingLine;
    return replay;
}

} // namespace tamb
