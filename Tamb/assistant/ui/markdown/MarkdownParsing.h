#pragma once

// The block parser's inner form (not a public header): lines that remember
// how far a parse looked, so that a parse of a growing text can resume
// after the blocks that no later line can change.

#include "assistant/ui/markdown/MarkdownBlocks.h"

#include <cstddef>
#include <map>
#include <optional>

namespace tamb::AssistantMarkdown::detail {

// How far the recognisers looked: the greatest line index read, and
// whether one asked for a line past the end (its answer would change if
// the text grew).
struct LineWatch {
    std::optional<std::size_t> horizon;
    bool touchedEnd = false;
};

// What the parse of a growing text keeps of a table it has read part of,
// so that the next parse reads only the lines past the rows it has: the
// line the table starts on, and the table as its complete lines give it
// (its head, and its rows before `rowsEnd`). Lines of the span.
// While only the head's first line is complete (`rowsEnd` is the line
// after it), the bars of the line under it counted so far: its first
// `barsCounted` bytes hold `bars`.
struct TableProgress {
    std::size_t start = 0;
    std::size_t rowsEnd = 0;
    MarkdownChunk::Table table;
    std::size_t barsCounted = 0;
    std::size_t bars = 0;
};

class WatchedLines {
public:
    explicit WatchedLines(LineSpan lines, LineWatch *watch = nullptr, Dialect dialect = Dialect::Agent)
        : m_lines(lines), m_watch(watch), m_dialect(dialect) {}
    // A parse that keeps a table's progress across texts that only grow,
    // whose lines before `completeLines` no later text changes.
    WatchedLines(LineSpan lines, LineWatch *watch, TableProgress *table, std::size_t completeLines, Dialect dialect = Dialect::Agent)
        : m_lines(lines), m_watch(watch), m_dialect(dialect), m_table(table), m_completeLines(completeLines) {}
    TableProgress *tableProgress() const { return m_table; }
    // The dialect the lines are read in; nested blocks read theirs in it too.
    Dialect dialect() const { return m_dialect; }
    bool isComplete(std::size_t index) const { return index < m_completeLines; }

    std::string_view operator[](std::size_t index) const
    {
        if (m_watch && (!m_watch->horizon || index > *m_watch->horizon)) m_watch->horizon = index;
        return m_lines[index];
    }
    // Whether line `index` exists; asking past the end is remembered.
    bool has(std::size_t index) const
    {
        if (index < m_lines.size()) return true;
        if (m_watch) m_watch->touchedEnd = true;
        return false;
    }
    LineSpan span() const { return m_lines; }

    // The first line after `index` that closes a fence of `count`
    // backticks, remembered per count.
    std::optional<std::size_t> closingFenceAfter(std::size_t index, int count) const;

private:
    // What a search that read every remaining line would have noted.
    void markReadToEnd() const;

    struct ClosingSearch {
        std::size_t from = 0;                // the first line searched
        std::optional<std::size_t> found;    // the closing line, if any
        std::size_t searchedTo = 0;          // one past the last line read
    };

    LineSpan m_lines;
    LineWatch *m_watch;
    Dialect m_dialect = Dialect::Agent;
    TableProgress *m_table = nullptr;
    std::size_t m_completeLines = 0;
    mutable std::map<int, ClosingSearch> m_closingMemo;
};

// Where a parse may resume: a block start with no paragraph pending, and
// how many chunks come before it.
struct ParseCheckpoint {
    std::size_t line = 0;
    std::size_t chunkCount = 0;
};

// The block loop from `start` (a block start, nothing pending), appending
// the chunks that are not blank to `out`. With `checkpoint`, it is moved
// to the last block start before which every recogniser read only lines
// below `completeLines` and never asked past the end. With `table`, a
// table the last parse read part of is read on from where it stopped, and
// what this parse reads of a table from complete lines is kept there.
void parseChunks(LineSpan lines, std::size_t start, std::vector<MarkdownChunk> &out,
                 ParseCheckpoint *checkpoint = nullptr, std::size_t completeLines = 0, TableProgress *table = nullptr,
                 Dialect dialect = Dialect::Agent);

std::optional<BlockResult> block(const WatchedLines &lines, std::size_t index);
std::optional<BlockResult> list(const WatchedLines &lines, std::size_t index);

} // namespace tamb::AssistantMarkdown::detail
