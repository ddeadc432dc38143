#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace tamb {

namespace workspace_detail {
struct Decoding;
}

// One selected range of a document, in UTF-16 code units.
struct SelectionRange {
    int64_t location = 0;
    int64_t length = 0; // 0 for a caret

    JSONValue toJSON() const;
    // "location" and "length" are both required integers.
    static Result<SelectionRange> fromJSON(const JSONValue &json);
    static SelectionRange decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    friend bool operator==(const SelectionRange &, const SelectionRange &) = default;
};

// Where the caret, the selections and the scroll position of one file were.
// When `topOffset` is present the editor restores the scroll position from
// it and `topDelta` rather than from `scrollY`.
struct FileViewState {
    int64_t cursor = 0;   // start of the first selection in text order
    double scrollY = 0;   // top of the visible bounds plus the top inset, in points
    std::vector<SelectionRange> selections; // sorted by start
    std::optional<int64_t> topOffset;       // text offset at the top-left of the visible area
    std::optional<double> topDelta;         // points from that offset's line top to the visible top

    // Where a view restored to this state shows the document: the later of
    // the caret and the selections' ends.
    int64_t focusOffset() const;

    // "cursor", "scrollY" and "selections" always; the two optional keys
    // when present. A non-finite scroll position is written as 0 and a
    // non-finite `topDelta` is left out, so the record always reads back.
    JSONValue toJSON() const;
    // Never fails for an absent key; fails for a present key of the wrong type.
    static Result<FileViewState> fromJSON(const JSONValue &json);
    static FileViewState decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    friend bool operator==(const FileViewState &, const FileViewState &) = default;
};

// One saved run task of a workspace. `id` names the task in lists, drags and
// `WorkspaceState::lastRunTaskID`; equality compares every field, so an
// edited task keeps its id but no longer equals its former value.
struct RunTask {
    Uuid id;
    std::string command;
    std::optional<std::string> name;
    bool showInTerminal = true; // false: the headless runner runs it

    // The id given, or a fresh random one; the command unchanged; the name
    // trimmed of white space and line breaks, absent when nothing remains.
    static RunTask make(std::optional<Uuid> id, std::string command, std::optional<std::string> name,
                        bool showInTerminal);

    JSONValue toJSON() const;
    // "id" (a UUID string) and "command" are required.
    static Result<RunTask> fromJSON(const JSONValue &json);
    static RunTask decode(const JSONValue &json, const std::string &path, workspace_detail::Decoding &);

    friend bool operator==(const RunTask &, const RunTask &) = default;
};

std::ostream &operator<<(std::ostream &, const SelectionRange &);
std::ostream &operator<<(std::ostream &, const FileViewState &);
std::ostream &operator<<(std::ostream &, const RunTask &);

} // namespace tamb
