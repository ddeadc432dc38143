#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/SlashCommand.h"

namespace tamb::SlashCommandRanking {

// One command matched against what was typed after the prefix: the
// characters of its name the query matched, and the prefix ("/" or "$").
struct Ranked {
    SlashCommand command;
    std::vector<int> matchedIndices;
    std::string prefix;
    friend bool operator==(const Ranked &, const Ranked &) = default;
};

// The commands whose names match `query` (case ignored, in order, with
// gaps); after "$" only skills take part. Sorted by the matcher's score,
// then by recent use (`recent` is most recent first; a name counts at its
// first place), then by the commands' own order. An empty query lists
// every command that takes part: the recent ones in recent order, then the
// rest in their own order. Every match is returned; empty when nothing
// matches. Pure.
std::vector<Ranked> rank(const std::vector<SlashCommand> &commands, std::string_view query,
                         const std::vector<std::string> &recent, std::string_view prefix);

} // namespace tamb::SlashCommandRanking
