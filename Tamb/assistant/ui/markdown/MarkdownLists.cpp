/*
 * Recognises list lines and gathers consecutive ones into chunks, keeping apart the blocks that
 * belong inside an item. The list loop takes one line at a time: an item line is added to a
 * pending run, a loose indented line is joined to the last item, and an indented block is parsed
 * recursively and attached to the item that owns its column. That ownership comes from a stack of
 * open items with rising content columns, which both new items and nested blocks cut back. Each
 * result carries the index of the first line not consumed, where the caller goes on.
 */
#include "assistant/ui/markdown/MarkdownBlocks.h"

#include "assistant/ui/markdown/MarkdownParsing.h"
#include "assistant/ui/markdown/MarkdownText.h"

#include <QChar>

#include <algorithm>
#include <limits>
#include <map>

namespace tamb::AssistantMarkdown {

using namespace detail;

namespace {

// Accepts any Unicode number, not just ASCII digits. A marker in other digits still makes a list
// item, but decimalNumber() gives it no value, so it is shown like an unnumbered one.
bool isNumeric(char32_t c) { return QChar::isNumber(c); }

// A decimal integer of ASCII digits that fits in 64 bits.
std::optional<int64_t> decimalNumber(std::string_view digits)
{
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the maximum, while an 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

constexpr std::string_view kBullet = "\u2022";
constexpr std::string_view kOpenBox = "\u2610";
constexpr std::string_view kCheckedBox = "\u2611";

} // namespace

std::optional<ListItemLine> listItem(std::string_view line)
{
    ListItemLine item;
    item.indent = indentWidth(line);
    const std::string_view rest = dropLeadingSpacesAndTabs(line);
    if (rest.empty()) return std::nullopt;
    // The space after the mark is required, so "-5" and "*bold*" are not items, and neither is a
    // lone "-".
    if ((rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest.size() > 1 && rest[1] == ' ') {
        item.text = std::string(trimHorizontal(rest.substr(2)));
        item.contentColumn = item.indent + 2;
        return item;
    }
    std::size_t end = 0;
    int numerals = 0;
    while (end < rest.size()) {
        std::size_t length = 0;
        if (!isNumeric(codePointAt(rest, end, length))) break;
        end += length;
        ++numerals;
    }
    // Ensures that both the delimiter and the character after it exist before they are read; "1."
    // at the end of a line is no item.
    if (numerals == 0 || end + 1 >= rest.size()) return std::nullopt;
    if ((rest[end] != '.' && rest[end] != ')') || rest[end + 1] != ' ') return std::nullopt;
    item.number = decimalNumber(rest.substr(0, end));
    item.text = std::string(trimHorizontal(rest.substr(end + 2)));
    // Counts code points rather than bytes, as a column does: "12. x" without indent has its
    // content at 0 + 2 + 2 = 4.
    item.contentColumn = item.indent + numerals + 2;
    return item;
}

std::optional<TaskBox> taskBox(std::string_view text)
{
    const std::string_view trimmedText = trimHorizontal(text);
    if (trimmedText.size() < 3 || trimmedText[0] != '[') return std::nullopt;
    std::size_t length = 0;
    const char32_t c = codePointAt(trimmedText, 1, length);
    const std::size_t close = 1 + length;
    if (close >= trimmedText.size() || trimmedText[close] != ']') return std::nullopt;
    const std::string_view after = trimmedText.substr(close + 1);
    // The bracket must be followed by a blank or the end, which keeps a link such as "[x](page)"
    // from being taken for a ticked box.
    if (!after.empty() && after[0] != ' ' && after[0] != '\t') return std::nullopt;
    TaskBox box;
    if (c == ' ') box.marker = kOpenBox;
    else if (c == 'x' || c == 'X') box.marker = kCheckedBox;
    else return std::nullopt;
    box.text = std::string(trimHorizontal(after));
    return box;
}

// Finds the innermost open item whose content starts at or left of the line's indent, and closes
// the items deeper than it. With content columns 2 and 4 open, an indent of 3 picks the first and
// drops the second. When none fits, the stack is left as it was.
std::optional<OpenItem> openColumn(std::string_view line, std::vector<OpenItem> &openItems)
{
    const int width = indentWidth(line);
    for (std::size_t k = openItems.size(); k-- > 0;) {
        if (openItems[k].contentColumn <= width) {
            openItems.resize(k + 1);
            return openItems[k];
        }
    }
    return std::nullopt;
}

namespace {

// Lists nested deeper than this are not lifted into their items: past it
// the nested lines are read where they stand, so a hostile text of endless
// nesting cannot exhaust a thread's stack (parsing may run on a worker's
// small one) or cost a parse per level.
constexpr int kMaxNesting = 32;
// Per thread, so that parses running side by side do not use up each other's depth.
thread_local int nestingDepth = 0;

// Parses the lines from `index` on that are indented to at least `column` as a text of their own.
// Line `index` must exist. All lines are read through `lines`, so a watching parse learns how far
// this one looked.
std::optional<BlockResult> nestedBlocksAt(const WatchedLines &lines, std::size_t index, int column)
{
    const std::string_view first = lines[index];
    if (isBlankLine(first) || indentWidth(first) < column) return std::nullopt;
    if (nestingDepth >= kMaxNesting) return std::nullopt;
    std::size_t end = index;
    int least = std::numeric_limits<int>::max();
    for (std::size_t j = index; lines.has(j); ++j) {
        const std::string_view line = lines[j];
        // Blank lines neither end the block nor move `end`, so blanks inside it are kept and
        // trailing ones are left to the caller.
        if (isBlankLine(line)) continue;
        const int width = indentWidth(line);
        if (width < column) break;
        least = std::min(least, width);
        end = j + 1;
    }
    std::vector<std::string_view> stripped;
    stripped.reserve(end - index);
    // Strips the smallest indent found, not `column`, so the block starts at the margin and keeps
    // its inner shape: indents 4 and 6 become 0 and 2.
    for (std::size_t j = index; j < end; ++j) stripped.push_back(stripIndent(lines[j], least));
    // Raised around the call because chunks() can come back here through a nested list.
    ++nestingDepth;
    BlockResult result{chunks(stripped, lines.dialect()), end};
    --nestingDepth;
    return result;
}

} // namespace

std::optional<BlockResult> nestedBlocks(LineSpan lines, std::size_t index, int column)
{
    return nestedBlocksAt(WatchedLines(lines), index, column);
}

std::optional<BlockResult> detail::list(const WatchedLines &lines, std::size_t index)
{
    if (!listItem(lines[index])) return std::nullopt;
    BlockResult result;
    std::vector<MarkdownListItem> items;
    std::map<int, int64_t> counters;
    std::vector<OpenItem> openItems;

    const auto addItem = [&](const ListItemLine &line) {
        const int level = line.indent / 2;
        // Forgets the counters of deeper levels, so a sublist under the next item starts its
        // numbering afresh.
        counters.erase(counters.upper_bound(level), counters.end());
        MarkdownListItem item{level, {}, line.text};
        if (!line.number) {
            // An unnumbered item breaks the run at its level; a later number starts a new count
            // from its own value.
            counters.erase(level);
            if (auto box = taskBox(line.text)) {
                item.marker = std::move(box->marker);
                item.text = std::move(box->text);
            } else {
                item.marker = kBullet;
            }
        } else {
            auto counter = counters.find(level);
            // Only the first number of a run counts. It is stored less one because the step below
            // adds it back, so "3.", "7.", "1." are shown as "3.", "4.", "5.".
            if (counter == counters.end()) counter = counters.emplace(level, *line.number - 1).first;
            // A number as large as 64 bits allows stays there rather than
            // wrapping round.
            if (counter->second < std::numeric_limits<int64_t>::max()) ++counter->second;
            item.marker = std::to_string(counter->second) + ".";
        }
        // Items whose content starts right of this line's indent cannot contain it. This keeps the
        // columns strictly rising, which the search in openColumn() relies on.
        std::erase_if(openItems, [&](const OpenItem &open) { return open.contentColumn > line.indent; });
        // Copies the marker, so it must come before the item is moved away in the next line.
        openItems.push_back({line.contentColumn, level, item.marker});
        items.push_back(std::move(item));
    };
    const auto emitNested = [&](const OpenItem &owner, std::vector<MarkdownChunk> nested) {
        // The pending items are written out first to keep the order of the text. The counters and
        // open items are left alone, so the numbering carries on after the nested block.
        if (!items.empty()) {
            result.chunks.emplace_back(MarkdownChunk::List{std::move(items)});
            // A moved-from vector has no guaranteed content; clearing makes it empty for the next
            // run.
            items.clear();
        }
        for (MarkdownChunk &chunk : nested)
            result.chunks.push_back(MarkdownChunk::listItemBlock({owner.level, owner.marker}, std::move(chunk)));
    };

    std::size_t a = index;
    std::size_t next = index;
    while (true) {
        if (!lines.has(a)) {
            next = a;
            break;
        }
        const std::string_view line = lines[a];
        // A single blank line is bridged only when an item or a block of an open item follows.
        // Otherwise the list ends at the blank line, which is not consumed; two blank lines in a
        // row always end it.
        if (isBlankLine(line)) {
            if (!lines.has(a + 1)) {
                next = a;
                break;
            }
            const std::string_view following = lines[a + 1];
            if (listItem(following)) {
                a += 1;
                continue;
            }
            if (const auto owner = openColumn(following, openItems)) {
                if (auto nested = nestedBlocksAt(lines, a + 1, owner->contentColumn)) {
                    emitNested(*owner, std::move(nested->chunks));
                    a = nested->next;
                    continue;
                }
            }
            next = a;
            break;
        }
        if (const auto item = listItem(line)) {
            addItem(*item);
            a += 1;
            continue;
        }
        // A fence indented to an open item's content needs no blank line before it to become that
        // item's block.
        if (openingFence(line)) {
            if (const auto owner = openColumn(line, openItems)) {
                if (auto nested = nestedBlocksAt(lines, a, owner->contentColumn)) {
                    emitNested(*owner, std::move(nested->chunks));
                    a = nested->next;
                    continue;
                }
            }
        }
        // The line is not blank here, so its first character exists. "- a" followed by "  more"
        // becomes "a more"; right after a nested block no item is pending, and the list ends
        // instead.
        if (line[0] == ' ' && !items.empty()) {
            items.back().text += ' ';
            items.back().text += trimHorizontal(line);
            a += 1;
            continue;
        }
        next = a;
        break;
    }
    if (!items.empty()) result.chunks.emplace_back(MarkdownChunk::List{std::move(items)});
    result.next = next;
    return result;
}

std::optional<BlockResult> list(LineSpan lines, std::size_t index) { return detail::list(WatchedLines(lines), index); }

} // namespace tamb::AssistantMarkdown
