/*
 * Parses YAML with tree-sitter and answers questions about the tree: which value lies under a key
 * path, which items a list holds, which keys enclose a position. Lookups go down from the root by
 * turns of mappingNode, which gets past wrapper nodes to a mapping, and mappingValue, which picks
 * an entry; position queries run from ancestors through keyPath to enclosingJob. Text is cut out
 * by nodeText, so the text passed must be the one parsed. Nodes handed out only refer to the tree
 * and must not be used after it is deleted. ParseCache alone keeps state between calls.
 */
#include "language/GitHubActionsTree.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/Utf8.h"
#include "syntax/TextPositions.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tamb::GitHubActions {

namespace {

// The trees are parsed from the text as it is held, UTF-16.
constexpr TSInputEncoding utf16Encoding = std::endian::native == std::endian::little ? TSInputEncodingUTF16LE : TSInputEncodingUTF16BE;

bool kindIs(TSNode node, const char *name)
{
    return std::strcmp(ts_node_type(node), name) == 0;
}

bool isScalar(TSNode node)
{
    const char *type = ts_node_type(node);
    return std::strcmp(type, "plain_scalar") == 0 || std::strcmp(type, "double_quote_scalar") == 0
        || std::strcmp(type, "single_quote_scalar") == 0 || std::strcmp(type, "block_scalar") == 0;
}

bool isPair(TSNode node)
{
    return kindIs(node, "block_mapping_pair") || kindIs(node, "flow_pair");
}

bool isMapping(TSNode node)
{
    return kindIs(node, "block_mapping") || kindIs(node, "flow_mapping");
}

bool isSequence(TSNode node)
{
    return kindIs(node, "block_sequence") || kindIs(node, "flow_sequence");
}

enum class Step { stop, descend, skip };

// Visits `node` and then its descendants in document order, as long as
// `visit` asks to; a tree cursor keeps the walk off the call stack.
template<typename Visit>
void walk(TSNode node, Visit visit)
{
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    std::size_t depth = 0;
    for (;;) {
        const Step step = visit(ts_tree_cursor_current_node(&cursor), depth);
        if (step == Step::stop) break;
        if (step == Step::descend && ts_tree_cursor_goto_first_child(&cursor)) {
            ++depth;
            continue;
        }
        bool moved = false;
        // Climbs until an ancestor has a next sibling. The depth test keeps the walk inside the
        // starting node: back at depth 0 the walk ends instead of moving on to that node's own
        // siblings.
        while (!moved && depth > 0) {
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                moved = true;
            } else {
                ts_tree_cursor_goto_parent(&cursor);
                --depth;
            }
        }
        if (!moved) break;
    }
    ts_tree_cursor_delete(&cursor);
}

bool isWhiteSpaceOrNewline(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

template<typename Predicate>
std::u16string_view trimmed(std::u16string_view text, Predicate isTrimmed)
{
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

// A node of some other, longer text is cut to this one rather than read
// past its end.
std::u16string_view nodeText(TSNode node, std::u16string_view text)
{
    // Two bytes make one UTF-16 unit: bytes 10 to 16 are units 5 to 8. In a text of only 6 units
    // the end is cut to 6 and one unit remains; a node wholly past the end gives an empty view.
    const std::size_t start = std::min<std::size_t>(ts_node_start_byte(node) / 2, text.size());
    const std::size_t end = std::min<std::size_t>(ts_node_end_byte(node) / 2, text.size());
    return text.substr(start, end > start ? end - start : 0);
}

bool isScalarNode(TSNode node)
{
    return isScalar(node);
}

bool isPairNode(TSNode node)
{
    return isPair(node);
}

YamlTree parseTree(std::u16string_view text)
{
    const TSLanguage *language = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::yaml);
    if (!language) return nullptr;
    // The parser takes the length as a 32-bit count of bytes. The longest text let through has
    // 2147483647 units, which makes 4294967294 bytes and still fits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2) return nullptr;
    TSParser *parser = ts_parser_new();
    if (!parser) return nullptr;
    YamlTree tree;
    if (ts_parser_set_language(parser, language)) {
        tree.reset(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<std::uint32_t>(text.size() * 2), utf16Encoding));
    }
    ts_parser_delete(parser);
    return tree;
}

