#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb::GitHubActions {

// Reading keys and values out of a YAML syntax tree. The text is the
// document as UTF-16, the form the tree was parsed from, so a node's byte
// offsets are exactly twice its UTF-16 offsets. Every function is pure,
// answers none (or an empty list) instead of failing, and walks the tree
// without recursion, so a hostile, deeply nested document cannot exhaust
// the stack. Any thread may call them; a tree is read by one thread at a
// time.

struct TreeDeleter {
    void operator()(TSTree *tree) const { ts_tree_delete(tree); }
};
using YamlTree = std::unique_ptr<TSTree, TreeDeleter>;

// A fresh parse of the whole text with the registry's YAML grammar; none
// when the grammar is missing, the parser refuses it or the parse gives no
// tree. Nothing is cached. A tree with syntax errors is answered as it is.
YamlTree parseTree(std::u16string_view text);

// The last text parsed and its tree. Each keystroke in a workflow asks for
// the document again with the typed word replaced by a placeholder, which
// is the same text for every letter of the word: that text's tree is kept,
// and a fresh parse of a long document costs many milliseconds. A text
// that differs by an edit in its later half is parsed from the kept tree
// told of the edit (the YAML grammar's trees give back little of what
// follows an edit, so an edit early in the text is parsed afresh). Each
// tree answered is the one a fresh parse gives for its text. Its owner's
// thread only.
class ParseCache {
public:
    ParseCache();
    ~ParseCache();
    ParseCache(const ParseCache &) = delete;
    ParseCache &operator=(const ParseCache &) = delete;

    // The tree of `text`, kept with the text until the next call; none as
    // for parseTree, and then nothing is kept.
    const TSTree *parse(std::u16string text);
    // The text the kept tree is of.
    std::u16string_view text() const { return m_text; }
    // How many parses of a text not kept began without a kept tree.
    int freshParses() const { return m_freshParses; }

private:
    std::unique_ptr<TSParser, void (*)(TSParser *)> m_parser{nullptr, ts_parser_delete};
    std::u16string m_text;
    YamlTree m_tree;
    int m_freshParses = 0;
};

// The node itself when it is a scalar, else the first scalar below it in
// document order.
std::optional<TSNode> firstScalar(TSNode node);

// The first scalar's text: without its quotes for a quoted scalar (escapes
// stay as written), otherwise trimmed of white space at both ends; a block
// scalar keeps its indicator line here.
std::optional<std::u16string> scalarText(TSNode node, std::u16string_view text);

// scalarText split at line feeds, each line trimmed of spaces, tabs and a
// carriage return; a block scalar's indicator line is dropped.
std::optional<std::vector<std::u16string>> valueLines(TSNode node, std::u16string_view text);

// The value lines joined by single spaces; none when that is empty.
std::optional<std::u16string> valueText(TSNode node, std::u16string_view text);

// The node itself when it is a mapping, else the first mapping below it,
// never looking inside scalars or sequences.
std::optional<TSNode> mappingNode(TSNode node);

struct MappingEntry {
    std::u16string key;
    TSNode value;
};

// The mapping's pairs that have both a key and a value, in document order.
std::vector<MappingEntry> mappingEntries(TSNode mapping, std::u16string_view text);

// The value of the first entry whose key text equals `key` exactly.
std::optional<TSNode> mappingValue(std::u16string_view key, TSNode mapping, std::u16string_view text);

// Walks `keyPath` from the root's top-level mapping; none on the first
// missing key and for an empty path.
std::optional<TSNode> valueNode(TSNode root, const std::vector<std::u16string_view> &keyPath, std::u16string_view text);

// The named children of the first sequence at or below the node (looking
// through mappings, never into scalars); empty when there is none.
std::vector<TSNode> sequenceItems(TSNode node);

// The keys under `jobs`, in document order.
std::vector<std::u16string> jobIds(TSNode root, std::u16string_view text);

// The mappings among the steps of the job, or without a job those of a
// composite action (`runs` → `steps`), in document order.
std::vector<TSNode> stepMappings(const std::optional<std::u16string> &jobId, TSNode root, std::u16string_view text);

// One step down from the root towards a position: the node and the field
// name it hangs under in its parent (null for none).
struct Ancestor {
    TSNode node;
    const char *field = nullptr;
};

// The nodes whose byte range holds the UTF-16 position, from the root (with
// no field) down to the deepest, through named and anonymous children
// alike. Only the root for a position outside the tree.
std::vector<Ancestor> ancestors(std::ptrdiff_t position, TSNode root);

// The key path (UTF-8) that a run of ancestors spells: the key of each
// mapping pair, and "[]" for each sequence item or flow sequence.
std::vector<std::string> keyPath(const Ancestor *begin, const Ancestor *end, std::u16string_view text);

// The job whose definition holds the position: the second element of the
// position's key path when the first is "jobs".
std::optional<std::string> enclosingJob(std::ptrdiff_t position, TSNode root, std::u16string_view text);

// Node kinds shared with the caret analysis.
bool isScalarNode(TSNode node);
bool isPairNode(TSNode node);
// The node's range of the text, cut to the text when the node runs past it.
std::u16string_view nodeText(TSNode node, std::u16string_view text);

} // namespace tamb::GitHubActions
