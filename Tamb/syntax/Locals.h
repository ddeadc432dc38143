#pragma once

#include "syntax/TextSource.h"

#include "WordloomLanguages/TreeSitterQuery.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tamb::syntax {

struct LocalScope {
    TextRange range;
    bool inherits = true;
    friend bool operator==(const LocalScope &, const LocalScope &) = default;
};

struct LocalOccurrence {
    std::u16string name;
    int64_t location = 0;
    friend bool operator==(const LocalOccurrence &, const LocalOccurrence &) = default;
};

// One run of a locals query: the first scope is always the whole text.
struct LocalsRun {
    std::vector<LocalScope> scopes;
    std::vector<LocalOccurrence> definitions;
    std::vector<LocalOccurrence> references;
};

// The locals solution of a whole text, kept so that small edits can shift
// it instead of running the query again.
struct LocalsCarry {
    std::vector<TextRange> names;        // sorted by location, then length
    std::vector<LocalScope> scopes;      // without the whole-text scope
    std::unordered_set<int64_t> locals;  // resolved locations
    int64_t length = 0;
};

using LocationSet = std::unordered_set<int64_t>;

inline constexpr size_t kMaxLocalScopes = 2000;
inline constexpr size_t kMaxLocalReferences = 60000;

// None when a limit is exceeded (more than 2,000 scopes or 60,000
// references): no local colouring for that text.
std::optional<LocalsRun> runLocalsQuery(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                        TextRange range, bool wholeText);
LocationSet resolveLocals(const std::vector<LocalScope> &scopes, const std::vector<LocalOccurrence> &definitions,
                          const std::vector<LocalOccurrence> &references);
std::vector<TextRange> localNameRanges(const std::vector<LocalOccurrence> &definitions,
                                       const std::vector<LocalOccurrence> &references);
bool localsUnchanged(const LocalsRun &run, TextRange range, const std::vector<TextRange> &keptNames,
                     const std::vector<LocalScope> &keptScopes);
LocalsCarry makeLocalsCarry(const LocalsRun &run, LocationSet locals, int64_t length);
LocationSet locationsInRange(const LocationSet &locations, TextRange range);

// Moves a carry across one edit (location a, old length b, new length n);
// false when the edit touches a carried name, and the carry is dropped.
bool shiftLocalsCarry(LocalsCarry &carry, int64_t location, int64_t oldLength, int64_t newLength);

// Whole-text locals: the resolved set and its carry; an empty set and no
// carry when a limit was exceeded.
struct LocalsResult {
    LocationSet locations;
    std::optional<LocalsCarry> carry;
};
LocalsResult computeLocals(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text);

} // namespace tamb::syntax
