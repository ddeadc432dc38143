#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamb::QueryRepair {

// A repaired form of a mistyped query: the repaired text, and how many
// characters of the typed query it leaves out. Suggestions are ordered by
// `dropped` first.
struct Repair {
    std::string text;
    int dropped = 0;
    friend bool operator==(const Repair &, const Repair &) = default;
};

// The plausible corrections of a query that found nothing, in order: every
// form with one character left out (left to right), then at most four forms
// with one whole separated piece left out together with one separator
// beside it (fewest characters dropped first). Characters are grapheme
// clusters; the separators are "/", "\", "_", "-", "." and the blank. A
// form that equals the query or an earlier form but for case is not
// offered; nor is a piece form under 4 characters. Queries under 2 or over
// 64 characters give nothing. Pure; any thread.
std::vector<Repair> candidates(std::string_view query);

} // namespace tamb::QueryRepair
