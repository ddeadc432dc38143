#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/ui/transcript/TranscriptSeam.h"

namespace tamb {

class ChatMessage;
struct BackgroundTaskNotice;
struct CompactSummary;
struct ModelChangeNotice;
struct WakeupNotice;

// Plain-text views of messages and their parts that the transcript draws,
// copies and searches. Characters are user-perceived characters.

// A tool's output as drawn: edges trimmed, then at most 200 lines and
// 16,000 characters, with a footer that points to Copy.
std::string truncatedToolOutput(std::string_view text);
// The same for a text held in pieces, cut as their join would be without
// joining more than is drawn.
std::string truncatedToolOutput(std::span<const std::string_view> pieces);
// How many bytes of tool output the cut decoded to count its characters
// since start-up, in all threads: what the tests count an output's cost
// by, which must be what is drawn, not the output's size.
std::atomic<size_t> &toolOutputBytesDecoded();
// The message's text blocks joined with "\n".
std::string messagePlainText(const ChatMessage &message);
// A file read's "   12\ttext" lines as (numbers, lines) of equal length; a
// line without a numeric prefix keeps its tab and gets an empty number.
std::pair<std::vector<std::string>, std::vector<std::string>> stripReadLineNumbers(std::string_view output);
// A read as it is shown: its numbers, and its lines without them and
// without a carriage return at their end (a CRLF file shows a row per
// line), joined with "\n".
struct ReadRows {
    std::vector<std::string> numbers;
    std::string text;
};
ReadRows readRows(std::string_view output);
// The same lines walked in place, each number trimmed (empty for none).
void forEachReadLine(std::string_view output, const std::function<void(std::string_view number, std::string_view line)> &visit);
// The stored summary, else the trimmed text, else the failure's text.
std::string messageSummaryText(const ChatMessage &message);
// The base64 data of the message's images, in order.
std::vector<std::string> messageImageBlocks(const ChatMessage &message);
// The parts between blank lines, trimmed of line breaks; the whole text
// when none is left.
std::vector<std::string> paragraphs(std::string_view text);
// What Copy Message puts on the clipboard.
std::string messageCopyText(const ChatMessage &message);
// "Woke up at 9:30 AM", or "Scheduled task ran at …" for a cron job.
std::string wakeupText(const WakeupNotice &notice);
// "Auto-compacted conversation · 152.3k → 12.0k", or the compaction's
// error without its one final full stop.
std::string compactionLabel(const CompactSummary &summary);
// "Switched model from a to b — reason" (no dash for an empty reason).
std::string modelSwitchLabel(const ModelChangeNotice &notice);
// The label of the divider a seam draws: the compaction's or the model
// switch's, or the sentence that says the session or the reply broke off.
std::string seamDividerLabel(const TranscriptSeam &seam);
// The seam's words for output of the agent's that a turn lost.
std::string droppedOutputLabel(const DroppedOutputNotice &notice);

} // namespace tamb
