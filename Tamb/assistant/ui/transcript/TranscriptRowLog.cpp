/*
 * Turns transcript rows into short strings and numbers for logs and diagnostics, reading the
 * blocks without changing them. Item labels are the base: block labels and descriptions wrap them,
 * and the diagnostic label is cut from the full description. Descriptions count user-visible
 * characters, while the shape functions use byte lengths, which need no walk over the text. The
 * two log line functions only format values handed to them.
 */
#include "assistant/ui/transcript/TranscriptRowLog.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageBlock.h"
#include "foundation/Graphemes.h"
#include "foundation/PathComponents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

namespace tamb {

namespace {

// Counts grapheme clusters, not bytes, so an accented letter counts as one however it is encoded.
std::string count(std::string_view text) { return std::to_string(graphemeCount(text)); }

// The characters of a text in pieces: a carriage return that ends a piece
// and the line feed that starts the next are one.
std::string countPieces(const ToolText &text)
{
    int64_t characters = 0;
    std::string_view before;
    for (std::string_view piece : text.pieces()) {
        characters += graphemeCount(piece);
        // Each piece is counted alone, so a CR LF pair split between two would count twice: "a\r"
        // and "\nb" give 2 + 2 - 1 = 3, as the joined text would.
        if (before.ends_with('\r') && piece.starts_with('\n')) --characters;
        before = piece;
    }
    return std::to_string(characters);
}

std::string wholeMilliseconds(double value)
{
    // "%.0f" rounds to a whole number, so 12.6 prints as "13" and 0.4 as "0". snprintf cuts a
    // longer text to the buffer instead of running past it.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

} // namespace

// A tool's name is part of its kind, so timings summed by kind stay separate for each tool. The
// switch has no default; the "?" after it covers a value outside the listed kinds.
std::string displayItemKind(const DisplayItem &item)
{
    switch (item.kind()) {
    case DisplayItem::Kind::Text: return "text";
    case DisplayItem::Kind::Thinking: return "thinking";
    case DisplayItem::Kind::Tool: return "tool(" + item.as<DisplayItem::Tool>()->name + ")";
    case DisplayItem::Kind::Edit: return "edit";
    case DisplayItem::Kind::Read: return "read";
    case DisplayItem::Kind::Todos: return "todos";
    case DisplayItem::Kind::Findings: return "findings";
    case DisplayItem::Kind::Image: return "image";
    case DisplayItem::Kind::Agent: return "agent";
    case DisplayItem::Kind::AnsweredQuestion: return "answeredQuestion";
    }
    return "?";
}

std::string displayItemDescription(const DisplayItem &item)
{
    if (const auto *text = item.as<DisplayItem::Text>()) return "text(" + count(text->text) + ")";
    if (const auto *thinking = item.as<DisplayItem::Thinking>()) return "thinking(" + count(thinking->text) + ")";
    if (const auto *tool = item.as<DisplayItem::Tool>())
        return "tool(" + tool->name + ",result=" + (tool->result ? countPieces(tool->result) : std::string("0")) + ")";
    if (const auto *edit = item.as<DisplayItem::Edit>()) return "edit(" + edit->file + ")";
    if (const auto *read = item.as<DisplayItem::Read>()) return "read(" + read->file + "," + count(read->content.text()) + ")";
    if (const auto *todos = item.as<DisplayItem::Todos>()) return "todos(" + std::to_string(todos->items.size()) + ")";
    if (const auto *findings = item.as<DisplayItem::Findings>()) return "findings(" + std::to_string(findings->findings.size()) + ")";
    if (const auto *image = item.as<DisplayItem::Image>()) return "image(" + std::to_string(image->images.size()) + ")";
    if (item.as<DisplayItem::Agent>()) return "agent";
    if (const auto *questions = item.as<DisplayItem::Questions>()) return "answeredQuestion(" + std::to_string(questions->questions.size()) + ")";
    return "?";
}

std::string blockKindLabel(const MessageBlock &block)
{
    if (const auto *group = block.as<MessageBlock::Group>()) {
        // The set drops repeats and sorts, so two groups with the same kinds in a different order
        // share one statistics key.
        std::set<std::string> kinds;
        for (const DisplayItem &member : group->members) kinds.insert(displayItemKind(member));
        std::string joined;
        for (const std::string &kind : kinds) joined += (joined.empty() ? "" : "+") + kind;
        return "group[" + joined + "]";
    }
    if (const auto *single = block.as<MessageBlock::Item>()) return "item." + displayItemKind(single->item);
    return block.rowKey();
}

// The two early answers leave out the size that the full description carries, so a growing reply
// keeps the same label. Others are cut by characters, sometimes in mid-detail:
// "readBody(Transcript.cpp,120)" becomes "readBody(Transcript.cpp,".
std::string blockDiagnosticLabel(const MessageBlock &block, const ChatMessage &message)
{
    if (block.kind() == MessageBlock::Kind::ProseRun) return "proseRun";
    if (block.kind() == MessageBlock::Kind::StreamingTail) return "streamingTail";
    return leadingGraphemes(blockLogDescription(block, message), 24);
}

// The lengths come from size(), so asking for a shape costs the same however long the text is. A
// streaming fence reads as "other" here, although blockShapeHash takes its length into account.
std::string blockShape(const MessageBlock &block)
{
    if (const auto *tail = block.as<MessageBlock::StreamingTail>()) return "tail:" + std::to_string(tail->text.size());
    if (const auto *code = block.as<MessageBlock::Code>()) return "code:" + std::to_string(code->text.size());
    if (const auto *run = block.as<MessageBlock::ProseRun>()) return "prose:" + std::to_string(run->cacheKeySeed.size());
    return "other";
}

int64_t blockShapeHash(const std::vector<MessageBlockItem> &items)
{
    // The arithmetic is unsigned because overflow then wraps, where signed overflow would be
    // undefined.
    uint64_t hash = 17;
    // A tail in last place is left out, so text arriving in it doesn't change the number; a tail
    // anywhere else is counted. The empty test must come first, since back() needs an element.
    const size_t counted = !items.empty() && items.back().block.kind() == MessageBlock::Kind::StreamingTail ? items.size() - 1 : items.size();
    for (size_t index = 0; index < counted; ++index) {
        const MessageBlock &block = items[index].block;
        uint64_t value = 0;
        // Kinds not listed keep the value 0. std::hash need not give the same result in another
        // run of the program, so compare these numbers only within one process.
        if (const auto *tail = block.as<MessageBlock::StreamingTail>()) value = tail->text.size();
        else if (const auto *fence = block.as<MessageBlock::StreamingCode>()) value = fence->text.size();
        else if (const auto *code = block.as<MessageBlock::Code>()) value = code->text.size();
        else if (const auto *run = block.as<MessageBlock::ProseRun>()) value = std::hash<std::string>()(run->cacheKeySeed);
        // A block of value 0 still changes the hash, so adding one shows: a code block of 5 bytes
        // gives 17 × 31 + 5 = 532, and a zero block after it gives 532 × 31 = 16492.
        hash = value + hash * 31;
    }
    return int64_t(hash);
}

// `message` is read only for a user bubble; every other case describes the block from its own
// contents. Texts are counted character by character, so the cost grows with their length.
std::string blockLogDescription(const MessageBlock &block, const ChatMessage &message)
{
    switch (block.kind()) {
    case MessageBlock::Kind::Seam:
        switch (block.as<MessageBlock::Seam>()->seam.kind()) {
        case TranscriptSeam::Kind::Compact: return "compact";
        case TranscriptSeam::Kind::ModelChange: return "modelChange";
        case TranscriptSeam::Kind::SessionReset: return "sessionReset";
        case TranscriptSeam::Kind::TruncatedReply: return "truncatedReply";
        case TranscriptSeam::Kind::DroppedOutput: return "droppedOutput";
        }
        // Keeps a seam of an unlisted kind from falling through into the background task case.
        return "seam";
    case MessageBlock::Kind::BackgroundTask: return "backgroundTask";
    case MessageBlock::Kind::PeerMessage: return "peerMessage";
    case MessageBlock::Kind::Wakeup: return "wakeup";
    case MessageBlock::Kind::Failure: return "failure";
    case MessageBlock::Kind::ProseRun: {
        const auto &chunks = block.as<MessageBlock::ProseRun>()->chunks;
        // A run whose chunks are not set is reported as having 0.
        return "proseRun(chunks=" + std::to_string(chunks ? chunks->size() : 0) + ")";
    }
    case MessageBlock::Kind::Code: return "code(len=" + count(block.as<MessageBlock::Code>()->text) + ")";
    case MessageBlock::Kind::StreamingTail: return "streamingTail(len=" + count(block.as<MessageBlock::StreamingTail>()->text) + ")";
    case MessageBlock::Kind::StreamingCode: return "streamingCode(len=" + count(block.as<MessageBlock::StreamingCode>()->text) + ")";
    case MessageBlock::Kind::ReasoningBody: return "reasoningBody(len=" + count(block.as<MessageBlock::ReasoningBody>()->text) + ")";
    case MessageBlock::Kind::Item: return "item." + displayItemDescription(block.as<MessageBlock::Item>()->item);
    case MessageBlock::Kind::DiffBody: return "diffBody(lines=" + std::to_string(block.as<MessageBlock::DiffBody>()->diff->lines.size()) + ")";
    case MessageBlock::Kind::ReadBody: {
        const auto *read = block.as<MessageBlock::ReadBody>();
        return "readBody(" + lastPathComponent(read->url) + "," + count(read->content) + ")";
    }
    case MessageBlock::Kind::Group: {
        std::string joined;
        // Unlike blockKindLabel, this keeps the members' order, repeats and sizes.
        for (const DisplayItem &member : block.as<MessageBlock::Group>()->members)
            joined += (joined.empty() ? "" : ",") + displayItemDescription(member);
        return "group[" + joined + "]";
    }
    case MessageBlock::Kind::UserBubble: {
        // Sums over all the message's content blocks, since the bubble's block is not consulted
        // for its sizes.
        int64_t text = 0, lines = 0, images = 0, imageBytes = 0;
        for (const ContentBlock &content : message.content()) {
            if (const auto *piece = content.as<ContentBlock::Text>()) {
                text += graphemeCount(piece->text);
                lines += std::count(piece->text.begin(), piece->text.end(), '\n');
            } else if (const auto *image = content.as<ContentBlock::Image>()) {
                ++images;
                // The figure printed as imgBytes is the character count of the image's data string
                // as it is held.
                imageBytes += graphemeCount(image->data);
            }
        }
        // Line feeds are totalled across the text pieces and one is added, so "a\nb" followed by
        // "c" gives lines=2, and a message with images alone gives lines=1.
        return "userBubble(text=" + std::to_string(text) + ",lines=" + std::to_string(lines + 1) + ",imgs=" + std::to_string(images)
            + ",imgBytes=" + std::to_string(imageBytes) + ")";
    }
    case MessageBlock::Kind::SummaryLine: return "summaryLine";
    case MessageBlock::Kind::FindingsBody: return "findingsBody(" + std::to_string(block.as<MessageBlock::FindingsBody>()->findings.size()) + ")";
    }
    return block.rowKey();
}

// For index 3, key "k", 12.6 ms, height 240 and "summaryLine" this gives
// "transcript.measuredHeight[3] k 13ms h=240  block=summaryLine". The description comes last
// because it has no fixed length and may contain spaces.
std::string measuredHeightLogLine(int index, const std::string &key, double milliseconds, double height, const std::string &description)
{
    return "transcript.measuredHeight[" + std::to_string(index) + "] " + key + " " + wholeMilliseconds(milliseconds) + "ms h="
        + wholeMilliseconds(height) + "  block=" + description;
}

// Has the same layout as the measured height line but no height, with the time rounded to whole
// milliseconds in the same way.
std::string hostedRenderLogLine(int index, const std::string &key, double milliseconds, const std::string &description)
{
    return "transcript.hostedCell.render[" + std::to_string(index) + "] " + key + " " + wholeMilliseconds(milliseconds) + "ms  block="
        + description;
}

} // namespace tamb
