#pragma once

#include "syntax/CombinedGroups.h"
#include "syntax/DocumentFacts.h"
#include "syntax/InjectionBlockList.h"
#include "syntax/Injections.h"
#include "syntax/Locals.h"
#include "syntax/SyntaxTree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tamb::syntax {

// An edit applied visible first and not yet settled: what its settling
// needs of the state before the reparse, and whether the visible lines are
// being coloured from it now. Until it settles, the locals of the new tree
// are the carry moved across the edit, and its injection blocks are the old
// ones moved across it and searched again only around the edit. While the
// visible lines are coloured from it, it does not settle.
class UnsettledEdit {
public:
    struct Before {
        SyntaxTree oldTree; // the edited tree the reparse started from
        std::optional<std::vector<FoundInjection>> foundInjections;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> injectionsEdit;
        // Those moved across the edit for the visible lines, and the stamp
        // of the blocks installed from them. When they were moved in place
        // (`foundInjections` is then none), how they line up with those
        // before, and the ones before that the move replaced.
        std::optional<std::vector<FoundInjection>> movedInjections;
        std::optional<PendingShift> movedShift;
        uint64_t movedBlocksStamp = 0;
        std::optional<CarriedListDelta> movedDelta;
        std::vector<FoundInjection> movedWindow;
        std::optional<std::vector<ReferenceDefinition>> referenceDefinitions;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> referenceDefinitionsEdit;
        std::optional<LocalsCarry> localsCarry;
        std::optional<std::pair<int64_t, int64_t>> localsEdit;
    };

    // Whether an edit waits to settle.
    bool waiting() const { return m_before.has_value(); }
    // The edit just applied, waiting from now on.
    void hold(Before before) { m_before = std::move(before); }
    // Runs `color` with the visible lines coloured from the waiting edit:
    // a settling asked for meanwhile gets nothing.
    void colorVisible(const std::function<void()> &color);
    // The locals the visible lines are coloured from while `colorVisible`
    // runs (the carry moved across the edit); none otherwise.
    const LocationSet *coloringLocals() const;
    // The waiting edit, to settle: none waits afterwards. None when none
    // waits or the visible lines are being coloured from it.
    std::optional<Before> takeToSettle();
    // A new tree: what was waiting is of another.
    void reset() { m_before.reset(); }

private:
    std::optional<Before> m_before;
    bool m_coloring = false;
};

} // namespace tamb::syntax
