// The colour query over a band of a tree: the resolved spans of every
// match that meets it, walked from the deepest node holding the band.

#include "syntax/TreeSitterHighlighter.h"

#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"

#include "WordloomLanguages/TreeSitterModel.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace tamb::syntax {

using wordloom::CodeLanguage;
using wordloom::QueryHandle;

namespace {

constexpr int64_t kQuerySlack = 32768;

// Whether every match of the query lies inside the node its pattern's
// root matched: no pattern of several sibling roots, none that can reach
// across the hidden nodes a long list is built of. Then a band's matches
// can be gathered from the root alone and from each of its children apart.
bool matchesStayWithinTheirRoot(const TSQuery *query)
{
    const uint32_t count = ts_query_pattern_count(query);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ts_query_is_pattern_rooted(query, i) || ts_query_is_pattern_non_local(query, i)) return false;
    }
    return true;
}

// A second compilation of `query` with every pattern that colours nothing
// turned off, so that such a pattern (a definition pattern merged in from
// the tags, say, that starts at the root) does not make the band's pass
// walk every statement. Compiled once per query and colour table; null
// when no compilation of the language's files gives the very same patterns.
wordloom::QueryHandle colouringPatternsOnly(const wordloom::QueryHandle &query, const TSLanguage *grammar,
                                            const CaptureColorTable &colors)
{
    // `compiling` is held by the one thread making the copy, so that it is
    // made once however many want it at the same time (a worker compiling
    // ahead and the first band); `trimmed` and `made` are guarded by `lock`.
    struct Copy {
        std::mutex compiling;
        wordloom::QueryHandle trimmed;
        bool made = false;
    };
    struct Entry {
        std::weak_ptr<const TSQuery> original;
        std::vector<uint32_t> coloured;
        std::shared_ptr<Copy> copy;
    };
    // Never destroyed: a worker's colouring may still ask while the process
    // exits and its statics go.
    static auto &lock = *new std::mutex;
    static auto &entries = *new std::vector<Entry>;
    std::vector<uint32_t> coloured;
    for (const auto &[capture, color] : colors) coloured.push_back(capture);
    std::sort(coloured.begin(), coloured.end());
    std::shared_ptr<Copy> slot;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::erase_if(entries, [](const Entry &entry) { return entry.original.expired(); });
        for (const Entry &entry : entries) {
            if (entry.original.lock() == query && entry.coloured == coloured) slot = entry.copy;
        }
        if (slot && slot->made) return slot->trimmed;
        if (!slot) {
            slot = std::make_shared<Copy>();
            entries.push_back({query, coloured, slot});
        }
    }
    std::lock_guard<std::mutex> compiling(slot->compiling);
    {
        // Made by another thread while this one waited.
        std::lock_guard<std::mutex> guard(lock);
        if (slot->made) return slot->trimmed;
    }
    const TSQuery *source = query.get();
    const uint32_t patterns = ts_query_pattern_count(source);
    auto same = [&](const wordloom::QueryHandle &copy) {
        if (!copy || ts_query_pattern_count(copy.get()) != patterns || ts_query_capture_count(copy.get()) != ts_query_capture_count(source)) {
            return false;
        }
        for (uint32_t i = 0; i < patterns; ++i) {
            if (ts_query_start_byte_for_pattern(copy.get(), i) != ts_query_start_byte_for_pattern(source, i)
                || ts_query_end_byte_for_pattern(copy.get(), i) != ts_query_end_byte_for_pattern(source, i)) {
                return false;
            }
        }
        return true;
    };
    wordloom::QueryHandle trimmed;
    const auto started = std::chrono::steady_clock::now();
    for (const wordloom::CodeLanguage &language : wordloom::CodeLanguage::knownLanguages()) {
        if (language.grammar() != grammar) continue;
        wordloom::QueryHandle copy = wordloom::TreeSitterModel::loadQuery(language);
        if (!same(copy)) {
            copy = nullptr;
            if (auto url = language.highlightsQueryURL()) {
                if (auto bytes = wordloom::readFileBytes(url->string())) copy = wordloom::compileQuery(grammar, *bytes);
            }
        }
        if (!same(copy)) continue;
        auto *editable = const_cast<TSQuery *>(copy.get());
        const uint32_t captures = ts_query_capture_count(source);
        for (uint32_t i = 0; i < patterns; ++i) {
            bool colours = false;
            for (uint32_t capture : coloured) {
                if (capture < captures && ts_query_capture_quantifier_for_id(source, i, capture) != TSQuantifierZero) colours = true;
            }
            if (!colours) ts_query_disable_pattern(editable, i);
        }
        trimmed = std::move(copy);
        syntaxPerfLog([&] {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            char line[256];
            std::snprintf(line, sizeof line, "[launch] compile colouring patterns (%s) %.0f ms%s",
                          std::string(wordloom::rawValue(language.id)).c_str(), ms, isMainThread() ? " [MAIN]" : " [bg]");
            return std::string(line);
        });
        break;
    }
    std::lock_guard<std::mutex> guard(lock);
    slot->trimmed = trimmed;
    slot->made = true;
    return trimmed;
}

