/*
 * Converts between offsets in UTF-16 units and what tree-sitter counts in: bytes, two per unit,
 * and points of row and column. It also finds lines and searches trees around a range. A line ends
 * at "\n" alone, which keeps rows in step with the parser's. The line functions read the text
 * through small stack buffers, so a long document is not copied whole. Tree and query cursors live
 * within one call; only a ChunkReader keeps a buffer from one read to the next.
 */
#include "syntax/TextPositions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tamb::syntax {

// The range is clipped to the text first. A "\r\n" counts once and a lone "\r" not at all.
int64_t countNewlines(const TextSource &text, TextRange range)
{
    char16_t buffer[1024];
    int64_t count = 0;
    int64_t position = std::max<int64_t>(range.location, 0);
    const int64_t end = std::min<int64_t>(range.end(), text.length());
    while (position < end) {
        int64_t take = std::min<int64_t>(1024, end - position);
        text.copyCharacters({static_cast<std::ptrdiff_t>(position), static_cast<std::ptrdiff_t>(take)}, buffer);
        count += std::count(buffer, buffer + take, u'\n');
        position += take;
    }
    return count;
}

// Looks backwards from the unit before the offset, so in "ab\ncd" offset 3 is its own line start
// while offset 2, on the break itself, gives 0.
int64_t lineStart(int64_t offset, const TextSource &text)
{
    int64_t position = std::clamp<int64_t>(offset, 0, text.length());
    char16_t buffer[256];
    while (position > 0) {
        int64_t take = std::min<int64_t>(256, position);
        int64_t from = position - take;
        text.copyCharacters({static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(take)}, buffer);
        for (int64_t i = take - 1; i >= 0; --i) {
            if (buffer[i] == u'\n') return from + i + 1;
        }
        position = from;
    }
    return 0;
}

// Columns are in bytes: offset 5 in "ab\ncd" is row 1, column 2 * (5 - 3) = 4. Rows are counted
// from the start of the text, so the cost grows with the offset.
TSPoint treePoint(int64_t offset, const TextSource &text)
{
    int64_t clamped = std::min<int64_t>(offset, text.length());
    uint32_t row = static_cast<uint32_t>(countNewlines(text, {0, static_cast<std::ptrdiff_t>(clamped)}));
    uint32_t column = static_cast<uint32_t>(2 * (offset - lineStart(clamped, text)));
    return {row, column};
}

// Only what follows the last break counts for the column: "x\nyz" inserted at {4, 10} ends at {5,
// 4}, while "yz" alone ends at {4, 14}.
TSPoint pointAfterInsert(TSPoint start, std::u16string_view inserted)
{
    size_t lines = static_cast<size_t>(std::count(inserted.begin(), inserted.end(), u'\n'));
    if (lines > 0) {
        size_t last = inserted.rfind(u'\n');
        return {start.row + static_cast<uint32_t>(lines), static_cast<uint32_t>(2 * (inserted.size() - last - 1))};
    }
    return {start.row, start.column + static_cast<uint32_t>(2 * inserted.size())};
}

// The line includes its "\n", and an offset on the break belongs to the line it ends. After a
// final break the result is an empty range at the text's end.
TextRange lineRangeAt(int64_t offset, const TextSource &text)
{
    const int64_t length = text.length();
    int64_t start = lineStart(offset, text);
    int64_t position = std::clamp<int64_t>(offset, 0, length);
    char16_t buffer[256];
    while (position < length) {
        int64_t take = std::min<int64_t>(256, length - position);
        text.copyCharacters({static_cast<std::ptrdiff_t>(position), static_cast<std::ptrdiff_t>(take)}, buffer);
        for (int64_t i = 0; i < take; ++i) {
            if (buffer[i] == u'\n') return {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(position + i + 1 - start)};
        }
        position += take;
    }
    return {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(length - start)};
}

// The end offset's own line is included, even if the range stops at its start: {0, 3} in
// "ab\ncd\n" gives {0, 6}.
TextRange spanningLineRange(TextRange range, const TextSource &text)
{
    const int64_t length = text.length();
    if (length == 0) return {0, 0};
    int64_t s = std::clamp<int64_t>(range.location, 0, length);
    int64_t e = std::min<int64_t>(length, std::max<int64_t>(s, range.end()));
    TextRange first = lineRangeAt(s, text);
    TextRange second = lineRangeAt(e, text);
    int64_t lo = std::min<int64_t>(first.location, second.location);
    int64_t hi = std::max<int64_t>(first.end(), second.end());
    return {static_cast<std::ptrdiff_t>(lo), static_cast<std::ptrdiff_t>(hi - lo)};
}

