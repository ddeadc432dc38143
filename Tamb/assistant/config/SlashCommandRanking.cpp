#include "assistant/config/SlashCommandRanking.h"

#include <algorithm>
#include <optional>

#include "foundation/FuzzyMatcher.h"

namespace tamb::SlashCommandRanking {

namespace {

// A recent name gains this much, less per place it stands further back:
// enough to pass a command that matches about as well, not one that
// matches far better.
constexpr int recentBonus = 24;
constexpr int recentStep = 3;

std::optional<size_t> recentPlace(const std::vector<std::string> &recent, const std::string &name)
{
    for (size_t i = 0; i < recent.size(); ++i)
        if (recent[i] == name) return i;
    return std::nullopt;
}

} // namespace

std::vector<Ranked> rank(const std::vector<SlashCommand> &commands, std::string_view query,
                         const std::vector<std::string> &recent, std::string_view prefix)
{
    const bool skillsOnly = prefix == "$";
    struct Candidate {
        Ranked ranked;
        int score = 0;
        size_t order = 0;
    };
    std::vector<Candidate> found;
    for (size_t i = 0; i < commands.size(); ++i) {
        const SlashCommand &command = commands[i];
        if (skillsOnly && !command.isSkill) continue;
        const std::optional<size_t> place = recentPlace(recent, command.name);
        if (query.empty()) {
            // Recent ones first, in recent order; the rest keep theirs.
            const int score = place ? int(recent.size() - *place) : 0;
            found.push_back({Ranked{command, {}, std::string(prefix)}, score, i});
            continue;
        }
        std::optional<FuzzyMatchResult> match = fuzzyMatch(query, command.name);
        if (!match) continue;
        int score = match->score;
        if (place) score += std::max(0, recentBonus - int(*place) * recentStep);
        found.push_back({Ranked{command, std::move(match->positions), std::string(prefix)}, score, i});
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.score != b.score) return a.score > b.score;
        return a.order < b.order;
    });
    std::vector<Ranked> ranked;
    ranked.reserve(found.size());
    for (Candidate &candidate : found) ranked.push_back(std::move(candidate.ranked));
    return ranked;
}

} // namespace tamb::SlashCommandRanking
