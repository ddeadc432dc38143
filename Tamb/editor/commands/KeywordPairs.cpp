/*
 * Finds the block around the caret in a tree-sitter syntax tree and pairs the keyword in charge at
 * the caret with the next one of the same block. A table per language names the node types that
 * form blocks, clauses and closing words. The search climbs from the caret to the innermost
 * complete block, gathers that block's keywords in document order and returns the current one with
 * its successor. Tree offsets are bytes of UTF-16 text, two per unit, and are converted on the way
 * in and out.
 */
#include "editor/commands/KeywordPairs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace tamb::editor {

namespace {

// blockTypes are the nodes that can own a pair, and clauseTypes the parts inside them that start
// with a keyword of their own. terminators holds the node types accepted as a closing word. With
// descend set, the closing word may also sit at the end of the block's last child, as "done" does
// in the body of a bash loop.
struct KeywordPairRules {
    std::set<std::string> blockTypes;
    std::set<std::string> clauseTypes;
    bool tagNames = false; // HTML's extractor; otherwise keywords
    std::set<std::string> terminators;
    bool descend = false;
};

const KeywordPairRules *keywordPairRules(wordloom::TreeSitterLanguage language)
{
    using L = wordloom::TreeSitterLanguage;
    static const KeywordPairRules bash{
        {"if_statement", "while_statement", "for_statement", "c_style_for_statement", "case_statement"},
        {"elif_clause", "else_clause"},
        false,
        {"fi", "done", "esac"},
        true};
    static const KeywordPairRules html{{"element", "style_element", "script_element"}, {}, true, {}, false};
    static const KeywordPairRules lua{
        {"function_declaration", "function_definition", "if_statement", "while_statement", "for_statement", "do_statement"},
        {"elseif_statement", "else_statement"},
        false,
        {"end"},
        false};
    static const KeywordPairRules ruby{{"method", "singleton_method", "class", "singleton_class", "module", "if", "unless", "while",
                                        "until", "for", "case", "case_match", "begin", "do_block"},
                                       {"elsif", "else", "when", "in_clause", "rescue", "ensure"},
                                       false,
                                       {"end"},
                                       false};
    switch (language) {
    case L::bash: return &bash;
    case L::html: return &html;
    case L::lua: return &lua;
    case L::ruby: return &ruby;
    default: return nullptr;
    }
}

// Halves byte offsets to get units: a node over bytes 6 to 12 becomes location 3, length 3.
TextRange unitRange(TSNode node)
{
    const std::ptrdiff_t start = std::ptrdiff_t(ts_node_start_byte(node) / 2);
    return {start, std::ptrdiff_t(ts_node_end_byte(node) / 2) - start};
}

bool typeIn(TSNode node, const std::set<std::string> &types) { return types.count(ts_node_type(node)) > 0; }

std::optional<TSNode> firstChildOfType(TSNode node, const char *type)
{
    const uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        if (std::strcmp(ts_node_type(child), type) == 0) return child;
    }
    return std::nullopt;
}

// The opening and closing ranges of a block, when it has both.
std::optional<std::pair<TextRange, TextRange>> extractPair(TSNode block, const KeywordPairRules &rules)
{
    const uint32_t count = ts_node_child_count(block);
    if (rules.tagNames) {
        const auto start = firstChildOfType(block, "start_tag");
        const auto end = firstChildOfType(block, "end_tag");
        // An element without an end tag has no pair of its own, so the caller goes on to the
        // element around it.
        if (!start || !end) return std::nullopt;
        const TSNode open = firstChildOfType(*start, "tag_name").value_or(*start);
        const TSNode close = firstChildOfType(*end, "tag_name").value_or(*end);
        return std::pair{unitRange(open), unitRange(close)};
    }
    if (count == 0) return std::nullopt;
    const TSNode first = ts_node_child(block, 0);
    TSNode candidate = ts_node_child(block, count - 1);
    // Goes down one level only, and only into a named node; a bare "fi" is already the block's
    // last child and is taken as it is.
    if (rules.descend && ts_node_is_named(candidate) && ts_node_child_count(candidate) > 0)
        candidate = ts_node_child(candidate, ts_node_child_count(candidate) - 1);
    // A block whose last child is not a terminator, as while it is still being typed, gives no
    // pair. Nor does one with a single child, which would be paired with itself.
    if (!typeIn(candidate, rules.terminators) || ts_node_eq(candidate, first)) return std::nullopt;
    return std::pair{unitRange(first), unitRange(candidate)};
}

