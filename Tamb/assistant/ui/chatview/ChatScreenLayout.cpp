/*
 * Turns plain measurements and chat state into the numbers, labels and ids the chat screen lays
 * itself out with. The functions keep no state and can be called in any order. An unmeasured area
 * gives an empty optional or a fallback, and the reading width from one function is meant to feed
 * the notice placement in another.
 */
#include "assistant/ui/chatview/ChatScreenLayout.h"

#include "agents/ProviderTitles.h"
#include "assistant/model/TranscriptModeOffers.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/chatview/ChatChromeMetrics.h"

#include <algorithm>
#include <cmath>

namespace tamb::chat_screen {

std::optional<double> readingWidth(double transcriptWidth, double liveWidth, double bodySize, bool fullWidth)
{
    // The live width stands in until the transcript has a positive width of its own.
    const double width = transcriptWidth > 0 ? transcriptWidth : liveWidth;
    if (width <= 0) return std::nullopt;
    // At body size 12 the column is round(14 × 0.47 × 120) + 40 = 790 + 40 = 830, cut to the width
    // at hand.
    if (fullWidth) return width;
    // std::round rounds halves away from zero.
    return std::min(std::round((bodySize + 2) * 0.47 * 120) + 40, width);
}

std::optional<double> composerFieldMaximum(double availableHeight, double topInset, bool hasAttachments, double lineHeight)
{
    if (availableHeight <= 0) return std::nullopt;
    const double strip = hasAttachments ? assistantAttachmentStripLayoutHeight : 0;
    // The lower bound keeps one line plus 14 points even where the chrome takes up all the height.
    return std::max(availableHeight - (topInset + assistantPillHeight + assistantControlHeight + strip), lineHeight + 14);
}

NoticePlacement noticePlacement(std::optional<double> readingWidth, double pillsWidth, bool liveReply)
{
    if (!readingWidth) return {20, std::nullopt, 0};
    NoticePlacement placement{42, std::nullopt, std::max(0.0, *readingWidth - 20)};
    // With a reading width of 830 and pills of 300 the trailing padding is 319. Without pills it
    // is the whole 830, which with the leading 42 leaves no room inline.
    if (!liveReply) placement.trailing = pillsWidth > 0 ? pillsWidth + 19 : *readingWidth;
    return placement;
}

std::string providerLabel(ProviderKind kind)
{
    return providerShortTitle(kind);
}

std::vector<TranscriptMode> offeredTranscriptModes(ProviderKind kind)
{
    if (kind == ProviderKind::ClaudeCodeStreaming)
        return {TranscriptMode::Summary, TranscriptMode::Normal, TranscriptMode::Thinking, TranscriptMode::Verbose};
    return {TranscriptMode::Normal, TranscriptMode::Thinking, TranscriptMode::Verbose};
}

TranscriptMode shownTranscriptMode(TranscriptMode stored, ProviderKind kind)
{
    const std::vector<TranscriptMode> offered = offeredTranscriptModes(kind);
    // Normal is in both lists, so the fallback is always on offer: a stored Summary shows as
    // Normal outside ClaudeCodeStreaming.
    return std::find(offered.begin(), offered.end(), stored) != offered.end() ? stored : TranscriptMode::Normal;
}

std::string transcriptModeTitle(TranscriptMode mode) { return std::string(transcriptModeName(mode)); }

// A measured height of 0 is kept; only an absent one gives 56.
double transcriptBottomInset(std::optional<double> bottomChrome) { return bottomChrome ? *bottomChrome : 56; }

int64_t streamingTick(const std::vector<ContentBlock> *content)
{
    if (!content) return 0;
    int64_t tick = int64_t(content->size()) * 100003;
    // back() needs at least one block.
    if (content->empty()) return tick;
    // The leading text of each kind of block: what grows while it streams.
    const ContentBlock &last = content->back();
    // Three blocks ending in 50 bytes of text give 300009 + 50 = 300059.
    if (const auto *text = last.as<ContentBlock::Text>()) tick += int64_t(text->text.size());
    else if (const auto *thinking = last.as<ContentBlock::Thinking>()) tick += int64_t(thinking->text.size());
    else if (const auto *use = last.as<ContentBlock::ToolUse>()) tick += int64_t(use->id.size());
    else if (const auto *result = last.as<ContentBlock::ToolResult>()) tick += int64_t(result->toolUseID.size());
    else if (const auto *image = last.as<ContentBlock::Image>()) tick += int64_t(image->mediaType.size());
    return tick;
}

std::optional<std::string> awaitingCardID(const std::vector<AssistantPermissionRequest> &permissions,
                                          const std::optional<AssistantQuestionRequest> &question)
{
    if (!permissions.empty()) return permissions.front().id;
    if (question) return question->id;
    return std::nullopt;
}

bool paused(const std::vector<AssistantPermissionRequest> &permissions, const std::optional<AssistantQuestionRequest> &question)
{
    // True exactly when awaitingCardID returns an id, so the two conditions must change together.
    return question.has_value() || !permissions.empty();
}

double unreadTopContext(double bodySize) { return (bodySize + 2) * 2.6; }

std::optional<std::string> statusMessageID(const std::vector<std::shared_ptr<ChatMessage>> &messages)
{
    if (messages.empty()) return std::nullopt;
    return messages.back()->id();
}

} // namespace tamb::chat_screen
