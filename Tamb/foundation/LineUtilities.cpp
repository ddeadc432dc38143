/*
 * Answers questions about lines, words and repeated text by scanning the given text anew on each
 * call, with no state kept between calls. The editing helpers first clamp what they are given,
 * then build on one another: line starts and ends give whole line ranges, those give the start of
 * every touched line, and those give the line ends. Select-next combines the word finder with a
 * case-folding search. The later functions number lines by LF alone but read a line's text with a
 * wider set of breaks, so the two groups are not interchangeable. The splitters between them work
 * on UTF-8 bytes.
 */
#include "foundation/LineUtilities.h"

#include <QChar>

#include <algorithm>

namespace tamb {

namespace {

// Signed, so that backward scans can step to -1 and stop there; an unsigned count would wrap round
// to a huge index.
std::ptrdiff_t size(std::u16string_view text)
{
    return static_cast<std::ptrdiff_t>(text.size());
}

// Does no bounds check: callers keep `i` within 0 and size - 1.
char16_t unitAt(std::u16string_view text, std::ptrdiff_t i)
{
    return text[static_cast<std::size_t>(i)];
}

std::ptrdiff_t clampLocation(std::u16string_view text, std::ptrdiff_t location)
{
    return std::clamp<std::ptrdiff_t>(location, 0, size(text));
}

// Start and length are clamped separately, the start first, because the room left for the length
// depends on it. In "hello", {3, 10} becomes {3, 2}, and {-2, 4} becomes {0, 4}: moving the start
// does not shorten the length.
TextRange clampRange(std::u16string_view text, TextRange range)
{
    const std::ptrdiff_t start = clampLocation(text, range.location);
    const std::ptrdiff_t length = std::clamp<std::ptrdiff_t>(range.length, 0, size(text) - start);
    return {start, length};
}

bool isWordUnit(char16_t unit)
{
    // Half of a surrogate pair says nothing about its character, so such units end a word.
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    if (unit == u'_') return true;
    const QChar c(unit);
    return c.isLetterOrNumber() || c.isMark();
}

// Folds one unit to one unit, which is why a match has the same length as its needle. Surrogates
// come back unchanged, so characters outside the basic plane match only exactly.
char16_t folded(char16_t unit)
{
    if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    return QChar(unit).toCaseFolded().unicode();
}

// First case-insensitive occurrence of the needle at or after `from`.
std::optional<std::ptrdiff_t> findFolded(std::u16string_view text, std::u16string_view needle, std::ptrdiff_t from)
{
    const std::ptrdiff_t n = size(text);
    const std::ptrdiff_t m = size(needle);
    // `i + m <= n` keeps every comparison inside the text, and a needle longer than the text never
    // enters the loop. An empty needle would match at once at `from`, so nextOccurrence turns it
    // away beforehand.
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i + m <= n; ++i) {
        std::ptrdiff_t k = 0;
        while (k < m && folded(unitAt(text, i + k)) == folded(unitAt(needle, k))) ++k;
        if (k == m) return i;
    }
    return std::nullopt;
}

} // namespace

// Walks back from the unit before the location to the nearest terminator; the line starts just
// after it. In "a\r\nb", location 2 lies between CR and LF, so the CR is passed over and the
// result is 0, while location 3 gives 3.
std::ptrdiff_t lineStartAt(std::u16string_view text, std::ptrdiff_t location)
{
    const std::ptrdiff_t p = clampLocation(text, location);
    for (std::ptrdiff_t q = p - 1; q >= 0; --q) {
        const char16_t unit = unitAt(text, q);
        if (unit == u'\n') return q + 1;
        if (unit == u'\r') {
            // Between the CR and LF of one terminator: still the same line.
            if (q + 1 == p && p < size(text) && unitAt(text, p) == u'\n') continue;
            return q + 1;
        }
    }
    return 0;
}

std::ptrdiff_t lineEndAt(std::u16string_view text, std::ptrdiff_t location)
{
    const std::ptrdiff_t n = size(text);
    for (std::ptrdiff_t q = clampLocation(text, location); q < n; ++q) {
        const char16_t unit = unitAt(text, q);
        if (unit == u'\n') return q + 1;
        // CR LF is stepped over as a pair: in "a\r\nb" a scan from 0 returns 3, not 2.
        if (unit == u'\r') return (q + 1 < n && unitAt(text, q + 1) == u'\n') ? q + 2 : q + 1;
    }
    return n;
}

TextRange lineRangeOf(std::u16string_view text, TextRange range)
{
    const TextRange clamped = clampRange(text, range);
    const std::ptrdiff_t start = lineStartAt(text, clamped.location);
    // Looks at the last unit inside a non-empty range, not at its end. In "ab\ncd", {0, 3} ends
    // where the second line starts; asking at 2 gives end 3, where asking at 3 would take in "cd"
    // as well.
    const std::ptrdiff_t end = lineEndAt(text, clamped.length > 0 ? clamped.end() - 1 : clamped.location);
    return {start, end - start};
}

