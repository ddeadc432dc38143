#pragma once

#include <string>

namespace tamb {

class ChatMessage;
struct DisplayItem;
struct MessageBlock;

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

// "transcript.measuredHeight[<index>] <key> <ms>ms h=<height>  block=<description>"
std::string measuredHeightLogLine(int index, const std::string &key, double milliseconds, double height, const std::string &description);
// "transcript.hostedCell.render[<index>] <key> <ms>ms  block=<description>"
std::string hostedRenderLogLine(int index, const std::string &key, double milliseconds, const std::string &description);

} // namespace tamb
