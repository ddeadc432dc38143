/*
 * Adds unchanged lines of the new text around a computed diff's changes and reports the lines that
 * stay hidden. `expanded` cuts the rows into bodies at the hunk rows, merges the bodies' new-side
 * spans with the requested ones and writes a header and a section for each merged span. Line
 * numbers across gaps come from a delta, old minus new line number, carried from body to body, so
 * bodies must be handled in order. `forEachExpander` reads hunk rows laid out this way, and both
 * the expander lists and the hidden-context test rest on it.
 */
#include "git/diff/DiffExpansion.h"

#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/diff/DiffCompute.h"

#include <algorithm>

namespace tamb::DiffExpansion {

namespace {

using Row = DiffDocument::Row;
using Kind = Row::Kind;

// More than this many hidden lines between two sections get a blank hunk row; up to this many are
// offered as `Direction::All` at a header or at the text's end.
constexpr int kSeparatorGap = 40;

int firstOldLine(const std::vector<Row> &rows, int delta)
{
    for (const Row &row : rows)
        if (row.oldLine) return *row.oldLine;
    for (const Row &row : rows)
        if (row.newLine) return *row.newLine + delta;
    return delta + 1;
}

int firstNewLine(const std::vector<Row> &rows, int delta)
{
    for (const Row &row : rows)
        if (row.newLine) return *row.newLine;
    return firstOldLine(rows, delta) - delta;
}

// Removals alone give one less than their first new line, an empty span such as (7, 6).
int lastNewLine(const std::vector<Row> &rows, int delta)
{
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->newLine) return *row->newLine;
    return firstNewLine(rows, delta) - 1;
}

int lastOldLine(const std::vector<Row> &rows, int delta)
{
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->oldLine) return *row->oldLine;
    return firstOldLine(rows, delta) - 1;
}

// This must agree with `firstNewLine`, which gives the body's span in `expanded`: a body that
// never matched would hold back itself and those after it.
bool startsAt(const Body &body, int line)
{
    for (const Row &row : body.rows)
        if (row.newLine) return *row.newLine == line;
    return firstOldLine(body.rows, body.deltaBefore) - body.deltaBefore == line;
}

Row hunkRow(std::string text)
{
    Row row;
    row.kind = Kind::Hunk;
    row.text = std::move(text);
    return row;
}

} // namespace

std::vector<Body> bodies(const DiffDocument &document)
{
    std::vector<Body> result;
    std::vector<Row> run;
    int delta = 0;
    const auto close = [&] {
        // Hunk rows in direct succession, such as a blank one before a header, have no rows
        // between them and make no body.
        if (run.empty()) return;
        Body body{std::move(run), delta};
        delta = lastOldLine(body.rows, body.deltaBefore) - lastNewLine(body.rows, body.deltaBefore);
        result.push_back(std::move(body));
        run.clear();
    };
    for (const Row &row : document.rows) {
        if (row.kind == Kind::Hunk) close();
        else run.push_back(row);
    }
    close();
    return result;
}

DiffDocument expanded(const DiffDocument &document, const std::vector<LineSpan> &ranges)
{
    if (document.source != DiffDocument::Source::Computed || !document.sides || document.rows.empty()) return document;
    const DiffCompute::Lines lines = DiffCompute::lineRanges(document.sides->newText);
    const int lineCount = int(lines.ranges.size());
    if (lineCount == 0) return document;

    const std::vector<Body> parts = bodies(document);
    std::vector<LineSpan> wanted;
    for (const Body &body : parts)
        wanted.emplace_back(firstNewLine(body.rows, body.deltaBefore), lastNewLine(body.rows, body.deltaBefore));
    for (const auto &[lower, upper] : ranges) {
        // Requested ranges may reach outside the text; they are cut to it, and one that ends up
        // empty is dropped.
        const int lo = std::max(lower, 1), hi = std::min(upper, lineCount);
        if (hi >= lo) wanted.emplace_back(lo, hi);
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const LineSpan &a, const LineSpan &b) { return a.first < b.first; });
    std::vector<LineSpan> merged;
    for (const LineSpan &span : wanted) {
        // Touching spans join too: (3, 9) and (10, 12) become (3, 12), and a removal's empty span
        // (7, 6) joins a span that ends at 6.
        if (!merged.empty() && span.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, span.second);
        else merged.push_back(span);
    }

    DiffDocument result = document;
    result.rows.clear();
    int delta = 0;
    size_t next = 0;
    for (size_t index = 0; index < merged.size(); ++index) {
        const auto [lo, hi] = merged[index];
        // A section of added lines alone has no old line to name its place:
        // it stands after the old lines before it, counted before this
        // section's own additions shift the offset.
        const int deltaBeforeSection = delta;
        std::vector<Row> section;
        for (int j = lo;;) {
            // This test comes before the end test because removals closing a section start at `hi`
            // + 1 and would otherwise be left out.
            if (next < parts.size() && startsAt(parts[next], j)) {
                const Body &body = parts[next];
                section.insert(section.end(), body.rows.begin(), body.rows.end());
                delta = lastOldLine(body.rows, body.deltaBefore) - lastNewLine(body.rows, body.deltaBefore);
                // Removals alone use up no new line and leave `j` where it is; `++next` then moves
                // the loop on.
                j = std::max(j, lastNewLine(body.rows, body.deltaBefore) + 1);
                ++next;
                continue;
            }
            if (j > hi) break;
            const auto &range = lines.ranges[size_t(j - 1)];
            Row row;
            row.kind = Kind::Context;
            row.oldLine = j + delta;
            row.newLine = j;
            row.text = decodeUtf8Lossy(lines.bytes.substr(range.start, range.end - range.start));
            section.push_back(std::move(row));
            ++j;
        }

        const int newEnd = std::max(lo - 1, hi);
        std::optional<int> firstOld, lastOld;
        for (const Row &row : section) {
            if (!row.oldLine) continue;
            if (!firstOld) firstOld = *row.oldLine;
            lastOld = *row.oldLine;
        }
        const int oldStart = firstOld ? *firstOld - 1 : lo - 1 + deltaBeforeSection;
        const int oldEnd = lastOld ? *lastOld : oldStart;
        std::string header = "@@ -" + DiffCompute::hunkRange(oldStart, oldEnd) + " +" +
                             DiffCompute::hunkRange(lo - 1, newEnd) + " @@";
        if (auto context = DiffCompute::functionContext(lines, lo - 1)) header += " " + *context;
        result.rows.push_back(hunkRow(std::move(header)));
        for (Row &row : section) {
            // Headers count toward the limit as well. A cut section keeps the header of its full
            // length.
            if (result.rows.size() >= DiffDocument::kRowLimit) {
                result.truncated = true;
                return result;
            }
            result.rows.push_back(std::move(row));
        }
        const bool last = index + 1 == merged.size();
        const int following = last ? lineCount + 1 : merged[index + 1].first;
        const int gap = following - hi - 1;
        // After the last section one hidden line is enough, since no later header can offer it:
        // 100 lines with `hi` at 97 leave a gap of 3.
        if ((gap >= 1 && last) || gap > kSeparatorGap) result.rows.push_back(hunkRow(" "));
    }
    return result;
}

