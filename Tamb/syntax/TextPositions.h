#pragma once

#include "syntax/TextSource.h"

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <vector>

namespace tamb::syntax {

// Conversions between UTF-16 offsets of the editor text and tree-sitter's
// byte offsets and points over the same text fed as UTF-16LE: a byte
// offset is twice an offset, a column twice the units since the line start.

int64_t countNewlines(const TextSource &text, TextRange range);
// Offset just after the last line feed before `offset` (clamped); 0 if none.
int64_t lineStart(int64_t offset, const TextSource &text);
TSPoint treePoint(int64_t offset, const TextSource &text);
TSPoint pointAfterInsert(TSPoint start, std::u16string_view inserted);
// The line range (terminator included) holding `offset`.
TextRange lineRangeAt(int64_t offset, const TextSource &text);
TextRange spanningLineRange(TextRange range, const TextSource &text);
std::vector<TextRange> mergedRangesBefore(std::vector<TextRange> ranges, int64_t offset);
std::optional<TSNode> enclosingNode(const TSTree *tree, TextRange range, int64_t textLength, int64_t slack);
int64_t topLevelNodeEnd(const TSTree *tree, int64_t offset, int64_t textLength);
// A long range cut to 100,000 units starting 25,000 above the visible
// text (given by `visibleOffset`, the offset at the middle of the view).
TextRange coloringWindow(TextRange range, std::optional<int64_t> visibleOffset);
bool hasCommentAncestor(TSNode root, int64_t offset);

// tree-sitter's read callback: `chunk` units from byteOffset / 2, as
// UTF-16LE bytes; empty at the end of the text.
struct ChunkReader {
    const TextSource *text = nullptr;
    int64_t length = 0;
    int64_t chunk = 2048;
    std::u16string buffer;
    static const char *read(void *payload, uint32_t byteOffset, TSPoint position, uint32_t *bytesRead);
    TSInput input();
};

inline uint32_t byteOffset(int64_t offset) { return static_cast<uint32_t>(offset * 2); }
inline int64_t unitOffset(uint32_t byteOffset) { return static_cast<int64_t>(byteOffset / 2); }
inline TextRange nodeRange(TSNode node)
{
    int64_t start = unitOffset(ts_node_start_byte(node));
    return {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(unitOffset(ts_node_end_byte(node)) - start)};
}

} // namespace tamb::syntax

namespace tamb::syntax {

// Appends the (start, end) of every string or comment node overlapping
// [windowStart, windowEnd), without descending into them.
void stringAndCommentRanges(TSNode node, int64_t windowEnd, int64_t windowStart,
                            std::vector<std::pair<int64_t, int64_t>> &ranges);
// Whether the node's child in `field` covers exactly `other`'s range.
bool fieldChildMatches(const char *field, TSNode node, TSNode other);

// Hands on each match of `query` that a cursor over the bytes [from, to)
// of the tree finds, but for the matches that start inside a node of type
// `opaque` (none start deeper than `maxDepth` levels): the walk does not
// enter such a node, whose own matches are still found. A Markdown block
// tree's inline text holds a node for each word and mark of a paragraph,
// tens of thousands in a long one, where nothing its searches look for
// starts.
// `walked`, when given, is told the nodes entered.
void forEachMatchOutside(const TSQuery *query, const TSTree *tree, uint32_t from, uint32_t to, uint32_t maxDepth,
                         const char *opaque, const std::function<void(const TSQueryMatch &)> &take, uint64_t *walked = nullptr);

} // namespace tamb::syntax
