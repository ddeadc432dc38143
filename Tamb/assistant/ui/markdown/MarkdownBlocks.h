#pragma once

#include "assistant/ui/markdown/MarkdownChunk.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The block grammar of agent markdown: line-based and small. Not
// CommonMark: no setext headings, no tilde fences, no lazy quote lines, and
// a fence that never closes is no code block. A document (a README shown
// rendered) is written for CommonMark readers and gets its setext headings
// too. Every function is pure and
// may run on any thread. Texts are UTF-8; a line is a view into the text
// without its line feed, so the text must outlive the lines.
namespace tamb::AssistantMarkdown {

using LineSpan = std::span<const std::string_view>;

// The text cut at line feeds, empty lines kept: "" gives one empty line, a
// text ending in a line feed a last empty one. A line feed right after a
// carriage return does not cut (the pair is one character).
std::vector<std::string_view> lines(std::string_view text);

// Width of the leading spaces and tabs: a space 1, a tab 2.
int indentWidth(std::string_view line);
// Removes leading spaces (1) and tabs (2) while fewer than `columns` are
// removed; a tab may overshoot by one.
std::string_view stripIndent(std::string_view line, int columns);

struct FenceRun {
    int lead = 0;  // leading space and tab bytes
    int count = 0; // backticks right after them
};
FenceRun fenceRun(std::string_view line);

struct OpeningFence {
    int count = 0;
    std::optional<std::string> language;
    int indent = 0;
};
// Three or more backticks after any indentation, with an info string that
// holds no backtick.
std::optional<OpeningFence> openingFence(std::string_view line);
// At least `count` backticks after any indentation, then only spaces and
// tabs.
bool isClosingFence(std::string_view line, int count);

// Whose markdown a text is: an agent's reply, or a document, where a
// paragraph over a line of only "=" (or only "-") is a heading of level 1
// (or 2) as CommonMark has it; a blank line before the "-" line leaves it
// a rule.
enum class Dialect { Agent, Document };

// A setext heading's underline: up to three spaces, a run of "=" or of "-",
// then spaces or tabs only. The heading's level, 1 for "=" and 2 for "-".
std::optional<int> setextUnderlineLevel(std::string_view line);

// The whole block parse.
std::vector<MarkdownChunk> chunks(LineSpan lines, Dialect dialect = Dialect::Agent);

struct BlockResult {
    std::vector<MarkdownChunk> chunks; // a list may give several
    std::size_t next = 0;              // the first line after the block
};
// The block that starts at `index`, if any: fenced code, indented code,
// heading, rule, table, list, quote, tried in that order.
std::optional<BlockResult> block(LineSpan lines, std::size_t index);

// Where the block that `block` finds at `index` ends, and whether its
// first chunk is (or holds, innermost) a table, without building its
// chunks' text.
struct BlockExtent {
    std::size_t next = 0;
    bool table = false;
};
std::optional<BlockExtent> blockExtent(LineSpan lines, std::size_t index);

struct ChunkResult {
    MarkdownChunk chunk;
    std::size_t next = 0;
};
std::optional<ChunkResult> fencedCode(LineSpan lines, std::size_t index);
std::optional<ChunkResult> indentedCode(LineSpan lines, std::size_t index);
std::optional<ChunkResult> table(LineSpan lines, std::size_t index);
std::optional<ChunkResult> quote(LineSpan lines, std::size_t index);

std::optional<int> headingLevel(std::string_view line);
bool isRule(std::string_view line);
bool isQuoteLine(std::string_view line);
// The line without a leading tab or four leading spaces; nothing otherwise.
std::optional<std::string_view> indentedCodeLine(std::string_view line);
std::vector<std::string> tableCells(std::string_view line);
// A body row's cells under a head of `columns` cells: tableCells(line)
// resized to `columns`, read no further along the line than those cells
// need (a row of 20,000 cells under a head of three reads a few).
std::vector<std::string> tableRowCells(std::string_view line, std::size_t columns);
std::optional<std::vector<TableAlignment>> tableAlignments(std::string_view line);
// How many bytes of table lines the cell splitter has read since start-up,
// in all threads: what the tests count a streamed table's work by.
std::size_t tableLineBytesRead();

// Every HTML line-break tag ("<br>", "<BR />") as a line feed.
std::string replacingBreakTags(std::string_view text);
// Empty or white space only once break tags are line feeds.
bool isBlankText(std::string_view text);
// Every character has the Unicode White_Space property.
bool isBlankLine(std::string_view line);

// Lists.

struct ListItemLine {
    int indent = 0;
    std::optional<int64_t> number; // nothing for a bullet
    std::string text;
    int contentColumn = 0;
};
std::optional<ListItemLine> listItem(std::string_view line);

std::optional<BlockResult> list(LineSpan lines, std::size_t index);

struct OpenItem {
    int contentColumn = 0;
    int level = 0;
    std::string marker;
    friend bool operator==(const OpenItem &, const OpenItem &) = default;
};
// The innermost open item whose content column the line's indentation
// reaches; the deeper entries are popped. Nothing (and no change) when none
// does.
std::optional<OpenItem> openColumn(std::string_view line, std::vector<OpenItem> &openItems);
std::optional<BlockResult> nestedBlocks(LineSpan lines, std::size_t index, int column);

struct TaskBox {
    std::string marker; // "☐" or "☑"
    std::string text;
};
std::optional<TaskBox> taskBox(std::string_view text);

} // namespace tamb::AssistantMarkdown
