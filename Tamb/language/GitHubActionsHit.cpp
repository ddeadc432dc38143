/*
 * Finds what lies under a text position in a workflow document and tells how far it extends. The
 * function hit takes the syntax tree's ancestor chain, picks the innermost scalar, and decides
 * whether it is a key, an input key under "with", or a value. Values are searched for ${{ }}
 * spans, and expressionHit then reads the dotted name at the position. Positions and ranges count
 * UTF-16 units of the whole text, while the strings placed in a result are UTF-8. The functions
 * keep no state between calls.
 */
#include "language/GitHubActionsHit.h"

#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <cstring>
#include <ostream>

namespace tamb::GitHubActions {

namespace {

bool isHitDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

TextRange rangeOf(TSNode node)
{
    // Tree offsets are in bytes and the text is UTF-16 with two bytes per unit, so halving them
    // gives indexes into the text.
    const auto start = static_cast<std::ptrdiff_t>(ts_node_start_byte(node) / 2);
    const auto end = static_cast<std::ptrdiff_t>(ts_node_end_byte(node) / 2);
    return {start, end - start};
}

std::string utf8Text(const std::optional<std::u16string> &text)
{
    return text ? utf8FromUtf16(*text) : std::string();
}

void printPath(const KeyPath &path, std::ostream *out)
{
    *out << "[";
    for (std::size_t index = 0; index < path.size(); ++index) *out << (index ? ", " : "") << path[index];
    *out << "]";
}

} // namespace

// ASCII only. The hyphen counts, so "fetch-depth" is one word; the dot does not, so expressionHit
// can use it as the separator between segments.
bool isWorkflowWordUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || isHitDigit(unit) || unit == u'_'
        || unit == u'-';
}

void PrintTo(const Subject &subject, std::ostream *out)
{
    if (const auto *key = std::get_if<KeySubject>(&subject)) {
        *out << "key ";
        printPath(key->path, out);
    } else if (const auto *value = std::get_if<ValueSubject>(&subject)) {
        *out << "value \"" << value->text << "\" ";
        printPath(value->path, out);
    } else if (const auto *expression = std::get_if<ExpressionSubject>(&subject)) {
        *out << "expression ";
        printPath(expression->segments, out);
        if (expression->function) *out << " function";
    } else if (const auto *uses = std::get_if<UsesSubject>(&subject)) {
        *out << "uses \"" << uses->text << "\"";
    } else if (const auto *input = std::get_if<InputSubject>(&subject)) {
        *out << "input " << input->name << " of \"" << input->uses << "\" ";
        printPath(input->path, out);
    }
}

// Relies on the Subject overload for the first part, then appends the range.
void PrintTo(const Hit &hit, std::ostream *out)
{
    PrintTo(hit.subject, out);
    *out << " at " << hit.range;
}

// Gives no spans when the range reaches outside the text. Each span pairs the range with its
// delimiters and the range between them: "a ${{ b }}" scanned from 0 has open 2 and close 8,
// giving {2, 8} and {5, 3}.
std::vector<ExpressionSpan> expressionSpans(std::u16string_view text, TextRange range)
{
    std::vector<ExpressionSpan> spans;
    if (range.location < 0 || range.end() > static_cast<std::ptrdiff_t>(text.size())) return spans;
    const std::u16string_view scope = text.substr(static_cast<std::size_t>(range.location),
                                                  static_cast<std::size_t>(range.length));
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = scope.find(u"${{", from);
        if (open == std::u16string_view::npos) break;
        const std::size_t close = scope.find(u"}}", open + 3);
        // An opening without a closing ends the scan, but spans already found are kept.
        if (close == std::u16string_view::npos) break;
        const std::ptrdiff_t base = range.location;
        spans.push_back({{base + std::ptrdiff_t(open), std::ptrdiff_t(close + 2 - open)},
                         {base + std::ptrdiff_t(open + 3), std::ptrdiff_t(close - open - 3)}});
        from = close + 2;
    }
    return spans;
}