void forEachExpander(const DiffDocument &document, const std::vector<Row> &rows,
                     const std::function<bool(size_t row, Direction direction, LineSpan hidden)> &handler)
{
    if (document.source != DiffDocument::Source::Computed || !document.sides || rows.empty()) return;
    const int lineCount = document.sides->newLineCount;
    std::optional<size_t> lastHunk;
    for (size_t j = 0; j < rows.size(); ++j)
        if (rows[j].kind == Kind::Hunk) lastHunk = j;
    int above = 0; // the nearest newLine above the current row
    for (size_t j = 0; j < rows.size(); ++j) {
        if (rows[j].kind != Kind::Hunk) {
            if (rows[j].newLine) above = *rows[j].newLine;
            continue;
        }
        size_t sectionEnd = j + 1;
        while (sectionEnd < rows.size() && rows[sectionEnd].kind != Kind::Hunk) ++sectionEnd;
        const auto firstNewAfter = [&](size_t from, size_t to) -> std::optional<int> {
            for (size_t k = from; k < to; ++k)
                if (rows[k].newLine) return *rows[k].newLine;
            return std::nullopt;
        };
        std::optional<std::pair<Direction, LineSpan>> found;
        if (sectionEnd > j + 1) {
            // A header offers the lines between the rows above and its own first new line: 10
            // above and 60 below hide 11 to 59, which is 49 lines and so `Up`. A section of
            // removals alone offers nothing.
            if (const auto first = firstNewAfter(j + 1, sectionEnd); first && *first - 1 >= above + 1) {
                const int hidden = *first - 1 - above;
                found = {hidden <= kSeparatorGap ? Direction::All : Direction::Up, LineSpan{above + 1, *first - 1}};
            }
        } else if (j == lastHunk) {
            // A last hunk row without rows after it stands for the rest of the text.
            if (above < lineCount)
                found = {lineCount - above <= kSeparatorGap ? Direction::All : Direction::Down, LineSpan{above + 1, lineCount}};
        } else if (const auto first = firstNewAfter(j + 1, rows.size()); first && *first - 1 >= above + 1) {
            // A blank row further up offers the lines down to the next new line, which may lie
            // beyond a section of removals alone.
            found = {Direction::Down, LineSpan{above + 1, *first - 1}};
        }
        if (found && !handler(j, found->first, found->second)) return;
    }
}

std::vector<Expander> expanders(const DiffDocument &document)
{
    return expanders(document, document.rows);
}

// Reported indices refer to `rows`, while the line count comes from the document's sides.
std::vector<Expander> expanders(const DiffDocument &document, const std::vector<DiffDocument::Row> &rows)
{
    std::vector<Expander> list;
    forEachExpander(document, rows, [&](size_t row, Direction direction, LineSpan hidden) {
        list.push_back({row, direction, hidden});
        return true;
    });
    return list;
}

bool hasHiddenContext(const DiffDocument &document)
{
    bool any = false;
    forEachExpander(document, document.rows, [&](size_t, Direction, LineSpan) {
        any = true;
        // One expander settles the answer, so the walk ends here.
        return false;
    });
    return any;
}

// `number` counts from 1, and one outside the list gives false. The blank text tells a separator
// from a header, which begins with "@@".
bool isGapRow(const std::vector<DiffDocument::Row> &rows, int number)
{
    if (number < 1 || number > int(rows.size())) return false;
    const Row &row = rows[size_t(number - 1)];
    return row.kind == Kind::Hunk && trimmed(row.text, WhiteSpace::Ascii).empty();
}

} // namespace tamb::DiffExpansion
