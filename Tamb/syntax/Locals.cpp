#include "syntax/Locals.h"

#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace tamb::syntax {

namespace {

bool rangeLiesIn(TextRange r, TextRange t)
{
    if (r.length == 0) return t.location <= r.location && r.location < t.end();
    return r.location < t.end() && t.location < r.end();
}

} // namespace

namespace {

// The captures of one locals run, before the names are read.
struct LocalsCaptures {
    std::vector<LocalScope> scopes; // the whole-text scope first
    std::vector<TextRange> definitions;
    std::vector<TextRange> references;
    bool overLimit = false;
};

bool exceedsLimits(size_t scopes, size_t references)
{
    return scopes > kMaxLocalScopes || references > kMaxLocalReferences;
}

// How far past the limits a run goes on collecting, so that the carry of a
// text over them stays over them when an edit removes a scope or a name.
constexpr size_t kScopesPastLimit = 200;
constexpr size_t kReferencesPastLimit = 6000;

enum class Stop { atLimits, pastLimits, never };

// With `Stop::atLimits` the run is given up at the first match that passes a
// limit, with `Stop::pastLimits` a little later; `overLimit` tells whether
// the whole run would have been given up.
LocalsCaptures collectLocalsCaptures(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                     TextRange range, Stop stop)
{
    LocalsCaptures captures;
    captures.scopes.push_back({{0, static_cast<std::ptrdiff_t>(text.length())}, true});
    if (!query || !tree) return captures;
    auto predicates = QueryPredicates::forQuery(query);

    // What each capture index stands for, worked out once per run.
    enum Role : uint8_t { other, scope, definition, reference };
    const uint32_t captureCount = ts_query_capture_count(query.get());
    std::vector<uint8_t> roles(captureCount, other);
    for (uint32_t index = 0; index < captureCount; ++index) {
        std::string_view name = captureName(query.get(), index);
        if (name == "local.scope") roles[index] = scope;
        else if (name.rfind("local.definition", 0) == 0) roles[index] = definition;
        else if (name == "local.reference") roles[index] = reference;
    }

    TSQueryCursor *cursor = ts_query_cursor_new();
    ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(range.end()));
    ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        if (!predicates->evaluate(match, text, nullptr)) continue;
        bool inherits = true;
        bool inheritsKnown = false;
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            const uint32_t index = match.captures[i].index;
            const uint8_t role = index < roles.size() ? roles[index] : static_cast<uint8_t>(other);
            if (role == other) continue;
            TextRange capture = nodeRange(match.captures[i].node);
            if (role == scope) {
                if (!inheritsKnown) {
                    if (auto value = predicates->property(match.pattern_index, "local.scope-inherits")) inherits = *value != "false";
                    inheritsKnown = true;
                }
                captures.scopes.push_back({capture, inherits});
            } else if (role == definition) {
                captures.definitions.push_back(capture);
            } else {
                captures.references.push_back(capture);
            }
        }
        if (!captures.overLimit && exceedsLimits(captures.scopes.size(), captures.references.size())) {
            captures.overLimit = true;
            if (stop == Stop::atLimits) break;
        }
        if (stop == Stop::pastLimits && (captures.scopes.size() > kMaxLocalScopes + kScopesPastLimit ||
                                         captures.references.size() > kMaxLocalReferences + kReferencesPastLimit)) {
            break;
        }
    }
    ts_query_cursor_delete(cursor);
    return captures;
}

bool rangeBefore(const TextRange &a, const TextRange &b)
{
    if (a.location != b.location) return a.location < b.location;
    return a.length < b.length;
}

bool scopeBefore(const LocalScope &a, const LocalScope &b)
{
    if (a.range.location != b.range.location) return a.range.location < b.range.location;
    if (a.range.length != b.range.length) return a.range.length < b.range.length;
    return a.inherits < b.inherits;
}

std::vector<TextRange> sortedRanges(std::vector<TextRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), rangeBefore);
    return ranges;
}

