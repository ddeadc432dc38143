#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Cuts a server's stdout into lines as chunks arrive: the bytes before each
// line feed are one line, the rest waits for the next chunk. A line longer
// than the cap is dropped up to its line feed, and the drop is counted, so
// a runaway server cannot grow the buffer without end. Not thread-safe: its
// owner guards it.
class CodexLineSplitter {
public:
    explicit CodexLineSplitter(std::size_t maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    void setMaxLineBytes(std::size_t bytes) { m_maxLineBytes = bytes; }
    std::size_t maxLineBytes() const { return m_maxLineBytes; }

    // Appends the complete lines of `chunk` to `lines`; returns how many
    // overlong lines were dropped in it.
    std::size_t take(std::string_view chunk, std::vector<std::string> &lines)
    {
        std::size_t dropped = 0;
        std::size_t start = 0;
        while (start < chunk.size()) {
            const std::size_t feed = chunk.find('\n', start);
            const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed;
            if (!m_discarding) {
                m_buffer.append(chunk.substr(start, end - start));
                if (m_buffer.size() > m_maxLineBytes) {
                    ++dropped;
                    std::string().swap(m_buffer);
                    m_discarding = true;
                }
            }
            if (feed == std::string_view::npos)
                break;
            if (!m_discarding)
                lines.push_back(std::move(m_buffer));
            m_buffer.clear();
            m_discarding = false;
            start = feed + 1;
        }
        return dropped;
    }

private:
    std::string m_buffer;
    std::size_t m_maxLineBytes;
    bool m_discarding = false;
};

} // namespace tamb
