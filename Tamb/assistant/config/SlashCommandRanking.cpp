#include "assistant/config/SlashCommandRanking.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "foundation/FuzzyMatcher.h"

namespace tamb::SlashCommandRanking {

namespace {

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether an ASCII query cannot match the name: its letters (case
// ignored) do not all occur in order. A cheap look before the matcher;
// with any other byte the matcher alone decides.
bool cannotMatch(std::string_view query, std::string_view name)
{
    size_t at = 0;
    for (char c : query) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        const char wanted = lowered(c);
        while (at < name.size() && lowered(name[at]) != wanted) {
            if (static_cast<unsigned char>(name[at]) >= 0x80) return false;
            ++at;
        }
        if (at == name.size()) return true;
        ++at;
    }
    return false;
}

} // namespace

std::vector<Ranked> rank(const std::vector<SlashCommand> &commands, std::string_view query,
                         const std::vector<std::string> &recent, std::string_view prefix)
{
    // Each name at its first, most recent place; one look-up per candidate.
    std::unordered_map<std::string_view, size_t> recentPlace;
    recentPlace.reserve(recent.size());
    for (size_t i = 0; i < recent.size(); ++i) recentPlace.emplace(recent[i], i);

    const bool skillsOnly = prefix == "$";
    // Small keys are sorted; each command is copied once, into its result.
    struct Candidate {
        int score = 0;
        size_t recency = 0;
        size_t order = 0;
        size_t match = 0; // into `positions`
    };
    std::vector<Candidate> found;
    std::vector<std::vector<int>> positions;
    for (size_t i = 0; i < commands.size(); ++i) {
        const SlashCommand &command = commands[i];
        if (skillsOnly && !command.isSkill) continue;
        if (cannotMatch(query, command.name)) continue;
        std::optional<FuzzyMatchResult> match = fuzzyMatch(query, command.name);
        if (!match) continue;
        const auto place = recentPlace.find(command.name);
        const size_t recency = place == recentPlace.end() ? std::numeric_limits<size_t>::max() : place->second;
        found.push_back({match->score, recency, i, positions.size()});
        positions.push_back(std::move(match->positions));
    }
    // Score first, then the most recent use, then the list's own order: the
    // three never tie, so the order is fixed.
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.recency != b.recency) return a.recency < b.recency;
        return a.order < b.order;
    });
    std::vector<Ranked> ranked;
    ranked.reserve(found.size());
    const std::string shownPrefix(prefix);
    for (const Candidate &candidate : found)
        ranked.push_back(Ranked{commands[candidate.order], std::move(positions[candidate.match]), shownPrefix});
    return ranked;
}

} // namespace tamb::SlashCommandRanking
