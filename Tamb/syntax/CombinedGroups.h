#pragma once

#include "syntax/ComposedEdits.h"
#include "syntax/Injections.h"
#include "syntax/TextSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tamb::syntax {

// How a carried list of injections lines up with the list it was carried
// from: the first `prefix` are the same in both, and those from `oldSuffix`
// in the list before and from `newSuffix` in the list after to the ends are
// the same but for a move by `shift`.
struct CarriedListDelta {
    size_t prefix = 0;
    size_t oldSuffix = 0;
    size_t newSuffix = 0;
    int64_t shift = 0;
};

// The injection blocks of stamp `toStamp` are those of stamp `fromStamp`
// carried across an edit as `delta` tells: the groups made from the earlier
// ones are moved across it rather than made again from every block.
struct InjectionBlocksDelta {
    uint64_t fromStamp = 0;
    uint64_t toStamp = 0;
    CarriedListDelta delta;
};

// Each embedded language's combined group of a document: the texts of its
// combined blocks joined, with where each segment lies in the document and
// a stamp of its own. Made on first use after each new set of injection
// blocks; the groups a key's new tree replaces are kept with the
// replacement the edits since add up to, and the next groups are moved
// across a key from them, or take their segments' text from them wherever
// the edits left it, rather than copying every group from the document.
class CombinedGroups {
public:
    // The groups made since the blocks last changed, or none.
    const std::map<std::string, CombinedGroup> *current() const { return m_groups ? &*m_groups : nullptr; }
    // Makes the groups of `blocks` (of stamp `blocksStamp`, carried across
    // an edit as `blocksDelta` tells when it does) over `text`.
    // `makeBlocksShift` makes the blocks' pending move, which the full
    // build needs made.
    const std::map<std::string, CombinedGroup> &make(const TextSource &text, const std::vector<InjectionBlock> &blocks,
                                                     uint64_t blocksStamp, const InjectionBlocksDelta *blocksDelta,
                                                     const std::function<void()> &makeBlocksShift);
    // The text's replacement of (a, b) by n units, told while groups are
    // kept.
    void noteEdit(int64_t a, int64_t b, int64_t n);
    // The groups go with the tree a key replaces, kept for the next ones.
    void keepForEdit();
    // Everything goes (a new text, or a tree that is not an edit's).
    void reset();
    // The injection blocks nested in each group's text, by the group's
    // language, found once its whole list is asked for; they go with the
    // groups.
    std::unordered_map<std::string, std::vector<InjectionBlock>> &nestedBlocks() { return m_nestedBlocks; }
    const std::unordered_map<std::string, std::vector<InjectionBlock>> &nestedBlocks() const { return m_nestedBlocks; }

    // What a new tree of the same text keeps: the groups kept for the
    // next, the edits since and the length they were made at.
    struct Kept {
        std::optional<std::map<std::string, CombinedGroup>> before;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> edit;
        int64_t length = 0;
    };
    Kept keptForEdit();
    void restore(Kept kept);

    // How many units of the document the groups were made of by copying
    // them from the document.
    uint64_t unitsFromText() const { return m_unitsFromText; }
    // Segments a key's move made exact one by one.
    uint64_t segmentsMoved() const { return m_segmentsMoved; }

private:
    // The groups before moved across the blocks' delta (taking theirs), or
    // none, leaving them as they were, when the delta does not hold for
    // them (they are made from the blocks then).
    std::optional<std::map<std::string, CombinedGroup>> movedAcross(std::map<std::string, CombinedGroup> &before,
                                                                    const std::vector<InjectionBlock> &blocks, uint64_t blocksStamp,
                                                                    const InjectionBlocksDelta *blocksDelta, const TextSource &text);

    std::optional<std::map<std::string, CombinedGroup>> m_groups;
    std::optional<std::map<std::string, CombinedGroup>> m_before;
    std::optional<std::tuple<int64_t, int64_t, int64_t>> m_edit;
    int64_t m_length = 0; // the document's length when they were made
    uint64_t m_unitsFromText = 0;
    uint64_t m_segmentsMoved = 0;
    uint64_t m_stamps = 0; // the last stamp given to a group
    // The stamp of the blocks the groups (or the groups before) were made from.
    uint64_t m_blocksStamp = 0;
    std::unordered_map<std::string, std::vector<InjectionBlock>> m_nestedBlocks;
};

} // namespace tamb::syntax
