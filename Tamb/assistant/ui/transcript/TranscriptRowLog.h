#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamb {

class ChatMessage;
struct DisplayItem;
struct MessageBlock;
struct MessageBlockItem;

// Names for the performance log of the transcript's slow rows: the kind a
// row's timings are summed under, and a short readable account of a row.

// "text", "thinking", "tool(<name>)", "edit", "read", "todos", "findings",
// "image", "agent" or "answeredQuestion".
std::string displayItemKind(const DisplayItem &item);
// The item with its size: "text(12)", "tool(Bash,result=0)", "read(a.c,40)"...
std::string displayItemDescription(const DisplayItem &item);
// The statistics key of a block row: "group[edit+tool(Bash)]" (each kind
// once, sorted), "item.<kind>", or the block's own row key.
std::string blockKindLabel(const MessageBlock &block);
// The block with its size, as a log line shows it; `message` gives a user
// bubble's text and image sizes.
std::string blockLogDescription(const MessageBlock &block, const ChatMessage &message);

// What a row's block is, for the transcript's diagnostics: "proseRun",
// "streamingTail", or the first 24 characters of its description.
std::string blockDiagnosticLabel(const MessageBlock &block, const ChatMessage &message);
// A block's shape as the streaming reply changes it: "tail:<n>" for a
// streaming tail, "code:<n>" for a code block, "prose:<n>" for a prose run
// (n the UTF-8 length of its text, or of the run's seed), else "other".
std::string blockShape(const MessageBlock &block);
// One number for the shape of a message's blocks, all but a last streaming
// tail: from 17, each block's value + 31 × the hash so far, wrapping; the
// value is the UTF-8 length of a tail's, streaming fence's or code block's
// text, the hash of a prose run's seed, else 0.
int64_t blockShapeHash(const std::vector<MessageBlockItem> &items);

// "transcript.measuredHeight[<index>] <key> <ms>ms h=<height>  block=<description>"
std::string measuredHeightLogLine(int index, const std::string &key, double milliseconds, double height, const std::string &description);
// "transcript.hostedCell.render[<index>] <key> <ms>ms  block=<description>"
std::string hostedRenderLogLine(int index, const std::string &key, double milliseconds, const std::string &description);

} // namespace tamb
