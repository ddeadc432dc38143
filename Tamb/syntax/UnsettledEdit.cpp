/*
 * Holds an edit's earlier state while the visible lines are coloured from it, then gives it up for
 * settling once.
 */
#include "syntax/UnsettledEdit.h"

namespace tamb::syntax {

void UnsettledEdit::colorVisible(const std::function<void()> &color)
{
    m_coloring = true;
    color();
    m_coloring = false;
}

const LocationSet *UnsettledEdit::coloringLocals() const
{
    if (!m_coloring || !m_before || !m_before->localsCarry) return nullptr;
    return &m_before->localsCarry->locals;
}

std::optional<UnsettledEdit::Before> UnsettledEdit::takeToSettle()
{
    if (!m_before || m_coloring) return std::nullopt;
    std::optional<Before> before = std::move(m_before);
    // A moved-from optional still has a value, so without this waiting() would stay true.
    m_before.reset();
    return before;
}

} // namespace tamb::syntax
