// The composer's history and the small text helpers of chat commands.

#include <algorithm>
#include <cctype>

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

using namespace chat_detail;

// Rebuilds the composer's history from the chat at every step instead of keeping a list: sent user
// texts come first, oldest to newest, with blank ones and direct repeats left out, then the
// messages still queued. stepHistory walks it by index, and no index stands for the user's own
// draft, one place past the newest entry. That draft is stashed on the first step back and comes
// back on stepping past the end. Two text helpers for commands and snippets follow.
std::vector<std::string> AssistantState::sentHistory() const
{
    std::vector<std::string> texts;
    for (const auto &message : m_messages) {
        if (message->role() != Role::User || message->compact()) continue;
        std::string text = std::string(trimmed(message->text(), WhiteSpace::Unicode));
        if (text.empty() || (!texts.empty() && texts.back() == text)) continue;
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<AssistantState::HistoryEntry> AssistantState::historyEntries() const
{
    std::vector<HistoryEntry> entries;
    for (std::string &text : sentHistory()) entries.emplace_back(std::move(text));
    for (const PendingMessage &queued : m_sendQueue.queued) entries.emplace_back(queued);
    return entries;
}

bool AssistantState::stepHistory(bool back)
{
    const std::vector<HistoryEntry> entries = historyEntries();
    if (entries.empty()) return false;
    // Without an index the place is one past the last entry: with 3 entries the first step back
    // goes from 3 to 2, and a step forward at 3 returns false.
    const size_t position = m_composer.historyIndex ? size_t(*m_composer.historyIndex) : entries.size();
    int step = 0;
    if (back) {
        if (position == 0) return false;
        // Only the step that leaves the draft stashes it; stashing on later steps too would
        // overwrite it with a history entry.
        if (!m_composer.historyIndex) {
            m_composer.stashedDraft = m_composer.draft;
            m_composer.stashedAttachments = m_composer.attachments;
        }
        step = -1;
    } else {
        if (position >= entries.size()) return false;
        step = 1;
    }
    // An open edit of a queued message is committed before the composer is overwritten. The
    // entries are copies, so next still points at the same one whatever this does to the queue.
    if (m_sendQueue.editingQueuedID) commitQueuedEdit();
    const size_t next = size_t(long(position) + step);
    if (next < entries.size()) {
        if (const auto *sent = std::get_if<std::string>(&entries[next])) {
            loadComposer(*sent, {});
            m_composer.historyIndex = int(next);
        } else {
            const PendingMessage &queued = std::get<PendingMessage>(entries[next]);
            setEditingQueuedID(queued.id);
            loadComposer(queued.text, queued.images);
            m_composer.historyIndex = int(next);
        }
    } else {
        restoreStashedDraft();
    }
    return true;
}

void AssistantState::forgetStashedDraft()
{
    m_composer.historyIndex.reset();
    m_composer.stashedDraft.reset();
    m_composer.stashedAttachments.reset();
}

void AssistantState::restoreStashedDraft()
{
    std::string draft = m_composer.stashedDraft.value_or(std::string());
    std::vector<AssistantAttachment> images = m_composer.stashedAttachments.value_or(std::vector<AssistantAttachment>());
    // The stash is copied out first, since this clears it.
    forgetStashedDraft();
    loadComposer(draft, std::move(images));
    m_composer.historyIndex.reset();
}

void AssistantState::loadComposer(const std::string &text, std::vector<AssistantAttachment> images)
{
    m_composer.historyEcho = text;
    setDraft(text);
    m_composer.historyEcho.reset();
    setAttachments(std::move(images));
    composerUndo.removeAllActions();
}

// Only the line is lowered, so the command must be given in lower case. "/Model Opus" with
// "/model" gives "Opus", cut from the line as typed; "/model" alone gives an empty argument, and
// "/models" gives nullopt because no space follows the command.
std::optional<std::string> slashCommandArgument(std::string_view line, std::string_view command)
{
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == command) return std::string();
    if (lower.size() <= command.size() || lower.compare(0, command.size(), command) != 0 || lower[command.size()] != ' ')
        return std::nullopt;
    return std::string(trimmed(line.substr(command.size()), WhiteSpace::SpacesAndTabs));
}

std::optional<std::string> trimmedSnippet(std::string_view text)
{
    const std::string_view kept = trimmed(text, WhiteSpace::Unicode);
    if (kept.empty()) return std::nullopt;
    return leadingGraphemes(kept, 200);
}

} // namespace tamb
