#include "assistant/ui/markdown/MarkdownBlocks.h"

#include "assistant/ui/markdown/MarkdownParsing.h"
#include "assistant/ui/markdown/MarkdownText.h"

namespace tamb::AssistantMarkdown {

using namespace detail;

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Without a carriage return every line feed cuts; with one, a line feed
    // right after it does not, as the pair is a single character.
    const bool hasCarriageReturn = containsByte(text, '\r');
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (hasCarriageReturn && i > 0 && text[i - 1] == '\r') continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

int indentWidth(std::string_view line)
{
    int width = 0;
    for (char c : line) {
        if (c == ' ') width += 1;
        else if (c == '\t') width += 2;
        else break;
    }
    return width;
}

std::string_view stripIndent(std::string_view line, int columns)
{
    int removed = 0;
    std::size_t i = 0;
    while (removed < columns && i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        removed += line[i] == ' ' ? 1 : 2;
        ++i;
    }
    return line.substr(i);
}

FenceRun fenceRun(std::string_view line)
{
    FenceRun run;
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    run.lead = int(i);
    while (i < line.size() && line[i] == '`') ++i;
    run.count = int(i) - run.lead;
    return run;
}

std::optional<OpeningFence> openingFence(std::string_view line)
{
    const FenceRun run = fenceRun(line);
    if (run.count < 3) return std::nullopt;
    const std::string_view info = trimHorizontal(line.substr(std::size_t(run.lead + run.count)));
    if (containsByte(info, '`')) return std::nullopt;
    OpeningFence fence;
    fence.count = run.count;
    if (!info.empty()) fence.language = std::string(info);
    fence.indent = indentWidth(line);
    return fence;
}

bool isClosingFence(std::string_view line, int count)
{
    const FenceRun run = fenceRun(line);
    if (run.count < count) return false;
    for (std::size_t i = std::size_t(run.lead + run.count); i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

bool isBlankLine(std::string_view line)
{
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x80) {
            if (byte != ' ' && !(byte >= '\t' && byte <= '\r')) return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (!isUnicodeWhiteSpace(codePointAt(line, i, length))) return false;
        i += length;
    }
    return true;
}

std::string replacingBreakTags(std::string_view text)
{
    if (!containsByte(text, '<')) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        // <br, white space, an optional "/", then ">"; letters in any case.
        if (i + 2 >= text.size()) break;
        if ((text[i + 1] | 0x20) != 'b' || (text[i + 2] | 0x20) != 'r') continue;
        std::size_t j = i + 3;
        while (j < text.size()) {
            std::size_t length = 0;
            if (!isUnicodeWhiteSpace(codePointAt(text, j, length))) break;
            j += length;
        }
        if (j < text.size() && text[j] == '/') ++j;
        if (j >= text.size() || text[j] != '>') continue;
        out.append(text.substr(copied, i - copied));
        out.push_back('\n');
        copied = j + 1;
        i = j;
    }
    out.append(text.substr(copied));
    return out;
}

bool isBlankText(std::string_view text)
{
    if (!containsByte(text, '<')) return isBlankLine(text);
    return isBlankLine(replacingBreakTags(text));
}

std::optional<int> headingLevel(std::string_view line)
{
    std::size_t count = 0;
    while (count < line.size() && line[count] == '#') ++count;
    if (count < 1 || count > 6) return std::nullopt;
    if (count >= line.size() || line[count] != ' ') return std::nullopt;
    return int(count);
}

bool isRule(std::string_view line)
{
    char32_t first = 0;
    int count = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 0;
        const char32_t c = codePointAt(line, i, length);
        i += length;
        if (isUnicodeWhiteSpace(c)) continue;
        if (count == 0) {
            if (c != '-' && c != '*' && c != '_') return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count > 2;
}

bool isQuoteLine(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    return i < line.size() && line[i] == '>';
}

std::optional<std::string_view> indentedCodeLine(std::string_view line)
{
    if (!line.empty() && line[0] == '\t') return line.substr(1);
    if (line.size() >= 4 && line.substr(0, 4) == "    ") return line.substr(4);
    return std::nullopt;
}

std::vector<std::string> tableCells(std::string_view line)
{
    const std::string_view text = trimHorizontal(line);
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '|') {
                cell.push_back('|');
                ++i;
            } else {
                // The backslash and the whole character after it.
                std::size_t length = 0;
                codePointAt(text, i + 1, length);
                cell.append(text.substr(i, 1 + length));
                i += length;
            }
        } else if (c == '|') {
            cells.push_back(std::move(cell));
            cell.clear();
        } else {
            cell.push_back(c);
        }
    }
    cells.push_back(std::move(cell));
    if (cells.size() > 1 && isBlankLine(cells.front())) cells.erase(cells.begin());
    if (cells.size() > 1 && isBlankLine(cells.back())) cells.pop_back();
    for (std::string &each : cells) each = std::string(trimHorizontal(each));
    return cells;
}

