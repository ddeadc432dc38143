#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tamb {

class Digest128Hasher;

// One item of a markdown list: its nesting level (0 outermost), the marker
// drawn in front of it ("•", "☐", "☑" or a number and ".") and its raw
// inline markdown.
struct MarkdownListItem {
    int level = 0;
    std::string marker;
    std::string text;
    friend bool operator==(const MarkdownListItem &, const MarkdownListItem &) = default;
};

// The list item that a nested block belongs to.
struct ListItemColumn {
    int level = 0;
    std::string marker;
    friend bool operator==(const ListItemColumn &, const ListItemColumn &) = default;
};

enum class TableAlignment { Leading, Center, Trailing };

// One parsed block of agent markdown. Inline markup stays in the texts as
// raw markdown; the inline renderer reads it later. Texts are UTF-8.
// A chunk has no equality: caches key on its fingerprint.
class MarkdownChunk {
public:
    // An ATX heading, level 1 to 6.
    struct Heading {
        int level = 1;
        std::string text;
    };
    // Source lines joined with "\n", each without its leading blanks.
    struct Paragraph {
        std::string text;
    };
    // Fenced or indented code; the language is the fence's info string.
    struct Code {
        std::optional<std::string> language;
        std::string text;
    };
    // A pipe table: every row has as many cells as the header, and there
    // is one alignment per column.
    struct Table {
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> rows;
        std::vector<TableAlignment> alignments;
    };
    struct List {
        std::vector<MarkdownListItem> items;
    };
    // Lines joined with "\n", quote markers removed.
    struct Quote {
        std::string text;
    };
    struct Rule {};
    // A block inside a list item; the payload may itself be one.
    struct ListItemBlock {
        ListItemColumn column;
        std::shared_ptr<const MarkdownChunk> payload;
    };

    using Value = std::variant<Heading, Paragraph, Code, Table, List, Quote, Rule, ListItemBlock>;

    template<typename Case, typename = std::enable_if_t<std::is_constructible_v<Value, Case &&>>>
    MarkdownChunk(Case value) : m_value(std::move(value)) {}
    static MarkdownChunk listItemBlock(ListItemColumn column, MarkdownChunk payload);

    const Value &value() const { return m_value; }
    template<typename Case>
    const Case *as() const { return std::get_if<Case>(&m_value); }
    template<typename Case>
    bool is() const { return std::holds_alternative<Case>(m_value); }

    // A heading, paragraph or quote whose text is blank once its break tags
    // are line feeds; a list whose every item is; a list item block around
    // a blank chunk. Code, tables and rules never are.
    bool isBlank() const;
    // Through every list item block to the chunk inside.
    const MarkdownChunk &innermost() const;
    // The list columns of a list item block, outermost first; empty for
    // any other chunk.
    std::vector<ListItemColumn> columns() const;
    // Feeds the case and the payload, in order, into the hasher.
    void fingerprint(Digest128Hasher &hasher) const;
    // A table's fingerprint in its parts: its start, each row in order,
    // then its end. A table that grows by rows goes on from a copy of the
    // hasher that took its earlier rows, without feeding them again.
    static void fingerprintTableStart(Digest128Hasher &hasher, const Table &table);
    static void fingerprintTableRow(Digest128Hasher &hasher, const std::vector<std::string> &row);
    static void fingerprintTableEnd(Digest128Hasher &hasher, std::size_t rowCount);
    // UTF-8 bytes of the chunk's texts (see the source for what counts).
    std::size_t textByteCount() const;
    // Whether a heading, paragraph, quote, list item or nested chunk holds
    // markdown image syntax or an <img> tag.
    bool containsImage() const;

private:
    Value m_value;
};

// A one-line-per-chunk text form for tests and failure messages.
std::string describe(const MarkdownChunk &chunk);
std::string describe(const std::vector<MarkdownChunk> &chunks);
void PrintTo(const MarkdownChunk &chunk, std::ostream *out);

} // namespace tamb
