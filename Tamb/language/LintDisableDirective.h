#pragma once

#include "foundation/TextRange.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Comments that switch a linter's rules off for a line, the next line or a
// region ("eslint-disable-next-line", ruff's "noqa", ...), recognised for
// eight linters: which tool, which verb, which rules, and where a further
// rule goes in the list. Pure functions; offsets in UTF-16 units.
namespace tamb::LintDisableDirective {

struct Match {
    std::string source; // the tool ("eslint", "ruff", "ember-template-lint", ...)
    std::string verb;   // as written without blanks, or the tool's fixed verb
    std::vector<std::string> rules;
    TextRange range;             // the whole directive, from the tool's keyword
    std::ptrdiff_t listEnd = 0; // just past the last listed rule
    friend bool operator==(const Match &, const Match &) = default;
};

// The rules of a list: the text before " -- ", trailing blanks dropped,
// split at commas, blanks and tabs.
std::vector<std::string> parseRuleList(std::u16string_view ruleText);

// The directive in `lineRange` of `text` of the same tool and verb as
// `directiveText` (the comment one would write); none otherwise.
std::optional<Match> existingDirective(std::u16string_view directiveText, TextRange lineRange, std::u16string_view text);

// The directive whose text spans `location` (both ends included) on the
// location's line; none otherwise.
std::optional<Match> directiveAt(std::u16string_view text, std::ptrdiff_t location);

} // namespace tamb::LintDisableDirective