// Ranges starting past the offset are dropped; the others are not cut at it. Touching ranges
// merge, so {0, 5} and {5, 3} give {0, 8}, but {6, 2} would stay apart.
std::vector<TextRange> mergedRangesBefore(std::vector<TextRange> ranges, int64_t offset)
{
    std::vector<TextRange> kept;
    for (const TextRange &range : ranges) {
        if (range.location <= offset) kept.push_back(range);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    std::vector<TextRange> result;
    for (const TextRange &range : kept) {
        if (!result.empty() && result.back().end() >= range.location) {
            TextRange &last = result.back();
            // The larger end is taken because a range can lie wholly inside the one before it.
            std::ptrdiff_t end = std::max(last.end(), range.end());
            last.length = end - last.location;
        } else {
            result.push_back(range);
        }
    }
    return result;
}

// Descends from the root's children at the range's start while the node still reaches the range's
// end, stopping once it overshoots by no more than slack. With an end of 30 and a slack of 50, a
// node ending at 200 is entered and its child ending at 60 is the answer. Had the child ended at
// 25, the outer node would stand. The root itself is never returned.
std::optional<TSNode> enclosingNode(const TSTree *tree, TextRange range, int64_t textLength, int64_t slack)
{
    if (range.length <= 0 || textLength <= 0 || !tree) return std::nullopt;
    TSNode root = ts_tree_root_node(tree);
    if (ts_node_is_null(root)) return std::nullopt;
    const uint32_t b = byteOffset(std::min<int64_t>(textLength - 1, range.location));
    const int64_t rangeEnd = range.end();
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    std::optional<TSNode> accepted;
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor, b) < 0) {
        ts_tree_cursor_delete(&cursor);
        return std::nullopt;
    }
    while (true) {
        TSNode node = ts_tree_cursor_current_node(&cursor);
        int64_t end = unitOffset(ts_node_end_byte(node));
        if (end < rangeEnd) break;
        accepted = node;
        if (end - rangeEnd > slack && ts_tree_cursor_goto_first_child_for_byte(&cursor, b) >= 0) continue;
        break;
    }
    ts_tree_cursor_delete(&cursor);
    return accepted;
}

int64_t topLevelNodeEnd(const TSTree *tree, int64_t offset, int64_t textLength)
{
    if (offset <= 0 || textLength <= 0 || !tree) return offset;
    TSNode root = ts_tree_root_node(tree);
    if (ts_node_is_null(root)) return offset;
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    int64_t result = offset;
    // Looks at the unit before the offset, so a node ending exactly there is the one found and the
    // offset comes back unchanged.
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor, byteOffset(std::min(textLength, offset) - 1)) >= 0) {
        result = std::max(offset, unitOffset(ts_node_end_byte(ts_tree_cursor_current_node(&cursor))));
    }
    ts_tree_cursor_delete(&cursor);
    return result;
}

// Cuts a long range to 100000 units, starting 25000 before the visible offset. In {0, 300000}, an
// offset of 120000 starts it at 95000; one of 290000 starts it at 200000, so that the window keeps
// its full length.
TextRange coloringWindow(TextRange range, std::optional<int64_t> visibleOffset)
{
    constexpr int64_t kWindow = 100000;
    if (range.length <= kWindow) return range;
    int64_t offset = visibleOffset.value_or(range.location);
    int64_t end = range.end();
    int64_t start = std::max<int64_t>(range.location, std::min<int64_t>(end - kWindow, offset - 25000));
    return {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(std::min<int64_t>(end - start, kWindow))};
}

// The node at the offset counts as well as its ancestors; the walk ends at the null parent of the
// root.
bool hasCommentAncestor(TSNode root, int64_t offset)
{
    if (ts_node_is_null(root)) return false;
    TSNode node = ts_node_descendant_for_byte_range(root, byteOffset(offset), byteOffset(offset));
    while (!ts_node_is_null(node)) {
        const char *type = ts_node_type(node);
        if (type && std::strstr(type, "comment")) return true;
        node = ts_node_parent(node);
    }
    return false;
}

// Called by the parser for the text from a byte on; byte 2048 is unit 1024. The pointer returned
// is into the reader's buffer and holds until the next read refills it. Zero bytes read marks the
// end of the text.
const char *ChunkReader::read(void *payload, uint32_t byteOffset, TSPoint, uint32_t *bytesRead)
{
    auto *reader = static_cast<ChunkReader *>(payload);
    int64_t i = byteOffset / 2;
    if (i >= reader->length) {
        *bytesRead = 0;
        return "";
    }
    int64_t take = std::min<int64_t>(reader->length - i, reader->chunk);
    reader->buffer.resize(static_cast<size_t>(take));
    reader->text->copyCharacters({static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(take)}, reader->buffer.data());
    *bytesRead = static_cast<uint32_t>(take * 2);
    return reinterpret_cast<const char *>(reader->buffer.data());
}

