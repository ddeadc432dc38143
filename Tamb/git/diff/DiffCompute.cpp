/*
 * Computes a line diff of two texts and lays it out as hunk, context, removal and addition rows.
 * Each text is cut into byte ranges, each line is turned into a number from one table shared by
 * both sides, and the diff runs on these numbers alone, so what counts as an equal line is settled
 * when the keys are made. The changed flags are then gathered into hunks and the text of their
 * rows is decoded. Line ranges and the key table refer to the caller's bytes, so both texts must
 * stay alive and unchanged until the rows are built.
 */
#include "git/diff/DiffCompute.h"

#include "foundation/LineDiff.h"
#include "foundation/Graphemes.h"
#include "foundation/Utf8.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <unordered_map>

namespace tamb {

namespace {

// Two lines are equal when both the bytes and noEOL agree, so a last line "x" without a line feed
// differs from an "x" that has one.
struct LineKey {
    std::string_view line;
    bool noEOL = false;
    friend bool operator==(const LineKey &, const LineKey &) = default;
};

struct LineKeyHash {
    size_t operator()(const LineKey &key) const
    {
        return std::hash<std::string_view>()(key.line) ^ (key.noEOL ? 0x9E3779B97F4A7C15ull : 0);
    }
};

uint64_t mix(uint64_t seed, uint64_t value)
{
    // 64-bit hash_combine; the fingerprints only need to differ within a run.
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 12) + (seed >> 4));
}

// Decoding is lossy, so bytes that aren't valid UTF-8 still give a row to display. Lines are
// compared by their raw bytes, before this step.
std::string lineText(const DiffCompute::Lines &lines, size_t index)
{
    const auto &range = lines.ranges[index];
    return decodeUtf8Lossy(lines.bytes.substr(range.start, range.end - range.start));
}

// One run of changed lines: old lines aStart to aEnd give way to new lines bStart to bEnd. Indexes
// count from 0 and ends are exclusive; an empty range on one side is a pure insertion or deletion.
struct Group {
    int aStart, aEnd, bStart, bEnd;
};

} // namespace

struct DiffCompute::KeyTable::Table {
    std::unordered_map<LineKey, uint32_t, LineKeyHash> keys;
    std::deque<std::string> owned; // stable addresses for the views above
};

DiffCompute::KeyTable::KeyTable() : table_(std::make_unique<Table>()) {}
// Defaulted here, after Table is complete, because the unique pointer needs the full type to
// delete it.
DiffCompute::KeyTable::~KeyTable() = default;

// Numbers are given in order of first appearance: the lines a, b, a get 0, 1, 0. The map keeps the
// view and not a copy, so the bytes must outlive the table.
uint32_t DiffCompute::KeyTable::keyFor(std::string_view bytes, bool noEOL)
{
    const auto number = static_cast<uint32_t>(table_->keys.size());
    return table_->keys.try_emplace(LineKey{bytes, noEOL}, number).first->second;
}

uint32_t DiffCompute::KeyTable::keyForOwned(std::string bytes, bool noEOL)
{
    // The lookup uses the argument itself, and only a new key is moved into the deque. Deque
    // elements stay put as more are appended, so the views in the map remain valid; a vector would
    // move them.
    const auto found = table_->keys.find(LineKey{bytes, noEOL});
    if (found != table_->keys.end()) return found->second;
    const auto number = static_cast<uint32_t>(table_->keys.size());
    table_->keys.emplace(LineKey{table_->owned.emplace_back(std::move(bytes)), noEOL}, number);
    return number;
}

// Finds the label of a hunk header: walks up from the line above newStart, through at most 200
// lines, to the first one that begins with an ASCII letter, an underscore or a dollar sign. Empty
// and indented lines are passed over. newStart counts from 0, so a hunk at the top has no label.
std::optional<std::string> DiffCompute::functionContext(const Lines &lines, int newStart)
{
    if (newStart <= 0) return std::nullopt;
    const int lowest = std::max(newStart - 200, 0);
    for (int index = newStart - 1; index >= lowest; --index) {
        const auto &range = lines.ranges[static_cast<size_t>(index)];
        if (range.end == range.start) continue;
        const auto first = static_cast<unsigned char>(lines.bytes[range.start]);
        const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        if (letter || first == '_' || first == '$') return leadingGraphemes(lineText(lines, static_cast<size_t>(index)), 72);
    }
    return std::nullopt;
}

