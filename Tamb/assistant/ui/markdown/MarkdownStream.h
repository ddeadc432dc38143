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

// The markdown of a reply that is still growing, cut into segments as it
// grows. After every change `segments()` equals
// `AssistantMarkdown::streamSegments(text())`; but the work resumes where
// the last change stopped: segments that no later text can alter are kept,
// and a delta costs what it adds plus the segment it lands in, not the
// reply so far. Not thread-safe: one owner at a time.
class MarkdownStream {
public:
    MarkdownStream();

    // The reply grew by `delta`.
    void append(std::string_view delta);
    void reset();

    const std::string &text() const { return m_text; }
    const std::vector<StreamSegment> &segments() const { return m_segments; }
    // How many leading segments no later text changes.
    std::size_t settledSegmentCount() const { return m_checkpoint.segmentCount; }
    // The segments before this index kept their values through the last
    // change.
    std::size_t firstChangedSegment() const { return m_firstChanged; }

private:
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

    std::string m_text;
    std::vector<std::size_t> m_lineStarts;
    std::vector<StreamSegment> m_segments;
    std::vector<Record> m_records;
    Checkpoint m_checkpoint;
    std::size_t m_firstChanged = 0;
};

} // namespace tamb
