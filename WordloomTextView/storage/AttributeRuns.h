#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextAttributes.h"
#include "WordloomTextView/tree/TextLineStorage.h"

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
// two neighbours alike, lengths summing to the text's length. The runs live
// in a balanced tree by offset, so a lookup or an edit costs O(log n) plus
// the runs it covers, however many runs the text has.
class AttributeRuns {
public:
    TextOffset length() const { return m_runs.length(); }
    std::size_t runCount() const { return std::size_t(m_runs.count()); }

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
    using Runs = TextLineStorage<AttributeId>;
    // Makes a run start at `offset` (inside the text).
    void splitAt(TextOffset offset);
    // Removes the runs of `range`, whose ends are run boundaries.
    void removeRuns(TextRange range);
    // Joins the run starting at `offset` with equal neighbours.
    void mergeAround(TextOffset offset);
    // Joins equal neighbours among the runs meeting `range`.
    void mergeWithin(TextRange range);

    Runs m_runs;
};

} // namespace wordloom::detail