std::vector<std::ptrdiff_t> lineStartLocations(std::u16string_view text, std::vector<TextRange> ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    std::vector<std::ptrdiff_t> starts;
    for (const TextRange &range : ranges) {
        const TextRange clamped = clampRange(text, range);
        const std::ptrdiff_t end = clamped.end();
        std::ptrdiff_t e = lineRangeOf(text, clamped).location;
        // Steps from line start to line start until the range's end is reached. In "a\nb\nc", {0,
        // 4} gives 0 and 2; the line at 4 is left out because the range stops before it. A caret
        // gives just its own line.
        while (true) {
            // Drops only a repeat of the entry just added; a repeat further back is left to the
            // sort and unique below.
            if (starts.empty() || starts.back() != e) starts.push_back(e);
            const std::ptrdiff_t next = lineEndAt(text, e);
            if (next >= end || next <= e) break;
            e = next;
        }
    }
    std::sort(starts.begin(), starts.end());
    // Overlapping selections would otherwise name a line twice.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

std::vector<TextRange> lineEndLocations(std::u16string_view text, const std::vector<TextRange> &ranges)
{
    std::vector<TextRange> ends;
    for (std::ptrdiff_t start : lineStartLocations(text, ranges)) {
        std::ptrdiff_t end = lineEndAt(text, start);
        // LF goes before CR so that both units of a CR LF are dropped. `end > start` stops an
        // empty last line from stepping back into the terminator of the line before it.
        if (end > start && unitAt(text, end - 1) == u'\n') --end;
        if (end > start && unitAt(text, end - 1) == u'\r') --end;
        ends.push_back({end, 0});
    }
    return ends;
}

// Grows both ways from the location, so a caret at either edge of a word finds it: in "foo bar", 3
// gives {0, 3}. Between two non-word units the result is empty.
TextRange wordRange(std::ptrdiff_t location, std::u16string_view text)
{
    const std::ptrdiff_t p = clampLocation(text, location);
    std::ptrdiff_t start = p;
    std::ptrdiff_t end = p;
    while (start > 0 && isWordUnit(unitAt(text, start - 1))) --start;
    while (end < size(text) && isWordUnit(unitAt(text, end))) ++end;
    return {start, end - start};
}

std::optional<std::vector<TextRange>> nextOccurrence(std::u16string_view text, const std::vector<TextRange> &selections)
{
    if (selections.empty()) return std::nullopt;
    // The reference is the selection furthest on in the text, whatever its place in the list; on
    // equal locations the earlier entry stays.
    const TextRange *reference = &selections.front();
    for (const TextRange &selection : selections)
        if (selection.location > reference->location) reference = &selection;

    if (reference->length == 0) {
        const std::ptrdiff_t caret = reference->location;
        const TextRange word = wordRange(caret, text);
        if (word.empty()) return std::nullopt;
        std::vector<TextRange> result;
        // The word takes the caret's place: every caret at that location is dropped and the other
        // selections are kept.
        for (const TextRange &selection : selections)
            if (!(selection.length == 0 && selection.location == caret)) result.push_back(selection);
        result.push_back(word);
        return result;
    }

    const TextRange source = clampRange(text, *reference);
    const std::u16string_view needle = text.substr(static_cast<std::size_t>(source.location), static_cast<std::size_t>(source.length));
    if (needle.empty()) return std::nullopt;
    const auto isSelected = [&](TextRange hit) {
        return std::find(selections.begin(), selections.end(), hit) != selections.end();
    };
    // Searches from the reference's end, then from the start of the text. In "foo Foo foo" with
    // {4, 3} selected, the first call adds {8, 3}; the next finds nothing after 11, wraps and adds
    // {0, 3}; a third finds all three selected and returns none.
    for (std::ptrdiff_t from : {source.end(), std::ptrdiff_t(0)}) {
        std::optional<std::ptrdiff_t> hit = findFolded(text, needle, from);
        while (hit && isSelected({*hit, size(needle)})) hit = findFolded(text, needle, *hit + 1);
        if (hit) {
            std::vector<TextRange> result = selections;
            result.push_back({*hit, size(needle)});
            return result;
        }
    }
    return std::nullopt;
}

// The scan needs no check for a terminator, since neither CR nor LF is a blank or tab. A line of
// blanks alone is returned whole.
std::u16string lineIndentation(std::ptrdiff_t location, std::u16string_view text)
{
    const std::ptrdiff_t start = lineStartAt(text, location);
    std::ptrdiff_t end = start;
    while (end < size(text) && (unitAt(text, end) == u' ' || unitAt(text, end) == u'\t')) ++end;
    return std::u16string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

char16_t lastNonBlankCharacter(TextRange range, std::u16string_view text)
{
    const TextRange clamped = clampRange(text, range);
    for (std::ptrdiff_t i = clamped.end() - 1; i >= clamped.location; --i) {
        const char16_t unit = unitAt(text, i);
        if (unit != u' ' && unit != u'\t' && unit != u'\n' && unit != u'\r') return unit;
    }
    return 0;
}

std::vector<std::string> splitAtLineFeeds(std::string_view text)
{
    // The parts are views into `text`; the return copies them into strings that can outlive it.
    const std::vector<std::string_view> lines = allParts(text, "\n");
    return {lines.begin(), lines.end()};
}

std::vector<std::string_view> allParts(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        // Only the separator's length moves the search past a hit, so it must have at least one
        // character. For "a::b" at ":", hits at 1 and 2 yield "a" and "", then the rest, "b".
        from = at + separator.size();
    }
}

std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator)
{
    std::vector<std::string_view> parts = allParts(text, std::string_view(&separator, 1));
    std::erase_if(parts, [](std::string_view part) { return part.empty(); });
    return parts;
}

