/*
 * Splits a text into its maximal backtick runs and files each run's index under its length, so
 * that a lookup searches just the runs that could close a span.
 */
#include "assistant/ui/markdown/BacktickRuns.h"

#include <algorithm>

namespace tamb::AssistantMarkdown {

BacktickRuns::BacktickRuns(std::string_view text)
{
    for (std::size_t i = text.find('`'); i != std::string_view::npos;) {
        std::size_t end = i;
        while (end < text.size() && text[end] == '`') ++end;
        m_indicesByLength[end - i].push_back(m_runs.size());
        m_runs.push_back({i, end - i});
        i = text.find('`', end);
    }
}

std::optional<std::size_t> BacktickRuns::firstOfLength(std::size_t length, std::size_t from) const
{
    const auto same = m_indicesByLength.find(length);
    if (same == m_indicesByLength.end()) return std::nullopt;
    // Indices were filed in text order, so their starts ascend and the binary search holds. With
    // runs of length 1 at 0, 4 and 9, a search from 5 gives the one at 9.
    const auto next = std::lower_bound(same->second.begin(), same->second.end(), from,
                                       [this](std::size_t index, std::size_t at) { return m_runs[index].start < at; });
    if (next == same->second.end()) return std::nullopt;
    return *next;
}

} // namespace tamb::AssistantMarkdown
