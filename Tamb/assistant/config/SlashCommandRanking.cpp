#include "assistant/config/SlashCommandRanking.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "foundation/FuzzyMatcher.h"

namespace tamb::SlashCommandRanking {

std::vector<Ranked> rank(const std::vector<SlashCommand> &commands, std::string_view query,
                         const std::vector<std::string> &recent, std::string_view prefix)
{
    // Each name at its first, most recent place; one look-up per candidate.
    std::unordered_map<std::string_view, size_t> recentPlace;
    recentPlace.reserve(recent.size());
    for (size_t i = 0; i < recent.size(); ++i) recentPlace.emplace(recent[i], i);

    const bool skillsOnly = prefix == "$";
    struct Candidate {
        int score = 0;
        size_t recency = 0;
        size_t order = 0;
        Ranked ranked;
    };
    std::vector<Candidate> found;
    for (size_t i = 0; i < commands.size(); ++i) {
        const SlashCommand &command = commands[i];
        if (skillsOnly && !command.isSkill) continue;
        std::optional<FuzzyMatchResult> match = fuzzyMatch(query, command.name);
        if (!match) continue;
        const auto place = recentPlace.find(command.name);
        const size_t recency = place == recentPlace.end() ? std::numeric_limits<size_t>::max() : place->second;
        found.push_back({match->score, recency, i, Ranked{command, std::move(match->positions), std::string(prefix)}});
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
    for (Candidate &candidate : found) ranked.push_back(std::move(candidate.ranked));
    return ranked;
}

} // namespace tamb::SlashCommandRanking