// --- Lines by number ---------------------------------------------------------------

namespace {

// Wider than the terminators lineStartAt and lineEndAt know: NEL, U+2028 and U+2029 count as well.
bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029; }

// The platform line range of the line holding `offset`: its start, and the
// end of its contents (before its break) and of the break.
struct LineSpan {
    int64_t start = 0;
    int64_t contentsEnd = 0;
    int64_t end = 0;
};

// Needs an offset of at least 0; one past the end is treated as the end. In "ab\r\ncd", offset 3
// is the LF, moves back to 2 and gives start 0, contentsEnd 2, end 4.
LineSpan lineSpanAt(int64_t offset, std::u16string_view text)
{
    const int64_t length = int64_t(text.size());
    // The LF of a CR LF pair belongs to the line the CR ends.
    if (offset > 0 && offset < length && text[size_t(offset)] == u'\n' && text[size_t(offset - 1)] == u'\r') --offset;
    int64_t start = std::min(offset, length);
    while (start > 0) {
        const char16_t before = text[size_t(start - 1)];
        if (!isLineBreak(before)) {
            --start;
            continue;
        }
        break;
    }
    int64_t contentsEnd = std::min(offset, length);
    if (contentsEnd < start) contentsEnd = start;
    // The offset may sit inside a CR LF pair: the line is the one it ends.
    while (contentsEnd < length && !isLineBreak(text[size_t(contentsEnd)])) ++contentsEnd;
    int64_t end = contentsEnd;
    if (end < length) {
        if (text[size_t(end)] == u'\r' && end + 1 < length && text[size_t(end + 1)] == u'\n') end += 2;
        else ++end;
    }
    return {start, contentsEnd, end};
}

std::u16string withoutBreak(std::u16string_view line)
{
    std::u16string text(line);
    // LF first: only then is the CR of a CR LF the last unit.
    if (!text.empty() && text.back() == u'\n') text.pop_back();
    if (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

} // namespace

std::optional<int64_t> lineStartOffset(int64_t line, std::u16string_view text)
{
    if (line <= 0) return std::nullopt;
    if (line == 1) return 0;
    int64_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n') continue;
        if (++seen == line - 1) return int64_t(i + 1);
    }
    return std::nullopt;
}

std::optional<std::u16string> lineTextAtOffset(int64_t offset, std::u16string_view text)
{
    if (offset < 0 || offset > int64_t(text.size())) return std::nullopt;
    const LineSpan span = lineSpanAt(offset, text);
    return withoutBreak(text.substr(size_t(span.start), size_t(span.end - span.start)));
}

std::optional<int64_t> findNearestMatchingLine(int64_t line, std::u16string_view expected, std::u16string_view text, int64_t radius)
{
    const int64_t length = int64_t(text.size());
    const int64_t s = lineStartOffset(line, text).value_or(length);
    int64_t p = 0;
    int64_t first = std::min<int64_t>(line, 1);
    if (length > 0) {
        p = lineSpanAt(std::min(s, length - 1), text).start;
        int64_t feeds = 0;
        for (int64_t i = 0; i < p; ++i)
            if (text[size_t(i)] == u'\n') ++feeds;
        first = std::min(line, 1 + feeds);
    }
    const auto textOf = [&](int64_t start) { return lineTextAtOffset(start, text).value_or(std::u16string()); };
    if (textOf(p) == expected) return first;
    int64_t belowEnd = length > 0 ? lineSpanAt(p, text).end : 0; // where the next line below starts
    int64_t aboveStart = p;                                      // the last line tried above
    bool belowDone = belowEnd >= length, aboveDone = aboveStart == 0;
    for (int64_t d = 1; d <= radius && !(belowDone && aboveDone); ++d) {
        if (!belowDone) {
            const int64_t start = belowEnd;
            if (textOf(start) == expected) return first + d;
            belowEnd = lineSpanAt(start, text).end;
            belowDone = belowEnd >= length;
        }
        if (!aboveDone) {
            // `aboveStart - 1` is the last unit of the previous line's break, which lineSpanAt
            // counts as part of that line. `aboveDone` ensures that aboveStart is above 0 here.
            const int64_t start = lineSpanAt(aboveStart - 1, text).start;
            if (textOf(start) == expected) return first - d;
            aboveStart = start;
            aboveDone = aboveStart == 0;
        }
    }
    return std::nullopt;
}

} // namespace tamb
