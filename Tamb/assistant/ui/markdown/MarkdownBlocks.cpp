#include "assistant/ui/markdown/MarkdownBlocks.h"

#include "assistant/ui/markdown/MarkdownParsing.h"
#include "assistant/ui/markdown/MarkdownText.h"
#include "assistant/ui/markdown/StreamSegments.h"

#include <atomic>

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

std::optional<int> setextUnderlineLevel(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && at < 4 && line[at] == ' ') ++at;
    if (at > 3 || at == line.size() || (line[at] != '=' && line[at] != '-')) return std::nullopt;
    const char mark = line[at];
    while (at < line.size() && line[at] == mark) ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at != line.size()) return std::nullopt;
    return mark == '=' ? 1 : 2;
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

namespace {

std::atomic<std::size_t> tableBytesRead{0};

// A table line's text cut at its bars (a bar after a backslash is the
// cell's own), each cell as written; the reading stops once `enoughBars`
// bars are read, and `whole` says whether it read to the end.
struct SplitCells {
    std::vector<std::string> cells;
    bool whole = true;
};
SplitCells splitTableLine(std::string_view text, std::size_t enoughBars)
{
    SplitCells split;
    std::string cell;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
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
            split.cells.push_back(std::move(cell));
            cell.clear();
            if (split.cells.size() >= enoughBars) {
                split.whole = false;
                ++i;
                break;
            }
        } else {
            cell.push_back(c);
        }
    }
    tableBytesRead.fetch_add(i, std::memory_order_relaxed);
    if (split.whole) split.cells.push_back(std::move(cell));
    return split;
}

} // namespace

std::size_t tableLineBytesRead() { return tableBytesRead.load(std::memory_order_relaxed); }

std::vector<std::string> tableCells(std::string_view line)
{
    std::vector<std::string> cells = splitTableLine(trimHorizontal(line), std::size_t(-1)).cells;
    if (cells.size() > 1 && isBlankLine(cells.front())) cells.erase(cells.begin());
    if (cells.size() > 1 && isBlankLine(cells.back())) cells.pop_back();
    for (std::string &each : cells) each = std::string(trimHorizontal(each));
    return cells;
}

