/*
 * Cuts appended chunks into lines held in one buffer, where m_start marks the first byte not yet
 * handed out. Whatever drops bytes from the buffer also moves m_offset, so that m_offset + m_start
 * remains the stream position of the next byte to hand out.
 */
#include "wire/LineFramer.h"

namespace wire {

std::optional<uint64_t> LineFramer::append(std::string_view chunk)
{
    const uint64_t chunkOffset = m_total;
    std::optional<uint64_t> lastStart;
    if (m_lastByteWasLineFeed && !chunk.empty()) lastStart = chunkOffset;
    // Leaves out the last byte, since a line feed there begins a line only in the next chunk.
    // "ab\ncd\nef" at offset 0 has its last line feed at 5 and gives 6.
    for (size_t index = chunk.size() > 0 ? chunk.size() - 1 : 0; index-- > 0;) {
        if (chunk[index] == '\n') {
            lastStart = chunkOffset + index + 1;
            break;
        }
    }
    m_total += chunk.size();
    if (!chunk.empty()) m_lastByteWasLineFeed = chunk.back() == '\n';

    if (m_discarding) {
        const size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            m_offset = m_total;
            return lastStart;
        }
        chunk.remove_prefix(end + 1);
        m_offset = m_total - chunk.size();
        m_discarding = false;
    }
    // Waiting until half the buffer is used up spares most appends the cost of shifting it.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_offset += m_start;
        m_start = 0;
    }
    if (m_buffer.empty()) m_offset = m_total - chunk.size();
    m_buffer.append(chunk);
    if (size() > m_cap) {
        // Whatever was held, complete lines of this chunk included, is gone.
        // A line cut short here keeps arriving; skip it up to its end.
        m_discarding = m_buffer.back() != '\n';
        m_buffer.clear();
        m_start = 0;
        m_offset = m_total;
    }
    return lastStart;
}

std::optional<std::string> LineFramer::nextLine()
{
    const size_t end = m_buffer.find('\n', m_start);
    if (end == std::string::npos) return std::nullopt;
    m_lastLineStart = m_offset + m_start;
    std::string line = m_buffer.substr(m_start, end - m_start);
    m_start = end + 1;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_offset += m_start;
        m_start = 0;
    }
    return line;
}

std::string LineFramer::takeAll()
{
    std::string bytes = m_buffer.substr(m_start);
    m_offset += m_buffer.size();
    m_buffer.clear();
    m_start = 0;
    return bytes;
}

void LineFramer::reset()
{
    m_buffer.clear();
    m_start = 0;
    // m_total is kept, so offsets go on counting across a reset.
    m_offset = m_total;
    m_lastByteWasLineFeed = true;
    m_discarding = false;
}

} // namespace wire
