/*
 * Finds palette commands for typed text and puts them in display order. commandPaletteQuery
 * decides whether quick-open text is a command query and strips its marker; matches then scores
 * titles and aliases, and nearMatches tries repaired spellings of a query. Both rest on the same
 * title-and-alias score and return pointers into the caller's command vector, so that vector must
 * outlive the results and must not be resized meanwhile. Nothing is kept between calls.
 */
#include "workspace-tools/quick-open/PaletteCommand.h"

#include "foundation/FuzzyMatcher.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/RecentLists.h"
#include "workspace-tools/quick-open/QueryRepair.h"

#include <QString>

#include <algorithm>
#include <map>

namespace tamb {

std::vector<PaletteCommand> orderCommandsByRecents(std::vector<PaletteCommand> commands,
                                                   const std::vector<std::string> &recentIDs)
{
    // The declared return type makes the lambda hand out a reference; a deduced one would copy
    // each id.
    return RecentLists::orderByRecency(commands, recentIDs, [](const PaletteCommand &command) -> const std::string & {
        return command.id;
    });
}

namespace CommandPalette {

namespace {

struct Scored {
    int score = 0;
    std::vector<int> positions;
};

// The title first, then each alias; an alias that matches alone takes the
// positions away.
std::optional<Scored> score(const std::string &query, const PaletteCommand &command)
{
    std::optional<Scored> best;
    if (auto found = fuzzyMatch(query, command.title)) best = Scored{found->score, std::move(found->positions)};
    for (const std::string &alias : command.aliases) {
        const auto found = fuzzyMatch(query, alias);
        if (!found) continue;
        // An alias can raise the score but leaves the positions alone, as they index the title:
        // title 40 and alias 90 give 90 with the title's positions.
        if (best) best->score = std::max(best->score, found->score);
        else best = Scored{found->score, {}};
    }
    return best;
}

std::string lowered(const std::string &text) { return QString::fromStdString(text).toLower().toStdString(); }

// Whether the bytes of `form` occur in `text` in order.
bool containsInOrder(const std::string &text, const std::string &form)
{
    if (text.size() < form.size()) return false;
    size_t at = 0;
    for (char byte : form) {
        // Taking the earliest occurrence is enough, since a later one would only leave less text
        // for the bytes that follow. In "open file", "ofl" is found at 0, 5 and 7.
        at = text.find(byte, at);
        if (at == std::string::npos) return false;
        // Steps past the byte just used, so "oo" needs two of them.
        ++at;
    }
    return true;
}

} // namespace

std::optional<std::string> commandPaletteQuery(std::string_view query)
{
    size_t at = 0;
    while (at < query.size() && query[at] == ' ') ++at;
    // The end test comes first and guards the read. For "  > open" the marker is at 2 and "open"
    // is returned; a bare ">" gives an empty string, not nullopt, and matches answers that with
    // the whole list.
    if (at == query.size() || query[at] != prefix) return std::nullopt;
    ++at;
    while (at < query.size() && query[at] == ' ') ++at;
    return std::string(query.substr(at));
}

std::vector<Match> matches(std::string_view rawQuery, const std::vector<PaletteCommand> &commands)
{
    // Blanks, tabs and the other space separators go; line breaks stay.
    const std::string query(trimmed(rawQuery, WhiteSpace::Horizontal));
    std::vector<Match> result;
    if (query.empty()) {
        // Two passes put the low-priority commands last and keep list order inside each group.
        for (bool low : {false, true})
            for (const PaletteCommand &command : commands)
                if (command.lowPriority == low) result.push_back({&command, {}});
        return result;
    }
    struct Candidate {
        Match match;
        int score;
        int64_t titleLength;
    };
    std::vector<Candidate> found;
    for (const PaletteCommand &command : commands) {
        auto scored = score(query, command);
        if (!scored) continue;
        found.push_back({{&command, std::move(scored->positions)}, scored->score, graphemeCount(command.title)});
    }
    // Priority outranks score: a low-priority 90 follows an ordinary 10. Stability keeps list
    // order for commands equal in priority, score and title length.
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.match.command->lowPriority != b.match.command->lowPriority) return !a.match.command->lowPriority;
        if (a.score != b.score) return a.score > b.score;
        return a.titleLength < b.titleLength;
    });
    for (Candidate &candidate : found) result.push_back(std::move(candidate.match));
    return result;
}

