#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wordloom {

// The ring of killed text shared by every text view of the process: each
// kill is one entry holding one string per selection. The ring's size is
// read once, when the shared ring is made, from the "NSTextKillRingSize"
// setting (at least 1). Main thread only.
class KillRing {
public:
    // A ring of `size` entries (at least 1), each a list of one empty string.
    explicit KillRing(std::optional<int> size = std::nullopt);

    static KillRing &shared();

    // Starts a new entry after the current one (overwriting the oldest once
    // the ring is full) and makes it current.
    void kill(const std::vector<std::u16string> &strings);
    // The current entry.
    std::vector<std::u16string> yank() const;
    // The current entry; the next call answers the entry after it.
    std::vector<std::u16string> yankAndSelect();

    std::size_t size() const { return m_buffer.size(); }

private:
    void incrementIndex();

    std::vector<std::vector<std::u16string>> m_buffer;
    std::size_t m_index = 0;
};

} // namespace wordloom
