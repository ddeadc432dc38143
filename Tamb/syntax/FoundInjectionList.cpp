/*
 * Keeps one list of found injections usable while the text changes under it. A list comes in
 * through install or installLanded, and noteEdit then folds later replacements into a single edit
 * or drops the list. For a carry, take and takeShift empty their own fields and leave the edit and
 * the stamp readable.
 */
#include "syntax/FoundInjectionList.h"

#include "syntax/ComposedEdits.h"

#include <algorithm>

namespace tamb::syntax {

void FoundInjectionList::install(std::optional<std::vector<FoundInjection>> found, std::optional<PendingShift> shift, uint64_t stamp)
{
    m_found = std::move(found);
    m_shift = shift;
    m_stamp = stamp;
}

void FoundInjectionList::installLanded(std::optional<std::vector<FoundInjection>> found, std::tuple<int64_t, int64_t, int64_t> edit)
{
    m_found = std::move(found);
    m_shift.reset();
    m_edit = edit;
    m_stamp = 0;
}

std::optional<std::vector<FoundInjection>> FoundInjectionList::take()
{
    std::optional<std::vector<FoundInjection>> found = std::move(m_found);
    // Moving from an optional leaves it engaged, so without this reset found() would still report
    // a list, one with its contents gone.
    m_found.reset();
    return found;
}

std::optional<PendingShift> FoundInjectionList::takeShift()
{
    std::optional<PendingShift> shift = m_shift;
    m_shift.reset();
    return shift;
}

void FoundInjectionList::noteEdit(int64_t a, int64_t b, int64_t n, bool carriable)
{
    if (m_found && (m_edit || carriable)) {
        m_edit = m_edit ? composedEdits(*m_edit, a, b, n) : std::make_tuple(a, b, n);
    } else {
        reset();
    }
}

void FoundInjectionList::widenReach(const std::vector<FoundInjection> &found)
{
    for (const FoundInjection &injection : found) {
        // A key of 100 with an extent from 90 to 130 reaches 10 back and 30 on, so the reach
        // becomes at least 30.
        m_reach = std::max({m_reach, injection.key - static_cast<int64_t>(injection.extent.location),
                            static_cast<int64_t>(injection.extent.end()) - injection.key});
    }
}

void FoundInjectionList::reset()
{
    m_found.reset();
    m_shift.reset();
    m_edit.reset();
}

} // namespace tamb::syntax
