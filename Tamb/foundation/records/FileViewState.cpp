/*
 * Turns selections, per-file view positions and run tasks into JSON values and back. The fromJSON
 * functions go through decodeWhole, which runs the type's decode with an empty path and a fresh
 * Decoding, then returns either the record or the recorded error. A decode function returns an
 * object even after a failure, possibly a default or half-filled one, so its Decoding must be
 * checked before the object is used. FileViewState hands its own Decoding down to the selections,
 * so one bad selection fails the entire state.
 */
#include "foundation/records/FileViewState.h"

#include <algorithm>

#include "foundation/WhiteSpace.h"
#include "foundation/records/JSONCoding.h"

namespace tamb {

int64_t FileViewState::focusOffset() const
{
    // Starting from 0 keeps the result from going negative. A cursor of 5 with selections {2, 3}
    // and {10, 4} gives 14, the end of the second selection.
    int64_t end = 0;
    for (const auto &selection : selections) end = std::max(end, selection.location + selection.length);
    return std::max(cursor, end);
}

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
    // Past this check an empty optional can only mean an absent or null key, because a wrong type
    // has already been recorded.
    if (decoding.failed()) return range;
    if (!location) decoding.fail(memberPath(path, "location"), "is required");
    else if (!length) decoding.fail(memberPath(path, "length"), "is required");
    else range = SelectionRange{*location, *length};
    return range;
}

Result<SelectionRange> SelectionRange::fromJSON(const JSONValue &json)
{
    return decodeWhole<SelectionRange>(json, "selection");
}

// ---- FileViewState

JSONValue FileViewState::toJSON() const
{
    JSONValue::Object object;
    object["cursor"] = JSONValue(cursor);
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
    // An absent key leaves the member's default in place. A wrong type is recorded and reading
    // goes on, but later failures cannot replace it.
    if (auto cursor = readInteger(*object, "cursor", path, decoding)) state.cursor = *cursor;
    if (auto scroll = readNumber(*object, "scrollY", path, decoding)) state.scrollY = *scroll;
    // Elements keep their stored order. Each gets its own path, so a text in the third one's
    // length reads "selections[2].length: expected an integer".
    if (auto selections = readArray<SelectionRange>(
            *object, "selections", path, decoding,
            [&](const JSONValue &value, const std::string &at) { return SelectionRange::decode(value, at, decoding); }))
        state.selections = std::move(*selections);
    // Assigned directly, since absence is itself a valid state for these two; either may be
    // present without the other.
    state.topOffset = readInteger(*object, "topOffset", path, decoding);
    state.topDelta = readNumber(*object, "topDelta", path, decoding);
    return state;
}

Result<FileViewState> FileViewState::fromJSON(const JSONValue &json)
{
    return decodeWhole<FileViewState>(json, "file view state");
}

// ---- RunTask

RunTask RunTask::make(std::optional<Uuid> id, std::string command, std::optional<std::string> name,
                      bool showInTerminal)
{
    RunTask task;
    task.id = id ? *id : Uuid::random();
    task.command = std::move(command);
    if (name) {
        // "  Build " becomes "Build", while a name of blanks alone leaves task.name unset.
        const std::string_view content = trimmed(*name, WhiteSpace::Unicode);
        if (!content.empty()) task.name = std::string(content);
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
    // A wrong type also leaves the id empty, but its failure is already recorded; only an absent
    // or null key is reported as required.
    if (!id && !decoding.failed()) decoding.fail(memberPath(path, "id"), "is required");
    const auto command = readString(*object, "command", path, decoding);
    if (!command && !decoding.failed()) decoding.fail(memberPath(path, "command"), "is required");
    const auto name = readString(*object, "name", path, decoding);
    const auto showInTerminal = readBool(*object, "showInTerminal", path, decoding);
    // This return must come before the dereferences below: a missing id or command has always
    // recorded a failure by now.
    if (decoding.failed()) return task;
    // Going through make trims a stored name on reading too, so writing the task again may give a
    // different name text.
    return make(*id, *command, name, showInTerminal.value_or(true));
}

Result<RunTask> RunTask::fromJSON(const JSONValue &json)
{
    return decodeWhole<RunTask>(json, "run task");
}

// ---- printers

std::ostream &operator<<(std::ostream &os, const SelectionRange &range)
{
    // The second number is the length, not the end: {4, 3} covers offsets 4 up to 7.
    return os << "{" << range.location << ", " << range.length << "}";
}

std::ostream &operator<<(std::ostream &os, const FileViewState &state)
{
    // Prints the stored form, so states that compare unequal can look alike: a NaN topDelta prints
    // the same as an absent one.
    return os << state.toJSON().serialize();
}

std::ostream &operator<<(std::ostream &os, const RunTask &task)
{
    return os << task.toJSON().serialize();
}

} // namespace tamb
