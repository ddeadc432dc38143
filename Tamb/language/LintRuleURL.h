#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The web address of a linter rule's documentation page, from the tool
// that reported it (a diagnostic's `source`, such as "eslint" or "rubocop")
// and the rule id; none for a tool without documentation pages, a rule in
// a form the tool's pages do not cover, a plugin or department we do not
// know, or an address that does not parse.
std::optional<std::string> lintRuleURL(std::string_view source, std::string_view rule);

// "noDoubleEquals" -> "no-double-equals": each capital becomes a hyphen and
// its small letter; one leading hyphen is dropped.
std::string kebabRuleName(std::string_view rule);

} // namespace tamb
