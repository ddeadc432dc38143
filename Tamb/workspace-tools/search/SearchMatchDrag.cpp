/*
 * Packs the first hit of a search match into a drag payload and moves that payload to and from
 * JSON. of() turns the hit's UTF-8 byte range into a UTF-16 column and length through
 * utf16OffsetForUTF8Offset, encode() writes the members out, and decode() rebuilds them and
 * refuses input that does not fit.
 */
#include "workspace-tools/search/SearchMatchDrag.h"

#include "foundation/JSONValue.h"
#include "foundation/Utf8.h"
#include "workspace-tools/search/SearchMatch.h"

namespace tamb {

SearchMatchDrag SearchMatchDrag::of(const SearchFileResult &file, const SearchMatch &match)
{
    SearchMatchDrag drag;
    drag.path = file.url;
    drag.line = match.lineNumber;
    drag.lineText = match.lineText;
    if (!match.byteRanges.empty()) {
        const auto start = utf16OffsetForUTF8Offset(match.byteRanges.front().start, match.lineText);
        const auto end = utf16OffsetForUTF8Offset(match.byteRanges.front().end, match.lineText);
        // Both ends must convert, or column and length stay 0 and 0, so a drag never carries half
        // a position.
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
        // An absent lineText leaves the member empty, while one of another type refuses the whole
        // payload.
        if (!text->isString()) return std::nullopt;
        drag.lineText = text->asString();
    }
    return drag;
}

std::optional<int64_t> utf16OffsetForUTF8Offset(int64_t byteOffset, std::string_view text)
{
    if (byteOffset < 0 || byteOffset > int64_t(text.size())) return std::nullopt;
    int64_t units = 0;
    size_t at = 0;
    while (at < size_t(byteOffset)) {
        const Utf8Sequence sequence = utf8SequenceAt(text, at);
        // The offset falls inside this sequence. In "aé𝄞b" the sequences start at bytes 0, 1, 3
        // and 7: offset 7 gives 1 + 1 + 2 = 4 units, offset 5 gives nothing.
        if (at + sequence.length > size_t(byteOffset)) return std::nullopt;
        units += sequence.valid && sequence.length == 4 ? 2 : 1;
        at += sequence.length;
    }
    return units;
}

} // namespace tamb
