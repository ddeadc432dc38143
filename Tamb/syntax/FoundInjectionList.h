#pragma once

#include "syntax/InjectionBlockList.h"
#include "syntax/Injections.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace tamb::syntax {

// The injections a document's blocks were made from, kept so that an edit
// searches again only around what it changed: the list (none for glimmer
// hosts, whose templates a pattern over the whole text finds), the stamp
// of the blocks made from it (0: none yet), the move of it not yet made,
// and the replacement (location, old length, new length) the edits since
// it was found add up to. Beside them, how far any injection found in the
// text's trees, held now or before, reaches from its key, before or after
// it: a carry across an edit reads only the injections keyed that near
// what the edit changed. The reach only grows.
class FoundInjectionList {
public:
    const std::optional<std::vector<FoundInjection>> &found() const { return m_found; }
    const std::optional<PendingShift> &shift() const { return m_shift; }
    const std::optional<std::tuple<int64_t, int64_t, int64_t>> &edit() const { return m_edit; }
    uint64_t stamp() const { return m_stamp; }
    int64_t reach() const { return m_reach; }

    // A list the blocks of `stamp` are made from, with the move of it not
    // yet made; the edit since stays as it was.
    void install(std::optional<std::vector<FoundInjection>> found, std::optional<PendingShift> shift, uint64_t stamp);
    // A background parse's list with the edits made since it was found: no
    // blocks are made from it until it is carried across them (stamp 0).
    void installLanded(std::optional<std::vector<FoundInjection>> found, std::tuple<int64_t, int64_t, int64_t> edit);
    // The list and its move handed over to be carried, none left of them;
    // the edit since and the stamp stay.
    std::optional<std::vector<FoundInjection>> take();
    std::optional<PendingShift> takeShift();
    // The text's replacement of (a, b) by n units: composed into the edit
    // since when the list is kept and can be carried across it (it has an
    // edit already, or `carriable`), else the list, its move and edit go.
    void noteEdit(int64_t a, int64_t b, int64_t n, bool carriable);
    // Makes the reach cover each of `found`.
    void widenReach(const std::vector<FoundInjection> &found);
    // A new text: the list, its move and edit go (the stamp and the reach stay).
    void reset();

private:
    std::optional<std::vector<FoundInjection>> m_found;
    std::optional<PendingShift> m_shift;
    std::optional<std::tuple<int64_t, int64_t, int64_t>> m_edit;
    uint64_t m_stamp = 0;
    int64_t m_reach = 0;
};

} // namespace tamb::syntax