// Agrees with the number of ranges lineRanges makes: "a\nb" and "a\nb\n" both count 2, an empty
// text 0.
int diffLineCount(std::string_view text)
{
    const auto feeds = std::count(text.begin(), text.end(), '\n');
    return static_cast<int>(feeds) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The counts and flags are carried over as they are, not recomputed from the new rows. A field
// added to the document must be copied here too, or the result holds its default.
DiffDocument DiffDocument::withRows(std::vector<Row> newRows) const
{
    DiffDocument document;
    document.rows = std::move(newRows);
    document.additions = additions;
    document.deletions = deletions;
    document.baseLabel = baseLabel;
    document.baseIsHash = baseIsHash;
    document.side = side;
    document.otherSideHasChanges = otherSideHasChanges;
    document.isBinary = isBinary;
    document.truncated = truncated;
    document.sides = sides;
    document.ignoresWhitespace = ignoresWhitespace;
    document.onlyWhitespaceChanges = onlyWhitespaceChanges;
    document.source = source;
    document.editable = editable;
    return document;
}

DiffDocument::Sides DiffDocument::Sides::make(std::string oldText, std::string newText,
                                              std::optional<uint64_t> oldFingerprint)
{
    Sides sides;
    // A fingerprint passed in is taken as it is and the old text isn't hashed, so it has to stand
    // for that same text.
    sides.oldFingerprint = oldFingerprint ? *oldFingerprint : std::hash<std::string_view>()(oldText);
    sides.fingerprint = mix(mix(0x7461'6D62'6469'6666ull, sides.oldFingerprint), std::hash<std::string_view>()(newText));
    sides.newLineCount = diffLineCount(newText);
    // The texts are moved last, because the hashes and the line count above read them.
    sides.oldText = std::move(oldText);
    sides.newText = std::move(newText);
    return sides;
}

// Strips the common prefix and suffix and marks what is left, in UTF-16 units. "foo(a)" and
// "foo(b)" share 4 units in front and 1 behind, so both get start 4, length 1. A side with nothing
// left gets no range.
std::pair<std::optional<TextRange>, std::optional<TextRange>> DiffDocument::emphasisPair(std::string_view removed,
                                                                                         std::string_view added)
{
    if (removed.empty() || added.empty()) return {};
    const auto a = utf16FromUtf8(removed), b = utf16FromUtf8(added);
    const size_t shorter = std::min(a.size(), b.size());
    size_t prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    // The suffix may only use what the prefix left over. For "aa" and "aaa" the prefix takes 2,
    // the suffix 0, and the added range is start 2, length 1; without the limit the two would
    // overlap and the lengths go wrong.
    size_t suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    // With nothing in common the whole line changed, and marking all of it would tell no more than
    // the row does.
    if (prefix == 0 && suffix == 0) return {};
    std::pair<std::optional<TextRange>, std::optional<TextRange>> ranges;
    const auto p = static_cast<std::ptrdiff_t>(prefix);
    const auto oldLength = static_cast<std::ptrdiff_t>(a.size() - prefix - suffix);
    const auto newLength = static_cast<std::ptrdiff_t>(b.size() - prefix - suffix);
    if (oldLength > 0) ranges.first = TextRange{p, oldLength};
    if (newLength > 0) ranges.second = TextRange{p, newLength};
    return ranges;
}

// Pairs the first removal with the first addition, the second with the second, and so on. When one
// side has more rows, the surplus is left untouched.
void DiffDocument::emphasizePairs(std::vector<Row> &rows, size_t r0, size_t r1, size_t a0, size_t a1)
{
    for (size_t r = r0, a = a0; r < r1 && a < a1; ++r, ++a) {
        const auto [removed, added] = emphasisPair(rows[r].text, rows[a].text);
        rows[r].emphasis.clear();
        rows[a].emphasis.clear();
        if (removed) rows[r].emphasis.push_back(*removed);
        if (added) rows[a].emphasis.push_back(*added);
    }
}

// Ranges leave out the line feed but keep a carriage return, which therefore counts in an exact
// comparison. "a\nb" gives 0–1 and 2–3 and sets lastLineHasNoLineFeed; a final line feed opens no
// extra empty line.
DiffCompute::Lines DiffCompute::lineRanges(std::string_view text)
{
    Lines lines;
    lines.bytes = text;
    size_t start = 0;
    while (start < text.size()) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.ranges.push_back({start, text.size()});
            lines.lastLineHasNoLineFeed = true;
            break;
        }
        lines.ranges.push_back({start, feed});
        start = feed + 1;
    }
    return lines;
}

std::vector<std::string_view> DiffCompute::lineSlices(std::string_view bytes, const std::vector<LineRange> &ranges)
{
    std::vector<std::string_view> slices;
    slices.reserve(ranges.size());
    for (const auto &range : ranges) slices.push_back(bytes.substr(range.start, range.end - range.start));
    return slices;
}

std::vector<uint32_t> DiffCompute::lineKeys(const Lines &lines, bool ignoringWhitespace, KeyTable &table)
{
    std::vector<uint32_t> keys;
    keys.reserve(lines.ranges.size());
    for (size_t index = 0; index < lines.ranges.size(); ++index) {
        const auto &range = lines.ranges[index];
        const auto bytes = lines.bytes.substr(range.start, range.end - range.start);
        // Whitespace is dropped entirely, not collapsed, so "a b" and "ab" get the same key. noEOL
        // is passed as false, so a missing final line feed is ignored as well.
        if (ignoringWhitespace) {
            std::string kept;
            kept.reserve(bytes.size());
            for (char c : bytes)
                if (!((c >= 0x09 && c <= 0x0D) || c == 0x20)) kept.push_back(c);
            keys.push_back(table.keyForOwned(std::move(kept), false));
        } else {
            const bool noEOL = lines.lastLineHasNoLineFeed && index + 1 == lines.ranges.size();
            keys.push_back(table.keyFor(bytes, noEOL));
        }
    }
    return keys;
}

// Takes a range counted from 0 with an exclusive end and writes it counted from 1: 4 to 7 gives
// "5,3", 4 to 5 gives "5". An empty range names the line before it, so 4 to 4 gives "4,0".
std::string DiffCompute::hunkRange(int start, int end)
{
    if (end == start) return std::to_string(start) + ",0";
    if (end == start + 1) return std::to_string(start + 1);
    return std::to_string(start + 1) + "," + std::to_string(end - start);
}

DiffDocument DiffCompute::buildDocument(const Lines &oldLines, const Lines &newLines,
                                        const std::vector<bool> &oldChanged, const std::vector<bool> &newChanged,
                                        int contextLines)
{
    DiffDocument document;
    document.source = DiffDocument::Source::Computed;

    std::vector<Group> groups;
    for (const auto &run : changeRunsFromFlags(oldChanged, newChanged))
        if (!run.equal) groups.push_back({run.oldStart, run.oldEnd, run.newStart, run.newEnd});
    if (groups.empty()) return document;

    std::vector<std::vector<Group>> hunks{{groups.front()}};
    // Groups share a hunk when their context would touch or overlap. With 3 context lines, a gap
    // of 6 unchanged lines joins them and a gap of 7 starts a new hunk.
    for (size_t i = 1; i < groups.size(); ++i) {
        if (groups[i].aStart - hunks.back().back().aEnd <= 2 * contextLines)
            hunks.back().push_back(groups[i]);
        else
            hunks.push_back({groups[i]});
    }

    const int oldCount = static_cast<int>(oldLines.ranges.size());
    const int newCount = static_cast<int>(newLines.ranges.size());
    auto &rows = document.rows;
    // Before every line row: at the row limit the document stops here.
    auto full = [&] {
        if (rows.size() < DiffDocument::kRowLimit) return false;
        document.truncated = true;
        return true;
    };
    using Kind = DiffDocument::Row::Kind;

    for (const auto &hunk : hunks) {
        const Group &first = hunk.front(), &last = hunk.back();
        const int oldStart = std::max(first.aStart - contextLines, 0);
        const int oldEnd = std::min(last.aEnd + contextLines, oldCount);
        const int newStart = std::max(first.bStart - contextLines, 0);
        const int newEnd = std::min(last.bEnd + contextLines, newCount);
        std::string header = "@@ -" + hunkRange(oldStart, oldEnd) + " +" + hunkRange(newStart, newEnd) + " @@";
        if (auto context = DiffCompute::functionContext(newLines, newStart)) header += " " + *context;
        rows.push_back({Kind::Hunk, std::nullopt, std::nullopt, std::move(header), {}});

        // Both cursors count from 0 and advance together over context, so oldCursor has reached
        // the group's aStart when the removals begin.
        int oldCursor = oldStart, newCursor = newStart;
        for (const auto &group : hunk) {
            for (int i = newCursor; i < group.bStart; ++i) {
                if (full()) return document;
                // Context text comes from the new side; when whitespace is ignored the old line
                // may be spaced differently.
                rows.push_back({Kind::Context, ++oldCursor, i + 1, lineText(newLines, static_cast<size_t>(i)), {}});
            }
            const size_t removalStart = rows.size();
            bool stopped = false;
            for (int i = oldCursor; i < group.aEnd && !stopped; ++i) {
                if ((stopped = full())) break;
                rows.push_back({Kind::Removal, i + 1, std::nullopt, lineText(oldLines, static_cast<size_t>(i)), {}});
                ++document.deletions;
            }
            const size_t additionStart = rows.size();
            for (int i = group.bStart; i < group.bEnd && !stopped; ++i) {
                if ((stopped = full())) break;
                rows.push_back({Kind::Addition, std::nullopt, i + 1, lineText(newLines, static_cast<size_t>(i)), {}});
                ++document.additions;
            }
            // Runs before the stop is acted on, so a group cut off by the row limit still gets
            // emphasis on the pairs it has. Additions and deletions likewise count only the rows
            // that were added.
            DiffDocument::emphasizePairs(rows, removalStart, additionStart, additionStart, rows.size());
            if (stopped) return document;
            oldCursor = group.aEnd;
            newCursor = group.bEnd;
        }
        for (int i = newCursor; i < newEnd; ++i) {
            if (full()) return document;
            rows.push_back({Kind::Context, ++oldCursor, i + 1, lineText(newLines, static_cast<size_t>(i)), {}});
        }
    }
    return document;
}

// Shows a text as unchanged, with the same number on both sides, for at most kRowLimit lines.
std::vector<DiffDocument::Row> DiffCompute::contextRows(std::string_view text)
{
    const auto lines = lineRanges(text);
    std::vector<DiffDocument::Row> rows;
    const size_t count = std::min(lines.ranges.size(), DiffDocument::kRowLimit);
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int number = static_cast<int>(i) + 1;
        rows.push_back({DiffDocument::Row::Kind::Context, number, number, lineText(lines, i), {}});
    }
    return rows;
}

