#include "syntax/DocumentLocals.h"

#include <algorithm>

namespace tamb::syntax {

namespace {

// The window (location, newLength) of earlier edits, carried across the
// replacement of (a, b) by n units and widened over it.
std::pair<int64_t, int64_t> widenedEditWindow(std::pair<int64_t, int64_t> window, int64_t a, int64_t b, int64_t n)
{
    auto moved = [&](int64_t x, int64_t inside) { return x <= a ? x : (x >= a + b ? x + n - b : inside); };
    const int64_t start = std::min(moved(window.first, a), a);
    const int64_t end = std::max(moved(window.first + window.second, a + n), a + n);
    return {start, end - start};
}

} // namespace

void DocumentLocals::install(std::optional<LocationSet> locations, std::optional<LocalsCarry> carry)
{
    m_locations = std::move(locations);
    m_carry = std::move(carry);
}

void DocumentLocals::installCarried(LocalsCarry carry)
{
    m_locations = carry.locals;
    m_carry = std::move(carry);
}

void DocumentLocals::noteEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_carry) {
        // Typing inside a name touches it; rather than solving the whole
        // text again, the name is dropped and found again in the edit's
        // window, which grows over every edit made before the reparse.
        if (!shiftLocalsCarry(*m_carry, a, b, n)) shiftLocalsCarryDroppingTouched(*m_carry, a, b, n);
        m_edit = m_edit ? widenedEditWindow(*m_edit, a, b, n) : std::make_pair(a, n);
    } else {
        m_edit.reset();
    }
}

std::optional<std::pair<int64_t, int64_t>> DocumentLocals::takeEdit()
{
    std::optional<std::pair<int64_t, int64_t>> edit = m_edit;
    m_edit.reset();
    return edit;
}

void DocumentLocals::restore(std::optional<LocalsCarry> carry, std::optional<std::pair<int64_t, int64_t>> edit)
{
    m_carry = std::move(carry);
    m_edit = edit;
}

void DocumentLocals::reset()
{
    m_locations.reset();
    m_carry.reset();
    m_edit.reset();
}

} // namespace tamb::syntax