// The node a band's walk starts from: `top` (a node holding the band), or,
// when the deepest node holding the band lies so far below it that the
// band would be past the walk's depth, that node's ancestor a few levels
// up. A pattern reaches a few levels below the node it starts at, so what
// a match starting higher up could colour in the band is only the long
// spans of the nodes holding it all, which lie under the band's own.
TSNode nearerTop(TSNode top, TextRange range)
{
    constexpr size_t kLevelsAbove = 16;
    const uint32_t from = byteOffset(range.location);
    const uint32_t to = byteOffset(range.end());
    std::vector<TSNode> holding{top};
    TSTreeCursor cursor = ts_tree_cursor_new(top);
    while (ts_tree_cursor_goto_first_child_for_byte(&cursor, from) >= 0) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        if (ts_node_start_byte(node) > from || ts_node_end_byte(node) < to) break;
        holding.push_back(node);
    }
    ts_tree_cursor_delete(&cursor);
    if (holding.size() <= kBandMatchDepth / 2) return top;
    return holding[holding.size() - 1 - kLevelsAbove];
}

// Hands on the extent of each node `limit` + 1 levels below the cursor's
// node that meets [from, to): the cursor stands on a node `depth` levels
// below the walk's top. Recursion goes no deeper than `limit` + 1.
void nodesPastDepth(TSTreeCursor &cursor, uint32_t depth, uint32_t limit, uint32_t from, uint32_t to,
                    const std::function<void(TextRange)> &plain)
{
    if (depth > limit) {
        plain(nodeRange(ts_tree_cursor_current_node(&cursor)));
        return;
    }
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor, from) < 0) return;
    do {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        if (ts_node_start_byte(child) >= to) break;
        if (ts_node_end_byte(child) > from) nodesPastDepth(cursor, depth + 1, limit, from, to, plain);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
    ts_tree_cursor_goto_parent(&cursor);
}

// `spans` (in painting order) less what lies in `plain` (in document
// order, disjoint): what each unit outside it is painted with, as runs that
// do not overlap, so that no order of painting them can let a cut piece of
// a long span win over a shorter one it lay under.
void clipToColoured(std::vector<ResolvedSpan> &spans, const std::vector<TextRange> &plain)
{
    if (plain.empty() || spans.empty()) return;
    int64_t first = std::numeric_limits<int64_t>::max(), last = 0;
    for (const ResolvedSpan &span : spans) {
        first = std::min<int64_t>(first, span.range.location);
        last = std::max<int64_t>(last, span.range.end());
    }
    if (last <= first) return;
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    std::vector<size_t> winner(static_cast<size_t>(last - first), kNone);
    for (size_t i = 0; i < spans.size(); ++i) {
        for (int64_t at = spans[i].range.location; at < spans[i].range.end(); ++at) winner[static_cast<size_t>(at - first)] = i;
    }
    for (const TextRange &range : plain) {
        for (int64_t at = std::max<int64_t>(range.location, first); at < std::min<int64_t>(range.end(), last); ++at) {
            winner[static_cast<size_t>(at - first)] = kNone;
        }
    }
    std::vector<ResolvedSpan> runs;
    for (size_t at = 0; at < winner.size();) {
        size_t end = at + 1;
        while (end < winner.size() && winner[end] == winner[at]) ++end;
        if (winner[at] != kNone) {
            ResolvedSpan run = spans[winner[at]];
            run.range = {static_cast<std::ptrdiff_t>(first + static_cast<int64_t>(at)), static_cast<std::ptrdiff_t>(end - at)};
            runs.push_back(run);
        }
        at = end;
    }
    spans = std::move(runs);
}

} // namespace

