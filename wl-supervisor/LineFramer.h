#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wlsupervisor {

// Cuts a byte stream into lines ended by a line feed, holding at most `cap`
// bytes of an unfinished line. When an append would pass the cap, everything
// held is dropped, and so is the rest of the line that was cut short: the
// next line handed out is the first one that starts after the next line
// feed, so the tail of an over-long line is never mistaken for a message.
class LineFramer {
public:
    static constexpr size_t defaultCap = 1048576;

    explicit LineFramer(size_t cap = defaultCap) : m_cap(cap) {}

    void append(std::string_view chunk);
    // The next complete line without its line feed (possibly empty).
    std::optional<std::string> nextLine();

    size_t size() const { return m_buffer.size() - m_start; }
    size_t cap() const { return m_cap; }
    // True while the remainder of an over-long line is being discarded.
    bool isDiscarding() const { return m_discarding; }
    void reset();

private:
    std::string m_buffer;
    size_t m_start = 0; // bytes before this were handed out already
    size_t m_cap;
    bool m_discarding = false;
};

} // namespace wlsupervisor
