#pragma once

#include "syntax/LocationSet.h"
#include "syntax/TextSource.h"

#include "WordloomLanguages/TreeSitterQuery.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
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
//
// A text over the limits has no local names at all, but it keeps a carry
// too: where its names and scopes are is enough to tell whether an edit
// brought it back under the limits, so typing in a large file does not run
// the query over the whole text on every keystroke.
struct LocalsCarry {
    std::vector<TextRange> names;        // sorted by location, then length
    std::vector<LocalScope> scopes;      // without the whole-text scope
    LocationSet locals;                  // resolved locations
    int64_t length = 0;
    // The definitions among `names`, sorted the same way: a name that turns
    // from a use into a definition keeps its range but not its meaning.
    std::vector<TextRange> definitions;
    // More scopes or references than the limits allow: `locals` is empty,
    // and the names and scopes may be only those found before the run was
    // given up; enough to tell that the text is over the limits.
    bool overLimit = false;
    // An edit touched names and they were dropped: `locals` is out of date
    // until `carryAcrossWindow` has solved the names again.
    bool stale = false;
    // Among the names an edit dropped was a definition: every use may have
    // changed its meaning, not only those near the edit.
    bool definitionDropped = false;
    // How many times `carryAcrossWindow` merged a window's names into the
    // whole of a list, rather than replacing them where they lie.
    uint64_t listsMerged = 0;
};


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
// false when the edit touches a carried name, and the carry is dropped. A
// carry over the limits only counts its names, so for it no edit is fatal:
// the names the edit touches are moved like scopes and are replaced by
// `carryAcrossWindow`, whose window always holds them.
bool shiftLocalsCarry(LocalsCarry &carry, int64_t location, int64_t oldLength, int64_t newLength);
// The same shift for an edit that touches names: they are dropped and the
// carry is marked stale, for `carryAcrossWindow` to solve again.
void shiftLocalsCarryDroppingTouched(LocalsCarry &carry, int64_t location, int64_t oldLength, int64_t newLength);

// Whole-text locals: the resolved set and its carry; an empty set and a
// carry marked over the limits when a limit was exceeded.
struct LocalsResult {
    LocationSet locations;
    std::optional<LocalsCarry> carry;
};
LocalsResult computeLocals(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text);

// The carry (already shifted over an edit) for the new tree, when everything
// that the edit changed in the tree lies inside `window`: the query runs over
// the window only. Outside it the names and scopes are those of the old
// text, so the carry holds when the window's names, definitions and scopes
// are unchanged. Otherwise the window's new ones replace the carried ones
// and the names are solved again from the carry, without running the query
// over the whole text. Nothing when the whole text must be run again, as
// when a text over the limits may have come back under them.
std::optional<LocalsCarry> carryAcrossWindow(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                             LocalsCarry carry, TextRange window);

} // namespace tamb::syntax