std::vector<Match> nearMatches(std::string_view rawQuery, const std::vector<PaletteCommand> &commands, int limit)
{
    // Blanks, tabs and the other space separators go; line breaks stay.
    const std::string query(trimmed(rawQuery, WhiteSpace::Horizontal));
    if (limit <= 0 || graphemeCount(query) < minQueryForRepair) return {};
    const std::vector<QueryRepair::Repair> repairs = QueryRepair::candidates(query);
    if (repairs.empty()) return {};
    // Each title's and alias's lower-cased bytes, once per call.
    std::vector<std::vector<std::string>> texts;
    // texts[i] belongs to commands[i]; the loop below relies on the shared index.
    texts.reserve(commands.size());
    for (const PaletteCommand &command : commands) {
        std::vector<std::string> own{lowered(command.title)};
        for (const std::string &alias : command.aliases) own.push_back(lowered(alias));
        texts.push_back(std::move(own));
    }
    struct Candidate {
        Match match;
        int dropped;
        int score;
        int64_t titleLength;
    };
    std::map<std::string, Candidate> kept; // by id
    for (const QueryRepair::Repair &repair : repairs) {
        const std::string form = lowered(repair.text);
        for (size_t i = 0; i < commands.size(); ++i) {
            const auto &own = texts[i];
            // This byte test over the prepared texts drops commands before the fuzzy match, which
            // would otherwise run for every repair and command.
            if (std::none_of(own.begin(), own.end(), [&](const std::string &text) { return containsInOrder(text, form); }))
                continue;
            auto scored = score(repair.text, commands[i]);
            if (!scored) continue;
            Candidate candidate{{&commands[i], std::move(scored->positions)}, repair.dropped, scored->score, 0};
            // The candidate is passed as an lvalue and so copied, which leaves it intact for the
            // comparison below when the id is already there.
            auto [place, added] = kept.try_emplace(commands[i].id, candidate);
            if (added) continue;
            Candidate &current = place->second;
            // Fewer dropped characters win whatever the score: 1 dropped with score 20 replaces 5
            // dropped with score 90. On a full tie the earlier find stays.
            if (candidate.dropped < current.dropped || (candidate.dropped == current.dropped && candidate.score > current.score))
                current = std::move(candidate);
        }
    }
    std::vector<Candidate> ordered;
    for (auto &[id, candidate] : kept) {
        // Counted only here, once for each kept command; the comparison above does not read the 0
        // it held until now.
        candidate.titleLength = graphemeCount(candidate.match.command->title);
        ordered.push_back(std::move(candidate));
    }
    // Ids are unique as map keys, so the last comparison settles every remaining tie and an
    // unstable sort still gives one fixed order.
    std::sort(ordered.begin(), ordered.end(), [](const Candidate &a, const Candidate &b) {
        if (a.match.command->lowPriority != b.match.command->lowPriority) return !a.match.command->lowPriority;
        if (a.dropped != b.dropped) return a.dropped < b.dropped;
        if (a.score != b.score) return a.score > b.score;
        if (a.titleLength != b.titleLength) return a.titleLength < b.titleLength;
        return a.match.command->id < b.match.command->id;
    });
    std::vector<Match> result;
    for (size_t i = 0; i < ordered.size() && int(i) < limit; ++i) result.push_back(std::move(ordered[i].match));
    return result;
}

} // namespace CommandPalette

} // namespace tamb
