/*
 * Turns ripgrep's JSON lines into one result per file, searches text held in memory to the same
 * result form, and prepares matching lines for display. Match ranges are UTF-8 byte offsets into
 * the line without its line break; matchPreview turns them into character positions. Matching and
 * character boundaries are worked out on QString, so Utf8Offsets leads from its UTF-16 positions
 * back to bytes. The stream parser keeps state between calls and must be fed the lines of one
 * process in order.
 */
#include "workspace-tools/search/SearchMatch.h"

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamb {

namespace {

// UTF-16 offsets of a QString turned into UTF-8 byte offsets, walking once.
class Utf8Offsets {
public:
    // Stores one entry per UTF-16 unit and one for the end, so that the end of a match can be
    // looked up too. For "aé😀" the entries are 0, 1, 3, 3, 7: the emoji takes two units and four
    // bytes.
    explicit Utf8Offsets(const QString &text)
    {
        m_bytes.reserve(size_t(text.size()) + 1);
        int64_t bytes = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_bytes.push_back(bytes);
            const char16_t unit = text[i].unicode();
            if (unit < 0x80) bytes += 1;
            else if (unit < 0x800) bytes += 2;
            else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                m_bytes.push_back(bytes); // the low half has no start of its own
                bytes += 4;
                ++i;
            } else bytes += 3;
        }
        m_bytes.push_back(bytes);
    }
    // Takes 0 up to and including the text's length; there is no check.
    int64_t at(qsizetype unit) const { return m_bytes[size_t(unit)]; }

private:
    std::vector<int64_t> m_bytes;
};

// Reads one "match" message. Without a line number or a text there is no match; ripgrep sends
// "bytes" in place of "text" when a line is not valid UTF-8, so such lines are left out.
std::optional<SearchMatch> parseMatch(const JSONValue &data)
{
    const JSONValue *number = data.find("line_number");
    if (!number || !number->isInteger()) return std::nullopt;
    const JSONValue *lines = data.find("lines");
    std::optional<std::string> text = lines ? lines->string("text") : std::nullopt;
    if (!text || text->size() > RipgrepStreamParser::maxLineTextBytes) return std::nullopt;
    // One line break goes: LF (with a CR before it, as one character),
    // then a CR left at the end.
    if (!text->empty() && text->back() == '\n') {
        text->pop_back();
        if (!text->empty() && text->back() == '\r') text->pop_back();
    }
    if (!text->empty() && text->back() == '\r') text->pop_back();
    SearchMatch match;
    match.lineNumber = *number->asInteger();
    // Measured after the line break is gone, so the ranges are checked against the text that is
    // kept.
    const int64_t length = int64_t(text->size());
    if (const JSONValue *submatches = data.find("submatches"); submatches && submatches->isArray()) {
        for (const JSONValue &submatch : *submatches->asArray()) {
            if (!submatch.isObject()) continue;
            const JSONValue *start = submatch.find("start");
            const JSONValue *end = submatch.find("end");
            if (!start || !end || !start->isInteger() || !end->isInteger()) continue;
            const int64_t from = *start->asInteger(), to = *end->asInteger();
            // A range that reaches into the removed line break is dropped, but the line itself
            // still counts as a match. Empty ranges, as a pattern like "x*" gives, pass here.
            if (from < 0 || from > to || to > length) continue;
            match.byteRanges.push_back({from, to});
        }
    }
    match.lineText = std::move(*text);
    return match;
}

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// Returns a result on the "end" message of a file that had a usable path and match, and nothing on
// other lines. Malformed lines are skipped without disturbing the file in progress.
std::optional<SearchFileResult> RipgrepStreamParser::feed(std::string_view line)
{
    const Result<JSONValue> parsed = JSONValue::parseStrict(line, 16);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const std::optional<std::string> type = parsed->string("type");
    const JSONValue *data = parsed->find("data");
    if (!type || !data || !data->isObject()) return std::nullopt;
    if (*type == "begin") {
        const JSONValue *path = data->find("path");
        // Holds the path as ripgrep printed it. A path that is not valid UTF-8 has no "text", so
        // that file gives no result at its end.
        m_currentURL = path ? path->string("text") : std::nullopt;
        m_currentMatches.clear();
        return std::nullopt;
    }
    if (*type == "match") {
        if (std::optional<SearchMatch> match = parseMatch(*data)) m_currentMatches.push_back(std::move(*match));
        return std::nullopt;
    }
    if (*type == "end") {
        std::optional<SearchFileResult> result;
        if (m_currentURL && !m_currentMatches.empty()) result = SearchFileResult{std::move(*m_currentURL), std::move(m_currentMatches)};
        // Needed even after the move above, because a moved-from optional still counts as holding
        // a value.
        m_currentURL.reset();
        m_currentMatches.clear();
        return result;
    }
    // ripgrep writes this at the end of a search that ran through; runPass uses it to tell a
    // failed search from one with unreadable files.
    if (*type == "summary") m_sawSummary = true;
    return std::nullopt;
}

