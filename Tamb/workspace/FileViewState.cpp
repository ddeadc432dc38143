/*
 * Converts selections, view states and run tasks to and from JSON, and trims the names of tasks.
 * Each decode takes the path of its value and a Decoding shared with its caller, which carries any
 * failure; it returns a value even then, one that means nothing until failed() has been checked.
 * The fromJSON functions are the outermost callers: they start with an empty path, make that check
 * and turn a failure into an error Result.
 */
#include "workspace/FileViewState.h"

#include "workspace/JSONCoding.h"

namespace tamb {

using namespace workspace_detail;

// ---- SelectionRange

JSONValue SelectionRange::toJSON() const
{
    JSONValue::Object object;
    object["location"] = JSONValue(location);
    object["length"] = JSONValue(length);
    return JSONValue(std::move(object));
}

SelectionRange SelectionRange::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    SelectionRange range;
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return range;
    const auto location = readInteger(*object, "location", path, decoding);
    const auto length = readInteger(*object, "length", path, decoding);
    // Stops on a failure already noted, so that the messages below speak only of a missing member.
    // With both missing, location is the one reported.
    if (decoding.failed()) return range;
    if (!location) decoding.fail(memberPath(path, "location"), "is required");
    else if (!length) decoding.fail(memberPath(path, "length"), "is required");
    else range = SelectionRange{*location, *length};
    return range;
}

Result<SelectionRange> SelectionRange::fromJSON(const JSONValue &json)
{
    Decoding decoding;
    SelectionRange range = decode(json, "", decoding);
    if (decoding.failed()) return recordError("selection", decoding);
    return range;
}

// ---- FileViewState

JSONValue FileViewState::toJSON() const
{
    JSONValue::Object object;
    object["cursor"] = JSONValue(cursor);
    // JSON has no way to write NaN or infinity, so 0 takes their place.
    object["scrollY"] = JSONValue(finiteOr(scrollY, 0));
    JSONValue::Array ranges;
    ranges.reserve(selections.size());
    for (const auto &range : selections) ranges.push_back(range.toJSON());
    object["selections"] = JSONValue(std::move(ranges));
    if (topOffset) object["topOffset"] = JSONValue(*topOffset);
    putOptionalNumber(object, "topDelta", topDelta);
    return JSONValue(std::move(object));
}

FileViewState FileViewState::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    FileViewState state;
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return state;
    // Unlike a selection's members, these may be absent: the state then keeps its default.
    if (auto cursor = readInteger(*object, "cursor", path, decoding)) state.cursor = *cursor;
    if (auto scroll = readNumber(*object, "scrollY", path, decoding)) state.scrollY = *scroll;
    if (auto selections = readArray<SelectionRange>(
            *object, "selections", path, decoding,
            [&](const JSONValue &value, const std::string &at) { return SelectionRange::decode(value, at, decoding); }))
        state.selections = std::move(*selections);
    state.topOffset = readInteger(*object, "topOffset", path, decoding);
    state.topDelta = readNumber(*object, "topDelta", path, decoding);
    return state;
}

Result<FileViewState> FileViewState::fromJSON(const JSONValue &json)
{
    Decoding decoding;
    FileViewState state = decode(json, "", decoding);
    if (decoding.failed()) return recordError("file view state", decoding);
    return state;
}

// ---- RunTask

