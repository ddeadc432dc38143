#pragma once

#include "git/diff/DiffDocument.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The pieces of a computed diff: lines as byte ranges, lines as integer
// keys, and changed flags turned into rows with hunks, context and emphasis.
struct DiffCompute {
    DiffCompute() = delete;

    static constexpr int kContextLines = 3;
    static constexpr size_t kMaxLines = 100000;

    // Half-open byte range of one line, without its line feed (a carriage
    // return before it stays inside).
    struct LineRange {
        size_t start = 0;
        size_t end = 0;
        friend bool operator==(const LineRange &, const LineRange &) = default;
    };
    struct Lines {
        std::string_view bytes;
        std::vector<LineRange> ranges;
        bool lastLineHasNoLineFeed = false;
    };

    // Equal lines of either side get equal keys; numbers are handed out in
    // order of first appearance. One table per diff, shared by both sides.
    // Bytes passed in must outlive the table (they are the diffed texts);
    // `keyForOwned` keeps its own copy.
    class KeyTable {
    public:
        KeyTable();
        ~KeyTable();
        KeyTable(const KeyTable &) = delete;
        KeyTable &operator=(const KeyTable &) = delete;
        uint32_t keyFor(std::string_view bytes, bool noEOL);
        uint32_t keyForOwned(std::string bytes, bool noEOL);

    private:
        struct Table;
        std::unique_ptr<Table> table_;
    };

    // The text's lines. An empty text has none; a text ending in a line
    // feed has no empty last line. `bytes` views `text`.
    static Lines lineRanges(std::string_view text);
    static std::vector<std::string_view> lineSlices(std::string_view bytes, const std::vector<LineRange> &ranges);
    // With whitespace ignored, every byte 0x09-0x0D and 0x20 is left out of
    // the key and a missing final line feed is no difference.
    static std::vector<uint32_t> lineKeys(const Lines &lines, bool ignoringWhitespace, KeyTable &table);
    static DiffDocument buildDocument(const Lines &oldLines, const Lines &newLines,
                                      const std::vector<bool> &oldChanged, const std::vector<bool> &newChanged,
                                      int contextLines);
    // The nearest of the 200 lines above 0-based line `newStart` that looks
    // like the start of a definition (it begins with an ASCII letter, "_" or
    // "$"), cut to 72 characters: a hunk header's context.
    static std::optional<std::string> functionContext(const Lines &lines, int newStart);
    // One side's range in a hunk header, from a 0-based half-open range.
    static std::string hunkRange(int start, int end);
    // Every line of an unchanged text as a context row, at most 20,000.
    static std::vector<DiffDocument::Row> contextRows(std::string_view text);
};

} // namespace tamb