std::optional<Hit> expressionHit(std::ptrdiff_t position, std::u16string_view text, TextRange expression)
{
    // Clamped to the text so that the lookups below stay in bounds even if the given range does
    // not.
    const std::ptrdiff_t start = std::max<std::ptrdiff_t>(expression.location, 0);
    const std::ptrdiff_t end = std::min<std::ptrdiff_t>(expression.end(), std::ptrdiff_t(text.size()));
    if (position < expression.location || position >= expression.end() || position < start || position >= end)
        return std::nullopt;
    const auto at = [&](std::ptrdiff_t index) { return text[static_cast<std::size_t>(index)]; };
    if (!isWorkflowWordUnit(at(position))) return std::nullopt;
    // An odd number of apostrophes before the position means it is inside a string literal. A
    // doubled apostrophe, the escape within a literal, adds two and so leaves the parity right.
    std::ptrdiff_t apostrophes = 0;
    for (std::ptrdiff_t index = start; index < position; ++index)
        if (at(index) == u'\'') ++apostrophes;
    if (apostrophes % 2 == 1) return std::nullopt;
    // The token grows left across dots but right only to the end of the current word. In
    // "github.event.name" with position 8, it runs from 0 to 12 and yields "github" and "event",
    // leaving out "name".
    std::ptrdiff_t tokenStart = position;
    while (tokenStart > start && (isWorkflowWordUnit(at(tokenStart - 1)) || at(tokenStart - 1) == u'.')) --tokenStart;
    std::ptrdiff_t tokenEnd = position;
    while (tokenEnd < end && isWorkflowWordUnit(at(tokenEnd))) ++tokenEnd;
    std::vector<std::string> segments;
    std::ptrdiff_t pieceStart = tokenStart;
    for (std::ptrdiff_t index = tokenStart; index <= tokenEnd; ++index) {
        if (index == tokenEnd || at(index) == u'.') {
            segments.push_back(utf8FromUtf16(text.substr(std::size_t(pieceStart), std::size_t(index - pieceStart))));
            pieceStart = index + 1;
        }
    }
    // Rejects numbers, and names whose start was cut off: in "a[0].b" the walk from "b" stops at
    // the bracket, so the first segment is empty.
    if (segments.front().empty() || (segments.front()[0] >= '0' && segments.front()[0] <= '9')) return std::nullopt;
    for (const std::string &segment : segments)
        if (segment.empty()) return std::nullopt;
    // The reported range covers only the segment under the position, {7, 5} in the example above,
    // though the subject carries the path up to it.
    std::ptrdiff_t segmentStart = position;
    while (segmentStart > tokenStart && at(segmentStart - 1) != u'.') --segmentStart;
    std::ptrdiff_t after = tokenEnd;
    while (after < end && at(after) == u' ') ++after;
    // Only an undotted name followed by a parenthesis, with optional spaces between, counts as a
    // function.
    const bool function = after < end && segments.size() == 1 && at(after) == u'(';
    return Hit{ExpressionSubject{std::move(segments), function}, {segmentStart, tokenEnd - segmentStart}};
}

std::optional<Hit> hit(std::ptrdiff_t position, TSNode root, std::u16string_view text)
{
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    if (position < 0 || position >= length || length > maxScanLength || ts_node_is_null(root)) return std::nullopt;
    const std::vector<Ancestor> chain = ancestors(position, root);
    // Searches from the end of the chain, so the scalar nearest the position wins.
    std::size_t scalarIndex = chain.size();
    while (scalarIndex > 0 && !isScalarNode(chain[scalarIndex - 1].node)) --scalarIndex;
    if (scalarIndex == 0) return std::nullopt;
    const std::size_t n = scalarIndex - 1;
    const TSNode scalar = chain[n].node;
    const TextRange range = rangeOf(scalar);
    KeyPath path = keyPath(chain.data(), chain.data() + n, text);
    std::string scalarString = utf8Text(scalarText(scalar, text));

    std::vector<std::size_t> pairIndexes;
    for (std::size_t index = 0; index < n; ++index)
        if (isPairNode(chain[index].node)) pairIndexes.push_back(index);

    if (!pairIndexes.empty()) {
        // The entry after the innermost pair is that pair's child on the way to the scalar; its
        // field name tells key from value. The index is at most n, so it exists.
        const Ancestor &inner = chain[pairIndexes.back() + 1];
        if (inner.field && std::strcmp(inner.field, "key") == 0) {
            if (path.size() >= 2 && path[path.size() - 2] == "with" && pairIndexes.size() >= 2) {
                const std::size_t withPair = pairIndexes[pairIndexes.size() - 2];
                if (withPair > 0) {
                    // The node just above the "with" pair is the mapping that should also hold
                    // "uses". Without a readable "uses" there, the result is a plain key.
                    const TSNode owner = chain[withPair - 1].node;
                    if (const std::optional<TSNode> uses = mappingValue(u"uses", owner, text))
                        if (const std::optional<std::u16string> reference = valueText(*uses, text))
                            return Hit{InputSubject{std::move(scalarString), utf8FromUtf16(*reference), std::move(path)},
                                       range};
                }
            }
            return Hit{KeySubject{std::move(path)}, range};
        }
    }

    // The first span holding the position decides; one that gives no
    // expression goes straight on to the value.
    bool held = false;
    for (const ExpressionSpan &span : expressionSpans(text, range)) {
        if (position < span.inner.location || position >= span.inner.end()) continue;
        if (std::optional<Hit> found = expressionHit(position, text, span.inner)) return found;
        held = true;
        break;
    }
    // An "if" value may be an expression without ${{ }}, so the whole scalar is tried.
    if (!held && !path.empty() && path.back() == "if")
        if (std::optional<Hit> found = expressionHit(position, text, range)) return found;
    if (!path.empty() && path.back() == "uses") return Hit{UsesSubject{std::move(scalarString)}, range};
    return Hit{ValueSubject{std::move(scalarString), std::move(path)}, range};
}

} // namespace tamb::GitHubActions
