#pragma once

#include "syntax/CombinedGroups.h"
#include "syntax/Injections.h"
#include "syntax/TextSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tamb::syntax {

// A move of a list's elements not yet made: those from `from` on are
// `shift` units further on than they say. A key moves every injection after
// it (a template holds tens of thousands): the next key's carry makes the
// move only where it reads, and every other reader first makes it whole.
struct PendingShift {
    size_t from = 0;
    int64_t shift = 0;
    // Makes the move of the elements between `from` and `to` (through
    // `move(low, high, by)`), so that the move not yet made starts at
    // `to`; how many were moved.
    template <class Move>
    size_t startAt(size_t to, Move &&move)
    {
        const size_t moved = from < to ? to - from : from - to;
        if (from < to) move(from, to, shift);
        else if (to < from) move(to, from, -shift);
        from = to;
        return moved;
    }
};

// The blocks' positions in order of start (none when the blocks are in
// that order), and the running maximum of their ends in that order, built
// with the blocks of stamp `blocksStamp` (or carried with them).
struct InjectionBlockIndex {
    std::vector<size_t> byStart;
    std::vector<int64_t> maxEnd;
    uint64_t blocksStamp = 0;
};

// The injection blocks of a document's tree, found on first use or carried
// across an edit, with a stamp that changes whenever they are set or
// dropped; the move not yet made of those after a key (and of their index,
// when it is theirs and in their order: the passes after a key read the few
// around it); and the index by start that finds the blocks meeting a range
// by a binary search, built again when it is not the blocks'. Beside them,
// how the blocks of the last carry in place line up with those they were
// carried from, which the combined groups are moved across; it stays
// until the next such carry.
class InjectionBlockList {
public:
    const std::optional<std::vector<InjectionBlock>> &blocks() const { return m_blocks; }
    uint64_t stamp() const { return m_stamp; }
    const std::optional<PendingShift> &shift() const { return m_shift; }

    // New blocks, without a pending move.
    void install(std::vector<InjectionBlock> blocks);
    // Blocks carried across an edit, with the move not yet made of those
    // after it and their index (carried with them), which is made theirs.
    void installCarried(std::vector<InjectionBlock> blocks, std::optional<PendingShift> shift, std::optional<InjectionBlockIndex> index);
    // The blocks, their move not yet made and their index, taken for a
    // carry across an edit when they are those of `stamp` (the index only
    // when it is theirs); false, taking nothing, otherwise.
    bool takeForCarry(uint64_t stamp, std::optional<std::vector<InjectionBlock>> &blocks, std::optional<PendingShift> &shift,
                      std::optional<InjectionBlockIndex> &index);
    // The blocks installed now were carried in place from those of
    // `fromStamp`, lined up with them as `delta` tells.
    void noteCarriedFrom(uint64_t fromStamp, const CarriedListDelta &delta) { m_carriedFrom = InjectionBlocksDelta{fromStamp, m_stamp, delta}; }
    const std::optional<InjectionBlocksDelta> &carriedFrom() const { return m_carriedFrom; }
    // A new tree: no blocks until they are found.
    void clear();
    void dropIndex() { m_index.reset(); }
    void dropShift() { m_shift.reset(); }
    // Makes the pending move, and that of the index when it is theirs.
    void makeShift();
    // The blocks that meet `range` (share a unit with it), in list order,
    // read through the pending move; `indexBuilt` is set when the index had
    // to be built over every block.
    std::vector<InjectionBlock> meeting(TextRange range, bool &indexBuilt);

private:
    std::optional<std::vector<InjectionBlock>> m_blocks;
    uint64_t m_stamp = 0;
    std::optional<PendingShift> m_shift;
    std::optional<InjectionBlockIndex> m_index;
    std::optional<InjectionBlocksDelta> m_carriedFrom;
};

} // namespace tamb::syntax