// Strips the indentation and, when the first match lies far to the right, the start of the line,
// then moves the ranges along. The ranges returned count characters as a reader sees them, not
// bytes.
MatchPreview matchPreview(const SearchMatch &match)
{
    size_t removed = 0;
    while (removed < match.lineText.size() && (match.lineText[removed] == ' ' || match.lineText[removed] == '\t')) ++removed;
    const std::string trimmed = match.lineText.substr(removed);
    // Character boundaries of the trimmed text, as UTF-8 byte offsets.
    const QString text = toQString(trimmed);
    const Utf8Offsets offsets(text);
    // Entry i is the byte where character i starts, and the last entry is the end of the text. For
    // "aé" it holds 0, 1, 3.
    std::vector<int64_t> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end; (end = finder.toNextBoundary()) != -1;)
        if (end > 0) boundaries.push_back(offsets.at(end));
    // Finds the character that starts at a byte. A byte inside a character has none, and the range
    // is then dropped rather than shown with half a character marked.
    const auto characterAt = [&](int64_t byte) -> std::optional<int64_t> {
        const auto found = std::lower_bound(boundaries.begin(), boundaries.end(), byte);
        if (found == boundaries.end() || *found != byte) return std::nullopt;
        return int64_t(found - boundaries.begin());
    };
    std::vector<ByteRange> ranges;
    for (const ByteRange &range : match.byteRanges) {
        // With 4 bytes of indentation removed, bytes 6 to 9 become 2 to 5. A match that begins in
        // the indentation is marked from the first visible character; one wholly inside it is
        // dropped below, as are empty ones.
        const int64_t start = std::max<int64_t>(range.start - int64_t(removed), 0);
        const int64_t end = range.end - int64_t(removed);
        if (start >= end || end > int64_t(trimmed.size())) continue;
        const auto from = characterAt(start), to = characterAt(end);
        if (!from || !to) continue;
        ranges.push_back({*from, *to});
    }
    // Keeps 8 characters of context before the first match. If it covers characters 30 to 35, the
    // cut is at 22 and the new range is 9 to 14, where the added 1 stands for the ellipsis.
    if (!ranges.empty() && ranges.front().start > 24) {
        const int64_t cut = ranges.front().start - 8;
        MatchPreview preview;
        preview.text = "…" + trimmed.substr(size_t(boundaries[size_t(cut)]));
        for (const ByteRange &range : ranges)
            if (range.start >= cut) preview.characterRanges.push_back({range.start - cut + 1, range.end - cut + 1});
        return preview;
    }
    return {trimmed, std::move(ranges)};
}

std::optional<int64_t> nearestMatchLine(const SearchFileResult &file, int64_t line, std::string_view text)
{
    std::optional<int64_t> best;
    int64_t distance = 0;
    for (const SearchMatch &match : file.matches) {
        if (match.lineText != text) continue;
        const int64_t away = match.lineNumber > line ? match.lineNumber - line : line - match.lineNumber;
        if (!best || away < distance) {
            best = match.lineNumber;
            distance = away;
        }
    }
    return best;
}

