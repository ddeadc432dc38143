#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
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

// A table's body rows, each a list of cells. Copies share one store that
// only grows at its end: a copy costs a pointer and a count, and a copy
// that adds rows after the store's last row writes them into the same
// store, where the copies before it do not see them. A streaming table
// grows a copy of its last parse row by row, so the rows the two have in
// common are known to be the same without reading them.
class TableRows {
public:
    using Row = std::vector<std::string>;
    using value_type = Row;
    using const_iterator = std::vector<Row>::const_iterator;
    using iterator = const_iterator;

    TableRows() = default;
    TableRows(std::initializer_list<Row> rows);
    TableRows(std::vector<Row> rows);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const Row &operator[](std::size_t index) const { return m_store->rows[index]; }
    const Row &back() const { return m_store->rows[m_count - 1]; }
    const_iterator begin() const { return m_store ? m_store->rows.cbegin() : const_iterator(); }
    const_iterator end() const { return m_store ? m_store->rows.cbegin() + std::ptrdiff_t(m_count) : const_iterator(); }

    void push_back(Row row);

    // How many leading rows this and `other` have equal: without reading
    // them for the rows both see in one store.
    std::size_t leadingRowsEqual(const TableRows &other) const;
    friend bool operator==(const TableRows &a, const TableRows &b)
    {
        return a.size() == b.size() && a.leadingRowsEqual(b) == a.size();
    }

private:
    struct Store {
        std::mutex appending; // held by a copy that adds rows
        std::vector<Row> rows; // only ever grows; never reallocated once shared
    };
    std::shared_ptr<Store> m_store;
    std::size_t m_count = 0;
};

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
        TableRows rows;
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
