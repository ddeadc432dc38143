#pragma once

#include "foundation/TextRange.h"

#include <tree_sitter/api.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamb::GitHubActions {

// A place in a YAML document from its root: the key of each enclosing
// mapping pair, and "[]" for each enclosing sequence item. UTF-8.
using KeyPath = std::vector<std::string>;

// What lies under a position of a workflow or action file. Strings are UTF-8.
struct KeySubject {
    KeyPath path; // ends with the key
    friend bool operator==(const KeySubject &, const KeySubject &) = default;
};
struct ValueSubject {
    std::string text; // the unquoted scalar text
    KeyPath path;     // ends with the owning key, or "[]" for a sequence item
    friend bool operator==(const ValueSubject &, const ValueSubject &) = default;
};
struct ExpressionSubject {
    std::vector<std::string> segments; // from the dotted name's first up to the one under the position
    bool function = false;             // the name is called as a function
    friend bool operator==(const ExpressionSubject &, const ExpressionSubject &) = default;
};
struct UsesSubject {
    std::string text; // the reference
    friend bool operator==(const UsesSubject &, const UsesSubject &) = default;
};
struct InputSubject {
    std::string name; // a key under `with` of a step or job that has `uses`
    std::string uses;
    KeyPath path;
    friend bool operator==(const InputSubject &, const InputSubject &) = default;
};
using Subject = std::variant<KeySubject, ValueSubject, ExpressionSubject, UsesSubject, InputSubject>;

struct Hit {
    Subject subject;
    // The whole scalar (quotes included), or an expression's segment.
    TextRange range;
    friend bool operator==(const Hit &, const Hit &) = default;
};

void PrintTo(const Subject &subject, std::ostream *out);
void PrintTo(const Hit &hit, std::ostream *out);

// Texts longer than this (UTF-16 units) are not analysed.
inline constexpr std::ptrdiff_t maxScanLength = 512000;

// What lies under the UTF-16 position. `root` must be the root of a tree of
// exactly `text`; nothing is parsed. None for a position outside the text,
// a text over maxScanLength, or a position on no scalar.
std::optional<Hit> hit(std::ptrdiff_t position, TSNode root, std::u16string_view text);

// The expression segment under the position, within `expression` (a range
// of the text): none outside it, off a name, inside a string literal, or on
// a malformed dotted name.
std::optional<Hit> expressionHit(std::ptrdiff_t position, std::u16string_view text, TextRange expression);

// The ranges of each "${{ ... }}" in `range` of the text, whole and inner,
// in text order; a closing "}}" may lie on a later line.
struct ExpressionSpan {
    TextRange whole;
    TextRange inner;
};
std::vector<ExpressionSpan> expressionSpans(std::u16string_view text, TextRange range);

// A word character of workflow names: ASCII letters and digits, "_" and "-".
bool isWorkflowWordUnit(char16_t unit);

} // namespace tamb::GitHubActions