void shiftScopes(std::vector<LocalScope> &scopes, int64_t a, int64_t b, int64_t n)
{
    const int64_t d = n - b;
    const int64_t c = a + b;
    for (LocalScope &scope : scopes) {
        const int64_t e = scope.range.location;
        const int64_t g = scope.range.end();
        if (g < a) continue;
        int64_t start = e >= c ? e + d : (a < e && e < c ? a + n : e);
        int64_t end;
        if (g > c || (g == c && b > 0)) end = g + d;
        else if (a < g && g <= c) end = a + n;
        else end = g;
        scope.range = {static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(std::max<int64_t>(0, end - start))};
    }
}

// The run of captures within the limits, each definition and reference
// with its name read from `text`.
LocalsRun namedRun(LocalsCaptures &&captures, const TextSource &text)
{
    LocalsRun run;
    run.scopes = std::move(captures.scopes);
    run.definitions.reserve(captures.definitions.size());
    for (const TextRange &r : captures.definitions) run.definitions.push_back({text.clippedSubstring(r), r.location});
    run.references.reserve(captures.references.size());
    for (const TextRange &r : captures.references) run.references.push_back({text.clippedSubstring(r), r.location});
    return run;
}

} // namespace

std::optional<LocalsRun> runLocalsQuery(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                        TextRange range, bool wholeText)
{
    if (wholeText) range = {0, static_cast<std::ptrdiff_t>(text.length())};
    // Names are read only once the run is known to stay within the
    // limits, so that an oversized text is given up on quickly.
    LocalsCaptures captures = collectLocalsCaptures(query, tree, text, range, Stop::atLimits);
    if (captures.overLimit) return std::nullopt;
    return namedRun(std::move(captures), text);
}

LocationSet resolveLocals(const std::vector<LocalScope> &scopes, const std::vector<LocalOccurrence> &definitions,
                          const std::vector<LocalOccurrence> &references)
{
    std::vector<int64_t> result;
    if (scopes.empty()) {
        for (const auto &definition : definitions) result.push_back(definition.location);
        return LocationSet(std::move(result));
    }
    // Scopes by start, longer first, then list order; identical ranges
    // collapse into the first.
    std::vector<size_t> order(scopes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (scopes[a].range.location != scopes[b].range.location) return scopes[a].range.location < scopes[b].range.location;
        if (scopes[a].range.length != scopes[b].range.length) return scopes[a].range.length > scopes[b].range.length;
        return a < b;
    });
    std::vector<size_t> kept;
    for (size_t index : order) {
        if (!kept.empty() && scopes[kept.back()].range == scopes[index].range) continue;
        kept.push_back(index);
    }
    const size_t rootIndex = 0; // the first in the list: the whole text
    size_t rootPosition = 0;
    for (size_t p = 0; p < kept.size(); ++p) {
        if (scopes[kept[p]].range == scopes[rootIndex].range) {
            rootPosition = p;
            break;
        }
    }
    // Parents by a stack sweep.
    std::vector<std::ptrdiff_t> parent(kept.size(), -1);
    std::vector<size_t> stack;
    for (size_t p = 0; p < kept.size(); ++p) {
        const TextRange current = scopes[kept[p]].range;
        while (!stack.empty() && scopes[kept[stack.back()]].range.end() < current.end()) stack.pop_back();
        if (!stack.empty()) parent[p] = static_cast<std::ptrdiff_t>(stack.back());
        stack.push_back(p);
    }
    // Scope of each occurrence: definitions first, then references, swept
    // in order of location.
    struct Item {
        int64_t location;
        size_t order;
    };
    const size_t total = definitions.size() + references.size();
    std::vector<Item> items;
    items.reserve(total);
    for (size_t i = 0; i < definitions.size(); ++i) items.push_back({definitions[i].location, i});
    for (size_t i = 0; i < references.size(); ++i) items.push_back({references[i].location, definitions.size() + i});
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.location < b.location; });
    std::vector<size_t> scopeOf(total, rootPosition);
    stack.clear();
    size_t next = 0;
    for (const Item &item : items) {
        while (next < kept.size() && scopes[kept[next]].range.location <= item.location) {
            const TextRange pushed = scopes[kept[next]].range;
            while (!stack.empty() && scopes[kept[stack.back()]].range.end() < pushed.end()) stack.pop_back();
            stack.push_back(next);
            ++next;
        }
        while (!stack.empty() && scopes[kept[stack.back()]].range.end() <= item.location) stack.pop_back();
        scopeOf[item.order] = stack.empty() ? rootPosition : stack.back();
    }
    std::vector<std::set<std::u16string>> declared(kept.size());
    for (size_t i = 0; i < definitions.size(); ++i) {
        declared[scopeOf[i]].insert(definitions[i].name);
        result.push_back(definitions[i].location);
    }
    for (size_t i = 0; i < references.size(); ++i) {
        std::ptrdiff_t scope = static_cast<std::ptrdiff_t>(scopeOf[definitions.size() + i]);
        while (scope >= 0) {
            if (declared[static_cast<size_t>(scope)].count(references[i].name)) {
                result.push_back(references[i].location);
                break;
            }
            if (!scopes[kept[static_cast<size_t>(scope)]].inherits) break;
            scope = parent[static_cast<size_t>(scope)];
        }
    }
    return LocationSet(std::move(result));
}

