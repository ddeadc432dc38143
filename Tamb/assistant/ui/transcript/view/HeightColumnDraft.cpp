/*
 * Builds one height column at a time, tied to a row generation. finish() does not compare
 * generations, so current(), which discards an outdated draft, has to come first.
 */
#include "assistant/ui/transcript/view/HeightColumnDraft.h"

#include <utility>

namespace tamb {

HeightColumnDraft::Draft *HeightColumnDraft::current()
{
    if (m_draft && m_draft->generation != m_generation) m_draft.reset();
    return m_draft ? &*m_draft : nullptr;
}

HeightColumnDraft::Draft &HeightColumnDraft::begin(std::string key, size_t reserve)
{
    m_draft = Draft{m_generation, 0, {std::move(key), 0, 0}, {}, {}};
    m_draft->heights.reserve(reserve);
    return *m_draft;
}

std::optional<HeightColumnDraft::Draft> HeightColumnDraft::finish()
{
    if (!m_draft) return std::nullopt;
    Draft done = std::move(*m_draft);
    m_draft.reset();
    // The draft is already gone here, so one that is turned down must be begun again.
    if (done.stamp.count == 0 || m_stored == done.stamp || done.heights.empty()) return std::nullopt;
    m_stored = done.stamp;
    return done;
}

} // namespace tamb