ParseCache::ParseCache() = default;
ParseCache::~ParseCache() = default;

// Answers from the kept tree when the text is unchanged; otherwise finds the replaced span and
// parses either from an edited copy of the kept tree or from nothing. The cache owns the tree
// returned, and a call with another text deletes it.
const TSTree *ParseCache::parse(std::u16string text)
{
    // The test of m_tree matters for an empty text, which equals the cleared m_text although no
    // tree is kept.
    if (m_tree && text == m_text) return m_tree.get();
    const auto forget = [this] {
        m_tree.reset();
        m_text.clear();
        return nullptr;
    };
    if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2) return forget();
    if (!m_parser) {
        const TSLanguage *language = wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::yaml);
        if (!language) return forget();
        m_parser.reset(ts_parser_new());
        if (!m_parser || !ts_parser_set_language(m_parser.get(), language)) {
            m_parser.reset();
            return forget();
        }
    }
    // The units both texts share at the start and at the end stand; the
    // span between was replaced.
    const std::u16string_view before = m_text;
    const std::u16string_view after = text;
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    // Limiting the tail to what the head left over keeps the two from overlapping. From `aa` to
    // `aaa` the head is 2 and the tail 0, an insertion at 2; without the limit the tail would
    // claim the same two units again.
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    YamlTree edited;
    if (m_tree && head >= after.size() / 2) {
        // The edit keeps to whole characters.
        const auto low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
        // When two characters share a high surrogate and differ in the low one, the head ends
        // between the halves; stepping back puts the whole pair into the edit. The tail gives up a
        // leading low surrogate for the same reason.
        if (head > 0 && head < after.size() && low(after[head])) --head;
        if (tail > 0 && low(after[after.size() - tail])) --tail;
        const TSPoint start = syntax::treePoint(std::int64_t(head), syntax::U16TextSource(after));
        // Both ends are found by leaving off the tail. With 20 units before, 22 after, a head of
        // 12 and a tail of 6, units 12 to 14 of the old text became units 12 to 16 of the new one.
        const TSInputEdit edit{syntax::byteOffset(std::int64_t(head)),
                               syntax::byteOffset(std::int64_t(before.size() - tail)),
                               syntax::byteOffset(std::int64_t(after.size() - tail)),
                               start,
                               syntax::pointAfterInsert(start, before.substr(head, before.size() - tail - head)),
                               syntax::pointAfterInsert(start, after.substr(head, after.size() - tail - head))};
        // The parser needs an old tree whose offsets already match the new text. Editing a copy
        // leaves the kept tree true to m_text until the new one replaces it.
        edited.reset(ts_tree_copy(m_tree.get()));
        ts_tree_edit(edited.get(), &edit);
    } else {
        ++m_freshParses;
    }
    m_tree.reset(ts_parser_parse_string_encoding(m_parser.get(), edited.get(), reinterpret_cast<const char *>(after.data()),
                                                 static_cast<std::uint32_t>(after.size() * 2), utf16Encoding));
    if (!m_tree) {
        // A parser left mid-parse starts the next one afresh.
        ts_parser_reset(m_parser.get());
        return forget();
    }
    // The text may move only after the parse: `before` and `after` are views of the two strings
    // and must not be used from here on.
    m_text = std::move(text);
    return m_tree.get();
}

std::optional<TSNode> firstScalar(TSNode node)
{
    if (ts_node_is_null(node)) return std::nullopt;
    std::optional<TSNode> found;
    walk(node, [&](TSNode current, std::size_t) {
        if (!isScalar(current)) return Step::descend;
        found = current;
        return Step::stop;
    });
    return found;
}

std::optional<std::u16string> scalarText(TSNode node, std::u16string_view text)
{
    const std::optional<TSNode> scalar = firstScalar(node);
    if (!scalar) return std::nullopt;
    const std::u16string_view raw = nodeText(*scalar, text);
    if (kindIs(*scalar, "double_quote_scalar") || kindIs(*scalar, "single_quote_scalar")) {
        // A node cut to a shorter text can have fewer units than its two quotes, and subtracting 2
        // from that size would wrap around.
        if (raw.size() < 2) return std::u16string();
        return std::u16string(raw.substr(1, raw.size() - 2));
    }
    return std::u16string(trimmed(raw, isWhiteSpaceOrNewline));
}

