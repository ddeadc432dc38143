#include "workspace-tools/search/SearchMatchDrag.h"

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "workspace-tools/search/SearchMatch.h"

namespace tamb {

namespace {

bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029; }

// The platform line range of the line holding `offset`: its start, and the
// end of its contents (before its break) and of the break.
struct LineSpan {
    int64_t start = 0;
    int64_t contentsEnd = 0;
    int64_t end = 0;
};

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
    if (!text.empty() && text.back() == u'\n') text.pop_back();
    if (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

} // namespace

SearchMatchDrag SearchMatchDrag::of(const SearchFileResult &file, const SearchMatch &match)
{
    SearchMatchDrag drag;
    drag.path = file.url;
    drag.line = match.lineNumber;
    drag.lineText = match.lineText;
    if (!match.byteRanges.empty()) {
        const auto start = utf16OffsetForUTF8Offset(match.byteRanges.front().start, match.lineText);
        const auto end = utf16OffsetForUTF8Offset(match.byteRanges.front().end, match.lineText);
        if (start && end) {
            drag.column = *start;
            drag.length = std::max<int64_t>(*end - *start, 0);
        }
    }
    return drag;
}

std::string SearchMatchDrag::encode() const
{
    // Written by hand: the members keep their documented order.
    const auto quoted = [](const std::string &text) { return JSONValue(text).serialize(); };
    std::string json = "{\"path\":" + quoted(path) + ",\"line\":" + std::to_string(line) + ",\"column\":" + std::to_string(column) +
                       ",\"length\":" + std::to_string(length);
    if (lineText) json += ",\"lineText\":" + quoted(*lineText);
    return json + "}";
}

std::optional<SearchMatchDrag> SearchMatchDrag::decode(std::string_view json)
{
    const Result<JSONValue> parsed = JSONValue::parseStrict(json, 8);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *line = parsed->find("line");
    const JSONValue *column = parsed->find("column");
    const JSONValue *length = parsed->find("length");
    const std::optional<std::string> path = parsed->string("path");
    if (!path || !line || !column || !length || !line->isInteger() || !column->isInteger() || !length->isInteger()) return std::nullopt;
    SearchMatchDrag drag;
    drag.path = *path;
    drag.line = *line->asInteger();
    drag.column = *column->asInteger();
    drag.length = *length->asInteger();
    if (const JSONValue *text = parsed->find("lineText")) {
        if (!text->isString()) return std::nullopt;
        drag.lineText = text->asString();
    }
    return drag;
}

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

TextRange utf16RangeOfLines(int64_t first, int64_t last, std::u16string_view text)
{
    const int64_t length = int64_t(text.size());
    const int64_t start = lineStartOffset(first, text).value_or(length);
    int64_t end = lineStartOffset(std::max(first, last) + 1, text).value_or(length);
    if (start < end && end <= length && text[size_t(end - 1)] == u'\n') --end;
    if (start < end && text[size_t(end - 1)] == u'\r') --end;
    return TextRange{start, std::max<int64_t>(end - start, 0)};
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
            const int64_t start = lineSpanAt(aboveStart - 1, text).start;
            if (textOf(start) == expected) return first - d;
            aboveStart = start;
            aboveDone = aboveStart == 0;
        }
    }
    return std::nullopt;
}

std::optional<int64_t> utf16OffsetForUTF8Offset(int64_t byteOffset, std::string_view text)
{
    if (byteOffset < 0 || byteOffset > int64_t(text.size())) return std::nullopt;
    int64_t units = 0;
    size_t at = 0;
    while (at < size_t(byteOffset)) {
        const Utf8Sequence sequence = utf8SequenceAt(text, at);
        if (at + sequence.length > size_t(byteOffset)) return std::nullopt;
        units += sequence.valid && sequence.length == 4 ? 2 : 1;
        at += sequence.length;
    }
    return units;
}

} // namespace tamb
