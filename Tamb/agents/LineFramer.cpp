/*
 * Appends to one buffer and moves a start offset past each line taken, so taking a line need not
 * shift the bytes behind it.
 */
#include "agents/LineFramer.h"

namespace tamb {

void LineFramer::append(std::string_view bytes)
{
    if (m_discarding) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        m_discarding = false;
    }
    // Taken bytes are erased once they make up half the buffer: of 100 bytes, when the offset
    // reaches 50.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
    if (size() > m_cap) {
        // A buffer that ends in a line feed cut no line short, so nothing needs skipping.
        m_discarding = m_buffer.back() != '\n';
        m_buffer.clear();
        m_start = 0;
    }
}

std::optional<std::string> LineFramer::nextLine()
{
    const size_t end = m_buffer.find('\n', m_start);
    if (end == std::string::npos) return std::nullopt;
    std::string line = m_buffer.substr(m_start, end - m_start);
    m_start = end + 1;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return line;
}

std::string LineFramer::takeAll()
{
    std::string bytes = m_buffer.substr(m_start);
    m_buffer.clear();
    m_start = 0;
    return bytes;
}

} // namespace tamb