std::optional<std::vector<std::u16string>> valueLines(TSNode node, std::u16string_view text)
{
    const std::optional<std::u16string> scalar = scalarText(node, text);
    if (!scalar) return std::nullopt;
    // A carriage return belongs to the line break of a file saved with
    // CRLF line ends, not to the value.
    const auto isLineSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    std::vector<std::u16string> lines;
    std::u16string_view rest = *scalar;
    for (;;) {
        // Without a further line feed, substr takes the whole rest, so even an empty scalar gives
        // one line. The erase below relies on that.
        const std::size_t feed = rest.find(u'\n');
        lines.emplace_back(trimmed(rest.substr(0, feed), isLineSpace));
        if (feed == std::u16string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    const std::optional<TSNode> first = firstScalar(node);
    // `|` followed by the lines `a` and `b` was split into three, and the first goes. A block
    // scalar without content leaves an empty list, which valueText turns into none.
    if (first && kindIs(*first, "block_scalar")) lines.erase(lines.begin());
    return lines;
}

std::optional<std::u16string> valueText(TSNode node, std::u16string_view text)
{
    const std::optional<std::vector<std::u16string>> lines = valueLines(node, text);
    if (!lines || lines->empty()) return std::nullopt;
    std::u16string joined;
    for (std::size_t index = 0; index < lines->size(); ++index) {
        if (index > 0) joined += u' ';
        joined += (*lines)[index];
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

// A key's value is usually a wrapper node around its content, so a list sits below the start and
// is skipped: the answer is none, not the mapping inside the list's first item.
std::optional<TSNode> mappingNode(TSNode node)
{
    if (ts_node_is_null(node)) return std::nullopt;
    std::optional<TSNode> found;
    walk(node, [&](TSNode current, std::size_t depth) {
        if (isMapping(current)) {
            found = current;
            return Step::stop;
        }
        // Below the starting node, a scalar or a sequence never holds the
        // mapping that is meant.
        if (depth > 0 && (isScalar(current) || isSequence(current))) return Step::skip;
        return Step::descend;
    });
    return found;
}

std::vector<MappingEntry> mappingEntries(TSNode mapping, std::u16string_view text)
{
    std::vector<MappingEntry> entries;
    if (ts_node_is_null(mapping)) return entries;
    TSTreeCursor cursor = ts_tree_cursor_new(mapping);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
        do {
            const TSNode pair = ts_tree_cursor_current_node(&cursor);
            // `continue` in a do-while goes to the condition, so the cursor still advances past a
            // child that is not a pair, such as a comment.
            if (!isPair(pair)) continue;
            const TSNode key = ts_node_child_by_field_name(pair, "key", 3);
            const TSNode value = ts_node_child_by_field_name(pair, "value", 5);
            // A pair such as `push:` with nothing after the colon has no value node, so lookups
            // treat its key as missing.
            if (ts_node_is_null(key) || ts_node_is_null(value)) continue;
            std::optional<std::u16string> keyText = scalarText(key, text);
            entries.push_back({keyText ? std::move(*keyText) : std::u16string(nodeText(key, text)), value});
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
    return entries;
}

std::optional<TSNode> mappingValue(std::u16string_view key, TSNode mapping, std::u16string_view text)
{
    for (const MappingEntry &entry : mappingEntries(mapping, text))
        if (entry.key == key) return entry.value;
    return std::nullopt;
}

std::optional<TSNode> valueNode(TSNode root, const std::vector<std::u16string_view> &keyPath, std::u16string_view text)
{
    if (keyPath.empty()) return std::nullopt;
    std::optional<TSNode> mapping = mappingNode(root);
    for (std::size_t index = 0; index < keyPath.size(); ++index) {
        if (!mapping) return std::nullopt;
        const std::optional<TSNode> value = mappingValue(keyPath[index], *mapping, text);
        // The last key may have a value of any kind, while each earlier one must lead to a
        // mapping. For `jobs`, `build`, `steps`, a scalar under `build` ends the walk with none.
        if (!value || index + 1 == keyPath.size()) return value;
        mapping = mappingNode(*value);
    }
    return std::nullopt;
}

std::vector<TSNode> sequenceItems(TSNode node)
{
    std::vector<TSNode> items;
    if (ts_node_is_null(node)) return items;
    // Stopping at the first sequence with children keeps nested lists whole: `[a, [b, c]]` gives
    // two items. Named children leave out brackets and commas.
    walk(node, [&](TSNode current, std::size_t) {
        if (isScalar(current)) return Step::skip;
        if (!isSequence(current)) return Step::descend;
        const std::uint32_t count = ts_node_named_child_count(current);
        for (std::uint32_t index = 0; index < count; ++index) items.push_back(ts_node_named_child(current, index));
        // An empty sequence lets the search go on to the next one.
        return items.empty() ? Step::skip : Step::stop;
    });
    return items;
}

std::vector<std::u16string> jobIds(TSNode root, std::u16string_view text)
{
    std::vector<std::u16string> ids;
    const std::optional<TSNode> jobs = valueNode(root, {u"jobs"}, text);
    const std::optional<TSNode> mapping = jobs ? mappingNode(*jobs) : std::nullopt;
    if (!mapping) return ids;
    for (MappingEntry &entry : mappingEntries(*mapping, text)) ids.push_back(std::move(entry.key));
    return ids;
}

std::vector<TSNode> stepMappings(const std::optional<std::u16string> &jobId, TSNode root, std::u16string_view text)
{
    std::vector<TSNode> steps;
    const std::optional<TSNode> value = jobId ? valueNode(root, {u"jobs", *jobId, u"steps"}, text)
                                              : valueNode(root, {u"runs", u"steps"}, text);
    if (!value) return steps;
    for (TSNode item : sequenceItems(*value))
        if (const std::optional<TSNode> mapping = mappingNode(item)) steps.push_back(*mapping);
    return steps;
}

std::vector<Ancestor> ancestors(std::ptrdiff_t position, TSNode root)
{
    std::vector<Ancestor> result{{root, nullptr}};
    // Byte offsets are 32-bit.
    if (position < 0 || position >= std::numeric_limits<std::int32_t>::max() / 2 || ts_node_is_null(root))
        return result;
    const auto byte = static_cast<std::uint32_t>(position * 2);
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    // This moves to the first child that ends after the byte, which may also start after it. With
    // children at bytes 10 to 14 and 18 to 24, byte 16 leads to the second, and the range test
    // below stops there.
    while (ts_tree_cursor_goto_first_child_for_byte(&cursor, byte) >= 0) {
        const TSNode child = ts_tree_cursor_current_node(&cursor);
        if (byte < ts_node_start_byte(child) || byte >= ts_node_end_byte(child)) break;
        result.push_back({child, ts_tree_cursor_current_field_name(&cursor)});
    }
    ts_tree_cursor_delete(&cursor);
    return result;
}

// A block item has a node of its own, while in a flow list the sequence itself supplies the `[]`;
// counting block_sequence as well would give two for one level. A position in a step's `run`
// spells `jobs`, `build`, `steps`, `[]`, `run`.
std::vector<std::string> keyPath(const Ancestor *begin, const Ancestor *end, std::u16string_view text)
{
    std::vector<std::string> path;
    for (const Ancestor *ancestor = begin; ancestor != end; ++ancestor) {
        const TSNode node = ancestor->node;
        if (isPair(node)) {
            const TSNode key = ts_node_child_by_field_name(node, "key", 3);
            if (ts_node_is_null(key)) continue;
            const std::optional<std::u16string> keyText = scalarText(key, text);
            path.push_back(utf8FromUtf16(keyText ? std::u16string_view(*keyText) : nodeText(key, text)));
        } else if (kindIs(node, "block_sequence_item") || kindIs(node, "flow_sequence")) {
            path.emplace_back("[]");
        }
    }
    return path;
}

std::optional<std::string> enclosingJob(std::ptrdiff_t position, TSNode root, std::u16string_view text)
{
    const std::vector<Ancestor> chain = ancestors(position, root);
    std::vector<std::string> path = keyPath(chain.data(), chain.data() + chain.size(), text);
    // On the `jobs` key itself the path has one element and the answer is none; on a job's own key
    // it already has two, so that job counts as enclosing the position.
    if (path.size() < 2 || path.front() != "jobs") return std::nullopt;
    return std::move(path[1]);
}

} // namespace tamb::GitHubActions
