// The chat file's derived texts (opening line, listed title). Kept apart
// from the coding so that only this file needs Qt's text segmentation.

#include <string>
#include <string_view>

#include "assistant/chat/PersistedChat.h"
#include "foundation/Graphemes.h"
#include "foundation/Utf8.h"
#include "foundation/Uuid.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Derives texts and a fork record from a stored chat without changing that chat. The opening feeds
// the listed title, and the listed title feeds the fork's title, so a change to how the opening is
// picked or cut shows in all three. A fork starts as a full copy and then clears fields one by
// one, so a field added to the record is carried into forks unless it is reset here.
constexpr size_t kOpeningCap = 500;
constexpr size_t kListedTitleCap = 200;

// The length of the line break at `index` (LF, VT, FF, CR, NEL, LINE
// SEPARATOR, PARAGRAPH SEPARATOR), or 0.
size_t lineBreakAt(std::string_view text, size_t index)
{
    const unsigned char lead = static_cast<unsigned char>(text[index]);
    if (lead >= 0x0A && lead <= 0x0D) return 1;
    // Near the end of the text substr returns a shorter piece, so a cut-off sequence compares
    // unequal instead of being read past the end.
    if (text.substr(index, 2) == "\xC2\x85") return 2;
    if (text.substr(index, 3) == "\xE2\x80\xA8" || text.substr(index, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

// The first non-empty piece between line breaks.
std::string_view firstLine(std::string_view text)
{
    size_t start = 0;
    size_t index = 0;
    while (index < text.size()) {
        if (const size_t length = lineBreakAt(text, index)) {
            // An empty piece is skipped, so leading breaks and the gap inside CR LF never count as
            // a line: "\n\nHi\nthere" moves start to 2 and returns "Hi" at index 4.
            if (index > start) return text.substr(start, index - start);
            index += length;
            start = index;
        } else {
            index += utf8SequenceAt(text, index).length;
        }
    }
    // Text made only of breaks leaves start at the size, which gives an empty view.
    return text.substr(start);
}

} // namespace

std::string PersistedAssistantSession::opening() const
{
    for (const PersistedAssistantMessage &message : messages) {
        if (message.role != Role::User) continue;
        for (const ContentBlock &block : message.content) {
            const auto *text = block.as<ContentBlock::Text>();
            if (!text) continue;
            const std::string_view trimmedText = trimmed(text->text, WhiteSpace::Unicode);
            // A blank block doesn't end the search; later blocks and later user messages are still
            // tried.
            if (!trimmedText.empty()) return leadingGraphemes(trimmedText, kOpeningCap);
        }
    }
    return {};
}

std::string PersistedAssistantSession::displayTitle() const
{
    if (title && !title->empty()) return *title;
    const std::string line = opening();
    if (line.empty()) return "New chat";
    return leadingGraphemes(firstLine(line), kListedTitleCap);
}

PersistedAssistantSession PersistedAssistantSession::forked(Date now) const
{
    PersistedAssistantSession fork = *this;
    fork.conversationID = Uuid::random().toString();
    fork.started = false;
    // The links name this chat, replacing any it holds from its own parent; an unset backend ID
    // leaves the fork's unset too.
    if (started) {
        fork.forkParentID = conversationID;
        fork.forkParentBackendID = backendSessionID;
        fork.forkCutUUID = stableEntryUUID;
    } else {
        fork.forkParentID.reset();
        fork.forkParentBackendID.reset();
        fork.forkCutUUID.reset();
        fork.sessionStoreDir.reset();
        fork.accountID.reset();
        fork.runnerCommand.reset();
    }
    fork.backendSessionID.reset();
    fork.stableEntryUUID.reset();
    fork.inFlightTurn.reset();
    fork.backgroundTasks.reset();
    fork.userActedTasks.reset();
    fork.schedules.reset();
    fork.scheduledWakeup.reset();
    static constexpr std::string_view suffix = " (fork)";
    // The suffix takes 7 of the 200 characters, so at most 193 of the title are kept.
    fork.title = std::string(trimmed(leadingGraphemes(displayTitle(), kListedTitleCap - suffix.size()),
                                     WhiteSpace::SpacesAndTabs)) +
                 std::string(suffix);
    fork.draft.reset();
    fork.attachments.reset();
    fork.queued.reset();
    fork.editingQueuedID.reset();
    fork.unreadAnchorIndex.reset();
    fork.needsAction.reset();
    fork.authFailure.reset();
    fork.authFailureAccountID.reset();
    fork.scroll.reset();
    fork.pendingRequest.reset();
    fork.taskSuggestions.reset();
    fork.shownTaskSuggestion.reset();
    fork.updated = now;
    return fork;
}

} // namespace tamb