TSInput ChunkReader::input()
{
    TSInput in{};
    // The input points back at this reader, so the reader must stay alive and in place while the
    // parser uses it.
    in.payload = this;
    in.read = &ChunkReader::read;
    in.encoding = TSInputEncodingUTF16LE;
    in.decode = nullptr;
    return in;
}

} // namespace tamb::syntax

namespace tamb::syntax {

// Adds pairs of start and end, not start and length, in text order. Note that windowEnd comes
// before windowStart in the parameters. A node is added whole, even where it crosses the window,
// and is not entered, so no pair lies inside another.
void stringAndCommentRanges(TSNode node, int64_t windowEnd, int64_t windowStart,
                            std::vector<std::pair<int64_t, int64_t>> &ranges)
{
    const int64_t start = unitOffset(ts_node_start_byte(node));
    const int64_t end = unitOffset(ts_node_end_byte(node));
    if (start >= windowEnd || end <= windowStart) return;
    const char *type = ts_node_type(node);
    if (type && (std::strstr(type, "string") || std::strstr(type, "comment"))) {
        ranges.emplace_back(start, end);
        return;
    }
    const uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i) stringAndCommentRanges(ts_node_child(node, i), windowEnd, windowStart, ranges);
}

// Compares ranges and not node identity, so a node that covers exactly the field child's text also
// matches.
bool fieldChildMatches(const char *field, TSNode node, TSNode other)
{
    TSNode child = ts_node_child_by_field_name(node, field, static_cast<uint32_t>(std::strlen(field)));
    if (ts_node_is_null(child)) return false;
    return nodeRange(child) == nodeRange(other);
}

namespace {

// The cursor to the first child of its node that ends at `from` or past
// it (a node of no length there meets the range); false when none does.
// The runtime's search finds none when `from` lies in a gap between two
// children (a blank line between Markdown blocks), and those children are
// then walked one by one.
bool firstChildMeeting(TSTreeCursor &cursor, uint32_t from)
{
    // One byte less, so that a child ending right at `from` is found; at 0 the subtraction would
    // wrap.
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor, from > 0 ? from - 1 : 0) >= 0) return true;
    if (!ts_tree_cursor_goto_first_child(&cursor)) return false;
    do {
        if (ts_node_end_byte(ts_tree_cursor_current_node(&cursor)) >= from) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    // Puts the cursor back on its node, as the caller's depth count expects when the result is
    // false.
    ts_tree_cursor_goto_parent(&cursor);
    return false;
}

} // namespace

// Walks the nodes meeting the range and runs the query at each one, handing matches to take parent
// first. An opaque node gives its own matches but is not entered, nor is anything below maxDepth.
// A match's captures belong to the query cursor, so take must copy what it wants to keep. The
// count in walked is added to, not reset.
void forEachMatchOutside(const TSQuery *query, const TSTree *tree, uint32_t from, uint32_t to, uint32_t maxDepth,
                         const char *opaque, const std::function<void(const TSQueryMatch &)> &take, uint64_t *walked)
{
    if (!query || !tree) return;
    // As the cursor reads a range's end of 0: no end.
    if (to == 0) to = std::numeric_limits<uint32_t>::max();
    TSQueryCursor *cursor = ts_query_cursor_new();
    ts_query_cursor_set_byte_range(cursor, from, to);
    // Each node's own matches, those whose pattern starts at it.
    ts_query_cursor_set_max_start_depth(cursor, 0);
    TSTreeCursor walk = ts_tree_cursor_new(ts_tree_root_node(tree));
    uint32_t depth = 0;
    bool entering = true;
    for (;;) {
        if (entering) {
            const TSNode node = ts_tree_cursor_current_node(&walk);
            if (walked) ++*walked;
            ts_query_cursor_exec(cursor, query, node);
            TSQueryMatch match;
            while (ts_query_cursor_next_match(cursor, &match)) take(match);
            if (depth < maxDepth && std::strcmp(ts_node_type(node), opaque) != 0 && firstChildMeeting(walk, from)) {
                ++depth;
                if (ts_node_start_byte(ts_tree_cursor_current_node(&walk)) < to) continue;
                // The first child already starts past the range, so the node has nothing more to
                // give.
                ts_tree_cursor_goto_parent(&walk);
                --depth;
            }
        }
        // The node and all it holds are done: on to the next sibling that
        // meets the range, or up.
        entering = false;
        if (depth == 0) break;
        if (ts_tree_cursor_goto_next_sibling(&walk) && ts_node_start_byte(ts_tree_cursor_current_node(&walk)) < to) {
            entering = true;
            continue;
        }
        ts_tree_cursor_goto_parent(&walk);
        --depth;
    }
    ts_tree_cursor_delete(&walk);
    ts_query_cursor_delete(cursor);
}

} // namespace tamb::syntax