// Returns nullopt when a side has more than kMaxLines lines or the line diff yields no flags.
// Texts without a difference give a document with no rows instead.
std::optional<DiffDocument> DiffDocument::computed(const Sides &sides, bool ignoringWhitespace)
{
    const auto oldLines = DiffCompute::lineRanges(sides.oldText);
    const auto newLines = DiffCompute::lineRanges(sides.newText);
    if (oldLines.ranges.size() > DiffCompute::kMaxLines || newLines.ranges.size() > DiffCompute::kMaxLines)
        return std::nullopt;
    // One table for both sides: numbers from separate tables couldn't be compared.
    DiffCompute::KeyTable table;
    const auto oldKeys = DiffCompute::lineKeys(oldLines, ignoringWhitespace, table);
    const auto newKeys = DiffCompute::lineKeys(newLines, ignoringWhitespace, table);

    auto budget = DiffBudget::until(std::chrono::milliseconds(100), 2000);
    const auto flags = lineDiffFlags(oldKeys, newKeys, false, budget);
    if (!flags) return std::nullopt;

    auto document = DiffCompute::buildDocument(oldLines, newLines, flags->oldChanged, flags->newChanged,
                                               DiffCompute::kContextLines);
    // The texts are attached only when there are rows. Without rows, differing texts mean that the
    // ignored whitespace was the only change, as with "a b" against "ab".
    if (!document.rows.empty())
        document.sides = sides;
    else
        document.onlyWhitespaceChanges = ignoringWhitespace && sides.oldText != sides.newText;
    return document;
}

} // namespace tamb