// Each clause child's first child, searched into clauses in turn.
void collectClauseKeywords(TSNode node, const KeywordPairRules &rules, std::vector<TextRange> &keywords)
{
    const uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        // Only clauses are entered, so the keywords of a block nested in the body stay out. The
        // recursion is for clauses that hold the next one, such as an "else" inside an "elsif".
        if (!ts_node_is_named(child) || !typeIn(child, rules.clauseTypes)) continue;
        if (ts_node_child_count(child) > 0) keywords.push_back(unitRange(ts_node_child(child, 0)));
        collectClauseKeywords(child, rules, keywords);
    }
}

bool within(TSNode inner, TSNode outer)
{
    return ts_node_start_byte(inner) >= ts_node_start_byte(outer) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

} // namespace

std::optional<std::pair<TextRange, TextRange>> matchKeywordPair(TSNode root, std::optional<wordloom::TreeSitterLanguage> language,
                                                                std::ptrdiff_t caret)
{
    const KeywordPairRules *rules = language ? keywordPairRules(*language) : nullptr;
    if (!rules || caret < 0 || ts_node_is_null(root)) return std::nullopt;
    // Tree-sitter offsets are 32-bit. A caret of 2147483648 would double to 4294967296 and wrap to
    // 0 in the cast below, so it is turned away here.
    if (uint64_t(caret) * 2 > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const uint32_t at = uint32_t(caret * 2);
    const TSNode start = ts_node_descendant_for_byte_range(root, at, at);
    if (ts_node_is_null(start)) return std::nullopt;

    std::optional<TSNode> clause;
    std::optional<TSNode> block;
    std::optional<std::pair<TextRange, TextRange>> ends;
    // Climbs from the caret outwards, keeping the first clause met. A block without a complete
    // pair does not end the climb, so an unfinished inner block falls back to the one around it.
    for (TSNode node = start; !ts_node_is_null(node); node = ts_node_parent(node)) {
        if (!clause && ts_node_is_named(node) && typeIn(node, rules->clauseTypes)) clause = node;
        if (typeIn(node, rules->blockTypes)) {
            if ((ends = extractPair(node, *rules))) {
                block = node;
                break;
            }
        }
    }
    if (!block) return std::nullopt;

    // A caret right behind a clause's last character may resolve to a node outside that clause, so
    // the unit before it is tried as well: caret 10 looks at bytes 18 to 20. The test for a caret
    // above 0 keeps at - 2 from wrapping.
    if (!clause && caret > 0) {
        const TSNode before = ts_node_descendant_for_byte_range(root, at - 2, at);
        // The unit before the caret may lie outside the block found, and its clause would then
        // belong to something else.
        if (!ts_node_is_null(before) && within(before, *block)) {
            for (TSNode node = before; !ts_node_is_null(node) && !ts_node_eq(node, *block); node = ts_node_parent(node)) {
                if (ts_node_is_named(node) && typeIn(node, rules->clauseTypes)) {
                    clause = node;
                    break;
                }
            }
        }
    }

    const TextRange current = clause && ts_node_child_count(*clause) > 0 ? unitRange(ts_node_child(*clause, 0)) : ends->first;
    std::vector<TextRange> keywords{ends->first};
    collectClauseKeywords(*block, *rules, keywords);
    keywords.push_back(ends->second);
    // The partner is simply the next element, so the list has to be in document order. With "if"
    // at 0, "else" at 10 and "end" at 20, a caret in the first branch gives "if" and "else", and
    // one in the else branch gives "else" and "end".
    std::stable_sort(keywords.begin(), keywords.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    TextRange partner = ends->second;
    const auto here = std::find(keywords.begin(), keywords.end(), current);
    // If current is not in the list or is its last element, the partner stays the closing word.
    if (here != keywords.end() && std::next(here) != keywords.end()) partner = *std::next(here);
    return std::pair{current, partner};
}

} // namespace tamb::editor
