#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

class JSONValue;

// The small diff a chat shows for an agent's edit, built from the tool
// call's input alone: an edit's old and new strings, a multi-edit's edits,
// a write's content, or a unified diff the input carries. Every unchanged
// line stays; parts are separated by an empty context line.
struct EditDiff {
    enum class LineKind { Context, Add, Remove };
    struct Line {
        LineKind kind = LineKind::Context;
        std::string text; // no line feed, no marker
        friend bool operator==(const Line &, const Line &) = default;
    };

    std::vector<Line> lines;
    int added = 0;
    int removed = 0;
    friend bool operator==(const EditDiff &, const EditDiff &) = default;

    // Line diff of two texts (budget 500,000 units of work; past it, the
    // common prefix and suffix decide).
    static EditDiff between(std::string_view oldText, std::string_view newText);
    static std::optional<EditDiff> fromToolInput(std::string_view name, const JSONValue &input);
    static std::optional<EditDiff> fromUnifiedDiff(std::string_view text);
    // The text after the edit: every line that is not a removal.
    std::string newText() const;
};

} // namespace tamb