void walkBandMatches(const QueryHandle &query, const TSTree *tree, int64_t textLength, TextRange range, const BandMatchSink &sink)
{
    if (!query || !tree) return;
    const TSNode root = ts_tree_root_node(tree);
    std::optional<TSNode> start = enclosingNode(tree, range, textLength, kQuerySlack);
    TSQueryCursor *cursor = ts_query_cursor_new();
    // The passes over a node and its children end at the band's end (the
    // cursor still returns whole the matches that meet it); a whole walk
    // runs on to the text's end and stops at the bound, since a cursor
    // that finds no match walks every sibling left.
    ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(std::max<int64_t>(range.end(), range.location + 1)));
    const int64_t bound = std::min<int64_t>(range.end() + kQuerySlack, topLevelNodeEnd(tree, range.end(), textLength));
    // Hands on the matches of the cursor up to the bound; true once it is
    // reached. A walk of a node's own matches alone (`throughout`) goes on
    // past a match beyond the bound: those matches finish in the order of
    // their last capture, not their first, so one that starts at the node
    // and ends far below the band (a definition merged in from the tags
    // that matches a module's constant) says nothing of those still to come.
    auto drain = [&](bool throughout = false) {
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            int64_t first = std::numeric_limits<int64_t>::max();
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                first = std::min(first, unitOffset(ts_node_start_byte(match.captures[i].node)));
            }
            if (first >= bound) {
                if (throughout) continue;
                return true;
            }
            sink.take(match);
        }
        return false;
    };
    // Every exec counts the cursor's steps, reported a hundred at a time.
    TSQueryCursorOptions counting{};
    counting.payload = sink.visited;
    counting.progress_callback = [](TSQueryCursorState *state) {
        if (state->payload) *static_cast<uint64_t *>(state->payload) += 100;
        return false;
    };
    auto collect = [&](const TSQuery *active, TSNode node) {
        ts_query_cursor_exec_with_options(cursor, active, node, &counting);
        return drain();
    };
    // The query's node (the deepest holding the band, or the root): its own
    // matches, then those of each child meeting the band; false when its
    // own pass would walk every child.
    const TSNode top = nearerTop(start ? *start : root, range);
    auto collectByChildren = [&](const TSQuery *active) {
        struct Walked {
            bool children = false;
            uint64_t *visited = nullptr;
        } walked{false, sink.visited};
        TSQueryCursorOptions options{};
        options.payload = &walked;
        options.progress_callback = [](TSQueryCursorState *state) {
            auto *walked = static_cast<Walked *>(state->payload);
            walked->children = true;
            if (walked->visited) *walked->visited += 100;
            return true;
        };
        ts_query_cursor_set_max_start_depth(cursor, 0);
        ts_query_cursor_exec_with_options(cursor, active, top, &options);
        const size_t before = sink.taken();
        drain(true);
        const bool walkedChildren = walked.children;
        // Each child's walk is one level below the top's.
        ts_query_cursor_set_max_start_depth(cursor, kBandMatchDepth - 1);
        if (walkedChildren) {
            sink.dropFrom(before);
            return false;
        }
        // The node's own matches end nothing: its children's still come.
        TSTreeCursor children = ts_tree_cursor_new(top);
        const uint32_t from = byteOffset(range.location);
        // A child that starts past the band holds only matches past it,
        // which meet nothing asked for.
        const int64_t lastStart = std::min<int64_t>(bound, std::max<int64_t>(range.end(), range.location + 1));
        bool found = ts_tree_cursor_goto_first_child_for_byte(&children, from > 0 ? from - 1 : 0) >= 0;
        if (found) {
            do {
                const TSNode child = ts_tree_cursor_current_node(&children);
                if (unitOffset(ts_node_start_byte(child)) >= lastStart) break;
                if (collect(active, child)) break;
            } while (ts_tree_cursor_goto_next_sibling(&children));
        }
        ts_tree_cursor_delete(&children);
        // No child reaches the band by the runtime's reckoning: the whole
        // walk settles it.
        if (!found) sink.dropFrom(before);
        return found;
    };
    ts_query_cursor_set_max_start_depth(cursor, kBandMatchDepth);
    bool split = !ts_node_is_null(top) && matchesStayWithinTheirRoot(query.get());
    if (split) {
        // A query cursor walks a node's children one by one up to the
        // band, even the ones wholly before it: in a module of tens of
        // thousands of statements, or a class, element or object of
        // thousands of members, that walk is most of the cost. So the
        // node's own matches are gathered first, then those of each child
        // meeting the band, found through the hidden list nodes in a
        // logarithmic descent. A pattern that starts at the node and looks
        // into its children makes the cursor walk them all even for the
        // node's own matches; that shows as a pass of more than a few steps
        // (the runtime reports progress every hundred). Then the sink's
        // narrower query (the patterns that matter to it alone) is tried,
        // and failing that the plain whole walk is taken.
        split = collectByChildren(query.get());
        if (!split && sink.narrower) {
            if (wordloom::QueryHandle narrower = sink.narrower()) split = collectByChildren(narrower.get());
        }
    }
    if (!split) {
        ts_query_cursor_set_byte_range(cursor, byteOffset(range.location), byteOffset(textLength));
        ts_query_cursor_set_max_start_depth(cursor, kBandMatchDepth);
        collect(query.get(), top);
    }
    ts_query_cursor_delete(cursor);
    if (sink.plain && !ts_node_is_null(top)) {
        TSTreeCursor nodes = ts_tree_cursor_new(top);
        nodesPastDepth(nodes, 0, kBandMatchDepth, byteOffset(range.location), byteOffset(std::max<int64_t>(range.end(), range.location + 1)),
                       sink.plain);
        ts_tree_cursor_delete(&nodes);
    }
}

