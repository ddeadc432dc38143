#pragma once

#include "foundation/TextRange.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tamb {

struct Diagnostic;

// How a linter is told, inside the source, to skip one rule.
struct DisableDirective {
    enum class Form {
        nextLine,  // a comment line above the diagnostic's line
        endOfLine, // a comment after the line's code
        wrapLine,  // disable above and enable below; in markup, inside the start tag
        lineAbove, // a comment line above the shell command
        fileStart, // a comment at the top of the file
    };
    Form form = Form::nextLine;
    std::u16string prefix; // or the disable text of wrapLine
    std::u16string suffix;
    bool joinsRules = false;
    std::u16string enable; // wrapLine only
    friend bool operator==(const DisableDirective &, const DisableDirective &) = default;
};

// The directive of the tool that reported the diagnostic (its `source`);
// none for tools without one. The HTML form differs for eslint only, for a
// diagnostic where comments are HTML's.
std::optional<DisableDirective> disableDirectiveFor(const Diagnostic &diagnostic);
std::optional<DisableDirective> htmlDisableDirectiveFor(const Diagnostic &diagnostic);

// The one text replacement that silences a diagnostic's rule at its place:
// the linter's own disable comment written in, or the rule added to such a
// comment already there. Pure but for `isInComment`, which confirms that a
// directive found in the text really is a comment (unset: nothing is
// confirmed, so a new comment is written).
namespace DiagnosticIgnore {

struct Apply {
    TextRange range; // in the text before the edit
    std::u16string text;
    // A placeholder for the user to type over, in the text after the edit.
    std::optional<TextRange> select;
    friend bool operator==(const Apply &, const Apply &) = default;
};
// A directive at the right place already silences the rule.
struct AlreadySilenced {
    friend bool operator==(const AlreadySilenced &, const AlreadySilenced &) = default;
};
using Edit = std::variant<Apply, AlreadySilenced>;

// None when the offset lies off the text or the form finds no safe place.
std::optional<Edit> edit(std::u16string_view text, std::ptrdiff_t offset, const std::string &rule, const DisableDirective &directive,
                         std::u16string_view lineEnding, const std::function<bool(std::ptrdiff_t)> &isInComment);

} // namespace DiagnosticIgnore

} // namespace tamb
