/*
 * Tests rows against the measured window and prunes placeholders whose rows are gone.
 */
#include "assistant/ui/transcript/view/LazyRows.h"

#include <algorithm>
#include <iterator>

namespace tamb {

bool LazyRows::realised(size_t index, size_t rowCount) const
{
    // The tail is exclusive and cut to the row count: boundary 10, tail 20 and 15 rows make 10 to
    // 14 realised.
    return m_window.boundary == LazyWindow::none || (index >= m_window.boundary && index < std::min(m_window.tail, rowCount));
}

void LazyRows::keepPlaceholders(const std::function<bool(const std::string &)> &stays)
{
    for (auto it = m_placeholders.begin(); it != m_placeholders.end();) it = stays(*it) ? std::next(it) : m_placeholders.erase(it);
}

} // namespace tamb