std::vector<TextRange> localNameRanges(const std::vector<LocalOccurrence> &definitions,
                                       const std::vector<LocalOccurrence> &references)
{
    std::vector<TextRange> ranges;
    ranges.reserve(definitions.size() + references.size());
    for (const auto &d : definitions) ranges.push_back({static_cast<std::ptrdiff_t>(d.location), static_cast<std::ptrdiff_t>(d.name.size())});
    for (const auto &r : references) ranges.push_back({static_cast<std::ptrdiff_t>(r.location), static_cast<std::ptrdiff_t>(r.name.size())});
    std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange &a, const TextRange &b) {
        if (a.location != b.location) return a.location < b.location;
        return a.length < b.length;
    });
    return ranges;
}

bool localsUnchanged(const LocalsRun &run, TextRange range, const std::vector<TextRange> &keptNames,
                     const std::vector<LocalScope> &keptScopes)
{
    std::vector<TextRange> kept;
    auto first = std::lower_bound(keptNames.begin(), keptNames.end(), range.location,
                                  [](const TextRange &name, int64_t location) { return name.end() < location; });
    for (auto it = first; it != keptNames.end() && it->location <= range.end(); ++it) {
        if (rangeLiesIn(*it, range)) kept.push_back(*it);
    }
    std::vector<TextRange> fresh;
    for (const TextRange &name : localNameRanges(run.definitions, run.references)) {
        if (rangeLiesIn(name, range)) fresh.push_back(name);
    }
    if (kept != fresh) return false;
    auto key = [](const LocalScope &scope) { return std::make_tuple(scope.range.location, scope.range.length, scope.inherits); };
    std::set<std::tuple<std::ptrdiff_t, std::ptrdiff_t, bool>> runScopes, keptSet;
    for (size_t i = 1; i < run.scopes.size(); ++i) {
        if (rangeLiesIn(run.scopes[i].range, range)) runScopes.insert(key(run.scopes[i]));
    }
    for (const LocalScope &scope : keptScopes) {
        if (rangeLiesIn(scope.range, range)) keptSet.insert(key(scope));
    }
    return runScopes == keptSet;
}