std::vector<std::string> tableRowCells(std::string_view line, std::size_t columns)
{
    // With columns + 2 bars read there are columns + 3 cells at least, and
    // the blank ones that tableCells drops at the ends leave the first
    // `columns` where they are: the rest of the line need not be read.
    const std::string_view text = trimHorizontal(line);
    SplitCells split = splitTableLine(text, columns + 2);
    if (split.whole) {
        std::vector<std::string> cells = std::move(split.cells);
        if (cells.size() > 1 && isBlankLine(cells.front())) cells.erase(cells.begin());
        if (cells.size() > 1 && isBlankLine(cells.back())) cells.pop_back();
        for (std::string &each : cells) each = std::string(trimHorizontal(each));
        cells.resize(columns);
        return cells;
    }
    const std::size_t first = isBlankLine(split.cells.front()) ? 1 : 0;
    std::vector<std::string> cells;
    cells.reserve(columns);
    for (std::size_t k = first; k < first + columns; ++k) cells.emplace_back(trimHorizontal(split.cells[k]));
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
// Counts the table's bars of `line` from byte `from` on into `bars`, and
// answers where the count stopped: at the end, or at a backslash that
// ends the line, whose character is still to come.
std::size_t countTableBars(std::string_view line, std::size_t from, std::size_t &bars)
{
    std::size_t i = from;
    for (; i < line.size(); ++i) {
        // No byte of a character after a backslash is a bar of the table.
        if (line[i] == '\\') {
            if (i + 1 == line.size()) break;
            ++i;
        } else if (line[i] == '|') {
            ++bars;
        }
    }
    return i;
}

// Whether tableCells could give `count` cells of a line of `bars` bars:
// one cell more than there are bars, less the blank ones at the ends.
bool barsMayHoldCells(std::size_t bars, std::size_t count) { return count + 1 >= bars && count <= bars + 1; }

// `kept`: where a parse of a growing text keeps the head's cells while the
// line under them still grows.
std::optional<TableHead> tableHeadAt(const WatchedLines &lines, std::size_t index, TableProgress *kept = nullptr)
{
    if (!lines.has(index + 1)) return std::nullopt;
    if (!containsByte(lines[index], '|')) return std::nullopt;
    const bool keptHead = kept && kept->start == index && !kept->table.header.empty();
    std::vector<std::string> cut;
    if (!keptHead) {
        // A line of n bars holds n - 1 cells at least: while the line under
        // it has too few bars to match them (a rule still streaming under a
        // head of thousands of cells), the head is not cut at every delta.
        // (A parse that keeps the head's cells counts the bars under them on.)
        if (!kept) {
            std::size_t headBars = 0;
            std::size_t underBars = 0;
            countTableBars(lines[index], 0, headBars);
            countTableBars(lines[index + 1], 0, underBars);
            if (headBars > underBars + 2) return std::nullopt;
        }
        cut = tableCells(lines[index]);
    }
    if (kept && !keptHead && cut.size() >= 2 && lines.isComplete(index) && !lines.isComplete(index + 1)) {
        *kept = {};
        kept->start = index;
        kept->rowsEnd = index + 1;
        kept->table.header = std::move(cut);
    }
    // The kept cells are copied only into a head that is found.
    const bool fromKept = kept && kept->start == index && !kept->table.header.empty();
    const std::vector<std::string> &header = fromKept ? kept->table.header : cut;
    if (header.size() < 2) return std::nullopt;
    // The line under the head is cut into cells only once its bars may
    // make as many: a line of thousands of cells that grows is not cut
    // again at every delta, and its bars are counted on from where the
    // count stopped.
    const std::string_view under = lines[index + 1];
    std::size_t bars = 0;
    if (fromKept && kept->rowsEnd == index + 1) {
        kept->barsCounted = countTableBars(under, kept->barsCounted, kept->bars);
        bars = kept->bars;
    } else {
        countTableBars(under, 0, bars);
    }
    if (!barsMayHoldCells(bars, header.size())) return std::nullopt;
    auto alignments = tableAlignments(lines[index + 1]);
    if (!alignments || alignments->size() != header.size()) return std::nullopt;
    return TableHead{fromKept ? header : std::move(cut), std::move(*alignments)};
}

// A table's rows run on while lines hold a bar.
bool isTableRowLine(const WatchedLines &lines, std::size_t index) { return lines.has(index) && containsByte(lines[index], '|'); }

std::optional<ChunkResult> tableAt(const WatchedLines &lines, std::size_t index)
{
    // A table a parse of this text's beginning read part of goes on from
    // the rows it has: its head and those rows are complete lines, which
    // read the same in every longer text.
    TableProgress *progress = lines.tableProgress();
    if (progress && (progress->start != index || progress->table.header.empty() || progress->rowsEnd < index + 2)) progress = nullptr;
    if (!progress) {
        std::optional<TableHead> head = tableHeadAt(lines, index, lines.tableProgress());
        if (!head) return std::nullopt;
        TableProgress read;
        read.start = index;
        read.rowsEnd = index + 2;
        read.table.header = std::move(head->header);
        read.table.alignments = std::move(head->alignments);
        if (TableProgress *kept = lines.tableProgress(); kept && lines.isComplete(index + 1)) {
            *kept = std::move(read);
            progress = kept;
        } else {
            std::size_t j = read.rowsEnd;
            for (; isTableRowLine(lines, j); ++j) read.table.rows.push_back(tableRowCells(lines[j], read.table.header.size()));
            return ChunkResult{std::move(read.table), j};
        }
    }
    // The complete rows join the kept table; the copy handed out shares
    // them, and takes the last line as a row of its own while it grows.
    std::size_t j = progress->rowsEnd;
    const std::size_t columns = progress->table.header.size();
    for (; lines.isComplete(j) && isTableRowLine(lines, j); ++j) progress->table.rows.push_back(tableRowCells(lines[j], columns));
    progress->rowsEnd = j;
    MarkdownChunk::Table table = progress->table;
    for (; isTableRowLine(lines, j); ++j) table.rows.push_back(tableRowCells(lines[j], columns));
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
                 std::size_t completeLines, TableProgress *table, Dialect dialect)
{
    LineWatch watch;
    const WatchedLines lines(span, checkpoint ? &watch : nullptr, table, table ? completeLines : 0, dialect);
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
        // A document's paragraph over an underline is a heading: the
        // underline is read before a rule or a list item could take it.
        if (dialect == Dialect::Document && !pending.empty())
            if (const auto level = setextUnderlineLevel(lines[i])) {
                std::string text = joinSoftBreaks(joined(pending, "\n"));
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
                pending.clear();
                append(MarkdownChunk::Heading{*level, std::move(text)});
                ++i;
                continue;
            }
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

std::vector<MarkdownChunk> chunks(LineSpan lines, Dialect dialect)
{
    std::vector<MarkdownChunk> out;
    parseChunks(lines, 0, out, nullptr, 0, nullptr, dialect);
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
