#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// Splits a byte stream into lines, holding at most `cap` bytes. When an
// append passes the cap everything held is dropped, and the rest of the
// line that was cut short is skipped up to its line feed, so its tail is
// never taken for a message of its own.
class LineFramer {
public:
    static constexpr size_t defaultCap = 1048576;
    explicit LineFramer(size_t cap = defaultCap) : m_cap(cap) {}

    void append(std::string_view bytes);
    std::optional<std::string> nextLine();
    // Everything held, leaving the framer empty (for raw bytes after a line).
    std::string takeAll();
    size_t size() const { return m_buffer.size() - m_start; }
    size_t cap() const { return m_cap; }
    bool isDiscarding() const { return m_discarding; }

private:
    std::string m_buffer;
    size_t m_start = 0;
    size_t m_cap;
    bool m_discarding = false;
};

} // namespace tamb