namespace {

// Decodes one UTF-8 code point at `i`; malformed bytes count as one
// non-space unit so they are never trimmed.
char32_t codePointAt(const std::string &text, size_t i, size_t &length)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The lead byte gives the sequence's length; 0 marks a continuation byte (0x80 to 0xBF), which
    // can't start one.
    size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The second test catches a sequence cut off by the end of the text, before the loop below
    // would read past it.
    if (count == 0 || i + count > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The shift leaves the lead's payload bits: for three bytes the mask is 0x0F, so E3 80 80
    // starts as 3 and becomes 0x3000, the ideographic space.
    char32_t value = lead & (0x7F >> count);
    for (size_t k = 1; k < count; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead is consumed, so the scan resumes at the very next byte and a valid
            // character there is still seen.
            length = 1;
            return 0xFFFD;
        }
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    length = count;
    return value;
}

// White space (the space separators and tab) and line breaks (LF, VT, FF,
// CR, NEL, line and paragraph separators).
bool isWhitespaceOrNewline(char32_t c)
{
    // The first range covers tab, LF, VT, FF and CR. The zero-width space U+200B lies just past
    // 0x200A and counts as content.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string trimmedWhitespaceAndNewlines(const std::string &text)
{
    // One forward pass finds both ends, because code points are decoded from their lead byte. For
    // two spaces, "a b", a space and a line feed, begin is 2 and end is 5, which keeps "a b" with
    // its inner space.
    size_t begin = 0;
    size_t end = 0; // one past the last byte that is not white space
    size_t i = 0;
    bool seenContent = false;
    while (i < text.size()) {
        size_t length = 1;
        const char32_t c = codePointAt(text, i, length);
        if (!isWhitespaceOrNewline(c)) {
            if (!seenContent) begin = i;
            seenContent = true;
            end = i + length;
        }
        i += length;
    }
    return seenContent ? text.substr(begin, end - begin) : std::string();
}

RunTask RunTask::make(std::optional<Uuid> id, std::string command, std::optional<std::string> name,
                      bool showInTerminal)
{
    RunTask task;
    task.id = id ? *id : Uuid::random();
    task.command = std::move(command);
    if (name) {
        std::string trimmed = trimmedWhitespaceAndNewlines(*name);
        // A name of white space alone is left unset, the same as no name.
        if (!trimmed.empty()) task.name = std::move(trimmed);
    }
    task.showInTerminal = showInTerminal;
    return task;
}

JSONValue RunTask::toJSON() const
{
    JSONValue::Object object;
    object["id"] = JSONValue(id.toString());
    object["command"] = JSONValue(command);
    if (name) object["name"] = JSONValue(*name);
    object["showInTerminal"] = JSONValue(showInTerminal);
    return JSONValue(std::move(object));
}

RunTask RunTask::decode(const JSONValue &json, const std::string &path, Decoding &decoding)
{
    RunTask task;
    const JSONValue::Object *object = expectObject(json, path, decoding);
    if (!object) return task;
    const auto id = readUuid(*object, "id", path, decoding);
    // Reported only if nothing failed before, so an id that is present but malformed isn't called
    // missing.
    if (!id && !decoding.failed()) decoding.fail(memberPath(path, "id"), "is required");
    const auto command = readString(*object, "command", path, decoding);
    if (!command && !decoding.failed()) decoding.fail(memberPath(path, "command"), "is required");
    const auto name = readString(*object, "name", path, decoding);
    const auto showInTerminal = readBool(*object, "showInTerminal", path, decoding);
    // A missing id or command has failed by now, so past this line both hold values and can be
    // dereferenced.
    if (decoding.failed()) return task;
    // Going through make trims a stored name as it does a new one. A record without showInTerminal
    // counts as true.
    return make(*id, *command, name, showInTerminal.value_or(true));
}

Result<RunTask> RunTask::fromJSON(const JSONValue &json)
{
    Decoding decoding;
    RunTask task = decode(json, "", decoding);
    if (decoding.failed()) return recordError("run task", decoding);
    return task;
}

// ---- printers

std::ostream &operator<<(std::ostream &os, const SelectionRange &range)
{
    return os << "{" << range.location << ", " << range.length << "}";
}

std::ostream &operator<<(std::ostream &os, const FileViewState &state)
{
    return os << state.toJSON().serialize();
}

std::ostream &operator<<(std::ostream &os, const RunTask &task)
{
    return os << task.toJSON().serialize();
}

} // namespace tamb