LocalsCarry makeLocalsCarry(const LocalsRun &run, LocationSet locals, int64_t length)
{
    LocalsCarry carry;
    carry.names = localNameRanges(run.definitions, run.references);
    if (run.scopes.size() > 1) carry.scopes.assign(run.scopes.begin() + 1, run.scopes.end());
    carry.locals = std::move(locals);
    carry.length = length;
    carry.definitions.reserve(run.definitions.size());
    for (const auto &d : run.definitions) carry.definitions.push_back({static_cast<std::ptrdiff_t>(d.location), static_cast<std::ptrdiff_t>(d.name.size())});
    carry.definitions = sortedRanges(std::move(carry.definitions));
    return carry;
}

LocationSet locationsInRange(const LocationSet &locations, TextRange range)
{
    LocationSet result;
    for (auto it = locations.lowerBound(range.location); it != locations.end() && *it < range.end(); ++it) result.insert(*it);
    return result;
}

bool shiftLocalsCarry(LocalsCarry &carry, int64_t a, int64_t b, int64_t n)
{
    const int64_t d = n - b;
    const int64_t c = a + b;
    if (carry.overLimit) {
        // Only the number of names matters here: the touched ones go, and
        // the run over the edit's window brings back what is there now.
        shiftLocalsCarryDroppingTouched(carry, a, b, n);
        carry.stale = false;
        return true;
    } else {
        auto first = std::find_if(carry.names.begin(), carry.names.end(), [a](const TextRange &name) { return name.end() >= a; });
        if (first != carry.names.end() && first->location <= c) return false;
        for (auto it = first; it != carry.names.end(); ++it) it->location += d;
        // The definitions are among the names, so none of them is touched.
        for (TextRange &definition : carry.definitions) {
            if (definition.end() >= a) definition.location += d;
        }
    }
    carry.locals.shiftFrom(c, d);
    shiftScopes(carry.scopes, a, b, n);
    carry.length += d;
    return true;
}

void shiftLocalsCarryDroppingTouched(LocalsCarry &carry, int64_t a, int64_t b, int64_t n)
{
    const int64_t d = n - b;
    const int64_t c = a + b;
    auto touches = [a, c](const TextRange &name) { return name.end() >= a && name.location <= c; };
    if (std::any_of(carry.definitions.begin(), carry.definitions.end(), touches)) carry.definitionDropped = true;
    if (carry.definitionDropped || carry.locals.empty()) {
        // Solved again over every name before it is used.
        carry.locals.clear();
    } else {
        // The locals of the names left stay, moved: the edit changed only
        // uses of names, and the window solves those alone against them.
        for (const TextRange &name : carry.names) {
            if (name.location > c) break;
            if (touches(name)) carry.locals.erase(name.location);
        }
        carry.locals.shiftFrom(c + 1, d);
    }
    for (std::vector<TextRange> *list : {&carry.names, &carry.definitions}) {
        std::erase_if(*list, touches);
        for (TextRange &name : *list) {
            if (name.location > c) name.location += d;
        }
    }
    carry.stale = !carry.overLimit;
    shiftScopes(carry.scopes, a, b, n);
    carry.length += d;
}

LocalsResult computeLocals(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text)
{
    LocalsResult result;
    if (!query || !tree) return result;
    const int64_t length = text.length();
    // A text over the limits still gets a carry, so that its edits are
    // checked in a window too. It holds the captures found until the run
    // was given up: enough to know that the text is over the limits, and
    // every edit keeps it a part of the text's captures.
    LocalsCaptures captures =
        collectLocalsCaptures(query, tree, text, {0, static_cast<std::ptrdiff_t>(length)}, Stop::pastLimits);
    if (captures.overLimit) {
        LocalsCarry carry;
        carry.definitions = sortedRanges(captures.definitions);
        carry.names = std::move(captures.definitions);
        carry.names.insert(carry.names.end(), captures.references.begin(), captures.references.end());
        carry.names = sortedRanges(std::move(carry.names));
        carry.scopes.assign(captures.scopes.begin() + 1, captures.scopes.end());
        carry.length = length;
        carry.overLimit = true;
        result.carry = std::move(carry);
        return result;
    }
    const LocalsRun run = namedRun(std::move(captures), text);
    result.locations = resolveLocals(run.scopes, run.definitions, run.references);
    result.carry = makeLocalsCarry(run, result.locations, length);
    return result;
}