void prepareColouringPatterns(const QueryHandle &query, const TSLanguage *grammar, const CaptureColorTable &colors)
{
    if (query && grammar && matchesStayWithinTheirRoot(query.get())) (void)colouringPatternsOnly(query, grammar, colors);
}

std::vector<ResolvedSpan> hostSpans(const QueryHandle &query, const QueryPredicates &predicates, const CaptureColorTable &colors,
                                    const TSTree *tree, const TextSource &text, TextRange range, const LocationSet *localLocations)
{
    std::vector<ResolvedSpan> spans;
    if (!query || !tree) return spans;
    // About one coloured capture per four units in ordinary code.
    spans.reserve(static_cast<size_t>(std::clamp<int64_t>(range.length / 4, 16, 1 << 20)));
    BandMatchSink sink;
    sink.take = [&](const TSQueryMatch &match) {
        if (!predicates.evaluate(match, text, localLocations)) return;
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            auto color = colors.find(match.captures[i].index);
            if (color == colors.end()) continue;
            spans.push_back({nodeRange(match.captures[i].node), color->second, match.captures[i].index, match.pattern_index});
        }
    };
    sink.taken = [&] { return spans.size(); };
    sink.dropFrom = [&](size_t count) { spans.resize(count); };
    sink.narrower = [&] { return colouringPatternsOnly(query, ts_tree_language(tree), colors); };
    std::vector<TextRange> plain;
    sink.plain = [&](TextRange below) { plain.push_back(below); };
    walkBandMatches(query, tree, text.length(), range, sink);
    sortForPainting(spans);
    if (!plain.empty()) {
            clipToColoured(spans, plain);
        sortForPainting(spans);
    }
    return spans;
}

} // namespace tamb::syntax
