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

std::optional<LocalsRun> runLocalsQuery(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text,
                                        TextRange range, bool wholeText)
{
    LocalsRun run;
    const int64_t length = text.length();
    run.scopes.push_back({{0, static_cast<std::ptrdiff_t>(length)}, true});
    if (!query || !tree) return run;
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

    // Names are read only once the run is known to stay within the
    // limits, so that an oversized text is given up on quickly.
    std::vector<TextRange> definitionRanges;
    std::vector<TextRange> referenceRanges;
    TSQueryCursor *cursor = ts_query_cursor_new();
    if (wholeText) ts_query_cursor_set_byte_range(cursor, 0, byteOffset(length));
    else ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(range.end()));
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
                run.scopes.push_back({capture, inherits});
            } else if (role == definition) {
                definitionRanges.push_back(capture);
            } else {
                referenceRanges.push_back(capture);
            }
        }
        if (run.scopes.size() > kMaxLocalScopes || referenceRanges.size() > kMaxLocalReferences) {
            ts_query_cursor_delete(cursor);
            return std::nullopt;
        }
    }
    ts_query_cursor_delete(cursor);
    run.definitions.reserve(definitionRanges.size());
    for (const TextRange &r : definitionRanges) run.definitions.push_back({text.clippedSubstring(r), r.location});
    run.references.reserve(referenceRanges.size());
    for (const TextRange &r : referenceRanges) run.references.push_back({text.clippedSubstring(r), r.location});
    return run;
}

LocationSet resolveLocals(const std::vector<LocalScope> &scopes, const std::vector<LocalOccurrence> &definitions,
                          const std::vector<LocalOccurrence> &references)
{
    LocationSet result;
    if (scopes.empty()) {
        for (const auto &definition : definitions) result.insert(definition.location);
        return result;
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
        result.insert(definitions[i].location);
    }
    for (size_t i = 0; i < references.size(); ++i) {
        std::ptrdiff_t scope = static_cast<std::ptrdiff_t>(scopeOf[definitions.size() + i]);
        while (scope >= 0) {
            if (declared[static_cast<size_t>(scope)].count(references[i].name)) {
                result.insert(references[i].location);
                break;
            }
            if (!scopes[kept[static_cast<size_t>(scope)]].inherits) break;
            scope = parent[static_cast<size_t>(scope)];
        }
    }
    return result;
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
    return carry;
}

LocationSet locationsInRange(const LocationSet &locations, TextRange range)
{
    LocationSet result;
    for (int64_t m : locations) {
        if (range.location <= m && m < range.end()) result.insert(m);
    }
    return result;
}

bool shiftLocalsCarry(LocalsCarry &carry, int64_t a, int64_t b, int64_t n)
{
    const int64_t d = n - b;
    const int64_t c = a + b;
    auto first = std::find_if(carry.names.begin(), carry.names.end(), [a](const TextRange &name) { return name.end() >= a; });
    if (first != carry.names.end() && first->location <= c) return false;
    for (auto it = first; it != carry.names.end(); ++it) it->location += d;
    if (b != n) {
        LocationSet moved;
        for (int64_t x : carry.locals) moved.insert(x >= c ? x + d : x);
        carry.locals = std::move(moved);
    }
    for (LocalScope &scope : carry.scopes) {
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
    carry.length += d;
    return true;
}

LocalsResult computeLocals(const wordloom::QueryHandle &query, const TSTree *tree, const TextSource &text)
{
    LocalsResult result;
    if (!query || !tree) return result;
    std::optional<LocalsRun> run = runLocalsQuery(query, tree, text, {0, static_cast<std::ptrdiff_t>(text.length())}, true);
    if (!run) return result;
    result.locations = resolveLocals(run->scopes, run->definitions, run->references);
    result.carry = makeLocalsCarry(*run, result.locations, text.length());
    return result;
}

} // namespace tamb::syntax
