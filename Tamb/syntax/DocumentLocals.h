#pragma once

#include "syntax/Locals.h"
#include "syntax/LocationSet.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace tamb::syntax {

// The local names of the tree held: where they are (none until solved),
// the solution they were read from, moved across each edit so that a key
// solves again only the lines it changed, and the window (location, new
// length) of the text the edits since the last reparse rewrote. The window
// is kept only while there is a solution to move across it.
class DocumentLocals {
public:
    const std::optional<LocationSet> &locations() const { return m_locations; }
    const std::optional<LocalsCarry> &carry() const { return m_carry; }
    const std::optional<std::pair<int64_t, int64_t>> &edit() const { return m_edit; }

    // Locals solved with a tree (a parse's, a saved parse's, a solve on
    // demand); the window of edits since stays as it was.
    void install(std::optional<LocationSet> locations, std::optional<LocalsCarry> carry);
    // A solution moved across an edit's reparse: its locations are the
    // tree's.
    void installCarried(LocalsCarry carry);
    // The text's replacement of (a, b) by n units, before the tree is told
    // of it: the solution is moved across it, names the edit touched
    // dropped, and the window widened over it; without a solution the
    // window goes.
    void noteEdit(int64_t a, int64_t b, int64_t n);
    // The solution handed over to be moved across a reparse; its place
    // (moved from) stays until one is installed or dropped.
    std::optional<LocalsCarry> takeCarry() { return std::move(m_carry); }
    // The window handed over, none left.
    std::optional<std::pair<int64_t, int64_t>> takeEdit();
    // A solution and window handed over earlier, given back to be moved
    // across a reparse again.
    void restore(std::optional<LocalsCarry> carry, std::optional<std::pair<int64_t, int64_t>> edit);
    void dropCarry() { m_carry.reset(); }
    void dropEdit() { m_edit.reset(); }
    // A new tree or text: all of it is solved again.
    void reset();

private:
    std::optional<LocationSet> m_locations;
    std::optional<LocalsCarry> m_carry;
    std::optional<std::pair<int64_t, int64_t>> m_edit;
};

} // namespace tamb::syntax
