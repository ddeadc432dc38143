/*
 * Answers questions about a parsed markdown block by visiting its variant: whether it is blank,
 * how many text bytes it has, whether it holds an image, what digest identifies it and how it
 * reads as one line of text. A list item block passes such a question on to its payload, so nested
 * blocks recurse until a block of another kind answers. The rest is the row storage of tables,
 * where copies share one store and a count per copy says how much of it that copy sees. Table
 * digests go in as start, rows, end, in that order, and the whole-chunk digest uses the same three
 * steps, so a table fed row by row gives the same result.
 */
#include "assistant/ui/markdown/MarkdownChunk.h"

#include "assistant/ui/transcript/InlineImageMarkup.h"
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "foundation/Digest128.h"

#include <algorithm>
#include <sstream>

namespace tamb {

namespace {

// Merges several lambdas into one visitor by inheriting their call operators. Overload resolution
// prefers a lambda that names the exact type over a generic one, so a const auto & case catches
// just what the others leave. A visit without such a case stops compiling when the variant gains
// an alternative, which forces fingerprint and describeInto to be extended.
template<typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets a visitor be written as Overloaded{...} with the lambda types deduced, since they cannot be
// named.
template<typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

MarkdownChunk MarkdownChunk::listItemBlock(ListItemColumn column, MarkdownChunk payload)
{
    // The payload moves into a shared const object, so copying the block copies a pointer, and no
    // copy can change the payload under another.
    return MarkdownChunk(ListItemBlock{std::move(column), std::make_shared<const MarkdownChunk>(std::move(payload))});
}

bool MarkdownChunk::isBlank() const
{
    return std::visit(Overloaded{
                          [](const Heading &heading) { return AssistantMarkdown::isBlankText(heading.text); },
                          [](const Paragraph &paragraph) { return AssistantMarkdown::isBlankText(paragraph.text); },
                          [](const Quote &quote) { return AssistantMarkdown::isBlankText(quote.text); },
                          [](const List &list) {
                              for (const MarkdownListItem &item : list.items)
                                  if (!AssistantMarkdown::isBlankText(item.text)) return false;
                              // A list without items also ends here and counts as blank.
                              return true;
                          },
                          [](const ListItemBlock &block) { return block.payload->isBlank(); },
                          [](const auto &) { return false; },
                      },
                      m_value);
}

// Returns the chunk itself when it is no list item block. The reference points into this chunk or
// a payload it keeps alive, so it must not outlive them.
const MarkdownChunk &MarkdownChunk::innermost() const
{
    const MarkdownChunk *chunk = this;
    while (const auto *block = chunk->as<ListItemBlock>()) chunk = block->payload.get();
    return *chunk;
}

std::vector<ListItemColumn> MarkdownChunk::columns() const
{
    std::vector<ListItemColumn> out;
    const MarkdownChunk *chunk = this;
    while (const auto *block = chunk->as<ListItemBlock>()) {
        // Going from outside in gives the order: a block at level 1 wrapped in one at level 0
        // yields the columns 0, 1.
        out.push_back(block->column);
        chunk = block->payload.get();
    }
    return out;
}

void MarkdownChunk::fingerprintTableStart(Digest128Hasher &hasher, const Table &table)
{
    // The first number fed tells the kinds apart, 0 to 7 in the order of the variant's
    // alternatives. Without it a heading's or a quote's text could feed the same data as another
    // kind's.
    hasher.add(3);
    hasher.add(uint64_t(table.header.size()));
    for (const std::string &cell : table.header) hasher.add(std::string_view(cell));
    hasher.add(uint64_t(table.alignments.size()));
    for (TableAlignment alignment : table.alignments) hasher.add(int(alignment));
}

// Each row is marked, and the end marked apart, so the rows need not be
// counted before they are fed.
void MarkdownChunk::fingerprintTableRow(Digest128Hasher &hasher, const std::vector<std::string> &row)
{
    hasher.add(uint64_t(1));
    hasher.add(uint64_t(row.size()));
    for (const std::string &cell : row) hasher.add(std::string_view(cell));
}

void MarkdownChunk::fingerprintTableEnd(Digest128Hasher &hasher, std::size_t rowCount)
{
    // A table with rows a b and c d feeds, after its start, 1, 2, a, b, then 1, 2, c, d, then 0,
    // 2. The 0 stands where the next row's 1 would, so an end cannot be taken for another row.
    hasher.add(uint64_t(0));
    hasher.add(uint64_t(rowCount));
}

void MarkdownChunk::fingerprint(Digest128Hasher &hasher) const
{
    std::visit(Overloaded{
                   [&](const Heading &heading) {
                       hasher.add(0);
                       hasher.add(heading.level);
                       hasher.add(std::string_view(heading.text));
                   },
                   [&](const Paragraph &paragraph) {
                       hasher.add(1);
                       hasher.add(std::string_view(paragraph.text));
                   },
                   [&](const Code &code) {
                       hasher.add(2);
                       // Whether a language exists goes in first, so a block with no language
                       // differs from one whose language is empty.
                       hasher.add(code.language.has_value());
                       if (code.language) hasher.add(std::string_view(*code.language));
                       hasher.add(std::string_view(code.text));
                   },
                   [&](const Table &table) {
                       fingerprintTableStart(hasher, table);
                       for (const auto &row : table.rows) fingerprintTableRow(hasher, row);
                       fingerprintTableEnd(hasher, table.rows.size());
                   },
                   [&](const List &list) {
                       hasher.add(4);
                       hasher.add(uint64_t(list.items.size()));
                       for (const MarkdownListItem &item : list.items) {
                           hasher.add(item.level);
                           hasher.add(std::string_view(item.marker));
                           hasher.add(std::string_view(item.text));
                       }
                   },
                   [&](const Quote &quote) {
                       hasher.add(5);
                       hasher.add(std::string_view(quote.text));
                   },
                   [&](const Rule &) { hasher.add(6); },
                   [&](const ListItemBlock &block) {
                       hasher.add(7);
                       hasher.add(block.column.level);
                       hasher.add(std::string_view(block.column.marker));
                       // The payload feeds its own kind number after this column, so the digest
                       // covers the whole path of columns as well as the content.
                       block.payload->fingerprint(hasher);
                   },
               },
               m_value);
}

// Counts bytes, not characters. A code block's language, a table's alignments and the marker of a
// list item block are left out, while a list's own markers count: an item with marker "•" (3
// bytes) and text "ab" adds 5.
std::size_t MarkdownChunk::textByteCount() const
{
    return std::visit(Overloaded{
                          [](const Heading &heading) { return heading.text.size(); },
                          [](const Paragraph &paragraph) { return paragraph.text.size(); },
                          [](const Quote &quote) { return quote.text.size(); },
                          [](const Code &code) { return code.text.size(); },
                          [](const Table &table) {
                              std::size_t count = 0;
                              for (const std::string &cell : table.header) count += cell.size();
                              for (const auto &row : table.rows)
                                  for (const std::string &cell : row) count += cell.size();
                              return count;
                          },
                          [](const List &list) {
                              std::size_t count = 0;
                              for (const MarkdownListItem &item : list.items) count += item.marker.size() + item.text.size();
                              return count;
                          },
                          [](const Rule &) { return std::size_t(0); },
                          [](const ListItemBlock &block) { return block.payload->textByteCount(); },
                      },
                      m_value);
}

// Stops at the first list item that matches. Code, tables and rules take the last case and give
// false without their text being read.
bool MarkdownChunk::containsImage() const
{
    return std::visit(Overloaded{
                          [](const Heading &heading) { return containsInlineImageMarkup(heading.text); },
                          [](const Paragraph &paragraph) { return containsInlineImageMarkup(paragraph.text); },
                          [](const Quote &quote) { return containsInlineImageMarkup(quote.text); },
                          [](const List &list) {
                              for (const MarkdownListItem &item : list.items)
                                  if (containsInlineImageMarkup(item.text)) return true;
                              return false;
                          },
                          [](const ListItemBlock &block) { return block.payload->containsImage(); },
                          [](const auto &) { return false; },
                      },
                      m_value);
}

namespace {

// Escaping line feeds keeps a chunk on one line, and escaping quotes and backslashes keeps the end
// of the text unambiguous. Bytes of multi-byte UTF-8 characters never equal these ASCII ones, so
// they pass through whole.
void escaped(std::ostream &out, std::string_view text)
{
    out << '"';
    for (char c : text) {
        if (c == '\n') out << "\\n";
        else if (c == '\t') out << "\\t";
        else if (c == '\r') out << "\\r";
        else if (c == '"' || c == '\\') out << '\\' << c;
        else out << c;
    }
    out << '"';
}

// Writes no line feed at the end, so the recursion for a nested block can go on in the same line,
// as in: in(0 •) code "sh" "ls".
void describeInto(std::ostream &out, const MarkdownChunk &chunk)
{
    std::visit(Overloaded{
                   [&](const MarkdownChunk::Heading &heading) {
                       out << "heading " << heading.level << ' ';
                       escaped(out, heading.text);
                   },
                   [&](const MarkdownChunk::Paragraph &paragraph) {
                       out << "paragraph ";
                       escaped(out, paragraph.text);
                   },
                   [&](const MarkdownChunk::Code &code) {
                       out << "code ";
                       if (code.language) escaped(out, *code.language);
                       else out << '-';
                       out << ' ';
                       escaped(out, code.text);
                   },
                   [&](const MarkdownChunk::Table &table) {
                       out << "table [";
                       for (std::size_t i = 0; i < table.header.size(); ++i) {
                           if (i) out << ' ';
                           escaped(out, table.header[i]);
                       }
                       out << "] align ";
                       for (TableAlignment alignment : table.alignments)
                           out << (alignment == TableAlignment::Leading ? 'L' : alignment == TableAlignment::Center ? 'C' : 'R');
                       for (const auto &row : table.rows) {
                           out << " [";
                           for (std::size_t i = 0; i < row.size(); ++i) {
                               if (i) out << ' ';
                               escaped(out, row[i]);
                           }
                           out << ']';
                       }
                   },
                   [&](const MarkdownChunk::List &list) {
                       out << "list";
                       for (const MarkdownListItem &item : list.items) {
                           out << " (" << item.level << ' ' << item.marker << ' ';
                           escaped(out, item.text);
                           out << ')';
                       }
                   },
                   [&](const MarkdownChunk::Quote &quote) {
                       out << "quote ";
                       escaped(out, quote.text);
                   },
                   [&](const MarkdownChunk::Rule &) { out << "rule"; },
                   [&](const MarkdownChunk::ListItemBlock &block) {
                       out << "in(" << block.column.level << ' ' << block.column.marker << ") ";
                       describeInto(out, *block.payload);
                   },
               },
               chunk.value());
}

} // namespace

TableRows::TableRows(std::initializer_list<Row> rows) : TableRows(std::vector<Row>(rows)) {}

TableRows::TableRows(std::vector<Row> rows)
{
    // No rows means no store, the same state as a default-constructed object; begin and end then
    // return equal empty iterators.
    if (rows.empty()) return;
    // The count is taken before the vector is moved from.
    m_count = rows.size();
    m_store = std::make_shared<Store>();
    m_store->rows = std::move(rows);
}

void TableRows::push_back(Row row)
{
    if (m_store) {
        // Only the copy that sees the store's last row may write after it;
        // and the rows stay where they are while another copy may read them.
        std::lock_guard lock(m_store->appending);
        std::vector<Row> &rows = m_store->rows;
        // Rows after this copy's that no other copy sees any more (a
        // streaming table's last, growing row, whose copy is gone) give
        // way to the new one.
        if (rows.size() > m_count && m_store.use_count() == 1) rows.resize(m_count);
        // Writing in place needs this copy to see the store's last row, and either spare capacity
        // or no other owner. Spare capacity means the vector does not reallocate, so rows other
        // copies are reading stay put. Example: A has 3 rows and its copy B appends a fourth in
        // place; if A appends while B lives, the store holds 4 rows against A's 3, so A goes on to
        // a store of its own.
        if (rows.size() == m_count && (rows.size() < rows.capacity() || m_store.use_count() == 1)) {
            rows.push_back(std::move(row));
            ++m_count;
            return;
        }
    }
    // A store of its own, with room to grow in place.
    auto store = std::make_shared<Store>();
    // Doubling keeps copying rare while a table grows: from 0 rows it reserves 16, from 20 rows
    // 42.
    store->rows.reserve(std::max<std::size_t>(16, 2 * (m_count + 1)));
    // The rows are copied rather than moved because other copies may still read the old store, and
    // just the first m_count, since later ones belong to another copy.
    if (m_store) store->rows.assign(m_store->rows.begin(), m_store->rows.begin() + std::ptrdiff_t(m_count));
    store->rows.push_back(std::move(row));
    // This may destroy the old store together with its mutex, so it has to come after the block
    // above has released the lock.
    m_store = std::move(store);
    ++m_count;
}

std::size_t TableRows::leadingRowsEqual(const TableRows &other) const
{
    const std::size_t common = std::min(m_count, other.m_count);
    // Rows that a copy sees in a shared store are not altered, so the shorter count is the answer:
    // copies of 5 and 3 rows have 3 in common.
    if (m_store == other.m_store) return common;
    // Different stores are compared cell by cell up to the first row that differs; equal rows
    // after that one do not count.
    std::size_t same = 0;
    while (same < common && (*this)[same] == other[same]) ++same;
    return same;
}

std::string describe(const MarkdownChunk &chunk)
{
    std::ostringstream out;
    describeInto(out, chunk);
    return out.str();
}

std::string describe(const std::vector<MarkdownChunk> &chunks)
{
    std::ostringstream out;
    for (const MarkdownChunk &chunk : chunks) {
        describeInto(out, chunk);
        out << '\n';
    }
    return out.str();
}

// GoogleTest finds this function by its name and signature and uses it to print a chunk in a
// failed assertion.
void PrintTo(const MarkdownChunk &chunk, std::ostream *out) { *out << describe(chunk); }

} // namespace tamb
