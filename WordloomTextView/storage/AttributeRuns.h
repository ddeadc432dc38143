#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace wordloom::detail {

using AttributeId = std::uint32_t;
inline constexpr AttributeId kPlainAttributes = 0;

// Each distinct attribute set is stored once; runs refer to it by id.
class AttributeTable {
public:
    AttributeTable();
    AttributeId intern(const TextAttributes &attributes);
    const TextAttributes &operator[](AttributeId id) const { return m_sets[id]; }

private:
    struct Hash {
        std::size_t operator()(const TextAttributes &attributes) const;
    };
    std::vector<TextAttributes> m_sets;
    std::unordered_map<TextAttributes, AttributeId, Hash> m_ids;
};

// The attribute ids of a text as maximal runs: contiguous, no empty run, no
// two neighbours alike, lengths summing to the text's length.
class AttributeRuns {
public:
    TextOffset length() const { return m_runs.empty() ? 0 : m_runs.back().start + m_runs.back().length; }
    std::size_t runCount() const { return m_runs.size(); }

    void reset(TextOffset length);
    // The text of `range` was replaced by `newLength` units; they take the
    // id of the first replaced unit, else of the unit before, else after.
    void replace(TextRange range, TextOffset newLength);
    void set(TextRange range, AttributeId id);
    // Replaces each id inside `range` by map(id).
    void modify(TextRange range, const std::function<AttributeId(AttributeId)> &map);
    AttributeId at(TextOffset offset, TextRange *effectiveRange = nullptr) const;
    void enumerate(TextRange range, const std::function<void(TextRange, AttributeId)> &visit) const;

private:
    struct Run {
        TextOffset start;
        TextOffset length;
        AttributeId id;
    };
    // Index of the run holding `offset` (offset < length()).
    std::size_t indexAt(TextOffset offset) const;
    // Makes a run start at `offset` and returns its index (runCount() at the end).
    std::size_t splitAt(TextOffset offset);
    void shiftFrom(std::size_t index, TextOffset delta);
    void mergeAround(std::size_t index);

    std::vector<Run> m_runs;
};

} // namespace wordloom::detail
