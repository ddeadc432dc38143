#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wire {

// Cuts a byte stream into lines ended by a line feed, holding at most `cap`
// bytes of an unfinished line. When an append would pass the cap, everything
// held is dropped, and so is the rest of the line that was cut short: the
// next line handed out is the first one that starts after the next line
// feed, so the tail of an over-long line is never mistaken for a message.
//
// Lines are also placed in the stream: every byte has an offset counted
// from the first byte ever appended, so descriptors that arrived with a
// read can be tied to the line that began in that read.
class LineFramer {
public:
    static constexpr size_t defaultCap = 1048576;

    explicit LineFramer(size_t cap = defaultCap) : m_cap(cap) {}

    // Returns the offset of the last line that begins within `chunk`, or
    // nothing when every byte of it continues a line begun earlier.
    std::optional<uint64_t> append(std::string_view chunk);
    // The next complete line without its line feed (possibly empty).
    std::optional<std::string> nextLine();
    // Where the line last returned by nextLine() began.
    uint64_t lastLineStart() const { return m_lastLineStart; }
    // Where the unfinished line held now began (meaningful when size() > 0).
    uint64_t partialLineStart() const { return m_offset + m_start; }

    // Everything held, leaving the framer empty: raw bytes that follow a
    // line (a hand-over's buffered output) rather than more lines.
    std::string takeAll();

    size_t size() const { return m_buffer.size() - m_start; }
    size_t cap() const { return m_cap; }
    // True while the remainder of an over-long line is being discarded.
    bool isDiscarding() const { return m_discarding; }
    void reset();

private:
    std::string m_buffer;
    size_t m_start = 0;        // bytes before this were handed out already
    uint64_t m_offset = 0;     // stream offset of m_buffer[0]
    uint64_t m_total = 0;      // bytes appended so far
    uint64_t m_lastLineStart = 0;
    bool m_lastByteWasLineFeed = true; // the next byte begins a line
    size_t m_cap;
    bool m_discarding = false;
};

} // namespace wire