std::optional<std::vector<TableAlignment>> tableAlignments(std::string_view line)
{
    const std::vector<std::string> cells = tableCells(line);
    if (cells.empty()) return std::nullopt;
    std::vector<TableAlignment> alignments;
    alignments.reserve(cells.size());
    for (const std::string &cell : cells) {
        const bool leadingColon = !cell.empty() && cell.front() == ':';
        const bool trailingColon = !cell.empty() && cell.back() == ':';
        std::string_view rest = cell;
        while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
        if (trailingColon && !rest.empty()) rest.remove_suffix(1);
        if (rest.empty() || rest.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
        if (leadingColon && trailingColon) alignments.push_back(TableAlignment::Center);
        else if (trailingColon) alignments.push_back(TableAlignment::Trailing);
        else alignments.push_back(TableAlignment::Leading);
    }
    return alignments;
}

namespace detail {

void WatchedLines::markReadToEnd() const
{
    if (!m_lines.empty()) (void)(*this)[m_lines.size() - 1];
    (void)has(m_lines.size());
}

std::optional<std::size_t> WatchedLines::closingFenceAfter(std::size_t index, int count) const
{
    // A search that found nothing from some line for some count finds
    // nothing from any later line for that count or more: many unclosed
    // fences then cost one walk, not one each.
    std::size_t from = index + 1;
    auto memo = m_closingMemo.find(count);
    if (memo != m_closingMemo.end() && memo->second.from <= from) {
        if (!memo->second.found || *memo->second.found >= from) {
            const std::optional<std::size_t> found = memo->second.found;
            if (found) (void)(*this)[*found];
            else markReadToEnd();
            return found;
        }
        from = std::max(from, memo->second.searchedTo);
    }
    for (const auto &[otherCount, other] : m_closingMemo) {
        if (otherCount <= count && !other.found && other.from <= from) {
            markReadToEnd();
            return std::nullopt;
        }
    }
    std::optional<std::size_t> found;
    std::size_t j = from;
    for (; has(j); ++j) {
        if (isClosingFence((*this)[j], count)) {
            found = j;
            break;
        }
    }
    m_closingMemo[count] = {index + 1, found, j};
    return found;
}

namespace {

std::optional<ChunkResult> fencedCodeAt(const WatchedLines &lines, std::size_t index)
{
    const auto fence = openingFence(lines[index]);
    if (!fence) return std::nullopt;
    const auto close = lines.closingFenceAfter(index, fence->count);
    if (!close) return std::nullopt;
    {
        const std::size_t j = *close;
        std::vector<std::string_view> body;
        body.reserve(j - index - 1);
        for (std::size_t k = index + 1; k < j; ++k) body.push_back(stripIndent(lines[k], fence->indent));
        return ChunkResult{MarkdownChunk::Code{fence->language, joined(body, "\n")}, j + 1};
    }
}

bool emptyAfterTrimming(std::string_view line) { return trimHorizontal(line).empty(); }

std::optional<ChunkResult> indentedCodeAt(const WatchedLines &lines, std::size_t index)
{
    if (!indentedCodeLine(lines[index])) return std::nullopt;
    if (index > 0 && !emptyAfterTrimming(lines[index - 1])) return std::nullopt;
    std::vector<std::string_view> collected;
    std::size_t codeLines = 0; // collected lines up to the last indented one
    std::size_t next = index;
    for (std::size_t j = index; lines.has(j); ++j) {
        const std::string_view line = lines[j];
        if (const auto code = indentedCodeLine(line)) {
            collected.push_back(*code);
            codeLines = collected.size();
            next = j + 1;
        } else if (emptyAfterTrimming(line)) {
            collected.push_back({});
        } else {
            break;
        }
    }
    collected.resize(codeLines);
    return ChunkResult{MarkdownChunk::Code{std::nullopt, joined(collected, "\n")}, next};
}

// A table's first two lines: its header cells (two at least) and as many
// alignments.
struct TableHead {
    std::vector<std::string> header;
    std::vector<TableAlignment> alignments;
};
std::optional<TableHead> tableHeadAt(const WatchedLines &lines, std::size_t index)
{
    if (!lines.has(index + 1)) return std::nullopt;
    if (!containsByte(lines[index], '|')) return std::nullopt;
    std::vector<std::string> header = tableCells(lines[index]);
    if (header.size() < 2) return std::nullopt;
    auto alignments = tableAlignments(lines[index + 1]);
    if (!alignments || alignments->size() != header.size()) return std::nullopt;
    return TableHead{std::move(header), std::move(*alignments)};
}

// A table's rows run on while lines hold a bar.
bool isTableRowLine(const WatchedLines &lines, std::size_t index) { return lines.has(index) && containsByte(lines[index], '|'); }

std::optional<ChunkResult> tableAt(const WatchedLines &lines, std::size_t index)
{
    std::optional<TableHead> head = tableHeadAt(lines, index);
    if (!head) return std::nullopt;
    MarkdownChunk::Table table;
    std::size_t j = index + 2;
    for (; isTableRowLine(lines, j); ++j) {
        std::vector<std::string> row = tableCells(lines[j]);
        row.resize(head->header.size());
        table.rows.push_back(std::move(row));
    }
    table.header = std::move(head->header);
    table.alignments = std::move(head->alignments);
    return ChunkResult{std::move(table), j};
}

std::optional<ChunkResult> quoteAt(const WatchedLines &lines, std::size_t index)
{
    if (!isQuoteLine(lines[index])) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t j = index;
    for (; lines.has(j) && isQuoteLine(lines[j]); ++j) {
        std::string_view line = lines[j];
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        line.remove_prefix(1); // the ">"
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        parts.push_back(line);
    }
    return ChunkResult{MarkdownChunk::Quote{joined(parts, "\n")}, j};
}

std::optional<BlockResult> single(std::optional<ChunkResult> result)
{
    if (!result) return std::nullopt;
    BlockResult block;
    block.chunks.push_back(std::move(result->chunk));
    block.next = result->next;
    return block;
}

} // namespace

std::optional<BlockResult> block(const WatchedLines &lines, std::size_t index)
{
    if (auto result = fencedCodeAt(lines, index)) return single(std::move(result));
    if (auto result = indentedCodeAt(lines, index)) return single(std::move(result));
    const std::string_view line = lines[index];
    if (const auto level = headingLevel(line)) {
        std::string_view text = line.substr(std::size_t(*level));
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        return single(ChunkResult{MarkdownChunk::Heading{*level, std::string(text)}, index + 1});
    }
    if (isRule(line)) return single(ChunkResult{MarkdownChunk::Rule{}, index + 1});
    if (auto result = tableAt(lines, index)) return single(std::move(result));
    if (auto result = list(lines, index)) return result;
    if (auto result = quoteAt(lines, index)) return single(std::move(result));
    return std::nullopt;
}

void parseChunks(LineSpan span, std::size_t start, std::vector<MarkdownChunk> &out, ParseCheckpoint *checkpoint,
                 std::size_t completeLines)
{
    LineWatch watch;
    const WatchedLines lines(span, checkpoint ? &watch : nullptr);
    std::vector<std::string_view> pending;
    const auto append = [&](MarkdownChunk chunk) {
        if (!chunk.isBlank()) out.push_back(std::move(chunk));
    };
    const auto flush = [&] {
        if (pending.empty()) return;
        append(MarkdownChunk::Paragraph{joined(pending, "\n")});
        pending.clear();
    };
    const auto settled = [&] { return !watch.touchedEnd && (!watch.horizon || *watch.horizon < completeLines); };
    std::size_t i = start;
    while (true) {
        if (checkpoint && pending.empty() && settled()) *checkpoint = {i, out.size()};
        if (!lines.has(i)) break;
        if (auto result = block(lines, i)) {
            flush();
            for (MarkdownChunk &chunk : result->chunks) append(std::move(chunk));
            i = result->next;
            continue;
        }
        const std::string_view line = lines[i];
        if (isBlankLine(line)) {
            flush();
        } else {
            pending.push_back(dropLeadingSpacesAndTabs(line));
        }
        ++i;
    }
    flush();
}

} // namespace detail

std::vector<MarkdownChunk> chunks(LineSpan lines)
{
    std::vector<MarkdownChunk> out;
    parseChunks(lines, 0, out);
    return out;
}

std::optional<BlockResult> block(LineSpan lines, std::size_t index) { return detail::block(WatchedLines(lines), index); }

std::optional<BlockExtent> blockExtent(LineSpan span, std::size_t index)
{
    // The kinds in the order block() tries them; a table's rows are only
    // counted, not cut into cells.
    const detail::WatchedLines lines(span);
    if (auto result = detail::fencedCodeAt(lines, index)) return BlockExtent{result->next, false};
    if (auto result = detail::indentedCodeAt(lines, index)) return BlockExtent{result->next, false};
    const std::string_view line = lines[index];
    if (headingLevel(line) || isRule(line)) return BlockExtent{index + 1, false};
    if (detail::tableHeadAt(lines, index)) {
        std::size_t next = index + 2;
        while (detail::isTableRowLine(lines, next)) ++next;
        return BlockExtent{next, true};
    }
    if (auto result = detail::list(lines, index))
        return BlockExtent{result->next, !result->chunks.empty() && result->chunks.front().innermost().is<MarkdownChunk::Table>()};
    if (auto result = detail::quoteAt(lines, index)) return BlockExtent{result->next, false};
    return std::nullopt;
}

std::optional<ChunkResult> fencedCode(LineSpan lines, std::size_t index) { return fencedCodeAt(WatchedLines(lines), index); }
std::optional<ChunkResult> indentedCode(LineSpan lines, std::size_t index) { return indentedCodeAt(WatchedLines(lines), index); }
std::optional<ChunkResult> table(LineSpan lines, std::size_t index) { return tableAt(WatchedLines(lines), index); }
std::optional<ChunkResult> quote(LineSpan lines, std::size_t index) { return quoteAt(WatchedLines(lines), index); }

} // namespace tamb::AssistantMarkdown
