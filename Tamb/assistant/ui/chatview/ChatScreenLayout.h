#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assistant/model/ContentBlock.h"
#include "assistant/model/PermissionRequests.h"
#include "agents/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"

#include <vector>

// The chat screen's measures and labels, computed from plain values so
// that each rule reads as one function: the reading width of the chrome,
// the height the composer's field may take, where the notice pill goes,
// and what the pills call the chat's provider. The band of cards has its
// budget beside it (cards/CardBand.h).

namespace tamb {
class ChatMessage;
}

namespace tamb::chat_screen {

// The width the chrome is kept to: none before the area was measured;
// the whole width with the full-width setting; else a column that grows
// with the body size (830 at size 12).
std::optional<double> readingWidth(double transcriptWidth, double liveWidth, double bodySize, bool fullWidth);

// The tallest the composer's field may grow; none before the screen was
// measured.
std::optional<double> composerFieldMaximum(double availableHeight, double topInset, bool hasAttachments, double lineHeight);

// The notice pill's two forms: inline beside the pills with a leading and
// a trailing padding (none: it never fits), or lifted above them within a
// maximum width.
struct NoticePlacement {
    double leading = 0;
    std::optional<double> trailing;
    double liftedMaxWidth = 0;
    friend bool operator==(const NoticePlacement &, const NoticePlacement &) = default;
};
NoticePlacement noticePlacement(std::optional<double> readingWidth, double pillsWidth, bool liveReply);

// "Claude API", "Claude" or "Codex".
std::string providerLabel(ProviderKind kind);

// The transcript modes a chat of the kind offers, in menu order, and the
// mode it shows for a stored one.
std::vector<TranscriptMode> offeredTranscriptModes(ProviderKind kind);
TranscriptMode shownTranscriptMode(TranscriptMode stored, ProviderKind kind);
// "Summary", "Normal", "Thinking", "Verbose".
std::string transcriptModeTitle(TranscriptMode mode);

// The room the transcript keeps at its foot for the bottom chrome, which
// it scrolls under: the chrome's measured height, 56 until it is measured.
double transcriptBottomInset(std::optional<double> bottomChrome);

// Changes whenever a block is added to the last message or its streaming
// text grows: its block count × 100003 plus the UTF-8 length of the
// leading text of its last block. 0 without messages.
int64_t streamingTick(const std::vector<ContentBlock> *lastMessageContent);

// The card that waits for the user: the first permission request, else the
// question; none while neither waits.
std::optional<std::string> awaitingCardID(const std::vector<AssistantPermissionRequest> &permissions,
                                          const std::optional<AssistantQuestionRequest> &question);

// The message whose turn status the transcript's last row shows: the
// chat's last message; none without messages.
std::optional<std::string> statusMessageID(const std::vector<std::shared_ptr<ChatMessage>> &messages);

// A card waits for the user: a question, or a permission request.
bool paused(const std::vector<AssistantPermissionRequest> &permissions, const std::optional<AssistantQuestionRequest> &question);

// The room the transcript keeps above an unread reply it opens at: two and
// a half lines or so of its body text, which is set two points over the
// editor's font size.
double unreadTopContext(double bodySize);

} // namespace tamb::chat_screen
