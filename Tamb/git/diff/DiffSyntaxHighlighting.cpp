/*
 * Colours a diff by running the tree-sitter highlighter over text and cutting the resulting spans
 * into pieces per line number. The whole-file way highlights the full side texts, after checking
 * that the rows match them, and can reuse a highlighter kept by the caller between calls. The row
 * way rebuilds a snippet for each side of each run of rows between hunk headers. The entry point
 * without a highlighter tries the whole file first and falls back to rows.
 */
#include "git/diff/DiffSyntaxHighlighting.h"

#include "foundation/Utf8.h"
#include "look/palette/SyntaxTheme.h"

#include <algorithm>

namespace tamb::DiffSyntaxColoring {

namespace {

using syntax::ResolvedSpan;
using syntax::TreeSitterHighlighter;
using Kind = DiffDocument::Row::Kind;

// A line of a highlighted text and the side line it stands for, if any.
struct TextLine {
    int64_t offset = 0;
    int64_t length = 0; // without the terminator
    std::optional<int> number;
};

// Cuts each span at the line ends it crosses and files the pieces under
// the lines' numbers, relative to each line's start.
void mapIntoLines(const std::vector<ResolvedSpan> &spans, const std::vector<TextLine> &lines, LineSpans &into)
{
    if (lines.empty()) return;
    for (const ResolvedSpan &span : spans) {
        const int64_t start = span.range.location;
        const int64_t end = span.range.end();
        if (end <= start) continue;
        // Needs lines sorted by offset. The search finds the first line that begins after the
        // span's start, so the line before it is the one that holds the start. With lines at
        // offsets 0 and 3, both of length 2, a span over [1, 5) becomes (1, 1) on the first and
        // (0, 2) on the second.
        auto after = std::upper_bound(lines.begin(), lines.end(), start,
                                      [](int64_t offset, const TextLine &line) { return offset < line.offset; });
        for (auto line = after == lines.begin() ? after : after - 1; line != lines.end() && line->offset < end; ++line) {
            if (!line->number) continue;
            const int64_t low = std::max(start, line->offset);
            const int64_t high = std::min(end, line->offset + line->length);
            // Drops the piece when the span covers nothing but the terminator or an empty line,
            // which keeps stored spans non-empty.
            if (high <= low) continue;
            into[*line->number].push_back(
                {{static_cast<std::ptrdiff_t>(low - line->offset), static_cast<std::ptrdiff_t>(high - low)}, span.color});
        }
    }
}

std::vector<TextLine> numberedLines(const std::vector<TextRange> &ranges)
{
    std::vector<TextLine> lines;
    lines.reserve(ranges.size());
    for (size_t index = 0; index < ranges.size(); ++index) {
        lines.push_back({ranges[index].location, ranges[index].length, static_cast<int>(index + 1)});
    }
    return lines;
}

enum class Side { Old, New };

// Joins the rows that exist on one side into a snippet and highlights that. Context rows belong to
// both sides, so changed lines are parsed with their surroundings.
void colorSegmentSide(const std::vector<DiffDocument::Row> &rows, RowRange segment, Side side,
                      const std::filesystem::path &url, const SyntaxTheme &theme, LineSpans &into)
{
    std::u16string text;
    std::vector<TextLine> lines;
    bool anyNumber = false;
    for (size_t index = segment.begin; index < segment.end; ++index) {
        const DiffDocument::Row &row = rows[index];
        const bool kept = row.kind == Kind::Context || row.kind == (side == Side::New ? Kind::Addition : Kind::Removal);
        if (!kept) continue;
        // The old side's context rows are parsed for their syntax but keyed
        // under the new side only.
        std::optional<int> number = side == Side::New ? row.newLine
                                    : row.kind == Kind::Removal ? row.oldLine
                                                                : std::nullopt;
        anyNumber = anyNumber || number.has_value();
        const std::u16string line = utf16FromUtf8(row.text);
        // The offset is taken before the line is appended, and the length leaves out the newline
        // added below, so the entries match what mapIntoLines expects.
        lines.push_back({static_cast<int64_t>(text.size()), static_cast<int64_t>(line.size()), number});
        text += line;
        text += u'\n';
    }
    // A run without removals has no numbered line on the old side. Its spans would all be thrown
    // away, so the highlighter is not run.
    if (text.empty() || !anyNumber) return;
    mapIntoLines(TreeSitterHighlighter::highlightSnippet(text, url, theme), lines, into);
}

} // namespace

SideSpans rowSpans(const DiffDocument &document, const std::filesystem::path &url, const SyntaxTheme &theme)
{
    SideSpans result;
    // Runs are highlighted apart because the text between two hunks is not in the rows; joined,
    // they would parse as if they were adjacent. The results share one map per side, keyed by file
    // line number.
    for (RowRange segment : segments(document.rows)) {
        colorSegmentSide(document.rows, segment, Side::New, url, theme, result.newSide);
        colorSegmentSide(document.rows, segment, Side::Old, url, theme, result.oldSide);
    }
    return result;
}

// Returns nothing when a row does not match its side, and incremental is then left as it was.
// Otherwise incremental ends up holding a highlighter for newText, or empty if none could be made,
// ready to be passed to the next call.
std::optional<SideSpans> wholeFileSpans(const DiffDocument &document, const DiffDocument::Sides &sides,
                                        const std::filesystem::path &url, const SyntaxTheme &theme,
                                        const std::string &themeToken, bool dark, const LineSpans *oldSpans,
                                        IncrementalHighlighter &incremental)
{
    const std::u16string newText = utf16FromUtf8(sides.newText);
    const std::u16string oldText = utf16FromUtf8(sides.oldText);
    const std::vector<TextRange> newLines = lineRanges(newText);
    const std::vector<TextRange> oldLines = lineRanges(oldText);

    // Every row is checked before anything is highlighted: a document whose
    // rows do not sit on its sides is coloured by rows instead.
    for (const DiffDocument::Row &row : document.rows) {
        if (row.kind == Kind::Hunk) continue;
        // Context rows are checked against the new side alone, by their new line number.
        const bool isNew = row.kind != Kind::Removal;
        const std::optional<int> number = isNew ? row.newLine : row.oldLine;
        const std::vector<TextRange> &lines = isNew ? newLines : oldLines;
        if (!number || *number < 1 || static_cast<size_t>(*number) > lines.size()) return std::nullopt;
        const TextRange line = lines[static_cast<size_t>(*number - 1)];
        // Comparing lengths first spares converting the row's text when they already differ.
        if (static_cast<size_t>(line.length) != utf16Length(row.text)) return std::nullopt;
        const std::u16string_view sideLine =
            std::u16string_view(isNew ? newText : oldText).substr(static_cast<size_t>(line.location), static_cast<size_t>(line.length));
        if (sideLine != utf16FromUtf8(row.text)) return std::nullopt;
    }

    std::optional<std::vector<ResolvedSpan>> newSpans;
    // The url is compared too: a renamed file may have changed language.
    if (incremental && incremental->themeToken() == themeToken && incremental->dark() == dark && incremental->url() == url) {
        newSpans = incremental->update(newText);
    }
    // Reached when the kept highlighter was made for another theme, appearance or path, when there
    // was none, or when its update gave no result. A fresh one then replaces it.
    if (!newSpans) {
        auto made = TreeSitterHighlighter::IncrementalSpans::make(newText, url, theme, themeToken, dark);
        if (made) {
            incremental = std::move(made->spans);
            newSpans = std::move(made->result);
        } else {
            // What the snippet colouring would answer, without making the
            // same attempt twice: it fails on the same texts.
            incremental.reset();
            // An empty list leaves the new side without colours, yet the call still succeeds and
            // the old side is filled in as usual.
            newSpans.emplace();
        }
    }

    SideSpans result;
    mapIntoLines(*newSpans, numberedLines(newLines), result.newSide);
    // Given old spans are copied unchecked, so they must come from the same old text, path and
    // theme. They save highlighting the old side again when just the new text has changed.
    if (oldSpans) {
        result.oldSide = *oldSpans;
    } else {
        // Each line of the old text is numbered here, so context lines get entries on the old side
        // too, unlike in rowSpans.
        mapIntoLines(TreeSitterHighlighter::highlightSnippet(oldText, url, theme), numberedLines(oldLines), result.oldSide);
    }
    return result;
}

SideSpans spans(const DiffDocument &document, const std::filesystem::path &url, bool dark)
{
    const SyntaxTheme &theme = SyntaxTheme::current(dark);
    if (document.sides) {
        // Starts empty, so there is nothing to update and the new side is highlighted from
        // scratch; it is dropped after the call.
        IncrementalHighlighter discarded;
        if (auto whole = wholeFileSpans(document, *document.sides, url, theme, std::string(), false, nullptr, discarded)) {
            return std::move(*whole);
        }
    }
    return rowSpans(document, url, theme);
}

} // namespace tamb::DiffSyntaxColoring
