#pragma once

#include "assistant/ui/markdown/MarkdownParsing.h"
#include "assistant/ui/markdown/StreamSegments.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The markdown of a reply that is still growing, cut and parsed as it
// grows. After every change `segments()` equals
// `AssistantMarkdown::streamSegments(text())`, and `chunks(k)` of a prose
// segment equals `AssistantMarkdown::chunks` of its lines; but the work
// resumes where the last change stopped: segments and chunks that no later
// text can alter are kept, and a delta costs what it adds plus the block it
// lands in, not the reply so far. Not thread-safe: one owner at a time.
class MarkdownStream {
public:
    MarkdownStream();

    // The reply grew by `delta`.
    void append(std::string_view delta);
    void reset();

    const std::string &text() const { return m_text; }
    const std::vector<StreamSegment> &segments() const { return m_segments; }
    // The chunks of the prose segment at `segment` (empty for a code
    // segment).
    const std::vector<MarkdownChunk> &chunks(std::size_t segment) const;
    // How many leading chunks of that prose segment no later text changes.
    std::size_t settledChunkCount(std::size_t segment) const;
    // How many leading segments no later text changes.
    std::size_t settledSegmentCount() const { return m_checkpoint.segmentCount; }
    // The segments before this index kept their values through the last
    // change.
    std::size_t firstChangedSegment() const { return m_firstChanged; }

private:
    struct ChunkState {
        std::vector<MarkdownChunk> chunks;
        std::size_t resumeLine = 0;  // relative to the segment's first line
        std::size_t settledCount = 0;
        bool final = false;
        // The table the last parse read part of, its lines relative to the
        // segment's first line: the next parse reads on from its rows.
        std::optional<AssistantMarkdown::detail::TableProgress> table;
        // The views of the lines the last parse read, from `viewsFrom`,
        // into the text at `viewsBase`: while the text stays where it is,
        // the next parse takes the complete ones as they are.
        std::vector<std::string_view> views;
        std::size_t viewsFrom = 0;
        const char *viewsBase = nullptr;
    };
    struct Record {
        std::size_t firstLine = 0;    // prose: its first line; code: the fence line
        std::size_t endLine = 0;      // prose: one past its last line
        // Code: the search for the closing fence has read the complete
        // lines before this one; the text holds them (stripped) in its
        // first `completeBytes` bytes, each followed by a line feed.
        std::size_t searchedTo = 0;
        std::size_t completeBytes = 0;
        int count = 0;
        int strip = 0;
        ChunkState prose;
    };
    struct Checkpoint {
        std::size_t line = 0;
        std::size_t segmentCount = 0;
        std::optional<std::size_t> pendingStart;
        bool insideFence = false; // at the fence line of segment `segmentCount`
    };

    std::size_t lineCount() const { return m_lineStarts.size(); }
    std::string_view line(std::size_t index) const;
    void rescan();
    struct FenceProgress {
        bool closedForGood = false;       // on a complete line
        std::optional<std::size_t> next;  // the line after the closing fence
    };
    // Continues the open fence of segment `index` over the lines it has not
    // read yet.
    FenceProgress continueFence(std::size_t index);
    void emitProse(std::size_t firstLine, std::size_t endLine, std::optional<std::pair<Record, std::string>> &reuse);
    void parseProse(std::size_t index, bool final) const;
    // Parses the prose segments changed since the last parse: the chunks
    // are made when they are asked for, not at every delta (the
    // transcript reads only the segments), each resuming where its last
    // parse stopped.
    void parsePending() const;

    std::string m_text;
    std::vector<std::size_t> m_lineStarts;
    std::vector<StreamSegment> m_segments;
    mutable std::vector<Record> m_records;
    mutable std::size_t m_unparsed = 0; // the first segment whose chunks may be behind
    Checkpoint m_checkpoint;
    std::size_t m_firstChanged = 0;
};

} // namespace tamb