std::optional<LocalsCarry> carryAcrossWindow(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                             LocalsCarry carry, TextRange window)
{
    if (!query || !tree) return std::nullopt;
    const int64_t length = text.length();
    // A capture belongs to the window when it overlaps or touches it; the
    // query runs one unit wider on each side so that it sees all of those,
    // empty ones at the edges included.
    const int64_t from = window.location;
    const int64_t to = window.end();
    auto inWindow = [from, to](const TextRange &r) { return r.location <= to && r.end() >= from; };
    const int64_t queryStart = std::max<int64_t>(0, from - 1);
    const int64_t queryEnd = std::min<int64_t>(length, to + 1);
    LocalsCaptures fresh = collectLocalsCaptures(
        query, tree, text, {static_cast<std::ptrdiff_t>(queryStart), static_cast<std::ptrdiff_t>(queryEnd - queryStart)},
        Stop::never);

    std::vector<TextRange> freshDefinitions, freshNames;
    for (const TextRange &r : fresh.definitions) {
        if (inWindow(r)) freshDefinitions.push_back(r);
    }
    freshNames = freshDefinitions;
    for (const TextRange &r : fresh.references) {
        if (inWindow(r)) freshNames.push_back(r);
    }
    std::vector<LocalScope> freshScopes;
    for (size_t i = 1; i < fresh.scopes.size(); ++i) {
        if (inWindow(fresh.scopes[i].range)) freshScopes.push_back(fresh.scopes[i]);
    }
    std::stable_sort(freshNames.begin(), freshNames.end(), rangeBefore);
    std::stable_sort(freshDefinitions.begin(), freshDefinitions.end(), rangeBefore);
    std::stable_sort(freshScopes.begin(), freshScopes.end(), scopeBefore);

    // The names are sorted by start: none past the window's end meets it
    // (a group spans the document, its names tens of thousands).
    auto untilWindowEnd = [to](std::vector<TextRange> &list) {
        return std::upper_bound(list.begin(), list.end(), to, [](int64_t at, const TextRange &name) { return at < name.location; });
    };
    std::vector<TextRange> keptNames, keptDefinitions;
    std::copy_if(carry.names.begin(), untilWindowEnd(carry.names), std::back_inserter(keptNames), inWindow);
    std::copy_if(carry.definitions.begin(), untilWindowEnd(carry.definitions), std::back_inserter(keptDefinitions), inWindow);
    std::vector<LocalScope> keptScopes;
    std::copy_if(carry.scopes.begin(), carry.scopes.end(), std::back_inserter(keptScopes),
                 [&](const LocalScope &scope) { return inWindow(scope.range); });
    std::stable_sort(keptScopes.begin(), keptScopes.end(), scopeBefore);
    if (!carry.stale && keptNames == freshNames && keptDefinitions == freshDefinitions && keptScopes == freshScopes) return carry;

    // The run over the whole text would be the carry outside the window and
    // the window's captures inside it.
    // The window's names are one run of the list but where a long name
    // before them reaches past a short one: the run is replaced in place
    // when the new names fall where a merge would put them, and the list
    // is merged over otherwise.
    auto splice = [&](std::vector<TextRange> &list, const std::vector<TextRange> &inserted) {
        const auto end = untilWindowEnd(list);
        const auto first = std::find_if(list.begin(), end, inWindow);
        auto last = first;
        for (auto it = first; it != end; ++it) {
            if (inWindow(*it)) last = it + 1;
        }
        const bool oneRun = std::all_of(first, last, inWindow);
        // A merge puts a kept name before a new one unless the new one is
        // before it.
        const bool fits = inserted.empty() || ((first == list.begin() || !rangeBefore(inserted.front(), *(first - 1))) &&
                                               (last == list.end() || rangeBefore(inserted.back(), *last)));
        if (oneRun && fits) {
            const size_t run = static_cast<size_t>(last - first);
            if (run == inserted.size()) {
                std::copy(inserted.begin(), inserted.end(), first);
            } else {
                const auto at = list.erase(first, last);
                list.insert(at, inserted.begin(), inserted.end());
            }
            return;
        }
        ++carry.listsMerged;
        std::erase_if(list, inWindow);
        const size_t middle = list.size();
        list.insert(list.end(), inserted.begin(), inserted.end());
        std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(middle), list.end(), rangeBefore);
    };
    splice(carry.names, freshNames);
    splice(carry.definitions, freshDefinitions);
    std::erase_if(carry.scopes, [&](const LocalScope &scope) { return inWindow(scope.range); });
    carry.scopes.insert(carry.scopes.end(), freshScopes.begin(), freshScopes.end());
    carry.stale = false;
    const bool definitionDropped = carry.definitionDropped;
    carry.definitionDropped = false;
    const bool wasOverLimit = carry.overLimit;
    carry.overLimit = exceedsLimits(carry.scopes.size() + 1, carry.names.size() - carry.definitions.size());
    if (carry.overLimit) {
        carry.locals.clear();
        return carry;
    }
    // The carry of a text over the limits may hold only a part of its
    // captures: once under them, the whole text must be run.
    if (wasOverLimit) return std::nullopt;

    // Two scopes over one range take the flag of the first the query found,
    // an order the carry does not keep.
    std::vector<LocalScope> ordered = carry.scopes;
    std::sort(ordered.begin(), ordered.end(), scopeBefore);
    for (size_t i = 1; i < ordered.size(); ++i) {
        if (ordered[i].range == ordered[i - 1].range && ordered[i].inherits != ordered[i - 1].inherits) return std::nullopt;
    }
    LocalsRun run;
    run.scopes.reserve(carry.scopes.size() + 1);
    run.scopes.push_back({{0, static_cast<std::ptrdiff_t>(length)}, true});
    run.scopes.insert(run.scopes.end(), carry.scopes.begin(), carry.scopes.end());
    // When the window's definitions and scopes are those the carry had,
    // only uses of names changed (a key in a call's name): every other use
    // keeps its meaning, and the window's uses alone are solved, against
    // the definitions of the whole text. A use that an edit touched was
    // dropped with its local from the carry's names; the others keep theirs.
    const bool usesAlone = !definitionDropped && keptDefinitions == freshDefinitions && keptScopes == freshScopes;
    run.definitions.reserve(carry.definitions.size());
    if (!usesAlone) run.references.reserve(carry.names.size() - carry.definitions.size());
    // The definitions are a part of the names, both sorted alike: what is
    // left over are the references.
    size_t next = 0;
    for (const TextRange &name : carry.names) {
        if (next < carry.definitions.size() && carry.definitions[next] == name) {
            run.definitions.push_back({text.clippedSubstring(name), name.location});
            ++next;
        } else if (!usesAlone || inWindow(name)) {
            run.references.push_back({text.clippedSubstring(name), name.location});
        }
    }
    if (next != carry.definitions.size()) return std::nullopt;
    if (!usesAlone) {
        carry.locals = resolveLocals(run.scopes, run.definitions, run.references);
        return carry;
    }
    const LocationSet solved = resolveLocals(run.scopes, run.definitions, run.references);
    std::vector<int64_t> gone;
    gone.reserve(keptNames.size());
    for (const TextRange &name : keptNames) gone.push_back(name.location);
    carry.locals.eraseAll(std::move(gone));
    std::vector<int64_t> found;
    for (const TextRange &name : freshNames) {
        if (solved.count(name.location)) found.push_back(name.location);
    }
    carry.locals.insertAll(std::move(found));
    return carry;
}

} // namespace tamb::syntax
