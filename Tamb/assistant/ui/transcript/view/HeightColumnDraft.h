#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamb {

// The column of a transcript's row heights that the chat keeps for its
// next mount, as it is put together: the generation of the rows (each
// change of them starts another), the draft of one generation taken a
// slice of rows at a time, and the stamp of the column stored last, so
// the same column is not written twice. A draft of rows that changed
// since it began is dropped. Main thread.
class HeightColumnDraft {
public:
    // A column's key, how many rows it holds and their total height.
    struct Stamp {
        std::string key;
        size_t count = 0;
        double total = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    // A column being put together, for the rows of one generation.
    struct Draft {
        uint64_t generation = 0;
        size_t next = 0;
        Stamp stamp;
        std::unordered_map<std::string, double> heights;
        std::unordered_map<std::string, std::string> signatures;
    };

    uint64_t generation() const { return m_generation; }
    void rowsChanged() { ++m_generation; }

    void drop() { m_draft.reset(); }
    // The column stored last has this stamp.
    bool storedAs(const Stamp &stamp) const { return m_stored == stamp; }
    // The draft of the rows as they are: none before one begins, nor once
    // the rows changed since it began.
    Draft *current();
    // A new draft of the rows as they are, under the column's key.
    Draft &begin(std::string key, size_t reserve);
    // The draft ends: what to store, or none when it holds nothing new (no
    // rows, the column stored last, no heights). What it returns is the
    // column stored last from then on.
    std::optional<Draft> finish();

private:
    uint64_t m_generation = 0;
    std::optional<Stamp> m_stored;
    std::optional<Draft> m_draft;
};

} // namespace tamb
