#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamb::AssistantMarkdown {

// Every maximal run of backticks in a text, in order, and where a code
// span opened by some number of backticks closes: at the next run of
// exactly that many. Built in one pass over the text; each lookup is a
// binary search, so pairing a whole paragraph's spans stays near linear
// however many unmatched runs it holds.
class BacktickRuns {
public:
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
    };

    explicit BacktickRuns(std::string_view text);

    const std::vector<Run> &runs() const { return m_runs; }

    // The first run of exactly `length` backticks that starts at or after
    // `from`, as an index into runs().
    std::optional<std::size_t> firstOfLength(std::size_t length, std::size_t from) const;

    // The next run after runs()[index] of the same length.
    std::optional<std::size_t> nextOfSameLength(std::size_t index) const
    {
        const Run &run = m_runs[index];
        return firstOfLength(run.length, run.start + run.length);
    }

private:
    std::vector<Run> m_runs;
    std::unordered_map<std::size_t, std::vector<std::size_t>> m_indicesByLength;
};

} // namespace tamb::AssistantMarkdown