// Finds the query as plain text, left to right and without overlaps: "aa" in "aaaa" gives bytes 0
// to 2 and 2 to 4, in "aaa" just 0 to 2.
std::vector<ByteRange> literalMatchRanges(std::string_view query, std::string_view line, bool caseSensitive)
{
    std::vector<ByteRange> ranges;
    if (query.empty() || line.empty()) return ranges;
    const QString needle = toQString(query), haystack = toQString(line);
    if (needle.isEmpty()) return ranges;
    const Utf8Offsets offsets(haystack);
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = 0; at < haystack.size();) {
        const qsizetype found = haystack.indexOf(needle, at, sensitivity);
        if (found < 0) break;
        const qsizetype end = found + needle.size();
        // Positions are turned into bytes here: "b" in "éb" is found at unit 1 and reported as
        // bytes 2 to 3.
        ranges.push_back({offsets.at(found), offsets.at(end)});
        at = end;
    }
    return ranges;
}

std::vector<SearchMatch> searchBufferText(std::string_view rawText, std::string_view rawQuery, bool caseSensitive, int limit)
{
    std::vector<SearchMatch> matches;
    if (rawQuery.empty() || limit <= 0) return matches;
    const QString text = toQString(rawText), query = toQString(rawQuery);
    // Matching is done within single lines, so a query with a line feed cannot match.
    if (query.isEmpty() || query.contains(u'\n')) return matches;
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    constexpr qsizetype lineCap = 1048576;
    int64_t lineNumber = 1;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        const qsizetype found = text.indexOf(query, lineStart, sensitivity);
        if (found < 0) break;
        // Counts the lines passed over on the way to the hit and leaves lineStart at the start of
        // the line that holds it.
        for (qsizetype newline = text.indexOf(u'\n', lineStart); newline >= 0 && newline < found;
             newline = text.indexOf(u'\n', lineStart)) {
            ++lineNumber;
            lineStart = newline + 1;
        }
        const qsizetype feed = text.indexOf(u'\n', found);
        qsizetype lineEnd = feed < 0 ? text.size() : feed;
        if (feed >= 0 && lineEnd > lineStart && text[lineEnd - 1] == u'\r') --lineEnd;
        // Tested in UTF-16 units first, which spares encoding a huge line; the byte count is never
        // smaller, so the second test below settles the rest.
        if (lineEnd - lineStart <= lineCap) {
            // Encoded from the decoded text, so the ranges fit this string even where the raw text
            // held invalid UTF-8.
            const std::string line = text.mid(lineStart, lineEnd - lineStart).toStdString();
            if (line.size() <= size_t(lineCap)) {
                std::vector<ByteRange> ranges = literalMatchRanges(rawQuery, line, caseSensitive);
                // Empty when the hit needed the carriage return that was cut from the line's end.
                if (!ranges.empty()) {
                    matches.push_back({lineNumber, line, std::move(ranges)});
                    if (int(matches.size()) >= limit) break;
                }
            }
        }
        if (feed < 0) break;
        lineStart = feed + 1;
        ++lineNumber;
    }
    return matches;
}

// Merges two lists that must each be in path order already. Nothing is joined or removed: when
// both hold the same path, the entry from the first list comes first and the other follows.
std::vector<SearchFileResult> mergeSearchResultsByPath(std::vector<SearchFileResult> first, std::vector<SearchFileResult> second)
{
    if (second.empty()) return first;
    if (first.empty()) return second;
    std::vector<SearchFileResult> merged;
    merged.reserve(first.size() + second.size());
    size_t i = 0, j = 0;
    while (i < first.size() && j < second.size()) {
        if (second[j].url < first[i].url) merged.push_back(std::move(second[j++]));
        else merged.push_back(std::move(first[i++]));
    }
    for (; i < first.size(); ++i) merged.push_back(std::move(first[i]));
    for (; j < second.size(); ++j) merged.push_back(std::move(second[j]));
    return merged;
}

} // namespace tamb
